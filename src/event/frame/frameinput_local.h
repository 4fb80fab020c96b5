// The key and mouse parts of a frame and the calls between the key and mouse routing.
#pragma once

#include "event/event.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameinput.h"

struct FrameHotkeyEntry;

// One per pressed key delivered to a frame: in the frame's list and the key's press entry.
struct FrameKeyDispatchNode {
    uint32_t key; // as delivered: physical or logical
    uint32_t flags;
    Frame* frame;
    CLink frameLink;
    CLink pressLink;
};

// A hotkey registration (entry set) or a character registration (entry null).
struct FrameKeyRegNode {
    uint32_t key;
    uint32_t flags;
    Frame* frame;
    FrameHotkeyEntry* entry;
    CLink frameLink;
    CLink keyLink;
};

// A held button captured by a frame: in the frame's list and the process-wide button list.
struct FrameButtonNode {
    uint32_t button;
    Frame* frame;
    CLink frameLink;
    CLink listLink;
};

struct FrameInputPart {
    FrameInputPart();
    Frame* m_frame;
    // Key part.
    CList<FrameKeyDispatchNode> m_keyDispatchList;
    CList<FrameKeyRegNode> m_registerList;
    // Mouse part.
    uint32_t m_buttonState = 0;
    uint32_t m_mouseFlags = FRAME_MOUSE_FLAGS_INITIAL;
    CList<FrameButtonNode> m_buttonList;
};

// The frame's part, made on first use (the root has none until asked).
FrameInputPart* IFrameInputPart(Frame* frame);
// The frame's part or null.
FrameInputPart* IFrameInputPartOrNull(const Frame* frame);
// Frees the frame's part; every list in it must be empty.
void IFrameInputPartFree(Frame* frame);

// Key routing entry points, also used by the mouse part for buttons 3 and 4.
void IFrameKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers);
void IFrameKeyUp(uint32_t key, uint32_t repeat, uint32_t modifiers);
void IFrameKeyChar(uint32_t eventId, uint32_t character, uint32_t repeat, uint32_t modifiers);
void IFrameKeyIme(uint32_t eventId, const void* data, uint32_t bytes);
void IFrameKeyReset();
// Escape: cancels a drag or destroys the ephemeral frame; true when it did either.
bool IFrameMouseEscape();
void IFrameMouseEvent(uint32_t eventId, const EventMousePayload& record);
void IFrameMouseLeave();
void IFrameMouseReset();

// The frame hooks of the two parts.
void IFrameKeyOnClasses(Frame* frame);
void IFrameKeyOnState(Frame* frame, uint32_t state, uint32_t changed);
void IFrameKeyTeardown(Frame* frame);
// Drops what handlers gave a frame after its key part was torn down, without messages.
void IFrameKeyDropLate(Frame* frame);
void IFrameMouseOnClasses(Frame* frame);
void IFrameMouseOnState(Frame* frame, uint32_t state, uint32_t changed);
void IFrameMouseTeardown(Frame* frame);

// The position in the render cache's draw order, 0 for a frame not drawn.
uint32_t IFrameDrawOrder(Frame* frame);
