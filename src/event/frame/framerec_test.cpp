/*
 * Checks how frames get ids, which messages creation, closing and destruction send and in what
 * order, and that destroying frames from inside callbacks leaves the tree sound. Most tests
 * compare the log, whose lines give a class letter, a message number and a frame id. Where a test
 * has to act during a message it sets s_hook, which sees the messages as they arrive. The
 * parameterized test at the centre runs one small tree through a table of triggers and targets.
 */
#include "event/frame/frame_test_util.h"

using namespace frametest;
using Log = std::vector<std::string>;

namespace {

class FrameRecTest : public FrameTest {};

} // namespace

TEST_F(FrameRecTest, IdsStartAtOneAndAreReusedOnlyAfterAnUpdateTick) {
    EXPECT_FALSE(FrameIsValid(0));
    EXPECT_TRUE(FrameIsValid(1));
    // The root holds id 1, so this frame gets 2; parent id 0 stands for the root.
    EXPECT_EQ(FrameGetParent(FrameCreate(0, 0, 0, ProcP, nullptr, nullptr)), 1u);
    FrameDestroy(2);
    EXPECT_FALSE(FrameIsValid(2));
    // Id 2 is dead but not yet recycled, so the table grows to 3 instead.
    EXPECT_EQ(FrameCreate(0, 0, 0, ProcP, nullptr, nullptr), 3u);
    FrameDestroy(3);
    FrameIdRecycle();
    // The most recently recycled id comes first.
    EXPECT_EQ(FrameCreate(0, 0, 0, ProcP, nullptr, nullptr), 3u);
    EXPECT_EQ(FrameCreate(0, 0, 0, ProcP, nullptr, nullptr), 2u);
    // Both recycled ids are in use again, so the table grows once more.
    EXPECT_EQ(FrameCreate(0, 0, 0, ProcP, nullptr, nullptr), 4u);
}

TEST_F(FrameRecTest, DestroyOfAnInvalidIdDoesNothing) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameDestroy(id);
    // The second call meets a released entry, 999 lies beyond the table and 0 is the entry kept
    // null. All of them are ignored.
    FrameDestroy(id);
    FrameDestroy(999);
    FrameDestroy(0);
    FrameDestroyChildren(999);
    EXPECT_TRUE(FrameIsValid(1));
    EXPECT_EQ(FrameGetLiveCount(), 1u);
}

TEST_F(FrameRecTest, CreationSendsItsMessagesInOrder) {
    const uint32_t parent = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    QuietLayout();
    s_log.clear();
    const uint32_t id = FrameCreate(parent, 0, 7, ProcA, nullptr, nullptr);
    // Messages 5 and 4 go to the classes, not to a frame, hence id 0. They run from the top class
    // A down to C, while CREATE runs from C back up to A. The notification reaches the frame as 47
    // and the parent as 46.
    const Log first = {
        "A 5 0",          "A 4 0",
        "B 5 0",          "B 4 0",
        "C 5 0",          "C 4 0", // build, first use
        Msg('C', 9, id),  Msg('B', 9, id),
        Msg('A', 9, id),                        // CREATE, base first
        Msg('A', 47, id), Msg('P', 46, parent), // NOTIFY_CREATED
        Msg('A', 10, id),                       // CREATED to the top
    };
    EXPECT_EQ(s_log, first);

    s_log.clear();
    const uint32_t again = FrameCreate(parent, 0, 8, ProcA, nullptr, nullptr);
    // Message 5 is missing this time: it belongs to the first use of a class, while 4 comes with
    // every frame built.
    const Log second = {"A 4 0",
                        "B 4 0",
                        "C 4 0",
                        Msg('C', 9, again),
                        Msg('B', 9, again),
                        Msg('A', 9, again),
                        Msg('A', 47, again),
                        Msg('P', 46, parent),
                        Msg('A', 10, again)};
    EXPECT_EQ(s_log, second);
}

TEST_F(FrameRecTest, DestroyRemovesChildrenLastFirstBeforeTheParentsClasses) {
    QuietLayout();
    const uint32_t parent = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t a = FrameCreate(parent, 0, 1, ProcQ, nullptr, nullptr);
    const uint32_t b = FrameCreate(parent, 0, 2, ProcA, nullptr, nullptr);
    s_log.clear();
    FrameDestroy(parent);
    // The parent announces its destruction first but gets its own DESTROY last, after both
    // children are gone. Within b, DESTROY runs A, B, C, the reverse of CREATE. Child a goes
    // second because it was created first.
    const Log expected = {
        Msg('P', 47, parent),                       // DESTROYING (root: no classes)
        Msg('A', 47, b),      Msg('P', 46, parent), // last child first
        Msg('A', 11, b),      Msg('B', 11, b),      Msg('C', 11, b),      Msg('Q', 47, a),
        Msg('P', 46, parent), Msg('Q', 11, a),      Msg('P', 11, parent),
    };
    EXPECT_EQ(s_log, expected);
    EXPECT_FALSE(FrameIsValid(parent));
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(b));
}

TEST_F(FrameRecTest, DestroyChildrenKeepsTheFrame) {
    const uint32_t parent = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t a = FrameCreate(parent, 0, 1, ProcQ, nullptr, nullptr);
    const uint32_t b = FrameCreate(parent, 0, 2, ProcQ, nullptr, nullptr);
    FrameDestroyChildren(parent);
    EXPECT_TRUE(FrameIsValid(parent));
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(b));
    // Id 0 means that there is no such relative, so the child list is empty.
    EXPECT_EQ(FrameGetRelative(parent, FRAME_REL_FIRST_CHILD, 0), 0u);
}

TEST_F(FrameRecTest, CloseIsCancelledByTheFrameOrItsParent) {
    struct Case {
        char canceller; // 'Q' the frame's CLOSE, 'P' the parent's NOTIFY, 0 nobody
        bool survives;
        Log log;
    };
    // A frame that cancels stops everything after CLOSE. A parent that cancels does so in the
    // notification, so 47 and 46 appear once. When nobody cancels they appear twice, first for the
    // close and then for the destruction, followed by DESTROY.
    const Case cases[] = {
        {'Q', true, {"Q 7"}},
        {'P', true, {"Q 7", "Q 47", "P 46"}},
        {0, false, {"Q 7", "Q 47", "P 46", "Q 47", "P 46", "Q 11"}},
    };
    for (const Case& c : cases) {
        const uint32_t parent = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
        const uint32_t id = FrameCreate(parent, 0, 0, ProcQ, nullptr, nullptr);
        QuietLayout();
        s_log.clear();
        s_hook = [&](char cls, const FrameMsgHdr* hdr, void* p1, void* p2) {
            // The frame cancels through the second parameter of CLOSE itself; the parent finds the
            // same flag inside the notify record, as its param2.
            if (cls == c.canceller && cls == 'Q' && hdr->msgId == FRAME_MSG_CLOSE)
                *static_cast<int*>(p2) = 1;
            if (cls == c.canceller && cls == 'P' && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<FrameNotify*>(p1)->notifyId == FRAME_NOTIFY_CLOSE)
                *static_cast<int*>(static_cast<FrameNotify*>(p1)->param2) = 1;
            return 0;
        };
        FrameClose(id);
        // The hook refers to the loop's current case and must not see the messages of the clean-up
        // below.
        s_hook = nullptr;
        Log brief;
        for (const std::string& line : s_log)
            brief.push_back(line.substr(0, line.rfind(' ')));
        EXPECT_EQ(brief, c.log) << c.canceller;
        EXPECT_EQ(FrameIsValid(id), c.survives) << c.canceller;
        // Also removes a child that survived its cancelled close.
        FrameDestroy(parent);
    }
}

TEST_F(FrameRecTest, StyleBitsHideAndDisableBeforeCreate) {
    uint32_t seen[2] = {0, 0};
    s_hook = [&](char, const FrameMsgHdr* hdr, void*, void*) {
        // Style bit 0 tells the two frames apart: the hidden one lands in slot 0, the disabled one
        // in slot 1.
        if (hdr->msgId == FRAME_MSG_CREATE)
            seen[hdr->styles & 1 ? 0 : 1] = FrameGetState(hdr->frameId);
        return 0;
    };
    FrameCreate(0, FRAME_STYLE_HIDDEN, 0, ProcP, nullptr, nullptr);
    FrameCreate(0, FRAME_STYLE_DISABLED, 0, ProcP, nullptr, nullptr);
    // CREATED is part of the mask but not of the expected value, which shows that the style bits
    // come before it.
    EXPECT_EQ(seen[0] & (FRAME_STATE_HIDDEN | FRAME_STATE_CREATED), FRAME_STATE_HIDDEN);
    EXPECT_EQ(seen[1] & (FRAME_STATE_DISABLED | FRAME_STATE_CREATED), FRAME_STATE_DISABLED);
    EXPECT_EQ(seen[0] & 0x4100u, 0x4100u);
}

TEST_F(FrameRecTest, ShutdownSendsClassTermOncePerProc) {
    FrameCreate(0, 0, 0, ProcA, nullptr, nullptr);
    FrameCreate(0, 0, 0, ProcA, nullptr, nullptr);
    FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    s_log.clear();
    FrameShutdown();
    // Slots 0 to 2 count classes A to C, slot 3 counts P.
    int term[4] = {0, 0, 0, 0};
    for (const std::string& line : s_log) {
        // Message 6 goes to a class, not a frame, so its id is 0. Two frames used ProcA, yet each
        // of its classes must show up once.
        if (line.substr(1) == " 6 0")
            ++term[line[0] == 'P' ? 3 : line[0] - 'A'];
    }
    EXPECT_EQ(term[0], 1);
    EXPECT_EQ(term[1], 1);
    EXPECT_EQ(term[2], 1);
    EXPECT_EQ(term[3], 1);
    EXPECT_EQ(IFrameClassInitCount(), 0u);
}

TEST_F(FrameRecTest, UserDataCarriesAPointer) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    int object = 0;
    FrameSetUserData(id, reinterpret_cast<uintptr_t>(&object));
    EXPECT_EQ(FrameGetUserData(id), reinterpret_cast<uintptr_t>(&object));
    // A full mask returns the styles unchanged, here 0.
    EXPECT_EQ(FrameTestStyles(id, 0xFFFFFFFF), 0u);
}

// ---------------------------------------------------------------------------------------
// Destruction from inside callbacks. Each case names the message (and class) that triggers,
// and which frame the handler destroys; the frame system must neither crash nor touch freed
// records (the sanitizer build checks), and exactly the expected frames survive.

namespace {

// Which frame the handler destroys, seen from the child under test.
enum Target { SELF, PARENT, SIBLING, GRANDPARENT };

// One row of the table: the class and message that set the handler off, the frame it destroys, and
// the action that makes the message arrive. Rows for other messages leave notifyId at 0, and it is
// not compared.
struct DestroyCase {
    const char* name;
    char cls; // the class whose message triggers
    uint32_t msgId;
    uint32_t notifyId; // for 46 and 47
    Target target;
    void (*action)(uint32_t parent, uint32_t child, uint32_t sibling);
};

// For rows whose message already arrives while the child is being created.
void DoNothing(uint32_t, uint32_t, uint32_t) {}
void DestroyChildAction(uint32_t, uint32_t child, uint32_t) {
    FrameDestroy(child);
}
void DestroyParentAction(uint32_t parent, uint32_t, uint32_t) {
    FrameDestroy(parent);
}
void CloseChildAction(uint32_t, uint32_t child, uint32_t) {
    FrameClose(child);
}
void TimerAction(uint32_t, uint32_t child, uint32_t) {
    FrameSetTimer(child, 1, 0);
    // Advances the timers by hand, so the test does not wait for real time.
    FrameTimerAdvance(0.1f);
}
// Takes no ids; the child receives the message because the test registers it first.
void BroadcastAction(uint32_t, uint32_t, uint32_t) {
    FrameBroadcastMsg(FRAME_MSG_EX + 1, nullptr, nullptr);
}
void LayoutAction(uint32_t, uint32_t child, uint32_t) {
    // Gives the child a new rectangle, so the layout run has to ask for insets and report the
    // change.
    FrameSetRect(child, Coord2f{1, 1}, Coord2f{10, 10});
    FrameLayoutRun();
}
void MeasureAction(uint32_t, uint32_t child, uint32_t) {
    FrameGetDesiredSize(child);
}
void ActivateAction(uint32_t, uint32_t child, uint32_t) {
    FrameActivate(child);
}

// Class A rows fire on the child, P rows on its parent. Some rows destroy a frame that is already
// being destroyed, some destroy an ancestor while its child is going, which is the case where the
// ancestor has to wait. The names become test names, so they must be unique and free of spaces.
const DestroyCase kDestroyCases[] = {
    {"CreatedSelf", 'A', FRAME_MSG_CREATED, 0, SELF, DoNothing},
    {"CreatedParent", 'A', FRAME_MSG_CREATED, 0, PARENT, DoNothing},
    {"NotifyCreatedSelf", 'A', FRAME_MSG_NOTIFY_SELF, FRAME_NOTIFY_CREATED, SELF, DoNothing},
    {"NotifyCreatedAtParent", 'P', FRAME_MSG_NOTIFY, FRAME_NOTIFY_CREATED, SELF, DoNothing},
    {"NotifyCreatedParentItself", 'P', FRAME_MSG_NOTIFY, FRAME_NOTIFY_CREATED, PARENT, DoNothing},
    {"DestroyingSelf", 'A', FRAME_MSG_NOTIFY_SELF, FRAME_NOTIFY_DESTROYING, SELF,
     DestroyChildAction},
    {"DestroyingParent", 'A', FRAME_MSG_NOTIFY_SELF, FRAME_NOTIFY_DESTROYING, PARENT,
     DestroyChildAction},
    {"DestroyingSibling", 'A', FRAME_MSG_NOTIFY_SELF, FRAME_NOTIFY_DESTROYING, SIBLING,
     DestroyChildAction},
    {"DestroyingAtParentSelf", 'P', FRAME_MSG_NOTIFY, FRAME_NOTIFY_DESTROYING, SELF,
     DestroyChildAction},
    {"TopDestroySelf", 'A', FRAME_MSG_DESTROY, 0, SELF, DestroyChildAction},
    {"BaseDestroySelf", 'C', FRAME_MSG_DESTROY, 0, SELF, DestroyChildAction},
    {"DestroyParent", 'A', FRAME_MSG_DESTROY, 0, PARENT, DestroyChildAction},
    {"DestroyGrandparent", 'A', FRAME_MSG_DESTROY, 0, GRANDPARENT, DestroyChildAction},
    {"DestroySibling", 'A', FRAME_MSG_DESTROY, 0, SIBLING, DestroyChildAction},
    {"ParentDestroyOfChildParent", 'A', FRAME_MSG_DESTROY, 0, PARENT, DestroyParentAction},
    {"CloseSelf", 'A', FRAME_MSG_CLOSE, 0, SELF, CloseChildAction},
    {"CloseParent", 'A', FRAME_MSG_CLOSE, 0, PARENT, CloseChildAction},
    {"NotifyCloseSelf", 'A', FRAME_MSG_NOTIFY_SELF, FRAME_NOTIFY_CLOSE, SELF, CloseChildAction},
    {"NotifyCloseAtParent", 'P', FRAME_MSG_NOTIFY, FRAME_NOTIFY_CLOSE, PARENT, CloseChildAction},
    {"TimerSelf", 'A', FRAME_MSG_TIMER, 0, SELF, TimerAction},
    {"TimerParent", 'A', FRAME_MSG_TIMER, 0, PARENT, TimerAction},
    {"BroadcastSelf", 'A', FRAME_MSG_EX + 1, 0, SELF, BroadcastAction},
    {"BroadcastParent", 'A', FRAME_MSG_EX + 1, 0, PARENT, BroadcastAction},
    {"InsetsSelf", 'A', FRAME_MSG_GET_INSETS, 0, SELF, LayoutAction},
    {"RectChangedParent", 'A', FRAME_MSG_RECT_CHANGED, 0, PARENT, LayoutAction},
    {"MovedSelf", 'A', FRAME_MSG_MOVED, 0, SELF, LayoutAction},
    {"MeasureSelf", 'A', FRAME_MSG_MEASURE, 0, SELF, MeasureAction},
    {"ActivateSelf", 'A', FRAME_MSG_ACTIVATE, 0, SELF, ActivateAction},
};

class FrameDestroyInsideTest : public FrameTest, public testing::WithParamInterface<DestroyCase> {};

} // namespace

TEST_P(FrameDestroyInsideTest, LeavesNoDanglingFrame) {
    const DestroyCase& c = GetParam();
    const uint32_t grand = FrameCreate(0, 0, 1, ProcP, nullptr, nullptr);
    const uint32_t parent = FrameCreate(grand, 0, 1, ProcP, nullptr, nullptr);
    const uint32_t sibling = FrameCreate(parent, 0, 1, ProcQ, nullptr, nullptr);
    uint32_t child = 0;
    bool fired = false;
    // Fires once, on the first message that matches the row.
    s_hook = [&](char cls, const FrameMsgHdr* hdr, void* p1, void*) {
        if (fired || cls != c.cls || hdr->msgId != c.msgId)
            return 0;
        if ((c.msgId == FRAME_MSG_NOTIFY || c.msgId == FRAME_MSG_NOTIFY_SELF) &&
            static_cast<FrameNotify*>(p1)->notifyId != c.notifyId)
            return 0;
        // The grandparent uses ProcP as well, and its messages must not set the row off.
        if (cls == 'P' && hdr->frameId != parent)
            return 0;
        // Set before the destroy call, which sends messages that come back through this same hook.
        fired = true;
        // During creation the child's id is known only to the messages.
        const uint32_t self = child        ? child
                              : cls == 'A' ? hdr->frameId
                                           : static_cast<FrameNotify*>(p1)->frameId;
        const uint32_t target = c.target == SELF      ? self
                                : c.target == PARENT  ? parent
                                : c.target == SIBLING ? sibling
                                                      : grand;
        FrameDestroy(target);
        return 0;
    };
    // The activation row alone creates the child as a popup.
    const uint32_t flags = c.msgId == FRAME_MSG_ACTIVATE ? uint32_t(FRAME_STYLE_POPUP) : 0u;
    // The variable child is still 0 while this call runs; the hook relies on that to notice that
    // creation is under way.
    child = FrameCreate(parent, flags, 2, ProcA, nullptr, nullptr);
    // Rows that fire during creation have already destroyed the child, so there is nothing left to
    // act on.
    if (FrameIsValid(child)) {
        FrameRegisterMsg(child, FRAME_MSG_EX + 1);
        FrameSetRect(parent, Coord2f{0, 0}, Coord2f{100, 100});
        FrameLayoutRun();
        // The layout run can itself deliver the row's message and destroy the child, so its id is
        // checked again.
        if (FrameIsValid(child))
            c.action(parent, child, sibling);
    }
    EXPECT_TRUE(fired) << c.name;
    // Cleared before the final clean-up, so that later messages do not reach a hook bound to this
    // test's locals.
    s_hook = nullptr;
    // The targets and everything under them are gone; nothing else is.
    EXPECT_FALSE(FrameIsValid(child)) << c.name;
    EXPECT_EQ(FrameIsValid(grand), c.target != GRANDPARENT) << c.name;
    // The parent outlives rows aimed at the child or its sibling. It goes when it is the target
    // itself or when the grandparent is.
    EXPECT_EQ(FrameIsValid(parent), c.target == SELF || c.target == SIBLING) << c.name;
    // A sibling cannot outlive its parent, so asking about it makes sense only while the parent is
    // valid.
    if (FrameIsValid(parent)) {
        EXPECT_EQ(FrameIsValid(sibling), c.target != SIBLING) << c.name;
    }
    // The tree stays sound for what follows.
    FrameDestroy(grand);
    // Only the root may remain. A destruction that was deferred and never resumed would show up
    // here as an extra live frame.
    EXPECT_EQ(FrameGetLiveCount(), 1u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, FrameDestroyInsideTest, testing::ValuesIn(kDestroyCases),
                         [](const testing::TestParamInfo<DestroyCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------

using FrameRecDeathTest = FrameRecTest;

// FRAME_STATE_CREATED is set after the CREATE handlers, so a destroy from inside one fails the
// first assertion in IFrameDestroy. The parentheses are escaped because the expected text is a
// regular expression.
TEST_F(FrameRecDeathTest, DestroyingItselfDuringCreateIsFatal) {
    s_hook = [](char, const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameDestroy(hdr->frameId);
        return 0;
    };
    EXPECT_DEATH(FrameCreate(0, 0, 0, ProcP, nullptr, nullptr),
                 "frame->state.Test\\(FRAME_STATE_CREATED\\)");
}

TEST_F(FrameRecDeathTest, BadIdsAreFatal) {
    // Zero and an unknown id die with different messages: zero is refused before any lookup, while
    // 77 fails validation.
    EXPECT_DEATH(FrameGetUserData(0), "frameId");
    EXPECT_DEATH(FrameGetUserData(77), "Validate\\(id\\)");
    EXPECT_DEATH(FrameValidate(77), "Validate\\(id\\)");
    // The fixture has already started the frame system, and a second start without a shutdown is
    // refused.
    EXPECT_DEATH(FrameInit(m_device), "!s_initialized");
    EXPECT_DEATH(
        FrameCreate(0, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY, 0, ProcP, nullptr, nullptr),
        "A frame cannot be both a popup and an overlay.");
}

TEST_F(FrameRecTest, InitRegistersHandlersAndTakesTheDisplaySize) {
    // Ends the instance the fixture started, so that FrameInit can run again with the seams
    // replaced below.
    FrameShutdown();
    EventGrRelease();
    // Static, so the lambda can reach it without a capture. It keeps its contents when the test is
    // repeated in one process, hence the clear.
    static std::vector<uint32_t> s_events;
    s_events.clear();
    FrameSeamsGet().registerHandler = [](uint32_t id) { s_events.push_back(id); };
    FrameSeamsGet().getDisplaySize = [](Coord2u* pixels) {
        *pixels = Coord2u{640, 480};
        return true;
    };
    FrameInit(m_device);
    EXPECT_EQ(s_events, (std::vector<uint32_t>{1,  2,  3,  5,  15, 16, 17, 18, 19, 20, 21, 22,
                                               23, 25, 26, 28, 29, 30, 31, 32, 33, 35, 37}));
    // The screen size is in UI units, not pixels: 640 becomes 792 and 480 becomes 594, both 1.2375
    // times as much, so the 4:3 shape is kept.
    EXPECT_FLOAT_EQ(FrameGetScreenSize().x, 792);
    EXPECT_FLOAT_EQ(FrameGetScreenSize().y, 594);
    EXPECT_TRUE(FrameIsWindowSizeValid());
    // The tables were emptied by the shutdown, so the new root is the sole frame and has id 1
    // again.
    EXPECT_EQ(FrameGetLiveCount(), 1u);
    EXPECT_TRUE(FrameGetState(1) & FRAME_STATE_CREATED);
}
