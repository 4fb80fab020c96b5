/*
 * Runs the inventory operations on items, bags and inventories built straight in the item client's
 * records, with no server messages in between. A typical test calls the Inv functions directly,
 * compares the posted notices with a literal list in exact order, then looks at the records
 * themselves. The recorder keeps adding to one static list, so a step that checks its own notices
 * calls Clear first. Broken calls are recognised by the text of the failed check in the captured
 * log. The fixture's local inventory, with an equipment bag and a 20-slot basic bag, is the common
 * starting point.
 */
#include "game/item/itinv.h"

#include <functional>

#include "game/item/itinv_test_util.h"

namespace {

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;
using svckit::SendRecorder;
using InvRow = std::vector<uintptr_t>;
using InvRows = std::vector<InvRow>;

// The id SetUp gives the inventory that is not foreign, so gold and equip sets read without an
// inventory id come from this one.
constexpr uint32_t INV_OWN = 1;
constexpr uint32_t INV_TYPE_WEAPON = 2;   // equip slot 0
constexpr uint32_t INV_TYPE_OFFHAND = 12; // equip slot 1
constexpr uint32_t INV_TYPE_OVERRIDE = 6; // equip slot 0
constexpr uint32_t INV_TWO_HANDED = 0x200000;

class ItemInvTest : public itemtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The second number is how many payload words are recorded, so a Trail row is the id plus
        // that many values: 3 words for a bag slot notice give a row of 4. It has to agree with
        // the notice's struct in itinv.h.
        const struct {
            uint32_t id, words;
        } watched[] = {{UI_MSG_ITEM_BAG_SLOT, 3},         {UI_MSG_ITEM_BAG_COMPACTED, 2},
                       {UI_MSG_ITEM_BAGS_SWAPPED, 3},     {UI_MSG_ITEM_BAG_REMOVED, 2},
                       {UI_MSG_ITEM_BAG_SIZE, 3},         {UI_MSG_ITEM_EQUIP_SET, 2},
                       {UI_MSG_ITEM_EQUIP_SET_ITEM, 2},   {UI_MSG_ITEM_GOLD, 2},
                       {UI_MSG_ITEM_STORAGE_GOLD, 2},     {UI_MSG_ITEM_ADDED_TO_BAG, 4},
                       {UI_MSG_ITEM_SLOT_STATE, 4},       {UI_MSG_ITEM_EQUIP_SET_SLOT, 3},
                       {UI_MSG_ITEM_REMOVED_FROM_BAG, 4}, {UI_MSG_ITEM_UNEQUIPPED, 3},
                       {UI_MSG_ITEM_EQUIP_SPEC, 1}};
        for (const auto& w : watched)
            ui.Watch(w.id, w.words);
        inv = MakeInventory(INV_OWN);
        equip = MakeBag(50, ITEM_BAG_TYPE_EQUIP, ITEM_BAG_SLOTS, ITEM_EQUIP_SLOTS);
        // The equipment bag goes in first and holds ITEM_EQUIP_SLOTS slots, so a slot number in it
        // is the equip slot itself.
        InvAttachBag(*inv, *equip);
        basic = MakeBag(51, ITEM_BAG_TYPE_BASIC, 0, 20);
        InvAttachBag(*inv, *basic);
        // Attaching bags posts notices of its own. Dropping them here lets a test compare its
        // first Trail without clearing again.
        Clear();
    }
    static void Clear() { svckit::NoticeRecorder::notices.clear(); }

    CInventory* inv = nullptr;
    CBag* equip = nullptr;
    CBag* basic = nullptr;
};

TEST_F(ItemInvTest, EquippingTheMainHandPostsBothSlotStatesThenWritesTheActiveSet) {
    CItem* offhand = MakeItem(11, INV_TYPE_OFFHAND);
    CItem* weapon = MakeItem(10, INV_TYPE_WEAPON);
    // The off hand goes in first so that placing the weapon has a second weapon slot to refresh.
    InvPlaceItem(*inv, *offhand, *equip, 1);
    Clear();
    InvPlaceItem(*inv, *weapon, *equip, 0);
    // Set 0 is active, so the weapon's mask becomes 1 << 0 = 1. Both slot states come before the
    // set notices, and the set is written once, after the item has joined it.
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_SLOT_STATE, INV_OWN, 10, 0, 1},
                                {UI_MSG_ITEM_SLOT_STATE, INV_OWN, 11, 1, 1},
                                {UI_MSG_ITEM_EQUIP_SET_SLOT, INV_OWN, 10, 1},
                                {UI_MSG_ITEM_EQUIP_SET_ITEM, INV_OWN, 0}}));
    uint32_t pair[2] = {};
    // The set follows the equipment bag by itself: no InvSetEquipSet call was made, yet both item
    // ids are in set 0.
    ItemCliGetEquipSet(0, pair);
    EXPECT_EQ(pair[0], 10u);
    EXPECT_EQ(pair[1], 11u);
    EXPECT_TRUE(weapon->IsInInventory());
    EXPECT_EQ(ItemCliGetEquipSlot(10), 0u);
    EXPECT_EQ(equip->m_itemCount, 2u);

    // Taken off again: unequipped, the other slot refreshed, then the bag notice and the set.
    Clear();
    InvTakeOut(*inv, *weapon);
    // The weapon's mask falls back to 0 because taking it off rewrites the active set without it.
    // The bag slot in the removal row is ITEM_BAG_SLOTS, the number the equipment bag was made
    // with.
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_UNEQUIPPED, INV_OWN, 10, 0},
                                {UI_MSG_ITEM_SLOT_STATE, INV_OWN, 11, 1, 1},
                                {UI_MSG_ITEM_REMOVED_FROM_BAG, INV_OWN, 10, ITEM_BAG_SLOTS, 0},
                                {UI_MSG_ITEM_EQUIP_SET_SLOT, INV_OWN, 10, 0},
                                {UI_MSG_ITEM_EQUIP_SET_ITEM, INV_OWN, 0}}));
    EXPECT_FALSE(weapon->IsInInventory());
    // Taking out clears the back pointer as well, unlike detaching a whole bag, where items keep
    // it.
    EXPECT_EQ(weapon->m_bagParent, nullptr);
}

TEST_F(ItemInvTest, TwoHandedWeaponsAndTheOverrideItemSwitchTheWeaponSlotsOff) {
    CItem* weapon = MakeItem(10, INV_TYPE_WEAPON, INV_TWO_HANDED);
    CItem* offhand = MakeItem(11, INV_TYPE_OFFHAND);
    InvPlaceItem(*inv, *offhand, *equip, 1);
    InvPlaceItem(*inv, *weapon, *equip, 0);
    // The last slot state posted is for item 11 in slot 1 with state 0: the two-handed weapon
    // switches the off hand off without removing it.
    EXPECT_EQ(Payloads(UI_MSG_ITEM_SLOT_STATE).back(), (InvRow{INV_OWN, 11, 1, 0}));
    // Starts at 9, a value no slot state here has, so the 0 read below proves that the call wrote
    // it.
    uint32_t state = 9;
    // The item id still comes back for a slot that is switched off; only the state tells the
    // difference.
    EXPECT_EQ(ItemCliGetEquippedItem(INV_OWN, 1, &state), 11u);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(ItemCliGetEquippedItem(INV_OWN, 0, &state), 10u);
    EXPECT_EQ(state, 1u);

    // Without the two-handed flag, the off hand's state 0 below can come only from the override
    // item.
    weapon->m_data.flags = 0;
    CItem* override = MakeItem(12, INV_TYPE_OVERRIDE);
    Clear();
    // The override item lies in no bag, yet it is reported for slot 0 with state 1, while the
    // items really in slots 0 and 1 go to state 0.
    InvSetOverrideItem(*inv, override);
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_SLOT_STATE, INV_OWN, 10, 0, 0},
                                {UI_MSG_ITEM_SLOT_STATE, INV_OWN, 12, 0, 1},
                                {UI_MSG_ITEM_SLOT_STATE, INV_OWN, 11, 1, 0}}));
    Clear();
    // Null ends the override. The two equipped items return to state 1, and no row is posted for
    // item 12.
    InvSetOverrideItem(*inv, nullptr);
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_SLOT_STATE, INV_OWN, 10, 0, 1},
                                {UI_MSG_ITEM_SLOT_STATE, INV_OWN, 11, 1, 1}}));
}

TEST_F(ItemInvTest, MovingIntoAStorageBagLeavesEveryEquipSet) {
    CBag* storage = MakeBag(52, ITEM_BAG_TYPE_4, 8, 10);
    InvAttachBag(*inv, *storage);
    // Bags of type 4 are counted apart in the inventory, and attaching one raises that count.
    EXPECT_EQ(inv->m_bagCount4, 1u);
    CItem* weapon = MakeItem(10, INV_TYPE_WEAPON);
    InvPlaceItem(*inv, *weapon, *basic, 3);
    InvSetEquipSet(*inv, 0, weapon, nullptr);
    InvSetEquipSet(*inv, 2, weapon, nullptr);
    // One bit per set: sets 0 and 2 give 1 + 4 = 5. The weapon may belong to sets while lying in a
    // basic bag.
    EXPECT_EQ(weapon->m_equipSetMask, 5u);
    Clear();
    InvMoveItem(*inv, *weapon, *storage, 4);
    // The move is told as removal from bag 0 slot 3, then arrival in bag 8 slot 4. Only then are
    // the sets left in rising order, each with the mask that remains: 5 becomes 4 after set 0 and
    // 0 after set 2.
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_REMOVED_FROM_BAG, INV_OWN, 10, 0, 3},
                                {UI_MSG_ITEM_ADDED_TO_BAG, INV_OWN, 10, 8, 4},
                                {UI_MSG_ITEM_EQUIP_SET_SLOT, INV_OWN, 10, 4},
                                {UI_MSG_ITEM_EQUIP_SET_ITEM, INV_OWN, 0},
                                {UI_MSG_ITEM_EQUIP_SET_SLOT, INV_OWN, 10, 0},
                                {UI_MSG_ITEM_EQUIP_SET_ITEM, INV_OWN, 2}}));
    EXPECT_EQ(weapon->m_equipSetMask, 0u);
    EXPECT_EQ(weapon->m_bagParent, storage);
    EXPECT_EQ(weapon->m_slot, 4u);
}

TEST_F(ItemInvTest, AForeignInventoryNeverPostsEquipSetNotices) {
    // The true argument makes the inventory foreign; equip sets belong to the local player only.
    CInventory* other = MakeInventory(2, true);
    CBag* otherEquip = MakeBag(60, ITEM_BAG_TYPE_EQUIP, ITEM_BAG_SLOTS, ITEM_EQUIP_SLOTS);
    InvAttachBag(*other, *otherEquip);
    CItem* weapon = MakeItem(10, INV_TYPE_WEAPON);
    Clear();
    InvPlaceItem(*other, *weapon, *otherEquip, 0);
    InvSetEquipSet(*other, 1, weapon, nullptr);
    InvSetActiveEquipSet(*other, 2);
    // Of the three calls only the placing is told, as a slot state. The set calls leave both the
    // weapon's mask and the current set at 0.
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_SLOT_STATE, 2, 10, 0, 1}}));
    EXPECT_EQ(weapon->m_equipSetMask, 0u);
    EXPECT_EQ(other->m_equipSetCurr, 0u);
}

TEST_F(ItemInvTest, BasicBagsAttachDetachSwapCompactAndResize) {
    CItem* a = MakeItem(10, 0);
    CItem* b = MakeItem(11, 0);
    CBag* bag = MakeBag(53, ITEM_BAG_TYPE_BASIC, 1, 20);
    // The bag is filled by hand before it is attached, so slots, count and both back links must be
    // set to agree, as InvPlaceItem would have left them.
    bag->m_items[2] = a;
    bag->m_items[7] = b;
    bag->m_itemCount = 2;
    a->m_bagParent = b->m_bagParent = bag;
    a->m_slot = 2;
    b->m_slot = 7;
    InvAttachBag(*inv, *bag);
    // The bag is announced before its contents, then each held item in slot order. The last word
    // of the bag row is 0 because this bag has no item of its own.
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_BAG_SLOT, INV_OWN, 1, 0},
                                {UI_MSG_ITEM_ADDED_TO_BAG, INV_OWN, 10, 1, 2},
                                {UI_MSG_ITEM_ADDED_TO_BAG, INV_OWN, 11, 1, 7}}));
    EXPECT_TRUE(a->IsInInventory());

    Clear();
    // Slot 3 is empty, so the swap is a plain move. The items are not told of it, since their bag
    // pointer and slot stay the same.
    InvSwapBasicBags(*inv, 1, 3);
    EXPECT_EQ(inv->m_bag[1], nullptr);
    EXPECT_EQ(inv->m_bag[3], bag);
    EXPECT_EQ(bag->m_bagSlot, 3u);
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_BAGS_SWAPPED, INV_OWN, 1, 3}}));

    Clear();
    // Compacting keeps the order of the items: slot 2 goes to 0 and slot 7 to 1. One notice covers
    // the whole bag, so windows must read the slots anew.
    InvCompactBag(*inv, *bag);
    EXPECT_EQ(bag->m_items[0], a);
    EXPECT_EQ(bag->m_items[1], b);
    EXPECT_EQ(bag->m_items[7], nullptr);
    EXPECT_EQ(b->m_slot, 1u);
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_BAG_COMPACTED, INV_OWN, 3}}));

    Clear();
    // Slot 15 lies past the new size of 10, so shrinking drops this item and the count goes from 3
    // to 2.
    bag->m_items[15] = MakeItem(12, 0);
    bag->m_itemCount = 3;
    InvResizeBag(*inv, *bag, 10);
    EXPECT_EQ(bag->SlotCount(), 10u);
    EXPECT_EQ(bag->m_items[0], a);
    EXPECT_EQ(bag->m_items[1], b);
    EXPECT_EQ(bag->m_itemCount, 2u);
    EXPECT_EQ(ItemFind(*ctx, 12)->m_bagParent, nullptr) << "no pointer into a dropped slot";
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_BAG_SIZE, INV_OWN, 3, 10}}));
    // 257 slots is one more than an item's byte-sized slot can number, and the bag keeps its 10.
    InvResizeBag(*inv, *bag, ITEM_INV_MAX_BAG_SLOTS + 1);
    EXPECT_EQ(bag->SlotCount(), 10u) << "past the bound: refused";

    Clear();
    InvDetachBag(*inv, *bag);
    // The reverse of attaching: the items leave first, the bag last.
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_REMOVED_FROM_BAG, INV_OWN, 10, 3, 0},
                                {UI_MSG_ITEM_REMOVED_FROM_BAG, INV_OWN, 11, 3, 1},
                                {UI_MSG_ITEM_BAG_REMOVED, INV_OWN, 3}}));
    EXPECT_EQ(inv->m_bag[3], nullptr);
    EXPECT_FALSE(a->IsInInventory());
    EXPECT_EQ(a->m_bagParent, bag) << "items keep their place in a detached bag";
}

TEST_F(ItemInvTest, ItemsSwapPlacesAcrossBags) {
    CBag* storage = MakeBag(52, ITEM_BAG_TYPE_4, 7, 5);
    InvAttachBag(*inv, *storage);
    CItem* weapon = MakeItem(10, INV_TYPE_WEAPON);
    CItem* other = MakeItem(11, 0);
    InvPlaceItem(*inv, *weapon, *basic, 0);
    InvPlaceItem(*inv, *other, *storage, 2);
    InvSetEquipSet(*inv, 1, weapon, nullptr);
    InvSwapItems(*inv, *weapon, *other);
    EXPECT_EQ(basic->m_items[0], other);
    EXPECT_EQ(storage->m_items[2], weapon);
    EXPECT_EQ(weapon->m_slot, 2u);
    // The swap applies the same rule as a move: a weapon landing in a type 4 bag loses its set 1
    // bit.
    EXPECT_EQ(weapon->m_equipSetMask, 0u) << "into a storage bag: out of its sets";
    CItem* loose = MakeItem(12, 0);
    // Earlier notices are still in the list here, so the refused swap is checked by an unchanged
    // count.
    const uint32_t before = uint32_t(svckit::NoticeRecorder::notices.size());
    InvSwapItems(*inv, *weapon, *loose);
    EXPECT_EQ(svckit::NoticeRecorder::notices.size(), before);
    EXPECT_TRUE(svckit::LogCapture::Has("item2->IsInInventory()"));
}

TEST_F(ItemInvTest, BrokenPreconditionsAreReportedAndChangeNothing) {
    CItem* a = MakeItem(10, 0);
    CItem* b = MakeItem(11, 0);
    InvPlaceItem(*inv, *a, *basic, 4);
    Clear();
    // Each act is held back as a function so that the log can be cleared just before it runs. A
    // taken slot (4) and a slot past the end of the 20-slot bag (20) fail the same check. Sets 4
    // and 7 lie beyond the player's sets, and the equip spec is turned down because it was not
    // asked for first.
    const struct {
        const char* report;
        std::function<void()> act;
    } cases[] = {
        {"!bagParent->GetItem(slot)", [&] { InvPlaceItem(*inv, *b, *basic, 4); }},
        {"!bagParent->GetItem(slot)", [&] { InvPlaceItem(*inv, *b, *basic, 20); }},
        {"bag->GetItem(slot) == item", [&] { InvRemoveItem(*inv, *b, basic, 4); }},
        {"bag", [&] { InvTakeOut(*inv, *b); }},
        {"set < ITEM_PLAYER_EQUIP_SETS", [&] { InvSetEquipSet(*inv, 4, a, nullptr); }},
        {"set < ITEM_PLAYER_EQUIP_SETS", [&] { InvSetActiveEquipSet(*inv, 7); }},
        {"slot2 >= ITEM_BAG_SLOT_BASIC_FIRST", [&] { InvSwapBasicBags(*inv, 0, 5); }},
        {"!m_bagEquip",
         [&] { InvAttachBag(*inv, *MakeBag(70, ITEM_BAG_TYPE_EQUIP, ITEM_BAG_SLOTS, 9)); }},
        {"!m_bag[bagSlot]", [&] { InvAttachBag(*inv, *MakeBag(71, ITEM_BAG_TYPE_BASIC, 0, 5)); }},
        {"m_equipSpec", [&] { InvSetEquipSpec(*inv, 0, nullptr); }},
    };
    for (const auto& c : cases) {
        svckit::LogCapture::lines.clear();
        c.act();
        EXPECT_TRUE(svckit::LogCapture::Has(c.report)) << c.report;
        EXPECT_TRUE(svckit::NoticeRecorder::notices.empty()) << c.report;
    }
    // After all the refused calls, the slot, the count and both attached bags are as they were.
    EXPECT_EQ(basic->m_items[4], a);
    EXPECT_EQ(basic->m_itemCount, 1u);
    EXPECT_EQ(inv->m_bag[0], basic);
    EXPECT_EQ(inv->m_bagEquip, equip);
}

TEST_F(ItemInvTest, NoItemOrBagIsEverHeldInTwoPlaces) {
    CItem* a = MakeItem(10, 0);
    InvPlaceItem(*inv, *a, *basic, 1);
    CBag* other = MakeBag(54, ITEM_BAG_TYPE_BASIC, 2, 5);
    InvAttachBag(*inv, *other);
    InvPlaceItem(*inv, *a, *other, 3); // the server never took it out of its first place
    // Placing an item that still has a place empties the old slot and lowers that bag's count
    // first, so the item has one holder.
    EXPECT_EQ(basic->m_items[1], nullptr);
    EXPECT_EQ(basic->m_itemCount, 0u);
    EXPECT_EQ(other->m_items[3], a);
    EXPECT_EQ(a->m_bagParent, other);

    // A bag item lying in a bag gives that slot up when it is taken into use as a bag.
    CItem* pouch = MakeItem(13, ITEM_TYPE_BAG);
    InvPlaceItem(*inv, *pouch, *basic, 0);
    CBag* pouchBag = MakeBag(55, ITEM_BAG_TYPE_4, 7, 4);
    // InvAttachBagItem is not given the pouch, so this link is how it finds the item whose old
    // slot must be emptied.
    pouchBag->m_item = pouch;
    InvAttachBagItem(*inv, *pouchBag, 7);
    EXPECT_EQ(basic->m_items[0], nullptr);
    EXPECT_EQ(pouch->m_bag, pouchBag);
    EXPECT_EQ(pouch->m_bagParent, nullptr);
    // An item in use as a bag counts as in the inventory although no bag holds it.
    EXPECT_TRUE(pouch->IsInInventory());
    EXPECT_EQ(inv->m_bag[7], pouchBag);

    // A bag attached to a second inventory leaves the first.
    CInventory* second = MakeInventory(2, true);
    // The bag still sits in slot 2 of the first inventory while its own field now says 1. Leaving
    // the first inventory therefore cannot rely on that field.
    other->m_bagSlot = 1;
    InvAttachBag(*second, *other);
    EXPECT_EQ(inv->m_bag[2], nullptr);
    EXPECT_EQ(second->m_bag[1], other);
    EXPECT_EQ(other->m_inventory, second);
    ItemCliReset(); // frees both without a stale pointer left (the sanitizer watches)
}

TEST_F(ItemInvTest, GoldWrapsAndEveryChangeIsTold) {
    InvAddGold(*inv, 500);
    // Deltas are unsigned and wrap: uint32_t(-200) is 4294967096, and adding it to 500 gives 300.
    // In the same way, 0xFFFFFFFF + 2 gives 1 below.
    InvAddGold(*inv, uint32_t(-200));
    InvAddStorageGold(*inv, 0xFFFFFFFF);
    InvAddStorageGold(*inv, 2);
    EXPECT_EQ(Trail(), (InvRows{{UI_MSG_ITEM_GOLD, INV_OWN, 500},
                                {UI_MSG_ITEM_GOLD, INV_OWN, 300},
                                {UI_MSG_ITEM_STORAGE_GOLD, INV_OWN, 0xFFFFFFFF},
                                {UI_MSG_ITEM_STORAGE_GOLD, INV_OWN, 1}}));
    EXPECT_EQ(ItemCliGetGold(), 300u);
    InvSetActiveEquipSet(*inv, 3);
    // Choosing the set already in hand posts nothing, so a single row is expected.
    InvSetActiveEquipSet(*inv, 3);
    EXPECT_EQ(Payloads(UI_MSG_ITEM_EQUIP_SET), (InvRows{{INV_OWN, 3}}));
}

TEST_F(ItemInvTest, TheEquipSpecIsAskedForThenKept) {
    EXPECT_FALSE(ItemCliHasEquipSpec(INV_OWN));
    // Clearing sends one 0x8C message with the inventory id and makes the place for the answer.
    // The spec still counts as absent until InvSetEquipSpec fills it.
    ItemCliClearEquipSpec(INV_OWN);
    ASSERT_EQ(SendRecorder::Of(0x8C).size(), 1u);
    EXPECT_EQ(SendRecorder::Of(0x8C)[0].fields[0].u, INV_OWN);
    EXPECT_FALSE(ItemCliHasEquipSpec(INV_OWN));
    ItemEquipSpecBlock block;
    EXPECT_FALSE(ItemCliGetEquipSpec(INV_OWN, &block));
    EXPECT_EQ(block.count, 0u);

    ItemEquipSpecEntry entries[9] = {};
    for (uint32_t i = 0; i < 9; ++i)
        entries[i] = {i, 100 + i, 5, {1, 2, 3}, 4};
    // Nine entries are offered and the block keeps the first 7. The last one kept is index 6, with
    // item index 100 + 6 = 106.
    InvSetEquipSpec(*inv, 9, entries);
    EXPECT_TRUE(svckit::LogCapture::Has("only 7 kept"));
    EXPECT_EQ(Payloads(UI_MSG_ITEM_EQUIP_SPEC), (InvRows{{INV_OWN}}));
    ASSERT_TRUE(ItemCliHasEquipSpec(INV_OWN));
    ASSERT_TRUE(ItemCliGetEquipSpec(INV_OWN, &block));
    EXPECT_EQ(block.count, 7u);
    EXPECT_EQ(block.entries[6].pvpItemIndex, 106u);
    EXPECT_EQ(block.entries[6].unlockCount, 3u);
    EXPECT_EQ(block.entries[6].unlockIds[2], 3u);
    EXPECT_EQ(block.entries[6].color, 4u);

    // An unknown inventory id is reported and gives false.
    EXPECT_FALSE(ItemCliGetEquipSpec(99, &block));
    EXPECT_TRUE(svckit::LogCapture::Has("check failed: inventory"));
}

} // namespace
