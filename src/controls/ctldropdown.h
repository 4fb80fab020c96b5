// The drop-down list: shows the selected one of a list of coded item texts and, when opened
// by a click or a key, a popup multi-column list of every item to pick from. Items carry a
// 32-bit value and an enabled flag and can be kept sorted by the caller's comparison.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000;
constexpr uint32_t CTL_DROPLIST_CODE_LIST = 0;

enum : uint32_t {
    CTL_DROPLIST_MSG_ADD_ITEM = 70,
    CTL_DROPLIST_MSG_ADD_ITEM_DISABLED = 71,
    CTL_DROPLIST_MSG_CLEAR = 72,
    CTL_DROPLIST_MSG_CLOSE = 73,
    CTL_DROPLIST_MSG_GET_COUNT = 74,
    CTL_DROPLIST_MSG_POPUP_SKIN = 75,
    CTL_DROPLIST_MSG_GET_SELECTION = 76,
    CTL_DROPLIST_MSG_GET_ITEM_TEXT = 77,
    CTL_DROPLIST_MSG_GET_ITEM_DATA = 78,
    CTL_DROPLIST_MSG_OPEN = 79,
    CTL_DROPLIST_MSG_SET_MAX_HEIGHT = 80,
    CTL_DROPLIST_MSG_SET_SELECTION = 81,
    CTL_DROPLIST_MSG_SET_SORT_FUNC = 82,
    CTL_DROPLIST_MSG_SET_ITEM_DATA = 83,
    CTL_DROPLIST_MSG_DRAW_TEXT = 84,
};

enum : uint32_t {
    CTL_DROPLIST_NOTIFY_SELECTION = 6, // p1: CtlDropListSelectionParam(index), -1 for none
    CTL_DROPLIST_NOTIFY_CLOSED = 7,
    CTL_DROPLIST_NOTIFY_OPENED = 8,
};

// The selected index travels as the selection notify's first parameter itself: the list wraps
// it and every owner unwraps it with these, so both read it signed.
inline void* CtlDropListSelectionParam(int32_t index) {
    return reinterpret_cast<void*>(intptr_t(index));
}
inline int32_t CtlDropListSelectionOf(const void* param1) {
    return int32_t(reinterpret_cast<intptr_t>(param1));
}

// Nonzero when A sorts before B.
using CtlDropListSortFunc = int (*)(const char16_t* textA, uint32_t dataA, const char16_t* textB,
                                    uint32_t dataB);

struct CtlDropListItemRec { // messages 70 and 71
    const char16_t* text;
    uint32_t data;
};
struct CtlDropListTextRec { // message 77
    int32_t index;
    uint32_t length;
    char16_t* buffer;
};
struct CtlDropListDataRec { // messages 78 (data is written) and 83
    int32_t index;
    uint32_t data;
};
// p2 of message 75, zeroed; a class above the control may fill it.
struct CtlDropListSkin {
    FrameProc popupProc;
    float left, right, top, bottom;
};

int CtlDropListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CtlDropListPopupProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CtlDropListHoverProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlDropListAddItem(uint32_t frameId, const char16_t* text, uint32_t data);
void CtlDropListAddItemDisabled(uint32_t frameId, const char16_t* text, uint32_t data);
void CtlDropListClose(uint32_t frameId);
uint32_t CtlDropListGetCount(uint32_t frameId);
int32_t CtlDropListGetSelection(uint32_t frameId);
void CtlDropListGetItemText(uint32_t frameId, int32_t index, uint32_t length, char16_t* buffer);
uint32_t CtlDropListGetItemData(uint32_t frameId, int32_t index);
bool CtlDropListIsOpen(uint32_t frameId);
void CtlDropListOpen(uint32_t frameId);
void CtlDropListSetMaxHeight(uint32_t frameId, const float* height);
void CtlDropListSetSelection(uint32_t frameId, int32_t index);
void CtlDropListSetSortFunc(uint32_t frameId, CtlDropListSortFunc func);
void CtlDropListSetItemData(uint32_t frameId, int32_t index, uint32_t data);
