// Name plates over agents (a name, optionally a description, clickable to select the agent and
// fading with the camera distance) and party tags over players who head a player group.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    AT_NAME_MSG_AGENT_FLAGS = 0x10000009, // p1 = UiMsgAgentStateFlags*
    AT_NAME_MSG_UPDATE = 0x1000001c,      // p1 = UiMsgAgentPlate*, a new create record
    AT_NAME_MSG_PREFERENCE = 0x1000013F,  // p1 = PrefChangeMsg*
    AT_NAME_PREF_FULL_OPACITY = 60,
};

// A name plate is made from a UiMsgAgentPlate (agentview/avapi.h), as the agent views post it.
int AtNameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A party tag is made from a GmViewPartyMarker.
int AtPartyProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// ---- Pure steps ----

// The plate's opacity for a squared camera distance.
float AtNameDistanceOpacity(float distance2);
// The plate's requested size from the name's and the description's measured sizes.
Coord2f AtNameSize(Coord2f name, Coord2f desc);
// The tag's requested size from its count or doll child's size and whether it has the icon.
Coord2f AtPartySize(Coord2f child, bool icon);

void AtNameInit();
void AtNameShutdown();
