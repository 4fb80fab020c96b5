// The party search window: on three tabs the parties that look for members, the player's
// heroes and the outpost's henchmen, with the requests that go with a selection; the own
// party's listing is switched on and described above the tabs.
#pragma once

#include "event/frame/frame.h"
#include "ui/game/party/ptsearchsvc.h"

#include <cstdint>

// Children of the window.
enum : uint32_t {
    PT_SEARCH_CHILD_ACCEPT = 0,
    PT_SEARCH_CHILD_ADD_HERO = 1,
    PT_SEARCH_CHILD_ADD_HENCHMAN = 2,
    PT_SEARCH_CHILD_DECLINE = 3,
    PT_SEARCH_CHILD_CLOSE = 4,
    PT_SEARCH_CHILD_ASK = 5,
    PT_SEARCH_CHILD_REMOVE = 6,
    PT_SEARCH_CHILD_CANCEL = 7,
    PT_SEARCH_CHILD_WHISPER = 8,
    PT_SEARCH_CHILD_REPORT = 9,
    PT_SEARCH_CHILD_SHOW_ALL = 10,
    PT_SEARCH_CHILD_OWN_LISTING = 11,
    PT_SEARCH_CHILD_DESCRIPTION = 12,
    PT_SEARCH_CHILD_TABS = 13,
    PT_SEARCH_CHILD_HEADER = 14,
};

// Messages of the three pages.
enum : uint32_t {
    PT_SEARCH_PAGE_MSG_SELECT = 70,   // p1: uint32_t* the list's selection, read and written
    PT_SEARCH_PAGE_MSG_OWN_SIZE = 71, // p1: the own party's size without henchmen
    PT_SEARCH_PAGE_MSG_REFILTER = 72, // parties only
    PT_SEARCH_PAGE_NOTIFY_ACTIVATE = 6,
    PT_SEARCH_PAGE_NOTIFY_SELECT = 7, // p1: the selected id, 0 for none
};

// Messages and notifications of the own listing's description control.
enum : uint32_t {
    PT_SEARCH_DESC_MSG_GET_TEXT = 70,     // p1: chars, p2: char16_t* buffer
    PT_SEARCH_DESC_MSG_GET_LENGTH = 71,   // p1: uint32_t*
    PT_SEARCH_DESC_MSG_GET_CATEGORY = 72, // p1: uint32_t*
    PT_SEARCH_DESC_MSG_REFILL = 73,       // p1: nonzero empties the text
    PT_SEARCH_DESC_CHILD_EDIT = 0,
    PT_SEARCH_DESC_CHILD_CATEGORY = 1,
    PT_SEARCH_DESC_NOTIFY_ENTER = 6,
    PT_SEARCH_DESC_NOTIFY_CATEGORY = 7, // p1: the category
};

int PtSearchProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The parties page, its categories, their entries and the description control.
int PtSearchPartyListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtSearchCategoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtSearchPartyEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtSearchDescriptionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The heroes and henchmen pages and their entries.
int PtSearchHeroListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtSearchHenchmanListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtSearchHeroEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtSearchHenchmanEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Children of the parties page and of a category.
enum : uint32_t {
    PT_SEARCH_LIST_CHILD_HEADER = 0,
    PT_SEARCH_LIST_CHILD_VIEW = 1,
    PT_SEARCH_CATEGORY_CHILD_HEADER = 0,
    PT_SEARCH_CATEGORY_CHILD_LIST = 1,
};
// Children of a listing entry.
enum : uint32_t {
    PT_SEARCH_ENTRY_CHILD_ICON = 0,
    PT_SEARCH_ENTRY_CHILD_OWNER = 1,
    PT_SEARCH_ENTRY_CHILD_STATUS = 2,
    PT_SEARCH_ENTRY_CHILD_SIZE = 3,
    PT_SEARCH_ENTRY_CHILD_DISTRICT = 4,
    PT_SEARCH_ENTRY_CHILD_DESCRIPTION = 5,
    PT_SEARCH_ENTRY_CHILD_HIGHLIGHT = 6,
    PT_SEARCH_ENTRY_STYLE_TOOLTIP = 0x1000,
    PT_SEARCH_ENTRY_MSG_REFRESH = 74,
    PT_SEARCH_ENTRY_MSG_STATE = 75, // p1: uint32_t[4] {-, -, bits to set, bits to clear}
};
// Children of a hero or henchman entry.
enum : uint32_t {
    PT_SEARCH_MEMBER_CHILD_NAME = 0,
    PT_SEARCH_MEMBER_CHILD_MARK = 1,
    PT_SEARCH_MEMBER_CHILD_HIGHLIGHT = 2,
};

// The frame list inside a page's scrolling view; 0 when there is none.
uint32_t PtSearchViewList(uint32_t view);
// A listing entry's state for tests: its state bits (bit 0 A, bit 1 B), whether it is marked
// as the own listing and whether it is selected; false when the frame is no listing entry.
struct PtSearchEntryState {
    uint32_t bits;
    bool own;
    bool selected;
};
bool PtSearchGetEntryState(uint32_t entry, PtSearchEntryState* out);
// A category's counts; false when the frame is no category.
bool PtSearchGetCategoryCounts(uint32_t category, uint32_t* total, uint32_t* shown);
// A hero or henchman entry's flags (bit 0 marked, bit 1 selected); false for another frame.
bool PtSearchGetMemberFlags(uint32_t entry, uint32_t* flags);
