// The party window: the floating window of the game screen that shows the own party. In an
// outpost it holds the formation panel, in a game map the own party's roster in a scrolling
// view, and while observing a match the observe panel. Also the redirect banner.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children by code: exactly one exists.
enum : uint32_t {
    PARTY_WINDOW_CHILD_ROSTER = 0,
    PARTY_WINDOW_CHILD_FORMATION = 1,
    PARTY_WINDOW_CHILD_OBSERVE = 2,
};

enum : uint32_t {
    PARTY_WINDOW_MSG_PLACEMENT = 70,    // p1: uint32_t* result (the formation's, else observing)
    PARTY_WINDOW_MSG_SELECT_PARTY = 71, // to the observe panel
    PARTY_WINDOW_MSG_ENTER = 72,        // to the formation panel
    PARTY_WINDOW_MSG_HOLD_ENTER = 73,   // to the formation panel
};
// Messages the window sends its content panels.
enum : uint32_t {
    PARTY_PANEL_MSG_PLACEMENT = 70,       // formation: p1 uint32_t*
    PARTY_PANEL_MSG_VARIABLE_HEIGHT = 71, // formation: p1 float*, the invite panel's height
    PARTY_PANEL_MSG_ROSTER_HEIGHT = 70,   // observe: p1 float*, the roster's height
};
// Notifications of the content panels.
enum : uint32_t {
    PARTY_PANEL_NOTIFY_VALUE = 6, // formation: p1 UiMsgPartyInfo, raised on as 8; observe: p1
                                  // the observed party
    PARTY_PANEL_NOTIFY_OTHER = 7, // formation: resize; observe: p1 PtObserveMenuRect, raised
                                  // on as 7
    PARTY_PANEL_NOTIFY_RESIZE = 8,
    PARTY_WINDOW_NOTIFY_CANCEL = 6,    // p1: the close message's cancel flag pointer
    PARTY_WINDOW_NOTIFY_OBSERVE = 7,   // p1: the observe panel's PtObserveMenuRect, handed on
    PARTY_WINDOW_NOTIFY_FORMATION = 8, // p1: the party service's UiMsgPartyInfo, handed on
};

int PtFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Sizes a party window to its content: at least 200 wide, and as tall as its content less the
// formation's or observe panel's variable part plus 100 (50 without such a panel).
void PtWindowResize(uint32_t frame);

// The redirect banner: the party leader may take the offered redirect.
enum : uint32_t {
    PT_REDIRECT_CHILD_BUTTON = 0,
    PT_REDIRECT_CHILD_TEXT = 1,
};
int PtRedirectProc(const FrameMsgHdr* hdr, void* param1, void* param2);
