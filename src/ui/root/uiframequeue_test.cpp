/*
 * Checks the queue's scheduling by driving frames through messages: queues of given priority are
 * made under a listening parent, stub children are enqueued, and the resulting order of class
 * messages and broadcasts is compared with expected strings. The stubs and the listener write into
 * one shared log, which Log() hands over and empties, so an expectation covers what happened since
 * the previous call. The active item spans all queues, so the fixture resets that static state
 * before and after each test. The last test covers the plain placement container, which uses the
 * same stub child.
 */
#include "ui/root/uiframequeue.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uiplacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace uiframequeuetest {

// What the queued children and the listeners saw, in order.
std::vector<std::string> s_log;
// Read when the dequeued message arrives, so a test sets it before it dequeues.
bool s_stayVisible = false; // a child clears the dequeue flag

// A queued item 50 x 20 that writes down the class messages it gets. Create parameter 1: it
// stays out of the queue.
int Item(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // A message may come without a frame, and then there is no code to ask for.
    const uint32_t code = hdr->frameId ? FrameGetCode(hdr->frameId) : 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The create parameter arrives as the address of the pointer given at creation, hence the
        // double look: Enqueue passes 1 for a child that stays out and null otherwise. The mark
        // has to be set during creation, before the queue decides whether to line the child up.
        if (p1 && *static_cast<void**>(p1))
            FrameSetUserData(hdr->frameId, UI_FRAME_QUEUE_NOT_WAITING);
        return 0;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure*>(p1)->result = Coord2f{50, 20};
        return 1;
    case FRAMEQUEUE_CHILD_MSG_ACTIVATED:
        s_log.push_back("show " + std::to_string(code));
        return 1;
    case FRAMEQUEUE_CHILD_MSG_DEQUEUED:
        s_log.push_back("dequeued " + std::to_string(code));
        // A child that stays visible also spares the queue its "off" broadcast; compare the first
        // two rows of DequeueingByCode.
        if (s_stayVisible)
            *static_cast<int*>(p2) = 0;
        return 1;
    case FRAMEQUEUE_CHILD_MSG_SIBLING_ENQUEUED:
        s_log.push_back("sibling " + std::to_string(code));
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

int Listener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // param1 carries the bare number 1 or 0 in the pointer, so a null test tells on from off.
    if (hdr->msgId == UI_MSG_FRAMEQUEUE_ACTIVE)
        s_log.push_back(p1 ? "on" : "off");
    return FrameCallBaseProc(hdr, p1, p2);
}

// One 800 x 600 listening parent holds the queues, so destroying it takes the queues and their
// children down between tests.
class UiFrameQueueTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UiFrameQueueResetForTest();
        s_log.clear();
        s_stayVisible = false;
        m_parent = FrameCreate(0, 0, 0, Listener, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {800, 600});
        FrameRegisterMsg(m_parent, UI_MSG_FRAMEQUEUE_ACTIVE);
    }
    void TearDown() override {
        // Destroying a queue can itself show a waiting child of another one, so the reset comes
        // after the frames are gone.
        FrameDestroy(m_parent);
        UiFrameQueueResetForTest();
        UiTest::TearDown();
    }
    uint32_t Queue(uint32_t code, uint32_t priority, uint32_t styles = 0) {
        // The priority is passed by the address of this function's own parameter, so it is good
        // just while the queue is being created.
        return FrameCreate(m_parent, styles, code, UiFrameQueueProc, &priority, nullptr);
    }
    // Sends an item that lives on this stack and returns the child the queue reports through p2,
    // or 0 when it reports none.
    static uint32_t Enqueue(uint32_t queue, uint32_t code, bool stayOut = false) {
        const UiPlacementItem item{0, code, Item, reinterpret_cast<void*>(uintptr_t(stayOut))};
        uint32_t child = 0;
        FrameSendMsg(queue, FRAMEQUEUE_MSG_ENQUEUE, const_cast<UiPlacementItem*>(&item), &child);
        return child;
    }
    // Raises the notification as the child itself would; p2 carries the int into which the two
    // question notifications write their answer.
    static void Notify(uint32_t child, uint32_t notifyId, void* p2 = nullptr) {
        FrameNotifyParent(child, notifyId, nullptr, p2);
    }
    // The log since the last call.
    static std::vector<std::string> Log() {
        std::vector<std::string> log;
        // The swap leaves s_log empty, so a bare Log() call serves to drop the messages of a
        // set-up.
        log.swap(s_log);
        return log;
    }
    uint32_t m_parent = 0;
};

using V = std::vector<std::string>;

// Age is compared across queues of equal priority, not within one queue. The children arrive as
// 11, 31, 21, 12 with priorities 5, 1, 5, 5, so they show as 11, 21, 12, 31.
TEST_F(UiFrameQueueTest, EqualPrioritiesShowInEnqueueOrderAndLowerOnesWait) {
    const uint32_t a = Queue(1, 5), b = Queue(2, 5), low = Queue(3, 1);
    const uint32_t a1 = Enqueue(a, 11);
    EXPECT_EQ(Log(), (V{"show 11", "on"}));
    EXPECT_TRUE(FrameIsShown(a1));
    const uint32_t c1 = Enqueue(low, 31);
    const uint32_t b1 = Enqueue(b, 21);
    const uint32_t a2 = Enqueue(a, 12);
    // Only the active child's own queue tells it of newcomers: 12 joins the queue of 11, while 31
    // and 21 join others and log nothing.
    EXPECT_EQ(Log(), (V{"sibling 11"}));
    EXPECT_FALSE(FrameIsShown(c1) || FrameIsShown(b1) || FrameIsShown(a2));
    // Each leaves in turn: the oldest of the high queues first, the low queue last.
    Notify(a1, FRAMEQUEUE_NOTIFY_LEAVE_HIDE);
    EXPECT_EQ(Log(), (V{"off", "show 21", "on"}));
    EXPECT_FALSE(FrameIsShown(a1));
    Notify(b1, FRAMEQUEUE_NOTIFY_LEAVE_HIDE);
    EXPECT_EQ(Log(), (V{"off", "show 12", "on"}));
    Notify(a2, FRAMEQUEUE_NOTIFY_LEAVE); // stays visible
    // Leaving without hiding gives no "off", as no child was hidden.
    EXPECT_EQ(Log(), (V{"show 31", "on"}));
    EXPECT_TRUE(FrameIsShown(a2));
    EXPECT_EQ(UiFrameQueueGetActive(), c1);
}

// Priority does not interrupt. With 11 showing, 21 at priority 9 has to wait, but once 11 is gone
// it goes ahead of 12, which was enqueued earlier at priority 1.
TEST_F(UiFrameQueueTest, AHigherPriorityWaitsForTheActiveItemAndShowsNext) {
    const uint32_t low = Queue(1, 1), high = Queue(2, 9);
    const uint32_t l1 = Enqueue(low, 11);
    const uint32_t l2 = Enqueue(low, 12);
    const uint32_t h1 = Enqueue(high, 21);
    EXPECT_EQ(UiFrameQueueGetActive(), l1);
    EXPECT_EQ(Log(), (V{"show 11", "on", "sibling 11"}));
    FrameDestroy(l1);
    EXPECT_EQ(UiFrameQueueGetActive(), h1);
    Notify(h1, FRAMEQUEUE_NOTIFY_LEAVE_HIDE);
    EXPECT_EQ(UiFrameQueueGetActive(), l2);
}

TEST_F(UiFrameQueueTest, ChildrenAnswerWhetherTheyShowAndWhetherOthersWait) {
    const uint32_t q = Queue(1, 0);
    const uint32_t c1 = Enqueue(q, 11), c2 = Enqueue(q, 12), out = Enqueue(q, 13, true);
    struct Case {
        uint32_t child, notifyId;
        int answer;
    };
    // 13 was added after 12 but is out of the queue, so 12 is told that no later sibling waits.
    const Case cases[] = {
        {c1, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 1},
        {c2, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 0},
        {c1, FRAMEQUEUE_NOTIFY_IS_SIBLING_WAITING, 1},
        {c2, FRAMEQUEUE_NOTIFY_IS_SIBLING_WAITING, 0},
        {out, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 0},
    };
    for (const Case& c : cases) {
        // 7 is neither answer, so a notification that writes nothing fails as well as a wrong one.
        int answer = 7;
        Notify(c.child, c.notifyId, &answer);
        EXPECT_EQ(answer, c.answer) << FrameGetCode(c.child) << " " << c.notifyId;
    }
    // The child that stayed out was never shown and never becomes active.
    Notify(c1, FRAMEQUEUE_NOTIFY_LEAVE_HIDE);
    Notify(c2, FRAMEQUEUE_NOTIFY_LEAVE_HIDE);
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
    EXPECT_FALSE(FrameIsShown(out));
}

// A child that left can line up again but loses its place: 11 leaves, waits again and shows after
// 12. Hiding is not leaving, since 12 stays the active item while invisible and blocks 11 until it
// leaves.
TEST_F(UiFrameQueueTest, WaitingAgainAndHidingOnly) {
    const uint32_t q = Queue(1, 0);
    const uint32_t c1 = Enqueue(q, 11), c2 = Enqueue(q, 12);
    Log();
    Notify(c1, FRAMEQUEUE_NOTIFY_WAIT); // the active item: nothing
    Notify(c2, FRAMEQUEUE_NOTIFY_WAIT); // already waiting: nothing
    EXPECT_EQ(Log(), V{});
    Notify(c1, FRAMEQUEUE_NOTIFY_LEAVE);
    EXPECT_EQ(UiFrameQueueGetActive(), c2);
    Notify(c1, FRAMEQUEUE_NOTIFY_WAIT); // back in line behind c2
    Notify(c2, FRAMEQUEUE_NOTIFY_HIDE);
    EXPECT_FALSE(FrameIsShown(c2));
    EXPECT_EQ(UiFrameQueueGetActive(), c2);
    Notify(c2, FRAMEQUEUE_NOTIFY_LEAVE);
    EXPECT_EQ(UiFrameQueueGetActive(), c1);
    // The lone "off" comes from hiding 12; neither of the two leaves adds one.
    EXPECT_EQ(Log(), (V{"show 12", "on", "off", "show 11", "on"}));
}

TEST_F(UiFrameQueueTest, DequeueingByCode) {
    struct Case {
        const char* what;
        bool stayVisible;
        bool leaveFirst; // the child left the queue without hiding before
        uint32_t code;   // dequeued
        bool alive, shown;
        V log;
    };
    // Each row starts with 11 showing and 12 waiting. Dequeueing the active child tells it, hides
    // it unless it objects and keeps the frame, whereas the waiting 12 is destroyed without being
    // told. For the missing code 99, alive and shown describe child 11, which is looked up
    // instead.
    const Case cases[] = {
        {"the active item", false, false, 11, true, false, {"dequeued 11", "off", "show 12", "on"}},
        {"one that keeps itself visible",
         true,
         false,
         11,
         true,
         true,
         {"dequeued 11", "show 12", "on"}},
        {"a hidden waiting one", false, false, 12, false, false, {"off"}},
        {"one shown out of the queue", false, true, 11, true, true, {}},
        {"a missing one", false, false, 99, true, true, {}},
    };
    for (const Case& c : cases) {
        // The rows share one fixture, so the frames of the previous row and then the static queue
        // state have to go before the next queue is made.
        FrameDestroyChildren(m_parent);
        UiFrameQueueResetForTest();
        s_stayVisible = c.stayVisible;
        const uint32_t q = Queue(1, 0);
        const uint32_t c1 = Enqueue(q, 11);
        Enqueue(q, 12);
        if (c.leaveFirst)
            Notify(c1, FRAMEQUEUE_NOTIFY_LEAVE);
        // Drops the set-up's messages, so the comparison sees the effects of the dequeue alone.
        Log();
        FrameSendMsg(q, FRAMEQUEUE_MSG_DEQUEUE, reinterpret_cast<void*>(uintptr_t(c.code)),
                     nullptr);
        EXPECT_EQ(Log(), c.log) << c.what;
        const uint32_t child = FrameGetChild(q, c.code == 99 ? 11 : c.code);
        EXPECT_EQ(child != 0, c.alive) << c.what;
        if (child) {
            EXPECT_EQ(FrameIsShown(child), c.shown) << c.what;
        }
    }
}

// Both queues have priority 0, so 12 shows before 21 because it was enqueued first. When 12 goes,
// its queue goes with it, and 21 in the other queue must still be shown.
TEST_F(UiFrameQueueTest, AnAutoDestroyQueueGoesWithItsLastChild) {
    const uint32_t q = Queue(1, 0, FRAMEQUEUE_STYLE_AUTO_DESTROY);
    const uint32_t keep = Queue(2, 0);
    const uint32_t c1 = Enqueue(q, 11), c2 = Enqueue(q, 12);
    const uint32_t k1 = Enqueue(keep, 21);
    FrameDestroy(c1);
    EXPECT_TRUE(FrameIsValid(q));
    EXPECT_EQ(UiFrameQueueGetActive(), c2);
    FrameDestroy(c2);
    EXPECT_FALSE(FrameIsValid(q));
    EXPECT_EQ(UiFrameQueueGetActive(), k1);
    // A plain queue stays empty.
    FrameDestroy(k1);
    EXPECT_TRUE(FrameIsValid(keep));
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}

TEST_F(UiFrameQueueTest, DestroyingAQueueWithTheActiveItemShowsTheNext) {
    const uint32_t a = Queue(1, 0), b = Queue(2, 0);
    Enqueue(a, 11);
    const uint32_t b1 = Enqueue(b, 21);
    FrameDestroy(a);
    EXPECT_EQ(UiFrameQueueGetActive(), b1);
    EXPECT_TRUE(FrameIsShown(b1));
    // Clearing a queue destroys every child.
    Enqueue(b, 22);
    // Runs with 21 active and 22 waiting, so finding nothing active afterwards also proves that 22
    // was not left showing in the place of 21.
    FrameSendMsg(b, FRAMEQUEUE_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(FrameGetRelative(b, FRAME_REL_FIRST_CHILD, 0), 0u);
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}

// Each axis is aligned by the container's distance to the parent's edges. A 200 x 100 box at {590,
// 490} leaves 10 units to the right and the top, so the child goes to 200 - 50 = 150 and 100 - 20
// = 80. At {300, 250} the distances are equal on both axes, which centres it at 150 / 2 = 75 and
// 80 / 2 = 40.
TEST_F(UiFrameQueueTest, ContainersAlignChildrenToTheNearestEdge) {
    struct Case {
        const char* what;
        Coord2f pos;
        Coord2f child; // where the 50 x 20 child goes in the 200 x 100 container
    };
    const Case cases[] = {
        {"bottom left", {10, 10}, {0, 0}},
        {"top right", {590, 490}, {150, 80}},
        {"centred", {300, 250}, {75, 40}},
        {"right, centred vertically", {580, 250}, {150, 40}},
    };
    for (const Case& c : cases) {
        const uint32_t box =
            FrameCreate(m_parent, 0, 40, UiPlacementContainerProc, nullptr, nullptr);
        EXPECT_EQ(FrameGetMouseFlags(box), 0u);
        const uint32_t child = UiPlacementContainerAdd(box, 0, 1, Item, nullptr);
        ASSERT_NE(child, 0u);
        // A mask of all ones compares the whole style word, so an extra style fails as well as a
        // lacking one.
        EXPECT_EQ(FrameTestStyles(child, ~0u), UI_PLACEMENT_CHILD_STYLES);
        EXPECT_EQ(UiPlacementContainerGet(box, 1), child);
        EXPECT_EQ(UiPlacementContainerGet(box, 2), 0u);
        FrameSetRect(box, c.pos, {200, 100});
        FrameLayoutRun();
        FrameLayoutRun(); // the anchor change lays the children out again
        Coord2f pos{}, size{};
        FrameGetRect(child, &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, c.child.x) << c.what;
        EXPECT_EQ(pos.y, c.child.y) << c.what;
        EXPECT_EQ(size.x, 50.0f) << c.what;
        // Removing goes by code; a missing code changes nothing.
        FrameSendMsg(box, PLACEMENT_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
        EXPECT_TRUE(FrameIsValid(child));
        FrameSendMsg(box, PLACEMENT_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
        EXPECT_EQ(UiPlacementContainerGet(box, 1), 0u);
        FrameDestroy(box);
    }
}

} // namespace uiframequeuetest
} // namespace
