// Item messages: hostile streams of item server messages decoded by the game channel's own
// table and handed to the item client's handlers, with the services' records in memory, a
// simple stand-in for the inventory operations and every outward call going nowhere. Each
// input starts from fresh records; the windows' lookups and a reset run over what is left.
//
// The input is a series of steps: one byte picks an item message, one byte gives its body's
// length, then the body, so that most steps reach an item handler.
#include "svc_fuzz_world.h"

#include "game/item/itcli.h"
#include "tests/svc/item_fake.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t ITEM_FUZZ_FIRST_ID = 0x138;
constexpr uint32_t ITEM_FUZZ_IDS = 0x171 - 0x138 + 1;

void ItemFuzzLookups() {
    uint32_t ids[64];
    uint32_t count = 0;
    const uint32_t inv = ItemCliHasPlayerInventory() ? ItemCliGetPlayerInventory() : 0;
    ItemCliListItems(inv, 64, ids, &count);
    for (int32_t slot = 0; slot < int32_t(ITEM_BAG_SLOTS); ++slot)
        ItemCliGetBagInfo(slot, ids, 64);
    for (uint32_t i = 0; i < count; ++i) {
        ItemCliGetItemInventory(ids[i]);
        ItemCliGetEquipSlot(ids[i]);
        ItemCliGetBookIndex(ids[i]);
        ItemCliCanUpgrade(ids[0], ids[i]);
    }
    ItemCliEnumInventoryItems(0, 0);
    ItemCliReset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ItemCliSetOps(itemfake::Ops());
    itemfake::Calls().clear();
    return SvcFuzzRunSteps(data, size, ITEM_FUZZ_FIRST_ID, ITEM_FUZZ_IDS, ItemFuzzLookups);
}
