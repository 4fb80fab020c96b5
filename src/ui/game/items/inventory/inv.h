// The inventory window: the bag bar with the trash, the equipment pane of the character chosen
// in the hero roster, and at most one open bag pane, stacked in one frame. The window decides
// which bag pane is open (remembered in a preference), follows the bag hotkeys, names the
// chosen character in its title, and asks its host whether the all-bags window is open, while
// which it shows only the last carried bag.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children by code: 0 to 4 the bag panes of the carried bags.
enum : uint32_t {
    INV_CHILD_BAGS = 6,
    INV_CHILD_EQUIPMENT = 7,
    INV_CHILD_HEADER = 8,
    INV_CHILD_ROSTER = 9,
};

// Messages of the window (from its host).
enum : uint32_t {
    INV_MSG_AGGREGATE_OPENED = 70,
    INV_MSG_AGGREGATE_CLOSED = 71,
    INV_MSG_OPEN_BAG = 72,   // p1: bag slot
    INV_MSG_SELECT_BAG = 73, // p1: bag slot; naming the open bag closes it
};
// Notifications to the host.
enum : uint32_t {
    INV_NOTIFY_BAG_OPENED = 6, // p1: bag slot
    INV_NOTIFY_BAG_CHOSEN = 7, // the player chose a bag: the all-bags window closes
    INV_NOTIFY_AGGREGATE = 8,  // p1: uint32_t*, set non-zero while the all-bags window is open
    INV_NOTIFY_EQUIP_SETS = 9, // open the equipment set dialog
    INV_NOTIFY_PVP_ITEM = 10,  // open item creation
};
// The roster's message and notification.
enum : uint32_t {
    INV_ROSTER_MSG_GET_AGENT = 70, // p1: uint32_t* out
    INV_ROSTER_NOTIFY_AGENT = 6,   // p1: the newly chosen agent
};

// Title texts.
enum : uint32_t {
    INV_TEXT_TITLE = 849,
    INV_TEXT_TITLE_NAMED = 51772,
};

// The controls of other windows the inventory window places (a null one is not made, logged
// once, and the window shows the player's own character), and what the window asks of the
// services.
// Only tests install their own. The default is `s_defaults` in `inv.cpp`.
struct InvWindowProcs {
    FrameProc roster;
    FrameProc header;
    uint32_t (*prefGet)(uint32_t pref);
    void (*prefSet)(uint32_t pref, uint32_t value);
    const char16_t* (*agentName)(uint32_t agent); // coded, may be null
};
void InvWindowInstall(const InvWindowProcs* procs); // null puts the defaults back

int InvWindowProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The decorative header over the equipment pane: the title banner across its width.
constexpr float INV_HEADER_HEIGHT = 64;
int InvHeaderProc(const FrameMsgHdr* hdr, void* param1, void* param2);
