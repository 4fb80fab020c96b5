// The PvP item window's reading of the server's equipment list: any record count,
// slots, item and upgrade indices and upgrade counts, against PvP item and upgrade records of
// any type and kind, for every page and slot.
#include "fuzz_input.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "ui/game/items/pvpitem/pvpitemint.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace {

std::map<uint32_t, ConstItemPvpItem> s_items;
std::map<uint32_t, ConstItemPvpUnlock> s_unlocks;

const ConstItemPvpItem* FuzzItem(uint32_t index) {
    if (index >= ITEM_PVP_ITEM_COUNT)
        __builtin_trap(); // the reader must check before it looks up
    auto it = s_items.find(index);
    return it == s_items.end() ? nullptr : &it->second;
}
const ConstItemPvpUnlock* FuzzUnlock(uint32_t index) {
    if (index >= ITEM_PVP_UNLOCK_COUNT)
        __builtin_trap();
    auto it = s_unlocks.find(index);
    return it == s_unlocks.end() ? nullptr : &it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PvpItemProcs s_procs = PvpItem();
    s_procs.item = FuzzItem;
    s_procs.unlock = FuzzUnlock;
    PvpItemInstall(&s_procs);
    qvfuzz::Input in(data, size);
    s_items.clear();
    s_unlocks.clear();
    for (uint32_t n = in.U8() % 8; n > 0; --n) {
        ConstItemPvpItem r{};
        r.itemType = in.U8();
        s_items[in.U16() % ITEM_PVP_ITEM_COUNT] = r;
    }
    for (uint32_t n = in.U8() % 8; n > 0; --n) {
        ConstItemPvpUnlock r{};
        r.flags = in.U32();
        s_unlocks[in.U16() % ITEM_PVP_UNLOCK_COUNT] = r;
    }
    const uint32_t page = in.U8() % (PVP_PAGES + 2);
    const uint32_t slot = in.U8() % (PVP_EQUIP_SLOT_NONE + 2);
    const uint32_t mask = in.U32();
    ItemEquipSpecBlock spec{};
    spec.count = in.U32();
    for (ItemEquipSpecEntry& e : spec.entries) {
        e.equipSlot = in.U32();
        e.pvpItemIndex = in.U32();
        e.unlockCount = in.U32();
        for (uint32_t& u : e.unlockIds)
            u = in.U32();
        e.color = in.U32();
    }
    ItemEquipSpecEntry record{};
    if (PvpEquipFindRecord(spec, page, slot, &record)) {
        // What the window goes on with is in range.
        if (record.equipSlot != slot || record.pvpItemIndex >= ITEM_PVP_ITEM_COUNT ||
            record.unlockCount > ITEM_UPGRADE_SLOTS)
            __builtin_trap();
        uint32_t unlock = 0;
        if (PvpEquipUpgradeOfKind(record, mask, &unlock) && unlock >= ITEM_PVP_UNLOCK_COUNT)
            __builtin_trap();
    }
    PvpItemInstall(nullptr);
    return 0;
}
