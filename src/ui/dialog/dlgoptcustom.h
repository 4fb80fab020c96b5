// The interface customisation page of the options window (in the game only). While it exists
// every movable window of the game screen has a placement control over it; the page lists the
// windows with a switch each to show or hide them, and can restore every window to its default
// place or undo every change made since it opened. All changes are stored at once in the
// windows' preferences.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    // Broadcast by the page with both params pointing at a zeroed DlgCustomizeQuery; the game
    // screen fills it in (GmViewGetCustomization: the same layout).
    DLG_CUSTOMIZE_MSG_QUERY = 0x10000169,
};

// The game screen's customisable windows. The arrays hold count entries each and stay valid
// while the page exists.
struct DlgCustomizeQuery {
    uint32_t parentFrame; // the frame the windows live under
    uint32_t count;
    const uint32_t* codes;  // each window's child code under parentFrame
    const uint32_t* flags;  // DLG_CUSTOMIZE_WINDOW_* bits
    const uint32_t* prefs;  // each window's window preference
    uint32_t firstFreeCode; // first child code under parentFrame free for placement controls
};
constexpr uint32_t DLG_CUSTOMIZE_WINDOW_NO_SWITCH = 0x1;

// Child codes.
enum : uint32_t {
    DLG_CUSTOMIZE_DEFAULTS = 0,
    DLG_CUSTOMIZE_UNDO = 1,
    DLG_CUSTOMIZE_LABEL_1 = 2,
    DLG_CUSTOMIZE_LABEL_2 = 3,
    DLG_CUSTOMIZE_HEADER = 4,
    DLG_CUSTOMIZE_SWITCHES = 5, // a view whose page holds one switch per window, coded by its pref
};

int DlgCustomizeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int DlgCustomizeListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
