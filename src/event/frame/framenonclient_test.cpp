/*
 * Drives the non-client mouse handling with hand-made records and checks the rectangle, state
 * bits, messages and cursor calls that follow. Send passes the element number straight to
 * IFrameNonclientMouse, so no hit test takes part and the point need not lie on the element named.
 * SetUp installs the part, points the cursor seam and the message hook at namespace-scope vectors,
 * and places one frame that the mouse tests share. The title test swaps the text seams for a
 * queue, so a decode finishes when the test says so.
 */
#include "event/frame/framenonclient.h"

#include "event/event.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"

using namespace frametest;

namespace {

std::vector<FrameMsgNonclientState> s_states;
std::vector<uint32_t> s_cursors;
bool s_cancelClose;

class FrameNonclientTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameNonclientInstall();
        s_states.clear();
        s_cursors.clear();
        s_cancelClose = false;
        // The lambda captures nothing, so what it records goes to namespace scope and has to be
        // cleared before each test.
        FrameSeamsGet().cursorSetSystem = [](uint32_t c) { s_cursors.push_back(c); };
        s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_NONCLIENT_STATE)
                s_states.push_back(*static_cast<FrameMsgNonclientState*>(p1));
            if (hdr->msgId == FRAME_MSG_CLOSE && s_cancelClose)
                *static_cast<int*>(p2) = 1;
            // The mouse part takes the non-client focus from a frame that goes.
            if (hdr->msgId == FRAME_MSG_DESTROY)
                IFrameNonclientClear(nullptr);
            return 0;
        };
        FrameLayoutRun();
        m_id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
        // Position, then size: the frame spans x 100 to 300 and y 100 to 250, with y growing
        // upwards. The expected numbers in the drag tests start from these edges.
        FrameSetRect(m_id, Coord2f{100, 100}, Coord2f{200, 150});
        FrameLayoutRun();
        QuietLayout();
        s_log.clear();
    }
    void TearDown() override {
        // A test may have closed the frame already, and IFrameFromId asserts on a dead id.
        if (FrameIsValid(m_id))
            IFrameNonclientClear(IFrameFromId(m_id));
        FrameTest::TearDown();
    }
    // A mouse record at a point given in UI units (the screen is 1024 x 768 units).
    static EventMousePayload At(float x, float y, uint32_t held = 1) {
        // Records carry the point as a fraction of the screen, so x = 512 becomes 0.5. The 7 comes
        // back as the value field of the state message.
        return EventMousePayload{0, 7, x / 1024.0f, y / 768.0f, held, 0};
    }
    void Send(uint32_t msgId, float x, float y, int element, uint32_t held = 1) {
        const EventMousePayload record = At(x, y, held);
        IFrameNonclientMouse(IFrameFromId(m_id), msgId, &record, element);
    }
    Rect2f Outer() {
        FrameLayoutRun();
        return FrameGetOuterRect(m_id);
    }
    size_t Count(uint32_t msgId) {
        size_t n = 0;
        // Compares whole log lines, so messages of other classes or other frames are not counted.
        for (const std::string& line : s_log)
            n += line == Msg('P', msgId, m_id);
        return n;
    }
    uint32_t m_id = 0;
};

} // namespace

TEST_F(FrameNonclientTest, CaptionDragPassesAThresholdThenMovesByTheFullDistance) {
    Send(FRAME_MSG_MOUSE_DOWN, 150, 240, 12);
    // Three units from the press is still within the threshold: the frame stays and no MOVE_BEGIN
    // is sent.
    Send(FRAME_MSG_MOUSE_MOVE, 153, 240, 12);
    EXPECT_FLOAT_EQ(Outer().x0, 100);
    EXPECT_EQ(Count(FRAME_MSG_MOVE_BEGIN), 0u);
    // Five units is past it. The frame moves by the whole 5, from 100 to 105, not by what exceeds
    // the threshold.
    Send(FRAME_MSG_MOUSE_MOVE, 155, 240, 12);
    EXPECT_NEAR(Outer().x0, 105, 1e-3);
    EXPECT_TRUE(FrameGetState(m_id) & FRAME_STATE_MOVING);
    Send(FRAME_MSG_MOUSE_MOVE, 160, 250, 12); // up by 10 units moves the frame up
    const Rect2f r = Outer();
    EXPECT_NEAR(r.x0, 110, 1e-3);
    EXPECT_NEAR(r.y0, 110, 1e-3);
    EXPECT_NEAR(r.x1 - r.x0, 200, 1e-3);
    // Two moves took effect, but the begin message belongs to the gesture and is sent once.
    EXPECT_EQ(Count(FRAME_MSG_MOVE_BEGIN), 1u);
    Send(FRAME_MSG_MOUSE_UP, 160, 250, 12);
    EXPECT_EQ(Count(FRAME_MSG_MOVE_END), 1u);
    EXPECT_FALSE(FrameGetState(m_id) & FRAME_STATE_MOVING);
}

TEST_F(FrameNonclientTest, ClickWithoutMovementNeitherMovesNorSizes) {
    // Press and release at one point, first on the caption and then on a corner. The end messages
    // must stay away too, since nothing began.
    Send(FRAME_MSG_MOUSE_DOWN, 150, 240, 12);
    Send(FRAME_MSG_MOUSE_UP, 150, 240, 12);
    Send(FRAME_MSG_MOUSE_DOWN, 300, 100, 6);
    Send(FRAME_MSG_MOUSE_UP, 300, 100, 6);
    for (uint32_t msg :
         {FRAME_MSG_MOVE_BEGIN, FRAME_MSG_MOVE_END, FRAME_MSG_RESIZE_BEGIN, FRAME_MSG_RESIZE_END})
        EXPECT_EQ(Count(msg), 0u) << msg;
}

TEST_F(FrameNonclientTest, CornerDragShrinksToTheSmallestSize) {
    // Bottom-right corner dragged up and to the left, far past the top-left corner.
    Send(FRAME_MSG_MOUSE_DOWN, 300, 100, 6);
    // The pointer moves by -300 and +600, which would make the size -100 by -450. Each side stops
    // at 10 instead, held at the left edge 100 and the top edge 250.
    Send(FRAME_MSG_MOUSE_MOVE, 0, 700, 6);
    Rect2f r = Outer();
    EXPECT_NEAR(r.x0, 100, 1e-3);
    EXPECT_NEAR(r.x1 - r.x0, 10, 1e-3);
    EXPECT_NEAR(r.y1, 250, 1e-3); // the top edge stays
    EXPECT_NEAR(r.y1 - r.y0, 10, 1e-3);
    EXPECT_EQ(Count(FRAME_MSG_RESIZE_BEGIN), 1u);
    EXPECT_TRUE(FrameGetState(m_id) & FRAME_STATE_SIZING);
    // The release reports element 0, yet it ends the resize: the pressed element owns the gesture
    // wherever the pointer ends up.
    Send(FRAME_MSG_MOUSE_UP, 0, 700, 0);
    EXPECT_EQ(Count(FRAME_MSG_RESIZE_END), 1u);

    // With a minimum size the frame stops there; the top-left corner grows up and left.
    FrameSetMinSize(m_id, Coord2u{50, 40});
    // The frame is now 10 by 10 and its corner is no longer at this point. Only the element and
    // the distance from the press matter here.
    Send(FRAME_MSG_MOUSE_DOWN, 300, 100, 6);
    Send(FRAME_MSG_MOUSE_MOVE, 0, 700, 6);
    r = Outer();
    EXPECT_NEAR(r.x1 - r.x0, 50, 1e-3);
    EXPECT_NEAR(r.y1 - r.y0, 40, 1e-3);
    Send(FRAME_MSG_MOUSE_UP, 0, 700, 0);
    Send(FRAME_MSG_MOUSE_DOWN, 100, 250, 4);
    // Left by 20 and up by 10: the left edge goes from 100 to 80 and the top from 250 to 260,
    // while the bottom stays at 250 - 40 = 210.
    Send(FRAME_MSG_MOUSE_MOVE, 80, 260, 4);
    r = Outer();
    EXPECT_NEAR(r.x0, 80, 1e-3);
    EXPECT_NEAR(r.y1, 260, 1e-3);
    EXPECT_NEAR(r.y0, 210, 1e-3); // the bottom edge stays
    Send(FRAME_MSG_MOUSE_UP, 80, 260, 4);
}

TEST_F(FrameNonclientTest, CloseElementClosesOnlyWhenReleasedOverIt) {
    // Leaving the element and releasing elsewhere gives the close up.
    Send(FRAME_MSG_MOUSE_DOWN, 290, 240, 2);
    Send(FRAME_MSG_MOUSE_MOVE, 200, 200, 1);
    Send(FRAME_MSG_MOUSE_UP, 200, 200, 1);
    EXPECT_TRUE(FrameIsValid(m_id));

    Send(FRAME_MSG_MOUSE_DOWN, 290, 240, 2);
    // Leaving and coming back before the release still counts as a press on the close element.
    Send(FRAME_MSG_MOUSE_MOVE, 200, 200, 1);
    Send(FRAME_MSG_MOUSE_MOVE, 290, 240, 2);
    s_cancelClose = true; // a cancelled close keeps the frame and ends the gesture
    Send(FRAME_MSG_MOUSE_UP, 290, 240, 2);
    EXPECT_TRUE(FrameIsValid(m_id));
    uint32_t click, track;
    IFrameNonclientGetElements(IFrameFromId(m_id), &click, &track);
    // The release clears the pressed element even though the close was cancelled. The hot element
    // stays 2 because the pointer is still over it.
    EXPECT_EQ(click, 0u);
    EXPECT_EQ(track, 2u);

    s_cancelClose = false;
    Send(FRAME_MSG_MOUSE_DOWN, 290, 240, 2);
    Send(FRAME_MSG_MOUSE_UP, 290, 240, 2);
    EXPECT_FALSE(FrameIsValid(m_id));
}

TEST_F(FrameNonclientTest, StateMessageCarriesChangedElementBits) {
    Send(FRAME_MSG_MOUSE_MOVE, 200, 200, 3, 0);
    ASSERT_EQ(s_states.size(), 1u);
    EXPECT_EQ(s_states[0].click, 0u);
    EXPECT_EQ(s_states[0].track, 3u);
    Send(FRAME_MSG_MOUSE_DOWN, 290, 240, 2);
    ASSERT_EQ(s_states.size(), 2u);
    // Click goes from 0 to 2 and track from 3 to 2. Both the element left and the element entered
    // are marked, so the bits are 0, 2 and 3.
    EXPECT_EQ(s_states[1].changed, 0x1u | 0x4 | 0x8);
    EXPECT_EQ(s_states[1].value, 7u);
    EXPECT_EQ(s_states[1].click, 2u);
    EXPECT_EQ(s_states[1].track, 2u);
    // The same elements again send nothing.
    Send(FRAME_MSG_MOUSE_MOVE, 290, 240, 2);
    EXPECT_EQ(s_states.size(), 2u);
}

TEST_F(FrameNonclientTest, OnlyTheLeftButtonAloneStartsAGesture) {
    // Refused in turn: another button, the left button together with another, and the left button
    // on the client element.
    Send(FRAME_MSG_MOUSE_DOWN, 150, 240, 12, 2);
    Send(FRAME_MSG_MOUSE_DOWN, 150, 240, 12, 3);
    Send(FRAME_MSG_MOUSE_DOWN, 150, 240, 1);
    EXPECT_TRUE(s_states.empty());
}

TEST_F(FrameNonclientTest, BordersSelectResizeCursorsOnChange) {
    // Indexed by element. Opposite borders and opposite corners share a cursor; the close element
    // and the caption have none.
    const uint32_t cursors[13] = {0, 0, 0, 0, 5, 4, 5, 4, 3, 2, 3, 2, 0};
    for (uint32_t e = 0; e < 13; ++e)
        EXPECT_EQ(IFrameNonclientCursorOf(e), cursors[e]) << e;
    Send(FRAME_MSG_MOUSE_MOVE, 300, 200, 9, 0);
    Send(FRAME_MSG_MOUSE_MOVE, 100, 200, 11, 0); // same cursor: no call
    Send(FRAME_MSG_MOUSE_MOVE, 300, 250, 5, 0);
    Send(FRAME_MSG_MOUSE_MOVE, 200, 200, 1, 0);
    // Right border, top-right corner, client: three calls for four moves. The 0 at the end drops
    // the resize cursor again.
    EXPECT_EQ(s_cursors, (std::vector<uint32_t>{2, 4, 0}));
}

namespace {
// A decode request held back until the test finishes it. The coded text is copied, so the entry
// does not depend on the caller's buffer.
struct PendingDecode {
    void (*done)(uintptr_t, const char16_t*);
    uintptr_t param;
    std::u16string coded;
};
std::vector<PendingDecode> s_pending;
std::u16string s_language = u"en";
} // namespace

TEST_F(FrameNonclientTest, TitlesDecodeAndFollowTheLanguageHotkeyLabelsDoNot) {
    s_pending.clear();
    frametest::TestFontText().textDecode =
        [](const char16_t* coded, void (*done)(uintptr_t, const char16_t*), uintptr_t param) {
            s_pending.push_back({done, param, coded});
        };
    frametest::TestFontText().textCancelDecodes = [](void (*done)(uintptr_t, const char16_t*),
                                                     uintptr_t param) {
        // A request is identified by callback and parameter together, so cancelling the title's
        // decode leaves the hotkey label's in the queue.
        std::erase_if(s_pending,
                      [&](const PendingDecode& p) { return p.done == done && p.param == param; });
    };
    auto finish = [] {
        std::vector<PendingDecode> now;
        // Empties the queue before calling back, so a request made from a callback waits for the
        // next finish and cannot disturb this loop.
        now.swap(s_pending);
        for (const PendingDecode& p : now)
            p.done(p.param, (s_language + u":" + p.coded).c_str());
    };
    FrameSetTitle(m_id, u"T1");
    FrameSetHotkeyLabel(m_id, u"K");
    EXPECT_EQ(std::u16string(FrameGetTitle(m_id)), u""); // not decoded yet
    // A second title before the first decode finished: the first decode never lands.
    FrameSetTitle(m_id, u"T2");
    // Three requests were made; the one for T1 was cancelled, leaving K and T2.
    EXPECT_EQ(s_pending.size(), 2u);
    finish();
    EXPECT_EQ(std::u16string(FrameGetTitle(m_id)), u"en:T2");
    EXPECT_EQ(std::u16string(FrameGetHotkeyLabel(m_id)), u"en:K");

    s_language = u"fr";
    // The title is decoded again from its coded text T2, while the label keeps its first result.
    FrameSetLanguage(1, 0);
    EXPECT_EQ(std::u16string(FrameGetTitle(m_id)), u""); // nothing until decoded again
    finish();
    EXPECT_EQ(std::u16string(FrameGetTitle(m_id)), u"fr:T2");
    EXPECT_EQ(std::u16string(FrameGetHotkeyLabel(m_id)), u"en:K");

    // Destroying the frame drops its pending decodes.
    FrameSetTitle(m_id, u"T3");
    FrameDestroy(m_id);
    EXPECT_TRUE(s_pending.empty());
    // The language lives at namespace scope and would carry over into a later test.
    s_language = u"en";
}

TEST_F(FrameNonclientTest, WithoutATextSystemTheCodedTextIsShown) {
    // A title never set reads as an empty string, not null; building a u16string from null would
    // be undefined.
    EXPECT_EQ(std::u16string(FrameGetTitle(m_id)), u"");
    FrameSetTitle(m_id, u"Inventory");
    EXPECT_EQ(std::u16string(FrameGetTitle(m_id)), u"Inventory");
    EXPECT_EQ(std::u16string(FrameGetHotkeyLabel(m_id)), u"");
}

TEST(FrameNonclientDeathTest, TitleNeedsText) {
    FrameSeamsResetHost();
    HANDLE device =
        HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
    FrameInit(device);
    FrameNonclientInstall();
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    // The statement runs in a child process, so in this one the title is never set and the normal
    // shutdown below still applies.
    EXPECT_DEATH(FrameSetTitle(id, nullptr), "text");
    // Frames go first, then the event layer's hold on the device, then the handle itself.
    FrameShutdown();
    EventGrRelease();
    HandleClose(device);
    FrameSeamsResetHost();
}
