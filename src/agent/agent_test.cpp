/*
 * Drives the agent system as a server and a player would, and checks what both worlds and the
 * notification callback then hold. Server records go through Send into the dispatch table and act
 * first on the synchronised world, while the client calls and AgentUpdate work on the predicted
 * one. The fixture gives each of its tests a fresh context, a registered definition 1 and a square
 * world. Notifications gather in one shared list, which tests clear before the step they measure.
 * Timer, grid and track tests reach into the context's own records, so a change to those fields
 * has to be carried over here.
 */
#include "agent/agent.h"

#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "agent/agent_local.h"
#include "agent/agentmsg.h"
#include "map/map_test_util.h"

using maptest::LogCapture;

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by the whole file because the callback is a plain function that can carry no test object.
// SetUp empties it, so nothing leaks from one test into the next.
std::vector<AgentNotify> s_notes;

// Stores a copy, so that a test can read the fields after the callback has returned.
void Record(const AgentNotify* n) {
    s_notes.push_back(*n);
}

// Hands out Record and a data value made from the id, so agent 7 is told apart by 1007. A test
// that sees this number knows that the value given here came back through the system.
void Factory(uint32_t agentId, uint32_t, uint32_t zero, AgentNotifyFunc* func, uintptr_t* data,
             float radii[3], uint32_t[3]) {
    EXPECT_EQ(zero, 0u);
    *func = Record;
    *data = 1000 + agentId;
    // Only the first radius is written; the other two, and the last array, stay as the caller
    // passed them.
    radii[0] = 0;
}

// Picks the handler by the record's first word, counted from AGENT_MSG_TIME_ADVANCE, which is the
// base of the table. The index is not checked, so the id has to be one of the received messages. A
// true result does not mean acceptance: refused records return true as well.
bool Send(const void* record) {
    uint32_t id;
    std::memcpy(&id, record, 4);
    return AGENT_MSG_RECV_DEFS[id - AGENT_MSG_TIME_ADVANCE].dispatch(record, 0);
}

// Builds a resting agent that the handler accepts when the id is free and the position lies in the
// world; fields not set here are zero. Tests then alter single fields. With maxSpeed 100 and
// moveSpeed 1 it covers 100 units a second, the figure behind most travel times below.
AgentMsgCreate CreateMsg(uint32_t agentId, float x, float y) {
    AgentMsgCreate m{};
    m.id = AGENT_MSG_CREATE;
    m.agentId = agentId;
    m.def = 1;
    m.position[0] = x;
    m.position[1] = y;
    m.direction[0] = 1;
    m.maxSpeed = 100;
    m.moveSpeed = 1;
    m.radius = 20;
    m.teamRadius = 10;
    return m;
}

// Empties the list as it reads, so two calls in a row report separate steps. A test that also
// needs a param has to look at s_notes before calling this.
std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (const AgentNotify& n : s_notes)
        codes.push_back(n.code);
    s_notes.clear();
    return codes;
}

class AgentTest : public ::testing::Test {
  protected:
    // AgentInit comes first and the property context is made current before the definition and the
    // world rect are set, so both are set up under this test's own context.
    void SetUp() override {
        AgentInit();
        m_context = PropContextCreate(0);
        m_previous = PropContextGet();
        PropContextSet(m_context);
        AgentRegisterDef(1, Factory);
        // 6144 is three grid cells of 2048 on each side, so positions in the tests can fall in
        // different cells.
        AgentSetWorldRect(AgentRect{0, 0, 6144, 6144});
        s_notes.clear();
    }
    void TearDown() override {
        // The earlier context is made current again before this one is destroyed, so that the
        // current context is not left pointing at a dead one. AgentShutdown closes what AgentInit
        // opened, last.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        AgentShutdown();
    }
    // Gives the server's copy of an agent, or null when there is none, so it also serves as an
    // existence check. AgentGetPosition reads the predicted copy instead.
    static CAgent* Sync(uint32_t id) { return AgentLookup(AgentGetContext(), WORLD_SYNC, id); }
    // Moves the synchronised clock alone. The predicted clock waits for AgentUpdate unless the gap
    // grows past 1000 ms, as ClockLeadAndClearing shows.
    static void Advance(uint32_t ms) {
        AgentMsgTime m{AGENT_MSG_TIME_ADVANCE, ms};
        Send(&m);
    }
    // Frames of 100 ms, each with the server's time message: both clocks move together.
    static void Play(uint32_t ms) {
        // Whole frames only: 250 would play 300 ms, so callers pass multiples of 100.
        for (uint32_t done = 0; done < ms; done += 100) {
            Advance(100);
            AgentUpdate(100);
        }
    }

    PropContext* m_context = nullptr;
    // The context that was current before the test, kept for TearDown to restore.
    PropContext* m_previous = nullptr;
};

} // namespace

TEST_F(AgentTest, CreateDestroyAndQueries) {
    AgentMsgCreate m = CreateMsg(7, 100, 200);
    m.team = 3;
    ASSERT_TRUE(Send(&m));
    // The creation is reported inside Send, with no AgentUpdate in between, and once although a
    // copy lives in each world.
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].code, AGENT_NOTIFY_CREATED);
    EXPECT_EQ(s_notes[0].agentId, 7u);
    EXPECT_EQ(s_notes[0].agentDef, 1u);
    EXPECT_EQ(s_notes[0].agentData, 1007u);
    s_notes.clear();
    EXPECT_TRUE(AgentIsValid(7));
    EXPECT_FALSE(AgentIsValid(6));
    uint32_t def;
    uintptr_t data;
    EXPECT_TRUE(AgentGetDefAndData(7, &def, &data));
    EXPECT_EQ(data, 1007u);
    EXPECT_FALSE(AgentGetDefAndData(8, &def, &data));
    // A failed query also overwrites its output: def held 1 from the successful call and is now 0.
    EXPECT_EQ(def, 0u);
    AgentPoint p;
    AgentGetPosition(&p, 7);
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(AgentGetTeamToken(7), 3u);

    // An agent without a position exists but is out of the world until teleported.
    AgentMsgCreate nowhere = CreateMsg(9, INFINITY, INFINITY);
    // (an invalid position is refused by the message; creation without one is the layer's own)
    LogCapture log;
    Send(&nowhere);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_FALSE(AgentIsValid(9));

    AgentMsgAgent destroy{AGENT_MSG_DESTROY, 7};
    Send(&destroy);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{AGENT_NOTIFY_DESTROYED}));
    EXPECT_FALSE(AgentIsValid(7));
    EXPECT_FALSE(AgentGetDefAndData(7, &def, &data));
}

TEST_F(AgentTest, TimerQueueOrderAndClock) {
    struct Timer : AgentTimer {
        Timer(uint32_t key, std::vector<uint32_t>* fired) : fired(fired) { m_key = key; }
        // Notes its key and leaves the queue, so each of these timers fires once.
        void OnTimer() override {
            fired->push_back(m_key);
            m_queue->Remove(this);
        }
        std::vector<uint32_t>* fired;
    };
    AgentTimerQueue& queue = AgentGetContext()->world[WORLD_SYNC].timerQueue;
    // Advance returns the milliseconds left until the next timer, or -1 when none is queued. The
    // clock moves on even with an empty queue.
    EXPECT_EQ(queue.Advance(500), -1);
    EXPECT_EQ(queue.time, 500u);
    std::vector<uint32_t> fired;
    Timer a(9, &fired), b(3, &fired), c(5, &fired);
    AgentTimerSchedule(&a, 750);
    AgentTimerSchedule(&b, 750);
    AgentTimerSchedule(&c, 900);
    // The clock stands at 600 now and the first target is 750, which leaves 150.
    EXPECT_EQ(queue.Advance(100), 150);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(queue.Advance(150), 150);
    // Timers a and b are both due at 750. The smaller key goes first, so b with 3 precedes a with
    // 9 although a was scheduled earlier.
    EXPECT_EQ(fired, (std::vector<uint32_t>{3, 9}));
    // The clock wraps: targets compare by signed difference.
    queue.SetTime(0xFFFFFF00u);
    // SetTime carries waiting timers along with the clock: c was 150 ms away at 750 and is still
    // 150 ms away, at 0xFFFFFF96.
    EXPECT_EQ(c.Target(), 0xFFFFFF00u + 150);
    // This step runs through zero, since only 256 ms are left before the wrap, and the clock ends
    // at 744. Timer c must still fire once on the way.
    EXPECT_EQ(queue.Advance(1000), -1);
    EXPECT_EQ(fired.back(), 5u);
    EXPECT_EQ(queue.time, 0xFFFFFF00u + 1000);
}

// Timers catch up period by period: a server's advance of days would keep a periodic timer
// firing for minutes. A step past ten minutes is taken as ten minutes.
TEST_F(AgentTest, AnAdvanceOfDaysIsTakenAsTenMinutes) {
    struct Periodic : AgentTimer {
        void OnTimer() override {
            ++fired;
            // The next target is counted from the old target and not from the clock, so a long
            // step fires every period it passes: 600000 ms at 1000 ms each make 600 calls.
            AgentTimerSchedule(this, Target() + 1000);
        }
        uint32_t fired = 0;
    };
    AgentTimerQueue& queue = AgentGetContext()->world[WORLD_SYNC].timerQueue;
    Periodic timer;
    AgentTimerSchedule(&timer, queue.time + 1000);
    const uint32_t start = queue.time;
    LogCapture log;
    // The largest step that still counts as positive, a little under 25 days. One more,
    // 0x80000000, is refused as negative in the hostile message test.
    Advance(0x7FFFFFFF);
    EXPECT_EQ(queue.time - start, 600000u);
    EXPECT_EQ(timer.fired, 600u);
    EXPECT_EQ(log.Lines().size(), 1u);
    // Exactly ten minutes is within the limit, so it is taken whole and logs nothing. Lines()
    // hands over what was captured and empties it, which is why the earlier line is not seen
    // again.
    Advance(600000);
    EXPECT_EQ(queue.time - start, 1200000u);
    EXPECT_TRUE(log.Lines().empty());
    // The timer queued itself again on its last call, so it has to leave the queue before this
    // local object is gone.
    queue.Remove(&timer);
}

// A server decides how many agents fall due together: thousands in one millisecond fire once
// each, in key order, and may still schedule for the current instant; only a timer that keeps
// itself at the current instant is a fault.
TEST_F(AgentTest, ManyTimersDueTogetherAreNoRunawayTimer) {
    struct Late : AgentTimer {
        void OnTimer() override {
            ++fired;
            AgentTimerUnschedule(this);
        }
        uint32_t fired = 0;
    };
    struct Timer : AgentTimer {
        // A setter in place of a constructor, because the vector below default-constructs its
        // timers.
        void Set(uint32_t key, std::vector<uint32_t>* fired, Late* now) {
            m_key = key;
            order = fired;
            late = now;
        }
        void OnTimer() override {
            order->push_back(m_key);
            AgentTimerUnschedule(this);
            if (late) // the last to fire schedules one more for the current instant
                AgentTimerSchedule(late, Target());
        }
        std::vector<uint32_t>* order = nullptr;
        Late* late = nullptr;
    };
    AgentTimerQueue& queue = AgentGetContext()->world[WORLD_SYNC].timerQueue;
    // More than 0x1000, or 4096, the repeat limit named in the message that the next test expects.
    // If all firings of one instant were counted together, this many would trip it.
    constexpr uint32_t COUNT = 5000;
    // Sized once and not grown afterwards: the queue holds pointers to the elements, and a
    // reallocation would leave them dangling.
    std::vector<Timer> timers(COUNT);
    std::vector<uint32_t> order;
    Late late;
    for (uint32_t i = 0; i < COUNT; ++i) {
        // Scheduled in reverse key order; they fire in key order.
        const uint32_t key = COUNT - i;
        // The first timer gets key 5000, the largest, so it fires last and is the one that
        // schedules late while the queue is still at that instant.
        timers[i].Set(key, &order, key == COUNT ? &late : nullptr);
        AgentTimerSchedule(&timers[i], queue.time + 250);
    }
    EXPECT_EQ(queue.Advance(1000), -1);
    ASSERT_EQ(order.size(), size_t(COUNT));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(late.fired, 1u);
    EXPECT_FALSE(queue.errorRepsAtTime);
}

TEST_F(AgentTest, ATimerThatKeepsItselfAtTheCurrentInstantIsAFault) {
    struct Runaway : AgentTimer {
        // Its own target is the current instant while it fires, so the queue could not get past
        // this time.
        void OnTimer() override { AgentTimerSchedule(this, Target()); }
    };
    AgentTimerQueue& queue = AgentGetContext()->world[WORLD_SYNC].timerQueue;
    // The death check runs the block in a separate process, so this process's queue does not
    // receive the runaway timer. Either message passes: one rejects the delay of zero, the other
    // the number of repeats.
    EXPECT_DEATH(
        {
            Runaway timer;
            AgentTimerSchedule(&timer, queue.time + 10);
            queue.Advance(100);
        },
        "delay > 0|reps < 0x1000");
}

TEST_F(AgentTest, UnscheduledTimerNeverFiresAndTheRestKeepTheirOrder) {
    struct Timer : AgentTimer {
        Timer(uint32_t key, std::vector<uint32_t>* fired) : fired(fired) { m_key = key; }
        void OnTimer() override {
            fired->push_back(m_key);
            AgentTimerUnschedule(this);
        }
        std::vector<uint32_t>* fired;
    };
    AgentTimerQueue& queue = AgentGetContext()->world[WORLD_SYNC].timerQueue;
    std::vector<uint32_t> fired;
    Timer a(1, &fired), b(2, &fired), c(3, &fired), d(4, &fired), e(5, &fired);
    AgentTimerSchedule(&a, 100);
    AgentTimerSchedule(&b, 200);
    AgentTimerSchedule(&c, 300);
    AgentTimerSchedule(&d, 400);
    AgentTimerSchedule(&e, 500);
    // The root and an inner element leave: the heap must still yield the others in time order.
    AgentTimerUnschedule(&a);
    AgentTimerUnschedule(&c);
    EXPECT_FALSE(a.IsQueued());
    EXPECT_FALSE(c.IsQueued());
    AgentTimerUnschedule(&c); // not queued: nothing
    // All five targets lie within this step, so a timer missing from the list was really
    // unscheduled and not just waiting.
    EXPECT_EQ(queue.Advance(1000), -1);
    EXPECT_EQ(fired, (std::vector<uint32_t>{2, 4, 5}));
}

TEST_F(AgentTest, PredictedMovementAndRotation) {
    AgentMsgCreate m = CreateMsg(4, 1000, 1000);
    Send(&m);
    s_notes.clear();
    // The way is (300, 400), 500 units long. Half of the top speed of 100 gives 50 units a second,
    // split 0.6 to 0.8 into a velocity of (30, 40), and the trip takes 10 seconds.
    AgentMoveTo(4, AgentPoint{1300, 1400, 0, 0}, 0.5f, 1, 77);
    float v[2];
    AgentGetVelocity(v, 4);
    EXPECT_FLOAT_EQ(v[0], 30.0f);
    EXPECT_FLOAT_EQ(v[1], 40.0f);
    float dir[2];
    AgentGetDirection(dir, 4);
    EXPECT_FLOAT_EQ(dir[0], 0.6f);
    Play(5000);
    AgentPoint p;
    AgentGetPosition(&p, 4);
    EXPECT_FLOAT_EQ(p.x, 1150.0f);
    EXPECT_FLOAT_EQ(p.y, 1200.0f);
    EXPECT_TRUE(s_notes.empty());
    Play(5000);
    // An update with no elapsed time gives a notification still queued by the last frame its turn
    // to reach Record before the check.
    AgentUpdate(0);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].code, AGENT_NOTIFY_MOVE_ARRIVED);
    EXPECT_EQ(s_notes[0].param, 77u);
    s_notes.clear();
    AgentGetPosition(&p, 4);
    EXPECT_EQ(p.x, 1300.0f);
    // The synchronised copy never moved.
    EXPECT_EQ(Sync(4)->m_point.x, 1000.0f);

    // A move within one unit arrives at the next millisecond.
    AgentMoveTo(4, AgentPoint{1300.5f, 1400, 0, 0}, 0.5f, 1, 5);
    Play(100);
    AgentUpdate(0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{AGENT_NOTIFY_MOVE_ARRIVED}));

    // Rotation rates are clamped; an endless turn never arrives and stops on request.
    AgentRotateTo(4, 0.5f, 100.0f, 8);
    // The requested 100 is cut to 62.831856, which is 20 times pi.
    EXPECT_FLOAT_EQ(AgentLookup(AgentGetContext(), WORLD_PREDICTED, 4)->rotationRate, 62.831856f);
    Play(1000);
    AgentUpdate(0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{AGENT_NOTIFY_ROTATE_ARRIVED}));
    AgentGetDirection(dir, 4);
    EXPECT_NEAR(dir[0], std::cos(0.5f), 1e-6f);
    // An infinite angle asks for a turn without an end. Ten seconds at rate 1 is 10 radians, more
    // than one and a half turns, and still no arrival may be reported.
    AgentRotateTo(4, INFINITY, 1.0f, 9);
    Play(10000);
    AgentUpdate(0);
    EXPECT_TRUE(Codes().empty());
    AgentStopRotating(4, 10);
    AgentUpdate(0);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].code, AGENT_NOTIFY_ROTATE_STOPPED);
    EXPECT_EQ(s_notes[0].param, 10u);
    s_notes.clear();

    // Facing mode 4 turns the movement direction round.
    AgentMoveTo(4, AgentPoint{1400, 1400, 0, 0}, 0.5f, 4, 0);
    AgentGetDirection(dir, 4);
    // The target lies straight along positive x, so a direction of -1 shows that the agent faces
    // backwards while it moves.
    EXPECT_FLOAT_EQ(dir[0], -1.0f);
    AgentStopMoving(4, 12);
    AgentUpdate(0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{AGENT_NOTIFY_MOVE_STOPPED}));
}

TEST_F(AgentTest, ServerMovesTheSynchronisedCopy) {
    AgentMsgCreate m = CreateMsg(2, 500, 500);
    Send(&m);
    s_notes.clear();
    AgentMsgMoveTo move{AGENT_MSG_MOVE_TO, 2, {500, 1500}, 0, 0, 0};
    Send(&move);
    // 1000 units at 100 units a second take 10 seconds, so this is half way. PointAt works out the
    // place for a time in mid-move; after the arrival below, m_point itself holds the end.
    Advance(5000);
    EXPECT_FLOAT_EQ(Sync(2)->PointAt(AgentGetTime()).y, 1000.0f);
    // One second past the arrival time: the agent has to rest on the target and not run beyond it.
    Advance(6000);
    EXPECT_EQ(Sync(2)->m_point.y, 1500.0f);
    EXPECT_FALSE(Sync(2)->Moving());
    // Arrival is the predicted world's to tell.
    EXPECT_TRUE(s_notes.empty());

    AgentMsgTeleport teleport{AGENT_MSG_TELEPORT, 2, {10, 20}, 0};
    Send(&teleport);
    AgentPoint p;
    // The teleport reaches both worlds at once: the predicted position and the synchronised copy
    // are read with no update in between.
    AgentGetPosition(&p, 2);
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(Sync(2)->m_point.y, 20.0f);

    AgentMsgValue team{AGENT_MSG_SET_TEAM, 2, 42};
    Send(&team);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].code, AGENT_NOTIFY_TEAM_CHANGED);
    EXPECT_EQ(s_notes[0].param, 42u);
    s_notes.clear();

    AgentMsgValue note{AGENT_MSG_NOTIFY, 2, 99};
    Send(&note);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].code, AGENT_NOTIFY_MESSAGE);
    EXPECT_EQ(s_notes[0].param, 99u);
}

TEST_F(AgentTest, ClockLeadAndClearing) {
    AgentMsgCreate m = CreateMsg(3, 500, 500);
    Send(&m);
    Advance(1000);
    // A lead of exactly 1000 ms leaves the predicted clock where it was. The next millisecond
    // exceeds the limit and pulls it level with the synchronised clock, at 1001.
    EXPECT_EQ(AgentGetPredictedTime(), 0u);
    Advance(1);
    EXPECT_EQ(AgentGetPredictedTime(), 1001u);
    AgentMsgTime set{AGENT_MSG_TIME_SET, 50000};
    Send(&set);
    EXPECT_EQ(AgentGetTime(), 50000u);
    EXPECT_EQ(AgentGetPredictedTime(), 50000u);

    s_notes.clear();
    // A notify message for agent 0 with value 0 clears all agents. The id stops being valid at
    // once, but the synchronised copy stays until the next AgentUpdate, which also delivers a
    // single destroyed notice for the agent.
    AgentMsgValue clear{AGENT_MSG_NOTIFY, 0, 0};
    Send(&clear);
    EXPECT_FALSE(AgentIsValid(3));
    EXPECT_TRUE(Sync(3));
    AgentUpdate(0);
    EXPECT_FALSE(Sync(3));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{AGENT_NOTIFY_DESTROYED}));
}

TEST_F(AgentTest, PositionCheck) {
    AgentMsgCreate m = CreateMsg(5, 2.0f, 4.0f);
    Send(&m);
    uint32_t x, y;
    const float fx = 2.0f, fy = 4.0f;
    std::memcpy(&x, &fx, 4);
    std::memcpy(&y, &fy, 4);
    LogCapture log;
    // The check value is the exclusive or of the two coordinates' raw bits: 0x40000000 for 2.0 and
    // 0x40800000 for 4.0 give 0x00800000.
    AgentMsgValue good{AGENT_MSG_POSITION_CHECK, 5, x ^ y};
    Send(&good);
    EXPECT_TRUE(log.Lines().empty());
    AgentMsgValue bad{AGENT_MSG_POSITION_CHECK, 5, 1};
    Send(&bad);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{u"Agent 5 position out of sync with server"}));
    AgentSuppressSyncWarnings();
    Send(&bad);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AgentTest, HostileMessagesAreDroppedWithOneLine) {
    AgentMsgCreate existing = CreateMsg(1, 100, 100);
    Send(&existing);
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    // Copies each record into a byte vector, so that messages of different types fit in one table.
    auto bytes = [](const auto& r) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
        return std::vector<uint8_t>(p, p + sizeof r);
    };
    AgentMsgCreate zero = CreateMsg(0, 1, 1);
    AgentMsgCreate huge = CreateMsg(0xFFFFFFF0u, 1, 1);
    AgentMsgCreate twice = CreateMsg(1, 1, 1);
    AgentMsgCreate def = CreateMsg(2, 1, 1);
    def.def = 8;
    AgentMsgCreate defRange = CreateMsg(2, 1, 1);
    defRange.def = 200;
    AgentMsgCreate outside = CreateMsg(2, -5000, 1);
    AgentMsgCreate nan = CreateMsg(2, NAN, 1);
    AgentMsgCreate speed = CreateMsg(2, 1, 1);
    speed.moveSpeed = 2;
    AgentMsgCreate team = CreateMsg(2, 1, 1);
    team.teamRadius = 50;
    AgentMsgCreate moving = CreateMsg(2, 1, 1);
    // A non-zero end time makes the record describe a moving agent, so its target matters as well;
    // this one is far outside the world.
    moving.moveEndTime = 10;
    moving.target[0] = 1e9f;
    const std::vector<Case> cases = {
        {"id 0", bytes(zero)},
        {"huge id", bytes(huge)},
        {"created twice", bytes(twice)},
        {"unregistered definition", bytes(def)},
        {"definition out of range", bytes(defRange)},
        {"outside the world", bytes(outside)},
        {"nan position", bytes(nan)},
        {"move speed", bytes(speed)},
        {"team radius", bytes(team)},
        {"movement outside", bytes(moving)},
        {"destroy unknown", bytes(AgentMsgAgent{AGENT_MSG_DESTROY, 55})},
        {"stop unknown", bytes(AgentMsgAgent{AGENT_MSG_STOP_MOVING, 0xFFFFFFFF})},
        {"move unknown", bytes(AgentMsgMoveTo{AGENT_MSG_MOVE_TO, 56, {1, 1}, 0, 0, 0})},
        {"move outside", bytes(AgentMsgMoveTo{AGENT_MSG_MOVE_TO, 1, {1, 1e9f}, 0, 0, 0})},
        {"teleport outside", bytes(AgentMsgTeleport{AGENT_MSG_TELEPORT, 1, {NAN, 1}, 0})},
        {"max speed", bytes(AgentMsgSetMaxSpeed{AGENT_MSG_SET_MAX_SPEED, 1, -1})},
        {"move speed", bytes(AgentMsgSetMoveSpeed{AGENT_MSG_SET_MOVE_SPEED, 1, 0, 0})},
        {"rotation rate", bytes(AgentMsgRotateTo{AGENT_MSG_ROTATE_TO, 1, 0.5f, 0})},
        {"rotation angle", bytes(AgentMsgRotateTo{AGENT_MSG_ROTATE_TO, 1, 4.0f, 1})},
        {"direction", bytes(AgentMsgSetDirection{AGENT_MSG_SET_DIRECTION, 1, {NAN, 0}, 1})},
        {"check unknown", bytes(AgentMsgValue{AGENT_MSG_POSITION_CHECK, 77, 0})},
        {"param unknown", bytes(AgentMsgValue{AGENT_MSG_SET_PARAM, 77, 0})},
        {"flags unknown", bytes(AgentMsgValue{AGENT_MSG_SET_FLAGS, 77, 0})},
        {"team unknown", bytes(AgentMsgValue{AGENT_MSG_SET_TEAM, 77, 0})},
        {"elapsed negative", bytes(AgentMsgTime{AGENT_MSG_TIME_ADVANCE, 0x80000000u})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so the count of one line belongs to that record alone.
        LogCapture log;
        EXPECT_TRUE(Send(c.record.data()));
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    EXPECT_FALSE(AgentIsValid(2));
    // The array is indexed by id, so agent 1 makes it two slots long. A larger count would mean
    // that a refused id had grown it.
    EXPECT_EQ(AgentGetContext()->world[WORLD_SYNC].agentArray.Count(), 2u);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(p.x, 100.0f);
}

TEST_F(AgentTest, AnyFiniteRadiusIsPlacedInTheGrid) {
    AgentMsgCreate big = CreateMsg(2, 100, 100);
    big.radius = 1e30f;
    big.teamRadius = 0;
    EXPECT_TRUE(Send(&big));
    AgentMsgCreate near = CreateMsg(3, 300, 100);
    EXPECT_TRUE(Send(&near));
    // Send returns true for refused records too, so only these checks show that both agents were
    // created.
    EXPECT_TRUE(AgentIsValid(2));
    EXPECT_TRUE(AgentIsValid(3));
}

// Each row gives the lead, the silence since the last server time, the frame and the expected
// step. A lead of 300 turns 32 ms into 33 and one of -60 into 31. Long silence slows the clock, to
// half at 2218 ms and to a standstill at 3250.
TEST_F(AgentTest, PredictedClockFollowsTheServer) {
    AgentContext* c = AgentGetContext();
    struct Case {
        int32_t lead;
        uint32_t since, frame, expected;
    };
    const Case cases[] = {
        {300, 0, 32, 33}, {-60, 0, 32, 31}, {0, 0, 32, 32}, {0, 2218, 32, 16}, {0, 3250, 32, 0}};
    for (const Case& k : cases) {
        c->syncLeadMs = k.lead;
        c->sinceServerTimeMs = k.since;
        // The part of a millisecond carried over from the row before would otherwise add to this
        // step.
        c->track.rateRemainder = 0;
        const uint32_t before = AgentGetPredictedTime();
        AgentUpdate(k.frame);
        EXPECT_EQ(AgentGetPredictedTime() - before, k.expected) << k.lead << " " << k.since;
    }
    // The stall and resume messages go to the sink once each.
    static std::vector<uint32_t> s_sent;
    s_sent.clear();
    // A lambda without captures is needed to convert to the plain function pointer, which is why
    // s_sent is static and cleared by hand.
    AgentTrackSetSendProcForTest([](MsgConn*, uint32_t bytes, const void* record) {
        EXPECT_EQ(bytes, 4u);
        uint32_t id;
        std::memcpy(&id, record, 4);
        s_sent.push_back(id);
    });
    // The test's send function ignores the connection, so a made-up non-null pointer will do as
    // long as it is in place.
    AgentTrackSetSink(reinterpret_cast<MsgConn*>(uintptr_t(1)));
    // The rows above left the silence high; both values go back to 0 so that the stall builds up
    // anew. Twenty frames of 100 ms without a time message then bring it on, and Advance ends it.
    c->sinceServerTimeMs = 0;
    c->track.lastSinceServerTimeMs = 0;
    for (int i = 0; i < 20; ++i)
        AgentUpdate(100);
    Advance(10);
    AgentUpdate(10);
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{AGENT_CLIENT_MSG_TIME_STALLED,
                                             AGENT_CLIENT_MSG_TIME_RESUMED}));
    // The sink goes first, so that the ordinary send function is not restored while the made-up
    // pointer is still set.
    AgentTrackSetSink(nullptr);
    AgentTrackSetSendProcForTest(nullptr);
}

TEST_F(AgentTest, ServerDrivenAgentsArePredictedAndReconciled) {
    AgentMsgCreate m = CreateMsg(6, 1000, 1000);
    Send(&m);
    s_notes.clear();
    AgentMsgMoveTo move{AGENT_MSG_MOVE_TO, 6, {1000, 2000}, 0, 0, 0};
    Send(&move);
    // The predicted copy is re-steered toward the server's destination at the next update.
    Play(3000);
    AgentPoint p;
    AgentGetPosition(&p, 6);
    // After 3 seconds the server's copy is near y 1300. The tolerance of 30 units equals 0.3
    // seconds of travel, which allows for the late start of the predicted copy.
    EXPECT_NEAR(p.y, Sync(6)->PointAt(AgentGetTime()).y, 30.0f);
    EXPECT_GT(p.y, 1200.0f);
    Play(9000);
    AgentGetPosition(&p, 6);
    EXPECT_EQ(p.y, 2000.0f);

    // Far off the server's track: snapped onto it.
    CAgent* predicted = AgentLookup(AgentGetContext(), WORLD_PREDICTED, 6);
    // Called on the predicted copy directly, so the server's copy and its track stay where they
    // were and the two worlds disagree.
    predicted->Teleport(AgentPoint{3000, 3000, 0, 0});
    Play(200);
    AgentGetPosition(&p, 6);
    EXPECT_EQ(p.x, 1000.0f);
    EXPECT_EQ(p.y, 2000.0f);
}

TEST_F(AgentTest, SparseHugeIdsAreReconciledAndOnlyLiveIdsAreVisited) {
    const uint32_t ids[] = {3, AGENT_MAX_ID / 2, AGENT_MAX_ID - 1};
    // Apart, so that none stands in another's way.
    auto x = [](uint32_t i) { return 1000.0f + 400.0f * float(i); };
    for (uint32_t i = 0; i < 3; ++i) {
        AgentMsgCreate m = CreateMsg(ids[i], x(i), 1000);
        ASSERT_TRUE(Send(&m));
        AgentMsgMoveTo move{AGENT_MSG_MOVE_TO, ids[i], {x(i), 2000}, 0, 0, 0};
        Send(&move);
    }
    Play(12000); // all arrived
    // A reference and not a copy, so the later check sees the list as it is after the destruction.
    const auto& live = AgentGetContext()->track.liveIds;
    EXPECT_EQ(live, std::vector<uint32_t>(std::begin(ids), std::end(ids)));
    // Each predicted copy far off its server track is snapped back onto it.
    for (uint32_t id : ids)
        AgentLookup(AgentGetContext(), WORLD_PREDICTED, id)->Teleport(AgentPoint{3000, 3000, 0, 0});
    Play(200);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(ids[i]);
        AgentPoint p;
        AgentGetPosition(&p, ids[i]);
        EXPECT_EQ(p.x, x(i));
        EXPECT_EQ(p.y, 2000.0f);
    }
    // The largest id gone, it leaves the visited list; the others are still reconciled.
    AgentMsgAgent destroy{AGENT_MSG_DESTROY, ids[2]};
    Send(&destroy);
    Play(100);
    EXPECT_EQ(live, (std::vector<uint32_t>{ids[0], ids[1]}));
    AgentLookup(AgentGetContext(), WORLD_PREDICTED, ids[0])->Teleport(AgentPoint{3000, 3000, 0, 0});
    Play(200);
    AgentPoint p;
    AgentGetPosition(&p, ids[0]);
    EXPECT_EQ(p.y, 2000.0f);
    s_notes.clear();
}

TEST_F(AgentTest, HistoryBlocksAreRecycledOnceOldAndTheTrackStillWorks) {
    AgentMsgCreate m = CreateMsg(6, 1000, 1000);
    Send(&m);
    // Every move changes the synchronised copy's segment: one history node each, all at one
    // instant, so none of the blocks may be recycled yet.
    auto moves = [](uint32_t count) {
        // The target alternates so that each message is a real change. Both calls pass an even
        // count, so the last move goes to x 2000, which the final check relies on.
        for (uint32_t i = 0; i < count; ++i) {
            const float x = i % 2 ? 2000.0f : 1500.0f;
            AgentMsgMoveTo move{AGENT_MSG_MOVE_TO, 6, {x, 2000}, 0, 0, 0};
            Send(&move);
        }
    };
    const auto& blocks = AgentGetContext()->track.blocks;
    moves(600);
    // 600 nodes at 256 to a block fill two blocks and use about 88 nodes of a third.
    EXPECT_EQ(blocks.size(), 3u);
    // Past the keep time the two full old blocks are reused, links into them cut, instead of
    // new ones added.
    Play(6000);
    moves(600);
    // The third block has room for about 168 of the new nodes and the other 432 need two more
    // blocks. Reusing the two old ones keeps the count at three, where adding new ones would make
    // it five.
    EXPECT_EQ(blocks.size(), 3u);
    // The last move (x 2000) is followed and reconciled along what history is left.
    Play(12000);
    AgentPoint p;
    AgentGetPosition(&p, 6);
    EXPECT_EQ(p.x, 2000.0f);
    EXPECT_EQ(p.y, 2000.0f);
    s_notes.clear();
}

TEST_F(AgentTest, ControlledAgentsKeepTheirPredictionUntilTheServerDisagrees) {
    AgentMsgCreate m = CreateMsg(8, 1000, 1000);
    Send(&m);
    // Moving the agent through the client call puts it under client control, so later server
    // motion is compared with the player's track and not simply followed.
    AgentMoveTo(8, AgentPoint{1000, 1500, 0, 0}, 1.0f, 1, 0);
    // The server follows the player's command: the prediction stands.
    AgentMsgMoveTo same{AGENT_MSG_MOVE_TO, 8, {1000, 1500}, 0, 0, 0};
    // The server's echo comes 200 ms after the command, as it would with a delay on the line.
    Play(200);
    Send(&same);
    EXPECT_EQ(AgentLookup(AgentGetContext(), WORLD_PREDICTED, 8)->m_targetPoint.y, 1500.0f);
    // The server sends the agent elsewhere: every agent is resynchronised.
    AgentMsgTeleport jump{AGENT_MSG_TELEPORT, 8, {4000, 4000}, 0};
    Send(&jump);
    AgentPoint p;
    AgentGetPosition(&p, 8);
    EXPECT_EQ(p.x, 4000.0f);
    AgentMoveTo(8, AgentPoint{4000, 4500, 0, 0}, 1.0f, 1, 0);
    // The server's copy starts elsewhere on the player's track: still in agreement.
    AgentMsgMoveTo away{AGENT_MSG_MOVE_TO, 8, {100, 100}, 0, 0, 0};
    Send(&away);
    EXPECT_EQ(AgentLookup(AgentGetContext(), WORLD_PREDICTED, 8)->m_targetPoint.y, 4500.0f);
    // Its next change of motion finds it far from the track and from the prediction.
    Play(3000);
    // The speed is the same as before; the message serves only to make the synchronised copy
    // change its motion and so be compared again. By then it is some 300 units towards (100, 100),
    // while the prediction went about as far the other way along y.
    AgentMsgSetMaxSpeed again{AGENT_MSG_SET_MAX_SPEED, 8, 100};
    Send(&again);
    const CAgent* predicted = AgentLookup(AgentGetContext(), WORLD_PREDICTED, 8);
    EXPECT_EQ(predicted->m_targetPoint.x, 100.0f);
    EXPECT_EQ(predicted->m_targetPoint.y, 100.0f);
}

TEST(AgentGridTest, CellRects) {
    // Needs no fixture, because the grid works without an agent context. A radius of 30 at the
    // origin reaches into the cells on both sides of zero, and the end of the rect is exclusive,
    // hence -1 to 1.
    const AgentCellRect a = AgentMapCellRect(0, 0, 30);
    EXPECT_EQ(a, (AgentCellRect{-1, -1, 1, 1}));
    // A point exactly on the edge at 2048 belongs to the cells on both sides, 0 and 1, even with
    // no radius.
    const AgentCellRect b = AgentMapCellRect(2048, 100, 0);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 2);
    // Any finite radius the server sends gives cells the grid can clamp.
    const AgentCellRect c = AgentMapCellRect(0, 0, 1e30f);
    // Coordinates are limited to 2^30 cells and then widened by one, which still fits a signed
    // 32-bit integer.
    EXPECT_EQ(c, (AgentCellRect{-(1 << 30) - 1, -(1 << 30) - 1, (1 << 30) + 1, (1 << 30) + 1}));
    AgentMap map;
    map.SetDims({-2, -2, 3, 3});
    AgentCellRect stored{0, 0, 0, 0};
    // The rect is clamped to the map, so -5 becomes -2, and the clamped form is stored. The result
    // says whether the cells changed, so the same rect again returns false.
    EXPECT_TRUE(map.Move(0, 40, &stored, {-5, -1, 1, 1}));
    EXPECT_EQ(stored, (AgentCellRect{-2, -1, 1, 1}));
    EXPECT_FALSE(map.Move(0, 40, &stored, {-2, -1, 1, 1}));
    std::vector<uint32_t> found;
    map.Query(0, {0, 0, 1, 1}, &found);
    ASSERT_EQ(found.size(), 2u);
    // Agent 40 is bit 8 of the second word, since 40 is 32 + 8; that is why the result has two
    // words.
    EXPECT_EQ(found[1], 1u << 8);
    map.Query(0, {2, 2, 3, 3}, &found);
    // The vector still held two words from the last query, so an empty result shows that Query
    // discards the old contents.
    EXPECT_TRUE(found.empty());
    // Moving to an empty rect is how an agent is taken out of the cells.
    EXPECT_TRUE(map.Move(0, 40, &stored, {0, 0, 0, 0}));
    map.Query(0, {-2, -2, 3, 3}, &found);
    EXPECT_TRUE(found.empty());
}

TEST_F(AgentTest, CollidingAgentsMeetAndStop) {
    AgentRegisterDef(2, Factory);
    AgentMsgCreate a = CreateMsg(1, 1000, 1000);
    a.flags = AGENT_FLAG_COLLIDE;
    a.radius = 10;
    a.teamRadius = 0;
    AgentMsgCreate b = CreateMsg(2, 1120, 1000);
    b.def = 2;
    b.flags = AGENT_FLAG_COLLIDE;
    b.radius = 10;
    b.teamRadius = 0;
    AgentMsgCreate ghost = CreateMsg(3, 1060, 1000);
    ghost.def = 2;
    ghost.flags = AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE;
    ghost.radius = 10;
    ghost.teamRadius = 0;
    Send(&a);
    Send(&b);
    Send(&ghost);
    Play(100);
    s_notes.clear();
    // The centres are 120 apart and both radii are 10, which leaves the gap of 100 units. The
    // target at 2000 is far behind the other agent, so only the contact can end this move within
    // the time played.
    AgentMoveTo(1, AgentPoint{2000, 1000, 0, 0}, 1.0f, 1, 31);
    const CAgent* mover = AgentLookup(AgentGetContext(), WORLD_PREDICTED, 1);
    // 100 units to close at 100 units a second: contact in 1000 ms; the invisible agent on the
    // way is never met.
    EXPECT_EQ(mover->m_timeRadiusEvent - AgentGetPredictedTime(), 1000u);
    Play(2000);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    // Contact checks run on 64 ms boundaries: the stop lies up to 6.4 units past the contact.
    EXPECT_GE(p.x, 1100.0f);
    EXPECT_LE(p.x, 1106.4f);
    EXPECT_FALSE(AgentLookup(AgentGetContext(), WORLD_PREDICTED, 1)->Moving());
    ASSERT_FALSE(s_notes.empty());
    EXPECT_EQ(s_notes.back().code, AGENT_NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(s_notes.back().param, 31u);
}

TEST_F(AgentTest, StopTimesFromThePastEndTheMovementAtOnce) {
    struct Case {
        const char* what;
        uint32_t clock, time, moveEnd, rotateEnd;
    };
    // Times are compared by signed difference. 0x90000000 is more than half the circle ahead of
    // 50000 and so counts as past, and 0xFFFFFFF0 is 16 ms before a clock of 0.
    const Case cases[] = {
        {"long before the clock", 50000, 10, 100, 20},
        {"half the clock circle away", 50000, 0x90000000u, 0x90000100u, 0},
        {"due with the clock at 0", 0, 0, 0xFFFFFFF0u, 0xFFFFFFF0u},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentMsgTime clock{AGENT_MSG_TIME_SET, c.clock};
        Send(&clock);
        // A row of its own for each case, at y 200, 300 and 400, keeps the agents of earlier cases
        // out of the way.
        const float y = 100.0f * float(id);
        AgentMsgCreate m = CreateMsg(id, 100, y);
        m.time = c.time;
        m.moveEndTime = c.moveEnd;
        m.rotateEndTime = c.rotateEnd;
        m.target[0] = m.segmentEnd[0] = 600;
        m.target[1] = m.segmentEnd[1] = y;
        m.velocity[0] = 100;
        Send(&m);
        Play(1000);
        EXPECT_FALSE(Sync(id)->Moving());
        // The end point comes from the target and not from velocity times elapsed time, which
        // would be meaningless with these clocks.
        EXPECT_EQ(Sync(id)->m_point.x, 600.0f);
        EXPECT_EQ(Sync(id)->m_point.y, y);
        ++id;
    }
}

TEST_F(AgentTest, SpeedChangeWithoutAMoveSleepsUntilTheNextCommand) {
    AgentMsgCreate m = CreateMsg(2, 500, 500);
    Send(&m);
    AgentMsgMoveTo move{AGENT_MSG_MOVE_TO, 2, {500, 1500}, 0, 0, 0};
    Send(&move);
    AgentMsgSetMoveSpeed speed{AGENT_MSG_SET_MOVE_SPEED, 2, 0.5f, 0};
    Send(&speed);
    LogCapture log;
    Advance(20000);
    // Exactly one line in 20 seconds: after the stale wake-up the agent sleeps and does not log
    // again.
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"Agent 2 woke with a stale movement"}));
    // The next command moves it again, at the new speed.
    AgentMsgMoveTo back{AGENT_MSG_MOVE_TO, 2, {500, 500}, 0, 0, 0};
    Send(&back);
    // At half speed the agent makes 50 units a second, so even the full 1000 units take 20 seconds
    // and this is ample.
    Advance(60000);
    EXPECT_FALSE(Sync(2)->Moving());
    EXPECT_EQ(Sync(2)->m_point.y, 500.0f);
}

// Streams of server messages whose every field is drawn from awkward values: whatever they
// hold, no handler and no wake-up may stop the program or overflow.
TEST_F(AgentTest, RandomMessageStreamsNeverAssert) {
    const float floats[] = {0, 1, 0.5f, 100, 3000, 6000, -1, 1e30f, 3.0f, -3.0f, 0.02f, INFINITY};
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        CRandom random;
        random.SetSeed(seed);
        // Gives a number below n, which must not be 0. The remainder catches a product that rounds
        // up to n itself.
        auto next = [&](uint32_t n) { return uint32_t(random.GetFloat() * float(n)) % n; };
        for (int i = 0; i < 5000; ++i) {
            // Handlers read the whole record, so it has to be at least as long as the largest
            // message, including the AgentMsgCreate copied in below.
            uint32_t record[40];
            record[0] = AGENT_MSG_TIME_ADVANCE + next(AGENT_MSG_RECV_COUNT);
            for (uint32_t k = 1; k < 40; ++k) {
                switch (next(6)) {
                case 0:
                    record[k] = next(6);
                    break;
                case 1:
                    record[k] = bits(floats[next(12)]);
                    break;
                case 2:
                    record[k] = bits(float(next(6144)));
                    break;
                case 3:
                    // Multiplying by 257 spreads the values over the full 32 bits, wrapping at the
                    // top, so that times fall on both sides of the clock and ids far out of range
                    // occur.
                    record[k] = next(0xFFFFFF) * 257u;
                    break;
                case 4:
                    record[k] = next(2000);
                    break;
                default:
                    // Word 1 holds the agent id in most messages, so small values there find one
                    // of the agents 1 to 5, or the special id 0.
                    record[k] = k == 1 ? next(6) : next(3);
                    break;
                }
            }
            // Keeps the steps short; a raw random word would mostly be refused or cut to ten
            // minutes.
            if (record[0] == AGENT_MSG_TIME_ADVANCE)
                record[1] = next(3000);
            if (record[0] == AGENT_MSG_CREATE) {
                // A creation the handler accepts, so that the other messages find agents.
                AgentMsgCreate c = CreateMsg(1 + next(5), float(next(6144)), float(next(6144)));
                // The times stay random while the other fields are valid, so accepted agents start
                // with stop times anywhere around the clock.
                c.time = record[20];
                c.moveEndTime = record[21];
                c.rotateEndTime = record[22];
                c.maxSpeed = float(next(500));
                std::memcpy(record, &c, sizeof c);
            }
            Send(record);
            if (next(4) == 0)
                AgentUpdate(next(300));
        }
        // All seeds share one context. The clear takes effect in the update after it, so the next
        // seed starts without the agents of this one. Nothing is asserted here: reaching the end
        // is the result.
        AgentMsgValue clear{AGENT_MSG_NOTIFY, 0, 0};
        Send(&clear);
        AgentUpdate(100);
    }
}
