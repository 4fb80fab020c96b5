/*
 * Connects the PvP item window to the game's data and holds the rules for what fits where. Outside
 * data is mostly reached through a table of function pointers that PvpItem() returns and
 * PvpItemInstall() replaces, so the lookups can be exchanged without touching the rules. The rules
 * match item types to pages and upgrades to base types, and pick usable records out of the
 * equipment list sent by the server. Indices and counts from that list are checked before they are
 * used for a lookup.
 */
#include "ui/game/items/pvpitem/pvpitemint.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/agents/gmposseroster.h"

namespace pvpitemint {

// An agent without an entry for the attribute counts as level 0.
uint32_t PvpDefAttribLevel(uint32_t agent, uint32_t attribute) {
    const CharCliAttribEntry* e = CharCliAttribGet(agent, attribute);
    return e ? e->value : 0;
}
// The lookup also reports a state through its last argument, which is not needed here and is
// dropped.
uint32_t PvpDefEquippedItem(uint32_t inventory, uint32_t slot) {
    uint32_t state = 0;
    return ItemCliGetEquippedItem(inventory, slot, &state);
}
bool PvpDefIsPvpCharacter() {
    return CharCliIsPvpCharacter() != 0;
}
// Goes from agent to active hero to hero data; a break at either step gives PVP_PROFESSION_NONE.
uint32_t PvpDefHeroProfession(uint32_t agent) {
    const CharCliActiveHero* active = CharCliHeroFindByAgent(agent);
    const CharCliHeroData* hero = active ? CharCliHeroGetData(active->hero) : nullptr;
    return hero ? hero->value1 : PVP_PROFESSION_NONE;
}

// The initialisers must follow the order in which PvpItemProcs declares its members, and a member
// left out would become a null pointer.
constexpr PvpItemProcs s_pvpDefaults = {
    .item = ConstItemPvpGetItem,
    .unlock = ConstItemPvpGetUnlock,
    .unlockData = AccountCliGetPvpUnlockData,
    .unlockDataLoaded = AccountCliIsFlagSet,
    .unlockText = AccountCliUnlockGet,
    .itemText = ItemCliGetPvpItemName,
    .equippedText = ItemCliGetTooltipTextSimple,
    .itemLimits = ItemCliGetPvpItemLimits,
    .attribLevel = PvpDefAttribLevel,
    .equippedItem = PvpDefEquippedItem,
    .typeTextId = GmItemTypeGetTextId,
    .isPvpCharacter = PvpDefIsPvpCharacter,
    .primaryProfession = CharCliAgentGetPrimaryProfession,
    .heroProfession = PvpDefHeroProfession,
    .clearEquipSpec = ItemCliClearEquipSpec,
    .hasEquipSpec = ItemCliHasEquipSpec,
    .equipSpec = ItemCliGetEquipSpec,
    .setPvpItem = ItemCliSetPvpItem,
    .roster = GmPosseRosterProc,
};
// constinit makes the compiler insist on constant initialisation, so the table does not depend on
// the order in which static objects are constructed.
constinit CUpcall<PvpItemProcs> s_pvpProcs(&s_pvpDefaults);

} // namespace pvpitemint
using namespace pvpitemint;

void PvpItemInstall(const PvpItemProcs* procs) {
    s_pvpProcs.Install(procs);
}

const PvpItemProcs& PvpItem() {
    return s_pvpProcs.Get();
}

// The type sets do not overlap, so a type belongs to at most one page: 5 fits page 0 alone.
// Unknown pages accept nothing.
bool PvpPageHasItemType(uint32_t page, uint32_t itemType) {
    switch (page) {
    case 0:
        return itemType == 5 || itemType == 15 || itemType == 26 || itemType == 32 ||
               itemType == 35;
    case 1:
        return itemType == 2 || itemType == 22 || itemType == 27 || itemType == 28 ||
               itemType == 36;
    case 2:
        return itemType == 12 || itemType == 24 || itemType == 39;
    case 3:
        return itemType == 16;
    case 4:
        return itemType == 7;
    case 5:
        return itemType == 13;
    case 6:
        return itemType == 19;
    case 7:
        return itemType == 4;
    default:
        return false;
    }
}

// The arguments are not interchangeable: a base of type 5 takes an upgrade of type 38, but (38, 5)
// is false. Equal types and PVP_ITEM_TYPE_ANY are accepted before the table is consulted.
bool PvpUpgradeFitsType(uint32_t listType, uint32_t upgradeType) {
    if (listType == upgradeType || listType == PVP_ITEM_TYPE_ANY)
        return true;
    switch (listType) {
    case 2:
    case 5:
    case 15:
    case 27:
    case 32:
    case 35:
    case 36:
        return upgradeType == 37 || upgradeType == 38 || upgradeType == 40;
    // These are the types of pages 3 to 7; besides an equal type they accept only upgrades of type
    // 0.
    case 4:
    case 7:
    case 13:
    case 16:
    case 19:
        return upgradeType == 0;
    case 12:
    case 24:
    case 39:
        return upgradeType == 39 || upgradeType == 40;
    case 22:
    case 26:
        return upgradeType == 37 || upgradeType == 40 || upgradeType == 41;
    default:
        return false;
    }
}

// Item 0 and an item without data both read as having no flags.
uint32_t PvpItemFlags(uint32_t itemId) {
    const ItemData* d = itemId ? GmItem().data(itemId) : nullptr;
    return d ? d->flags : 0;
}

// Both flags are required; either one alone does not keep the current item.
bool PvpItemKeepsCurrent(uint32_t itemId) {
    const uint32_t flags = PvpItemFlags(itemId);
    return (flags & PVP_ITEM_FLAG_PVP) && (flags & PVP_ITEM_FLAG_CUSTOM);
}

// Without unlock data everything counts as locked, so nothing is offered before the data is there.
bool PvpUnlockIsLocked(uint32_t unlockIndex) {
    ASSERTMSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    const CBitArray* bits = PvpItem().unlockData();
    return !bits || !bits->TestBit(unlockIndex);
}

// The controlled agent is looked up as a player and any other nonzero agent as a hero; agent 0 has
// no profession.
uint32_t PvpAgentGetProfession(uint32_t agent) {
    uint32_t profession = PVP_PROFESSION_NONE;
    if (agent && agent == GmItem().controlledAgent())
        profession = PvpItem().primaryProfession(agent);
    else if (agent)
        profession = PvpItem().heroProfession(agent);
    // Server data: anything out of range offers nothing rather than indexing past the tables.
    return profession < CHAR_PROFESSIONS ? profession : PVP_PROFESSION_NONE;
}

// Returns the first record that suits both slot and page, and leaves *out untouched when there is
// none. Item index 0 is accepted for the slot without a type check, as it names no catalogue item.
bool PvpEquipFindRecord(const ItemEquipSpecBlock& spec, uint32_t page, uint32_t slot,
                       ItemEquipSpecEntry* out) {
    if (spec.count > ITEM_EQUIP_SPEC_ENTRIES)
        LogMsg(LOG_ERROR, "PvP items: equipment list of %u records, %u read", spec.count,
               ITEM_EQUIP_SPEC_ENTRIES);
    // Keeps the loop inside the entries array whatever count claims; a count of 200 is cut to the
    // capacity.
    const uint32_t count =
        spec.count < ITEM_EQUIP_SPEC_ENTRIES ? spec.count : ITEM_EQUIP_SPEC_ENTRIES;
    for (uint32_t i = 0; i < count; ++i) {
        const ItemEquipSpecEntry& e = spec.entries[i];
        if (e.equipSlot != slot)
            continue;
        // Must come before the item lookup below, which uses the index. An upgrade count above
        // ITEM_UPGRADE_SLOTS rejects the whole record rather than being shortened.
        if (e.pvpItemIndex >= ITEM_PVP_ITEM_COUNT || e.unlockCount > ITEM_UPGRADE_SLOTS) {
            LogMsg(LOG_ERROR, "PvP items: equipment list record of item %u with %u upgrades skipped",
                   e.pvpItemIndex, e.unlockCount);
            continue;
        }
        const ConstItemPvpItem* r = e.pvpItemIndex ? PvpItem().item(e.pvpItemIndex) : nullptr;
        // A record in the right slot whose type belongs to another page does not end the search.
        // Page 0, for example, passes over an item of type 12 and goes on to the next record.
        if (e.pvpItemIndex == 0 || (r && PvpPageHasItemType(page, r->itemType))) {
            *out = e;
            return true;
        }
    }
    return false;
}

// Finds the first upgrade whose flags share a bit with mask. For the upgrades 22 (0x4000000) and
// 20 (0x10000), mask 0x10000 passes over 22 and yields 20. Without a match *unlock keeps its
// value, so callers must check the result.
bool PvpEquipUpgradeOfKind(const ItemEquipSpecEntry& record, uint32_t mask, uint32_t* unlock) {
    const uint32_t count =
        record.unlockCount < ITEM_UPGRADE_SLOTS ? record.unlockCount : ITEM_UPGRADE_SLOTS;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t u = record.unlockIds[i];
        // An index out of range or without a catalogue record is passed over, and the upgrades
        // after it still count.
        const ConstItemPvpUnlock* r = u < ITEM_PVP_UNLOCK_COUNT ? PvpItem().unlock(u) : nullptr;
        if (r && (r->flags & mask)) {
            *unlock = u;
            return true;
        }
    }
    return false;
}
