// The bag pane: a grid of item slots showing the content of one bag. It gives each cell its
// item and flags, follows the item service's notices about its bag, and turns the cells'
// notifications into item requests (move, use, pick up for use, use on a book page). The
// contents, counts and cell indexes come from the item service's copy of the server's state:
// each is checked; a bad one is logged and skipped.
//
// The bag bar and the trash (invbags.h, invtrash.h) share the services record below.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "ui/game/items/inventory/invtypes.h"

#include <cstdint>

struct TradeItem;

// Styles of the pane frame.
enum : uint32_t {
    INV_BAG_STYLE_NO_HEADER = 0x1000,
    INV_BAG_STYLE_FIT_WIDTH = 0x2000,  // the column count follows the width
    INV_BAG_STYLE_CONTINUOUS = 0x4000, // numbering continues from the bags before it
};

// Messages of the pane (and of the bag bar for INV_BAGS_MSG_SET_OPEN).
enum : uint32_t {
    INV_BAG_MSG_MOVE_HERE = 70, // p1 = const InvSlotMove*: into this bag, any cell
};
enum : uint32_t {
    INV_BAG_NOTIFY_DRAG_DONE = 6, // a drag from one of its cells ended
    INV_BAG_NOTIFY_RESIZED = 7,   // the bag's size changed and the pane was rebuilt
};

// The first child code of the cells: cell j has code INV_BAG_CELL_CODE + j.
constexpr uint32_t INV_BAG_CELL_CODE = 2;

// Requests for the game screen and the equipment pane.
enum : uint32_t {
    UI_MSG_INV_TARGET_AGENT = 0x1000019C, // p2 = UiMsgInvTargetAgent*: preset to the own agent
};
// The answer of UI_MSG_INV_TARGET_AGENT: the pane that shows a character sets it.
struct UiMsgInvTargetAgent {
    uint32_t agent;
};
constexpr uint32_t INV_PREF_FLAG_CELL_LOOK = 88; // cells redraw when it changes

// Control actions of the bag hotkeys: bag slot b opens by action 178 + b (slots 0 to 3).
constexpr uint32_t INV_ACTION_BAG_FIRST = 178;
constexpr uint32_t INV_ACTION_BAG_LAST = 181;
constexpr uint32_t INV_KEY_REMAP_COUNT = 117;

// Pictures the pane hands to a cell when it picks an item up for use.
enum : uint32_t {
    INV_CURSOR_PICTURE_UPGRADE = 0,
    INV_CURSOR_PICTURE_DYE,
    INV_CURSOR_PICTURE_TOOL,
};
// Art of the pane background and the trash.
enum : uint32_t {
    INV_ART_PANE = 0,
    INV_ART_TRASH,
};

// What the bag controls ask of the services around them. The defaults call the item, trade,
// frame and constant services and take the art, cursor pictures and sounds from the archive.
// Only tests install their own. The default is `s_bagDefaults` in `invbag.cpp`.
struct InvBagProcs {
    uint32_t (*bagItem)(int32_t bagSlot);      // the bag item of a bag slot, 0 for none
    uint32_t (*bagCellCount)(int32_t bagSlot); // its number of cells
    uint32_t (*bagCells)(int32_t bagSlot, uint32_t* ids, uint32_t maxIds); // count written
    uint32_t (*itemMark)(uint32_t itemId);
    bool (*putBagInUse)(uint32_t itemId, int32_t bagSlot); // -1: the server picks the slot
    bool (*swapBags)(int32_t bagSlotA, int32_t bagSlotB);
    bool (*useOnPage)(uint32_t itemId, uint32_t page, int32_t bagSlot, uint32_t cell);
    bool (*directUse)(uint32_t itemId);
    bool (*destroy)(uint32_t itemId);
    const char16_t* (*itemName)(uint32_t itemId, uint32_t nameFlags); // coded, may be null
    void (*tradeOffer)(uint32_t* count, const TradeItem** items);
    void (*keyRemap)(unsigned count, uint32_t* table);
    bool (*enumOsKeys)(uint32_t action, unsigned* enumIndex, uint32_t* osKey);
    const char16_t* (*keyText)(uint32_t osKey); // coded
    // A texture the caller closes, or null; a dye's picture takes the colour of dyeItemId.
    HANDLE (*cursorPicture)(uint32_t picture, uint32_t dyeItemId);
    void (*pickupSound)(bool dye);
    uint32_t (*artFile)(uint32_t art); // archive file id, 0 for none
};
void InvBagInstall(const InvBagProcs* procs); // null puts the defaults back
const InvBagProcs& InvBagSvc();

// The grid of a pane: columns, the cells continued in the previous bag's last row, and size.
struct InvBagGrid {
    uint32_t columns;
    uint32_t offset;
    Coord2f size;
};
// cells: the bag's cell count; cellsBefore: the cells of the bags before it (continuous only).
InvBagGrid InvBagMeasure(uint32_t styles, float width, uint32_t cells, uint32_t cellsBefore);
// The lower-left corner of cell j in a pane of the given height (y grows upward).
Coord2f InvBagCellPos(uint32_t styles, const InvBagGrid& grid, float height, uint32_t cell);

// Broadcasts the move request {item, bag slot, cell, ask}; ask only for a stack of 2 or more.
void InvBagRequestMove(uint32_t itemId, uint32_t bagSlot, uint32_t cell, bool askQuantity);

// Create parameter: the bag slot shown.
int InvBagProc(const FrameMsgHdr* hdr, void* param1, void* param2);
