// The category pages' controls: the category list (a list of the category's items under the
// category header, sliding out and back in when the category changes) and the item details
// (one item with its text, pictures, price and the buttons that put it into the cart or buy it
// by phone). Both follow the store messages, so they stay current while the cart, the language
// or the chosen item change.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "ui/store/storeexchange.h"

#include <cstdint>

class StoreCart;

enum : uint32_t {
    STORE_DETAILS_MSG_SHOW = 70,    // p1: store item
    STORE_CATLIST_MSG_SHOWN = 71,   // to the list's items, p1: the shown item
};

// Children of the details.
enum : uint32_t {
    STORE_DETAILS_ADD = 0,
    STORE_DETAILS_PHONE = 1,
    STORE_DETAILS_IMAGE = 2,
    STORE_DETAILS_REASON = 3,
    STORE_DETAILS_PRICE = 4,
    STORE_DETAILS_BADGE_0 = 5,
    STORE_DETAILS_BADGE_1 = 6,
    STORE_DETAILS_TEXT = 7,
    STORE_DETAILS_SKILL_TOGGLE = 8,
    STORE_DETAILS_SKILLS = 9,
};

// What the details tell their parent when the item goes into the cart (notify 6, p1), so that
// a picture can fly to the cart: the item's first picture and where the details text lies.
struct StoreFlyRecord {
    uint32_t fileId;
    Coord2f pos;
    Coord2f size;
};

int StoreCategoryListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreDetailsProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The live store's cart; null without a store frame.
StoreCart* StoreGetCart();

// ---- Rules of the details ----
struct StoreDetailsButtons {
    bool addEnabled;   // also the phone button's
    bool phoneShown;
    bool priceShown;
    bool reasonShown;
    uint32_t reasonText;
    uint32_t reasonParam; // a text for the reason's first string parameter; 0 for none
};
// From the add check's reason and whether the item is in the cart already.
StoreDetailsButtons StoreDetailsButtonRules(uint32_t reason, uint32_t item, bool inCart);
StorePrice StoreDetailsPrice(const StoreCart& cart, uint32_t item);
// The card price of an item in the cart's currency; on sale with the regular price from the
// price table, or at half price with the card price as the regular one.
enum : uint32_t { STORE_SALE_NONE = 0, STORE_SALE_REGULAR = 1, STORE_SALE_HALF = 2 };
StorePrice StoreSalePrice(const StoreCart& cart, uint32_t item, uint32_t sale);
// The web page a link of the details text opens; 0 for none.
uint32_t StoreDetailsLinkPage(uint32_t item, uint32_t link, uint32_t territory);
// The item of the current edition to show in place of an item of another edition;
// STORE_ITEM_NONE to keep it.
uint32_t StoreDetailsEditionItem(uint32_t item);

// What the details call beyond the frame system; the defaults are the real ones. Null puts
// them back.
// Only tests install their own. The default, `DETAILS_DEFAULTS` in `storedetails.cpp`, calls the
// real services.
struct StoreDetailsProcs {
    void (*LaunchUrl)(uint32_t urlId);
    void (*PlaySound)();
};
void StoreDetailsInstall(const StoreDetailsProcs* procs);
