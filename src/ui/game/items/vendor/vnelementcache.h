// The player's carried material stacks by element, each element's stacks kept in ascending
// stack size with their total: the crafter page reads how many crafts the materials allow from
// the totals and hands over the smallest stacks first. One cache exists at a time, made and
// freed by the crafter page, which keeps it current from the item notifications.
#pragma once

#include <cstdint>

struct ItemData;

constexpr uint32_t VN_ELEMENTS = 41;
constexpr uint32_t VN_ITEM_TYPE_MATERIAL = 11;
// The most carried items the cache is filled from.
constexpr uint32_t VN_ELEMENT_CACHE_MAX_ITEMS = 54;
// The cursor value after the last stack.
constexpr int32_t VN_ELEMENT_CURSOR_END = -1;

// What the cache asks the item service; the defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `vnelementcache.cpp`, calls the real
// services.
struct VnElementCacheProcs {
    const ItemData* (*itemData)(uint32_t itemId); // null for an unknown item
    uint32_t (*itemQuantity)(uint32_t itemId);
    uint32_t (*itemElement)(uint32_t itemId); // VN_ELEMENTS or more: none
    bool (*itemFlag4)(uint32_t itemId);
    uint32_t (*playerInventory)();
    void (*listItems)(uint32_t inventoryId, uint32_t max, uint32_t* ids, uint32_t* count);
};
void VnElementCacheInstall(const VnElementCacheProcs* procs); // null puts the defaults back

// Makes the cache from the carried items; false (and nothing changes) when one exists.
bool VnElementCacheCreate();
void VnElementCacheDestroy();
bool VnElementCacheExists();

// The element's total quantity; 0 without a cache or for an element of VN_ELEMENTS or more.
// Totals too large for 32 bits read as the largest value.
uint32_t VnElementCacheGetTotal(uint32_t element);
// The next stack of the element in ascending quantity, 0 at the end; start with *cursor 0.
uint32_t VnElementCacheEnumItems(uint32_t element, int32_t* cursor);
// Each true when the cache changed: add takes a material not yet held; update moves a held
// material with flag 4 whose stack size changed; remove drops a held material.
bool VnElementCacheAddItem(uint32_t itemId);
bool VnElementCacheUpdateItem(uint32_t itemId);
bool VnElementCacheRemoveItem(uint32_t itemId);
// The element of a material, VN_ELEMENTS for any other item.
uint32_t VnElementCacheElementOf(uint32_t itemId);
