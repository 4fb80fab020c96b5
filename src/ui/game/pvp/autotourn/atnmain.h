// The "AutoTourn" window: the list of automated tournaments with a detail panel, and one
// tournament's parties and matches. The context remembers the instance last shown for each
// tournament while the game-screen context lives.
#pragma once

#include "event/frame/frame.h"
#include "ui/game/hud/gmmissionstatus.h"

#include <cstdint>

// The mission status line asks with these whether the window is open, and is told when it
// opens and closes: the window answers the query by setting the word its sender passes (in
// p1, or in p2 when p1 is null).
enum : uint32_t {
    UI_MSG_AUTOTOURN_QUERY_SHOWN = UI_MSG_MISSION_LINE_QUERY_BUTTON_2,
    UI_MSG_AUTOTOURN_SHOWN = UI_MSG_MISSION_LINE_BUTTON_2_STATE, // p1: 1 opened, 0 closed
};

// Window: children and messages.
enum : uint32_t {
    ATN_MAIN_CHILD_PARTIES = 0,
    ATN_MAIN_CHILD_LIST = 1,
    ATN_MAIN_MSG_SHOW = 70, // p1: tournament id
};
// List panel.
enum : uint32_t {
    ATN_PANEL_CHILD_CLOSE = 0,
    ATN_PANEL_CHILD_VIEW = 1,
    ATN_PANEL_CHILD_HEADING = 2,
    ATN_PANEL_CHILD_LIST = 3,
    ATN_PANEL_NOTIFY_CLOSE = 6,
    ATN_PANEL_NOTIFY_VIEW = 7, // p1: tournament id
};
// Tournament list and its messages (the panel passes 70 and 71 on).
enum : uint32_t {
    ATN_LIST_CHILD_VIEW = 0,
    ATN_LIST_CHILD_DETAIL = 1,
    ATN_LIST_MSG_REFILL = 70,
    ATN_LIST_MSG_REGISTERED = 71,
    ATN_LIST_NOTIFY_ACTIVATE = 6,
    ATN_LIST_NOTIFY_SELECTED = 7, // p1: tournament id, 0 = none
};
// Tournament entry.
enum : uint32_t {
    ATN_ENTRY_CHILD_HIGHLIGHT = 0,
    ATN_ENTRY_CHILD_TITLE = 1,
    ATN_ENTRY_CHILD_REGISTERED = 2,
    ATN_ENTRY_MSG_SET = 89,        // p1: const AtnTournament*
    ATN_ENTRY_MSG_REGISTERED = 90, // p1: 0 or 1
    ATN_ENTRY_NOTIFY_ACTIVATE = 9,
};
// Detail panel.
enum : uint32_t {
    ATN_DETAIL_CHILD_DESCRIPTION = 0,
    ATN_DETAIL_CHILD_EXTRA = 1,
    ATN_DETAIL_CHILD_FEE = 2,
    ATN_DETAIL_CHILD_TITLE = 3,
    ATN_DETAIL_CHILD_SIZE = 4,
    ATN_DETAIL_CHILD_SCHEDULE = 5,
    ATN_DETAIL_MSG_REFILL = 70,
    ATN_DETAIL_MSG_SET = 71, // p1: tournament id
};
// Parties view.
enum : uint32_t {
    ATN_PARTIES_CHILD_DETAIL = 0,
    ATN_PARTIES_CHILD_BACK = 1,
    ATN_PARTIES_CHILD_CLOSE = 2,
    ATN_PARTIES_CHILD_STATUS = 3,
    ATN_PARTIES_CHILD_INSTANCE = 4,
    ATN_PARTIES_CHILD_FILTER = 5,
    ATN_PARTIES_CHILD_LIST = 6,
    ATN_PARTIES_MSG_SHOW_BACK = 70, // p1: 0 hides the back button
    ATN_PARTIES_MSG_REFRESH = 71,
    ATN_PARTIES_MSG_INSTANCE = 72, // p1: instance, not 0
    ATN_PARTIES_MSG_FILTER = 73,   // p1: filter value
    ATN_PARTIES_MSG_UPDATED = 74,
    ATN_PARTIES_MSG_TOURNAMENT = 75, // p1: tournament id
    ATN_PARTIES_NOTIFY_BACK = 6,
    ATN_PARTIES_NOTIFY_CLOSE = 7,
    ATN_PARTIES_NOTIFY_INSTANCE = 8, // p1: instance
    ATN_PARTIES_NOTIFY_FILTER = 9,   // p1: filter value
};
// Party list, sections and entries.
enum : uint32_t {
    ATN_PARTYLIST_CHILD_VIEW = 0,
    ATN_PARTYLIST_CHILD_EMPTY = 1,
    ATN_PARTYLIST_CHILD_HEADER = 2,
    ATN_PARTYLIST_MSG_REFRESH = 70,
    ATN_PARTYLIST_MSG_SET = 71, // p1: const uint32_t[2] {tournament, instance}
    ATN_PARTYLIST_MSG_FILTER = 72,
    ATN_HEADER_MSG_TYPE = 70, // p1: the tournament's type
    ATN_SECTION_CHILD_HEADER = 0,
    ATN_SECTION_CHILD_LIST = 1,
    ATN_SECTION_MSG_ADD = 71, // p1: const AtnPartyShown*
    ATN_SECTION_MSG_CLEAR = 72,
    ATN_SECTION_MSG_KIND = 73, // p1: const uint32_t[2] {kind, phase}
    ATN_PARTY_CHILD_NAME = 0,
    ATN_PARTY_CHILD_RANK = 1,
    ATN_PARTY_CHILD_RESULTS = 2,
    ATN_PARTY_CHILD_SCORE = 3,
    ATN_PARTY_CHILD_STATE = 4,
};

// Preferences: the party filter (value) and the two sections' collapsed state (flags).
constexpr uint32_t ATN_PREF_FILTER = 0;
constexpr uint32_t ATN_PREF_ROUND_COLLAPSED = 0, ATN_PREF_STANDING_COLLAPSED = 1;
constexpr float ATN_TOUCH_SECONDS = 5.0f;

// Words of frame messages.
inline void* AtnWord(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
inline uint32_t AtnWordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
inline void* AtnCoded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}

// Lays out two buttons of a frame, each 120 wide, along the bottom at the right (the outer
// one outermost), then takes their height and one text line of space above them from the
// placer's room.
class CPtSearchPlacer;
void AtnPlaceButtonRow(CPtSearchPlacer* p, uint32_t frame, uint32_t outer, uint32_t inner);

// Create parameter: a pointer to an agent id whose name becomes the title, or null.
int AutoTournMainProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournListPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournDetailProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournPartiesProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournPartyHeaderProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournPartyListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournPartyCategoryProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int AutoTournPartyEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The context of the game-screen context's lifetime.
void AutoTournCreateContext();
void AutoTournDestroyContext();
void AutoTournResetContext();
// The instance last shown for a tournament (0 = none) and remembering one.
uint32_t AutoTournRememberedInstance(uint32_t tournament);
void AutoTournRemember(uint32_t tournament, uint32_t instance);
