// Private state of the event layer: the queue of posted events, handler nodes, timers, the
// context record and the seams through which it reaches the OS layer and the input,
// recording and graphics-device modules.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/priqueue.h"
#include "event/event.h"
#include "event/hooks.h"
#include "os/osinput.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct PropContext;

// --- Queue of posted events -------------------------------------------------------------

// Bit 15 of a stored id marks a source event.
constexpr uint16_t EVENT_SOURCE_FLAG = 0x8000;
constexpr uint32_t EVENT_CHUNK_BYTES = 8192;
constexpr uint32_t EVENT_CHUNK_ROUND = 1024;

struct EventQueueHdr {
    uint16_t id;   // bit 15: EVENT_SOURCE_FLAG
    uint16_t size; // payload bytes
};
static_assert(sizeof(EventQueueHdr) == 4);

struct EventQueueChunk {
    CLink link;
    uint8_t* curr; // read position
    uint8_t* end;  // write end
    uint32_t dataSize;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint32_t Free() { return uint32_t(Data() + dataSize - end); }
};

// One record taken out by a reader.
struct EventQueueRecord {
    uint32_t id;
    uint32_t bytes;
    bool source;
    const void* data; // null when bytes is 0
};

class CEventQueueReader;

class CEventQueue {
  public:
    enum : uint32_t {
        FLAG_CLOSED = 0x1,
        FLAG_SOURCE = 0x2,
    };

    CEventQueue();
    ~CEventQueue();
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    // One record whose payload is data followed by data2. False when the queue is closed or the
    // payload does not fit the record's 16-bit size (logged; nothing is stored).
    bool Post(uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2, const void* data2,
              bool source);
    bool Post(uint32_t id, uint32_t bytes, const void* data);
    // EVENT_APP_MSG {code, postInPlayback, total} followed by each piece.
    bool PostPieces(uint32_t postInPlayback, uint32_t code, unsigned count, const uint32_t* sizes,
                    const void* const* pieces);

    bool IsEmpty();
    bool IsClosed();
    uint32_t PendingBytes();
    void SetSourceMode(bool on);

    // Counts for tests.
    unsigned ActiveChunkCount();
    unsigned FreeChunkCount();
    uint32_t TailChunkSize(); // data size of the last active chunk, 0 when none
    // Whether the bytes appear anywhere in the data of a chunk on the free list.
    bool FreeChunksHoldForTest(const void* bytes, uint32_t size);

  private:
    friend class CEventQueueReader;

    // Under the lock: a chunk at the end of the active list with room for `total` bytes.
    EventQueueChunk* ChunkFor(uint32_t total);
    void Recycle(EventQueueChunk* chunk);

    uint32_t m_flags;
    CList<EventQueueChunk> m_active;
    CList<EventQueueChunk> m_free;
    CList<CEventQueueReader> m_readers;
    std::mutex m_lock;
};

// Takes every queued chunk at once, so writers never wait for a drain. Only the context's own
// step reads its queues.
class CEventQueueReader {
  public:
    CEventQueueReader() : m_queue(nullptr), m_chunks(LINK_OFFSET(EventQueueChunk, link)) {}
    ~CEventQueueReader();

    void BeginRead(CEventQueue* queue);
    bool Next(EventQueueRecord* record);
    // Steps back over the record just read (4-byte payloads only).
    void Unget(uint32_t bytes);
    void EndRead();

  private:
    friend class CEventQueue;
    CEventQueue* m_queue;
    CList<EventQueueChunk> m_chunks;
    CLink m_link;
};

// --- Handlers and timers ----------------------------------------------------------------

struct EventHandlerNode {
    enum : uint32_t {
        MARKER_HANDLER = 0,
        MARKER_CURSOR = 1,
    };
    uint32_t marker;
    EventHandler handler;
    int32_t priority;
    CLink link;
};

struct EventTimerGroup;
struct EventTimer {
    EventHandler handler;
    uint32_t param;
    uint32_t startTime;
    CPriLink<int32_t> link; // priority: the due time
    // The pending timers of the same handler and param, due first on top, so that a kill
    // finds its timer without scanning the queue.
    EventTimerGroup* group;
    CPriLink<PriDueSeq> groupLink; // due time and set order
};
using EventTimerQueue = PriQueue<EventTimer, int32_t, PriOrderWrap>;

// One per (handler, param) with pending timers; freed with its last timer.
struct EventTimerGroup {
    EventTimerGroup() : timers(4, LINK_OFFSET(EventTimer, groupLink)) {}
    EventHandler handler;
    uint32_t param;
    CHashLink hashLink;
    PriQueue<EventTimer, PriDueSeq, PriOrderDueSeqWrap> timers;
    EventTimerGroup* nextSpare = nullptr; // kept with its queue's block for the next key
};
// A freed timer record kept for reuse: contexts set and free timers all the time.
struct EventTimerSpare {
    EventTimerSpare* next;
};

// A context's timer groups by handler and param. It may grow past the default slot limit:
// a context can hold many thousands of pending timers.
constexpr unsigned EVENT_TIMER_INDEX_MAX_SLOTS = 65536;

// --- Context record ---------------------------------------------------------------------

enum : uint32_t {
    EVENT_CONTEXT_INTERACTIVE = 0x1,
    EVENT_CONTEXT_PLAYBACK = 0x4,
    EVENT_CONTEXT_CLOSE_AT_END = 0x10,
    EVENT_CONTEXT_CREATED = 0x40,
    EVENT_CONTEXT_CLOSED = 0x80,
    EVENT_CONTEXT_REPLAYED = 0x100,
    EVENT_CONTEXT_SOURCE = 0x200,
    EVENT_CONTEXT_PLAYBACK_ENDED = 0x800,
};

constexpr uint32_t EVENT_MAX_WAIT = 600000;
// How long a replay waits for a recorded completion (a download) before it gives up: a
// damaged log may name a request the replay never makes.
constexpr uint32_t EVENT_REPLAY_WAIT_LIMIT = 120000;
constexpr uint32_t EVENT_RECORD_LIMIT = 0x500000;
constexpr uint32_t EVENT_RECORD_NAME_CHARS = 260;

// A block of log records; the data follows the header.
struct EventLogChunk {
    CLink link;
    uint32_t used;
    uint32_t dataSize;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// The records a context has recorded so far (recording.cpp).
struct EventLogRecorder {
    EventLogRecorder() : chunks(LINK_OFFSET(EventLogChunk, link)), used(0), limit(0) {}
    ~EventLogRecorder();
    CList<EventLogChunk> chunks;
    uint32_t used;
    uint32_t limit;
};

struct EventContext {
    EventContext();
    ~EventContext();

    uint32_t flags;
    // Interactive and playback bits, fixed at creation; read by other threads when they post.
    uint32_t kind;
    PropContext* property;
    CList<EventHandlerNode> handlers[EVENTS];
    CEventQueue queue;
    CEventQueue replayQueue;
    EventTimerQueue timers;
    CHashTable<EventTimerGroup> timerGroups;
    uint32_t timerSequence;       // set order of the timers, for ties within a group
    EventTimerSpare* spareTimers; // as many as were ever pending at once, at most
    EventTimerGroup* spareGroups;
    CPriLink<PriDueSeq> schedLink; // due time and sequence number, under the scheduler lock
    uint32_t renderResult[2];
    uint32_t maxWait;
    uint32_t stepTime;
    uint32_t beginTime;
    uint32_t eventTime;
    uint32_t createTime;
    uint64_t lastTick;
    uint32_t mapId;
    void* playbackSource;
    std::mutex lock; // guards signalled
    CArray<uint32_t> signalled;
    uint32_t awaitedId;
    uint32_t awaitSince; // step time at which the replay began to wait for awaitedId
    uint32_t boundThread;
    // A wake that came while the context was out of the scheduler queue (running); applied
    // when the scheduler queues it again. Under the scheduler lock.
    bool wakePending;
    uint32_t wakeTime;
    uint32_t recordLimit;
    char16_t recordFile[EVENT_RECORD_NAME_CHARS];
    EventLogRecorder recorder;
    // A secret (a password) is being typed: the recording keeps no character of it.
    bool secretInput = false;
    // Keys pressed while a secret was typed, recorded as the '*' key: their release is
    // recorded so too, even once the field has lost the focus, or it would name the key.
    bool secretKeyDown[KEYS] = {};
    // Keys whose press was recorded as itself and not yet released: a repeat of one while a
    // secret is typed is left out, so that its release, recorded as itself, ends that press.
    bool plainKeyDown[KEYS] = {};
};

// Creation with explicit flags (EVENT_CONTEXT_*), for contexts that are not interactive.
void EventContextCreateFlags(uint32_t flags, EventHandler createHandler, uint32_t bytes,
                             const void* data, const char16_t* recordFilename);
// Processes an event: input state, effect on the context, recording, dispatch.
void EventProcess(EventContext* context, uint32_t mode, uint32_t id, uint32_t bytes,
                  const void* data);
void EventDispatch(EventContext* context, uint32_t mode, uint32_t id, uint32_t bytes,
                   const void* data, void* result);
// Drains the context's queue, processing every record.
void EventDrainQueue(EventContext* context);
// One step; false when the context ended in it.
bool EventContextStep(EventContext* context, uint32_t now);
// Moves the context's scheduled time earlier (never later).
void EventWakeContext(EventContext* context, uint32_t wakeTime);

// EventSetTimer and EventKillTimer on a given context.
void EventTimerSet(EventContext* context, float seconds, EventHandler handler, uint32_t param);
void EventTimerKill(EventContext* context, EventHandler handler, uint32_t param);
void EventTimersFire(EventContext* context, uint32_t eventTime);
// False when no timer is pending.
bool EventTimersEarliest(EventContext* context, uint32_t* due);
void EventTimersFree(EventContext* context);

// --- Seams ------------------------------------------------------------------------------

// The OS procedures and the input and recording hooks: event/hooks.h.

// Tests: forget the quit flag, the tick rate and the shutdown callback (no context may live).
void EventResetForTest();
uint32_t EventContextCountForTest();
bool EventQuitRequested();
