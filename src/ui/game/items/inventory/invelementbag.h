// The material storage page: one cell per kind of material, each showing how many of that
// material are stored. A material's items always go to the cell of their material: a drop on
// the page or on a cell asks to move the item into the material storage at that cell.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "const/const.h"
#include "event/frame/frame.h"
#include "ui/game/items/inventory/invslot.h"

#include <cstdint>

struct FrameMsgDrag;

// Messages of the page (70 is INV_BAG_MSG_MOVE_HERE) and of its cells.
enum : uint32_t {
    INV_ELEMENT_SLOT_MSG_SET_CELL = 70,      // p1: background cell
    INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT = 71, // p1: on or off
    INV_ELEMENT_SLOT_MSG_SET_ITEM = 72,      // p1: item id, 0 for none
};
enum : uint32_t {
    INV_ELEMENT_SLOT_NOTIFY_CLICK = 6,
    INV_ELEMENT_SLOT_NOTIFY_DROP = 8,      // p1: const InvSlotMove*
    INV_ELEMENT_SLOT_NOTIFY_DRAG_DONE = 9, // a drag from the cell ended
};
enum : uint32_t {
    INV_ELEMENT_BAG_NOTIFY_DRAG_DONE = 6, // a drag from one of the cells ended
};
// The material icons: 38 icons of 16 by 16, eight to a row, by material.
constexpr uint32_t INV_ELEMENT_ICON_ART = 151834;
enum : uint32_t {
    INV_ELEMENT_SLOT_CHILD_COUNT = 1,
};

constexpr uint32_t INV_ELEMENT_COLOR_HIGHLIGHT = 0xFFFFFFFF;
constexpr uint32_t INV_ELEMENT_COLOR_STORED = 0xFFFFEAB8;
constexpr uint32_t INV_ELEMENT_COLOR_EMPTY = 0xFFA0A0A0;

// What the page asks of the services. The defaults call the item and constant services.
// Only tests install their own. The default, `s_defaults` in `invelementbag.cpp`, calls the real
// services.
struct InvElementBagProcs {
    uint32_t (*material)(uint32_t itemId); // ITEM_ELEMENTS for none
    const ConstItemElement* (*element)(uint32_t material);
    uint32_t (*bagCells)(int32_t bagSlot, uint32_t* ids, uint32_t maxIds); // count written
    uint32_t (*quantity)(uint32_t itemId);
    // Adjusts the colours of a page of the material icons (saturation, luminance); null
    // leaves the dimmed and highlighted icons in normal colours.
    void (*adjustIcons)(HANDLE texture, float saturation, float luminance);
};
void InvElementBagInstall(const InvElementBagProcs* procs); // null puts the defaults back

// The material of an item, ITEM_ELEMENTS when it has none or one without a cell.
uint32_t InvElementBagMaterial(uint32_t itemId);
// The cell position (display index) of a material, ITEM_ELEMENTS for a material without a cell.
uint32_t InvElementBagCellOf(uint32_t material);
// The item and quantity question of an item drop; item 0 for a drag that is no item.
InvSlotMove InvDropMove(const FrameMsgDrag* d);
// The page's size for a number of cells.
Coord2f InvElementBagMeasure(uint32_t cells);

// Create parameter: the bag slot (the material storage).
int InvElementBagProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the material.
int InvElementSlotProc(const FrameMsgHdr* hdr, void* param1, void* param2);
