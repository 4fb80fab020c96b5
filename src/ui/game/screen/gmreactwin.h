// The floating windows that UI messages open: the vendor, the trade window, the NPC windows, the
// hero and pet commanders, the template windows, the single-purpose windows, and the placement a
// moved window saves.
#pragma once

#include <cstdint>

// One message about the floating windows; false when it is not one of them.
bool GmViewReactWindows(uint32_t frame, uint32_t msg, void* payload);
// The vendor record: {kind, agent, value, close-others flag, ...}.
void GmViewOpenVendor(uint32_t frame, const uintptr_t* vendorRecord);
// A child of the game screen reported a change of its position.
void GmViewSavePlacementOf(uint32_t frame, uint32_t child);
// Adds the player's stored name to the friend list in the category; nothing without a name.
void GmViewAddFriendOfPlayer(uint32_t player, uint32_t category);
