/*
 * Turns OS input records into queued events and keeps the input state that the program can query.
 * EventInputPump collects the records and EventInputTranslate updates s_input and posts the
 * events; EventInputUpdateState later copies key, mouse and size events into s_asyncState. The two
 * states differ while events wait in the queue: translation relies on s_input, whereas the key,
 * button and window size queries answer from s_asyncState. Relative mouse mode begins in
 * EventBeginRelativeMouse, which consults both, and ends when its buttons go up or capture is
 * lost.
 */
#include "event/input.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "event/event_local.h"

#include <cstring>
#include <limits>

namespace {

// Follows the OS records; touched only by the interactive context's thread.
struct InputState {
    CBitArray keys;
    uint32_t modifiers = 0;
    // Bit n is set while button n is held; MouseDown and MouseUp use it to drop repeated or
    // unmatched records.
    uint32_t buttons = 0;
    uint32_t relativeButtons = 0; // nonzero: relative mode
    // Last absolute position as a fraction of the window size, not in pixels; x may hold
    // NO_POSITION.
    float x = 0.0f;
    float y = 0.0f;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t imeCode = 0;
    uint32_t imeFlag = 0;
};
InputState s_input;

// Follows the events as they are dispatched.
struct AsyncState {
    CBitArray keys;
    uint32_t modifiers = 0;
    float x = 0.0f;
    float y = 0.0f;
    // The whole held-button mask from the latest mouse event, replaced rather than merged.
    uint32_t buttonState = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
AsyncState s_asyncState;

// PosX yields finite values only, so while x holds this, the next absolute move cannot look
// unchanged and is posted.
constexpr float NO_POSITION = std::numeric_limits<float>::infinity();

// Block layouts of the input-method layer.
constexpr uint32_t IME_CANDIDATE_HEAD = 32;   // eight words; the eighth is the string bytes
constexpr uint32_t IME_READING_HEAD = 16;     // four words; the fourth is the string bytes
constexpr uint32_t IME_COMPOSITION_HEAD = 32; // eight words; the last two: text and run bytes

// Only queues the event; handlers run when the queue is drained.
void Post(EventContext* context, uint32_t id, uint32_t bytes = 0, const void* data = nullptr) {
    context->queue.Post(id, bytes, data);
}

// In an 800-pixel window, px 400 gives 0.5. Before the first window size record the width is 0 and
// the result is 0 instead of a division by zero.
float PosX(int32_t px) {
    return s_input.width ? float(px) / float(s_input.width) : 0.0f;
}
// Flips the axis so that y grows upwards: with height 600, the bottom row 599 gives 1 - 600/600 =
// 0 and row 0 gives about 0.998. The sum is done in 64 bits because py + 1 could overflow an
// int32_t.
float PosY(int32_t py) {
    return s_input.height ? 1.0f - float(int64_t(py) + 1) / float(s_input.height) : 0.0f;
}

// The modifiers come from s_input, but the held mask is the caller's, since CaptureLost reports 0
// while s_input still has buttons set.
void PostMouse(EventContext* context, uint32_t id, uint32_t button, uint32_t flag, float x, float y,
               uint32_t held) {
    const EventMousePayload payload = {button, flag, x, y, held, s_input.modifiers};
    Post(context, id, sizeof(payload), &payload);
}

// Does no bounds check: the caller must know that the block holds 4 * index + 4 bytes. Copying
// avoids any demand on the block's alignment.
uint32_t Word(const void* block, uint32_t index) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(block) + 4 * index, sizeof(value));
    return value;
}

// The data sizes in a block's head come from the input-method layer; they are checked
// against the block before anything is copied.
bool BlockHolds(void* block, uint32_t head, uint64_t tail) {
    const size_t size = MemSize(block);
    // The size is compared with head first, so the subtraction cannot wrap. A 40-byte block with a
    // 32-byte head accepts a tail of up to 8.
    if (size >= head && tail <= size - head)
        return true;
    LogMsg(LOG_ERROR, "Input-method block of %u bytes cannot hold %u + %I64u bytes; dropped",
           unsigned(size), head, tail);
    return false;
}

// Candidate and reading blocks: the head followed by the data bytes it counts.
void PostBlock(EventContext* context, uint32_t id, void* block, uint32_t head, uint32_t countWord) {
    if (!block)
        return;
    // The count word lies inside the head, so the head must be known to fit before Word reads it.
    if (MemSize(block) >= head) {
        const uint32_t n = Word(block, countWord);
        if (BlockHolds(block, head, n))
            Post(context, id, head + n, block);
    } else {
        // Certain to fail here; called for its log message.
        BlockHolds(block, head, 0);
    }
    MemFree(block);
}

// The composition's head, then the data byte count, then the text and the runs.
void PostComposition(EventContext* context, void* block) {
    if (!block)
        return;
    if (MemSize(block) >= IME_COMPOSITION_HEAD) {
        // Added in 64 bits, because two large 32-bit counts could wrap to a small sum and pass the
        // check.
        const uint64_t n = uint64_t(Word(block, 6)) + Word(block, 7);
        if (BlockHolds(block, IME_COMPOSITION_HEAD, n)) {
            uint8_t head[IME_COMPOSITION_HEAD + 4];
            std::memcpy(head, block, IME_COMPOSITION_HEAD);
            const uint32_t n32 = uint32_t(n);
            std::memcpy(head + IME_COMPOSITION_HEAD, &n32, sizeof(n32));
            context->queue.Post(EVENT_IME_COMPOSITION, sizeof(head), head, n32,
                                static_cast<uint8_t*>(block) + IME_COMPOSITION_HEAD,
                                !(context->kind & EVENT_CONTEXT_PLAYBACK));
        }
    } else {
        BlockHolds(block, IME_COMPOSITION_HEAD, 0);
    }
    MemFree(block);
}

// Keeps the low 16 bits of the code and adds the modifiers tracked from earlier key records.
void PostChar(EventContext* context, uint32_t id, const OsInputRecord* record) {
    const EventCharPayload payload = {record->code & 0xFFFF, record->flag, s_input.modifiers};
    Post(context, id, sizeof(payload), &payload);
}

void PostIme(EventContext* context, uint32_t id, const OsInputRecord* record) {
    const EventImePayload payload = {uint32_t(record->x), record->code, record->flag};
    Post(context, id, sizeof(payload), &payload);
}

// The state changes before the payload is built, so pressing a modifier key reports its own bit as
// set. A key that is already down is posted again, unlike a repeated mouse button.
void KeyDown(EventContext* context, uint32_t key, uint32_t flag) {
    s_input.keys.SetBit(key);
    // The modifier keys are numbered from 0 to KEY_SHIFT, and the key number doubles as the bit
    // number.
    if (key <= KEY_SHIFT)
        s_input.modifiers |= 1u << key;
    const EventKeyPayload payload = {key, flag, s_input.modifiers};
    Post(context, EVENT_KEY_DOWN, sizeof(payload), &payload);
}

void KeyUp(EventContext* context, uint32_t key, uint32_t flag) {
    // A key-up without a recorded key-down is dropped, for instance after Deactivate has already
    // released the key.
    if (!s_input.keys.TestBit(key)) {
        // Print Screen arrives only as a key-up.
        if (key != KEY_PRINT_SCREEN)
            return;
        // Supplies the missing key-down, so handlers still see a down and up pair.
        KeyDown(context, key, 0);
    }
    s_input.keys.ClearBit(key);
    if (key <= KEY_SHIFT)
        s_input.modifiers &= ~(1u << key);
    const EventKeyPayload payload = {key, flag, s_input.modifiers};
    Post(context, EVENT_KEY_UP, sizeof(payload), &payload);
}

// The caller has checked that the code is below BUTTONS, which the shift relies on.
void MouseDown(EventContext* context, const OsInputRecord* record) {
    const uint32_t bit = 1u << record->code;
    if (s_input.buttons & bit)
        return;
    // The record's coordinates are not used in relative mode; x is marked as unknown and y keeps
    // its old value.
    if (s_input.relativeButtons) {
        s_input.x = NO_POSITION;
    } else {
        s_input.x = PosX(record->x);
        s_input.y = PosY(record->y);
    }
    s_input.buttons |= bit;
    PostMouse(context, EVENT_MOUSE_DOWN, record->code, record->flag, s_input.x, s_input.y,
              s_input.buttons);
}

void MouseMove(EventContext* context, const OsInputRecord* record) {
    // In relative mode the record carries a movement, scaled by the window size: x 8 in a width of
    // 800 gives 0.01. The y part is negated to match PosY, in 64 bits because the lowest int32_t
    // has no positive counterpart. The stored position stays as it was.
    if (s_input.relativeButtons) {
        const float dx = s_input.width ? float(record->x) / float(s_input.width) : 0.0f;
        const float dy = s_input.height ? float(-int64_t(record->y)) / float(s_input.height) : 0.0f;
        PostMouse(context, EVENT_MOUSE_MOVE_RELATIVE, EVENT_BUTTON_NONE, 0, dx, dy,
                  s_input.buttons);
        return;
    }
    const float x = PosX(record->x);
    const float y = PosY(record->y);
    // A move that ends at the stored position produces no event.
    if (x == s_input.x && y == s_input.y)
        return;
    s_input.x = x;
    s_input.y = y;
    PostMouse(context, EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, 0, x, y, s_input.buttons);
}

void PostRelative(EventContext* context, uint32_t value) {
    Post(context, EVENT_MOUSE_RELATIVE, sizeof(value), &value);
}

void MouseUp(EventContext* context, const OsInputRecord* record) {
    const uint32_t bit = 1u << record->code;
    if (!(s_input.buttons & bit))
        return;
    // The cursor is released only when the last relative button goes up. The ended event is queued
    // ahead of the mouse-up, which then carries the stored position instead of the record's.
    if (s_input.relativeButtons & bit) {
        s_input.relativeButtons &= ~bit;
        if (!s_input.relativeButtons)
            OsCursorRelease();
        PostRelative(context, EVENT_RELATIVE_ENDED);
    } else {
        s_input.x = PosX(record->x);
        s_input.y = PosY(record->y);
    }
    s_input.buttons &= ~bit;
    PostMouse(context, EVENT_MOUSE_UP, record->code, 0, s_input.x, s_input.y, s_input.buttons);
}

// Stands in for the button-up records: each held button gets a mouse-up at the last stored
// position with an empty held mask. The mask is cleared after the loop because the loop reads it.
void CaptureLost(EventContext* context) {
    if (s_input.relativeButtons) {
        OsCursorRelease();
        s_input.relativeButtons = 0;
        PostRelative(context, EVENT_RELATIVE_ENDED);
    }
    for (uint32_t button = 0; button < BUTTONS; ++button)
        if (s_input.buttons & (1u << button))
            PostMouse(context, EVENT_MOUSE_UP, button, 0, s_input.x, s_input.y, 0);
    s_input.buttons = 0;
}

// Posts a key-up with no modifiers for each held key, so that none stays down for those who follow
// the events. Mouse buttons are left to CaptureLost.
void Deactivate(EventContext* context) {
    for (uint32_t key = 0; key < KEYS; ++key) {
        if (s_input.keys.TestBit(key)) {
            const EventKeyPayload payload = {key, 0, 0};
            Post(context, EVENT_KEY_UP, sizeof(payload), &payload);
        }
    }
    s_input.keys.SetCount(0);
    s_input.modifiers = 0;
}

// Copies the start of a payload into a plain struct. Longer payloads are accepted; a short or null
// one returns false and leaves out untouched.
template <class T> bool Read(uint32_t bytes, const void* data, T* out) {
    if (bytes < sizeof(T) || !data)
        return false;
    std::memcpy(out, data, sizeof(T));
    return true;
}

} // namespace

// Handles one record, posting no event, one or several. For the input-method block types,
// record->data is freed here. Key and button codes are range-checked before the helpers use them
// as bit numbers.
void EventInputTranslate(EventContext* context, const OsInputRecord* record) {
    switch (record->type) {
    case OS_INPUT_CHAR:
        PostChar(context, EVENT_CHAR, record);
        break;
    case OS_INPUT_APP_8000:
        Post(context, EVENT_APP_8000);
        break;
    case OS_INPUT_APP_8001:
        Post(context, EVENT_APP_8001);
        break;
    case OS_INPUT_IME_CANDIDATES:
        PostBlock(context, EVENT_IME_CANDIDATES, record->data, IME_CANDIDATE_HEAD, 7);
        break;
    case OS_INPUT_IME_CANDIDATES_OPEN:
        PostBlock(context, EVENT_IME_CANDIDATES_OPEN, record->data, IME_CANDIDATE_HEAD, 7);
        break;
    case OS_INPUT_IME_CANDIDATES_CLOSE:
        Post(context, EVENT_IME_CANDIDATES_CLOSE);
        break;
    case OS_INPUT_APP_CHAR:
        PostChar(context, EVENT_APP_CHAR, record);
        break;
    case OS_INPUT_IME_LANGUAGE:
        // Remembered for the EventGetImeValue functions; a selection record is posted without
        // being stored.
        s_input.imeCode = record->code;
        s_input.imeFlag = record->flag;
        PostIme(context, EVENT_IME_LANGUAGE, record);
        break;
    case OS_INPUT_IME_READING:
        PostBlock(context, EVENT_IME_READING, record->data, IME_READING_HEAD, 3);
        break;
    case OS_INPUT_IME_READING_CLOSE:
        Post(context, EVENT_IME_READING_CLOSE);
        break;
    case OS_INPUT_IME_SELECTION:
        PostIme(context, EVENT_IME_SELECTION, record);
        break;
    case OS_INPUT_IME_COMPOSITION:
        PostComposition(context, record->data);
        break;
    case OS_INPUT_KEY_DOWN:
        if (record->code < KEYS)
            KeyDown(context, record->code, record->flag);
        break;
    case OS_INPUT_KEY_UP:
        if (record->code < KEYS)
            KeyUp(context, record->code, record->flag);
        break;
    case OS_INPUT_FOCUS_LOST:
        Post(context, EVENT_FOCUS_LOST);
        break;
    case OS_INPUT_MOUSE_DOWN:
        if (record->code < BUTTONS)
            MouseDown(context, record);
        break;
    case OS_INPUT_MOUSE_LEAVE:
        Post(context, EVENT_MOUSE_LEAVE);
        break;
    case OS_INPUT_MOUSE_MOVE:
        MouseMove(context, record);
        break;
    case OS_INPUT_MOUSE_UP:
        if (record->code < BUTTONS)
            MouseUp(context, record);
        break;
    case OS_INPUT_CAPTURE_LOST:
        CaptureLost(context);
        break;
    case OS_INPUT_MOUSE_WHEEL:
        // The wheel is ignored in relative mode; otherwise it also updates the stored position.
        // The record's code travels in the payload's button field.
        if (s_input.relativeButtons)
            break;
        s_input.x = PosX(record->x);
        s_input.y = PosY(record->y);
        PostMouse(context, EVENT_MOUSE_WHEEL, record->code, 0, s_input.x, s_input.y,
                  s_input.buttons);
        break;
    case OS_INPUT_WINDOW_MOVE: {
        const EventWindowMovePayload payload = {record->x, record->y};
        Post(context, EVENT_WINDOW_MOVE, sizeof(payload), &payload);
        break;
    }
    case OS_INPUT_ACTIVATE_APP: {
        const uint32_t active = record->code ? 1 : 0;
        Post(context, EVENT_ACTIVATE_APP, sizeof(active), &active);
        break;
    }
    case OS_INPUT_ACTIVATE:
        // Only deactivation matters here; a nonzero code does nothing.
        if (!record->code)
            Deactivate(context);
        break;
    case OS_INPUT_FOCUS_GAINED:
        Post(context, EVENT_FOCUS_GAINED);
        break;
    case OS_INPUT_WINDOW_SIZE: {
        // Stored at once, so mouse records later in the same pump are already scaled by the new
        // size.
        s_input.width = uint32_t(record->x);
        s_input.height = uint32_t(record->y);
        const EventWindowSizePayload payload = {s_input.width, s_input.height};
        Post(context, EVENT_WINDOW_SIZE, sizeof(payload), &payload);
        break;
    }
    default:
        break;
    }
}

// Pumps OS messages until none remain or quit is reported, then translates the waiting records.
// The close event is posted last, so input collected before the quit is queued ahead of it.
void EventInputPump(EventContext* context) {
    int quit = 0;
    while (OsInputPumpMessages(&quit) && !quit) {
    }
    OsInputRecord record = {};
    while (OsInputGet(&record)) {
        EventInputTranslate(context, &record);
        // Starts each read from an empty record, so no field, in particular a data pointer that
        // translation has freed, carries over from the previous one.
        record = OsInputRecord{};
    }
    if (quit)
        Post(context, EVENT_CLOSE);
}

// Relative moves have no case here, because their x and y are distances and would spoil the stored
// position. A payload too short for its type leaves the state unchanged.
void EventInputUpdateState(EventContext*, uint32_t id, uint32_t bytes, const void* data) {
    switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP: {
        EventKeyPayload key;
        if (!Read(bytes, data, &key))
            break;
        if (key.key < KEYS) {
            if (id == EVENT_KEY_DOWN)
                s_asyncState.keys.SetBit(key.key);
            else
                s_asyncState.keys.ClearBit(key.key);
        }
        s_asyncState.modifiers = key.modifiers;
        break;
    }
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_WHEEL: {
        EventMousePayload mouse;
        if (!Read(bytes, data, &mouse))
            break;
        s_asyncState.x = mouse.x;
        s_asyncState.y = mouse.y;
        s_asyncState.buttonState = mouse.heldButtons;
        break;
    }
    case EVENT_WINDOW_SIZE: {
        EventWindowSizePayload size;
        if (!Read(bytes, data, &size))
            break;
        s_asyncState.width = size.width;
        s_asyncState.height = size.height;
        break;
    }
    default:
        break;
    }
}

// Sets only the two input hooks; the record's other pointers keep what the caller put there.
void EventInputFillHooks(EventHooks* hooks) {
    hooks->pumpInput = EventInputPump;
    hooks->inputState = EventInputUpdateState;
}

// Tells whether the key is down as of the last dispatched key event, which can lag behind the
// keyboard. An out-of-range key gives false if execution continues past the assertion.
bool EventIsKeyDown(uint32_t key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return key < KEYS && s_asyncState.keys.TestBit(key);
}

bool EventIsButtonDown(uint32_t button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    // The range test comes first so that the shift stays valid. A state of 5, binary 101, answers
    // true for buttons 0 and 2.
    return button < BUTTONS && (s_asyncState.buttonState >> button & 1);
}

// Asks the OS at the time of the call instead of using the state tracked here.
bool EventGetKeyToggle(uint32_t key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return key < KEYS && OsIsCapsLockOn(key) != 0;
}

// Gives the size from the last dispatched window size event, 0 by 0 before the first. Both
// pointers must be valid.
void EventGetWindowSize(uint32_t* width, uint32_t* height) {
    *width = s_asyncState.width;
    *height = s_asyncState.height;
}

// Reads s_input, so a language record shows here as soon as it is translated, before its event is
// dispatched.
uint32_t EventGetImeValue1() {
    return s_input.imeCode;
}

uint32_t EventGetImeValue2() {
    return s_input.imeFlag;
}

// Stores the two values without posting an event; the next language record overwrites them.
void EventSetImeValues(const EventImePayload* values) {
    s_input.imeCode = values->code;
    s_input.imeFlag = values->flag;
}

// Does nothing without a context or in a playback context. It needs a button down in the
// dispatched state and the given button still held in s_input, since it may have been released
// while its events were queued.
void EventBeginRelativeMouse(uint32_t button) {
    EventContext* context = EventGetContext();
    if (!context || (context->kind & EVENT_CONTEXT_PLAYBACK))
        return;
    ASSERTMSG(s_asyncState.buttonState, "s_asyncState.buttonState");
    if (!s_asyncState.buttonState || button >= BUTTONS)
        return;
    const uint32_t bit = 1u << button;
    // The capture is tried last, so it is not taken when the button is already up; if it fails,
    // the mode does not begin.
    if (!(s_input.buttons & bit) || !OsCursorCapture())
        return;
    // From here on MouseMove posts distances instead of positions.
    s_input.relativeButtons |= bit;
    PostRelative(context, EVENT_RELATIVE_BEGAN);
}

// Returns both file-wide states to their starting values, so that one test's input does not reach
// the next. It does not release a captured cursor or post any events.
void EventInputResetForTest() {
    s_input.keys.SetCount(0);
    s_input.modifiers = s_input.buttons = s_input.relativeButtons = 0;
    s_input.x = s_input.y = 0.0f;
    s_input.width = s_input.height = 0;
    s_input.imeCode = s_input.imeFlag = 0;
    s_asyncState.keys.SetCount(0);
    s_asyncState.modifiers = s_asyncState.buttonState = 0;
    s_asyncState.x = s_asyncState.y = 0.0f;
    s_asyncState.width = s_asyncState.height = 0;
}
