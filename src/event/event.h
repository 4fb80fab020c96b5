// Event contexts: the engine's unit of execution. Each context owns a queue of posted events,
// handler lists per event id, one-shot timers and a simulated clock; the scheduler steps every
// due context on the OS layer's worker threads. Any thread may post to a context or ask the
// program to quit; everything else runs inside the owning context's step.
#pragma once

#include <cstdint>

struct EventContext;

enum EventId : uint32_t {
    EVENT_ACTIVATE_APP = 0,
    EVENT_UPDATE = 1,
    EVENT_RENDER = 2,
    EVENT_CHAR = 3,
    EVENT_CONTEXT_CREATE = 4,
    EVENT_MOUSE_RELATIVE = 5,
    EVENT_CLOSE = 6,
    EVENT_REPLAY_MISMATCH = 7,
    EVENT_APP_8000 = 8,
    EVENT_APP_8001 = 9,
    EVENT_IME_CANDIDATES = 15,
    EVENT_IME_CANDIDATES_CLOSE = 16,
    EVENT_IME_CANDIDATES_OPEN = 17,
    EVENT_APP_CHAR = 18,
    EVENT_IME_LANGUAGE = 19,
    EVENT_IME_READING = 20,
    EVENT_IME_READING_CLOSE = 21,
    EVENT_IME_SELECTION = 22,
    EVENT_IME_COMPOSITION = 23,
    EVENT_TICK = 24,
    EVENT_KEY_DOWN = 25,
    EVENT_KEY_UP = 26,
    EVENT_FOCUS_LOST = 27,
    EVENT_MOUSE_MOVE_RELATIVE = 28,
    EVENT_MOUSE_DOWN = 29,
    EVENT_MOUSE_LEAVE = 30,
    EVENT_MOUSE_MOVE = 31,
    EVENT_MOUSE_UP = 32,
    EVENT_MOUSE_WHEEL = 33,
    EVENT_WINDOW_MOVE = 34,
    EVENT_APP_MSG = 35,
    EVENT_FOCUS_GAINED = 36,
    EVENT_WINDOW_SIZE = 37,
    EVENT_PLAYBACK_END = 38,
    EVENT_TIMER = 39,
    EVENT_REQUEST_DONE = 40,  // queued and logged only
    EVENT_RENDER_RESULT = 41, // logged only
};

// Ids below EVENTS can have handlers (EVENT_TIMER excepted); EVENT_IDS counts every id.
constexpr uint32_t EVENTS = 40;
constexpr uint32_t EVENT_IDS = 42;

// Payload size of each id as the event log checks it; EVENT_SIZE_VAR for variable payloads.
constexpr uint32_t EVENT_SIZE_VAR = 0xFFFFFFFF;
uint32_t EventPayloadSize(uint32_t id);

// EventHdr::mode bits.
enum : uint32_t {
    EVENT_MODE_REPLAYED = 0x1, // replayed from an event log
    EVENT_MODE_SOURCE = 0x2,   // entered a live (non-playback) context
};

struct EventHdr {
    uint32_t mode;
    uint32_t id;
    uint32_t bytes; // payload size
    int* stop;      // set *stop nonzero to keep the later handlers from the event; null for timers
    void* result;   // EVENT_RENDER: the context's render result (two u32); otherwise null
};

// data is the payload, null when it is empty. Payloads lie at 4-byte alignment: read wider
// fields with memcpy.
using EventHandler = void (*)(const EventHdr* hdr, const void* data);

// Payloads.
struct EventCreatePayload {
    uint64_t fileTime; // UTC, 100-ns units since 1601
    uint32_t startMs;  // scheduler time at creation
    uint32_t bytes;    // create data that follows
};
static_assert(sizeof(EventCreatePayload) == 16);

struct EventAppMsgPayload {
    uint32_t code;
    uint32_t postInPlayback;
    uint32_t bytes; // data that follows
};
static_assert(sizeof(EventAppMsgPayload) == 12);

struct EventTimerPayload {
    uint32_t param;
    float elapsed; // seconds between setting and firing, on the context clock
};
static_assert(sizeof(EventTimerPayload) == 8);

struct EventMousePayload {
    uint32_t button;
    uint32_t flag;
    float x; // window units, 0 to 1
    float y;
    uint32_t heldButtons;
    uint32_t modifiers;
};
static_assert(sizeof(EventMousePayload) == 24);

// EVENT_KEY_DOWN, EVENT_KEY_UP.
struct EventKeyPayload {
    uint32_t key;  // engine key code, below KEYS
    uint32_t flag; // repeat: 0x4000 when the key was already down
    uint32_t modifiers;
};
static_assert(sizeof(EventKeyPayload) == 12);

// EVENT_CHAR, EVENT_APP_CHAR.
struct EventCharPayload {
    uint32_t code; // UTF-16 unit in the low 16 bits
    uint32_t flag;
    uint32_t modifiers;
};
static_assert(sizeof(EventCharPayload) == 12);

// EVENT_IME_LANGUAGE {x, code, flag} and EVENT_IME_SELECTION {caret, start, end}.
struct EventImePayload {
    uint32_t x;
    uint32_t code;
    uint32_t flag;
};
static_assert(sizeof(EventImePayload) == 12);

// EVENT_WINDOW_MOVE.
struct EventWindowMovePayload {
    int32_t x;
    int32_t y;
};
static_assert(sizeof(EventWindowMovePayload) == 8);

// EVENT_WINDOW_SIZE.
struct EventWindowSizePayload {
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(EventWindowSizePayload) == 8);

// A record's size field is 16 bits.
constexpr uint32_t EVENT_MAX_PAYLOAD = 0xFFFF;
constexpr uint32_t EVENT_MAX_APP_MSG_DATA = EVENT_MAX_PAYLOAD - sizeof(EventAppMsgPayload);

// Registers the event context's property slot; the program's assembly calls it before the
// first context is created. Calling it again changes nothing.
void EventRegister();

// Contexts.
void EventContextCreate(EventHandler createHandler, uint32_t bytes, const void* data,
                        const char16_t* recordFilename);
void EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFilename);
EventContext* EventContextGetActive();
// The calling thread's context, or null (no property context needed).
EventContext* EventGetContext();
void EventContextClose();
void EventRequestQuit();
void EventSetTickRate(uint32_t rate);
bool EventIsPlayback();
void EventSetContextValue(uint32_t mapId);
using EventShutdownProc = void (*)();
void EventSetShutdownCallback(EventShutdownProc proc);

// The scheduler, an idle procedure of the worker threads: now is the worker's millisecond
// time, threadToken its number (1 or 2). Returns how long the worker may wait: 0 at once,
// 0xFFFFFFFF without limit.
uint32_t EventScheduleContexts(uint32_t now, uint32_t threadToken);

// Handlers of the calling thread's context, called in descending priority, equal priorities
// in registration order. Either call may be made from inside a handler.
void EventRegisterHandler(uint32_t id, EventHandler handler, int32_t priority);
void EventUnregisterHandler(uint32_t id, EventHandler handler);

// Posts EVENT_APP_MSG {code, postInPlayback, bytes} + data from any thread. False for a
// null context, a closed queue, or data above EVENT_MAX_APP_MSG_DATA bytes.
bool EventContextPost(EventContext* context, uint32_t postInPlayback, uint32_t code,
                      const void* data, uint32_t bytes);

// One-shot timers on the calling thread's context clock; they fire just before EVENT_RENDER.
void EventSetTimer(float seconds, EventHandler handler, uint32_t param);
void EventKillTimer(EventHandler handler, uint32_t param);

// The interactive context's crash-report note ("Game Context"): false when the calling thread
// runs no interactive context.
bool EventFormatCrashNote(char* text, uint32_t capacity);
