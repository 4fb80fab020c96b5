// Text buttons that open web pages through the UI root, which asks the player first.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// One of the fixed pages; create parameter: the page's index (below UI_URL_PAGES).
constexpr uint32_t UI_URL_PAGES = 26;
enum : uint32_t {
    UI_URL_MSG_SET_PAGE = 81, // p1: the page's index
};
int UiCtlUrlProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The url id and caption text id of a fixed page; false for an index out of range.
bool UiCtlUrlGetPage(uint32_t index, uint32_t* urlId, uint32_t* textId);

// A text button linking a game object to its page in the reference wiki (by default a fixed
// page). Its tooltip shows where the link leads.
enum : uint32_t {
    UI_WEBLINK_MSG_SET_URL = 70,        // p1: url id (1 to URL_IDS - 1)
    UI_WEBLINK_MSG_SET_QUEST = 71,      // p1: challenge id
    UI_WEBLINK_MSG_SET_GUILD = 72,      // p1: the guild's name, a non-empty wide string
    UI_WEBLINK_MSG_SET_MAP = 73,        // p1: UiWebLinkMap
    UI_WEBLINK_MSG_SET_SKILL = 74,      // p1: skill id
    UI_WEBLINK_MSG_SET_PROFESSION = 75, // p1: profession id
    UI_WEBLINK_MSG_GET_TEXT = 76,       // p1: CArray<char16_t>* out, the caption as shown
    UI_WEBLINK_MSG_GET_AVAILABLE = 77,  // p1: uint32_t* out
    UI_WEBLINK_MSG_SET_CAPTION = 78,    // p1: coded text
};
enum : uint32_t {
    UI_WEBLINK_NOTIFY_HOVER = 7, // p1: the text button's first parameter
};
struct UiWebLinkMap {
    uint32_t mission;
    uint32_t mapKind; // 0 outpost, 1 game map
};
constexpr uint32_t UI_WEBLINK_STYLE_TALL = 0x1000;
int UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The mission's map type (2: explorable); false for a mission the tables do not know. The
// default asks the constant tables; tests install their own; null puts the default back.
// Only tests install their own. The default, `s_defaults` in `uictllink.cpp`, calls the real
// services.
struct UiWebLinkProcs {
    bool (*missionGetType)(uint32_t mission, uint32_t* type);
};
void UiWebLinkInstall(const UiWebLinkProcs* procs);
