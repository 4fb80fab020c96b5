// The minion window: the floating "PartyMinions" window of the game screen. It lists the own
// party's team agents that are minions, in two groups under group headers, each with the team
// agent entry, in a scrolling view.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the minion roster by code.
enum : uint32_t {
    MINION_ROSTER_CHILD_GROUP1 = 1,
    MINION_ROSTER_CHILD_GROUP2 = 2,
    MINION_ROSTER_CHILD_HEADER1 = 4,
    MINION_ROSTER_CHILD_HEADER2 = 5,
};
// Display flags of an agent that decide whether and where it is listed.
enum : uint32_t {
    MINION_DISPLAY_MINION = 0x100,
    MINION_DISPLAY_KEPT = 0x400,    // needed under the roster style 0x1000
    MINION_DISPLAY_SECOND = 0x4000, // listed in the second group
};
// The window's only child: the scrolling view of the roster.
constexpr uint32_t MINION_WINDOW_CHILD_VIEW = 0;

// Messages and notifications as the party roster's (ROSTER_MSG_GET_SELECTION,
// ROSTER_MSG_TAKE_CHANGED, ROSTER_NOTIFY_SELECTION). Create value: the party index.
int PtMinionRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The window; a close request is raised to the owner as notify 6 with the cancel flag pointer.
int PtMinionWindowProc(const FrameMsgHdr* hdr, void* param1, void* param2);
