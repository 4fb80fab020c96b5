#include "ui/game/screen/gmcinematiceffects.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/cinematic/cicliapi.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictledit_test_util.h"

#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {
namespace gmcinematiceffectstest {

struct Heard {
    std::vector<uint32_t> labelParents;
    std::vector<float> labelSeconds;
    int skips = 0;
    uint32_t stateBit2 = 0;
};
Heard s_heard;

int LabelFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
// The label service's stand-in makes a plain frame of the code, as the real one does.
void LabelShow(uint32_t parent, uint32_t code, const GmCineLabel* label) {
    s_heard.labelParents.push_back(parent);
    s_heard.labelSeconds.push_back(label->seconds);
    // The old child of the same code goes first, so a repeated label still leaves one frame under
    // that code.
    if (const uint32_t old = FrameGetChild(parent, code))
        FrameDestroy(old);
    FrameCreate(parent, 0, code, LabelFrameProc, nullptr, nullptr);
}
const GmCineProcs s_testProcs = {
    .LabelShow = LabelShow,
    .SendSkip = [] { ++s_heard.skips; },
    .MissionTestStateBit2 = [] { return s_heard.stateBit2; },
};

// Copies the bits instead of converting the value, because the fade message carries its time as a
// float inside an integer word: 2.0f becomes 0x40000000, not 2.
uintptr_t FloatWord(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

class GmCineTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_heard = Heard{};
        GmCineInstall(&s_testProcs);
    }
    void TearDown() override {
        if (m_overlay)
            FrameDestroy(m_overlay);
        GmCineInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The overlay measures 800 by 600; the bar positions checked below rest on that size.
    void Create(uint32_t styles = 0x80) {
        m_overlay = Ctl(GmCinematicEffectsProc, styles, 0, 0, 800, 600, nullptr, 1);
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_overlay, code); }
    // Collects the codes that have a child. The loop relies on the caption being the highest code,
    // so a child added above it needs a new bound.
    std::set<uint32_t> Children() const {
        std::set<uint32_t> codes;
        for (uint32_t code = 0; code <= GM_CINE_CHILD_CAPTION; ++code)
            if (Child(code))
                codes.insert(code);
        return codes;
    }
    // The words live only until the broadcast returns, so a receiver that needs them later must
    // copy them.
    static void Post(uint32_t msg, std::vector<uintptr_t> words) {
        FrameBroadcastMsg(msg, words.data(), nullptr);
    }
    static void PostValue(uint32_t msg, uintptr_t value) {
        FrameBroadcastMsg(msg, reinterpret_cast<void*>(value), nullptr);
    }
    static std::u16string Coded(uint32_t id) {
        const char16_t* coded = TextEncodeId(id);
        return coded;
    }
    uint32_t m_overlay = 0;
};

TEST(GmCineBars, HeightKeepsThePictureBetweenAnEighthAndAHalf) {
    // The free bar is (height - width / 1.85) / 2, held between H / 16 and H / 4. For 1024 x 768
    // that is (768 - 553.51) / 2 = 107.24, inside 48 to 192. For 1920 x 1080 it would be 21.08, so
    // the lower bound of 67.5 applies. For 500 x 2000 it would be 864.9, so the upper bound of 500
    // applies.
    struct Case {
        Coord2f screen;
        float bar;
    } const cases[] = {
        {{1024, 768}, 107.24f}, // the 1.85 : 1 letterbox
        {{1920, 1080}, 67.5f},  // an eighth of the height wins
        {{4000, 1000}, 62.5f},  // very wide: never thinner than H / 16
        {{500, 2000}, 500.0f},  // very tall: never thicker than H / 4
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GmCineBarHeight(c.screen), c.bar, 0.01f) << c.screen.x << " x " << c.screen.y;
}

TEST_F(GmCineTest, ACinematicRunsFromStartToStop) {
    Create();
    EXPECT_TRUE(Children().empty());
    // A start value of 0 asks for the black screen and the label at once, without any further
    // message.
    PostValue(UI_MSG_CINE_STARTED, 0);
    // Skip button and count, both bars, the black screen and the label.
    EXPECT_EQ(Children(), (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_CINE_CHILD_COLOR)), 1.0f);
    ASSERT_EQ(s_heard.labelSeconds.size(), 1u);
    EXPECT_EQ(s_heard.labelParents[0], m_overlay);
    EXPECT_FLOAT_EQ(s_heard.labelSeconds[0], 5000.0f);

    // The bars are laid out against the screen's bar height.
    FrameLayoutRun();
    // The bar height comes from the size of frame 0, while the positions are in the overlay's own
    // 800 by 600. Y grows upwards here: the top bar starts at 600 - b and the bottom bar at 0.
    Coord2f screen, pos, size;
    FrameGetRect(0, nullptr, &screen, nullptr, nullptr);
    const float b = GmCineBarHeight(screen);
    FrameGetRect(Child(GM_CINE_CHILD_BAR_TOP), &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.y, 600 - b);
    EXPECT_FLOAT_EQ(size.x, 800);
    EXPECT_FLOAT_EQ(size.y, b);
    FrameGetRect(Child(GM_CINE_CHILD_BAR_BOTTOM), &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.y, 0);

    // The stop removes everything but the colour image, which only fades.
    PostValue(UI_MSG_CINE_STOPPED, 0);
    EXPECT_EQ(Children(), (std::set<uint32_t>{3}));
}

TEST_F(GmCineTest, AStartValueOfOneNeitherBlacksNorLabelsAndKeepsTheLabel) {
    Create();
    PostValue(UI_MSG_CINE_STARTED, 1);
    EXPECT_EQ(Children(), (std::set<uint32_t>{0, 1, 2, 5}));
    EXPECT_TRUE(s_heard.labelSeconds.empty());
    // The third word is in milliseconds and reaches the label as seconds: 2500 becomes 2.5.
    Post(UI_MSG_CINE_TEXT, {reinterpret_cast<uintptr_t>(TextEncodeId(10)),
                            reinterpret_cast<uintptr_t>(TextEncodeId(11)), 2500});
    ASSERT_EQ(s_heard.labelSeconds.size(), 1u);
    EXPECT_FLOAT_EQ(s_heard.labelSeconds[0], 2.5f);
    PostValue(UI_MSG_CINE_STOPPED, 0);
    // The label outlives the stop here, whereas after a start value of 0 the stop removed it.
    EXPECT_EQ(Children(), (std::set<uint32_t>{4}));
}

TEST_F(GmCineTest, StartAndStopOutOfTurnDoNotStackOrFail) {
    Create();
    // A stop with no start before it must leave the overlay empty.
    PostValue(UI_MSG_CINE_STOPPED, 0);
    EXPECT_TRUE(Children().empty());
    PostValue(UI_MSG_CINE_STARTED, 1);
    PostValue(UI_MSG_CINE_STARTED, 1);
    EXPECT_EQ(Children(), (std::set<uint32_t>{0, 1, 2, 5}));
    PostValue(UI_MSG_CINE_STOPPED, 0);
    EXPECT_TRUE(Children().empty());
    // A skip count or a payload-less message outside a cinematic is ignored.
    Post(UI_MSG_CINE_VALUE, {3, 4});
    FrameBroadcastMsg(UI_MSG_CINE_CAPTION, nullptr, nullptr);
    EXPECT_TRUE(Children().empty());
}

TEST_F(GmCineTest, TheSkipCountShowsOnlyANonZeroValue) {
    Create();
    PostValue(UI_MSG_CINE_STARTED, 1);
    const uint32_t count = Child(GM_CINE_CHILD_SKIP_COUNT);
    Post(UI_MSG_CINE_VALUE, {2, 5});
    EXPECT_TRUE(FrameIsShown(count));
    CArray<char16_t> text(16);
    CtlTextGetCodedText(count, &text);
    ASSERT_GT(text.Count(), 0u);
    EXPECT_EQ(std::u16string(text.Ptr()),
              std::u16string(TextEncode(756, TEXT_PARAM_NUM1, 2, TEXT_PARAM_NUM1 + 1, 5, 0)));
    // The first word alone decides the visibility: 0 hides the count although the second word is
    // still 5.
    Post(UI_MSG_CINE_VALUE, {0, 5});
    EXPECT_FALSE(FrameIsShown(count));
}

TEST_F(GmCineTest, TheSkipButtonAsksOnceAndIsDisabled) {
    Create();
    PostValue(UI_MSG_CINE_STARTED, 1);
    const uint32_t skip = Child(GM_CINE_CHILD_BUTTON_SKIP);
    // Delivered by hand in place of a real click; 6 is the notice id that the overlay answers with
    // the skip request.
    FrameNotify n = {skip, GM_CINE_CHILD_BUTTON_SKIP, 6, nullptr, nullptr};
    Deliver(m_overlay, FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(s_heard.skips, 1);
    EXPECT_FALSE(FrameIsEnabled(skip));
    // The ready message disables it as well.
    PostValue(UI_MSG_CINE_STOPPED, 0);
    // A new start brings back an enabled button, so the disabled state does not carry over from
    // the previous cinematic.
    PostValue(UI_MSG_CINE_STARTED, 1);
    EXPECT_TRUE(FrameIsEnabled(Child(GM_CINE_CHILD_BUTTON_SKIP)));
    PostValue(UI_MSG_CINE_READY, 0);
    EXPECT_FALSE(FrameIsEnabled(Child(GM_CINE_CHILD_BUTTON_SKIP)));
}

TEST_F(GmCineTest, ASecondCaptionReplacesTheFirstAndRestartsItsTime) {
    Create();
    // No start was posted: a caption does not need a running cinematic.
    Post(UI_MSG_CINE_CAPTION, {reinterpret_cast<uintptr_t>(TextEncodeId(10)), 1000});
    const uint32_t first = Child(GM_CINE_CHILD_CAPTION);
    ASSERT_NE(first, 0u);
    FrameTimerAdvance(0.5f);
    // Sent at 0.5 s with 3 s to run, so it ends at 3.5 s. The first caption's end at 1.0 s must
    // not remove it: the check at 1.5 s still finds it, the one at 4.0 s does not.
    Post(UI_MSG_CINE_CAPTION, {reinterpret_cast<uintptr_t>(TextEncodeId(11)), 3000});
    const uint32_t second = Child(GM_CINE_CHILD_CAPTION);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    FrameTimerAdvance(1.0f); // past the first caption's time
    EXPECT_EQ(Child(GM_CINE_CHILD_CAPTION), second);
    FrameTimerAdvance(2.5f);
    EXPECT_EQ(Child(GM_CINE_CHILD_CAPTION), 0u);
}

TEST_F(GmCineTest, ACaptionThatIsNotACodedTextIsIgnored) {
    Create();
    // An odd word sequence without its terminator.
    const char16_t broken[] = {0x8101, 0x8102, 0x8103, 0};
    Post(UI_MSG_CINE_CAPTION, {reinterpret_cast<uintptr_t>(broken), 1000});
    Post(UI_MSG_CINE_CAPTION, {0, 1000});
    EXPECT_EQ(Child(GM_CINE_CHILD_CAPTION), 0u);
}

TEST_F(GmCineTest, ColourFadesAreInstantOrFadeInFromTransparent) {
    Create();
    // The words are the fade time in seconds, the colour and a third value. No frame time has
    // passed yet, so a two-second fade is still at its transparent start.
    Post(UI_MSG_CINE_EVENT_7C, {FloatWord(2.0f), 0xff102030, 7});
    const uint32_t color = Child(GM_CINE_CHILD_COLOR);
    ASSERT_NE(color, 0u);
    EXPECT_LT(FrameGetOpacity(color), 0.01f);
    Post(UI_MSG_CINE_EVENT_7C, {FloatWord(0.0f), 0xff000000, 7});
    EXPECT_EQ(Child(GM_CINE_CHILD_COLOR), color); // made once, then only faded
    EXPECT_FLOAT_EQ(FrameGetOpacity(color), 1.0f);
    // A script's nonsense time fades at once rather than never.
    Post(UI_MSG_CINE_EVENT_7C, {FloatWord(std::numeric_limits<float>::quiet_NaN()), 0xff000000, 7});
    EXPECT_FLOAT_EQ(FrameGetOpacity(color), 1.0f);
}

TEST_F(GmCineTest, AScreenThatStartsInACinematicIsBlackAtOnce) {
    // No message is posted; the style bit alone has to make the colour child.
    Create(0x80 | GM_CINE_STYLE_BLACK);
    ASSERT_NE(Child(GM_CINE_CHILD_COLOR), 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_CINE_CHILD_COLOR)), 1.0f);
}

TEST_F(GmCineTest, KeyAndMessageSetTheBarsInACinematic) {
    s_heard.stateBit2 = 1;
    Create();
    PostValue(UI_MSG_CINE_STARTED, 1);
    // Key 66 with modifiers 6 toggles both bars: the first press removes them, the second brings
    // them back.
    FrameMsgKey key = {66, 0, 6};
    Deliver(m_overlay, FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_BOTTOM), 0u);
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    Deliver(m_overlay, FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_NE(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    // Other modifiers, or no mission state bit, leave them.
    key.modifiers = 4;
    Deliver(m_overlay, FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_NE(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    // The message sets the state instead of toggling it: 0 hides the bars and 1 shows them.
    Post(UI_MSG_CINE_BARS, {0});
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_BOTTOM), 0u);
    Post(UI_MSG_CINE_BARS, {1});
    EXPECT_NE(Child(GM_CINE_CHILD_BAR_BOTTOM), 0u);
}

TEST_F(GmCineTest, LetterboxMarginsAreTheBarHeight) {
    Coord2f screen;
    FrameGetRect(0, nullptr, &screen, nullptr, nullptr);
    FrameInsets margins = {};
    // Needs no overlay: the margins follow from the size of frame 0 alone.
    GmCineGetLetterboxMargins(&margins);
    EXPECT_EQ(margins.left, 0);
    EXPECT_EQ(margins.right, 0);
    EXPECT_FLOAT_EQ(margins.top, GmCineBarHeight(screen));
    EXPECT_FLOAT_EQ(margins.bottom, GmCineBarHeight(screen));
}

} // namespace gmcinematiceffectstest
} // namespace
