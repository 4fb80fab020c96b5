/*
 * Turns item gestures into requests for the right character: the one the player controls or a
 * hero, told apart by agent and inventory ids. The services are reached through a table of
 * function pointers, which GmItem returns and GmItemInstall swaps. The operations that send check
 * their arguments first, and GmItemUseOnAgent and GmItemUnequipTo then play a sound before the
 * request leaves. GmItemMove picks its request by the item's present state: worn, a bag in use, a
 * whole stack or part of one.
 */
#include "ui/game/items/gmitemhelpers.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "game/char/chcliapi.h"
#include "game/item/itcli.h"
#include "game/item/itname.h"
#include "ui/root/uiutil.h"

#include <atomic>

namespace gmitemhelpers {

// GmItemUseOnAgent and GmItemUnequipTo take a 0 from here to mean that the agent is no hero, so a
// hero whose inventoryId is 0 is refused as well.
uint32_t HeroInventory(uint32_t agentId) {
    const CharCliActiveHero* hero = CharCliHeroFindByAgent(agentId);
    return hero ? hero->inventoryId : 0;
}
// Scans the hero list and skips null entries. An id of 0 would match a hero whose inventoryId is
// 0; GmInventoryGetAgent turns 0 away before it asks.
uint32_t HeroOfInventory(uint32_t inventoryId) {
    const uint32_t count = CharCliHeroGetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const CharCliActiveHero* hero = CharCliHeroEnum(i);
        if (hero && hero->inventoryId == inventoryId)
            return hero->agent;
    }
    return 0;
}
// The archive sounds of the item gestures, by GM_ITEM_SOUND_*.
constexpr uint32_t ITEM_SOUND_FILES[GM_ITEM_SOUNDS] = {
    151840, 151841, 91632,  151842, 151843, 151844, 151845, 151846,
    151847, 151848, 151849, 151850, 151851, 151852, 151853,
};
void PlayItemSound(uint32_t sound) {
    if (sound < GM_ITEM_SOUNDS)
        UiPlaySoundFile(ITEM_SOUND_FILES[sound]);
}

// The initializers must keep the order in which GmItemProcs declares its fields. A field left out
// would be null, which the callers here don't test before the call.
const GmItemProcs s_itemDefaults = {
    .validate = ItemCliValidate,
    .data = ItemCliGetData,
    .quantity = ItemCliGetQuantity,
    .equipSlot = ItemCliGetEquipSlot,
    .bagItemSlot = ItemCliGetBagItemSlot,
    .itemInventory = ItemCliGetItemInventory,
    .playerInventory = ItemCliGetPlayerInventory,
    .bagSlotId = ItemCliGetBagSlotId,
    .moveStack = ItemCliSendMsg79,
    .movePart = ItemCliSendMsg7C,
    .unequipBag = ItemCliStoreBag,
    .controlledAgent = CharCliAgentGetControlled,
    .heroInventory = HeroInventory,
    .heroOfInventory = HeroOfInventory,
    .useOnOwn = CharCliItemSendUseA,
    .useOnHero = CharCliItemSendUseB,
    .unequipOwn = CharCliItemSendAction56,
    .unequipHero = CharCliItemSendAction57,
    .canUse = ItemCliCanUse,
    .useKind = ItemCliGetUseKind,
    .typeEquipSlot = ItemCliGetTypeEquipSlot,
    .canCombine = ItemCliCanUpgrade,
    .formula = ItemCliGetFormula,
    .modifier603 = ItemCliGetModifier603,
    .modifier606 = ItemCliGetModifier606,
    .mixDye = ItemCliMixDye,
    .applyItem = ItemCliApplyItem,
    .moveToInventory = ItemCliMoveToInventory,
    .playSound = PlayItemSound,
    .formatGold = ItemCliFormatGold,
};
// An installed table is kept by pointer, not copied, so it must live until another GmItemInstall
// replaces it.
const GmItemProcs* s_itemProcs = &s_itemDefaults;

} // namespace gmitemhelpers

using namespace gmitemhelpers;

void GmItemInstall(const GmItemProcs* procs) {
    s_itemProcs = procs ? procs : &s_itemDefaults;
}

const GmItemProcs& GmItem() {
    return *s_itemProcs;
}

void GmItemPlaySound(uint32_t sound) {
    if (sound < GM_ITEM_SOUNDS)
        GmItem().playSound(sound);
}

bool GmDyeCanDye(uint32_t itemId) {
    if (!itemId)
        return false;
    const ItemData* data = GmItem().data(itemId);
    if (!data || (data->flags & GM_ITEM_FLAG_NO_DYE) || data->type == GM_ITEM_TYPE_DYE)
        return false;
    const uint32_t inventory = GmItem().itemInventory(itemId);
    // An item in no inventory must fail before the comparison: GmInventoryGetAgent gives 0 for it,
    // which would equal a controlledAgent of 0.
    return inventory && GmInventoryGetAgent(inventory) == GmItem().controlledAgent();
}

bool GmEquipMaskHasArmor(uint32_t equipMask) {
    if (equipMask & ~EQUIP_MASK_ALL) {
        LogMsg(LOG_ERROR, "GmEquipMaskHasArmor: bad equip mask 0x%x", equipMask);
        return false;
    }
    return (equipMask & EQUIP_MASK_ARMOR) != 0;
}

bool GmEquipMaskHasWeapon(uint32_t equipMask) {
    // One foreign bit spoils the whole mask: 0x203 gives false because of 0x200, although 0x3
    // alone are weapon bits.
    if (equipMask & ~EQUIP_MASK_ALL) {
        LogMsg(LOG_ERROR, "GmEquipMaskHasWeapon: bad equip mask 0x%x", equipMask);
        return false;
    }
    return (equipMask & EQUIP_MASK_WEAPONS) != 0;
}

uint32_t GmInventoryGetAgent(uint32_t inventoryId) {
    if (!inventoryId)
        return 0;
    if (inventoryId == GmItem().playerInventory())
        return GmItem().controlledAgent();
    return GmItem().heroOfInventory(inventoryId);
}

uint32_t GmAgentGetInventory(uint32_t agentId) {
    if (!agentId)
        return 0;
    if (agentId == GmItem().controlledAgent())
        return GmItem().playerInventory();
    return GmItem().heroInventory(agentId);
}

bool GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId) {
    if (!sourceItemId || !targetAgentId) {
        LogMsg(LOG_ERROR, "GmItemUseOnAgent: item %u on agent %u refused", sourceItemId,
               targetAgentId);
        return false;
    }
    const bool own = targetAgentId == GmItem().controlledAgent();
    if (!own && !GmItem().heroInventory(targetAgentId)) {
        LogMsg(LOG_ERROR, "GmItemUseOnAgent: agent %u is neither the player nor a hero",
               targetAgentId);
        return false;
    }
    GmItemPlaySound(GM_ITEM_SOUND_USE);
    if (own)
        GmItem().useOnOwn(sourceItemId);
    else
        GmItem().useOnHero(targetAgentId, sourceItemId);
    // useOnOwn and useOnHero return nothing, so true means that the request was handed on, not
    // that the server accepted it.
    return true;
}

bool GmItemUnequipTo(uint32_t sourceAgentId, uint32_t equipSlot, uint32_t targetBag,
                     uint32_t targetCell) {
    // The test for 0 keeps agent 0 from counting as the player's own when controlledAgent returns
    // 0 too.
    const bool own = sourceAgentId && sourceAgentId == GmItem().controlledAgent();
    if (!sourceAgentId || equipSlot >= ITEM_EQUIP_SLOTS || targetBag >= ITEM_BAG_SLOTS ||
        targetCell > INV_CELL_ANY || (!own && !GmItem().heroInventory(sourceAgentId))) {
        LogMsg(LOG_ERROR, "GmItemUnequipTo: agent %u slot %u to bag %u cell %u refused",
               sourceAgentId, equipSlot, targetBag, targetCell);
        return false;
    }
    GmItemPlaySound(GM_ITEM_SOUND_MOVE);
    // The unequip requests name the bag by its id, while the move requests in GmItemMove pass the
    // bag slot itself.
    const uint32_t bagId = GmItem().bagSlotId(int32_t(targetBag));
    if (own)
        GmItem().unequipOwn(equipSlot, bagId, targetCell);
    else
        GmItem().unequipHero(sourceAgentId, equipSlot, bagId, targetCell);
    return true;
}

bool GmItemMove(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag, uint32_t targetCell) {
    if (!sourceItemId || !GmItem().validate(sourceItemId) || !quantity ||
        targetBag >= ITEM_BAG_SLOTS || targetCell > INV_CELL_ANY) {
        LogMsg(LOG_ERROR, "GmItemMove: item %u x%u to bag %u cell %u refused", sourceItemId,
               quantity, targetBag, targetCell);
        return false;
    }
    uint32_t bagSlot = INV_BAG_NONE, held = 0;
    GmItem().bagItemSlot(sourceItemId, &bagSlot, &held);
    const bool bagInUse = bagSlot != INV_BAG_NONE;
    if (bagInUse && held)
        return false; // a bag leaves its place only when empty
    const uint32_t equipSlot = GmItem().equipSlot(sourceItemId);
    const uint32_t total = GmItem().quantity(sourceItemId);
    if (equipSlot == INV_EQUIP_NONE) {
        if (bagInUse)
            return GmItem().unequipBag(sourceItemId, int32_t(targetBag), targetCell);
        // With 5 in the stack, a quantity of 5 goes out as moveStack and 2 as movePart.
        if (quantity == total)
            return GmItem().moveStack(sourceItemId, int32_t(targetBag), targetCell);
        return GmItem().movePart(sourceItemId, quantity, int32_t(targetBag), targetCell);
    }
    // A worn item comes off whole and needs a known wearer: agent is 0 when its inventory belongs
    // to neither the player nor a hero.
    const uint32_t agent = GmInventoryGetAgent(GmItem().itemInventory(sourceItemId));
    if (quantity != total || !agent) {
        LogMsg(LOG_ERROR, "GmItemMove: equipped item %u x%u of %u (agent %u) refused", sourceItemId,
               quantity, total, agent);
        return false;
    }
    return GmItemUnequipTo(agent, equipSlot, targetBag, targetCell);
}
