// The multi-column list: rows of cells in fixed-proportion columns, an optional header row,
// one selected row, images from an image list, coded cell texts decoded as they arrive, and
// a vertical scroll bar of its own. Owner-drawn lists let the parent measure and draw cells.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

struct FrameModel;
template <class T> class CArray;

enum : uint32_t {
    CTL_LIST_STYLE_HEADER = 0x2000,
    CTL_LIST_STYLE_SCROLL_ON_LEFT = 0x4000,
    CTL_LIST_STYLE_NO_SELECT = 0x8000,
    CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000,
    CTL_LIST_STYLE_OWNER_DRAW = 0x20000,
    CTL_LIST_STYLE_ALWAYS_SCROLL = 0x40000,
};

constexpr int32_t CTL_LIST_INDEX_HEADER = 0;
constexpr int32_t CTL_LIST_INDEX_NULL = -1;
constexpr uint32_t CTL_LIST_CODE_SCROLL = 0;

enum : uint32_t {
    CTL_LIST_MSG_INSERT_ROW = 70,
    CTL_LIST_MSG_CLEAR = 71,
    CTL_LIST_MSG_REMOVE_ROW = 72,
    CTL_LIST_MSG_INVALIDATE = 73,
    CTL_LIST_MSG_FIND_ROW = 74,
    CTL_LIST_MSG_HIT_TEST = 75,
    CTL_LIST_MSG_GET_ITEM = 76,
    CTL_LIST_MSG_GET_ROW_COUNT = 77,
    CTL_LIST_MSG_GET_METRICS = 78,
    CTL_LIST_MSG_GET_TOP_ROW = 79,
    CTL_LIST_MSG_GET_SELECTION = 80,
    CTL_LIST_MSG_ACTIVATE = 81,
    CTL_LIST_MSG_MOVE_ROW = 82,
    CTL_LIST_MSG_CONTEXT = 83,
    CTL_LIST_MSG_SET_IMAGE_LIST = 84,
    CTL_LIST_MSG_SET_ITEM = 85,
    CTL_LIST_MSG_SCROLL_TO_ROW = 86,
    CTL_LIST_MSG_ADD_SCROLL_CLASS = 87,
    CTL_LIST_MSG_SET_SELECTION = 88,
    CTL_LIST_MSG_DRAW_TEXT = 89,
    CTL_LIST_MSG_DRAW_TEXT_DISABLED = 90,
    CTL_LIST_MSG_DRAW_TEXT_SELECTED = 91,
};

enum : uint32_t {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = 6,
    CTL_LIST_NOTIFY_ROW_REMOVING = 7,
    CTL_LIST_NOTIFY_PRESS = 8,
    CTL_LIST_NOTIFY_DRAW_CELL = 9,
    CTL_LIST_NOTIFY_ACTIVATE = 10,
    CTL_LIST_NOTIFY_MEASURE_CELL = 11,
    CTL_LIST_NOTIFY_DRAG_36 = 12,
    CTL_LIST_NOTIFY_DRAG_37 = 13,
    CTL_LIST_NOTIFY_DRAG_38 = 14,
    CTL_LIST_NOTIFY_DRAG_40 = 15,
    CTL_LIST_NOTIFY_CONTEXT = 16,
    CTL_LIST_NOTIFY_SELECTION = 17,
    CTL_LIST_NOTIFY_HOT_ENTER = 18,
    CTL_LIST_NOTIFY_HOT_LEAVE = 19,
};

// Cell state bits.
constexpr uint32_t CTL_LIST_STATE_DISABLED = 0x1;
constexpr uint32_t CTL_LIST_STATE_SINGLE_LINE = 0x2;

// The record of messages 70, 74, 76 and 85, one per column for 70.
struct CtlListItem {
    enum : uint32_t {
        FIELD_DATA = 0x1,
        FIELD_STATE = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX = 0x8,
        FIELD_VALUE = 0x10,
        FIELD_TEXT = 0x20,
        FIELD_STYLE = 0x40,
    };
    uint32_t fieldMask;
    uint32_t dataBytes;
    void* data;
    uint32_t state;
    uint32_t imageCount;
    uint32_t* images;
    int32_t index;
    uint32_t column;
    uint32_t value;
    uint32_t textLength; // characters of the buffer, for reading
    char16_t* text;      // coded text when setting, buffer when reading
    uint32_t textColor;
    uint32_t textEffects;
};

struct CtlListCreate {
    uint32_t columns;
    const float* widths; // the first columns - 1 fractions
    const CtlListItem* headerItems;
};

// Answered by a skin class above the list; all zero when unanswered.
struct CtlListMetrics {
    FrameProc scrollClass;
    float leftBorder, bottomBorder, rightBorder, topBorder;
    float rowSpacing, columnSpacing;
};

struct CtlListCellRef {
    int32_t row;
    int32_t column;
};

struct CtlListHitTest {
    float x, y;
    int32_t* outRow;
    int32_t* outColumn;
};

struct CtlListMoveRow {
    int32_t srcIndex;
    int32_t dstIndex;
};

// p1 of messages 81 and 83 and of notifications 10 and 16.
struct CtlListActivate {
    int32_t row;
    uint32_t unused;
    float x, y;
};

struct CtlListNotifyClick { // notification 6
    int32_t row, column;
    float x, y;
};

struct CtlListNotifyPress { // notification 8
    int32_t row, column;
    uint32_t value;
    float x, y;
    float relX, relY;
    float cellWidth, cellHeight;
    uint32_t buttons;
    uint32_t modifiers;
};

struct CtlListNotifyHot { // notifications 18 and 19
    int32_t row, column;
    uint32_t value;
    float x, y;
    float relX, relY;
};

struct CtlListNotifyDrag { // notifications 12 to 15
    int32_t row;
    uint32_t value;
    float x, y;
    float relX, relY;
    void* dragParam;
};

struct CtlListNotifyDrawCell { // notification 9
    int32_t row, column;
    Rect2f rect;
    Coord2f pos;
    CArray<FrameModel*>* models;
};

struct CtlListNotifyMeasureCell { // notification 11
    int32_t row, column;
    float availWidth, availHeight;
    Coord2f* outSize;
};

int CtlListProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The text record of messages 89 to 91 (FrameSendMsgText): value is the length or -1, word1
// the layout flags, word2 the effects, data the model array the cell keeps.
void CtlListDrawTextDefault(uint32_t frameId, const FrameMsgText& text);
