#include "event/event_test_util.h"

#include <cstring>

namespace {

struct Fired {
    uint32_t param;
    float elapsed;
    uint32_t id;
    uint32_t bytes;
};
std::vector<Fired> s_fired;
std::vector<std::pair<float, uint32_t>> s_toSet; // set by the create handler
uint32_t s_renders;

void OnTimer(const EventHdr* hdr, const void* data) {
    EventTimerPayload payload;
    std::memcpy(&payload, data, sizeof(payload));
    s_fired.push_back({payload.param, payload.elapsed, hdr->id, hdr->bytes});
    EXPECT_EQ(hdr->mode, 0u);
    EXPECT_EQ(hdr->stop, nullptr);
    EXPECT_EQ(hdr->result, nullptr);
}
void OtherTimer(const EventHdr*, const void*) {
    s_fired.push_back({999, 0, 0, 0});
}

// Sets a timer with delay 0 from inside a RENDER handler, once.
bool s_setInRender;
void OnRender(const EventHdr*, const void*) {
    ++s_renders;
    if (s_setInRender) {
        s_setInRender = false;
        EventSetTimer(0.0f, OnTimer, 77);
    }
}

// Re-arms itself with delay 0 once: the new timer fires in the same firing loop.
void Rearm(const EventHdr* hdr, const void* data) {
    OnTimer(hdr, data);
    if (s_fired.size() == 1)
        EventSetTimer(0.0f, Rearm, 2);
}

void OnCreate(const EventHdr*, const void*) {
    for (const auto& [seconds, param] : s_toSet)
        EventSetTimer(seconds, OnTimer, param);
    EventRegisterHandler(EVENT_RENDER, OnRender, 0);
}

class EventTimerTest : public EventTest {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        s_fired.clear();
        s_toSet.clear();
        s_renders = 0;
        s_setInRender = false;
    }
    // An interactive context whose create handler sets s_toSet; runs the create step.
    void Start() {
        EventContextCreate(OnCreate, 0, nullptr, nullptr);
        Run();
        ASSERT_EQ(EventContextCountForTest(), 1u);
    }
};

// Delays: seconds * 1000 truncated toward zero.
struct DelayCase {
    float seconds;
    uint32_t firesAfterMs; // the first step time (ms after creation) that fires it
};
class EventTimerDelayTest : public EventTimerTest,
                            public ::testing::WithParamInterface<DelayCase> {};

TEST_P(EventTimerDelayTest, FiresAtTheFirstRenderPastItsDelay) {
    const DelayCase& c = GetParam();
    s_toSet = {{c.seconds, 5}};
    Start();
    if (c.firesAfterMs > 1) {
        Run(c.firesAfterMs - 1);
        EXPECT_TRUE(s_fired.empty());
        Run(1);
    } else {
        Run(c.firesAfterMs);
    }
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].param, 5u);
    EXPECT_EQ(s_fired[0].id, uint32_t(EVENT_TIMER));
    EXPECT_EQ(s_fired[0].bytes, 8u);
    EXPECT_EQ(s_fired[0].elapsed, float(c.firesAfterMs) / 1000.0f);
}

INSTANTIATE_TEST_SUITE_P(Delays, EventTimerDelayTest,
                         ::testing::Values(DelayCase{0.0f, 0}, DelayCase{0.0015f, 1},
                                           DelayCase{0.05f, 50}, DelayCase{0.0999f, 99},
                                           DelayCase{-1.0f, 0}, DelayCase{2.5f, 2500}));

TEST_F(EventTimerTest, FireInDueOrder) {
    s_toSet = {{0.03f, 3}, {0.01f, 1}, {0.02f, 2}, {0.04f, 4}, {0.035f, 5}};
    Start();
    Run(100);
    ASSERT_EQ(s_fired.size(), 5u);
    const uint32_t order[] = {1, 2, 3, 5, 4};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(s_fired[i].param, order[i]);
}

void KillSome(const EventHdr*, const void*) {
    EventKillTimer(OnTimer, 7);    // no such param
    EventKillTimer(OtherTimer, 3); // no such handler
    EventKillTimer(OnTimer, 4);    // one of two twins
    EventUnregisterHandler(EVENT_UPDATE, KillSome);
}
void CreateAndKill(const EventHdr* hdr, const void* data) {
    OnCreate(hdr, data);
    EventRegisterHandler(EVENT_UPDATE, KillSome, 0);
}

TEST_F(EventTimerTest, KillRemovesOnlyTheFirstExactMatch) {
    s_toSet = {{0.01f, 3}, {0.02f, 4}, {0.02f, 4}, {0.03f, 9}};
    EventContextCreate(CreateAndKill, 0, nullptr, nullptr);
    Run();
    Run(100);
    ASSERT_EQ(s_fired.size(), 3u);
    EXPECT_EQ(s_fired[0].param, 3u);
    EXPECT_EQ(s_fired[1].param, 4u);
    EXPECT_EQ(s_fired[2].param, 9u);
}

// Many timers with distinct due times, every third killed before they are due, and kills
// that match nothing: the rest fire in due order, each once.
constexpr uint32_t MANY_TIMERS = 300;
std::vector<uint32_t> s_manyDelays; // ms, by param

void CreateManyAndKill(const EventHdr*, const void*) {
    for (uint32_t param = 0; param < MANY_TIMERS; ++param)
        EventSetTimer(float(s_manyDelays[param]) / 1000.0f + 0.0005f, OnTimer, param);
    for (uint32_t param = 0; param < MANY_TIMERS; param += 3)
        EventKillTimer(OnTimer, param);
    EventKillTimer(OnTimer, MANY_TIMERS);
    EventKillTimer(OtherTimer, 1);
}

TEST_F(EventTimerTest, ManyTimersFireInDueOrderAroundKills) {
    s_manyDelays.resize(MANY_TIMERS);
    for (uint32_t i = 0; i < MANY_TIMERS; ++i)
        s_manyDelays[i] = 1 + (i * 7919) % MANY_TIMERS; // a permutation of 1..MANY_TIMERS
    EventContextCreate(CreateManyAndKill, 0, nullptr, nullptr);
    Run();
    std::vector<uint32_t> want;
    for (uint32_t ms = 1; ms <= MANY_TIMERS; ++ms)
        for (uint32_t param = 0; param < MANY_TIMERS; ++param)
            if (s_manyDelays[param] == ms && param % 3)
                want.push_back(param);
    // Half the clock in one step, then the rest: no timer fires early or twice.
    Run(MANY_TIMERS / 2);
    const size_t firstHalf = s_fired.size();
    Run(MANY_TIMERS);
    ASSERT_EQ(s_fired.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s_fired[i].param, want[i]) << i;
        EXPECT_EQ(s_fired[i].elapsed, i < firstHalf ? 0.15f : 0.45f) << i;
    }
    for (size_t i = 0; i < firstHalf; ++i)
        EXPECT_LE(s_manyDelays[s_fired[i].param], MANY_TIMERS / 2);
}

// Of twins with different due times, a kill takes the one due first.
void CreateTwinsAndKill(const EventHdr*, const void*) {
    EventSetTimer(0.03f, OnTimer, 4);
    EventSetTimer(0.01f, OnTimer, 4);
    EventSetTimer(0.02f, OnTimer, 4);
    EventSetTimer(0.005f, OnTimer, 5);
    EventKillTimer(OnTimer, 4);
}

TEST_F(EventTimerTest, KillTakesTheTwinDueFirst) {
    EventContextCreate(CreateTwinsAndKill, 0, nullptr, nullptr);
    Run();
    Run(15);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].param, 5u);
    Run(10);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].elapsed, 0.025f);
    Run(10);
    ASSERT_EQ(s_fired.size(), 3u);
    EXPECT_EQ(s_fired[2].elapsed, 0.035f);
}

// A handler that kills its pending twin, then sets the key again: the last timer of a key
// leaving while its handler runs, and the key coming back, fire nothing stale.
void KillTwinAndReset(const EventHdr* hdr, const void* data) {
    OnTimer(hdr, data);
    if (s_fired.size() == 1) {
        EventKillTimer(KillTwinAndReset, 6);
        EventKillTimer(KillTwinAndReset, 6); // nothing left of the key
        EventSetTimer(0.02f, KillTwinAndReset, 6);
    }
}
void CreateTwinKillers(const EventHdr*, const void*) {
    EventSetTimer(0.01f, KillTwinAndReset, 6);
    EventSetTimer(0.015f, KillTwinAndReset, 6);
}

TEST_F(EventTimerTest, AHandlerKillsItsTwinAndSetsTheKeyAgain) {
    EventContextCreate(CreateTwinKillers, 0, nullptr, nullptr);
    Run();
    Run(10);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].elapsed, 0.01f);
    Run(10); // the killed twin was due here
    EXPECT_EQ(s_fired.size(), 1u);
    Run(10);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].param, 6u);
    EXPECT_EQ(s_fired[1].elapsed, 0.02f);
    Run(100);
    EXPECT_EQ(s_fired.size(), 2u);
}

TEST_F(EventTimerTest, DelayZeroSetDuringRenderFiresAtTheNextRender) {
    Start();
    s_setInRender = true;
    Run(10);
    EXPECT_TRUE(s_fired.empty());
    Run(10);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].param, 77u);
    EXPECT_EQ(s_fired[0].elapsed, 0.01f);
}

void CreateRearm(const EventHdr*, const void*) {
    EventSetTimer(0.005f, Rearm, 1);
}

TEST_F(EventTimerTest, TimerSetByAFiringHandlerWithNoDelayFiresInTheSameLoop) {
    EventContextCreate(CreateRearm, 0, nullptr, nullptr);
    Run();
    Run(5);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[0].param, 1u);
    EXPECT_EQ(s_fired[1].param, 2u);
}

TEST_F(EventTimerTest, TimersDieWithTheirContextWithoutFiring) {
    s_toSet = {{1.0f, 1}, {2.0f, 2}};
    Start();
    EventRequestQuit();
    Run(5000);
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_TRUE(s_fired.empty());
}

TEST_F(EventTimerTest, NonInteractiveContextIsWokenForItsTimer) {
    s_toSet = {{0.25f, 8}};
    EventContextCreateFlags(0, OnCreate, 0, nullptr, nullptr);
    // The create step: afterwards the context sleeps until the timer is due.
    EXPECT_EQ(Run(), 16u); // capped while a context is queued
    EXPECT_EQ(Run(100), 150u);
    EXPECT_TRUE(s_fired.empty());
    EXPECT_EQ(s_renders, 0u);
    Run(150);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].elapsed, 0.25f);
}

using EventTimerDeathTest = EventTimerTest;

TEST_F(EventTimerDeathTest, TimersNeedAContextAndAHandler) {
    EXPECT_DEATH(EventSetTimer(1.0f, OnTimer, 0), "context");
    EXPECT_DEATH(EventKillTimer(OnTimer, 0), "context");
    PropContext* property = PropContextCreate(0);
    PropContextSet(property);
    EXPECT_DEATH(EventSetTimer(1.0f, nullptr, 0), "handler");
    PropContextSet(nullptr);
    PropContextDestroy(property);
}

} // namespace
