// The device window: each device context draws into a window of its own.
#pragma once

#include <cstdint>

struct DxDeviceContext;
struct OsWinMsg;

// False when the window cannot be made.
bool DxWindowCreate(DxDeviceContext* context);
// The device window's procedure: keeps the window's place and size in the mode's metrics and
// hands the messages of a shown window to the input queue.
void DxWindowProc(void* context, const OsWinMsg* msg);
// Destroys the window; the context forgets it and stops counting as shown.
void DxWindowDestroy(DxDeviceContext* context);

// The client rectangle for the mode and the metrics into windowRect.
void DxDeviceCalcWindowRect(DxDeviceContext* context, uint32_t word);
// Places the window at windowRect.
void DxDeviceMoveWindow(DxDeviceContext* context);
