// The class that turns a frame into a game window: frame art, an optional title bar with the
// title and hotkey label, an optional close button, client insets, the hit test for caption,
// close button and resize grip, Escape to close, and a broadcast when the player has finished
// moving or resizing the window. Added with FrameAddClass (flags below) or named as a base.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Class flags.
enum : uint32_t {
    UI_DLG_CLOSE = 0x01,
    UI_DLG_NO_ESCAPE = 0x02,
    UI_DLG_NO_PLACEMENT_MSG = 0x04,
    UI_DLG_SIZE_X = 0x08,
    UI_DLG_SIZE_Y = 0x10,
    UI_DLG_TIGHT = 0x20,
    UI_DLG_TITLE = 0x40, // forced on by either size flag
    UI_DLG_TINT = 0x80,
};

enum : uint32_t {
    // param1: the new body fill colour (0xAARRGGBB; alpha 0 draws no fill).
    UI_DLG_MSG_SET_FILL = 0x7FFFFFFF,
    // Broadcast when a window has been moved or resized; param1 points to a UiMsgWindowPlaced.
    UI_MSG_WINDOW_PLACED = 0x10000083,
};
// The words of UI_MSG_WINDOW_PLACED, as the window posts them and the game screen reads them.
struct UiMsgWindowPlaced {
    uint32_t frame;
};

// The Escape key, and the flag preference that stops it closing windows.
constexpr uint32_t UI_KEY_ESCAPE = 9;
constexpr uint32_t UI_PREF_FLAG_NO_ESCAPE_CLOSE = 69;

int UiCtlDlgProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Registers Escape as the window's hotkey when it may close by it, else removes it.
void UiCtlDlgUpdateHotkey(uint32_t frameId, uint32_t classFlags);
