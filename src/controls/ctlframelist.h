// The frame list: a container whose items are child frames of any class, stacked from the top
// down as wide as the list, kept in the order of an optional sort handler and named by their
// child codes. The selection class stacked on it adds one selected item that moves to a
// neighbour when that item is hidden or removed.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

template <class T> class CArray;

enum : uint32_t {
    CTL_FRAMELIST_STYLE_KEEP_HIDDEN = 0x2000,
    CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x4000,
    CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR = 0x8000,
    CTL_FRAMELIST_STYLE_AUTO_SELECT = 0x10000,
};

enum : uint32_t {
    CTL_FRAMELIST_MSG_CLEAR = 70,
    CTL_FRAMELIST_MSG_ADD_ITEM = 71,
    CTL_FRAMELIST_MSG_REMOVE_ITEM = 72,
    CTL_FRAMELIST_MSG_GET_RELATED = 73,
    CTL_FRAMELIST_MSG_GET_RELATED_SHOWN = 74,
    CTL_FRAMELIST_MSG_GET_ITEM_FRAME = 75,
    CTL_FRAMELIST_MSG_GET_ITEM_RECT = 76,
    CTL_FRAMELIST_MSG_IS_EMPTY = 77,
    CTL_FRAMELIST_MSG_IS_ITEM_SHOWN = 78,
    CTL_FRAMELIST_MSG_MOVE_ITEM = 79,
    CTL_FRAMELIST_MSG_SORT = 80,
    CTL_FRAMELIST_MSG_RESORT_ITEM = 81,
    CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER = 82,
    CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER = 83,
    CTL_FRAMELIST_MSG_SET_SORT_HANDLER = 84,
    CTL_FRAMELIST_MSG_SHOW_ITEM = 85,
    CTL_FRAMELIST_MSG_CLEAR_SELECTION = 86,
    CTL_FRAMELIST_MSG_GET_SELECTION = 87,
    CTL_FRAMELIST_MSG_SET_SELECTION = 88,
};

enum : uint32_t {
    CTL_FRAMELIST_NOTIFY_ITEM = 6,
    CTL_FRAMELIST_NOTIFY_DESELECTED = 7,
    CTL_FRAMELIST_NOTIFY_SELECTED = 8,
};

// Between the selection class and its items.
enum : uint32_t {
    CTL_FRAMELIST_ITEM_MSG_DESELECT = 70,
    CTL_FRAMELIST_ITEM_MSG_SELECT = 71,
    CTL_FRAMELIST_ITEM_NOTIFY_RELEASE = 6,
    CTL_FRAMELIST_ITEM_NOTIFY_SELECT = 7,
};

// Relations of messages 73, 74 and 79.
enum : uint32_t {
    CTL_FRAMELIST_REL_NEXT = 0,
    CTL_FRAMELIST_REL_PREV = 1,
    CTL_FRAMELIST_REL_FIRST = 2,
    CTL_FRAMELIST_REL_LAST = 3,
};

using CtlFrameListArrangeHandler = void (*)(const CArray<uint32_t>& items, Coord2f size);
using CtlFrameListMeasureHandler = void (*)(const CArray<uint32_t>& items, FrameMsgMeasure* msg);
// Nonzero when b must stand before a.
using CtlFrameListSortHandler = int (*)(uint32_t itemA, uint32_t itemB);

struct CtlFrameListAddRecord {
    uint32_t styles;
    uint32_t code;
    FrameProc proc;
    void* param;
};

struct CtlFrameListRelated {
    uint32_t relation;
    uint32_t siblingCode;
    uint32_t* outFrameId;
    uint32_t* outCode;
};

struct CtlFrameListMove {
    uint32_t code;
    uint32_t relation;
    uint32_t siblingCode;
};

struct CtlFrameListShow {
    uint32_t code;
    uint32_t show;
};

struct CtlFrameListSelection {
    uint32_t hasSelection;
    uint32_t code;
};

int CtlFrameListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CtlFrameListSelectProc(const FrameMsgHdr* hdr, void* param1, void* param2);

uint32_t CtlFrameListAddItem(uint32_t listId, uint32_t styles, uint32_t code, FrameProc proc,
                             void* param);
void CtlFrameListGetRelatedItem(uint32_t listId, uint32_t relation, uint32_t siblingCode,
                                uint32_t* outFrameId, uint32_t* outCode);
void CtlFrameListGetRelatedShownItem(uint32_t listId, uint32_t relation, uint32_t siblingCode,
                                     uint32_t* outFrameId, uint32_t* outCode);
uint32_t CtlFrameListGetItemFrameId(uint32_t listId, uint32_t code);
Rect2f CtlFrameListGetItemRect(uint32_t listId, uint32_t code);
bool CtlFrameListIsEmpty(uint32_t listId);
bool CtlFrameListIsItemShown(uint32_t listId, uint32_t code);
void CtlFrameListMoveItem(uint32_t listId, uint32_t code, uint32_t relation, uint32_t siblingCode);
void CtlFrameListSort(uint32_t listId);
void CtlFrameListSetMeasureHandler(uint32_t listId, CtlFrameListMeasureHandler handler);
void CtlFrameListSetSortHandler(uint32_t listId, CtlFrameListSortHandler handler);
void CtlFrameListShowItem(uint32_t listId, uint32_t code, bool show);
void CtlFrameListClearSelection(uint32_t listId);
// Whether an item is selected; its code goes to outCode.
bool CtlFrameListGetSelection(uint32_t listId, uint32_t* outCode);
void CtlFrameListSetSelection(uint32_t listId, uint32_t code);
