// The store's start page: a title, a large banner chosen by the promotions the store was opened
// with, and a row of the two category tiles. Clicking the banner opens the category of the
// banner's item and shows the item; clicking a tile's header opens its category.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the start page.
enum : uint32_t {
    STORE_START_BANNER = 0,
    STORE_START_BAND = 1,
    STORE_START_TILES = 2,
    STORE_START_TITLE = 4,
};

int StoreStartPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter the banner index; notifies 6 {banner index} when pressed.
int StoreBannerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter the category (0 or 1).
int StoreCategoryTileProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreTileHeaderProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Access mask B's bit that sends flag 0x100 to its own banner only after others.
constexpr uint64_t STORE_ACCESS_B_UPGRADE = 0x20000;
constexpr uint32_t STORE_NO_BANNER_ITEM = 0xFFFFFFFF;

// The banner index for the promotion flags and access mask B.
uint32_t StoreBannerIndex(uint32_t promoFlags, uint64_t accessB);
// The item a banner click opens; STORE_NO_BANNER_ITEM when the click does nothing.
uint32_t StoreBannerItem(uint32_t promoFlags, uint64_t accessB);

struct StoreBannerLook {
    uint32_t art;
    uint32_t mainText;
    uint32_t belowText; // 0 = none
    bool gold, large;
    // The text block: its width, its right margin and the height of its upper edge above the
    // art's lower edge, as fractions of the art's size.
    float width, rightMargin, height;
};
// False for an index that has no banner.
bool StoreBannerLookOf(uint32_t index, StoreBannerLook* out);
