// Item drags, moves and typed counts with hostile values: item records mirrored from the
// server with any type, flags, stack, place and bag, drags of any kind naming any item, moves
// to any bag and cell, and any text typed as a count.
#include "fuzz_input.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/gmitemsplit.h"
#include "ui/game/items/inventory/invslot.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace {

// One mirrored item. The fields hold whatever the input gave, mostly without range checks, and
// SLOT_FUZZ_PROCS answers from them.
struct SlotFuzzItem {
    ItemData data{};
    uint32_t quantity, equipSlot, bagSlot, held, inventory, useKind, modifier603, modifier606,
        formula;
    bool canUse;
};
// Global because the table's lambdas are plain function pointers and cannot carry state. Map nodes
// do not move, so a data pointer handed out stays good until the next input clears the map.
std::map<uint32_t, SlotFuzzItem> s_slotFuzzItems;

const SlotFuzzItem* SlotFuzzFind(uint32_t id) {
    auto it = s_slotFuzzItems.find(id);
    return it == s_slotFuzzItems.end() ? nullptr : &it->second;
}
// Reads one field by member pointer, or gives none for an unknown id. T is deduced from both
// arguments, so the fallback must have the field's exact type: 0u, not 0.
template <class T> T SlotFuzzField(uint32_t id, T SlotFuzzItem::*field, T none) {
    const SlotFuzzItem* item = SlotFuzzFind(id);
    return item ? item->*field : none;
}

// Lookups answer from the records, while actions report success and change nothing, so the records
// stay as read through all rounds. Inventory 1 is the player's and 2 belongs to hero agent 60; 0
// and 3 have no owner. Two items combine when their ids differ in the lowest bit: 4 with 7, but
// not 4 with 6. Unknown ids get fixed fallbacks, such as equip slot 9 and bag 21.
const GmItemProcs SLOT_FUZZ_PROCS = {
    .validate = [](uint32_t id) { return SlotFuzzFind(id) != nullptr; },
    .data = [](uint32_t id) { return SlotFuzzFind(id) ? &SlotFuzzFind(id)->data : nullptr; },
    .quantity = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::quantity, 0u); },
    .equipSlot = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::equipSlot, 9u); },
    .bagItemSlot =
        [](uint32_t id, uint32_t* bag, uint32_t* held) {
            *bag = SlotFuzzField(id, &SlotFuzzItem::bagSlot, 21u);
            *held = SlotFuzzField(id, &SlotFuzzItem::held, 0u);
        },
    .itemInventory = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::inventory, 0u); },
    .playerInventory = [] { return 1u; },
    .bagSlotId = [](int32_t bag) { return uint32_t(bag); },
    .moveStack = [](uint32_t, int32_t, uint32_t) { return true; },
    .movePart = [](uint32_t, uint32_t, int32_t, uint32_t) { return true; },
    .unequipBag = [](uint32_t, int32_t, uint32_t) { return true; },
    .controlledAgent = [] { return 50u; },
    .heroInventory = [](uint32_t agent) { return agent == 60 ? 2u : 0u; },
    .heroOfInventory = [](uint32_t inventory) { return inventory == 2 ? 60u : 0u; },
    .useOnOwn = [](uint32_t) {},
    .useOnHero = [](uint32_t, uint32_t) {},
    .unequipOwn = [](uint32_t, uint32_t, uint32_t) {},
    .unequipHero = [](uint32_t, uint32_t, uint32_t, uint32_t) {},
    .canUse = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::canUse, false); },
    .useKind = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::useKind, 0u); },
    .typeEquipSlot = [](uint32_t type) { return type % 10; },
    .canCombine = [](uint32_t base, uint32_t component) { return ((base ^ component) & 1) != 0; },
    .formula = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::formula, 1498u); },
    .modifier603 = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::modifier603, 46u); },
    .modifier606 = [](uint32_t id) { return SlotFuzzField(id, &SlotFuzzItem::modifier606, 10u); },
    .mixDye = [](uint32_t, uint32_t, const uint32_t*) { return true; },
    .applyItem = [](uint32_t, uint32_t) { return true; },
    .moveToInventory = [](uint32_t, uint32_t, uint32_t) { return true; },
    .playSound = [](uint32_t) {},
    .formatGold = [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    GmItemInstall(&SLOT_FUZZ_PROCS);
    // Records outlive the call that made them, so they are dropped here before new ones are read.
    s_slotFuzzItems.clear();
    const uint32_t items = in.U8() % 8;
    for (uint32_t i = 0; i < items; ++i) {
        SlotFuzzItem item{};
        const uint32_t id = in.U8();
        item.data.type = uint8_t(in.U8());
        item.data.flags = in.U32();
        item.quantity = in.U16();
        item.equipSlot = in.U8();
        item.bagSlot = in.U8();
        item.held = in.U8();
        // 0 to 3 covers the player's inventory, the hero's and two that belong to neither.
        item.inventory = in.U8() % 4;
        item.useKind = in.U16();
        item.modifier603 = in.U8();
        item.modifier606 = in.U8();
        item.formula = in.U16();
        item.canUse = in.U8() & 1;
        // A repeated id overwrites the earlier record, so fewer items than the count may remain.
        s_slotFuzzItems[id] = item;
    }
    const uint32_t rounds = in.U8() % 16;
    for (uint32_t i = 0; i < rounds; ++i) {
        // Braces fix the order of the reads, so the same bytes give the same slot with any
        // compiler.
        const InvSlotView slot = {in.U8(), in.U16(), in.U16()};
        uint32_t hover = 0;
        InvSlotJudge(slot, in.U8(), in.U8(), &hover);
        // Any byte may be the item id, yet at most seven are known, so the moves also meet ids
        // that fail validation.
        const uint32_t item = in.U8(), quantity = in.U16(), bag = in.U8(), cell = in.U16();
        GmItemMove(item, quantity, bag, cell);
        GmItemUnequipTo(in.U8(), in.U8(), in.U8(), in.U16());
        GmDyeCanDye(in.U8());
        GmEquipMaskHasArmor(in.U16());
    }
    // At most 15 bytes are taken, so the last element stays zero and ends the text; with no bytes
    // left the parser gets an empty string.
    char16_t text[16] = {};
    size_t got = 0;
    const uint8_t* rest = in.Take(15, &got);
    // A zero byte becomes the digit 0 instead of ending the text early: bytes 31 00 35 in hex read
    // as 105.
    for (size_t i = 0; i < got; ++i)
        text[i] = char16_t(rest[i] ? rest[i] : u'0');
    GmItemSplitParse(text);
    GmItemInstall(nullptr);
    return 0;
}
