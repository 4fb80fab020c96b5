/*
 * Tests the progress bar by sending it messages and looking at what it draws and reports. A skin
 * on each bar records the fill rect in place of real art, the text test helpers record drawn
 * captions, and the parent procedure counts the notifications sent when a run ends. A second,
 * listening skin records change bits and updates. Content and update messages are mostly sent
 * straight to the frame, so a test controls when a bar draws and how much time passes. The shared
 * records are reset in SetUp, and the drawing records again before each build.
 */
#include "controls/ctlprogress.h"

#include "controls/ctltext_test_util.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput_test_util.h"

#include <string>
#include <vector>

namespace ctlprogress_test {

std::vector<Rect2f> s_bars;
int s_done;

int ProgressParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Counts finished runs only; the notification still goes on to the base class.
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotify*>(p1)->notifyId == CTL_PROGRESS_NOTIFY_DONE)
        ++s_done;
    return FrameCallBaseProc(hdr, p1, p2);
}

// Records the bar's fill element; builds a plain quad for it only when its model is asked for.
int BarSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT) {
        const auto& add = *static_cast<const FrameMsgBuildElement*>(p1);
        s_bars.push_back(add.rect);
        // A vertical bar asks for the model so that it can turn it; a horizontal one leaves
        // outModel null and only its rect is recorded.
        if (add.outModel)
            *add.outModel = FrameSeamsGet().modelQuad(add.rect, nullptr, Coord2f{0, 0},
                                                      Coord2f{1, 1}, ~0u);
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A skin with layers of its own: records the change bits and the updates it hears.
std::vector<uint32_t> s_changes;
int s_updates;

int ListeningSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Records first and then forwards everything, so the bar beneath still marks its layers and
    // runs as usual.
    if (hdr->msgId == CTL_PROGRESS_MSG_INVALIDATE)
        s_changes.push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
    else if (hdr->msgId == FRAME_MSG_UPDATE)
        ++s_updates;
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlProgressTest : public inputtest::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // With false, a caption is ready to draw once it has been set; with true, its text waits
        // for DeliverAll.
        ctltest::InstallText(false);
        s_bars.clear();
        s_done = 0;
        s_changes.clear();
        s_updates = 0;
        m_parent = FrameCreate(0, 0, 1, ProgressParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
    }
    uint32_t Make(uint32_t styles, Coord2f size) {
        const uint32_t p = FrameCreate(m_parent, styles, 2, CtlProgressProc, nullptr, nullptr);
        FrameAddClass(p, BarSkinProc, 0);
        // Build uses the size of the bar made last, so a test that makes several bars builds each
        // one before making the next.
        m_size = size;
        return p;
    }
    void Build(uint32_t p) {
        ctltest::s_drawn.clear();
        s_bars.clear();
        const Rect2f r{0, 0, m_size.x, m_size.y};
        // 0x50 is the bar layer and the text layer together, so one build draws both whatever was
        // marked stale.
        FrameUpdateContentParams c{0x50, m_size, r, r};
        IFrameSend(IFrameFromId(p), FRAME_MSG_UPDATE_CONTENT, &c, nullptr);
    }
    static void Send(uint32_t p, uint32_t msg, uintptr_t value) {
        FrameSendMsg(p, msg, reinterpret_cast<void*>(value), nullptr);
    }
    static uint32_t Curr(uint32_t p) {
        uint32_t curr = 0;
        FrameSendMsg(p, CTL_PROGRESS_MSG_GET_CURR, nullptr, &curr);
        return curr;
    }
    static void Update(uint32_t p, float seconds) {
        // The same value fills both fields, so the bar advances by exactly the seconds given.
        FrameMsgUpdate u{seconds, seconds};
        IFrameSend(IFrameFromId(p), FRAME_MSG_UPDATE, &u, nullptr);
    }
    uint32_t m_parent = 0;
    Coord2f m_size{0, 0};
};

TEST_F(CtlProgressTest, AutomaticCaptionsShowPercentOrCount) {
    struct Case {
        uint32_t styles;
        std::u16string text;
    };
    const Case cases[] = {
        {CTL_PROGRESS_STYLE_AUTO_PERCENT, u"50%"},
        {CTL_PROGRESS_STYLE_AUTO_COUNT, u"100 / 200"},
        {CTL_PROGRESS_STYLE_AUTO_PERCENT | CTL_PROGRESS_STYLE_AUTO_COUNT, u"50%"},
    };
    for (const Case& c : cases) {
        const uint32_t p = Make(c.styles, Coord2f{200, 20});
        // The maximum goes first because a percentage is turned into a value at once: 50 percent
        // of 200 is 100. In the other order it would be 50 out of 200, shown as 25%.
        Send(p, CTL_PROGRESS_MSG_SET_MAX, 200);
        Send(p, CTL_PROGRESS_MSG_SET_PERCENT, 50);
        EXPECT_EQ(Curr(p), 100u);
        Build(p);
        ASSERT_EQ(ctltest::s_drawn.size(), 1u);
        EXPECT_EQ(ctltest::s_drawn[0].text, c.text);
        EXPECT_EQ(ctltest::s_drawn[0].flags, 0x15u);
        ASSERT_EQ(s_bars.size(), 1u);
        // 100 of 200 fills half of the 200-wide bar.
        EXPECT_FLOAT_EQ(s_bars[0].x1, 100);
        FrameDestroy(p);
    }
    // Lower than 0.85 lines: no caption; a one-character text is not drawn either.
    const uint32_t low = Make(CTL_PROGRESS_STYLE_AUTO_PERCENT, Coord2f{200, 16});
    // The text here is "0%", two characters, so it is the height of 16 and not the length that
    // keeps it from being drawn.
    Build(low);
    EXPECT_TRUE(ctltest::s_drawn.empty());
    const uint32_t coded = Make(0, Coord2f{200, 20});
    FrameSendMsg(coded, CTL_PROGRESS_MSG_SET_CAPTION, const_cast<char16_t*>(u"x"), nullptr);
    Build(coded);
    EXPECT_TRUE(ctltest::s_drawn.empty());
    FrameSendMsg(coded, CTL_PROGRESS_MSG_SET_CAPTION, const_cast<char16_t*>(u"loading"), nullptr);
    Build(coded);
    ASSERT_EQ(ctltest::s_drawn.size(), 1u);
    EXPECT_EQ(ctltest::s_drawn[0].text, u"loading");
}

TEST_F(CtlProgressTest, ACaptionClearedBeforeItsTextArrivesStaysEmpty) {
    ctltest::InstallText(true);
    const uint32_t p = Make(0, Coord2f{200, 20});
    FrameSendMsg(p, CTL_PROGRESS_MSG_SET_CAPTION, const_cast<char16_t*>(u"loading"), nullptr);
    // Clears the caption while its decoded text is still on the way; the delivery below then finds
    // no caption and is ignored.
    FrameSendMsg(p, CTL_PROGRESS_MSG_SET_CAPTION, nullptr, nullptr);
    ctltest::DeliverAll();
    Build(p);
    EXPECT_TRUE(ctltest::s_drawn.empty());
    // A caption set again shows its decoded text once it arrives.
    FrameSendMsg(p, CTL_PROGRESS_MSG_SET_CAPTION, const_cast<char16_t*>(u"saving"), nullptr);
    ctltest::DeliverAll();
    Build(p);
    ASSERT_EQ(ctltest::s_drawn.size(), 1u);
    // The delayed delivery gives capitals, which shows that the decoded text is drawn and not the
    // coded one.
    EXPECT_EQ(ctltest::s_drawn[0].text, u"SAVING");
}

TEST_F(CtlProgressTest, VerticalBarIsTheHorizontalArtTurnedAQuarter) {
    Rect2f r{0, 0, 20, 100};
    // {0, 0, 20, 100} becomes {y0, -x1, y1, -x0} = {0, -20, 100, 0}: 100 wide and 20 high.
    CtlProgressRotateRect(&r);
    EXPECT_FLOAT_EQ(r.x0, 0);
    EXPECT_FLOAT_EQ(r.y0, -20);
    EXPECT_FLOAT_EQ(r.x1, 100);
    EXPECT_FLOAT_EQ(r.y1, 0);

    // A 30 % fill is built on the turned rect, {0, -20, 30, 0}, and the model's world transform
    // turns it back over the lower 30 units of the vertical rect.
    const uint32_t p = Make(0, Coord2f{20, 100});
    Send(p, CTL_PROGRESS_MSG_SET_CURR, 30);
    // The log keeps counting across bars, so only the difference is tested.
    const unsigned before = FrameGrLogGet().worldMatrices;
    Build(p);
    ASSERT_EQ(s_bars.size(), 1u);
    EXPECT_FLOAT_EQ(s_bars[0].x0, 0);
    EXPECT_FLOAT_EQ(s_bars[0].y0, -20);
    EXPECT_FLOAT_EQ(s_bars[0].x1, 30);
    EXPECT_FLOAT_EQ(s_bars[0].y1, 0);
    ASSERT_EQ(FrameGrLogGet().worldMatrices, before + 1);
    const float* m = FrameGrLogGet().lastWorldMatrix;
    // Applies the logged matrix by hand: two rows of four, with the translation in m[3] and m[7].
    const auto turn = [m](float x, float y) {
        return Coord2f{m[0] * x + m[1] * y + m[3], m[4] * x + m[5] * y + m[7]};
    };
    // Opposite corners of the fill. They land on (20, 0) and (0, 30), which span the full width
    // and the lowest 30 units of the bar.
    const Coord2f a = turn(0, -20), b = turn(30, 0);
    EXPECT_FLOAT_EQ(a.x, 20);
    EXPECT_FLOAT_EQ(a.y, 0);
    EXPECT_FLOAT_EQ(b.x, 0);
    EXPECT_FLOAT_EQ(b.y, 30);

    // A horizontal bar is built as it stands.
    const uint32_t h = Make(0, Coord2f{100, 20});
    Send(h, CTL_PROGRESS_MSG_SET_CURR, 30);
    Build(h);
    ASSERT_EQ(s_bars.size(), 1u);
    EXPECT_FLOAT_EQ(s_bars[0].x1, 30);
    EXPECT_FLOAT_EQ(s_bars[0].y1, 20);
    // The count has not moved since the vertical bar: no model was turned for this one.
    EXPECT_EQ(FrameGrLogGet().worldMatrices, before + 1);
}

TEST_F(CtlProgressTest, RunningBarStepsByWholeIncrementsAndStopsAtAnEnd) {
    const uint32_t p = Make(0, Coord2f{200, 20});
    Send(p, CTL_PROGRESS_MSG_SET_MAX, 3);
    CtlProgressSetSpeed(p, 4);
    std::vector<uint32_t> seen;
    // A step takes 0.25 s, so steps fall on the updates at 0.3, 0.5 and 0.8 s. The third reaches
    // the maximum of 3 and stops the run; the remaining updates change nothing and send no second
    // notification.
    for (int i = 0; i < 12; ++i) {
        Update(p, 0.1f);
        seen.push_back(Curr(p));
    }
    // 4 a second: the third update makes the first step, 0.05 s carries over, so the fifth
    // (0.25 s later) makes the next.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3}));
    EXPECT_EQ(s_done, 1);

    Send(p, CTL_PROGRESS_MSG_SET_MAX, 100);
    Send(p, CTL_PROGRESS_MSG_SET_CURR, 3);
    // Ten a second downward for 0.3 s is three steps, from 3 to 0. The lower end stops a run just
    // as the maximum does.
    CtlProgressSetSpeed(p, -10);
    Update(p, 0.3f);
    EXPECT_EQ(Curr(p), 0u);
    EXPECT_EQ(s_done, 2);
    Update(p, 0.3f);
    EXPECT_EQ(s_done, 2) << "a stopped bar stays stopped";
}

TEST_F(CtlProgressTest, ChangesReachTheTopClassAsChangeBits) {
    struct Case {
        const char* what;
        uint32_t styles;
        uint32_t msg;
        uintptr_t value;
        std::vector<uint32_t> bits;
    };
    const Case cases[] = {
        {"value", 0, CTL_PROGRESS_MSG_SET_CURR, 40, {3}},
        {"same value", 0, CTL_PROGRESS_MSG_SET_CURR, 0, {}},
        {"maximum", 0, CTL_PROGRESS_MSG_SET_MAX, 50, {3}},
        {"percent", 0, CTL_PROGRESS_MSG_SET_PERCENT, 25, {3}},
        {"value, automatic text", CTL_PROGRESS_STYLE_AUTO_COUNT, CTL_PROGRESS_MSG_SET_CURR, 40, {7}},
        {"percent, automatic text", CTL_PROGRESS_STYLE_AUTO_PERCENT, CTL_PROGRESS_MSG_SET_PERCENT,
         25, {7}},
        {"caption cleared", 0, CTL_PROGRESS_MSG_SET_CAPTION, 0, {4}},
    };
    // A new bar has value 0 and maximum 100, so setting 0 changes nothing and sends no bits, while
    // 25 percent gives 25. Bits 3 stand for the bar alone, 7 for the bar with automatic text.
    // Clearing a caption sends 4 even when none was set.
    for (const Case& c : cases) {
        const uint32_t p = Make(c.styles, Coord2f{200, 20});
        FrameAddClass(p, ListeningSkinProc, 0);
        // Cleared after the setup, so only the bits caused by the message under test remain.
        s_changes.clear();
        Send(p, c.msg, c.value);
        EXPECT_EQ(s_changes, c.bits) << c.what;
        FrameDestroy(p);
    }
    // A running bar's step is a value change too.
    const uint32_t p = Make(0, Coord2f{200, 20});
    FrameAddClass(p, ListeningSkinProc, 0);
    CtlProgressSetSpeed(p, 10);
    s_changes.clear();
    // 0.1 s at 10 a second makes exactly one step, so one set of bits is expected.
    Update(p, 0.1f);
    EXPECT_EQ(s_changes, (std::vector<uint32_t>{3}));
}

TEST_F(CtlProgressTest, ASkinListeningForUpdatesKeepsHearingThem) {
    const uint32_t p = Make(0, Coord2f{200, 20});
    FrameAddClass(p, ListeningSkinProc, 0);
    // The skin's own registration, made before the bar has a speed. Broadcasts are used here
    // instead of Update because the test is about who stays registered.
    FrameRegisterMsg(p, FRAME_MSG_UPDATE);
    FrameMsgUpdate u{0.5f, 0.5f};
    // Idle, then running to its end (10 a second up to 5), then idle again.
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    EXPECT_EQ(s_updates, 2);
    Send(p, CTL_PROGRESS_MSG_SET_MAX, 5);
    CtlProgressSetSpeed(p, 10);
    // 0.5 s at 10 a second is five steps, just enough to reach the maximum of 5 and end the run.
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    EXPECT_EQ(Curr(p), 5u);
    EXPECT_EQ(s_done, 1);
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    // Two updates while idle, one while running and two after the end: stopping the bar does not
    // take the registration from the skin.
    EXPECT_EQ(s_updates, 5);
    EXPECT_EQ(s_done, 1);
}

using CtlProgressDeathTest = CtlProgressTest;

TEST_F(CtlProgressDeathTest, CaptionOnAnAutomaticBarIsFatal) {
    const uint32_t p = Make(CTL_PROGRESS_STYLE_AUTO_COUNT, Coord2f{200, 20});
    // The text of an automatic bar is made from its value, so setting a caption fails the style
    // assertion; the pattern looks for the mask's name in that message.
    EXPECT_DEATH(
        FrameSendMsg(p, CTL_PROGRESS_MSG_SET_CAPTION, const_cast<char16_t*>(u"x"), nullptr),
        "CTL_PROGRESS_AUTO_TEXT_STYLE_MASK");
}

} // namespace ctlprogress_test
