// The start menu's frames: the bar of the heads-up display, the menu that pops up from it with
// one row per item, and the icons that the player drags out of the menu and pins anywhere on
// the game screen. They only report the chosen item to their parent; the game screen opens it.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Messages of the bar, the popup, the rows and the icons.
enum : uint32_t {
    GM_START_MENU_MSG_POPUP_CHOOSE = 70, // to the popup: p1 Coord2f* point (a release)
    GM_START_MENU_MSG_POPUP_HOVER = 71,  // to the popup: p1 Coord2f* point (a drag over it)
    GM_START_MENU_MSG_ROW_HOT = 70,      // to a row: p1 on
    GM_START_MENU_MSG_TOGGLE = 81,       // to the bar: opens or closes the popup
    GM_START_MENU_MSG_ICON_HIGHLIGHT = 82, // to an icon: p1 on
};

// Notifications.
enum : uint32_t {
    GM_START_MENU_NOTIFY_DROP = 6,     // popup to bar {item, point}; row to popup {point}
    GM_START_MENU_NOTIFY_CHOSEN = 7,   // popup to bar (item); row to popup
    GM_START_MENU_NOTIFY_CLOSE = 8,    // popup to bar; row to popup
    GM_START_MENU_NOTIFY_PLACE = 9,    // bar to parent {item, point}; icon to parent (remove)
    GM_START_MENU_NOTIFY_OPEN = 10,    // bar to parent (item); icon to parent (mouse over)
    GM_START_MENU_NOTIFY_MOVE = 11,    // icon to parent {point}
    GM_START_MENU_NOTIFY_CLICKED = 6,  // icon to parent: the button's click
};

// Drag kinds: a menu row and a pinned icon.
enum : uint32_t {
    GM_START_MENU_DRAG_ROW = 9,
    GM_START_MENU_DRAG_ICON = 10,
};

// The popup's child code and the first divider's.
constexpr uint32_t GM_START_MENU_CHILD_POPUP = 0;
constexpr uint32_t GM_START_MENU_CHILD_DIVIDER_FIRST = uint32_t(-16);
// Children of a row.
enum : uint32_t {
    GM_START_MENU_ROW_ICON = 0,
    GM_START_MENU_ROW_HIGHLIGHT = 1,
    GM_START_MENU_ROW_LABEL = 2,
    GM_START_MENU_ROW_KEY = 3,
};

// p1 of the drop and place notifications.
struct GmStartMenuDrop {
    uint32_t item;
    Coord2f point;
};

// The row's highlight class (the selection highlight); a null one leaves rows without a
// highlight (logged once).
// Only tests install their own. The default, `s_frameDefaults` in `gmstartmenu.cpp`, calls the
// real services.
struct GmStartMenuFrameProcs {
    FrameProc selectionProc;
};
void GmStartMenuFramesInstall(const GmStartMenuFrameProcs* procs); // null puts the defaults back

int GmStartMenuBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmStartMenuPopupProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmStartMenuEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmStartMenuIconProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Opens the bar's popup, or closes it when open.
void GmStartMenuToggle(uint32_t bar);
// The item the popup's row under the point (popup coordinates) shows; START_MENU_ITEMS for a
// divider, a margin or nothing.
uint32_t GmStartMenuPopupHitTest(uint32_t popup, Coord2f point);
