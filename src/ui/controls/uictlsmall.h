// Small game controls: the animated selection frame (a ring whose texture runs round it), the
// hint box (a framed box with an optional close button in one of
// three looks), the group header (an open box and a name above a group of rows), the shy text
// that fades while the pointer is over a sibling it watches, and the shy panel that stays faint
// until the pointer enters it, and the button that hides the interface once the player has
// left the pointer and keys alone for a while.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Class flags of UiCtlHintProc.
enum : uint32_t {
    UI_HINT_CLOSE = 0x1,
    UI_HINT_WARNING = 0x2,
    UI_HINT_SECOND_LOOK = 0x4,
};

// The group header: styles, children and messages. Its create parameter is the coded name.
enum : uint32_t {
    UI_GROUP_HEADER_STYLE_FIXED = 0x1000,    // no open box; the name is disabled
    UI_GROUP_HEADER_STYLE_NO_MOUSE = 0x2000, // the name ignores the mouse
    UI_GROUP_HEADER_CHILD_BOX = 0,
    UI_GROUP_HEADER_CHILD_NAME = 1,
    UI_GROUP_HEADER_MSG_IS_OPEN = 70,  // p2: uint32_t* (required)
    UI_GROUP_HEADER_MSG_GET_NAME = 71, // p2: CArray<char16_t>* the shown name (required)
    UI_GROUP_HEADER_MSG_SET_OPEN = 72, // p1: the flag
    UI_GROUP_HEADER_MSG_SET_NAME = 73, // p1: the coded name
    // Notifications to the parent.
    UI_GROUP_HEADER_NOTIFY_OPEN = 6,         // p1: 1 opened, 0 closed
    UI_GROUP_HEADER_NOTIFY_NAME_DECODED = 7, // p1 as the name's
};

enum : uint32_t {
    // param1: the child code of the sibling the shy text watches (-1 for none).
    UI_TEXT_SHY_MSG_SET_WATCHED = 78,
};

// Opacities and fade times of the shy controls.
constexpr float UI_SHY_TEXT_FAINT = 0.2f;
constexpr float UI_SHY_TEXT_FADE_OUT = 0.2f;
constexpr float UI_SHY_TEXT_FADE_IN = 0.6f;
constexpr float UI_SHY_PANEL_FAINT = 0.7f;
constexpr float UI_SHY_PANEL_FADE = 0.2f;

// The animated selection: style UI_ANIM_SELECTION_STYLE_THIN draws a thinner, slower ring.
enum : uint32_t {
    UI_ANIM_SELECTION_STYLE_THIN = 0x1000,
};
constexpr unsigned UI_ANIM_SELECTION_VERTICES = 10;
constexpr unsigned UI_ANIM_SELECTION_INDICES = 24;
int UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlHintProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Based on the game button, as a check box: while it is on, ten seconds without input (after a
// one-second delay) hide the interface and the cursor until the next input. Only one exists:
// making another destroys the first.
int UiCtlHideUiProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Seconds without input before the interface goes, and the delay before counting starts.
constexpr int32_t UI_HIDE_UI_COUNTDOWN = 10;
constexpr float UI_HIDE_UI_DELAY = 1.0f;
// Based on the text control; its create parameter is the text's.
int UiCtlTextShyProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlShyPanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A class that makes a control faint (70 percent opaque) until the pointer is over it, fading
// in and out as the shy panel does.
int UiCtlHoverFadeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
