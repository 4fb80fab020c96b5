// The game window's input records become engine events in the interactive context's queue,
// once per step. Two input states are kept: one that follows the records as they are
// translated, and one that follows the events as contexts dispatch them (replayed ones
// included), which the engine's queries read.
#pragma once

#include "os/osinput.h"
#include "event/event.h"

#include <cstdint>

struct EventContext;
struct EventHooks;

// Mouse buttons: 0 left, 1 middle, 2 right, 3 and 4 the extra buttons.
constexpr uint32_t BUTTONS = 5;
// EventMousePayload::button of moves: no button.
constexpr uint32_t EVENT_BUTTON_NONE = 5;

// Modifier bits: bit k while engine key k is held.
enum : uint32_t {
    EVENT_MOD_ALT = 1u << KEY_ALT,
    EVENT_MOD_CTRL = 1u << KEY_CTRL,
    EVENT_MOD_SHIFT = 1u << KEY_SHIFT,
};

// EVENT_MOUSE_RELATIVE payload words.
enum : uint32_t {
    EVENT_RELATIVE_BEGAN = 0,
    EVENT_RELATIVE_ENDED = 1,
};

// Queries of the dispatch-time state.
bool EventIsKeyDown(uint32_t key);
bool EventIsButtonDown(uint32_t button);
// The OS toggle state; only Caps Lock has one.
bool EventGetKeyToggle(uint32_t key);
void EventGetWindowSize(uint32_t* width, uint32_t* height);

// Code and flag of the latest input-method language record.
uint32_t EventGetImeValue1();
uint32_t EventGetImeValue2();
void EventSetImeValues(const EventImePayload* values);

// Starts relative mouse mode for a held button; it ends when the last such button is
// released or the capture is lost. Nothing in a playback context.
void EventBeginRelativeMouse(uint32_t button);

// The event layer's hooks: pumping the window into the context's queue, and the
// dispatch-time update. EventInputFillHooks fills both into a hooks record; other hooks are left
// as they are.
void EventInputPump(EventContext* context);
void EventInputUpdateState(EventContext* context, uint32_t id, uint32_t bytes, const void* data);
void EventInputFillHooks(EventHooks* hooks);

// Turns one record into events posted to the context's queue; frees its data block.
void EventInputTranslate(EventContext* context, const OsInputRecord* record);

// Tests: both input states back to empty.
void EventInputResetForTest();
