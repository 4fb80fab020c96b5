// The appearance group of character creation: four grid pickers (hair style, hair colour,
// face, skin colour) of up to sixteen thumbnails each. The hovered picker expands; a click on
// a thumbnail or the arrow keys choose. Each thumbnail is a doll view (GmDollProc is its base
// class) framed on the head. Create parameter: the creation context.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

class CCharCreateContext;

constexpr uint32_t CR_PICKERS = 4;
constexpr uint32_t CR_PICKER_THUMBS = 16;

// Child codes of a picker.
enum : uint32_t {
    CR_PICKER_CHILD_BACKGROUND = 0,
    CR_PICKER_CHILD_LABEL = 1,
    CR_PICKER_CHILD_SELECTION = 2,
    CR_PICKER_CHILD_THUMB_FIRST = 3, // thumbnail i is child 3 + i
};
// Class messages.
enum : uint32_t {
    CR_PICKER_MSG_EXPAND = 70,      // p1: 1 expand, 0 collapse
    CR_THUMB_MSG_SET_WORD = 71,     // p1: appearance word shown
    CR_THUMB_MSG_SELECTED = 84,     // p1: selected flag
    CR_THUMB_MSG_GET_WORD = 86,     // p2: uint32_t*, the word shown
    CR_THUMB_MSG_GET_SELECTED = 87, // p2: uint32_t*
    CR_THUMB_MSG_GET_SIZE = 88,     // p2: float*, the side it is drawn at now
};

struct CrPickerCreate {
    CCharCreateContext* context;
    uint32_t property;
    uint32_t viewPreset;
};
struct CrThumbCreate {
    CCharCreateContext* context;
    uint32_t property;
    uint32_t index;
};

int CrAppearanceProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrPickerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrThumbProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The choice an arrow key (28 down a row, 29 left, 30 right, 31 up a row) moves to from
// `current` in a four-wide grid of `count` choices, wrapping at the edges; false when there is
// nowhere to go (no choices, or a current choice outside the grid).
bool CrPickerKeyStep(uint32_t key, uint32_t current, uint32_t count, uint32_t* next);
// Lower-left corner of cell i in a picker of the given height; row 0 at the bottom.
Coord2f CrPickerCell(uint32_t index, float pickerHeight);
// The picker's size for a choice count.
Coord2f CrPickerSize(uint32_t count);
