// The player-versus-player item window: a PvP character, or one of its heroes, composes
// equipment from a base item, up to three upgrades and a dye colour, one equipment category
// per page, and has it equipped or put into the inventory.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    PVP_CREATE_CHILD_ROSTER = 0,
    PVP_CREATE_CHILD_CREATE = 1,
    PVP_CREATE_CHILD_EQUIP = 2,
    PVP_CREATE_CHILD_PAGES = 3,
    PVP_CREATE_CHILD_NO_EQUIP = 4,
    PVP_CREATE_CHILD_NOTICE = 6,
    PVP_CREATE_CHILD_CONFIRM = 7,
};
enum : uint32_t {
    PVP_CREATE_TEXT_CREATE = 50505,
    PVP_CREATE_TEXT_EQUIP = 50504,
    PVP_CREATE_TEXT_NO_EQUIP = 70165,
    PVP_CREATE_TEXT_CONFIRM = 55532,
    PVP_CREATE_TEXT_NOTICE = 70164,
    PVP_CREATE_TEXT_LABEL = 50506,
};
constexpr uint32_t PVP_CREATE_PLACE_EQUIP = 0, PVP_CREATE_PLACE_INVENTORY = 255;

// Page create parameter.
struct PvpItemPageCreate {
    uint32_t agent;
    uint32_t page;
};
// p2 of PVP_PAGE_MSG_GET_SELECTION.
struct PvpItemPageSelection {
    uint32_t pvpItem;
    uint32_t upgrades[3]; // kinds 0x10000, 0x100000, 0x4000000; 0 for none
    uint32_t color;       // 0 without a dye
};
enum : uint32_t {
    PVP_PAGE_MSG_REFRESH = 70,
    PVP_PAGE_MSG_GET_SELECTION = 71, // p2: PvpItemPageSelection*
    PVP_PAGE_MSG_SET_AGENT = 72,     // p1: agent
    PVP_PAGE_MSG_SET_COLOR = 73,     // p1: picker index
};
enum : uint32_t {
    PVP_PAGE_NOTIFY_COLOR = 6,   // p1: picker index
    PVP_PAGE_NOTIFY_CHANGED = 7, // the selection changed
};
enum : uint32_t {
    PVP_PAGE_CHILD_COLORS = 0,
    PVP_PAGE_CHILD_LABEL = 2,
    PVP_PAGE_CHILD_UPGRADES_C = 3,
    PVP_PAGE_CHILD_BASE = 4,
    PVP_PAGE_CHILD_UPGRADES_A = 5,
    PVP_PAGE_CHILD_UPGRADES_B = 6,
};
constexpr uint32_t PVP_PAGE_COLORS = 8;

// The equip slot of a page, and the base item type upgrades are offered for when nothing names
// one; 9 and 46 outside the pages.
uint32_t PvpPageEquipSlot(uint32_t page);
uint32_t PvpSlotDefaultItemType(uint32_t slot);
// The page the window opens on for the type of the item in the primary hand, or else in the
// secondary hand (PVP_ITEM_TYPE_ANY without one).
uint32_t PvpStartPage(uint32_t itemType);

int PvpItemCreateProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PvpItemCreatePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
