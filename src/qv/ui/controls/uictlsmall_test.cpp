/*
 * Runs the small controls in a test frame tree and checks their insets, art, hit areas and fades.
 * Fades are observed through a replaced engine seam, which records each one in s_fades and then
 * passes it on to the earlier handler. Pointer moves are simulated by broadcasting hover messages
 * with the new and the previous frame. The shy text steps build on one another, because that
 * control remembers its state.
 */
#include "qv/ui/controls/uictlsmall.h"

#include "engine/controls/ctltext.h"
#include "engine/frame/frameapi.h"
#include "engine/frame/framenonclient.h"
#include "qv/ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace uictlsmalltest {

using uiskintest::Art;
using uiskintest::ExpectInsets;

// Equality compares the floats exactly. That works because a fade's values are recorded as they
// were passed in, with no arithmetic on them.
struct Fade {
    uint32_t frame;
    float from, to, seconds;
    bool operator==(const Fade&) const = default;
};
// Lets a failed comparison print readable fades instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Fade& f) {
    return os << "{" << f.frame << ": " << f.from << " -> " << f.to << " in " << f.seconds << "}";
}
std::vector<Fade> s_fades;
// Kept at namespace scope because the replacement handler must convert to a plain function pointer
// and so cannot capture anything.
void (*s_hostFade)(Frame*, float, float, float, uint32_t) = nullptr;

class UiCtlSmallTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_fades.clear();
        FrameSeams& seams = FrameSeamsGet();
        // The earlier handler is saved before the seam is overwritten, so the recorder can call it
        // and the opacity change still takes place.
        s_hostFade = seams.contentFade;
        seams.contentFade = [](Frame* frame, float from, float to, float seconds, uint32_t flag) {
            s_fades.push_back({IFrameGetId(frame), from, to, seconds});
            s_hostFade(frame, from, to, seconds, flag);
        };
    }
    uint32_t Hint(uint32_t flags) {
        // The counter gives each hint box its own child code, starting at 11, because a test
        // creates several under the same parent.
        const uint32_t id = Ctl(ctltest::CtlTestParentProc, 0, 10, 10, 200, 100, nullptr, ++m_code);
        // The hint look is added as a further class on a plain test frame, and its flags go with
        // that class, not with the frame.
        FrameAddClass(id, UiCtlHintProc, flags);
        FrameLayoutRun();
        return id;
    }
    static int HitTest(uint32_t id, float x, float y) {
        // Starts at a value other than the close element, so the cases can tell an untouched
        // result from a hit.
        int result = 1;
        FrameMsgHitTest hit{Coord2f{x, y}, Coord2f{200, 100}, &result};
        Deliver(id, FRAME_MSG_HIT_TEST, &hit, nullptr);
        return result;
    }
    // The pointer moves from one frame to another (0 for none).
    static void Hover(uint32_t to, uint32_t from) {
        // The new frame goes first and the previous one second, the order in which the shy panel
        // reads them.
        IFrameBroadcast(FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(to)),
                        reinterpret_cast<void*>(uintptr_t(from)));
    }
    uint32_t m_code = 10;
};

} // namespace uictlsmalltest
} // namespace

using namespace uictlsmalltest;

TEST_F(UiCtlSmallTest, HintLooksAndCloseButton) {
    const Rect2f all{0, 0, 200, 100};
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t art;
        FrameInsets insets;
        size_t closeImages; // images asked for on the close layer
    };
    const Case cases[] = {
        {"standard", 0, 151817, {10, 12, 10, 12}, 0},
        {"warning", UI_HINT_WARNING, 151819, {10, 12, 10, 12}, 0},
        {"second look", UI_HINT_SECOND_LOOK, 344369, {10, 12, 10, 12}, 0},
        {"warning wins", UI_HINT_WARNING | UI_HINT_SECOND_LOOK, 151819, {10, 12, 10, 12}, 0},
        {"closable", UI_HINT_CLOSE, 151817, {10, 12, 10, 26}, 1},
        {"closable warning", UI_HINT_CLOSE | UI_HINT_WARNING, 151819, {10, 12, 10, 26}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t id = Hint(c.flags);
        ExpectInsets(FrameGetClientInsets(id), c.insets);
        // Cleared after the box is created, so the count covers just the draw below.
        uiskintest::s_images.clear();
        // Mask 0x6 asks for the frame layer and the close layer together. The frame art must fill
        // the whole box, with no other art beside it.
        EXPECT_EQ(DrawArt(id, 0x6, 200, 100), (std::vector<Art>{{c.art, all, 1}}));
        EXPECT_EQ(uiskintest::s_images.size(), c.closeImages);
    }
}

TEST_F(UiCtlSmallTest, HintCloseButtonIsHitAndLightsUpWhilePointedAtOrHeld) {
    // The points straddle the edges: x 182 hits and 181.5 misses, 197.5 hits and 198 misses. The
    // last case has no close flag, so a point over the button leaves the result at 1.
    struct Case {
        uint32_t flags;
        float x, y;
        int element; // 1: left as it was
    };
    // The close button covers x in [182, 198), y in [74, 90).
    const Case cases[] = {
        {UI_HINT_CLOSE, 182, 74, FRAME_ELEMENT_CLOSE},
        {UI_HINT_CLOSE, 197.5f, 89.5f, 2},
        {UI_HINT_CLOSE, 181.5f, 80, 1},
        {UI_HINT_CLOSE, 198, 80, 1},
        {UI_HINT_CLOSE, 190, 73.5f, 1},
        {UI_HINT_CLOSE, 190, 90, 1},
        {0, 190, 80, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " at " << c.x << ", " << c.y);
        EXPECT_EQ(HitTest(Hint(c.flags), c.x, c.y), c.element);
    }
    // At rest, pointed at, pressed, held elsewhere: only two images.
    EXPECT_EQ(CloseImagesThroughAPress(Hint(UI_HINT_CLOSE), 0x4, 200, 100),
              (std::vector<uint32_t>{0, 1, 1, 1}));
}

TEST_F(UiCtlSmallTest, ShyTextFadesWhileThePointerIsInItsSibling) {
    const uint32_t sibling = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 50, 50, nullptr, 5);
    // A child of the watched sibling, used to show that descendants count as being inside it.
    const uint32_t inner = FrameCreate(sibling, 0, 0, ctltest::CtlTestParentProc, nullptr, nullptr);
    const uint32_t other = Ctl(ctltest::CtlTestParentProc, 0, 60, 0, 50, 50, nullptr, 6);
    const uint32_t text = Ctl(UiCtlTextShyProc, 0, 0, 60, 50, 20, nullptr, 7);
    auto watch = [&](int32_t code) {
        FrameSendMsg(text, UI_TEXT_SHY_MSG_SET_WATCHED, reinterpret_cast<void*>(intptr_t(code)),
                     nullptr);
    };
    // Leaving uses the longer time: the text dims in 0.2 seconds and returns in 0.6.
    const Fade out{text, 1.0f, 0.2f, 0.2f}, in{text, 0.2f, 1.0f, 0.6f};
    // The steps must run in this order, as each starts from the faint state left by the one
    // before. Moving into the child expects no fade because the text is already faint.
    struct Step {
        const char* what;
        int32_t watch; // -2: keep
        uint32_t to, from;
        std::vector<Fade> fades;
    };
    const Step steps[] = {
        {"no sibling watched", -2, sibling, 0, {}},
        {"a code naming no frame", 99, other, sibling, {}},
        {"into it", 5, sibling, other, {out}},
        {"into its child", -2, inner, sibling, {}},
        {"out of it", -2, other, inner, {in}},
        {"nowhere", -2, 0, other, {}},
        {"back into it", -2, inner, 0, {out}},
        {"watching none", -1, inner, inner, {in}},
    };
    for (const Step& s : steps) {
        s_fades.clear();
        // The marker for keeping the code is -2 because -1 is itself a valid message value,
        // meaning no sibling.
        if (s.watch != -2)
            watch(s.watch);
        // The last step has equal frames and sends no hover, so its fade back can come only from
        // the watch message.
        if (s.to != s.from)
            Hover(s.to, s.from);
        EXPECT_EQ(s_fades, s.fades) << s.what;
    }
}

TEST_F(UiCtlSmallTest, ShyPanelIsFaintUntilThePointerEntersIt) {
    const uint32_t panel = Ctl(UiCtlShyPanelProc, 0, 0, 0, 100, 100, nullptr, 5);
    // The panel is faint from creation, before any hover message has arrived.
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    const uint32_t inner = FrameCreate(panel, 0, 0, ctltest::CtlTestParentProc, nullptr, nullptr);
    const uint32_t other = Ctl(ctltest::CtlTestParentProc, 0, 200, 0, 50, 50, nullptr, 6);
    const Fade up{panel, 0.7f, 1.0f, 0.2f}, down{panel, 1.0f, 0.7f, 0.2f};
    struct Step {
        uint32_t to, from;
        std::vector<Fade> fades;
    };
    // Unlike the shy text, the panel judges each message by its own two frames. Entry straight
    // into the child from nowhere must therefore brighten it, and leaving from the child must dim
    // it.
    const Step steps[] = {
        {panel, other, {up}}, {inner, panel, {}}, {other, inner, {down}},
        {0, other, {}},       {inner, 0, {up}},   {0, inner, {down}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        s_fades.clear();
        Hover(steps[i].to, steps[i].from);
        // The whole list is compared, so a surplus fade, or one on another frame, fails the step.
        EXPECT_EQ(s_fades, steps[i].fades) << "step " << i;
    }
}
