#include "os/clock.h"
#include "event/event_test_util.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {

struct Seen {
    uint32_t id;
    uint32_t mode;
    std::vector<uint8_t> data;
};
std::vector<Seen> s_seen;      // through the record hook: every processed event
std::vector<uint64_t> s_ticks; // lastTick at each UPDATE
int s_shutdowns;
std::vector<std::u16string> s_written;
EventContext* s_opened;
std::string s_note;

void RecordHook(EventContext*, uint32_t mode, uint32_t id, uint32_t bytes, const void* data) {
    const auto* p = static_cast<const uint8_t*>(data);
    s_seen.push_back({id, mode, std::vector<uint8_t>(p, p + (data ? bytes : 0))});
}
void WriteHook(EventContext* context) {
    s_written.push_back(context->recordFile);
    EXPECT_EQ(context->recordLimit, EVENT_RECORD_LIMIT);
}
void* OpenHook(EventContext* context, const char16_t*) {
    s_opened = context;
    return nullptr;
}
bool s_quitInPump;
void QuitInPump(EventContext*) {
    EventRequestQuit();
    s_quitInPump = EventQuitRequested();
}

std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (const Seen& s : s_seen)
        ids.push_back(s.id);
    return ids;
}

void Nothing(const EventHdr*, const void*) {}
void CountTick(const EventHdr*, const void*) {
    s_ticks.push_back(EventGetContext()->lastTick);
}
void CreatePaced(const EventHdr*, const void*) {
    EventRegisterHandler(EVENT_UPDATE, CountTick, 0);
}
bool s_postAfterClose;
void CloseOnUpdate(const EventHdr*, const void*) {
    EventContextClose();
    s_postAfterClose = EventContextPost(EventContextGetActive(), 0, 1, nullptr, 0);
}
void CreateClosing(const EventHdr*, const void*) {
    EventRegisterHandler(EVENT_UPDATE, CloseOnUpdate, 0);
}
void Shutdown() {
    ++s_shutdowns;
}

class EventContextTest : public EventTest {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        s_seen.clear();
        s_ticks.clear();
        s_shutdowns = 0;
        s_written.clear();
        s_opened = nullptr;
        s_note.clear();
        static const EventHooks s_hooks = [] {
            EventHooks hooks = {};
            hooks.record = RecordHook;
            hooks.writeRecording = WriteHook;
            hooks.playbackOpen = OpenHook;
            return hooks;
        }();
        EventHooksInstall(&s_hooks);
    }
};

void PostOnCreate(const EventHdr*, const void* data) {
    // The create data follows the 16-byte header; the u64 lies at 4-byte alignment.
    EventCreatePayload payload;
    std::memcpy(&payload, data, sizeof(payload));
    EXPECT_EQ(payload.startMs, 100000u);
    EXPECT_EQ(payload.bytes, 5u);
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(data) + 16, "start", 5), 0);
    EventContextPost(EventContextGetActive(), 0, 0x77, "m", 1);
}

TEST_F(EventContextTest, CreateThenUpdateQueueRenderEachStep) {
    const uint64_t before = TimeGetFileTime();
    EventContextCreate(PostOnCreate, 5, "start", nullptr);
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_EQ(EventFakeOs::idleAdds, 1);
    EXPECT_EQ(EventContextCountForTest(), 1u);
    EXPECT_EQ(Run(), 0u);
    ASSERT_EQ(Ids(), std::vector<uint32_t>({EVENT_CONTEXT_CREATE}));
    EXPECT_EQ(s_seen[0].mode, uint32_t(EVENT_MODE_SOURCE));
    uint64_t fileTime;
    std::memcpy(&fileTime, s_seen[0].data.data(), 8);
    EXPECT_GE(fileTime, before);
    EXPECT_LE(fileTime, TimeGetFileTime());
    s_seen.clear();
    EXPECT_EQ(Run(16), 0u);
    EXPECT_EQ(Ids(), std::vector<uint32_t>(
                         {EVENT_UPDATE, EVENT_APP_MSG, EVENT_RENDER, EVENT_RENDER_RESULT}));
    uint32_t elapsed;
    std::memcpy(&elapsed, s_seen[0].data.data(), 4);
    EXPECT_EQ(elapsed, 16u);
    const uint8_t msg[] = {0x77, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'm'};
    EXPECT_EQ(s_seen[1].data, std::vector<uint8_t>(msg, msg + sizeof(msg)));
    for (const Seen& s : s_seen)
        EXPECT_EQ(s.mode, uint32_t(EVENT_MODE_SOURCE));
}

EventContext* s_target;
void GrabOnCreate(const EventHdr*, const void*) {
    s_target = EventContextGetActive();
}

struct ElapsedCase {
    int32_t advance;
    uint32_t elapsed;
};
class EventElapsedTest : public EventContextTest,
                         public ::testing::WithParamInterface<ElapsedCase> {};

TEST_P(EventElapsedTest, ElapsedIsForcedIntoRange) {
    EventContextCreate(GrabOnCreate, 0, nullptr, nullptr);
    Run();
    s_seen.clear();
    // Stepped directly: the scheduler never runs a context before its due time, but two
    // workers' clocks may disagree.
    EXPECT_TRUE(EventContextStep(s_target, s_target->stepTime + uint32_t(GetParam().advance)));
    PropContextSet(nullptr);
    ASSERT_FALSE(s_seen.empty());
    ASSERT_EQ(s_seen[0].id, uint32_t(EVENT_UPDATE));
    uint32_t elapsed;
    std::memcpy(&elapsed, s_seen[0].data.data(), 4);
    EXPECT_EQ(elapsed, GetParam().elapsed);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventElapsedTest,
                         ::testing::Values(ElapsedCase{0, 0}, ElapsedCase{50, 50},
                                           ElapsedCase{600000, 600000}, ElapsedCase{700000, 600000},
                                           ElapsedCase{-10, 0}));

TEST_F(EventContextTest, QuitClosesEveryContextAndReleasesTheMainThreadOnce) {
    EventSetShutdownCallback(Shutdown);
    EventContextCreate(Nothing, 0, nullptr, nullptr);
    EventContextCreateFlags(0, Nothing, 0, nullptr, nullptr);
    Run();
    EXPECT_EQ(EventContextCountForTest(), 2u);
    s_seen.clear();
    EventRequestQuit();
    EXPECT_EQ(EventFakeOs::signals, 0);
    Run(1);
    EXPECT_EQ(EventContextCountForTest(), 0u);
    // Each processed EVENT_CLOSE although its queue was empty.
    EXPECT_EQ(Ids(), std::vector<uint32_t>({EVENT_CLOSE, EVENT_CLOSE}));
    EXPECT_EQ(s_shutdowns, 1);
    EXPECT_EQ(EventFakeOs::idleRemoves, 1);
    EXPECT_EQ(EventFakeOs::signals, 1);
    EXPECT_EQ(PropContextGet(), nullptr);
}

TEST_F(EventContextTest, QuitWithNoContextReleasesAtOnceAndLaterContextsEndUnrun) {
    EventRequestQuit();
    EXPECT_EQ(EventFakeOs::signals, 1);
    // Created after the quit: never scheduled, destroyed at once, its recording written.
    EventContextCreate(Nothing, 0, nullptr, u"late.rtve");
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_TRUE(s_seen.empty());
    ASSERT_EQ(s_written.size(), 1u);
    EXPECT_EQ(s_written[0], u"late.rtve");
    EXPECT_EQ(EventFakeOs::signals, 2);
    EXPECT_EQ(PropContextGet(), nullptr);
}

// A slot destroyed after the event slot (as the agent layer's is), recording whether the
// main thread had been released by then; a quit request from another thread arriving
// meanwhile must not release it early either.
std::vector<int> s_signalsAtLowSlot;
uintptr_t LowSlotCreate() {
    return 1;
}
void LowSlotDestroy(uintptr_t) {
    // As the quit signal's thread asks: outside any context.
    PropContext* const dying = PropContextGet();
    PropContextSet(nullptr);
    EventRequestQuit();
    PropContextSet(dying);
    s_signalsAtLowSlot.push_back(EventFakeOs::signals);
}

TEST_F(EventContextTest, MainThreadIsReleasedOnlyAfterTheWholeContextIsGone) {
    static_assert(PROP_SLOT_AGENT < PROP_SLOT_EVENT);
    PropRegisterCreateProc(PROP_SLOT_AGENT, LowSlotCreate);
    PropRegisterDestroyProc(PROP_SLOT_AGENT, LowSlotDestroy);
    s_signalsAtLowSlot.clear();
    // Ended by the quit, then one created after the quit and ended at once.
    EventContextCreate(Nothing, 0, nullptr, nullptr);
    Run();
    EventRequestQuit();
    Run(1);
    EventContextCreate(Nothing, 0, nullptr, nullptr);
    PropRegisterCreateProc(PROP_SLOT_AGENT, nullptr);
    PropRegisterDestroyProc(PROP_SLOT_AGENT, nullptr);
    EXPECT_EQ(s_signalsAtLowSlot, std::vector<int>({0, 1}));
    EXPECT_EQ(EventFakeOs::signals, 2);
    EXPECT_EQ(EventContextCountForTest(), 0u);
}

TEST_F(EventContextTest, EndOfTheInteractiveContextEndsTheOthers) {
    EventSetShutdownCallback(Shutdown);
    EventContextCreate(CreateClosing, 0, nullptr, u"game.rtve");
    EventContextCreateFlags(0, Nothing, 0, nullptr, u"ignored.rtve");
    Run();
    s_seen.clear();
    Run(5); // the interactive context closes; the other is made due
    EXPECT_EQ(s_shutdowns, 1);
    EXPECT_EQ(EventContextCountForTest(), 1u);
    EXPECT_EQ(EventFakeOs::signals, 0);
    Run(); // re-queued during the last call, so run by this one
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(Ids(), std::vector<uint32_t>({EVENT_UPDATE, EVENT_CLOSE, EVENT_CLOSE}));
    // Only the interactive context writes its recording.
    EXPECT_EQ(s_written, std::vector<std::u16string>({u"game.rtve"}));
    EXPECT_EQ(EventFakeOs::signals, 1);
}

TEST_F(EventContextTest, PostAfterCloseFailsAndTheCloseIsDelivered) {
    s_postAfterClose = true;
    EventContextCreateFlags(0, CreateClosing, 0, nullptr, nullptr);
    Run();
    s_seen.clear();
    Run(600000); // the UPDATE handler closes it
    EXPECT_FALSE(s_postAfterClose);
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(Ids(), std::vector<uint32_t>({EVENT_UPDATE, EVENT_CLOSE}));
}

std::vector<std::string> s_messages;
void OnAppMsg(const EventHdr*, const void* data) {
    EventAppMsgPayload msg;
    std::memcpy(&msg, data, sizeof(msg));
    s_messages.push_back(std::to_string(msg.code) + ":" +
                         std::string(static_cast<const char*>(data) + 12, msg.bytes));
}
void GrabAndListen(const EventHdr* hdr, const void* data) {
    GrabOnCreate(hdr, data);
    EventRegisterHandler(EVENT_APP_MSG, OnAppMsg, 0);
}

TEST_F(EventContextTest, PostFromAnotherThreadWakesASleepingContext) {
    s_messages.clear();
    EventContextCreateFlags(0, GrabAndListen, 0, nullptr, nullptr);
    EXPECT_EQ(Run(), 16u);
    EXPECT_EQ(Run(1), 600000u - 1); // nothing pending: sleeps its maximum wait
    std::thread poster([] {
        EXPECT_TRUE(EventContextPost(s_target, 0, 5, "hello", 5));
        EXPECT_TRUE(EventContextPost(s_target, 0, 6, "", 0));
    });
    poster.join();
    Run(1);
    EXPECT_EQ(s_messages, std::vector<std::string>({"5:hello", "6:"}));
    // Too large for the record's size field: refused, and the queue stays sound.
    std::vector<char> big(EVENT_MAX_APP_MSG_DATA + 1, 'x');
    EXPECT_FALSE(EventContextPost(s_target, 0, 7, big.data(), uint32_t(big.size())));
    EXPECT_TRUE(EventContextPost(s_target, 0, 8, big.data(), EVENT_MAX_APP_MSG_DATA));
    EXPECT_EQ(EventLogCapture::lines.size(), 1u);
    s_messages.clear();
    Run(1);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0].size(), 2 + EVENT_MAX_APP_MSG_DATA);
}

void WakeSoon(const EventHdr*, const void*) {
    // A wake arriving while the context is out of the scheduler queue.
    EventWakeContext(EventGetContext(), TimeGetOsMs() + 5);
}

TEST_F(EventContextTest, WakeDuringAStepIsNotLost) {
    EventContextCreateFlags(0, WakeSoon, 0, nullptr, nullptr);
    EXPECT_EQ(Run(), 5u);
    s_seen.clear();
    Run(5);
    EXPECT_EQ(Ids(), std::vector<uint32_t>({EVENT_UPDATE, EVENT_RENDER, EVENT_RENDER_RESULT}));
}

TEST_F(EventContextTest, SleepAcrossTheClockWrapIsNotZero) {
    EventFakeOs::ms = 0xFFFFFF00u;
    EventContextCreateFlags(0, Nothing, 0, nullptr, nullptr);
    Run();
    // Due 600,000 ms after 0xFFFFFF00, past the wrap; an unsigned test would spin.
    EXPECT_EQ(Run(0x80), 600000u - 0x80);
    EXPECT_EQ(Run(0x100), 600000u - 0x180);
}

std::vector<uint32_t> s_stepTokens;
void NoteUpdate(const EventHdr*, const void*) {
    s_stepTokens.push_back(PropIsInteractive() ? 1 : 0);
}
void CreateNoting(const EventHdr*, const void*) {
    EventRegisterHandler(EVENT_UPDATE, NoteUpdate, 0);
    EventRegisterHandler(EVENT_APP_MSG, NoteUpdate, 0);
    if (!PropIsInteractive())
        s_target = EventContextGetActive();
}

TEST_F(EventContextTest, InteractiveContextStaysWithTheWorkerThatRanItFirst) {
    s_stepTokens.clear();
    EventContextCreate(CreateNoting, 0, nullptr, nullptr);
    EventContextCreateFlags(0, CreateNoting, 0, nullptr, nullptr);
    EXPECT_EQ(Run(0, 2), 0u); // worker 2 binds it and also runs the other context
    EXPECT_EQ(s_seen.size(), 2u);
    s_seen.clear();
    // Worker 1 finds the bound context first and runs nothing behind it.
    EXPECT_TRUE(EventContextPost(s_target, 0, 1, nullptr, 0));
    EXPECT_EQ(Run(0, 1), 1u);
    EXPECT_EQ(Run(3, 1), 1u);
    EXPECT_TRUE(s_seen.empty());
    EXPECT_EQ(Run(0, 2), 0u);
    // Worker 2 stepped both: the interactive one and, behind it, the woken one.
    EXPECT_EQ(s_stepTokens, std::vector<uint32_t>({1, 0, 0}));
}

TEST_F(EventContextTest, TickRateOf60GivesAPeriodOf16666Microseconds) {
    EventSetTickRate(60);
    EventContextCreate(CreatePaced, 0, nullptr, nullptr);
    for (int i = 0; i < 20000 && s_ticks.size() < 10; ++i)
        EXPECT_EQ(EventScheduleContexts(uint32_t(EventFakeOs::counter / 1000), 1), 0u);
    ASSERT_EQ(s_ticks.size(), 10u);
    for (size_t i = 2; i < s_ticks.size(); ++i)
        EXPECT_EQ(s_ticks[i] - s_ticks[i - 1], 16666u) << i;
    // The worker naps through the period, never longer than the period.
    for (uint32_t sleep : EventFakeOs::sleeps)
        EXPECT_LE(sleep, 17u);
}

TEST_F(EventContextTest, IdlePacedProgramWakesAboutOnceATick) {
    EventSetTickRate(60);
    // A nap comes back 60 us late, as on an unloaded machine.
    EventFakeOs::jitter = {60};
    EventContextCreate(CreatePaced, 0, nullptr, nullptr);
    Run(); // create step
    const uint64_t start = EventFakeOs::counter;
    uint32_t calls = 0;
    while (EventFakeOs::counter - start < 1000000) {
        EXPECT_EQ(EventScheduleContexts(uint32_t(EventFakeOs::counter / 1000), 1), 0u);
        ++calls;
    }
    // One second: 60 steps, each after one nap; a yield loop would call hundreds of times per
    // step.
    EXPECT_GE(s_ticks.size(), 59u);
    EXPECT_LE(calls, 2u * 61);
    EXPECT_LE(EventFakeOs::sleeps.size(), 62u); // one per step, and one at each end
    // Never a bare yield.
    EXPECT_EQ(std::count(EventFakeOs::sleeps.begin(), EventFakeOs::sleeps.end(), 0u), 0);
}

TEST_F(EventContextTest, SixtyStepsASecondHoldWhenTheWorkerComesBackLate) {
    EventSetTickRate(60);
    // A loaded machine: yields and naps return up to 3 ms late.
    EventFakeOs::jitter = {0, 700, 2900, 150, 1800, 40, 2500};
    EventContextCreate(CreatePaced, 0, nullptr, nullptr);
    for (int i = 0; i < 200000 && s_ticks.size() < 62; ++i)
        EXPECT_EQ(EventScheduleContexts(uint32_t(EventFakeOs::counter / 1000), 1), 0u);
    ASSERT_EQ(s_ticks.size(), 62u);
    // 60 periods from the second step on take one second, not one second plus the delays.
    EXPECT_EQ(s_ticks[61] - s_ticks[1], 60u * 16666);
    for (size_t i = 2; i < s_ticks.size(); ++i)
        EXPECT_EQ(s_ticks[i] - s_ticks[i - 1], 16666u) << i;
}

TEST_F(EventContextTest, LastQuarterMillisecondIsBusyWaited) {
    EventSetTickRate(60);
    EventContextCreate(CreatePaced, 0, nullptr, nullptr);
    Run(); // create step
    for (int i = 0; i < 20000 && s_ticks.size() < 1; ++i)
        EventScheduleContexts(uint32_t(EventFakeOs::counter / 1000), 1);
    ASSERT_EQ(s_ticks.size(), 1u);
    const uint64_t tick = s_ticks[0];
    // 300 us before the next tick: a nap, no step.
    EventFakeOs::counter = tick + 16666 - 300;
    EventFakeOs::sleeps.clear();
    EventScheduleContexts(uint32_t(EventFakeOs::counter / 1000) + 100, 1);
    EXPECT_EQ(s_ticks.size(), 1u);
    EXPECT_EQ(EventFakeOs::sleeps, std::vector<uint32_t>({1}));
    // 200 us before: busy-waits on the counter and steps on the tick.
    EventFakeOs::counter = tick + 16666 - 200;
    EventScheduleContexts(uint32_t(EventFakeOs::counter / 1000) + 100, 1);
    ASSERT_EQ(s_ticks.size(), 2u);
    EXPECT_EQ(s_ticks[1] - tick, 16666u);
    EXPECT_GE(EventFakeOs::counter, tick + 16666);
}

std::atomic<bool> s_otherThreadDone;
void TakeTheLockFromAnotherThread(const EventHdr*, const void*) {
    // Would block for ever if the scheduler held its lock during the step.
    auto done = std::async(std::launch::async, [] { return EventContextCountForTest(); });
    s_otherThreadDone = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!s_otherThreadDone)
        std::abort();
}
void CreateTakingTheLock(const EventHdr*, const void*) {
    EventRegisterHandler(EVENT_UPDATE, TakeTheLockFromAnotherThread, 0);
}

TEST_F(EventContextTest, SchedulerLockIsFreeWhileAContextSteps) {
    s_otherThreadDone = false;
    EventContextCreate(CreateTakingTheLock, 0, nullptr, nullptr);
    Run();
    Run(1);
    EXPECT_TRUE(s_otherThreadDone);
}

TEST_F(EventContextTest, PlaybackContextWithoutALogClosesAndIgnoresLivePosts) {
    static const EventHooks s_hooks = [] {
        EventHooks hooks = {};
        hooks.record = RecordHook;
        hooks.writeRecording = WriteHook;
        hooks.playbackOpen = OpenHook;
        hooks.pumpInput = QuitInPump;
        return hooks;
    }();
    EventHooksInstall(&s_hooks);
    s_quitInPump = true;
    EventContextCreatePlayback(Nothing, u"events.rtve");
    ASSERT_NE(s_opened, nullptr);
    EXPECT_TRUE(EventContextPost(s_opened, 0, 1, "x", 1)); // accepted, not queued
    EXPECT_TRUE(s_opened->queue.IsEmpty());
    EXPECT_TRUE(EventContextPost(s_opened, 1, 2, "y", 1));
    EXPECT_FALSE(s_opened->queue.IsEmpty());
    Run(); // the quit asked from inside is ignored; the log has run out
    EXPECT_EQ(EventContextCountForTest(), 0u);
    ASSERT_EQ(Ids(), std::vector<uint32_t>({EVENT_CLOSE}));
    EXPECT_EQ(s_seen[0].mode, 0u);  // not a source event
    EXPECT_TRUE(s_written.empty()); // a playback context never records into its log
    EXPECT_FALSE(s_quitInPump);
    // Its end, as the interactive context's, sets the quit flag.
    EXPECT_TRUE(EventQuitRequested());
}

void NoteCrash(const EventHdr*, const void*) {
    EventSetContextValue(7);
    char text[128];
    ASSERT_TRUE(EventFormatCrashNote(text, sizeof text));
    s_note = text;
}
void CreateNotingCrash(const EventHdr*, const void*) {
    EventRegisterHandler(EVENT_UPDATE, NoteCrash, 0);
}

TEST_F(EventContextTest, CrashNoteNamesMapFlagsAndElapsedTime) {
    char text[64];
    EXPECT_FALSE(EventFormatCrashNote(text, sizeof text));
    EventContextCreate(CreateNotingCrash, 0, nullptr, nullptr);
    Run();
    Run((3600 + 2 * 60 + 5) * 1000);
    EXPECT_EQ(s_note, "MapId: 7\r\nFlags: 0x241\r\nElapsedTime: 01:02:05\r\n");
}

TEST_F(EventContextTest, RecordFileNameIsCutTo259Units) {
    std::u16string name(300, u'n');
    EventContextCreate(Nothing, 0, nullptr, name.c_str());
    EventRequestQuit();
    Run();
    ASSERT_EQ(s_written.size(), 1u);
    EXPECT_EQ(s_written[0], std::u16string(259, u'n'));
}

TEST_F(EventContextTest, PayloadSizeTable) {
    const std::pair<uint32_t, uint32_t> known[] = {{EVENT_UPDATE, 4},
                                                   {EVENT_CHAR, 12},
                                                   {EVENT_CONTEXT_CREATE, EVENT_SIZE_VAR},
                                                   {EVENT_CLOSE, 0},
                                                   {EVENT_REPLAY_MISMATCH, 16},
                                                   {12, 28},
                                                   {EVENT_MOUSE_MOVE, 24},
                                                   {EVENT_APP_MSG, EVENT_SIZE_VAR},
                                                   {EVENT_TIMER, 8},
                                                   {EVENT_REQUEST_DONE, 4},
                                                   {EVENT_RENDER_RESULT, 8}};
    for (const auto& [id, size] : known)
        EXPECT_EQ(EventPayloadSize(id), size) << id;
}

using EventContextDeathTest = EventContextTest;

TEST_F(EventContextDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(EventScheduleContexts(0, 0), "threadId");
    EXPECT_DEATH(EventContextGetActive(), "PropContextGet\\(\\)");
    EXPECT_DEATH(EventContextCreate(nullptr, 0, nullptr, nullptr), "createHandler");
    EXPECT_DEATH(EventIsPlayback(), "context");
    PropContext* property = PropContextCreate(0);
    PropContextSet(property);
    EXPECT_DEATH(EventContextCreate(Nothing, 0, nullptr, nullptr), "!PropContextGet\\(\\)");
    EXPECT_DEATH(EventContextCreatePlayback(Nothing, u"x"), "PropIsDefault\\(\\)");
    PropContextSet(nullptr);
    PropContextDestroy(property);
}

} // namespace
