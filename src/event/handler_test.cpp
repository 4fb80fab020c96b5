/*
 * Checks the order in which handlers run, the effect of changing the list during a dispatch, and
 * the header, data and flags a handler receives. Table rows register handlers A to E and give some
 * of them one action; each handler appends its letter to a shared trace, which is compared after a
 * first and a second dispatch. The trace and the actions are globals because handlers are plain
 * functions, so the fixture resets them before each case. The remaining tests cover header
 * contents and the argument assertions.
 */
#include "event/event_test_util.h"

#include <cstring>

namespace {

// What a handler does when it is called.
enum ActionKind { ACT_NONE, ACT_STOP, ACT_UNREG_SELF, ACT_UNREG, ACT_REG, ACT_NESTED };
// Fields that a kind does not use are filled with 0 in the table.
struct Action {
    ActionKind kind;
    int target;       // handler index for ACT_UNREG and ACT_REG
    int32_t priority; // for ACT_REG
};

constexpr int HANDLERS = 5; // A..E
std::string s_trace;
Action s_actions[HANDLERS];
// Set once a handler has been entered, so the second dispatch shows only the list the first one
// left.
bool s_actionDone[HANDLERS];
EventContext* s_context;

EventHandler HandlerOf(int index);

// One instantiation per index gives each letter its own function address, which is what
// EventUnregisterHandler compares.
template <int N> void TraceHandler(const EventHdr* hdr, const void*) {
    s_trace += char('A' + N);
    if (s_actionDone[N])
        return; // each action runs once, in the first dispatch
    // Set before the action runs: with ACT_NESTED the same handler is entered again and would
    // otherwise recurse without end.
    s_actionDone[N] = true;
    const Action& action = s_actions[N];
    switch (action.kind) {
    case ACT_NONE:
        break;
    case ACT_STOP:
        *hdr->stop = 1;
        break;
    case ACT_UNREG_SELF:
        EventUnregisterHandler(hdr->id, HandlerOf(N));
        break;
    case ACT_UNREG:
        EventUnregisterHandler(hdr->id, HandlerOf(action.target));
        break;
    case ACT_REG:
        EventRegisterHandler(hdr->id, HandlerOf(action.target), action.priority);
        break;
    case ACT_NESTED:
        // The parentheses enclose the letters added by the inner dispatch, as in "AB(AB)C".
        s_trace += '(';
        EventDispatch(s_context, 0, hdr->id, 0, nullptr, nullptr);
        s_trace += ')';
        break;
    }
}

EventHandler HandlerOf(int index) {
    static const EventHandler handlers[HANDLERS] = {
        TraceHandler<0>, TraceHandler<1>, TraceHandler<2>, TraceHandler<3>, TraceHandler<4>};
    return handlers[index];
}

// The handler is an index for HandlerOf; rows are registered in the order listed, which decides
// ties in priority.
struct Registration {
    int handler;
    int32_t priority;
};

struct DispatchCase {
    const char* name;
    std::vector<Registration> registrations;
    // Pairs of handler index and action. The action belongs to the handler, not to one
    // registration, so twins share it.
    std::vector<std::pair<int, Action>> actions;
    const char* first;  // trace of the first dispatch
    const char* second; // trace of a second dispatch
};

// In "UnregisterFirstOfTwinsOnly" the list is A, B, A. B removes the first A, which the cursor has
// already passed, so the second A still runs: "ABA", then "BA". In "RegisterBetweenPriorities" A
// has priority 2 and B 0; A adds D with 1, which lands between the cursor and B, hence "ADB" both
// times.
const DispatchCase s_dispatchCases[] = {
    {"PriorityThenRegistrationOrder", {{0, 0}, {1, 0}, {2, 1}}, {}, "CAB", "CAB"},
    {"NegativePriorityLast", {{0, -1}, {1, 0}, {2, 0}}, {}, "BCA", "BCA"},
    {"SameHandlerTwice", {{0, 0}, {0, 0}}, {}, "AA", "AA"},
    {"StopKeepsLaterHandlersOut", {{0, 0}, {1, 0}}, {{0, {ACT_STOP, 0, 0}}}, "A", "AB"},
    {"UnregisterSelf", {{0, 0}, {1, 0}, {2, 0}}, {{0, {ACT_UNREG_SELF, 0, 0}}}, "ABC", "BC"},
    {"UnregisterSelfInTheMiddle",
     {{0, 0}, {1, 0}, {2, 0}},
     {{1, {ACT_UNREG_SELF, 0, 0}}},
     "ABC",
     "AC"},
    {"UnregisterOneAhead", {{0, 0}, {1, 0}, {2, 0}}, {{0, {ACT_UNREG, 1, 0}}}, "AC", "AC"},
    {"UnregisterOneBehind", {{0, 0}, {1, 0}}, {{1, {ACT_UNREG, 0, 0}}}, "AB", "B"},
    {"UnregisterFirstOfTwinsOnly", {{0, 0}, {1, 0}, {0, 0}}, {{1, {ACT_UNREG, 0, 0}}}, "ABA", "BA"},
    {"UnregisterAbsentDoesNothing", {{0, 0}}, {{0, {ACT_UNREG, 3, 0}}}, "A", "A"},
    // Behind the cursor: reached in the same dispatch.
    {"RegisterBehindCursor", {{0, 0}, {1, 0}}, {{0, {ACT_REG, 3, 0}}}, "ABD", "ABD"},
    // Ahead of the cursor: only from the next dispatch on.
    {"RegisterAheadOfCursor", {{0, 0}, {1, 0}}, {{1, {ACT_REG, 3, 5}}}, "AB", "DAB"},
    {"RegisterBetweenPriorities", {{0, 2}, {1, 0}}, {{0, {ACT_REG, 3, 1}}}, "ADB", "ADB"},
    // The nested dispatch stops at the outer cursor: it reaches only what the outer one has.
    {"NestedDispatchStopsAtOuterCursor",
     {{0, 0}, {1, 0}, {2, 0}},
     {{1, {ACT_NESTED, 0, 0}}},
     "AB(AB)C",
     "ABC"},
};

class EventDispatchTest : public EventTest, public ::testing::WithParamInterface<DispatchCase> {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        // The property context must be current before EventGetContext is called; the death test
        // below shows that registration finds no context without one.
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_context = EventGetContext();
        s_trace.clear();
        // These globals outlive a test case, so actions left by the previous row have to be wiped.
        for (int i = 0; i < HANDLERS; ++i) {
            s_actions[i] = {ACT_NONE, 0, 0};
            s_actionDone[i] = false;
        }
    }
    void TearDown() override {
        // Made non-current before it is destroyed, so the thread is not left with a destroyed
        // context.
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        EventTest::TearDown();
    }
    PropContext* m_property = nullptr;
};

TEST_P(EventDispatchTest, DeliversInOrderAroundTheCursor) {
    const DispatchCase& c = GetParam();
    // A fatal check, because the lines below dereference the context.
    ASSERT_NE(s_context, nullptr);
    for (const Registration& r : c.registrations)
        EventRegisterHandler(EVENT_KEY_DOWN, HandlerOf(r.handler), r.priority);
    // Handlers not named in the row keep the ACT_NONE from SetUp.
    for (const auto& [handler, action] : c.actions)
        s_actions[handler] = action;
    EventDispatch(s_context, EVENT_MODE_SOURCE, EVENT_KEY_DOWN, 0, nullptr, nullptr);
    EXPECT_EQ(s_trace, c.first);
    s_trace.clear();
    // Each handler that ran has used up its action, so this trace shows the lasting effect of the
    // first dispatch, such as "AB" after a stop that gave "A".
    EventDispatch(s_context, EVENT_MODE_SOURCE, EVENT_KEY_DOWN, 0, nullptr, nullptr);
    EXPECT_EQ(s_trace, c.second);
    // No cursor is left behind.
    for (EventHandlerNode* node = s_context->handlers[EVENT_KEY_DOWN].Head(); node;
         node = s_context->handlers[EVENT_KEY_DOWN].Next(node))
        EXPECT_EQ(node->marker, uint32_t(EventHandlerNode::MARKER_HANDLER));
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EventDispatchTest, ::testing::ValuesIn(s_dispatchCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             return std::string(info.param.name);
                         });

// The header each handler saw.
EventHdr s_seenHdr;
const void* s_seenData;
uint32_t s_seenFlags;
// Copies the header, since EventDispatch builds it on its own stack. The flags are read here to
// capture what a handler sees during the call.
void SeeHeader(const EventHdr* hdr, const void* data) {
    s_seenHdr = *hdr;
    s_seenData = data;
    s_seenFlags = EventGetContext()->flags;
}

TEST_F(EventTest, DispatchBuildsTheHeaderAndMirrorsTheModeInTheFlags) {
    PropContext* property = PropContextCreate(0);
    PropContextSet(property);
    EventContext* context = EventGetContext();
    EventRegisterHandler(EVENT_CHAR, SeeHeader, 0);
    const uint32_t payload[3] = {'x', 1, 0};
    uint32_t result[2] = {};
    // The modes run on one context in sequence; the final 0 after 3 proves that both flags are
    // cleared again, not just set.
    struct Case {
        uint32_t mode;
        uint32_t flags;
    } cases[] = {{0, 0},
                 {EVENT_MODE_REPLAYED, EVENT_CONTEXT_REPLAYED},
                 {EVENT_MODE_SOURCE, EVENT_CONTEXT_SOURCE},
                 {3, EVENT_CONTEXT_REPLAYED | EVENT_CONTEXT_SOURCE},
                 {0, 0}};
    for (const Case& c : cases) {
        // 12 is the size of the three-word payload.
        EventDispatch(context, c.mode, EVENT_CHAR, 12, payload, result);
        EXPECT_EQ(s_seenHdr.mode, c.mode);
        EXPECT_EQ(s_seenHdr.id, uint32_t(EVENT_CHAR));
        EXPECT_EQ(s_seenHdr.bytes, 12u);
        EXPECT_EQ(s_seenHdr.result, result);
        EXPECT_EQ(s_seenData, payload);
        EXPECT_EQ(s_seenFlags & (EVENT_CONTEXT_REPLAYED | EVENT_CONTEXT_SOURCE), c.flags);
    }
    // An empty payload arrives as null.
    EventDispatch(context, 0, EVENT_CHAR, 0, payload, nullptr);
    // The payload pointer passed was not null; the byte count of 0 alone makes the handler receive
    // null.
    EXPECT_EQ(s_seenData, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(property);
}

using EventDeathTest = EventTest;

// Each EXPECT_DEATH statement runs in a child process, so the parent's state is unchanged and the
// checks can follow one another. The text is matched against the child's error output, which ties
// each death to its own assertion. The first check runs before a property context is set, so it
// fails on the missing context.
TEST_F(EventDeathTest, RegistrationChecksItsArguments) {
    EXPECT_DEATH(EventRegisterHandler(EVENT_CHAR, SeeHeader, 0), "context");
    PropContext* property = PropContextCreate(0);
    PropContextSet(property);
    EXPECT_DEATH(EventRegisterHandler(EVENTS, SeeHeader, 0), "id < EVENTS");
    EXPECT_DEATH(EventRegisterHandler(EVENT_TIMER, SeeHeader, 0), "id != EVENT_TIMER");
    EXPECT_DEATH(EventRegisterHandler(EVENT_CHAR, nullptr, 0), "handler");
    EXPECT_DEATH(EventUnregisterHandler(EVENT_TIMER, SeeHeader), "id != EVENT_TIMER");
    EXPECT_DEATH(EventContextPost(nullptr, 0, 1, nullptr, 0), "contextPtr");
    PropContextSet(nullptr);
    PropContextDestroy(property);
}

} // namespace
