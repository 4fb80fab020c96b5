/*
 * Keeps event contexts in a queue ordered by due time and steps them on worker threads. A worker
 * takes a due context out of the queue, steps it with the scheduler lock released, then queues it
 * again at its next due time. An ordinary step makes an update, drains the context's posted events
 * and makes a render; each event changes context state, is offered to the recorder and then goes
 * to the handlers. Contexts live in a slot of a property context, whose create and destroy
 * procedures count them and keep the scheduler registered while any exist. Quitting turns each
 * context's next step into a close, and the main thread is signalled once the last one is gone.
 */
#include "os/clock.h"
#include "os/exe/exe.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "event/event_local.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <sched.h>
#include <time.h>

namespace {

constexpr uint32_t V = EVENT_SIZE_VAR;
// Payload sizes by id, as the event log checks them.
constexpr uint32_t s_sizeof[] = {
    4, 4,  4, 12, V,  4,  0, 16, 0,  0, 4,  4,  28, 8, 8, V, 0, V, 12, 12, V,
    0, 12, V, 4,  12, 12, 0, 24, 24, 0, 24, 24, 24, 8, V, 0, 8, 0, 8,  4,  8,
};
// EventPayloadSize indexes the table by event id, so a new id needs its entry here at the same
// position.
static_assert(std::size(s_sizeof) == EVENT_IDS);

using SchedQueue = PriQueue<EventContext, PriDueSeq, PriOrderDueSeqWrap>;

// State shared by all workers. The lock guards the queue, both counts and the contexts' due times
// and pending wakes; the atomics can also be read without it.
struct EventScheduler {
    std::mutex lock;
    SchedQueue queue{64, LINK_OFFSET(EventContext, schedLink)};
    // Numbers both queue entries and scheduler passes. An entry numbered after a pass began is
    // left for a later pass.
    std::atomic<uint32_t> sequence{0};
    // Counts event slots from creation to destruction, so it includes contexts that are out of the
    // queue because a worker is stepping them.
    uint32_t contextCount = 0;
    // Property contexts being taken apart by ContextEnd. Their slots below the event slot are
    // destroyed after the event context, so the main thread is released only once all of
    // them are gone: it tears down the layers those slots call into.
    uint32_t ending = 0;
    // Set under the lock, never cleared; read without it by the steps.
    std::atomic<bool> quit{false};
    std::atomic<uint32_t> tickRate{0};
    // Zero means that interactive contexts run without pacing.
    std::atomic<uint64_t> tickPeriod{0}; // microseconds
    std::atomic<EventShutdownProc> shutdown{nullptr};
};
EventScheduler s_sched;

// The scheduler runs as an idle procedure of the OS layer's worker pool.
constexpr EventOsProcs s_defaultOs = {
    .idleAdd = ExeIdleAdd,
    .idleRemove = ExeIdleRemove,
    .signalMain = OsSignalMain,
    .sleep = OsSleep,
    .counter = TimeGetCounter,
    .frequency = 0,
};
constinit CUpcall<EventOsProcs> s_os(&s_defaultOs);
constexpr EventHooks s_noHooks = {};
constinit CUpcall<EventHooks> s_hooksProcs(&s_noHooks);

const EventOsProcs* Os() {
    return &s_os.Get();
}
const EventHooks& Hooks() {
    return s_hooksProcs.Get();
}

// Whole seconds and the rest are converted apart, because count * 1000000 could overflow 64 bits.
// At 10,000,000 counts a second, 25,000,000 gives 2 * 1000000 + 500000 = 2500000. A frequency of 0
// in the record means the clock's own.
uint64_t CounterToUs(const EventOsProcs* os, uint64_t count) {
    const uint64_t frequency = os->frequency ? os->frequency : TimeGetCounterFrequency();
    return count / frequency * 1000000 + count % frequency * 1000000 / frequency;
}
// The reverse of CounterToUs with the same split: at 10,000,000 counts a second, 16666
// microseconds give 166660 counts.
uint64_t UsToCounter(const EventOsProcs* os, uint64_t us) {
    const uint64_t frequency = os->frequency ? os->frequency : TimeGetCounterFrequency();
    return us / 1000000 * frequency + us % 1000000 * frequency / 1000000;
}
// The tick period left after the latest paced step, in microseconds; negative when overdue.
int64_t TickRemaining(const EventOsProcs* os, const EventContext* context, uint64_t counter,
                      uint64_t period) {
    // With a period of 16666, 16400 elapsed leaves 266 and 20000 elapsed leaves -3334.
    return int64_t(period) - int64_t(CounterToUs(os, counter - context->lastTick));
}

// The last stretch of a tick period is busy-waited, so that a paced step starts on time.
constexpr int64_t EVENT_BUSY_WAIT_US = 250;
// Longest nap of the interactive worker: other contexts wait for it to run them.
constexpr uint32_t EVENT_MAX_NAP_MS = 20;

// The interactive worker sleeps through the rest of a tick period instead of yielding in a
// loop, so that an idle program wakes about once a tick. It wakes at most a millisecond late,
// which the paced cadence absorbs.
uint32_t NapMs(int64_t remainingUs) {
    // Callers pass more than EVENT_BUSY_WAIT_US, so the subtraction stays positive. Rounding is
    // upward: 300 gives 1 ms and 16666 gives 17 ms, while 30000 would give 30 and is cut to 20.
    const uint64_t ms = uint64_t(remainingUs - EVENT_BUSY_WAIT_US + 999) / 1000;
    return ms < EVENT_MAX_NAP_MS ? uint32_t(ms) : EVENT_MAX_NAP_MS;
}

// Under the scheduler lock: a new due time and sequence number, re-sorted when queued.
void SchedSetDue(EventContext* context, uint32_t due) {
    const bool queued = context->schedLink.IsLinked();
    // The queue is ordered by this priority, so the context must leave it before the value
    // changes; changing it in place would break the order.
    if (queued)
        s_sched.queue.RemoveNode(context);
    context->schedLink.SetPriority(PriDueSeq{int32_t(due), s_sched.sequence.fetch_add(1)});
    if (queued)
        s_sched.queue.Insert(context);
}

// Under the scheduler lock: every queued context becomes due at `time`.
void SchedAllDue(uint32_t time) {
    // The queue is emptied into an array first; putting contexts back inside the dequeue loop
    // would keep it from ever running dry. A context being stepped is not in the queue and is not
    // touched here.
    CArray<EventContext*> contexts;
    while (EventContext* context = s_sched.queue.Dequeue())
        contexts.Add(context);
    for (EventContext* context : contexts) {
        context->schedLink.SetPriority(PriDueSeq{int32_t(time), s_sched.sequence.fetch_add(1)});
        s_sched.queue.Insert(context);
    }
}

// One bit per id: id 70 is bit 6 of word 2. An id past the end of the array counts as not
// signalled.
bool IsSignalled(EventContext* context, uint32_t id) {
    std::lock_guard<std::mutex> guard(context->lock);
    const uint32_t word = id / 32;
    return word < context->signalled.Count() && (context->signalled[word] >> (id % 32) & 1);
}

// The due time after a step that left the context alive. Runs without the scheduler lock
// (the context's own lock and queue locks are taken here, never nested in it).
uint32_t NextDue(EventContext* context) {
    // The cases are in order of precedence and the first that fits decides, so moving one changes
    // when a context wakes.
    const uint32_t step = context->stepTime;
    if (context->kind & EVENT_CONTEXT_INTERACTIVE) {
        const uint64_t period = s_sched.tickPeriod.load();
        if (period) {
            const EventOsProcs* os = Os();
            const int64_t remaining = TickRemaining(os, context, os->counter(), period);
            // Whole milliseconds, rounded down, so the context comes due no later than its tick:
            // 16600 microseconds left gives step + 16. The scheduler waits out the remainder on
            // the counter.
            if (remaining > 0)
                return step + uint32_t(uint64_t(remaining) / 1000);
        }
        return step;
    }
    // SchedAllDue cannot reach a context that was being stepped when the quit came, so it is made
    // due here.
    if (s_sched.quit.load())
        return step;
    if (context->awaitedId && !IsSignalled(context, context->awaitedId)) {
        // Woken by the completion, or at the end of the wait.
        const uint32_t waited = step - context->awaitSince;
        // Only the unused part of the limit is added, and nothing once the limit has passed. The
        // unsigned difference holds across a clock wrap.
        return step + (waited < EVENT_REPLAY_WAIT_LIMIT ? EVENT_REPLAY_WAIT_LIMIT - waited : 0);
    }
    if (!context->replayQueue.IsEmpty())
        return step;
    if (context->playbackSource)
        return step + EVENT_MAX_WAIT;
    if (!context->queue.IsEmpty())
        return step;
    uint32_t due = 0;
    // Timers run on event time and the scheduler on OS milliseconds, so only the distance is
    // carried over: with event time 5000, a timer at 5040 and a step at 90000, the context is due
    // at 90040.
    if (EventTimersEarliest(context, &due) && due - context->eventTime < context->maxWait)
        return step + (due - context->eventTime);
    return step + context->maxWait;
}

// Processes an event that the step makes itself.
void ProcessMade(EventContext* context, uint32_t id, uint32_t bytes, const void* data) {
    const uint32_t mode =
        (context->kind & EVENT_CONTEXT_PLAYBACK) ? 0u : uint32_t(EVENT_MODE_SOURCE);
    EventProcess(context, mode, id, bytes, data);
}

// Writes an interactive context's recording, then destroys its property context and with it
// the event context.
void ContextEnd(EventContext* context) {
    // Each hook is read once: a record swapped between the test and the call could be null.
    const auto writeRecording = Hooks().writeRecording;
    // The recording is written first, because the destruction below frees the context.
    if ((context->kind & EVENT_CONTEXT_INTERACTIVE) && context->recordFile[0] && writeRecording)
        writeRecording(context);
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        // Raised before the destruction, so that ContextSlotDestroy, which runs inside it, leaves
        // the signal to this function.
        ++s_sched.ending;
    }
    PropContextDestroy(context->property);
    bool release;
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        // Both counts are tested under one lock. With several contexts ending at once, only the
        // one that brings both to zero signals.
        release = --s_sched.ending == 0 && s_sched.contextCount == 0;
    }
    if (release)
        Os()->signalMain();
}

uintptr_t ContextSlotCreate() {
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        // The first context switches the clock and registers the scheduler. This happens under the
        // lock so that it cannot interleave with the last context's removal in ContextSlotDestroy.
        if (s_sched.contextCount++ == 0) {
            TimeUseContextClock();
            Os()->idleAdd(EventScheduleContexts);
        }
    }
    // Constructed in place in allocated memory, so ContextSlotDestroy pairs it with an explicit
    // destructor call and MemFree.
    void* block = MemAlloc(sizeof(EventContext), MEM_FLAG_ZERO, MEM_HERE);
    return reinterpret_cast<uintptr_t>(new (block) EventContext());
}

// Undoes ContextSlotCreate. It runs inside ContextEnd, or directly when a property context is
// destroyed by other means; in that case the context may still be queued.
void ContextSlotDestroy(uintptr_t value) {
    auto* context = reinterpret_cast<EventContext*>(value);
    if (context->kind & EVENT_CONTEXT_INTERACTIVE) {
        // The exchange takes the callback out, so one registration runs at most once. It is called
        // before the lock is taken and may therefore call event functions that lock.
        if (EventShutdownProc proc = s_sched.shutdown.exchange(nullptr))
            proc();
        // The end of the interactive context ends every context.
        std::lock_guard<std::mutex> guard(s_sched.lock);
        // After an earlier quit the others have already been made due, so the queue is left alone.
        if (!s_sched.quit.load()) {
            s_sched.quit.store(true);
            SchedAllDue(context->stepTime);
        }
    }
    const auto playbackDestroy = Hooks().playbackDestroy;
    if (context->playbackSource && playbackDestroy)
        playbackDestroy(context, context->playbackSource);
    context->playbackSource = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        // A context ended by its own step has left the queue already. One that is still linked
        // must go before its memory is freed, or the queue would keep a dangling pointer.
        if (context->schedLink.IsLinked())
            s_sched.queue.RemoveNode(context);
    }
    context->~EventContext();
    MemFree(context);

    bool release;
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        ASSERTMSG(s_sched.contextCount, "s_contextCount");
        const bool last = --s_sched.contextCount == 0;
        if (last) {
            Os()->idleRemove(EventScheduleContexts);
            TimeUseOsClock();
        }
        // Inside ContextEnd the release waits for the rest of the property context.
        release = last && s_sched.ending == 0;
    }
    if (release)
        Os()->signalMain();
}

// Builds the context with its new property context current, since the slot lookup and the handler
// registration work on the current one. The caller's is put back before the context is queued.
void ContextCreate(uint32_t flags, EventHandler createHandler, uint32_t bytes, const void* data,
                   const char16_t* recordFilename) {
    const bool playback = (flags & EVENT_CONTEXT_PLAYBACK) != 0;
    PropContext* const saved = PropContextGet();
    PropContext* property = PropContextCreate(
        (flags & EVENT_CONTEXT_INTERACTIVE) ? uint32_t(PROP_CONTEXT_INTERACTIVE) : 0u);
    ASSERTMSG(property, "property");
    PropContextSet(property);
    auto* context = reinterpret_cast<EventContext*>(PropContextGetSlot(PROP_SLOT_EVENT));
    ASSERTMSG(context, "context");

    context->flags = flags;
    // The creation flags are kept here unchanged, while flags also gathers the created, closed and
    // playback-ended bits during the run.
    context->kind = flags;
    context->property = property;
    context->maxWait = EVENT_MAX_WAIT;
    context->stepTime = context->beginTime = TimeGetOsMs();
    context->mapId = 0;
    context->queue.SetSourceMode(!playback);
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        // This only stores a priority, as the context is not linked yet. It enters the queue at
        // the very end, so no worker can step it half built.
        SchedSetDue(context, context->stepTime);
    }
    // A playback context reads its file name; it never records into it.
    if (!playback && recordFilename && recordFilename[0]) {
        uint32_t n = 0;
        // Stops one unit short of the array to leave room for the terminator; a longer name is
        // cut.
        while (n + 1 < EVENT_RECORD_NAME_CHARS && recordFilename[n]) {
            context->recordFile[n] = recordFilename[n];
            ++n;
        }
        context->recordFile[n] = 0;
        context->recordLimit = context->recorder.limit = EVENT_RECORD_LIMIT;
    }
    const auto playbackOpen = Hooks().playbackOpen;
    if (playback && playbackOpen)
        context->playbackSource = playbackOpen(context, recordFilename);

    // Registered before the create event is posted, so that the handler is in place when the first
    // step delivers it.
    EventRegisterHandler(EVENT_CONTEXT_CREATE, createHandler, 0);
    if (!playback) {
        const EventCreatePayload payload = {TimeGetFileTime(), context->stepTime, bytes};
        // The fixed payload and the caller's data form one record, with the data directly behind
        // the payload; the payload's last field gives the data's length.
        context->queue.Post(EVENT_CONTEXT_CREATE, sizeof(payload), &payload, bytes, data, true);
    }
    PropContextSet(saved);

    bool scheduled;
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        // The quit flag is tested under the same lock as the insert. A quit therefore either finds
        // the context in the queue and makes it due, or is seen here and the context ends without
        // a step.
        scheduled = !s_sched.quit.load();
        if (scheduled)
            s_sched.queue.Insert(context);
    }
    if (!scheduled)
        ContextEnd(context);
}

} // namespace

// Can make a context without the interactive flag, which the other two create functions cannot. It
// may also be called from inside a context, whose property context is current again afterwards.
void EventContextCreateFlags(uint32_t flags, EventHandler createHandler, uint32_t bytes,
                             const void* data, const char16_t* recordFilename) {
    ContextCreate(flags, createHandler, bytes, data, recordFilename);
}

EventContext::EventContext()
    : flags(0), kind(0), property(nullptr), timers(64, LINK_OFFSET(EventTimer, link)),
      timerSequence(0), spareTimers(nullptr), spareGroups(nullptr), renderResult{0, 0},
      maxWait(EVENT_MAX_WAIT), stepTime(0), beginTime(0), eventTime(0), createTime(0), lastTick(0),
      mapId(0), playbackSource(nullptr), signalled(64), awaitedId(0), awaitSince(0), boundThread(0),
      wakePending(false), wakeTime(0), recordLimit(0), recordFile{}, recorder() {
    for (CList<EventHandlerNode>& list : handlers)
        list.SetLinkOffset(LINK_OFFSET(EventHandlerNode, link));
    timerGroups.Initialize(LINK_OFFSET(EventTimerGroup, hashLink));
    timerGroups.SetMaxSlots(EVENT_TIMER_INDEX_MAX_SLOTS);
}

EventContext::~EventContext() {
    EventTimersFree(this);
    for (CList<EventHandlerNode>& list : handlers) {
        // The loop relies on a node's destructor taking it off the list; otherwise Head would
        // return the freed node again.
        while (EventHandlerNode* node = list.Head()) {
            node->~EventHandlerNode();
            MemFree(node);
        }
    }
}

uint32_t EventPayloadSize(uint32_t id) {
    ASSERTMSG(id < EVENT_IDS, "id < EVENT_IDS");
    return s_sizeof[id];
}

EventContext* EventGetContext() {
    return reinterpret_cast<EventContext*>(PropContextGetSlot(PROP_SLOT_EVENT));
}

void EventOsInstall(const EventOsProcs* procs) {
    s_os.Install(procs);
}

// Must run before the first context is created, because ContextCreate expects the event slot to be
// filled.
void EventRegister() {
    PropRegisterCreateProc(PROP_SLOT_EVENT, ContextSlotCreate);
    PropRegisterDestroyProc(PROP_SLOT_EVENT, ContextSlotDestroy);
}

const EventOsProcs* EventGetOsProcs() {
    return Os();
}

void EventHooksInstall(const EventHooks* hooks) {
    s_hooksProcs.Install(hooks);
}

void EventContextCreate(EventHandler createHandler, uint32_t bytes, const void* data,
                        const char16_t* recordFilename) {
    ASSERTMSG(!PropContextGet(), "!PropContextGet()");
    ASSERTMSG(createHandler, "createHandler");
    // The create record carries the data in one queue record.
    ASSERTMSG(bytes <= EVENT_MAX_PAYLOAD - sizeof(EventCreatePayload),
              "bytes <= EVENT_MAX_PAYLOAD - sizeof(EventCreatePayload)");
    ASSERTMSG(!bytes || data, "!bytes || data");
    if (PropContextGet() || !createHandler)
        return;
    ContextCreate(EVENT_CONTEXT_INTERACTIVE, createHandler, bytes, data, recordFilename);
}

// A playback context is also interactive: it is paced, stays with one worker and ends all other
// contexts when it ends. It closes by itself when its log has run out.
void EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFilename) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    ASSERTMSG(createHandler, "createHandler");
    ASSERTMSG(recordFilename, "recordFilename");
    if (!PropIsDefault() || !createHandler || !recordFilename)
        return;
    ContextCreate(EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_PLAYBACK | EVENT_CONTEXT_CLOSE_AT_END,
                  createHandler, 0, nullptr, recordFilename);
}

EventContext* EventContextGetActive() {
    ASSERTMSG(PropContextGet(), "PropContextGet()");
    if (!PropContextGet())
        return nullptr;
    return EventGetContext();
}

// Ends nothing at once. The posted event sets the closed flag when the queue is drained, and the
// step then destroys the context; the wake keeps a sleeping context from waiting out its due time.
void EventContextClose() {
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    if (!context)
        return;
    context->queue.Post(EVENT_CLOSE, 0, nullptr);
    EventWakeContext(context, TimeGetOsMs());
}

void EventRequestQuit() {
    EventContext* context = PropContextGet() ? EventGetContext() : nullptr;
    // A quit asked for from inside a playback context is ignored.
    if (context && (context->kind & EVENT_CONTEXT_PLAYBACK))
        return;
    bool signal = false;
    {
        std::lock_guard<std::mutex> guard(s_sched.lock);
        s_sched.quit.store(true);
        if (s_sched.contextCount)
            SchedAllDue(TimeGetOsMs());
        else
            signal = s_sched.ending == 0;
    }
    if (signal)
        Os()->signalMain();
}

void EventSetTickRate(uint32_t rate) {
    s_sched.tickRate.store(rate);
    // Rounded down: a rate of 60 gives 16666 microseconds. A rate of 0 turns pacing off.
    s_sched.tickPeriod.store(rate ? 1000000ull / rate : 0);
}

bool EventIsPlayback() {
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    return context && (context->flags & EVENT_CONTEXT_PLAYBACK);
}

void EventSetContextValue(uint32_t mapId) {
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    if (context)
        context->mapId = mapId;
}

void EventSetShutdownCallback(EventShutdownProc proc) {
    s_sched.shutdown.store(proc);
}

bool EventFormatCrashNote(char* text, uint32_t capacity) {
    EventContext* context = PropContextGet() ? EventGetContext() : nullptr;
    if (!context || !(context->kind & EVENT_CONTEXT_INTERACTIVE) || !capacity)
        return false;
    // Measured up to the start of the latest step, not to the moment of the call: 3725000 ms gives
    // 3725 s, printed as 01:02:05.
    const uint32_t seconds = (context->stepTime - context->beginTime) / 1000;
    snprintf(text, capacity, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n",
             context->mapId, context->flags, seconds / 3600, seconds / 60 % 60, seconds % 60);
    return true;
}

// Can bring a due time forward but never put it off. Takes the scheduler lock, so it must not be
// called with that lock held.
void EventWakeContext(EventContext* context, uint32_t wakeTime) {
    std::lock_guard<std::mutex> guard(s_sched.lock);
    if (!context->schedLink.IsLinked()) {
        // Running: the scheduler would overwrite the due time when it queues the context
        // again, so the wake is kept aside and applied then.
        if (!context->wakePending || int32_t(wakeTime - context->wakeTime) < 0) {
            context->wakePending = true;
            context->wakeTime = wakeTime;
        }
        return;
    }
    // The signed difference orders times across the clock's wrap: a due time of 0x10 against a
    // wake at 0xFFFFFFF0 gives 32, so the wake is earlier and applies.
    if (int32_t(uint32_t(context->schedLink.Priority().due) - wakeTime) >= 0)
        SchedSetDue(context, wakeTime);
}

// The order is fixed: input state, the context's own state, the recorder, then the handlers.
// Handlers thus see the new time and flags, and the record precedes whatever they cause.
void EventProcess(EventContext* context, uint32_t mode, uint32_t id, uint32_t bytes,
                  const void* data) {
    if (const auto inputState = Hooks().inputState)
        inputState(context, id, bytes, data);
    void* result = nullptr;
    switch (id) {
    case EVENT_UPDATE: {
        uint32_t ms = 0;
        if (bytes >= sizeof(ms))
            std::memcpy(&ms, data, sizeof(ms));
        context->eventTime = TimeContextAdvance(ms);
        break;
    }
    case EVENT_RENDER:
        // Due timers fire before this render is recorded and dispatched.
        EventTimersFire(context, context->eventTime);
        context->maxWait = EVENT_MAX_WAIT;
        context->renderResult[0] = context->renderResult[1] = 0;
        // Handlers get this buffer to write into. It is cleared first, so a render that writes
        // nothing leaves zeros and not the previous result.
        result = context->renderResult;
        break;
    case EVENT_CONTEXT_CREATE: {
        EventCreatePayload payload;
        ASSERTMSG(bytes >= sizeof(payload), "bytes >= sizeof(EventCreatePayload)");
        std::memcpy(&payload, data, sizeof(payload)); // u64 at 4-byte alignment
        // The clock starts from the payload and not from the present time, so a create event
        // replayed from a log restores the logged start.
        TimeContextSet(payload.fileTime, payload.startMs);
        context->flags |= EVENT_CONTEXT_CREATED;
        context->eventTime = context->createTime = payload.startMs;
        break;
    }
    case EVENT_CLOSE:
        context->flags |= EVENT_CONTEXT_CLOSED;
        break;
    case EVENT_PLAYBACK_END:
        context->flags |= EVENT_CONTEXT_PLAYBACK_ENDED;
        break;
    case EVENT_RENDER_RESULT: {
        uint32_t mismatch[4] = {};
        if (bytes >= 8)
            std::memcpy(mismatch, data, 8);
        // The payload holds a logged result, compared with the one the latest render left here.
        // Logged 5, 9 against own 5, 8 dispatches 5, 9, 5, 8. A payload under 8 bytes compares as
        // zeros.
        if (mismatch[0] != context->renderResult[0] || mismatch[1] != context->renderResult[1]) {
            mismatch[2] = context->renderResult[0];
            mismatch[3] = context->renderResult[1];
            EventDispatch(context, mode, EVENT_REPLAY_MISMATCH, sizeof(mismatch), mismatch,
                          nullptr);
        }
        break;
    }
    default:
        break;
    }
    if (const auto record = Hooks().record)
        record(context, mode, id, bytes, data);
    // Ids from EVENTS up are recorded but reach no handler.
    if (id < EVENTS)
        EventDispatch(context, mode, id, bytes, data, result);
}

// Runs one step and leaves the context's property context current. On false the context has been
// freed and must not be touched.
bool EventContextStep(EventContext* context, uint32_t now) {
    // The unsigned difference holds across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. A clock 10
    // ms back gives 0, and a long gap is cut to EVENT_MAX_WAIT.
    uint32_t elapsed = now - context->stepTime;
    if (int32_t(elapsed) < 0)
        elapsed = 0; // the clock went backwards
    else if (elapsed > EVENT_MAX_WAIT)
        elapsed = EVENT_MAX_WAIT;
    context->stepTime = now;
    PropContextSet(context->property);

    const auto pumpInput = Hooks().pumpInput;
    if ((context->kind & EVENT_CONTEXT_INTERACTIVE) && pumpInput)
        pumpInput(context);

    const auto replay = Hooks().replay;
    // Quit comes before replay and queued events, so the close is processed at once even when
    // other events are pending.
    if (s_sched.quit.load()) {
        ProcessMade(context, EVENT_CLOSE, 0, nullptr);
    } else if (replay && (context->playbackSource || !context->replayQueue.IsEmpty())) {
        replay(context);
    } else if ((context->kind & EVENT_CONTEXT_PLAYBACK) &&
               (context->kind & EVENT_CONTEXT_CLOSE_AT_END)) {
        ProcessMade(context, EVENT_CLOSE, 0, nullptr); // the log has run out
    } else if (!(context->flags & EVENT_CONTEXT_CREATED)) {
        EventDrainQueue(context); // the create event is its first record
    } else {
        ProcessMade(context, EVENT_UPDATE, sizeof(elapsed), &elapsed);
        EventDrainQueue(context);
        // A close drained from the queue leaves out the render. The result goes straight to the
        // recorder, since EventProcess would only compare it with itself.
        if (!(context->flags & EVENT_CONTEXT_CLOSED)) {
            ProcessMade(context, EVENT_RENDER, sizeof(elapsed), &elapsed);
            if (const auto record = Hooks().record)
                record(context,
                       (context->kind & EVENT_CONTEXT_PLAYBACK) ? 0u : uint32_t(EVENT_MODE_SOURCE),
                       EVENT_RENDER_RESULT, sizeof(context->renderResult), context->renderResult);
        }
    }

    if (context->flags & EVENT_CONTEXT_CLOSED) {
        ContextEnd(context);
        return false;
    }
    return true;
}

// One pass of a worker: runs the contexts that were due when it began and returns how many
// milliseconds the worker may sleep, 0xFFFFFFFF when the queue is empty.
uint32_t EventScheduleContexts(uint32_t now, uint32_t threadToken) {
    ASSERTMSG(threadToken, "threadId");
    const EventOsProcs* os = Os();
    const uint32_t pass = s_sched.sequence.fetch_add(1);
    uint32_t sleep = 0xFFFFFFFF;
    bool haveNext = false;
    uint32_t nextDue = 0;
    bool interactive = false;

    std::unique_lock<std::mutex> lock(s_sched.lock);
    while (EventContext* context = s_sched.queue.Head()) {
        const bool isInteractive = (context->kind & EVENT_CONTEXT_INTERACTIVE) != 0;
        const uint64_t period = s_sched.tickPeriod.load();
        if (isInteractive) {
            // The first worker to reach an interactive context keeps it. Another worker finding it
            // at the head stops there, without looking at contexts behind it, and tries again in 1
            // ms.
            if (context->boundThread && context->boundThread != threadToken) {
                sleep = 1;
                break;
            }
            context->boundThread = threadToken;
            interactive = true;
            sleep = 0;
        } else {
            // Earlier steps in this pass may have taken time, so the clock is read anew.
            now = TimeGetOsMs();
        }

        const PriDueSeq due = context->schedLink.Priority();
        const int32_t wait = int32_t(uint32_t(due.due) - now);
        // The sequence test ends the pass at a context queued since it began: with pass 7, one
        // re-queued as 8 waits for the next call. Without it, a context that is always due would
        // hold the worker here.
        if (int32_t(due.sequence - pass) >= 0 || wait > 0) {
            // Signed: an unsigned test would spin across the clock's wrap.
            sleep = wait > 0 ? uint32_t(wait) : 0;
            if (isInteractive && !period)
                sleep = 0;
            // Paced: the counter, finer than the due time's milliseconds, says how long the
            // nap may be, so that one nap reaches the next tick.
            if (isInteractive && period) {
                const int64_t remaining = TickRemaining(os, context, os->counter(), period);
                sleep = remaining > EVENT_BUSY_WAIT_US ? NapMs(remaining) : 0;
            }
            break;
        }

        if (isInteractive && period) {
            uint64_t counter = os->counter();
            int64_t remaining = TickRemaining(os, context, counter, period);
            if (remaining > EVENT_BUSY_WAIT_US) {
                sleep = NapMs(remaining);
                break;
            }
            // Spins with the scheduler lock held, so the busy-wait limit also bounds how long
            // other threads are kept out.
            while (remaining > 0) {
                counter = os->counter();
                remaining = TickRemaining(os, context, counter, period);
            }
            // Keep the cadence: a step that comes late by less than a period counts from the
            // tick it was due at, so scheduling delays do not lower the rate.
            if (context->lastTick && uint64_t(-remaining) < period)
                context->lastTick += UsToCounter(os, period);
            else
                context->lastTick = counter;
        }

        s_sched.queue.RemoveNode(context);
        // Cleared under the lock as the context leaves the queue. From here until it is queued
        // again, EventWakeContext finds it unlinked and notes the wake instead.
        context->wakePending = false;
        lock.unlock();
        const bool alive = EventContextStep(context, now);
        uint32_t newDue = 0;
        if (alive)
            newDue = NextDue(context);
        lock.lock();

        if (alive) {
            // Read after locking again, so a wake that came after NextDue had chosen its time
            // still counts. The earlier of the two wins.
            if (context->wakePending && int32_t(context->wakeTime - newDue) < 0)
                newDue = context->wakeTime;
            context->wakePending = false;
            context->schedLink.SetPriority(
                PriDueSeq{int32_t(newDue), s_sched.sequence.fetch_add(1)});
            s_sched.queue.Insert(context);
        }
        // Tests the copy taken before the step, because the context may be gone by now.
        if (isInteractive) {
            if (alive && period) {
                const int64_t remaining = TickRemaining(os, context, os->counter(), period);
                if (remaining > EVENT_BUSY_WAIT_US)
                    sleep = NapMs(remaining);
            }
        } else if (EventContext* head = s_sched.queue.Head()) {
            haveNext = true;
            nextDue = uint32_t(head->schedLink.Priority().due);
        }
    }
    lock.unlock();
    // The last step left its property context current on this thread, and that one may already
    // have been destroyed.
    PropContextSet(nullptr);

    // The interactive worker naps here, with the lock released, and returns 0 so that it is called
    // again at once.
    if (interactive && sleep) {
        os->sleep(sleep);
        sleep = 0;
    }
    ASSERTMSG(!interactive || !sleep, "!isInteractive || !sleep");
    if (haveNext) {
        const int32_t wait = int32_t(nextDue - now);
        if (wait > 0) {
            if (uint32_t(wait) < sleep)
                sleep = uint32_t(wait);
            // After running a non-interactive context the worker comes back within 16 ms, even
            // when the next one is due much later.
            if (sleep > 16)
                sleep = 16;
        } else {
            sleep = 0;
        }
    }
    return sleep;
}

// Needs all contexts gone. The sequence counter runs on, which does no harm because it is compared
// by difference.
void EventResetForTest() {
    std::lock_guard<std::mutex> guard(s_sched.lock);
    ASSERTMSG(!s_sched.contextCount, "!s_contextCount");
    s_sched.quit.store(false);
    s_sched.tickRate.store(0);
    s_sched.tickPeriod.store(0);
    s_sched.shutdown.store(nullptr);
}

uint32_t EventContextCountForTest() {
    std::lock_guard<std::mutex> guard(s_sched.lock);
    return s_sched.contextCount;
}

bool EventQuitRequested() {
    return s_sched.quit.load();
}
