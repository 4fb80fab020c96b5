// The unlock item page's item type buttons: image radio buttons whose value is the item type
// that the upgrade components are for.
#pragma once

#include "engine/frame/frame.h"

#include <cstdint>
#include <string>

constexpr uint32_t VN_UNLOCK_ITEM_TYPES = 46;
constexpr uint32_t VN_UNLOCK_ITEM_TYPE_NONE = 46;

// The background image of an item type; types without a picture get the last (24).
uint32_t VnUnlockItemTypeImageIndex(uint32_t itemType);
// The coded tooltip of an item type, empty when it has no name.
std::u16string VnUnlockItemTypeTip(uint32_t itemType);
// The type names the tooltip asks for; null puts the default back.
void VnUnlockItemTypeInstall(uint32_t (*typeName)(uint32_t itemType, uint32_t nameFlags));

int VnUnlockItemTypeButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
