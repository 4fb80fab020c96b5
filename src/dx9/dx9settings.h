// The settings update: carries the renderer core's changes of mode, metrics and title to the
// window and the Direct3D device with no more work than each change needs.
#pragma once

#include "gr/grcmd.h"

#include <cstdint>

struct DxDeviceContext;

// Settings word bits the back end passes itself.
enum : uint32_t {
    DX_SET_MODE = 0x80,             // a mode change from the window, recovery of a lost device
    DX_SET_DISPLAY_CHANGE = 0x2005, // the desktop's display mode changed
    DX_SET_RESET_GROUP = 0x2b8d,    // re-layout and reset
    DX_SET_DESKTOP_GROUP = 0x880,   // desktop query
    DX_SET_CLIP_GROUP = 0x2082,
    DX_SET_CURSOR_GROUP = 0x2080,
    DX_SET_GAMMA_GROUP = 0x20a0,
    DX_SET_VIEWPORT_GROUP = 0x42080,
    DX_SET_FILTER_GROUP = 0x24000,
};

uint32_t DxCmdSettings(DxDeviceContext* context, const DdiCmdSettings* cmd);
// 1 when the update ran to its end, 0 without a window or when the reset failed.
uint32_t DxDeviceUpdate(DxDeviceContext* context, uint32_t word);
void DxDeviceQueryDesktop(DxDeviceContext* context);
void DxDeviceApplyGamma(DxDeviceContext* context);
// The gamma ramp entries of one channel for a 16.16 gamma (0 meaning 1.0).
void DxGammaRamp(uint32_t gamma, uint16_t ramp[256]);
