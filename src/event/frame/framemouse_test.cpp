/*
 * Feeds simulated mouse and keyboard events into the frame input code and compares the messages
 * that reach the frames with an expected log. Make creates frames; Move, Press, Release and Mouse
 * send events in; delivered messages leave lines in the log, which Take hands over and empties. A
 * Take after the set-up steps therefore keeps them out of the comparison. The order of the lines
 * in an expected log is part of what is tested. s_on lets a test act from inside a delivery, for
 * instance by destroying a frame halfway through, and is set back to null afterwards.
 */
#include "event/frame/frameinput_test_util.h"

#include <algorithm>

using namespace inputtest;

namespace {

class FrameMouseTest : public InputTest {
  protected:
    // Two frames side by side: a at 0..100, b at 200..300.
    void TwoFrames() {
        // The strip from 100 to 200 stays empty, so a move to x 150 is over neither frame. Each
        // call overwrites the two ids, so a test that calls this in a loop has to destroy the
        // earlier pair itself.
        a = Make(0, 0, 0, 100, 100);
        b = Make(0, 200, 0, 100, 100);
    }
    uint32_t a = 0, b = 0;
};

// Counts the log lines equal to the whole given text. It serves the tests where a single line
// matters and the rest of the log varies or is beside the point.
int Count(const Log& log, const std::string& line) {
    return int(std::count(log.begin(), log.end(), line));
}

} // namespace

TEST_F(FrameMouseTest, HoverMovesWithTheMouseOneHolderAtATime) {
    TwoFrames();
    // Only a registers for the broadcast, so the hoverframe lines below have a as their receiver
    // even when hover goes to b.
    FrameRegisterMsg(a, FRAME_MSG_HOVER_FRAME);
    Move(50, 50);
    EXPECT_EQ(FrameGetUnderMouse(), a);
    Move(250, 50);
    EXPECT_EQ(FrameGetUnderMouse(), b);
    EXPECT_EQ(FrameGetState(a) & FRAME_STATE_MOUSE_OVER, 0u);
    EXPECT_NE(FrameGetState(b) & FRAME_STATE_MOUSE_OVER, 0u);
    // The move into the gap and the leave event after it produce a single exit between them.
    Move(150, 50);
    Event(EVENT_MOUSE_LEAVE, nullptr, 0);
    EXPECT_EQ(FrameGetUnderMouse(), 0u);
    const std::string ab = " " + std::to_string(a) + " " + std::to_string(b);
    // A hover change runs in a fixed order: the old frame hears over 0, the new one over 1, then
    // the broadcast goes out with the new id first and the old id second, and after that the move
    // arrives. Going from a to b thus gives the pair b a; a 0 in the pair stands for no frame.
    EXPECT_EQ(Take(), (Log{L("over", a, " 1"), L("hoverframe", a, " " + std::to_string(a) + " 0"),
                           L("move", a, " b5 over1 st0"), L("over", a, " 0"), L("over", b, " 1"),
                           L("hoverframe", a, " " + std::to_string(b) + " " + std::to_string(a)),
                           L("move", b, " b5 over1 st0"), L("over", b, " 0"),
                           L("hoverframe", a, " 0 " + std::to_string(b))}));
}

TEST_F(FrameMouseTest, APressedFrameCapturesMovesAndTheRelease) {
    TwoFrames();
    Move(50, 50);
    Take();
    // The press makes a the holder of button 0. While it is held, the move to x 250 goes to a with
    // over0, and b hears nothing although the pointer is on it. Hover waits as well: the log has
    // no over line for either frame.
    Press(0, 50, 50, 0x1);
    Move(250, 50, 0x1);
    Release(0, 250, 50, 0);
    EXPECT_EQ(Take(), (Log{L("mdown", a, " b0 over1 st1"), L("move", a, " b5 over0 st1"),
                           L("mup", a, " b0 over0 st0")}));
    // The next move finds b.
    Move(260, 50);
    EXPECT_EQ(FrameGetUnderMouse(), b);
}

TEST_F(FrameMouseTest, ButtonsGoToTheTopmostFrameThatAcceptsThem) {
    const uint32_t back = Make(0, 0, 0, 100, 100);
    const uint32_t front = Make(0, 0, 0, 100, 100);
    // The initial flags do not take the right button, so front is passed over although it is on
    // top, and the press falls through to back. Hover follows the button: back hears over 1 before
    // its mdown, and the later left press moves hover to front.
    FrameSetMouseFlags(back, FRAME_MOUSE_RIGHT, 0);
    EXPECT_EQ(FrameGetMouseFlags(front), FRAME_MOUSE_FLAGS_INITIAL);
    Press(2, 50, 50, 0x4);
    Release(2, 50, 50, 0);
    Press(0, 50, 50, 0x1);
    Release(0, 50, 50, 0);
    // With the flag cleared the right press finds no taker, and front loses hover too: its over 0
    // is the last expected line.
    FrameSetMouseFlags(back, 0, FRAME_MOUSE_RIGHT);
    Press(2, 50, 50, 0x4); // nobody takes the right button
    Release(2, 50, 50, 0);
    EXPECT_EQ(Take(), (Log{L("over", back, " 1"), L("mdown", back, " b2 over1 st4"),
                           L("mup", back, " b2 over1 st0"), L("over", back, " 0"),
                           L("over", front, " 1"), L("mdown", front, " b0 over1 st1"),
                           L("mup", front, " b0 over1 st0"), L("over", front, " 0")}));
}

TEST_F(FrameMouseTest, NothingBelowAModalFrameIsHit) {
    const uint32_t below = Make(0, 0, 0, 100, 100);
    // The modal frame lies beside below and does not cover it. The point 50,50 is a miss all the
    // same, because the hit test does not go on to frames behind a modal one.
    const uint32_t modal = Make(0, 200, 0, 100, 100, FRAME_STYLE_MODAL);
    // Positions are relative to the parent, so this child spans 210 to 230 by 10 to 30. The point
    // 215,15 hits it, while 250,80 hits the modal frame itself.
    const uint32_t child = Make(modal, 10, 10, 20, 20);
    Move(50, 50);
    EXPECT_EQ(FrameGetUnderMouse(), 0u);
    Press(0, 50, 50, 0x1);
    Release(0, 50, 50, 0);
    Move(215, 15);
    EXPECT_EQ(FrameGetUnderMouse(), child);
    Move(250, 80);
    EXPECT_EQ(FrameGetUnderMouse(), modal);
    FrameDestroy(modal);
    Move(50, 50);
    EXPECT_EQ(FrameGetUnderMouse(), below);
}

TEST_F(FrameMouseTest, WheelGoesToTheFrameThatTakesIt) {
    TwoFrames();
    FrameSetMouseFlags(b, FRAME_MOUSE_WHEEL, 0);
    // For wheel events the second argument carries the signed turn, which the log prints after the
    // b. This first event is over a, which lacks the wheel flag, so it is lost and does not pass
    // to b.
    Mouse(EVENT_MOUSE_WHEEL, uint32_t(-120), 50, 50, 0);
    Mouse(EVENT_MOUSE_WHEEL, 120, 250, 50, 0);
    EXPECT_EQ(Take(), (Log{L("wheel", b, " b120 over1 st0")}));
}

TEST_F(FrameMouseTest, DisablingOrDestroyingACapturingFrameReleasesItsButtons) {
    TwoFrames();
    Move(50, 50);
    Press(0, 50, 50, 0x1);
    Take();
    // Disabling takes the button away from a: the state change and the real release together give
    // a single mup, followed by the loss of hover. The line says over0 although 50,50 lies inside
    // a.
    FrameStateChange(IFrameFromId(a), FRAME_STATE_DISABLED, 0, 0);
    Release(0, 50, 50, 0);
    EXPECT_EQ(Take(), (Log{L("mup", a, " b0 over0 st0"), L("over", a, " 0")}));
    // A frame destroyed while it holds a button: the release finds nobody.
    Move(250, 50);
    // Here b dies while it holds the button, so the move and the release that follow have no
    // living holder to go to. Nothing lies at 260,50 any more, hence the 0 under the mouse.
    Press(0, 250, 50, 0x1);
    FrameDestroy(b);
    Move(260, 50, 0x1);
    Release(0, 260, 50, 0);
    EXPECT_EQ(FrameGetUnderMouse(), 0u);
}

TEST_F(FrameMouseTest, CaptureDeliveryGoesOnWhenAHandlerDestroysAnotherHolder) {
    // a holds the left button and b the right (b was pressed after a record that showed the
    // left button up); a's move handler destroys b before b's turn.
    TwoFrames();
    Move(50, 50);
    Press(0, 50, 50, 0x1);
    // Sent with no button in its state, this move lets hover leave a, so that the right press can
    // go to b. a is still the holder of button 0, as its later mup shows.
    Move(250, 50);
    FrameSetMouseFlags(b, FRAME_MOUSE_RIGHT, 0);
    Press(2, 250, 50, 0x4);
    Take();
    s_on = [&](uint32_t frame, uint32_t msg, void*) {
        if (frame == a && msg == FRAME_MSG_MOUSE_MOVE)
            FrameDestroy(b);
    };
    Move(60, 60, 0x5);
    s_on = nullptr;
    Release(0, 60, 60, 0x4);
    Release(2, 60, 60, 0);
    // A holder sees only its own buttons in the state: the move was sent with 0x5 but a reads st1,
    // and the release sent with 0x4 reads st0. Neither b's turn nor the release of its button
    // leaves a line.
    EXPECT_EQ(Take(), (Log{L("move", a, " b5 over1 st1"), L("mup", a, " b0 over1 st0")}));
}

TEST_F(FrameMouseTest, EveryCapturingFrameHearsAMoveOnce) {
    TwoFrames();
    Move(50, 50);
    Press(0, 50, 50, 0x1);
    // The flags of a are still the initial ones, which do not take the right button; it gets this
    // press because it already holds another.
    Press(2, 50, 50, 0x5); // a second button to the same frame
    Move(250, 50);
    FrameSetMouseFlags(b, FRAME_MOUSE_MIDDLE, 0);
    Press(1, 250, 50, 0x2);
    Take();
    Move(260, 50, 0x7);
    Release(1, 260, 50, 0x5);
    Release(0, 260, 50, 0x4);
    Release(2, 260, 50, 0);
    // The state 0x7 is split by holder: a has buttons 0 and 2, so 1 + 4 gives st5, and b has
    // button 1, which gives st2. A plain walk over the buttons would come to a twice, for 0 and
    // again for 2, yet a may hear the move only once.
    EXPECT_EQ(Take(), (Log{L("move", a, " b5 over0 st5"), L("move", b, " b5 over1 st2"),
                           L("mup", b, " b1 over1 st0"), L("mup", a, " b0 over0 st4"),
                           L("mup", a, " b2 over0 st0")}));
}

TEST_F(FrameMouseTest, RelativeMovesGoToTheCapturingFrames) {
    TwoFrames();
    Move(50, 50);
    Press(0, 50, 50, 0x1);
    Take();
    // The button state decides here: with 0x1 the holder a gets its line, with 0 the event
    // vanishes even though a has not had its release yet.
    Mouse(EVENT_MOUSE_MOVE_RELATIVE, 5, 10, 0, 0x1);
    Mouse(EVENT_MOUSE_MOVE_RELATIVE, 5, 10, 0, 0); // no button held: dropped
    EXPECT_EQ(Take(), (Log{L("rel", a)}));
    Release(0, 50, 50, 0);
}

TEST_F(FrameMouseTest, HoverChangeStopsWhenTheNextFrameDiesOrAHandlerMovesIt) {
    // Each action breaks into the change from a to b at another point. The first destroys b while
    // a hears over 0, the second destroys b while b itself hears over 1, and the third moves the
    // pointer on to c while a hears over 0.
    enum Action { OLD_KILLS_NEXT, NEXT_KILLS_ITSELF, OLD_MOVES_HOVER };
    for (const Action action : {OLD_KILLS_NEXT, NEXT_KILLS_ITSELF, OLD_MOVES_HOVER}) {
        SCOPED_TRACE(int(action));
        TwoFrames();
        const uint32_t c = Make(0, 400, 0, 100, 100);
        Move(50, 50);
        Take();
        s_on = [&](uint32_t frame, uint32_t msg, void* p1) {
            if (msg != FRAME_MSG_MOUSE_OVER)
                return;
            const bool on = reinterpret_cast<uintptr_t>(p1) != 0;
            if (action == OLD_KILLS_NEXT && frame == a && !on)
                FrameDestroy(b);
            if (action == NEXT_KILLS_ITSELF && frame == b && on)
                FrameDestroy(b);
            if (action == OLD_MOVES_HOVER && frame == a && !on)
                Move(450, 50); // a nested move makes c the hover frame
        };
        Move(250, 50);
        s_on = nullptr;
        // Where b dies, nothing is left at 250,50 and hover ends at 0. In the third case the
        // nested move has already settled on c, and the outer change must stop there instead of
        // going on to b.
        const uint32_t want = action == OLD_MOVES_HOVER ? c : 0;
        EXPECT_EQ(FrameGetUnderMouse(), want);
        for (uint32_t id : {a, b, c}) {
            if (FrameIsValid(id)) {
                EXPECT_EQ((FrameGetState(id) & FRAME_STATE_MOUSE_OVER) != 0, id == want) << id;
            }
        }
        EXPECT_EQ(FrameIsValid(b), action == OLD_MOVES_HOVER);
        const Log log = Take();
        // b may hear over 1 only in the case where it destroys itself in answer; in the others the
        // change has to stop before b is told. The move that started the change must not reach b
        // in any of them.
        EXPECT_EQ(Count(log, L("over", b, " 1")), action == NEXT_KILLS_ITSELF ? 1 : 0);
        EXPECT_EQ(Count(log, L("move", b, " b5 over1 st0")), 0);
        // An ordinary move has to work again afterwards, which shows that the broken-off change
        // left no stale hover behind.
        Move(50, 50);
        EXPECT_EQ(FrameGetUnderMouse(), a);
        FrameDestroy(a);
        // b is already dead in the first two rounds, so there this call runs on an id without a
        // frame.
        FrameDestroy(b);
        FrameDestroy(c);
    }
}

TEST_F(FrameMouseTest, NonClientElementsGoToTheNonClientAreaNotToTheHoverFrame) {
    // The frame's top 20 units are a caption (element 2).
    static uint32_t s_framed;
    s_framed = Make(0, 0, 0, 100, 100);
    frametest::s_hook = nullptr;
    // The added class sits on top of the frame's stack and sees messages before the classes below
    // it. It edits the hit test result and then passes the message down; without that call the
    // lower classes would hear nothing and the over and move lines would be missing.
    FrameAddClass(
        s_framed,
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_HIT_TEST) {
                auto* hit = static_cast<FrameMsgHitTest*>(p1);
                // With a height of 100 the caption starts at y 80, as y grows upward: 90 gives
                // element 2, while 50 leaves the result as it was. A result of zero is left alone,
                // so a miss cannot turn into a caption hit.
                if (*hit->result && hit->point.y >= hit->size.y - 20)
                    *hit->result = 2;
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0);
    // Static because the two seam lambdas capture nothing and so can use only objects with static
    // storage. It outlives the test for that reason and is emptied first.
    static std::vector<std::string> s_nc;
    s_nc.clear();
    FrameSeamsGet().nonclientMouse = [](Frame* frame, uint32_t msgId, const EventMousePayload*,
                                        int element) {
        s_nc.push_back(std::to_string(IFrameGetId(frame)) + " " + std::to_string(msgId) + " " +
                       std::to_string(element));
    };
    FrameSeamsGet().nonclientClear = [](Frame* frame) {
        s_nc.push_back("clear " + std::to_string(IFrameGetId(frame)));
    };
    const std::string f = std::to_string(s_framed);
    Move(50, 90); // caption
    EXPECT_EQ(FrameGetUnderMouse(), 0u);
    Move(50, 50); // client
    EXPECT_EQ(FrameGetUnderMouse(), s_framed);
    Press(0, 50, 90, 0x1);
    Release(0, 50, 90, 0);
    Move(500, 500); // off the frame
    // The middle numbers are message ids: 42 came with the moves, 34 with the press and 44 with
    // the release. The move over the client area is reported too, as element 1, and clear comes
    // once the pointer has left the frame.
    EXPECT_EQ(s_nc, (std::vector<std::string>{f + " 42 2", f + " 42 1", f + " 34 2", f + " 44 2",
                                              "clear " + f}));
    // Hover covers the client area alone. The frame hears over 0 when the press lands on the
    // caption, and the caption's own move, press and release leave no lines here.
    EXPECT_EQ(Take(), (Log{L("over", s_framed, " 1"), L("move", s_framed, " b5 over1 st0"),
                           L("over", s_framed, " 0")}));
}

TEST_F(FrameMouseTest, DropHappensOnlyWhenTheTargetAccepts) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        const uint32_t src = Make(0, 0, 0, 100, 100);
        const uint32_t dst = Make(0, 200, 0, 100, 100);
        FrameSetMouseFlags(dst, FRAME_MOUSE_DROP, 0);
        int data = 42;
        s_on = [&](uint32_t frame, uint32_t msg, void* p1) {
            auto* drag = static_cast<FrameMsgDrag*>(p1);
            if (msg == FRAME_MSG_DRAG_OVER && frame == dst) {
                EXPECT_EQ(*static_cast<int*>(drag->data), 42);
                *drag->acceptedOut = accept;
            }
        };
        Move(50, 50);
        Press(0, 50, 50, 0x1);
        Take();
        FrameDragStart(src, 0, 0, 0x7, &data, sizeof data);
        data = 0; // the drag carries its own copy
        EXPECT_TRUE(FrameIsDragging());
        Move(250, 50, 0x1);
        Release(0, 250, 50, 0);
        // The hook refers to locals of this round, so it has to go before they do.
        s_on = nullptr;
        EXPECT_FALSE(FrameIsDragging());
        // Starting the drag tells the source at once, with acc0. The move onto dst makes it the
        // target, asks it through dragover and reports the answer to the source. The release asks
        // dst a second time before the drop is decided.
        Log want = {L("dragmove", src, " acc0"), L("target", dst, " 1"), L("dragover", dst),
                    L("dragmove", src, " acc" + std::to_string(int(accept))), L("dragover", dst)};
        // Only the drop line depends on the answer; the source hears finish either way.
        if (accept)
            want.push_back(L("drop", dst));
        want.push_back(L("finish", src, " acc" + std::to_string(int(accept))));
        want.push_back(L("target", dst, " 0"));
        // The button went down on src before the drag began, so src still gets its mup, after the
        // drag has ended.
        want.push_back(L("mup", src, " b0 over0 st0"));
        EXPECT_EQ(Take(), want);
        EXPECT_EQ(FrameGetState(dst) & FRAME_STATE_DRAG_TARGET, 0u);
        FrameDestroy(src);
        FrameDestroy(dst);
    }
}

TEST_F(FrameMouseTest, ClickDragDropsOnTheNextPressWhichIsNotDelivered) {
    const uint32_t src = Make(0, 0, 0, 100, 100);
    const uint32_t dst = Make(0, 200, 0, 100, 100);
    FrameSetMouseFlags(dst, FRAME_MOUSE_DROP, 0);
    s_on = [&](uint32_t frame, uint32_t msg, void* p1) {
        if (msg == FRAME_MSG_DRAG_OVER && frame == dst)
            *static_cast<FrameMsgDrag*>(p1)->acceptedOut = 1;
    };
    Move(50, 50);
    Press(0, 50, 50, 0x1);
    Release(0, 50, 50, 0);
    Take();
    // The third argument is 1 here and 0 in the other drag tests. With 1 a release leaves the drag
    // running and the next press ends it.
    FrameDragStart(src, 0, 1, 0, nullptr, 0);
    Release(0, 50, 50, 0); // a stray release does not drop
    Move(250, 50);
    EXPECT_TRUE(FrameIsDragging());
    Take();
    Press(0, 250, 50, 0x1);
    Release(0, 250, 50, 0);
    s_on = nullptr;
    EXPECT_FALSE(FrameIsDragging());
    // Neither mdown nor mup is in the log: the drop uses up the press at 250,50, and the release
    // after it goes to no frame either.
    EXPECT_EQ(Take(), (Log{L("dragover", dst), L("drop", dst), L("finish", src, " acc1"),
                           L("target", dst, " 0")}));
}

TEST_F(FrameMouseTest, EscapeAndTheSourcesDeathCancelADrag) {
    const uint32_t f = Make(0, 300, 0, 10, 10);
    // The focused frame shows who gets the escape key. Its key lines, logged with 9, appear for
    // one pair only, because the drag swallows the first down together with its up.
    FrameSetFocus(f);
    const uint32_t src = Make(0, 0, 0, 100, 100);
    Move(50, 50);
    Take();
    FrameDragStart(src, 0, 0, 0, nullptr, 0);
    Down(KEY_ESCAPE); // consumed by the drag
    Up(KEY_ESCAPE);
    EXPECT_FALSE(FrameIsDragging());
    Down(KEY_ESCAPE); // nothing to cancel: the focus gets it
    Up(KEY_ESCAPE);
    FrameDragStart(src, 0, 0, 0, nullptr, 0);
    FrameDestroy(src); // its classes are gone by then: the drag ends without a message
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(Take(), (Log{L("dragmove", src, " acc0"), L("finish", src, " acc0"),
                           L("down", f, " 9"), L("up", f, " 9"), L("dragmove", src, " acc0")}));
}

TEST_F(FrameMouseTest, ADragTargetThatDiesDuringTheDropLeavesNothingBehind) {
    const uint32_t src = Make(0, 0, 0, 100, 100);
    const uint32_t dst = Make(0, 200, 0, 100, 100);
    FrameSetMouseFlags(dst, FRAME_MOUSE_DROP, 0);
    s_on = [&](uint32_t frame, uint32_t msg, void* p1) {
        if (msg == FRAME_MSG_DRAG_OVER && frame == dst)
            *static_cast<FrameMsgDrag*>(p1)->acceptedOut = 1;
        // The target goes away inside its own drop message, at a point where finish and the
        // removal of the target state are still to come.
        if (msg == FRAME_MSG_DROP)
            FrameDestroy(dst);
    };
    Move(50, 50);
    Press(0, 50, 50, 0x1);
    FrameDragStart(src, 0, 0, 0, nullptr, 0);
    Move(250, 50, 0x1);
    Release(0, 250, 50, 0);
    s_on = nullptr;
    EXPECT_FALSE(FrameIsValid(dst));
    EXPECT_FALSE(FrameIsDragging());
    const Log log = Take();
    // The source must still learn the outcome, with acc1, since dst had accepted before it died.
    EXPECT_EQ(Count(log, L("finish", src, " acc1")), 1);
}

TEST_F(FrameMouseTest, EphemeralFramesCloseOnAPressElsewhereOrEscape) {
    const uint32_t parent = Make(0, 0, 0, 100, 100);
    const uint32_t other = Make(0, 200, 0, 100, 100);
    // The menu covers 0 to 50 of its parent, so the point 80,80 is on the parent alone.
    const uint32_t menu = Make(parent, 0, 0, 50, 50, FRAME_STYLE_EPHEMERAL);
    Press(0, 80, 80, 0x1); // on the menu's parent: stays open
    Release(0, 80, 80, 0);
    Press(0, 20, 20, 0x1); // on the menu itself
    Release(0, 20, 20, 0);
    EXPECT_TRUE(FrameIsValid(menu));
    const uint32_t sub = Make(menu, 0, 0, 20, 20, FRAME_STYLE_EPHEMERAL);
    EXPECT_TRUE(FrameIsValid(menu)); // a nested menu keeps its parent menu
    Down(KEY_ESCAPE);                // closes the innermost; its parent menu becomes current
    Up(KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(sub));
    EXPECT_TRUE(FrameIsValid(menu));
    Press(0, 250, 50, 0x1); // elsewhere
    Release(0, 250, 50, 0);
    EXPECT_FALSE(FrameIsValid(menu));
    EXPECT_TRUE(FrameIsValid(parent));
    // A new ephemeral frame outside the current one replaces it.
    const uint32_t m1 = Make(0, 0, 0, 10, 10, FRAME_STYLE_EPHEMERAL);
    // m2 is a child of other and not of m1, so m1 is closed. sub above was a child of menu, which
    // is why menu survived it.
    const uint32_t m2 = Make(other, 0, 0, 10, 10, FRAME_STYLE_EPHEMERAL);
    EXPECT_FALSE(FrameIsValid(m1));
    EXPECT_TRUE(FrameIsValid(m2));
    Down(KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(m2));
}

TEST_F(FrameMouseTest, RenderTickLooksTheHoverUpAgainWhenFramesChange) {
    TwoFrames();
    Move(50, 50);
    EXPECT_EQ(FrameGetUnderMouse(), a);
    // The new frame lands on top under a resting pointer. No mouse event follows, so the dirty
    // mark and the tick have to find it.
    const uint32_t cover = Make(0, 0, 0, 100, 100);
    FrameMouseSetHoverDirty();
    FrameMouseRenderTick();
    EXPECT_EQ(FrameGetUnderMouse(), cover);
    FrameStateChange(IFrameFromId(cover), FRAME_STATE_HIDDEN, 0, 0); // marks hover dirty
    FrameMouseRenderTick();
    EXPECT_EQ(FrameGetUnderMouse(), a);
    // Suspending clears the hover frame at once, without waiting for a tick.
    FrameMouseSuspendHover(true);
    EXPECT_EQ(FrameGetUnderMouse(), 0u);
    Move(250, 50); // every mouse event ends the suspension
    EXPECT_EQ(FrameGetUnderMouse(), b);
}

TEST_F(FrameMouseTest, MalformedMousePayloadsAreDropped) {
    TwoFrames();
    // Each case spoils one thing: a payload four bytes short, a button number of 9, an x that is
    // not a number. The button goes back to 0 before the last case so that x alone can be the
    // cause of the rejection.
    EventMousePayload record{0, 0, 0.01f, 0.01f, 1, 0};
    Event(EVENT_MOUSE_DOWN, &record, sizeof record - 4);
    record.button = 9;
    Event(EVENT_MOUSE_DOWN, &record, sizeof record);
    Event(EVENT_MOUSE_UP, &record, sizeof record);
    record.button = 0;
    record.x = std::nanf("");
    Event(EVENT_MOUSE_DOWN, &record, sizeof record);
    Event(EVENT_MOUSE_UP, &record, sizeof record);
    EXPECT_EQ(Take(), Log{});
}

TEST_F(FrameMouseTest, HitTestsAndHotkeyTiesFollowTheRenderCachesDrawOrder) {
    const uint32_t first = Make(0, 0, 0, 100, 100);
    const uint32_t second = Make(0, 0, 0, 100, 100);
    // Both frames claim the same key and the same area, so only the draw order can break the tie.
    // second was made later and wins until the order is turned round.
    FrameRegisterHotkey(first, KEY_A, 0);
    FrameRegisterHotkey(second, KEY_A, 0);
    Move(50, 50);
    Down(KEY_A);
    Up(KEY_A);
    // A render cache that draws the frames in the opposite order.
    FrameSeamsGet().collectDrawOrder = [](CArray<Frame*>* frames) {
        // Walks the depth order backwards and so lists second before first. The frame drawn last
        // counts as topmost, which lets first win both the hit test and the hotkey.
        for (uint32_t id = FrameGetRelative(0, FRAME_REL_LAST_DEPTH, 0); id;
             id = FrameGetRelative(0, FRAME_REL_PREV_DEPTH, id))
            frames->Add(IFrameFromId(id));
    };
    FrameMouseSetHoverDirty();
    FrameMouseRenderTick();
    Down(KEY_A);
    Up(KEY_A);
    // The tick sends more than the two over lines: first also gets a move, although Move was not
    // called after the order changed.
    EXPECT_EQ(
        Take(),
        (Log{L("over", second, " 1"), L("move", second, " b5 over1 st0"), L("down", second, " 65"),
             L("up", second, " 65"), L("over", second, " 0"), L("over", first, " 1"),
             L("move", first, " b5 over1 st0"), L("down", first, " 65"), L("up", first, " 65")}));
}

TEST_F(FrameMouseTest, BadArgumentsAreFatal) {
    // The strings are matched against the assertion text. Id 0 and id 999, which belongs to no
    // frame, stop at different checks. Each statement runs in a child process, so the state of
    // this one stays as it was.
    EXPECT_DEATH(FrameDragStart(0, 0, 0, 0, nullptr, 0), "sourceFrameId");
    EXPECT_DEATH(FrameDragStart(999, 0, 0, 0, nullptr, 0), "sourceFrame");
    uint32_t osKey = 0;
    EXPECT_DEATH(FrameEnumOsKeys(0, nullptr, &osKey), "enumIndex");
    EXPECT_DEATH(FrameSetMouseFlags(0, 0, 0), "frameId");
}
