// The floating windows that UI messages open: the vendor, the trade window, the NPC windows, the
// hero and pet commanders, the template windows, the single-purpose windows, and the placement a
// moved window saves.
#pragma once

#include <cstdint>

struct UiMsgCharTransaction;

// One message about the floating windows; false when it is not one of them.
bool GmViewReactWindows(uint32_t frame, uint32_t msg, void* payload);
// The character service's transaction notice, handed on to the vendor window.
void GmViewOpenVendor(uint32_t frame, const UiMsgCharTransaction* record);
// A child of the game screen reported a change of its position.
void GmViewSavePlacementOf(uint32_t frame, uint32_t child);
// Adds the player's stored name to the friend list in the category; nothing without a name.
void GmViewAddFriendOfPlayer(uint32_t player, uint32_t category);
