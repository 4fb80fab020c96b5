// A scripted session: the server's item messages go through the real decoder and the item
// client's handlers into the inventory, name, timer and market parts; the notices they post,
// the requests they send and the names they compose are checked against known answers.
#include <string>

#include "agent/agentmsg.h"
#include "text/coded.h"
#include "game/item/itinv_test_util.h"
#include "game/item/itmarket.h"
#include "game/item/itname.h"

namespace {

using svckit::Msg;
using svckit::SendRecorder;
using SessionRows = std::vector<std::vector<uintptr_t>>;

// Bag ids and bag slots are separate numbers here. The script creates bag 51 in slot 0 of
// inventory 3, and the notices checked below report it as slot 0, while the messages that place,
// resize or compact name it as 51.
constexpr uint32_t SESSION_INV = 3;
constexpr uint32_t SESSION_BAG_BASIC = 51;
constexpr uint32_t SESSION_BAG_EQUIP = 50;
constexpr uint32_t SESSION_SWORD = 10;
constexpr uint32_t SESSION_SHIELD = 11;

// Each test feeds raw messages through In, then compares what was posted with a literal list, so
// both the set of notices and their order are part of the check.
class ItemSessionTest : public itemtest::ItemFixture {
  protected:
    // The number beside each message is how many payload words are recorded for it. A row from
    // Trail is the message id followed by that many words, so UI_MSG_ITEM_GOLD with 2 gives {id,
    // inventory, gold}.
    void SetUp() override {
        ItemFixture::SetUp();
        const struct {
            uint32_t id, words;
        } watched[] = {{UI_MSG_ITEM_BAG_SLOT, 3},       {UI_MSG_ITEM_EQUIP_SET, 2},
                       {UI_MSG_ITEM_EQUIP_SET_ITEM, 2}, {UI_MSG_ITEM_GOLD, 2},
                       {UI_MSG_ITEM_ADDED_TO_BAG, 4},   {UI_MSG_ITEM_SLOT_STATE, 4},
                       {UI_MSG_ITEM_EQUIP_SET_SLOT, 3}, {UI_MSG_ITEM_REMOVED_FROM_BAG, 4},
                       {UI_MSG_ITEM_UNEQUIPPED, 3},     {UI_MSG_ITEM_EQUIP_SPEC, 1},
                       {UI_MSG_ITEM_BAG_SIZE, 3}};
        for (const auto& w : watched)
            ui.Watch(w.id, w.words);
        // Watched without a word count because its payload is one plain value, which the market
        // test reads through Notice::value.
        ui.Watch(UI_MSG_ITEM_MARKET);
    }
    // ASSERT_TRUE in a helper leaves only the helper. After a failed injection the test body runs
    // on, so the first reported failure is the one to look at.
    static void In(const Msg& m) { ASSERT_TRUE(svckit::Inject(m)) << std::hex << m.Id(); }
    static void Clear() { svckit::NoticeRecorder::notices.clear(); }
    // General and detail in one message: type, the base name text 500, code words.
    static void Item(uint32_t id, uint32_t type, std::vector<uint32_t> code) {
        // Nine general words come first: id, file id, type, five zeros for variant, dye, formula,
        // its argument and flags, then value 25. Definition 7, quantity 1, the name and the code
        // list follow. The file id is nonzero because a zero one makes the handler log errors.
        Msg m(0x165);
        m.U(id).U(0x1000 + id).U(type).U(0).U(0).U(0).U(0).U(0).U(25);
        m.U(7).U(1).Str(TextEncodeId(500)).List(uint32_t(code.size()));
        for (uint32_t w : code)
            m.U(w);
        In(m);
    }
};

TEST_F(ItemSessionTest, ItemsBagsAndSetsFollowTheServer) {
    // The inventory has to come first, since 0x142 for an unknown inventory is dropped. The bags
    // must in turn exist before 0x141 can put anything into them.
    In(Msg(0x147).U(SESSION_INV).U(0));
    // The fields are inventory, bag type, bag slot, bag id, slot count and the id of the item that
    // forms the bag, which is 0 here. Bag 51 gets ten slots, and bag 50 below gets nine.
    In(Msg(0x142).U(SESSION_INV).U(ITEM_BAG_TYPE_BASIC).U(0).U(SESSION_BAG_BASIC).U(10).U(0));
    In(Msg(0x142).U(SESSION_INV).U(ITEM_BAG_TYPE_EQUIP).U(0).U(SESSION_BAG_EQUIP).U(9).U(0));
    // Two bags were attached but one row is expected: the equip bag posts no UI_MSG_ITEM_BAG_SLOT.
    EXPECT_EQ(Trail(), (SessionRows{{UI_MSG_ITEM_BAG_SLOT, SESSION_INV, 0, 0}}));
    Item(SESSION_SWORD, 2, {itemtest::Code(528, 0, 7)});
    Item(SESSION_SHIELD, 12, {});
    EXPECT_EQ(itemtest::Render(ItemCliGetName(SESSION_SWORD, 0, 0)), "500");
    EXPECT_EQ(itemtest::Render(ItemCliGetDescription(SESSION_SWORD, 0, 0)), "2436{10:[2372],1:7}");

    Clear();
    // The sword goes into slot 2 of the basic bag first, so its way into the equip bag has to be
    // the move message 0x14E. A second 0x141 would be dropped because the item already lies in a
    // bag. The shield starts outside any bag and can be placed directly.
    In(Msg(0x141).U(SESSION_INV).U(SESSION_SWORD).U(SESSION_BAG_BASIC).U(2));
    In(Msg(0x14E).U(SESSION_INV).U(SESSION_SWORD).U(SESSION_BAG_EQUIP).U(0));
    In(Msg(0x141).U(SESSION_INV).U(SESSION_SHIELD).U(SESSION_BAG_EQUIP).U(1));
    EXPECT_EQ(Trail(),
              (SessionRows{{UI_MSG_ITEM_ADDED_TO_BAG, SESSION_INV, SESSION_SWORD, 0, 2},
                           {UI_MSG_ITEM_REMOVED_FROM_BAG, SESSION_INV, SESSION_SWORD, 0, 2},
                           {UI_MSG_ITEM_SLOT_STATE, SESSION_INV, SESSION_SWORD, 0, 1},
                           {UI_MSG_ITEM_EQUIP_SET_SLOT, SESSION_INV, SESSION_SWORD, 1},
                           {UI_MSG_ITEM_EQUIP_SET_ITEM, SESSION_INV, 0},
                           {UI_MSG_ITEM_SLOT_STATE, SESSION_INV, SESSION_SHIELD, 1, 1},
                           {UI_MSG_ITEM_SLOT_STATE, SESSION_INV, SESSION_SWORD, 0, 1},
                           {UI_MSG_ITEM_EQUIP_SET_SLOT, SESSION_INV, SESSION_SHIELD, 1},
                           {UI_MSG_ITEM_EQUIP_SET_ITEM, SESSION_INV, 0}}));
    // Equip slots 0 and 1 form the pair of set 0, so placing the two items there fills the set
    // without a 0x14A message.
    uint32_t pair[2] = {};
    ItemCliGetEquipSet(0, pair);
    EXPECT_EQ(pair[0], SESSION_SWORD);
    EXPECT_EQ(pair[1], SESSION_SHIELD);

    Clear();
    // Set 2 becomes active before the shield is taken out, so the notices that follow also cover
    // an active set other than the one holding the items. The gold message adds an amount, and the
    // total is 1500 because the inventory started with none.
    In(Msg(0x14B).U(SESSION_INV).U(2));
    In(Msg(0x143).U(SESSION_INV).U(1500));
    In(Msg(0x14C).U(SESSION_INV).U(SESSION_BAG_BASIC).U(4));
    In(Msg(0x150).U(SESSION_INV).U(SESSION_SHIELD));
    // The shield's removal row carries ITEM_BAG_SLOTS as its bag slot. That is the value a bag
    // gets when its type has no place in the numbered slots, as with the equip bag.
    EXPECT_EQ(Trail(), (SessionRows{{UI_MSG_ITEM_EQUIP_SET, SESSION_INV, 2},
                                    {UI_MSG_ITEM_GOLD, SESSION_INV, 1500},
                                    {UI_MSG_ITEM_BAG_SIZE, SESSION_INV, 0, 4},
                                    {UI_MSG_ITEM_UNEQUIPPED, SESSION_INV, SESSION_SHIELD, 1},
                                    {UI_MSG_ITEM_SLOT_STATE, SESSION_INV, SESSION_SWORD, 0, 1},
                                    {UI_MSG_ITEM_REMOVED_FROM_BAG, SESSION_INV, SESSION_SHIELD,
                                     ITEM_BAG_SLOTS, 1},
                                    {UI_MSG_ITEM_EQUIP_SET_SLOT, SESSION_INV, SESSION_SWORD, 5},
                                    {UI_MSG_ITEM_EQUIP_SET_ITEM, SESSION_INV, 2},
                                    {UI_MSG_ITEM_EQUIP_SET_SLOT, SESSION_INV, SESSION_SHIELD, 0},
                                    {UI_MSG_ITEM_EQUIP_SET_ITEM, SESSION_INV, 0}}));
    EXPECT_EQ(ItemCliGetGold(), 1500u);
    EXPECT_EQ(ItemCliGetBagSlotCount(0), 4u);
}

TEST_F(ItemSessionTest, AssignmentsMarketListsAndTheEquipSpecComeByMessage) {
    In(Msg(0x147).U(SESSION_INV).U(0));
    Item(SESSION_SWORD, 2, {});
    // 1.5 seconds becomes a delay of 1500 ms. The item needs its detail part first, or the handler
    // drops the message. Advancing the clock by exactly 1500 is enough to end the assignment.
    In(Msg(0x138).U(SESSION_SWORD).U(9).F(1.5f));
    EXPECT_TRUE(ItemFind(*ctx, SESSION_SWORD)->IsAssigned());
    In(Msg(AGENT_MSG_TIME_ADVANCE).U(1500));
    EXPECT_FALSE(ItemFind(*ctx, SESSION_SWORD)->IsAssigned());

    // 0x15B only queues the entry, here with values 1 and 2 and an age of 60 seconds. The list
    // becomes visible with the commit 0x15C, which names list 4 and its value 99.
    In(Msg(0x15B).U(SESSION_SWORD).U(1).U(2).U(60));
    In(Msg(0x15C).U(4).U(99));
    const ItemMarketEntry* entries = nullptr;
    uint32_t count = 0, value = 0;
    ASSERT_TRUE(ctx->market->GetList(4, &entries, &count, &value));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(entries[0].itemId, SESSION_SWORD);
    EXPECT_EQ(value, 99u);
    ASSERT_EQ(svckit::NoticeRecorder::Of(UI_MSG_ITEM_MARKET).size(), 1u);
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_ITEM_MARKET)[0].value, 4u);

    // Clearing sends request 0x8C with the inventory id as its first field. The reply 0x160 below
    // is ignored unless the inventory holds a spec object to fill.
    ItemCliClearEquipSpec(SESSION_INV);
    ASSERT_EQ(SendRecorder::Of(0x8C).size(), 1u);
    EXPECT_EQ(SendRecorder::Of(0x8C)[0].fields[0].u, SESSION_INV);
    // One entry is seven words: equip slot 0, index 12, unlock count 2, three unlock ids 5, 6 and
    // 0, then color 3. All three ids are present even though the count is 2.
    In(Msg(0x160).U(SESSION_INV).List(1).U(0).U(12).U(2).U(5).U(6).U(0).U(3));
    EXPECT_TRUE(ItemCliHasEquipSpec(SESSION_INV));
    ItemEquipSpecBlock block;
    ASSERT_TRUE(ItemCliGetEquipSpec(SESSION_INV, &block));
    EXPECT_EQ(block.count, 1u);
    EXPECT_EQ(block.entries[0].pvpItemIndex, 12u);
    EXPECT_EQ(block.entries[0].unlockIds[1], 6u);
    EXPECT_EQ(block.entries[0].color, 3u);
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_ITEM_EQUIP_SPEC).size(), 1u);
}

TEST_F(ItemSessionTest, ItemsSwapBagsCompactAndADetachedBagLetsItsItemsGo) {
    ui.Watch(UI_MSG_ITEM_BAG_COMPACTED, 2);
    ui.Watch(UI_MSG_ITEM_BAG_REMOVED, 2);
    In(Msg(0x147).U(SESSION_INV).U(0));
    In(Msg(0x142).U(SESSION_INV).U(ITEM_BAG_TYPE_BASIC).U(0).U(SESSION_BAG_BASIC).U(6).U(0));
    // Bag 52 sits in slot 2 with four slots, so the notices below name it as 2.
    In(Msg(0x142).U(SESSION_INV).U(ITEM_BAG_TYPE_BASIC).U(2).U(52).U(4).U(0));
    Item(SESSION_SWORD, 0, {});
    Item(SESSION_SHIELD, 0, {});
    In(Msg(0x141).U(SESSION_INV).U(SESSION_SWORD).U(SESSION_BAG_BASIC).U(4));
    In(Msg(0x141).U(SESSION_INV).U(SESSION_SHIELD).U(52).U(3));
    Clear();
    // The sword starts at bag slot 0, position 4, and the shield at bag slot 2, position 3. Both
    // removals are posted before either addition, and each item then appears at the other's old
    // place.
    In(Msg(0x155).U(SESSION_INV).U(SESSION_SWORD).U(SESSION_SHIELD));
    // After the swap the shield is alone in bag 51 at position 4. Compacting brings it to position
    // 0, which ids[0] confirms below, and this is announced once for the bag with no row for the
    // item.
    In(Msg(0x146).U(SESSION_INV).U(SESSION_BAG_BASIC));
    EXPECT_EQ(Trail(),
              (SessionRows{{UI_MSG_ITEM_REMOVED_FROM_BAG, SESSION_INV, SESSION_SWORD, 0, 4},
                           {UI_MSG_ITEM_REMOVED_FROM_BAG, SESSION_INV, SESSION_SHIELD, 2, 3},
                           {UI_MSG_ITEM_ADDED_TO_BAG, SESSION_INV, SESSION_SWORD, 2, 3},
                           {UI_MSG_ITEM_ADDED_TO_BAG, SESSION_INV, SESSION_SHIELD, 0, 4},
                           {UI_MSG_ITEM_BAG_COMPACTED, SESSION_INV, 0}}));
    uint32_t ids[6] = {};
    EXPECT_EQ(ItemCliGetBagInfo(0, ids, 6), 6u);
    EXPECT_EQ(ids[0], SESSION_SHIELD);
    EXPECT_EQ(ItemCliGetEquipSlotOf(SESSION_SHIELD), 0u);

    Clear();
    // Bag 52 now holds the sword at position 3. Its removal is posted before the bag's own, so a
    // window hears of the item while the bag slot is still known to it.
    In(Msg(0x151).U(SESSION_INV).U(52));
    EXPECT_EQ(Trail(),
              (SessionRows{{UI_MSG_ITEM_REMOVED_FROM_BAG, SESSION_INV, SESSION_SWORD, 2, 3},
                           {UI_MSG_ITEM_BAG_REMOVED, SESSION_INV, 2}}));
    EXPECT_EQ(ItemCliGetBagSlotCount(2), 0u);
    // The item loses its place but keeps its record, so ItemFind still returns it.
    EXPECT_FALSE(ItemFind(*ctx, SESSION_SWORD)->IsInInventory());
}

} // namespace
