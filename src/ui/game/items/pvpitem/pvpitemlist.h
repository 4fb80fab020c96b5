// A list of player-versus-player base items or of upgrades of one kind: only what fits the
// chosen character, equip slot, category and base item type, with locked upgrades and unmet
// attribute requirements marked, kept sorted, with one selected key.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Create parameter of the list.
struct PvpItemListCreate {
    uint32_t agent;
    uint32_t mask;        // an entry's record must share a bit with it
    uint32_t upgradeMode; // 0: base items, 1: upgrades
};
// p1 of PVP_LIST_MSG_SET_FILTER.
struct PvpItemListFilter {
    uint32_t agent;
    uint32_t page;
    uint32_t itemType; // the base item type upgrades must fit
    uint32_t profession;
    uint32_t slot;
};

enum : uint32_t {
    PVP_LIST_MSG_GET_SELECTED = 70, // returns the selected key, -1 for none
    PVP_LIST_MSG_HAS_ENTRIES = 71,  // returns 1 when the list holds an entry
    PVP_LIST_MSG_SELECT = 72,       // p1: key; the parent is told only when another was taken
    PVP_LIST_MSG_SET_FILTER = 73,   // p1: const PvpItemListFilter*
    PVP_LIST_MSG_REFRESH = 74,
};
constexpr uint32_t PVP_LIST_NOTIFY_SELECTED = 6; // p1: the key
enum : uint32_t {
    PVP_LIST_CHILD_HEADER = 0,
    PVP_LIST_CHILD_VIEW = 1,
};
constexpr uint32_t PVP_LIST_TEXT_BASE_ITEMS = 394;
constexpr uint32_t PVP_LIST_TEXT_NONE = 410;
constexpr uint32_t PVP_LIST_TEXT_UPGRADE_HEADER = 54505;
constexpr uint32_t PVP_LIST_CLICK_SOUND = 175330;

// Entries: the key is a PvP item index or an unlock index; 0 is the equipped item (base items)
// or no upgrade.
struct PvpItemListEntryCreate {
    uint32_t agent;
    int32_t key;
    uint32_t itemId;
    uint32_t slot;
};
enum : uint32_t {
    PVP_ENTRY_MSG_GET_KEY = 70,      // returns the key; p2: uint32_t* for the list's agent
    PVP_ENTRY_MSG_SET_SELECTED = 71, // p1: non-zero to select; a locked upgrade refuses
    PVP_ENTRY_MSG_REFRESH = 72,
};
enum : uint32_t {
    PVP_ENTRY_NOTIFY_CLICK = 6,        // p1: key
    PVP_ENTRY_NOTIFY_DOUBLE_CLICK = 7, // p1: key
    PVP_ENTRY_NOTIFY_DECODED = 8,
    PVP_ENTRY_NOTIFY_GET_AGENT = 9, // p2: uint32_t* the list fills
};
enum : uint32_t {
    PVP_ENTRY_CHILD_IMAGE = 0,
    PVP_ENTRY_CHILD_NAME = 1,
    PVP_ENTRY_CHILD_DESCRIPTION = 2,
};
enum : uint32_t {
    PVP_ENTRY_COLOR_NAME = 0xFFFFEAB8,
    PVP_ENTRY_COLOR_TEXT = 0xFFF0F0F0,
    PVP_ENTRY_COLOR_NAME_LOCKED = 0xFFB4B4B4,
    PVP_ENTRY_COLOR_TEXT_LOCKED = 0xFFA0A0A0,
    PVP_ENTRY_COLOR_TEXT_BELOW = 0xFFACACAC,
};

int PvpItemListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PvpItemListBaseEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PvpItemListUpgradeEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
