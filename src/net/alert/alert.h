// The alert window: a small modal window drawn in software that tells the user about a
// problem when the 3-D output cannot be used, with a help link and OK or Yes and No.
#pragma once

#include "net/alert/dlg.h"

#include <cstdint>

// Shows the message with a link to the url id's page; returns when OK was pressed or no
// dialog window is left.
void AlertRunModal(const char* text, unsigned urlId);
// 1 for Yes, 0 for No or when the window went away without a choice.
int AlertRunModalChoice(const char* text, const char* text2, unsigned urlId);

// What the alert needs from layers above it, installed by the program's assembly: the
// embedded texts (ids 52 to 55; null when there is none, and the alert keeps its own wording)
// and the graphics device's window (0 when no device exists), minimised before a browser
// opens. The null record answers null and 0 and logs once.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_nullProcs` in `alert.cpp`, fails each call and logs once.
struct AlertProcs {
    const char* (*getText)(uint32_t id);
    uintptr_t (*getDeviceWindow)();
};
// Null puts the null record back.
void AlertInstall(const AlertProcs* procs);

// Tests: called with the dialog once its controls exist, before the modal loop.
using AlertOpenHook = void (*)(DlgBase* dialog, void* context);
void AlertSetOpenHookForTest(AlertOpenHook hook, void* context);

// Control ids.
enum : uint32_t {
    ALERT_ID_LINK = 1,
    ALERT_ID_OK = 2, // OK or Yes
    ALERT_ID_NO = 3,
};
