// The placement control of interface customisation: it lies over one movable window of the
// game screen (its client, a sibling under the same parent), shows the client's outline and
// sizing handles, moves and resizes the client by mouse and arrow keys, and writes every
// finished change into the client's window preference.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// The create parameter.
struct UiCtlPlaceCreate {
    uint32_t clientCode; // child code of the client under the same parent
    uint32_t pref;       // the client's window preference
};

enum : uint32_t {
    // Broadcast: every placement control destroys itself.
    UI_MSG_PLACEMENT_DESTROY = 0x10000174,
};

// Style of the client that keeps its anchors off the centre of its parent.
constexpr uint32_t UI_PLACE_CLIENT_STYLE_NO_CENTRE = 0x800;

// Outline colours and the fill shown while the client's size differs from the control's.
constexpr uint32_t UI_PLACE_COLOR_HOT = 0xFFFFFF00;
constexpr uint32_t UI_PLACE_COLOR_TRACKED = 0xFFFFFFFF;
constexpr uint32_t UI_PLACE_COLOR_IDLE = 0xFFC8C8C8;
constexpr uint32_t UI_PLACE_COLOR_FILL = 0x0F0F0F0F;

int UiCtlPlaceProc(const FrameMsgHdr* hdr, void* param1, void* param2);
