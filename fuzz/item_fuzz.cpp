// Item messages: hostile streams of item server messages decoded by the game channel's own
// table and handed to the item client's handlers, with the services' records in memory, a
// simple stand-in for the inventory operations and every outward call going nowhere. Each
// input starts from fresh records; the windows' lookups and a reset run over what is left.
//
// The input is a series of steps: one byte picks an item message, one byte gives its body's
// length, then the body, so that most steps reach an item handler.
#include "svc_fuzz_world.h"

#include "qv/item/itcli.h"
#include "tests/svc/item_fake.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
    const FuzzWorld& world = World();
    if (!world.channel)
        return 0;
    ItemCliSetOps(itemfake::Ops());
    itemfake::Calls().clear();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeContextSet(134116992000000000ull, 100000);
    qvfuzz::Input in(data, size);
    std::vector<uint8_t> wire;
    while (in.Left()) {
        const uint32_t id = ITEM_FUZZ_FIRST_ID + in.U8() % ITEM_FUZZ_IDS;
        wire.push_back(uint8_t(id));
        wire.push_back(uint8_t(id >> 8));
        size_t got = 0;
        const uint8_t* body = in.Take(in.U8(), &got);
        wire.insert(wire.end(), body, body + got);
    }
    std::vector<uint8_t> buffer(world.largest < 4 ? 4 : world.largest);
    MsgDecodeState state{};
    MsgReader reader{};
    MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
    MsgDecode(&state, &reader, MsgChannelGetRecvTable(world.channel), buffer.data(),
              uint32_t(buffer.size()), 0);
    ItemFuzzLookups();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
