// The non-client area of a frame: the close element, the resize borders and corners and the
// caption that its hit test reports. Mouse gestures over them close, move and resize the frame;
// the frame is told which element is pressed and which is hot so that its art can show it.
// The part also keeps each frame's title and hotkey label, coded and decoded.
#pragma once

#include <cstdint>

struct Frame;
struct EventMousePayload;

enum : uint32_t {
    FRAME_ELEMENT_NONE = 0,
    FRAME_ELEMENT_CLIENT = 1,
    FRAME_ELEMENT_CLOSE = 2,
    FRAME_ELEMENT_TOP_LEFT = 4,
    FRAME_ELEMENT_TOP_RIGHT = 5,
    FRAME_ELEMENT_BOTTOM_RIGHT = 6,
    FRAME_ELEMENT_BOTTOM_LEFT = 7,
    FRAME_ELEMENT_TOP = 8,
    FRAME_ELEMENT_RIGHT = 9,
    FRAME_ELEMENT_BOTTOM = 10,
    FRAME_ELEMENT_LEFT = 11,
    FRAME_ELEMENT_CAPTION = 12,
};

// param1 of FRAME_MSG_NONCLIENT_STATE.
struct FrameMsgNonclientState {
    uint32_t value;   // the mouse record's flag
    uint32_t changed; // bit n for every element n that gained or lost click or track
    uint32_t click;
    uint32_t track;
};

// Installs the part into the frame seams.
void FrameNonclientInstall();

void IFrameNonclientGetElements(Frame* frame, uint32_t* clickElement, uint32_t* trackElement);
void IFrameNonclientMouse(Frame* frame, uint32_t msgId, const EventMousePayload* record,
                          int element);
void IFrameNonclientClear(Frame* frame);
void IFrameNonclientSetTitle(Frame* frame, const char16_t* coded);
void IFrameNonclientSetHotkeyLabel(Frame* frame, const char16_t* coded);
const char16_t* IFrameNonclientGetTitle(Frame* frame);
const char16_t* IFrameNonclientGetHotkeyLabel(Frame* frame);
void IFrameNonclientRefreshTexts();
void IFrameNonclientTeardown(Frame* frame);
// With every frame gone: the state of a fresh start.
void IFrameNonclientReset();
// The system cursor an element selects (0 for none).
uint32_t IFrameNonclientCursorOf(uint32_t element);
