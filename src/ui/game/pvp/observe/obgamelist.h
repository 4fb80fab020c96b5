// The observer game list: the observable games grouped into collapsible categories, one game
// selected across all of them, and a card with the selected game's teams, tabards, mission and
// running time. The selection window feeds it game by game.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"
#include "ui/game/pvp/observe/obgame.h"

#include <cstdint>

// Categories: 0..9 have a name of their own, 10..12 are named by the sub-type, 13 collects the
// types from 10 on.
constexpr uint32_t OB_CATEGORY_MAPPED_TERM = 10;
constexpr uint32_t OB_CATEGORIES = 14;
constexpr uint32_t OB_CATEGORY_NONE = OB_CATEGORIES; // a category not yet made

uint32_t ObGameCategoryOf(const ObserveGame& game);
// The category's coded name, taken from the game that makes it.
void ObGameCategoryName(uint32_t category, const ObserveGame& game, CArray<char16_t>* out);
// The flag preference holding the category's collapsed state; 0 when it has none.
uint32_t ObGameCategoryPref(uint32_t category);
// The icon of a game's entry; false when it shows none.
bool ObGameEntryImage(const ObserveGame& game, uint32_t* image);
// The coded title of a game's entry.
void ObGameEntryTitle(const ObserveGame& game, CArray<char16_t>* out);

// Messages of the list.
enum : uint32_t {
    OB_LIST_MSG_ADD = 70,          // p1: const ObserveGame*
    OB_LIST_MSG_CLEAR = 71,        // removes every category
    OB_LIST_MSG_COLLECT = 72,      // p1: selector, p2: CArray<uint32_t>* (required)
    OB_LIST_MSG_REMOVE = 73,       // p1: game key
    OB_LIST_MSG_SELECT_FIRST = 74, // p2: uint32_t* (optional) the key selected, 0 for none
    OB_LIST_NOTIFY_TOGGLED = 6,    // a category was expanded or collapsed
    OB_LIST_NOTIFY_ACTIVATE = 7,   // a game was double-clicked
    OB_LIST_NOTIFY_SELECTED = 8,   // p1: the selected key, 0 for none
};
// Selectors of OB_LIST_MSG_COLLECT.
enum : uint32_t {
    OB_COLLECT_COLLAPSED = 1,
    OB_COLLECT_EXPANDED = 2,
    OB_COLLECT_ALL = 3,
};

// Children.
enum : uint32_t {
    OB_LIST_CHILD_VIEW = 0,
    OB_LIST_CHILD_CARD = 1,
    OB_CATEGORY_CHILD_HEADER = 0,
    OB_CATEGORY_CHILD_LIST = 1,
    OB_ENTRY_CHILD_ICON = 0,
    OB_ENTRY_CHILD_SELECT = 1,
    OB_ENTRY_CHILD_EVENT = 2,
    OB_ENTRY_CHILD_TITLE = 3,
    OB_CARD_CHILD_TEAM1 = 0,
    OB_CARD_CHILD_TEAM2 = 1,
    OB_CARD_CHILD_VERSUS = 2,
    OB_CARD_CHILD_MISSION = 3,
    OB_CARD_CHILD_TIME = 4,
    OB_CARD_CHILD_TABARD1 = 5,
    OB_CARD_CHILD_TABARD2 = 6,
    OB_CARD_CHILD_MISSION_IMAGE = 7,
    OB_CARD_CHILDREN = 8,
};

// Messages of a category (its create parameter is const ObCategoryCreate*).
enum : uint32_t {
    OB_CATEGORY_MSG_CLEAR_SELECTION = 70,
    OB_CATEGORY_MSG_ADD = 72,          // p1: const ObserveGame*
    OB_CATEGORY_MSG_COLLECT = 73,      // p1: selector, p2: CArray<uint32_t>*
    OB_CATEGORY_MSG_IS_EMPTY = 74,     // p2: bool* (required)
    OB_CATEGORY_MSG_NAME = 75,         // p2: CArray<char16_t>* (required)
    OB_CATEGORY_MSG_SELECTED = 76,     // p2: uint32_t* (required)
    OB_CATEGORY_MSG_REMOVE = 77,       // p1: game key
    OB_CATEGORY_MSG_SELECT_FIRST = 78, // p2: uint32_t* (optional)
    OB_CATEGORY_NOTIFY_ACTIVATE = 8,
    OB_CATEGORY_NOTIFY_TOGGLED = 9, // p1: expanded
    OB_CATEGORY_NOTIFY_RENAMED = 10,
    OB_CATEGORY_NOTIFY_SELECTED = 11, // p1: the key
};
struct ObCategoryCreate {
    uint32_t category;
    const char16_t* name; // coded
};

// Messages of the card.
enum : uint32_t {
    OB_CARD_MSG_SHOW = 71,        // p1: game key; 0 hides
    OB_CARD_MSG_GET_MINUTES = 72, // p1: uint32_t* the minutes shown
};
constexpr float OB_CARD_REFRESH_SECONDS = 30.0f;


int ObGameListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ObGameCategoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ObGameEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ObGameCardProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The frame list of categories inside the list, and the frame of a category (0 when absent).
uint32_t ObGameListCategories(uint32_t list);
uint32_t ObGameListCategory(uint32_t list, uint32_t category);
