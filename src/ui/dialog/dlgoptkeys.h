// The key-binding page of the options window (in the game only): pick a game command, see the
// keys bound to it, capture a key and assign it, remove keys, restore the default bindings or
// undo every change since the page opened. Each change is handed to the preferences at once.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child codes.
enum : uint32_t {
    DLG_OPT_KEYS_HEADER = 0,
    DLG_OPT_KEYS_COMMANDS_LABEL = 1,
    DLG_OPT_KEYS_COMMANDS = 2, // a view over a frame list; item codes are the control keys
    DLG_OPT_KEYS_COMMAND_NAME = 3,
    DLG_OPT_KEYS_BOUND_LABEL = 4,
    DLG_OPT_KEYS_BOUND = 5, // list of keys; each row's value is the key code
    DLG_OPT_KEYS_CAPTURE_LABEL = 6,
    DLG_OPT_KEYS_CAPTURED = 7, // what the captured key does now
    DLG_OPT_KEYS_CAPTURE = 8,
    DLG_OPT_KEYS_ASSIGN = 9,
    DLG_OPT_KEYS_REMOVE = 10,
    DLG_OPT_KEYS_DEFAULTS = 11,
    DLG_OPT_KEYS_UNDO = 12,
};

// Raised by the capture field: param1 is the captured key code, or -1 when it was emptied.
constexpr uint32_t DLG_KEY_CAPTURE_NOTIFY_KEY = 12;

int DlgOptKeysProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// An edit box that shows the name of the last key pressed in it instead of typed text.
int DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* param1, void* param2);
