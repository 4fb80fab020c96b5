/*
 * Holds the record of function pointers through which the template windows reach the template
 * store, chat, party and item client. TemplatesStore() hands out whichever record is installed,
 * and the default one forwards to the client functions. Only the party check and the equipment
 * list have code here, the latter turning the server's block into template data.
 */
#include "ui/game/skills/templates/templatesstore.h"

#include "base/rtl/upcall.h"
#include "game/account/acctcli.h"
#include "game/comm/commcli.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/party/pycliparty.h"

#include <algorithm>

namespace templatesstore {

constexpr uint32_t TEMPLATES_STORE_COSTUME_SLOT = 7;

bool StoreDefPartyLocked() {
    return PartyCliIsReady() != 0;
}

// The server's block, without the costume slots the template windows never show.
bool StoreDefEquipSpec(uint32_t inventory, AccountTemplateDataEquip* data) {
    *data = {};
    ItemEquipSpecBlock block;
    // The output was emptied above, so a failed call leaves a build with no items.
    if (!ItemCliGetEquipSpec(inventory, &block))
        return false;
    // The block's count is capped to its array, and the loop also stops once the template's item
    // array is full.
    const uint32_t count = std::min<uint32_t>(block.count, ITEM_EQUIP_SPEC_ENTRIES);
    for (uint32_t i = 0; i < count && data->count < ACCT_TEMPLATE_ITEMS; ++i) {
        const ItemEquipSpecEntry& entry = block.entries[i];
        if (entry.equipSlot == TEMPLATES_STORE_COSTUME_SLOT ||
            entry.equipSlot == TEMPLATES_STORE_COSTUME_SLOT + 1)
            continue;
        // The count grows only for kept entries, so items stay packed: slots 0, 7 and 1 become
        // items 0 and 1.
        AccountTemplateItem& item = data->items[data->count++];
        item.slot = entry.equipSlot;
        item.pvpItem = entry.pvpItemIndex;
        item.unlockCount = entry.unlockCount;
        for (uint32_t u = 0; u < ACCT_TEMPLATE_UNLOCKS; ++u)
            item.unlocks[u] = entry.unlockIds[u];
        item.color = entry.color;
    }
    return true;
}

constexpr TemplatesStoreProcs s_storeDefaults = {
    .isReady = AccountCliTemplateIsReady,
    .load = AccountCliTemplateLoadStore,
    .unload = AccountCliTemplateUnload,
    .nextDir = AccountCliTemplateNextDir,
    .nextTemplate = AccountCliTemplateNextInFolder,
    .dirName = AccountCliTemplateGetDirName,
    .templateName = AccountCliTemplateGetName,
    .templateStore = AccountCliTemplateGetStore,
    .templateType = AccountCliTemplateGetType,
    .storePath = AccountCliTemplateGetDirectoryPath,
    .saveSkill = AccountCliTemplateSaveSkill,
    .saveEquip = AccountCliTemplateSaveEquip,
    .remove = AccountCliTemplateRemove,
    .rename = AccountCliTemplateRename,
    .chat = CommCliDisplayCoded,
    .partyLocked = StoreDefPartyLocked,
    .requestEquipList = ItemCliClearEquipSpec,
    .equipList = StoreDefEquipSpec,
};
// constinit makes the default record usable before any dynamic initialiser runs.
constinit CUpcall<TemplatesStoreProcs> s_storeProcs(&s_storeDefaults);

} // namespace templatesstore

void TemplatesStoreInstall(const TemplatesStoreProcs* procs) {
    templatesstore::s_storeProcs.Install(procs);
}

const TemplatesStoreProcs& TemplatesStore() {
    return templatesstore::s_storeProcs.Get();
}
