// The drawing device: the same Direct3D 9 interface as the checking device, drawn with OpenGL
// 3.3 core. A device whose window can carry a GL context draws in that context and presents
// with a buffer swap; otherwise it draws in the process's off-screen context and Present reads
// the back buffer back and shows it through the window stand-in, so it works without a display
// too (and the tests read their pictures there).
#pragma once

#include "platform/d3d9/d3d9.h"

// What the device needs of the program around it: a log line, showing a finished picture in a
// window (24-bit top-down rows, blue first; false when it could not be shown), the screen's
// size, and a GL context on a window. The defaults write the log line to standard error, show
// nothing and fail (saying so once), know no screen and make no window context. A null member
// of the window-context family counts as its default.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The defaults are
// `nullptr`, `DEFAULT_HOST`.
struct D9GlHost {
    void (*log)(const char* text);
    bool (*present)(uintptr_t window, const uint8_t* bgr, uint32_t width, uint32_t height,
                    uint32_t stride);
    bool (*screen)(uint32_t* width, uint32_t* height);
    // A GL 3.3 core context drawing into the window, current on the calling thread; 0 when
    // the window cannot have one.
    uintptr_t (*contextCreate)(uintptr_t window);
    void (*contextDestroy)(uintptr_t context);
    // How the current context's swaps wait: 1 for the display's vertical blank, 0 not at all;
    // false when the driver does not offer it.
    bool (*swapInterval)(int32_t interval);
    // Shows what the context drew into the window; false when the window is gone.
    bool (*swap)(uintptr_t window);
    // The window's drawing area in pixels (0 x 0 while minimised); false for no window.
    bool (*drawableSize)(uintptr_t window, uint32_t* width, uint32_t* height);
};
// Null puts the defaults back.
void D9GlSetHost(const D9GlHost* host);
// The record in use: the defaults when none is set (null when built without GL).
const D9GlHost* D9GlGetHost();

// Whether this program was built with the drawing device.
bool D9GlBuilt();
// Makes (once) the process's GL context; false, with one log line, when none can be made.
bool D9GlAvailable();
// The Direct3D object whose devices draw with GL; null when no GL context can be made.
ID9Object* D9GlCreate();

// --- Controls for tests -------------------------------------------------------------------

// Loses a GL device as a real one is lost: Present answers D9_ERR_DEVICELOST and
// TestCooperativeLevel D9_ERR_DEVICENOTRESET until Reset succeeds.
void D9GlLoseDevice(ID9Device* device);
// Whether the device draws in its window's own GL context (else off screen).
bool D9GlDrawsInWindow(ID9Device* device);
// Programs linked so far and shaders the driver refused (each refusal also logs one line).
uint32_t D9GlProgramCount();
uint32_t D9GlRefusedCount();
// The text of the last generated vertex or pixel program, for messages.
const char* D9GlLastSource();
