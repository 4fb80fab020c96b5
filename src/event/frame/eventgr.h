// The interactive context's reference to the renderer device: bound once when the frame
// system starts, dropped once when the interactive context ends, so the device outlives
// every frame and handler of that context.
#pragma once

#include "base/rtl/handle.h"

// Binds a duplicate of the device and installs the release as the shutdown callback.
void EventGrSetDevice(HANDLE device);
// The shutdown callback: closes the bound handle.
void EventGrRelease();
// The bound handle, or null.
HANDLE EventGrGetDevice();
