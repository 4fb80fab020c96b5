// The drop menu: a button that opens a pop-up list of entries. The owner fills the list each
// time it opens (notification 6) and is told the user data of the entry the player chose
// (notification 7). Entries are frames of their own; separators are divider lines.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Create parameter of UiCtlDropMenuProc (required): the button's class and create parameter.
struct UiDropMenuCreate {
    FrameProc buttonProc;
    void* buttonParam;
};

// Create record of an entry; a class of its own may extend it after these fields.
// entryProc 0 means UiCtlDropMenuEntryProc.
struct UiDropMenuEntryCreate {
    FrameProc entryProc;
    FrameProc iconProc; // 0 for no icon
    void* iconParam;
    const char16_t* text; // coded; 0 for no text
};
// Parameter of messages 70 and 71: the user data stored on the entry, then its create record.
struct UiDropMenuEntryRecord {
    uint32_t userData;
    UiDropMenuEntryCreate create;
};

enum : uint32_t {
    UI_DROPMENU_MSG_ADD_ENTRY = 70,          // p1: UiDropMenuEntryRecord
    UI_DROPMENU_MSG_ADD_ENTRY_DISABLED = 71, // p1: UiDropMenuEntryRecord
    UI_DROPMENU_MSG_ADD_SEPARATOR = 72,      // p1: the separator's class, 0 for the divider
    UI_DROPMENU_MSG_GET_BUTTON = 73,         // p1: uint32_t* out
    UI_DROPMENU_MSG_REFILL = 74,
    UI_DROPMENU_MSG_BUTTON = 75, // p1, p2: passed to the button as its message 71
};
enum : uint32_t {
    UI_DROPMENU_NOTIFY_FILL = 6,   // the list is open and empty
    UI_DROPMENU_NOTIFY_CHOSEN = 7, // p1: UiDropMenuChosenParam(the chosen entry's user data)
};
// The chosen entry's user data travels as the notify's first parameter itself: the menu wraps
// it and every owner unwraps it with these.
inline void* UiDropMenuChosenParam(uintptr_t userData) {
    return reinterpret_cast<void*>(userData);
}
inline uint32_t UiDropMenuChosenData(const void* param1) {
    return uint32_t(reinterpret_cast<uintptr_t>(param1));
}
// Between the menu and its button.
enum : uint32_t {
    UI_DROPMENU_BTN_NOTIFY_RELEASE = 6,
    UI_DROPMENU_BTN_NOTIFY_PRESS = 7,
    UI_DROPMENU_BTN_MSG_SET = 72,
    UI_DROPMENU_BTN_MSG_FORWARD = 71,
};
constexpr uint32_t UI_DROPMENU_CODE_BUTTON = 0;
constexpr uint32_t UI_DROPMENU_CODE_LIST = 1;

int UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Frame styles of the divider.
enum : uint32_t {
    UI_DIVIDER_STYLE_THIN_2 = 0x1000,
    UI_DIVIDER_STYLE_THICK = 0x2000,
    UI_DIVIDER_STYLE_VERTICAL = 0x4000,
};
int UiCtlDividerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
