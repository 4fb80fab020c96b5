// The OS layer over the window stand-in: window procedures by window, the window-system
// procedures that the input translation uses, and the conversion of the stand-in's
// messages into OsWinMsg records.
#pragma once

#include "os/osinput.h"

#include <cstdint>

struct WndCompositionProcs;

// Messages a window procedure receives beside the input ones.
enum : uint32_t {
    OS_WIN_MSG_DESTROY = 0x0002, // the window is being destroyed
    OS_WIN_MSG_PAINT = 0x000F,
};

// A window's procedure; windows without one file every message with OsInputPost, as the
// game window does.
using OsWindowProc = void (*)(void* context, const OsWinMsg* msg);
void OsWindowSetProc(uintptr_t window, OsWindowProc proc, void* context);

// Destroys a window: its procedure receives OS_WIN_MSG_DESTROY first. Unknown ids are ignored.
void OsWindowDestroy(uintptr_t window);

// The window system for the input translation, over the stand-in: messages, capture,
// coordinates, the cursor, key state and the precision of the floating-point unit.
const OsInputWindowProcs* OsWindowInputProcs();
// Installs them (OsInputSetWindowProcs); start-up calls it once the stand-in runs.
void OsWindowInstallInput();
// Where the window's text compositions go: the input-method layer's text-services store.
const WndCompositionProcs* OsWindowCompositionProcs();

// Whether the environment names a display (DISPLAY, WAYLAND_DISPLAY) or the window library's
// driver (SDL_VIDEODRIVER).
bool OsWindowDisplayNamed();
// Starts the window stand-in for the program: SDL when it was built, a display is named
// (above) and not refused by QV_HEADLESS=1, and it answers; else headless (logged); installs the
// window procedures above and the input methods' window procedures. Returns the back end.
uint32_t OsWindowStart();
// Removes the procedures and stops the stand-in with its windows.
void OsWindowStop();

// Serves the clipboard (clipboard.h) from the stand-in's; OsWindowStart does it for SDL.
void OsWindowUseStandInClipboard();

// Takes or peeks the stand-in's next message as an OsWinMsg stamped with TimeGetMs.
int OsWindowPeek(OsWinMsg* msg);
int OsWindowGet(OsWinMsg* msg);
// Hands a message to its window's procedure.
void OsWindowDispatch(const OsWinMsg* msg);

// Tests: forget every procedure.
void OsWindowResetForTest();
