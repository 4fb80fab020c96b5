// The chrome of the store's browsing pages: the category tabs that switch between the two
// category pages, the navigation bar with its cart, checkout and leave buttons, and the cart
// panel, a drop-down list of the cart's lines in which the player changes quantities and
// removes items. The checkout page shows the panel in a compact form (style 0x1000) without
// its buttons. All of them follow the cart through the store messages.
#pragma once

#include "event/frame/frame.h"
#include "ui/store/storeexchange.h"

#include <cstdint>

class StoreCart;

constexpr uint32_t STORE_PANEL_STYLE_COMPACT = 0x1000;

// Children of the navigation bar.
enum : uint32_t {
    STORE_NAV_CART = 0,
    STORE_NAV_CHECKOUT = 1,
    STORE_NAV_LEAVE = 2,
    STORE_NAV_PANEL = 3,
};
// Messages of the navigation bar (from the store frame) and its notices to it.
enum : uint32_t {
    STORE_NAV_MSG_CART_RECT = 71, // p2 (or p1): out Rect2f of the cart button
    STORE_NAV_MSG_LEAVE = 72,
    STORE_NAV_MSG_PURCHASABLE = 73, // p1: purchasable
    STORE_NAV_NOTIFY_CHECKOUT = 70,
    STORE_NAV_NOTIFY_LEAVE = 71,
};
// Children of the cart panel and its notices.
enum : uint32_t {
    STORE_PANEL_VIEW = 0,
    STORE_PANEL_CHECKOUT = 1,
    STORE_PANEL_CLOSE = 2,
    STORE_PANEL_NOTIFY_CHANGED = 70, // p1: not empty
    STORE_PANEL_NOTIFY_CHECKOUT = 71,
    STORE_PANEL_NOTIFY_CLOSE = 72,
};
// Children and messages of a cart line.
enum : uint32_t {
    STORE_LINE_REMOVE = 0,
    STORE_LINE_QUANTITY = 1,
    STORE_LINE_NAME = 2,
    STORE_LINE_PRICE = 3,
    STORE_LINE_SEPARATOR = 4,
    STORE_LINE_MSG_GET_ITEM = 70, // p1: out u32
    STORE_LINE_MSG_SET_COUNT = 71, // p1: count
    STORE_LINE_MSG_LEAVING = 72,  // the line is fading out: it answers no item any more
};

int StoreCategoryTabsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreNavBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreCartPanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter the store item.
int StoreCartLineProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The category tab i opens.
uint32_t StoreTabCategory(uint32_t tab);
// The cart is not empty and no entry has a count of 0.
bool StoreCartPurchasable(const StoreCart& cart);
// A line's price: items on offer in the cart show their regular price.
StorePrice StoreLinePrice(const StoreCart& cart, uint32_t item);
// The quantity typed: the leading decimal digits of at most three characters; 0 for none.
uint32_t StoreQuantityOf(const char16_t* text);
