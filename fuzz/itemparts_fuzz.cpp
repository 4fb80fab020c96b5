// Item parts: hostile server values driven into the item client's inventory operations, names,
// assignments, ground items, market lists and file table, the way the item messages hand them
// on: item code words, base names, bag sizes and slots, equip sets, gold, equip specs, list
// indexes and file ids. Each input starts from fresh records.
//
// The input is a series of steps: one byte picks an operation, the bytes after it give its
// values.
#include "svc_fuzz_world.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/agentmsg.h"
#include "text/coded.h"
#include "game/item/itinv.h"
#include "game/item/itinv_local.h"
#include "game/item/itmarket.h"
#include "game/item/itname.h"
#include "game/item/ittimer_local.h"

namespace {

// Items are made and looked up by ids 0 to 23, a pool small enough that a random byte often names
// an item an earlier step made.
constexpr uint32_t ITEM_FUZZ_ITEMS = 24;
constexpr uint32_t ITEM_FUZZ_INVENTORIES = 3;

// Hands the count straight back without reading the ids, so no transfer starts.
uint32_t ItemFuzzNoRequest(uint32_t count, const uint32_t*, uint32_t) {
    return count;
}
// Has nothing to cancel, because ItemFuzzRunIdle has already run its callback by the time it
// returns.
void ItemFuzzNoIdle(ItemFileIdleProc) {}
// The download layer runs the idle callback at once, as it does when it is not busy.
void ItemFuzzRunIdle(ItemFileIdleProc proc, uint32_t) {
    // Runs inside the caller's own call, so the caller must expect whatever proc changes to have
    // changed when it gets control back.
    proc();
}
constexpr ItemFileProcs s_itemFuzzFiles = {
    .requestFiles = ItemFuzzNoRequest,
    .runWhenIdle = ItemFuzzRunIdle,
    .cancelByProc = ItemFuzzNoIdle,
};

// Wraps the pick round the bags that exist: with 5 bags, pick 12 gives index 2. An empty array
// returns null before the modulo could divide by zero. The array keeps ownership.
ItemClient::CBag* ItemFuzzBag(ItemCliContext& ctx, uint32_t pick) {
    if (ctx.bagArray.empty())
        return nullptr;
    return ctx.bagArray[pick % ctx.bagArray.size()].get();
}

// Ids run from 1 to 3; the result is null until case 2 of ItemFuzzStep has created that inventory.
ItemClient::CInventory* ItemFuzzInventory(ItemCliContext& ctx, uint32_t pick) {
    return InventoryFind(ctx, 1 + pick % ITEM_FUZZ_INVENTORIES);
}

// Moves time on by decoding a time message through the channel's own receive table. The wire form
// is a two-byte id and four bytes of ms, low byte first: 1000 becomes E8 03 00 00. The upper two
// bytes are fixed at zero, so ms must fit 16 bits.
void ItemFuzzTick(const FuzzWorld& world, uint32_t ms) {
    const uint8_t wire[] = {AGENT_MSG_TIME_ADVANCE, 0, uint8_t(ms), uint8_t(ms >> 8), 0, 0};
    std::vector<uint8_t> buffer(world.largest < 4 ? 4 : world.largest);
    MsgDecodeState state{};
    MsgReader reader{};
    MsgReaderSet(&reader, wire, sizeof(wire));
    MsgDecode(&state, &reader, MsgChannelGetRecvTable(world.channel), buffer.data(),
              uint32_t(buffer.size()), 0);
}

// Runs one operation. Item, bag and inventory are looked up again on each step because an earlier
// one may have deleted them, and all three may be null, so each case checks what it needs. How
// many bytes are read depends on the records as well as on the operation.
void ItemFuzzStep(const FuzzWorld& world, ItemCliContext& ctx, qvfuzz::Input& in) {
    const uint32_t op = in.U8() % 24;
    ItemClient::CItem* item = ItemFind(ctx, in.U8() % ITEM_FUZZ_ITEMS);
    ItemClient::CBag* bag = ItemFuzzBag(ctx, in.U8());
    // A bag's own inventory wins, so the two belong together. Only a missing or unattached bag
    // costs another byte to pick an inventory. The item is not matched to either and may lie
    // elsewhere.
    ItemClient::CInventory* inv =
        bag && bag->m_inventory ? bag->m_inventory : ItemFuzzInventory(ctx, in.U8());
    switch (op) {
    case 0: {
        bool existed = false;
        // Braces make the reads happen left to right, 17 bytes in all; the two zeros take none.
        const ItemGeneral general{in.U8() % ITEM_FUZZ_ITEMS,
                                  in.U32(),
                                  in.U8(),
                                  0,
                                  0,
                                  in.U16(),
                                  in.U8(),
                                  in.U32(),
                                  in.U32()};
        // Only a record that was already there is reported as changed; a newly made one is not.
        if (ItemClient::CItem* made = ItemUpdate(ctx, general, &existed); made && existed)
            ItemNotifyChanged(*made);
        break;
    }
    case 1: {
        if (!item)
            break;
        std::vector<uint32_t> code(in.U8() % 20);
        for (uint32_t& w : code)
            w = in.U32();
        // Half of the base names are valid coded texts, the rest raw words.
        std::u16string base;
        if (in.U8() & 1) {
            base = TextEncodeId(in.U16());
        } else {
            // Up to five raw characters. Setting the low bit keeps each one non-zero, so 0x4100
            // becomes 0x4101 and 0 becomes 1; the text is passed on without a length, and a zero
            // would cut it short.
            for (uint32_t n = in.U8() % 6; n; --n)
                base += char16_t(in.U16() | 1);
        }
        ItemSetDetail(ctx, *item, in.U16(), in.U16(), base.c_str(), code.data(),
                      uint32_t(code.size()));
        break;
    }
    case 2: {
        const uint32_t id = 1 + in.U8() % ITEM_FUZZ_INVENTORIES;
        const bool foreign = in.U8() & 1;
        // An id already in use is left alone, so no two inventories share one.
        if (!InventoryFind(ctx, id))
            InventoryCreate(ctx, id, foreign);
        break;
    }
    case 3: {
        ItemClient::CBag* made = BagCreate(ctx);
        made->m_id = in.U16();
        made->m_bagType = 1 + in.U8() % 7;
        made->m_bagSlot = in.U8() % 24;
        // The bag gets 0 to 23 cells, all empty. With no inventory at hand it is left unattached.
        made->m_items.assign(in.U8() % 24, nullptr);
        if (inv)
            ItemCliGetOps().invAttachBag(*inv, *made);
        break;
    }
    case 4:
        // A new bag has at most 23 cells, so slots up to 29 also reach past its end.
        if (inv && item && bag)
            ItemCliGetOps().invPlaceItem(*inv, *item, *bag, in.U8() % 30);
        break;
    case 5:
        if (inv && item)
            ItemCliGetOps().invTakeOut(*inv, *item);
        break;
    case 6:
        if (inv && item && bag)
            ItemCliGetOps().invMoveItem(*inv, *item, *bag, in.U8() % 30);
        break;
    case 7:
        // Both ids come from the same pool, so the other item may be the same one.
        if (inv && item)
            if (ItemClient::CItem* other = ItemFind(ctx, in.U8() % ITEM_FUZZ_ITEMS))
                ItemCliGetOps().invSwapItems(*inv, *item, *other);
        break;
    case 8:
        if (inv)
            ItemCliGetOps().invSwapBasicBags(*inv, in.U8() % 7, in.U8() % 7);
        break;
    case 9:
        if (inv && bag)
            ItemCliGetOps().invCompactBag(*inv, *bag);
        break;
    case 10:
        if (inv && bag)
            ItemCliGetOps().invResizeBag(*inv, *bag, in.U16() % 300);
        break;
    case 11:
        // Unlike the moves above, either item may be null here.
        if (inv)
            ItemCliGetOps().invSetEquipSet(*inv, in.U8() % 6, item,
                                           ItemFind(ctx, in.U8() % ITEM_FUZZ_ITEMS));
        break;
    case 12:
        if (inv)
            ItemCliGetOps().invSetActiveEquipSet(*inv, in.U8() % 6);
        break;
    case 13:
        if (inv)
            ItemCliGetOps().invSetOverrideItem(*inv, item);
        break;
    case 14:
        if (inv) {
            ItemCliGetOps().invAddGold(*inv, in.U32());
            ItemCliGetOps().invAddStorageGold(*inv, in.U32());
        }
        break;
    case 15:
        if (inv) {
            ItemCliClearEquipSpec(inv->m_id);
            ItemEquipSpecEntry entries[ITEM_EQUIP_SPEC_ENTRIES] = {};
            for (ItemEquipSpecEntry& e : entries)
                e = {in.U8(), in.U16(), in.U8(), {in.U16(), in.U16(), in.U16()}, in.U8()};
            // The added one lets the count reach the full array; 0 passes no entries. All entries
            // are filled whatever the count.
            ItemCliGetOps().invSetEquipSpec(*inv, in.U8() % (ITEM_EQUIP_SPEC_ENTRIES + 1), entries);
        }
        break;
    case 16:
        if (inv && bag) {
            if (in.U8() & 1)
                ItemCliGetOps().invDetachBag(*inv, *bag);
            else
                ItemCliGetOps().invDetachBasicBag(*inv, *bag);
        }
        break;
    case 17:
        if (inv && bag)
            ItemCliGetOps().invAttachBagItem(*inv, *bag, in.U8() % 24);
        break;
    case 18:
        if (item) {
            // An earlier assignment is dropped first, so that an item is not assigned twice. The
            // flag is then set by hand before the new assign call.
            if (item->IsAssigned())
                ItemCliGetOps().unassign(ctx, item->m_id);
            item->m_internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
            ItemCliGetOps().assign(ctx, in.U16() % 3000, in.U16(), item->m_id);
        }
        break;
    case 19:
        ItemFuzzTick(world, in.U16());
        break;
    case 20: {
        const ItemCliOps& ops = ItemCliGetOps();
        // Pending entries can pile up over several steps, since the commit follows only when the
        // next byte is odd.
        ops.marketAddPending(ctx, in.U32(), in.U32(), in.U32(), in.U32());
        if (in.U8() & 1)
            ops.marketCommit(ctx, in.U8() % 8, in.U32());
        if (in.U8() & 1)
            ops.marketRemoveItem(ctx, in.U8() % ITEM_FUZZ_ITEMS);
        break;
    }
    case 21: {
        uint32_t files[4];
        // At most 4, the size of files. Ids are single bytes, so later adds often repeat earlier
        // ones.
        const uint32_t count = in.U8() % 5;
        for (uint32_t i = 0; i < count; ++i)
            files[i] = in.U8();
        if (in.U8() & 1)
            ItemCliGetOps().fileTableEnableTracking(ctx);
        ItemCliGetOps().fileTableAdd(ctx, in.U8(), count, files);
        break;
    }
    case 22:
        if (item) {
            const uint32_t flags = in.U16();
            const char16_t* name = nullptr;
            const char16_t* description = nullptr;
            ItemCliGetName(item->m_id, flags, in.U8());
            ItemCliGetDescription(item->m_id, flags, in.U8() % 21);
            ItemCliGetTooltipText(item->m_id, flags, in.U8(), in.U8() % 21, &name, &description);
        }
        break;
    default:
        // One byte value in 256 wipes all records, rarely enough for state to build up; the others
        // delete the picked item. The caller goes on using the same ctx after a reset, so the
        // reset must leave that object in place.
        if (in.U8() == 0)
            ItemCliReset();
        else if (item)
            ItemDelete(ctx, item);
        break;
    }
    // Text buffers are released after each step, so no text pointer may be kept for the next one.
    TextReleaseBuffers();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzWorld& world = World();
    if (!world.channel)
        return 0;
    ItemFileInstall(&s_itemFuzzFiles);
    // A new context for each input is what gives it fresh records.
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // The same fixed clock for each input, so that a run can be repeated exactly.
    TimeContextSet(134116992000000000ull, 100000);
    if (ItemCliContext* ctx = ItemCliGetContext()) {
        qvfuzz::Input in(data, size);
        // Checked only between steps, so the last step may ask for more bytes than are left.
        while (in.Left())
            ItemFuzzStep(world, *ctx, in);
    }
    // Unset before it is destroyed, so that a dead context is never the current one.
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
