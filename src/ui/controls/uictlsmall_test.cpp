/*
 * Builds each small control in a test frame tree, drives it with messages, hover broadcasts, hit
 * tests and timer steps, and compares what it does with tables of expected results. The fixtures
 * put recording hooks in the frame and renderer tables; a hook writes to a file-wide record, and
 * most then pass the call on, so the control still behaves as usual. Those records outlive a
 * single step, so they are cleared just before the action whose effect is measured. Where a table
 * drives one frame through several steps, the state carries over, so the order of its rows
 * matters.
 */
#include "ui/controls/uictlsmall.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "controls/ctltextbtn.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/framenonclient.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/root/ui_test_util.h"

#include <array>
#include <functional>
#include <vector>

namespace {
namespace uictlsmalltest {

using uiskintest::Art;
using uiskintest::ExpectInsets;

// One recorded content fade. Equality compares the floats exactly, which works because the
// expected values are the same literals as the opacity and time constants of the controls.
struct Fade {
    uint32_t frame;
    float from, to, seconds;
    bool operator==(const Fade&) const = default;
};
// Lets the test library print a fade readably when a comparison fails. It is found through the
// namespace of Fade, so it has to stay beside it.
std::ostream& operator<<(std::ostream& os, const Fade& f) {
    return os << "{" << f.frame << ": " << f.from << " -> " << f.to << " in " << f.seconds << "}";
}
// Filled by the contentFade hook in the order of the calls. It is file-wide because the hook is a
// plain function pointer, and a lambda used as one cannot capture the fixture.
std::vector<Fade> s_fades;
// The fade function that was in place before the hook. It must be saved before the hook is
// installed, or the hook would call itself without end.
void (*s_hostFade)(Frame*, float, float, float, uint32_t) = nullptr;

// Pairs of notification id and first parameter. The parameter is kept as an integer, so an open
// flag and a passed-on value compare in the same way.
std::vector<std::pair<uint32_t, uintptr_t>> s_headerNotices;

// The window holding a group header: writes down the header's notifications.
int HeaderParent(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Ids below FRAME_NOTIFY_EX are not written down, so the expected lists hold just the
        // control's own notifications.
        if (n->notifyId >= FRAME_NOTIFY_EX)
            s_headerNotices.push_back({n->notifyId, reinterpret_cast<uintptr_t>(n->param1)});
    }
    // Every message goes on to the base, recorded or not, so the holder still works as a normal
    // frame.
    return FrameCallBaseProc(hdr, p1, p2);
}

// Adds fade recording to the skin fixture, with helpers for making hint boxes and moving the
// pointer.
class UiCtlSmallTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_fades.clear();
        FrameSeams& seams = FrameSeamsGet();
        s_hostFade = seams.contentFade;
        seams.contentFade = [](Frame* frame, float from, float to, float seconds, uint32_t flag) {
            // Stores the id rather than the pointer, so tests can compare it with the ids they got
            // when making the frames.
            s_fades.push_back({IFrameGetId(frame), from, to, seconds});
            s_hostFade(frame, from, to, seconds, flag);
        };
    }
    uint32_t Hint(uint32_t flags) { return ClassPanel(UiCtlHintProc, flags, ++m_code); }
    // The pointer moves from one frame to another (0 for none).
    static void Hover(uint32_t to, uint32_t from) {
        // Both ids travel inside the pointer parameters: the frame entered first, the frame left
        // second. It is a broadcast because the shy text must hear of moves between frames other
        // than itself.
        IFrameBroadcast(FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(to)),
                        reinterpret_cast<void*>(uintptr_t(from)));
    }
    // Incremented before use, so the first number handed out is 11, clear of the 5, 6 and 7 that
    // the tests write by hand.
    uint32_t m_code = 10;
};

} // namespace uictlsmalltest
} // namespace

using namespace uictlsmalltest;

// Checks the background and client insets for each flag combination in the table. The close flag
// leaves the art alone and raises the last inset from 12 to 26.
TEST_F(UiCtlSmallTest, HintLooksAndCloseButton) {
    // The background has to cover the whole 200 by 100 panel, also when a close button takes part
    // of the client area.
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
        // Cleared after the hint is made, so the count covers the drawing alone.
        uiskintest::s_images.clear();
        EXPECT_EQ(DrawArt(id, 0x6, 200, 100), (std::vector<Art>{{c.art, all, 1}}));
        EXPECT_EQ(uiskintest::s_images.size(), c.closeImages);
    }
}

// Checks the edges of the close button's hit area, then its image through the states of a press.
TEST_F(UiCtlSmallTest, HintCloseButtonIsHitAndLightsUpWhilePointedAtOrHeld) {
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
        EXPECT_EQ(HitTestPanel(Hint(c.flags), c.x, c.y), c.element);
    }
    // At rest, pointed at, pressed, held elsewhere: only two images.
    EXPECT_EQ(CloseImagesThroughAPress(Hint(UI_HINT_CLOSE), 0x4, 200, 100),
              (std::vector<uint32_t>{0, 1, 1, 1}));
}

// The text finds the frame it watches by child code, here 5, and treats the pointer as inside
// while it is over that frame or a descendant.
TEST_F(UiCtlSmallTest, ShyTextFadesWhileThePointerIsInItsSibling) {
    const uint32_t sibling = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 50, 50, nullptr, 5);
    const uint32_t inner = FrameCreate(sibling, 0, 0, ctltest::CtlTestParentProc, nullptr, nullptr);
    const uint32_t other = Ctl(ctltest::CtlTestParentProc, 0, 60, 0, 50, 50, nullptr, 6);
    const uint32_t text = Ctl(UiCtlTextShyProc, 0, 0, 60, 50, 20, nullptr, 7);
    // The code is widened as a signed value, so -1 keeps its meaning when it is carried in a
    // pointer.
    auto watch = [&](int32_t code) {
        FrameSendMsg(text, UI_TEXT_SHY_MSG_SET_WATCHED, reinterpret_cast<void*>(intptr_t(code)),
                     nullptr);
    };
    // Named from the text's side: it fades out when the pointer enters the sibling, and back in,
    // three times slower, when the pointer leaves.
    const Fade out{text, 1.0f, 0.2f, 0.2f}, in{text, 0.2f, 1.0f, 0.6f};
    struct Step {
        const char* what;
        int32_t watch; // -2: keep
        uint32_t to, from;
        std::vector<Fade> fades;
    };
    // The first two rows move the pointer while no valid sibling is watched, so nothing fades.
    // Going from the sibling to its child causes no second fade. The last row has equal to and
    // from, so no hover is sent: the fade in has to come from dropping the watch while the text is
    // faint.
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
        // Cleared before the watch is set, because changing the watched sibling can start a fade
        // by itself.
        s_fades.clear();
        // The watch changes before the pointer moves, so the move is already judged against the
        // new sibling.
        if (s.watch != -2)
            watch(s.watch);
        if (s.to != s.from)
            Hover(s.to, s.from);
        EXPECT_EQ(s_fades, s.fades) << s.what;
    }
}

// The panel starts at its faint opacity, then fades only when the pointer crosses the border of
// its subtree.
TEST_F(UiCtlSmallTest, ShyPanelIsFaintUntilThePointerEntersIt) {
    const uint32_t panel = Ctl(UiCtlShyPanelProc, 0, 0, 0, 100, 100, nullptr, 5);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    // The hover fade is the same class on top of another control.
    const uint32_t button = Ctl(UiCtlBtnProc, 0, 300, 0, 30, 30, nullptr, 7);
    // Added to a finished button, the class has to make it faint at once, without waiting for a
    // hover.
    FrameAddClass(button, UiCtlHoverFadeProc, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(button), 0.7f);
    // Leaves the panel as the only fading control for the steps below.
    FrameDestroy(button);
    const uint32_t inner = FrameCreate(panel, 0, 0, ctltest::CtlTestParentProc, nullptr, nullptr);
    const uint32_t other = Ctl(ctltest::CtlTestParentProc, 0, 200, 0, 50, 50, nullptr, 6);
    const Fade up{panel, 0.7f, 1.0f, 0.2f}, down{panel, 1.0f, 0.7f, 0.2f};
    struct Step {
        uint32_t to, from;
        std::vector<Fade> fades;
    };
    // Moving from the panel to its child stays inside, so no fade follows. Entering straight into
    // the child counts as entering the panel, and leaving from the child to no frame at all counts
    // as leaving it.
    const Step steps[] = {
        {panel, other, {up}}, {inner, panel, {}}, {other, inner, {down}},
        {0, other, {}},       {inner, 0, {up}},   {0, inner, {down}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        s_fades.clear();
        Hover(steps[i].to, steps[i].from);
        EXPECT_EQ(s_fades, steps[i].fades) << "step " << i;
    }
}

// Each row makes a new header and looks at its two children: FIXED hides the box and disables the
// name, NO_MOUSE only clears the name's mouse flags.
TEST_F(UiCtlSmallTest, GroupHeaderStylesChooseBoxAndName) {
    struct Case {
        uint32_t styles;
        bool boxShown, nameEnabled, nameMouse;
    };
    const Case cases[] = {
        {0, true, true, true},
        {UI_GROUP_HEADER_STYLE_FIXED, false, false, true},
        {UI_GROUP_HEADER_STYLE_NO_MOUSE, true, true, false},
    };
    for (const Case& c : cases) {
        const uint32_t id = Ctl(UiCtlGroupHeaderProc, c.styles, 0, 0, 200, 20, nullptr, ++m_code);
        const uint32_t box = FrameGetChild(id, UI_GROUP_HEADER_CHILD_BOX);
        const uint32_t name = FrameGetChild(id, UI_GROUP_HEADER_CHILD_NAME);
        // Stops the test here, as the checks below need both ids.
        ASSERT_TRUE(box && name) << c.styles;
        EXPECT_TRUE(FrameHasClass(box, UiCtlBtnExpandProc));
        EXPECT_EQ(FrameIsShown(box), c.boxShown) << c.styles;
        EXPECT_EQ(FrameIsEnabled(name), c.nameEnabled) << c.styles;
        EXPECT_EQ(FrameGetMouseFlags(name) != 0, c.nameMouse) << c.styles;
        // Both style bits are expected on the name whatever the header's own styles are.
        EXPECT_EQ(FrameTestStyles(name, 0xA0000), 0xA0000u);
    }
}

// Follows one header through opening, closing and name events, checking its state and what reaches
// its parent after each.
TEST_F(UiCtlSmallTest, GroupHeaderOpensByBoxOrNameAndTellsItsParent) {
    const uint32_t holder = Ctl(HeaderParent, 0, 0, 0, 300, 100, nullptr, ++m_code);
    // Made as a child of the holder, so that HeaderParent receives its notifications.
    const uint32_t id = FrameCreate(holder, 0, 1, UiCtlGroupHeaderProc, nullptr, nullptr);
    const uint32_t name = FrameGetChild(id, UI_GROUP_HEADER_CHILD_NAME);
    auto isOpen = [id] {
        // Starts at a value that is neither open nor closed, so an answer that is never written
        // fails the comparison.
        uint32_t open = 7;
        FrameSendMsg(id, UI_GROUP_HEADER_MSG_IS_OPEN, nullptr, &open);
        return open;
    };
    // Raises the mouse-down notification on the name directly, without hit testing; the fields
    // other than the button stay zero.
    auto pressName = [name](uint32_t button) {
        FrameMsgMouse mouse{};
        mouse.button = button;
        IFrameNotify(IFrameFromId(name), FRAME_NOTIFY_MOUSE_DOWN, &mouse, nullptr);
    };
    using N = std::vector<std::pair<uint32_t, uintptr_t>>;
    struct Step {
        const char* what;
        std::function<void()> act;
        uint32_t open;
        N notices;
    };
    // The state carries from row to row: the message opens the header silently, button 0 on the
    // name then toggles it to closed and reports 0, and button 1 changes nothing. The decoded
    // notice arrives from the name with parameter 5 and goes on to the holder under the header's
    // own id, with the 5 unchanged.
    const Step steps[] = {
        {"made closed", [] {}, 0, {}},
        // Set by the program: the box stays quiet.
        {"opened by message",
         [id] {
             FrameSendMsg(id, UI_GROUP_HEADER_MSG_SET_OPEN, reinterpret_cast<void*>(1), nullptr);
         },
         1,
         {}},
        {"name pressed with button 0",
         [&] { pressName(0); },
         0,
         {{UI_GROUP_HEADER_NOTIFY_OPEN, 0}}},
        {"name pressed with another button", [&] { pressName(1); }, 0, {}},
        {"name decoded",
         [name] {
             FrameNotifyParent(name, CTL_TEXTBTN_NOTIFY_TEXT_DECODED, reinterpret_cast<void*>(5),
                               nullptr);
         },
         0,
         {{UI_GROUP_HEADER_NOTIFY_NAME_DECODED, 5}}},
    };
    for (const Step& s : steps) {
        s_headerNotices.clear();
        s.act();
        EXPECT_EQ(isOpen(), s.open) << s.what;
        EXPECT_EQ(s_headerNotices, s.notices) << s.what;
    }
    // The shown name comes back whole, terminated.
    CtlTextBtnSetText(name, u"Heroes", 100);
    CArray<char16_t> shown;
    FrameSendMsg(id, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &shown);
    // Building the string from a bare pointer reads up to the terminator, so this also depends on
    // the returned array having one.
    EXPECT_EQ(std::u16string(shown.Ptr()), u"Heroes");
}

namespace {
namespace uictlsmalltest {

// Captions given to the button, in order, as coded text.
std::vector<std::u16string> s_captions;
// A class laid over the button to see its caption messages. The text is copied before the message
// goes on, so the record does not depend on the sender's buffer.
int CaptionSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTLBTN_MSG_SET_CODED_TEXT && p1)
        s_captions.emplace_back(static_cast<const char16_t*>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}

// Holds one parent for the hide buttons and the helpers that drive the countdown and build the
// expected captions.
class UiCtlHideUiTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        s_captions.clear();
        m_parent = FrameCreate(0, 0, 0, ctltest::CtlTestParentProc, nullptr, nullptr);
        // Whether the interface is shown is global state, so a test may only start with it
        // visible.
        ASSERT_TRUE(FrameIsUiShown());
    }
    void TearDown() override {
        // Goes before the base tear-down, so the button can still remove its handlers and show the
        // interface while the fixture's surroundings exist.
        FrameDestroy(m_parent);
        UiInteractiveTest::TearDown();
    }
    // The spy is added once the button exists, so captions set during creation are not recorded.
    uint32_t Make() {
        const uint32_t id = FrameCreate(m_parent, 0, 1, UiCtlHideUiProc, nullptr, nullptr);
        FrameAddClass(id, CaptionSpy, 0);
        return id;
    }
    // Sends the update to this one frame with a chosen elapsed time. The count moves by these
    // updates, while the delay before it runs on FrameTimerAdvance, so a test can step the two
    // apart.
    static void Update(uint32_t id, float elapsed) {
        FrameMsgUpdate update{elapsed, elapsed};
        IFrameSend(IFrameFromId(id), FRAME_MSG_UPDATE, &update, nullptr);
    }
    // Builds the caption expected during the count: the plain text, a space, and a time with
    // minutes fixed at 00. The seconds always take two digits, so 9 gives 09 and 10 gives 10; this
    // works for values below 100.
    static std::u16string Counting(uint32_t seconds) {
        char16_t secs[4] = {u'0', char16_t(u'0' + seconds % 10), 0};
        if (seconds >= 10)
            secs[0] = char16_t(u'0' + seconds / 10), secs[1] = char16_t(u'0' + seconds % 10);
        std::u16string caption = TextEncodeId(50513);
        // A space as a literal run, then the time.
        caption += {CONCAT_LITERAL, u' ', TERM_INTERMEDIATE, CONCAT_CODED};
        return caption + TextEncode(1130, 7, u"00", 8, secs, 0);
    }
    // The caption while nothing is being counted; Counting begins with the same text.
    static std::u16string Plain() { return TextEncodeId(50513); }
    uint32_t m_parent = 0;
};

// Runs the button through its whole cycle: turned on, delay, countdown, hidden, brought back by
// input, count cancelled by input, and turned off.
TEST_F(UiCtlHideUiTest, CountsDownWithoutInputThenHidesTheInterfaceUntilInput) {
    const uint32_t id = Make();
    FrameSendMsg(id, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
    // Turning the button on has to register exactly one handler for each of these input events.
    for (uint32_t event : {25u, 29u, 31u})
        EXPECT_EQ(UiRec::handlers.count(event), 1u) << event;
    s_captions.clear();
    FrameTimerAdvance(1.0f); // the delay
    // The end of the delay shows the full count at once, before any update arrives.
    EXPECT_EQ(s_captions, std::vector<std::u16string>{Counting(10)});
    struct Step {
        float elapsed;
        std::vector<std::u16string> captions;
        bool uiShown;
    };
    // The count runs from -10 up to 0, and the caption shows the seconds left rounded up: 9.6 left
    // still reads 10, so nothing is sent, and 8.9 left reads 9. A long update sends just the
    // caption for where it lands, as in the jump from 9 to 2. On reaching 0 the plain caption
    // returns in the same update that hides the interface.
    const Step steps[] = {
        {0.4f, {}, true},            // -9.6: the same whole second
        {0.7f, {Counting(9)}, true}, // -8.9
        {7.0f, {Counting(2)}, true}, // -1.9
        {1.8f, {Counting(1)}, true}, // -0.1
        {0.2f, {Plain()}, false},    // 0: gone
        {5.0f, {}, false},           // no longer counting
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        s_captions.clear();
        Update(id, steps[i].elapsed);
        EXPECT_EQ(s_captions, steps[i].captions) << "step " << i;
        EXPECT_EQ(FrameIsUiShown(), steps[i].uiShown) << "step " << i;
    }
    // Input brings everything back, and the delay starts again.
    UiRec::handlers[25](nullptr, nullptr);
    EXPECT_TRUE(FrameIsUiShown());
    s_captions.clear();
    // Half of the delay. The update that follows must not count, because counting starts only when
    // the delay is over.
    FrameTimerAdvance(0.5f);
    Update(id, 0.5f);
    EXPECT_TRUE(s_captions.empty());
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(s_captions, std::vector<std::u16string>{Counting(10)});
    // Input during the count cancels it.
    s_captions.clear();
    UiRec::handlers[31](nullptr, nullptr);
    // Twice the whole countdown, so the interface would vanish here if the input had not cancelled
    // the count.
    Update(id, 20.0f);
    EXPECT_EQ(s_captions, std::vector<std::u16string>{Plain()});
    EXPECT_TRUE(FrameIsUiShown());
    // Turned off: no handlers, no count.
    FrameSendMsg(id, CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
    EXPECT_TRUE(UiRec::handlers.empty());
    // Longer than the delay, so a timer left running after the button is turned off would start a
    // new count.
    FrameTimerAdvance(2.0f);
    Update(id, 20.0f);
    EXPECT_TRUE(FrameIsUiShown());
}

// Making a second button ends the first, and destroying the button while the interface is hidden
// brings it back.
TEST_F(UiCtlHideUiTest, OnlyOneExistsAndItsEndShowsTheInterface) {
    const uint32_t first = Make();
    const uint32_t second = Make();
    // Accepts a frame that is already gone as well as one still being destroyed.
    EXPECT_FALSE(FrameIsValid(first) && !FrameIsDestroying(first));
    FrameSendMsg(second, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
    FrameTimerAdvance(1.0f);
    // A single update of the full ten seconds takes the count from -10 to 0.
    Update(second, 10.0f);
    EXPECT_FALSE(FrameIsUiShown());
    FrameDestroy(second);
    // With the button gone its input handlers are gone too, so its destruction has to show the
    // interface itself.
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_TRUE(UiRec::handlers.empty());
}

} // namespace uictlsmalltest
} // namespace

namespace {
namespace uictlsmalltest {

// What the selection asked of the renderer. Vertices and indices are copied out of the caller's
// arrays, so they can be compared after the calls have returned.
struct SelectionCalls {
    std::vector<std::vector<FrameModelVertex>> rings;
    std::vector<std::vector<uint16_t>> indices;
    std::vector<std::array<uint32_t, 4>> materials; // op, flags, material flags, sort
    std::vector<float> offsets;                     // texture translations
    std::vector<std::array<float, 2>> scales;       // world x and y scale
    uint32_t texture = 0;
};
SelectionCalls s_sel;
// A copy of the whole renderer table from before the hooks, through which they forward their
// calls.
FrameRendererProcs s_hostRenderer;

// Wraps the renderer calls the selection makes, so its geometry, materials and texture movement
// can be checked without looking at pixels.
class UiCtlAnimSelectionTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_sel = SelectionCalls{};
        FrameRendererProcs& r = frametest::TestRenderer();
        // Copied before any entry is replaced; r refers to the live table, so a later copy would
        // hold the hooks themselves.
        s_hostRenderer = r;
        // The one hook that does not pass the load on: it notes the file id in the path and
        // returns a solid white texture, so no art file is needed.
        r.grTextureLoad = [](const char16_t* path, uint32_t flags) -> HANDLE {
            s_sel.texture = ExtractArchiveFileId(path, nullptr);
            EXPECT_EQ(flags, 32u);
            return s_hostRenderer.grTextureCreateSolid(0xFFFFFFFF);
        };
        r.grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags, uint32_t materialFlags,
                                uint32_t sort) {
            s_sel.materials.push_back({op, flags, materialFlags, sort});
            return s_hostRenderer.grMaterialCreate(texture, op, flags, materialFlags, sort);
        };
        r.grModelCreate = [](const FrameModelVertex* v, unsigned vc, const uint16_t* i, unsigned ic,
                             HANDLE material, uint32_t layer, uint32_t debugId) {
            s_sel.rings.emplace_back(v, v + vc);
            s_sel.indices.emplace_back(i, i + ic);
            return s_hostRenderer.grModelCreate(v, vc, i, ic, material, layer, debugId);
        };
        r.modelSetTextureTransform = [](FrameModel* model, uint32_t slot, const float m[12]) {
            // The matrix has three rows of four, so m[3] is the shift along u. The sign is turned
            // so that the running offset reads as a positive number.
            s_sel.offsets.push_back(-m[3]);
            s_hostRenderer.modelSetTextureTransform(model, slot, m);
        };
        r.modelSetWorldMatrix = [](FrameModel* model, const float m[12]) {
            // Elements 0 and 5 are the first two on the diagonal, the x and y scale when there is
            // no rotation.
            s_sel.scales.push_back({m[0], m[5]});
            s_hostRenderer.modelSetWorldMatrix(model, m);
        };
    }
};

// Checks the geometry, materials, drawn size and texture movement of the selection in both styles.
TEST_F(UiCtlAnimSelectionTest, TwoRingsOfTheStylesBandRunTheTextureRound) {
    struct Case {
        uint32_t styles;
        float band, speed;
    };
    const Case cases[] = {{0, 0.12987013f, 0.5f},
                          {UI_ANIM_SELECTION_STYLE_THIN, 0.051948052f, 0.2f}};
    for (const Case& c : cases) {
        // The hooks append, so without this the second style would be compared with the first
        // one's rings as well.
        s_sel = SelectionCalls{};
        const uint32_t id = Ctl(UiCtlAnimSelectionProc, c.styles, 0, 0, 80, 40, nullptr, 30);
        EXPECT_EQ(s_sel.texture, 164397u);
        EXPECT_EQ(s_sel.materials, (std::vector<std::array<uint32_t, 4>>{
                                       {4, 794, 0x1E0, 15}, {4, 794 + 0x800, 0x1E0, 15}}));
        ASSERT_EQ(s_sel.rings.size(), 2u) << c.styles;
        const float b = c.band;
        // The v coordinate at the outer and inner edge of each ring: the first ring uses one half
        // of the texture and the second ring the other.
        const float v[2][2] = {{0.5f, 1.0f}, {0.0f, 0.5f}};
        for (unsigned r = 0; r < 2; ++r) {
            const std::vector<FrameModelVertex>& ring = s_sel.rings[r];
            ASSERT_EQ(ring.size(), 10u);
            // Vertices 0 to 4 go round the outer edge of a unit square, 5 to 9 round the inner
            // edge, moved in by the band; with b at 0.12987013, vertex 5 is at (0.12987, 0.87013).
            // Each corner adds a quarter to u. The first corner is repeated as 4 and 9 with u at
            // 1, because sharing vertex 0 would make the last side run back from 0.75 to 0.
            const float want[10][4] = {
                {0, 1, 0, v[r][0]},
                {1, 1, 0.25f, v[r][0]},
                {1, 0, 0.5f, v[r][0]},
                {0, 0, 0.75f, v[r][0]},
                {0, 1, 1, v[r][0]},
                {b, 1 - b, 0, v[r][1]},
                {1 - b, 1 - b, 0.25f, v[r][1]},
                {1 - b, b, 0.5f, v[r][1]},
                {b, b, 0.75f, v[r][1]},
                {b, 1 - b, 1, v[r][1]},
            };
            for (unsigned i = 0; i < 10; ++i) {
                EXPECT_FLOAT_EQ(ring[i].x, want[i][0]) << c.styles << " " << r << " " << i;
                EXPECT_FLOAT_EQ(ring[i].y, want[i][1]) << c.styles << " " << r << " " << i;
                EXPECT_FLOAT_EQ(ring[i].u, want[i][2]) << c.styles << " " << r << " " << i;
                EXPECT_FLOAT_EQ(ring[i].v, want[i][3]) << c.styles << " " << r << " " << i;
            }
            // Eight triangles, two for each side: 0, 1, 6 and 0, 6, 5 fill the first. The last
            // side ends on the repeated vertices 4 and 9 instead of 0 and 5.
            EXPECT_EQ(s_sel.indices[r],
                      (std::vector<uint16_t>{0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7,
                                             8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3}));
        }
        // Drawn at the frame's size.
        s_sel.scales.clear();
        DrawArt(id, 1u << 9, 80, 40);
        // The unit square is stretched to the frame, so the band follows each dimension: at 80 by
        // 40 the wide style is about 10.4 across in x and 5.2 in y.
        EXPECT_EQ(s_sel.scales, (std::vector<std::array<float, 2>>{{80, 40}, {80, 40}}));
        // The offset moves by the speed and wraps, however long it runs.
        s_sel.offsets.clear();
        FrameTimerAdvance(1.0f);
        // One texture shift for each ring from a single timer step.
        ASSERT_EQ(s_sel.offsets.size(), 2u);
        EXPECT_NEAR(s_sel.offsets[0], c.speed, 1e-5f) << c.styles;
        // At speed 0.5, the 0.7 step takes the offset from 0.5 to 0.85, still below 1. The step of
        // a million seconds adds 500000 whole turns, so taking off 1 once would not bring it back
        // into range.
        for (float step : {0.7f, 1e6f, 3.3f, 12345.678f}) {
            s_sel.offsets.clear();
            FrameTimerAdvance(step);
            ASSERT_FALSE(s_sel.offsets.empty());
            EXPECT_GE(s_sel.offsets[0], 0.0f) << step;
            EXPECT_LT(s_sel.offsets[0], 1.0f) << step;
        }
        // The next style makes its frame with the same number 30, and this one's timer would
        // otherwise keep adding offsets to the record.
        FrameDestroy(id);
    }
}

} // namespace uictlsmalltest
} // namespace
