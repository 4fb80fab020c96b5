// The trade cart: the items one side of a trade offers, in up to seven slots, with a line of
// text that lists them. The player adds items from the carried bags and removes them again by
// a double click; a locked cart keeps its items.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t GM_TRADE_CART_SLOTS = 7;

enum : uint32_t {
    GM_TRADE_CART_STYLE_DISABLED = 0x1000,
};
enum : uint32_t {
    GM_TRADE_CART_MSG_ADD = 70,         // p1 = GmTradeCartItem*
    GM_TRADE_CART_MSG_CLEAR_ADDED = 71, // forgets that the player added an item
    GM_TRADE_CART_MSG_REMOVE_ALL = 72,
    GM_TRADE_CART_MSG_REMOVE_LAST = 73,  // without notification
    GM_TRADE_CART_MSG_SET_DISABLED = 74, // p1 = disabled
    GM_TRADE_CART_MSG_SET_LOCKED = 75,   // p1 = locked
};
enum : uint32_t {
    GM_TRADE_CART_NOTIFY_ADDED = 6,   // p1 = GmTradeCartItem*
    GM_TRADE_CART_NOTIFY_REMOVED = 7, // p1 = GmTradeCartItem*
};
enum : uint32_t {
    GM_TRADE_CART_CHILD_TEXT = 0,
    GM_TRADE_CART_CHILD_LIST = 1,
    GM_TRADE_CART_CHILD_SPLIT = 2,
};
// Messages of a slot: those of the item image it is built on (GmCtlItemImageProc).
enum : uint32_t {
    GM_TRADE_SLOT_MSG_GET_ITEM = 70,
    GM_TRADE_SLOT_MSG_GET_QUANTITY = 71,
    GM_TRADE_SLOT_MSG_SET_QUANTITY = 72, // p1 = quantity, at most ITEM_STACK_SIZE_MAX
    GM_TRADE_SLOT_MSG_SET_DISPLAY = 73,  // p1 = the item image's style bits
    GM_TRADE_SLOT_MSG_SET_ITEM = 75,     // p1 = const GmCtlItemImageItem*
};

// The data of a dragged item (FrameDragStart's data): its drag kind and item id.
struct GmTradeCartDrag {
    uint32_t kind;
    uint32_t itemId;
};
enum : uint32_t {
    GM_TRADE_DRAG_KIND_OUT = 7, // an item dragged out of a cart slot
    GM_TRADE_DROP_ACCEPT = 3,   // a slot's answer to an acceptable drag
    GM_TRADE_DROP_TAKEN = 5,    // the drop result that takes the item out of the cart
    GM_TRADE_SLOT_DRAGGING = 0x1000,
    GM_TRADE_SLOT_DROP_HOVER = 0x800,
};

struct GmTradeCartItem {
    uint32_t itemId;
    uint32_t quantity;
};

// What the cart asks of the services around it; the default split opens the item split
// dialog (GmItemSplitProc) for the stack.
// Only tests install their own. The default is `s_tradeCartDefaults` in `gmtradecart.cpp`: the real
// calls, except `openSplit`, which fails and logs once.
struct GmTradeCartProcs {
    uint32_t (*quantity)(uint32_t itemId);
    // The coded name of the item with the quantity; null when the item is unknown.
    const char16_t* (*itemName)(uint32_t itemId, uint32_t quantity);
    bool (*itemGone)(uint32_t itemId); // the item's slot no longer holds it
    // Opens the split dialog as the cart's child GM_TRADE_CART_CHILD_SPLIT; false when none.
    bool (*openSplit)(uint32_t cartId, uint32_t itemId);
    // Drops: the carried-bag test and the item's data flags.
    bool (*inCarriedBag)(uint32_t itemId);
    uint32_t (*dataFlags)(uint32_t itemId);
    bool (*fillsBagSlot)(uint32_t itemId);
};
void GmTradeCartSetProcs(const GmTradeCartProcs* procs); // null puts the defaults back
// The default split: the item split dialog as the cart's child GM_TRADE_CART_CHILD_SPLIT.
bool GmTradeCartOpenSplit(uint32_t cartId, uint32_t itemId);

// Whether the cart takes a dragged thing of the kind (5 and 6 carry items) holding the item.
bool GmTradeCartAccepts(uint32_t cartId, uint32_t dragKind, uint32_t itemId);

uint32_t GmTradeCartGetCount(uint32_t cartId);
GmTradeCartItem GmTradeCartGetSlot(uint32_t cartId, uint32_t slot);

// The display word a slot last gave its item image.
uint32_t GmTradeCartSlotGetDisplay(uint32_t slotId);

int GmTradeCartProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmTradeCartSlotProc(const FrameMsgHdr* hdr, void* param1, void* param2);
