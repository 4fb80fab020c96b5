// Small game controls: the hint box (a framed box with an optional close button in one of
// three looks), the shy text that fades while the pointer is over a sibling it watches, and
// the shy panel that stays faint until the pointer enters it.
#pragma once

#include "engine/frame/frame.h"

#include <cstdint>

// Class flags of UiCtlHintProc.
enum : uint32_t {
    UI_HINT_CLOSE = 0x1,
    UI_HINT_WARNING = 0x2,
    UI_HINT_SECOND_LOOK = 0x4,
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

int UiCtlHintProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Based on the text control; its create parameter is the text's.
int UiCtlTextShyProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlShyPanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
