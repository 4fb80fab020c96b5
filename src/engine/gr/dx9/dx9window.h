// The device window: each device context draws into a window of its own.
#pragma once

#include <cstdint>

struct DxDeviceContext;

// False when the window cannot be made.
bool DxWindowCreate(DxDeviceContext* context);
// Destroys the window; the context forgets it and stops counting as shown.
void DxWindowDestroy(DxDeviceContext* context);

// The client rectangle for the mode and the metrics into windowRect.
void DxDeviceCalcWindowRect(DxDeviceContext* context, uint32_t word);
// Places the window at windowRect.
void DxDeviceMoveWindow(DxDeviceContext* context);
