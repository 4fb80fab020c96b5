// The device window: each device context draws into a window of its own, takes the game's
// keyboard, mouse and input-method messages through it and shows its hardware cursor.
#pragma once

#include "gr/grcmd.h"

#include <cstdint>

struct DxDeviceContext;
struct OsWinMsg;

// The monitor handle of the primary display; other displays count up from it.
constexpr uintptr_t DX_MONITOR_PRIMARY = 0x12340042;
enum : uint32_t {
    DX_MONITOR_DEFAULTTONULL = 0,
    DX_MONITOR_DEFAULTTOPRIMARY = 1,
    DX_MONITOR_DEFAULTTONEAREST = 2,
};

// False when the window cannot be made.
bool DxWindowCreate(DxDeviceContext* context);
// The device window's procedure: keeps the window's place and size in the mode's metrics,
// switches between windowed and full screen, feeds the performance overlay its keys and hands
// the messages of a shown window to the input queue.
void DxWindowProc(void* context, const OsWinMsg* msg);
// Destroys the window; its procedure's destroy step makes the context forget it.
void DxWindowDestroy(DxDeviceContext* context);

// The window's frame and stacking for the mode: full screen covers the display above other
// windows; windowed frees the cursor and has a frame unless the windowed style metric asks for
// none; hidden leaves the style alone.
void DxDeviceSetWindowStyle(DxDeviceContext* context);
// The client rectangle for the mode and the metrics into windowRect: full screen the desktop
// mode's size at the origin; windowed kept on the window's display, its title bar within the
// work area.
void DxDeviceCalcWindowRect(DxDeviceContext* context, uint32_t word);
// Places the window at windowRect.
void DxDeviceMoveWindow(DxDeviceContext* context);
// The monitor of a window; DX_MONITOR_DEFAULTTONULL gives 0 for a window that is gone.
uintptr_t DxMonitorFromWindow(uintptr_t window, uint32_t flags);

// The hardware cursor from the context's cursor texture (none: the system's arrow).
void DxDeviceBuildCursor(DxDeviceContext* context);
// Frees the cursor picture the context holds.
void DxDeviceReleaseCursor(DxDeviceContext* context);

uint32_t DxCmdCursor(DxDeviceContext* context, const DdiCmdCursor* cmd);
uint32_t DxCmdIme(DxDeviceContext* context, const DdiCmdIme* cmd);
uint32_t DxCmdDestroyWindow(DxDeviceContext* context);
