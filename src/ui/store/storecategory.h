// The category page ("Store"): the category list and two item detail views that slide and
// cross-fade when another item is shown, and the picture that flies into the cart. The
// promotion page ("Promo"): a fixed artwork page with twelve texts in the cart's currency;
// clicking its main text leaves it.
#pragma once

#include "event/frame/frame.h"
#include "ui/store/storeskills.h"

#include <cstdint>

int StoreCategoryPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StorePromoProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Added to frames of the promotion page: a glow around them.
int StorePromoGlowProc(const FrameMsgHdr* hdr, void* param1, void* param2);

enum : uint32_t {
    STORE_CATEGORY_LIST = 0,
    STORE_CATEGORY_VIEW1 = 1,
    STORE_CATEGORY_VIEW2 = 2,
    STORE_CATEGORY_FLY = 3,
    STORE_CATEGORY_MSG_RESET = 70,
    STORE_CATEGORY_NOTIFY_CART_RECT = 6,
};
constexpr uint32_t STORE_NO_ITEM = 0xFFFFFFFFu;

// The featured item of a category: the first of its list that the cart lists; STORE_NO_ITEM
// when none is (and for category 2).
uint32_t StoreCategoryFeatured(uint32_t category);

enum : uint32_t {
    STORE_PROMO_FIRST_TEXT = 5,
    STORE_PROMO_TEXTS = 12,
    STORE_PROMO_NOTIFY_LEAVE = 6,
};
// The text id of promotion text i (0 to 11) in a currency; 0 for a text past the last.
uint32_t StorePromoTextId(uint32_t text, uint32_t currency);
