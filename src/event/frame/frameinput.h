// Keyboard and mouse routing of the frame system: the keyboard focus, modal frames, hotkeys
// and character registrations; mouse capture, the hover frame, drag-and-drop and ephemeral
// frames. Each role has one holder, changed so that a handler that moves it again or destroys
// the new holder ends the change cleanly.
#pragma once

#include "event/input.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Keyboard.

constexpr uint32_t FRAME_KEY_F12 = KEY_F1 + 11;
constexpr uint32_t FRAME_KEY_CHAR = 0xFFFFFFFFu; // the key of a character registration

enum : uint32_t {
    FRAME_KEY_FLAG_PRIORITY = 0x1,
    FRAME_KEY_FLAG_ALT = 0x2,
    FRAME_KEY_FLAG_ANY_MODIFIERS = 0x4,
    FRAME_KEY_FLAG_CTRL = 0x8,
    FRAME_KEY_FLAG_REPEAT = 0x10,
    FRAME_KEY_FLAG_SHIFT = 0x20,
    FRAME_KEY_FLAG_HOTKEY = 0x40,
};

// param1 of FRAME_MSG_KEY_DOWN and FRAME_MSG_KEY_UP.
struct FrameMsgKey {
    uint32_t key;
    uint32_t repeat;
    uint32_t modifiers;
};

// param1 of FRAME_MSG_CHAR.
struct FrameMsgChar {
    char16_t character;
    uint32_t repeat; // the repeat flag; for application characters the event's flag
    uint32_t modifiers;
};

// param1 of FRAME_MSG_IME_CANDIDATES and FRAME_MSG_IME_CANDIDATES_OPEN.
struct FrameMsgImeCandidates {
    uint32_t header[8];
    const void* data; // header[7] bytes
};

// param1 of FRAME_MSG_IME_LANGUAGE.
struct FrameMsgImeLanguage {
    uint32_t code;
    uint32_t flag;
};

// param1 of FRAME_MSG_IME_READING.
struct FrameMsgImeReading {
    uint32_t header[4];
    const void* data; // header[3] bytes
};

// param1 of FRAME_MSG_IME_SELECTION.
struct FrameMsgImeSelection {
    uint32_t x;
    uint32_t code;
    uint32_t flag;
};

// param1 of FRAME_MSG_IME_COMPOSITION.
struct FrameMsgImeComposition {
    uint32_t words[5];
    const char16_t* characters;
    uint32_t count;
    const void* attributes; // null when attributeWord is 0
    uint32_t attributeWord;
};

// Gives the frame the keyboard focus (0 clears it). The frame that holds the focus
// afterwards, 0 when the request was refused or changed nothing.
uint32_t FrameSetFocus(uint32_t frameId);
uint32_t FrameGetFocus();
void FrameRegisterHotkey(uint32_t frameId, uint32_t key, uint32_t flags);
void FrameUnregisterHotkey(uint32_t frameId, uint32_t key, uint32_t flags);
void FrameClearHotkeys(uint32_t frameId);
void FrameKeyRegister(uint32_t frameId, uint32_t flags);
void FrameKeyUnregister(uint32_t frameId);
void FrameSetKeyRemapTable(unsigned count, const uint32_t* table);
void FrameGetKeyRemapTable(unsigned count, uint32_t* table);
bool FrameKeyIsDown(uint32_t key);
bool FrameIsKeyDownAsync(uint32_t key);
bool FrameEnumOsKeys(uint32_t logicalKey, unsigned* enumIndex, uint32_t* osKey);
// The flag of the latest input-method language event.
uint32_t FrameKeyGetImeState();

// ---------------------------------------------------------------------------------------
// Mouse.

enum : uint32_t {
    FRAME_MOUSE_LEFT = 0x1,
    FRAME_MOUSE_MIDDLE = 0x2,
    FRAME_MOUSE_RIGHT = 0x4,
    FRAME_MOUSE_DROP = 0x8,
    FRAME_MOUSE_HOVER = 0x10,
    FRAME_MOUSE_WHEEL = 0x20,
};
constexpr uint32_t FRAME_MOUSE_FLAGS_INITIAL = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
// Button indices, as FrameMsgMouse::button and FrameDragStart carry them; the flags above are
// the matching bits (1 << index) of held-button masks.
enum : uint32_t {
    FRAME_MOUSE_BUTTON_LEFT = 0,
    FRAME_MOUSE_BUTTON_MIDDLE = 1,
    FRAME_MOUSE_BUTTON_RIGHT = 2,
};
// Buttons 3 and 4 arrive as these keys.
constexpr uint32_t FRAME_KEY_MOUSE_BUTTON_BASE = 107;

// param1 of FRAME_MSG_MOUSE_DOWN, _MOVE, _MOVE_RELATIVE, _UP and _WHEEL.
struct FrameMsgMouse {
    uint32_t button; // the signed wheel delta for FRAME_MSG_MOUSE_WHEEL
    uint32_t doubleClick;
    float x, y; // client coordinates; -1..1 for frames that clip their children
    uint32_t over;
    uint32_t buttonState; // the frame's held buttons after this message
    uint32_t modifiers;
};

// param1 of FRAME_MSG_DRAG_FINISH, _DRAG_MOVE (to the source), FRAME_MSG_DROP and
// FRAME_MSG_DRAG_OVER (to the target).
struct FrameMsgDrag {
    float x, y;
    uint32_t dragFlags;
    void* data;
    int accepted;     // the source's view of the answer
    int* acceptedOut; // targets accept by storing nonzero here during DRAG_OVER; null for sources
    uint32_t modifiers;
    uint32_t doubleClick;
};

void FrameSetMouseFlags(uint32_t frameId, uint32_t set, uint32_t clear);
uint32_t FrameGetMouseFlags(uint32_t frameId);
uint32_t FrameGetUnderMouse();
void FrameDragStart(uint32_t sourceFrameId, uint32_t button, uint32_t mode, uint32_t flags,
                    const void* data, uint32_t bytes);
void FrameDragCancel();
bool FrameIsDragging();
void FrameMouseBeginRelative(uint32_t button);
bool FrameIsMouseButtonDown(uint32_t button);

// ---------------------------------------------------------------------------------------
// Wiring.

// Installs the key and mouse parts into the frame seams (start-up, and tests after a reset).
void FrameInputInstall();
// The frame system's handler for the input events (3, 15 to 23, 25, 26, 28 to 33): false for
// other ids and for payloads too short for their record, which are dropped.
bool FrameInputDispatch(const EventHdr* hdr, const void* data);
// The frames drawn changed: look the frame under the mouse up again at the next render tick.
void FrameMouseSetHoverDirty();
// The render tick's hover check.
void FrameMouseRenderTick();
// The frame system's own mouse capture suspends hover while it is on; every mouse event
// turns it off.
void FrameMouseSuspendHover(bool suspend);
// Drops what the routing keeps beyond the frames (pressed keys, the remap table, the last
// mouse record); for tests and a restart of the frame system.
void FrameInputReset();
