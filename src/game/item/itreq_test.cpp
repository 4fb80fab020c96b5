/*
 * Checks the client's item requests against the messages they put on the wire. The fixture builds
 * a small item record by injecting server messages, then empties the send recorder, so that what a
 * test finds there was sent after the setup. Accepted requests are compared by message id and
 * fields, while refused ones must return false and send nothing. The expected values rest on the
 * ids, bag slots and quantities laid down in SetUp, so a change there shifts cases in several
 * tests.
 */
#include <functional>
#include <string>
#include <vector>

#include "game/item/itcli.h"
#include "game/item/itcli_local.h"
#include "tests/svc/item_fake.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::SendRecorder;

constexpr uint32_t REQ_INV = 3;
constexpr uint32_t REQ_OTHER_INV = 4;

class ItemReqTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        // The record was made with the installed operations; they must also free it.
        m_installedOps = &ItemCliGetOps();
        ItemCliSetOps(itemfake::Ops());
        // The player's inventory: basic bags 1 (two slots) in bag slot 0 and 2 (one slot) in
        // bag slot 2, a storage bag 9 in bag slot 6; a foreign inventory.
        In(Msg(0x147).U(REQ_INV).U(0));
        In(Msg(0x147).U(REQ_OTHER_INV).U(1));
        In(Msg(0x142).U(REQ_INV).U(ITEM_BAG_TYPE_BASIC).U(0).U(1).U(2).U(0));
        In(Msg(0x142).U(REQ_INV).U(ITEM_BAG_TYPE_BASIC).U(2).U(2).U(1).U(0));
        // The message has 0 where the basic bags give their bag slot, yet the bag is reached
        // through bag slot 6: the 7A case passes 6 and expects bag id 9.
        In(Msg(0x142).U(REQ_INV).U(ITEM_BAG_TYPE_3).U(0).U(9).U(40).U(0));
        for (uint32_t id : {10u, 11u, 12u, 13u})
            Item(id, 2);
        Item(20, ITEM_TYPE_BAG);
        Item(21, ITEM_TYPE_BAG);
        // Bag 30 comes into bag slot 4 through bag item 21, which leaves 20 as the bag item that
        // can still be put in use.
        In(Msg(0x149).U(REQ_INV).U(4).U(30).U(5).U(21)); // 21 is a bag in use
        // Item 10 takes slot 1 of bag 1, so slot 0 is the first free place: item 11 sent to bag
        // slot -1 goes out as bag 1, slot 0.
        In(Msg(0x141).U(REQ_INV).U(10).U(1).U(1));
        // Messages sent while the record was being built would otherwise be counted by Sent().
        SendRecorder::sent.clear();
    }
    void TearDown() override {
        // The installed operations go back before the base teardown, because the record made with
        // them is freed there.
        ItemCliSetOps(m_installedOps);
        SvcTest::TearDown();
        ItemCliSetOps(nullptr);
        itemfake::Calls().clear();
    }
    const ItemCliOps* m_installedOps = nullptr;
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test runs on after a failed message.
    static void In(const Msg& m) { ASSERT_TRUE(svckit::Inject(m)) << "message " << m.Id(); }
    // The default quantity of 5 is the stack size the 7C cases rely on: 5 is accepted and 6
    // refused.
    static void Item(uint32_t id, uint32_t type, uint32_t quantity = 5) {
        In(Msg(0x165)
               .U(id)
               .U(0x100)
               .U(type)
               .U(0)
               .U(0)
               .U(0)
               .U(0)
               .U(0)
               .U(0)
               .U(1)
               .U(quantity)
               .Str(u"")
               .List(0));
    }
    // The one message sent, as its id and field values.
    static std::vector<uint32_t> Sent() {
        // Any count other than one yields that count and a marker, so the failed comparison prints
        // how many messages went out and sent[0] is not read from an empty list.
        if (SendRecorder::sent.size() != 1)
            return {uint32_t(SendRecorder::sent.size()), 0xDEAD};
        std::vector<uint32_t> out{SendRecorder::sent[0].id};
        // Takes only the number of each field; byte arrays have to be compared through the field's
        // b member, as the array test does.
        for (const svckit::Field& f : SendRecorder::sent[0].fields)
            out.push_back(f.u);
        return out;
    }
};

// Several arguments change on the way out. A bag slot becomes the id of the bag in it, so 6 goes
// out as 9 in 7A. In 72 the bag slot is sent one higher, 3 as 4, which leaves 0 for -1. In 84 the
// last argument also goes up by one, 4 to 5, and an empty bag slot is sent as bag 0. 7E puts the
// inventory before the item, although the call takes the item first.
TEST_F(ItemReqTest, EveryRequestGoesOutWithItsFields) {
    struct Case {
        const char* name;
        std::function<bool()> call;
        // The message id comes first, then the fields in sending order, to match what Sent()
        // returns.
        std::vector<uint32_t> sent;
    } cases[] = {
        {"6C", [] { return ItemCliSendMsg6C(10); }, {0x6C, 10}},
        {"6D", [] { return ItemCliSendMsg6D(10, 11, 0x1FF); }, {0x6D, 10, 11, 0xFF}},
        {"6E", [] { return ItemCliUseItemOnPage(10, 17, 2, 9); }, {0x6E, 10, 17, 2, 9}},
        {"6E none", [] { return ItemCliUseItemOnPage(10, 0, 21, 1); }, {0x6E, 10, 0, 0, 1}},
        {"6E -1", [] { return ItemCliUseItemOnPage(10, 0, -1, 1); }, {0x6E, 10, 0, 0, 1}},
        {"70", [] { return ItemCliSendMsg70(11); }, {0x70, 11}},
        {"72", [] { return ItemCliPutBagInUse(20, 3); }, {0x72, 20, 4}},
        {"72 -1", [] { return ItemCliPutBagInUse(20, -1); }, {0x72, 20, 0}},
        {"73", [] { return ItemCliApplyItem(12, 13); }, {0x73, 12, 13}},
        {"74", [] { return ItemCliSendMsg74(12, 0xABCDEF01); }, {0x74, 12, 0xABCDEF01}},
        {"77", [] { return ItemCliSendMsg77(13); }, {0x77, 13}},
        {"79", [] { return ItemCliSendMsg79(11, 0, 0); }, {0x79, 11, 1, 0}},
        {"79 -1", [] { return ItemCliSendMsg79(11, -1, 0); }, {0x79, 11, 1, 0}},
        {"7A", [] { return ItemCliSendMsg7A(6); }, {0x7A, 9}},
        {"7B", [] { return ItemCliSendMsg7B(2, 7); }, {0x7B, 2, 7}},
        {"7C", [] { return ItemCliSendMsg7C(11, 5, 2, 0); }, {0x7C, 11, 5, 2, 0}},
        {"7E",
         [] { return ItemCliMoveToInventory(10, REQ_OTHER_INV, 12); },
         {0x7E, REQ_OTHER_INV, 10, 12}},
        {"7F", [] { return ItemCliSendMsg7F(); }, {0x7F}},
        {"80", [] { return ItemCliSendMsg80(); }, {0x80}},
        {"81", [] { return ItemCliSendMsg81(); }, {0x81}},
        {"82", [] { return ItemCliSendMsg82(200); }, {0x82, 200}},
        {"83", [] { return ItemCliSendMsg83(1, 0xFFFFFFFF); }, {0x83, 1, 0xFFFFFFFF}},
        {"84", [] { return ItemCliStoreBag(21, 0, 4); }, {0x84, 21, 1, 5}},
        {"84 empty", [] { return ItemCliStoreBag(21, 1, 0); }, {0x84, 21, 0, 1}},
        {"85", [] { return ItemCliSendMsg85(12); }, {0x85, 12}},
        {"86", [] { return ItemCliSendMsg86(3, 13); }, {0x86, 3, 13}},
        {"87", [] { return ItemCliSendMsg87(REQ_OTHER_INV, 13); }, {0x87, REQ_OTHER_INV, 13}},
        {"88", [] { return ItemCliSendMsg88(); }, {0x88}},
        {"89", [] { return ItemCliSendMsg89(); }, {0x89}},
        {"8B", [] { return ItemCliSetEquipColor(8, 13); }, {0x8B, 8, 13}},
        {"8C",
         [] {
             // This call gives no result to check, so the case returns true itself and rests on
             // the recorded message alone.
             ItemCliSendMsg8C(REQ_INV);
             return true;
         },
         {0x8C, REQ_INV}},
    };
    // The cases share one record, and a request does not alter it: bag item 20 is accepted for 72
    // twice, though a bag in use is refused.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendRecorder::sent.clear();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(ItemReqTest, ArraysTravelWithTheirCounts) {
    const uint32_t dyes[] = {11, 12, 13};
    ASSERT_TRUE(ItemCliMixDye(10, 3, dyes));
    // Fatal, because the next line indexes the first message.
    ASSERT_EQ(SendRecorder::sent.size(), 1u);
    const std::vector<svckit::Field>& f = SendRecorder::sent[0].fields;
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].u, 10u);
    EXPECT_EQ(f[1].u, 3u);
    // Each id travels as four bytes, lowest first, so three dyes make twelve bytes.
    EXPECT_EQ(f[2].b, (svckit::Bytes{11, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0}));

    // Clearing ends the life of the message f refers to, so f must not be read below this point.
    SendRecorder::sent.clear();
    const uint32_t unlocks[] = {389, 0x10};
    // 339, the unlock id 389 and the sixth argument 9 are the highest values accepted; the refusal
    // test tries 340, 390 and 10.
    ASSERT_TRUE(ItemCliSetPvpItem(REQ_OTHER_INV, 339, 2, unlocks, 5, 9, 1));
    ASSERT_EQ(SendRecorder::sent.size(), 1u);
    const std::vector<svckit::Field>& p = SendRecorder::sent[0].fields;
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0].u, REQ_OTHER_INV);
    EXPECT_EQ(p[1].u, 339u);
    EXPECT_EQ(p[2].u, 2u);
    // Unlock ids travel as two bytes each, lowest first: 389 is 0x185 and becomes 0x85, 0x01.
    EXPECT_EQ(p[3].b, (svckit::Bytes{0x85, 0x01, 0x10, 0x00}));
    EXPECT_EQ(p[4].u, 5u);
    EXPECT_EQ(p[5].u, 9u);
    EXPECT_EQ(p[6].u, 1u);
}

// Many cases sit one step past a value accepted above: page 18 after 17, quantity 6 after 5,
// equipment slot 9 after 8, colour 14 after 13.
TEST_F(ItemReqTest, RefusedRequestsSendNothing) {
    // No item 99 exists, so a count of 2 is enough to reach the unknown dye. The 8D case reads the
    // first four as unlock ids; they are all below 390, so it turns on the count.
    const uint32_t dyes[] = {11, 99, 12, 13, 10};
    const uint32_t badUnlock[] = {390};
    struct Case {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"6C unknown", [] { return ItemCliSendMsg6C(99); }},
        {"6D unknown target", [] { return ItemCliSendMsg6D(10, 99, 0); }},
        {"6E page", [] { return ItemCliUseItemOnPage(10, 18, 0, 0); }},
        {"6E empty bag slot", [] { return ItemCliUseItemOnPage(10, 0, 3, 0); }},
        {"71 none", [&] { return ItemCliMixDye(10, 0, dyes); }},
        {"71 five", [&] { return ItemCliMixDye(10, 5, dyes); }},
        {"71 unknown dye", [&] { return ItemCliMixDye(10, 2, dyes); }},
        {"72 not a bag", [] { return ItemCliPutBagInUse(10, 0); }},
        {"72 in use", [] { return ItemCliPutBagInUse(21, 0); }},
        {"79 already there", [] { return ItemCliSendMsg79(10, 0, 1); }},
        {"79 no bag", [] { return ItemCliSendMsg79(11, 3, 0); }},
        {"79 bag slot 21", [] { return ItemCliSendMsg79(11, 21, 0); }},
        {"7A not 6", [] { return ItemCliSendMsg7A(0); }},
        {"7B negative", [] { return ItemCliSendMsg7B(0, -1); }},
        {"7B no bag", [] { return ItemCliSendMsg7B(3, 0); }},
        {"7C above the stack", [] { return ItemCliSendMsg7C(11, 6, 0, 0); }},
        {"7E zero", [] { return ItemCliMoveToInventory(0, REQ_OTHER_INV, 12); }},
        {"7E unknown inventory", [] { return ItemCliMoveToInventory(10, 99, 12); }},
        {"84 not in use", [] { return ItemCliStoreBag(20, 0, 0); }},
        {"85 zero", [] { return ItemCliSendMsg85(0); }},
        {"86 unknown", [] { return ItemCliSendMsg86(1, 99); }},
        {"87 unknown item", [] { return ItemCliSendMsg87(REQ_OTHER_INV, 99); }},
        {"8B slot", [] { return ItemCliSetEquipColor(9, 0); }},
        {"8B colour", [] { return ItemCliSetEquipColor(0, 14); }},
        {"8D unlocks", [&] { return ItemCliSetPvpItem(REQ_INV, 0, 4, dyes, 0, 0, 0); }},
        {"8D index", [] { return ItemCliSetPvpItem(REQ_INV, 340, 0, nullptr, 0, 0, 0); }},
        {"8D slot", [] { return ItemCliSetPvpItem(REQ_INV, 0, 0, nullptr, 0, 10, 0); }},
        {"8D unlock id", [&] { return ItemCliSetPvpItem(REQ_INV, 0, 1, badUnlock, 0, 0, 0); }},
        {"8D inventory", [] { return ItemCliSetPvpItem(99, 0, 0, nullptr, 0, 0, 0); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
    }
    // The recorder is not cleared between cases, so this one check covers them all, but a failure
    // gives only the number sent and not the case.
    EXPECT_TRUE(SendRecorder::sent.empty()) << SendRecorder::sent.size();
}

TEST_F(ItemReqTest, AFullSetOfBasicBagsLeavesNoRoom) {
    // Item 11 joins item 10 in the two slots of bag 1, and item 12 then fills the single slot of
    // bag 2.
    In(Msg(0x141).U(REQ_INV).U(11).U(1).U(0));
    In(Msg(0x141).U(REQ_INV).U(12).U(2).U(0));
    EXPECT_TRUE(ItemCliSendMsg79(13, -1, 0)) << "the bag in use in bag slot 4 has room";
    EXPECT_EQ(Sent(), (std::vector<uint32_t>{0x79, 13, 30, 0}));
    SendRecorder::sent.clear();
    // Takes bag 30 away again, and with it the last free slot that a bag slot of -1 could find.
    In(Msg(0x151).U(REQ_INV).U(30));
    EXPECT_EQ(ItemCliGetBagItem(4), 0u);
    EXPECT_FALSE(ItemCliSendMsg79(13, -1, 0));
    EXPECT_FALSE(ItemCliSendMsg7C(13, 1, -1, 0));
    EXPECT_TRUE(SendRecorder::sent.empty());
    // Without the player's inventory nothing is chosen at all.
    In(Msg(0x148).U(REQ_INV));
    // Names bag slot 0 instead of -1, so the refusal does not depend on the search for a free
    // slot.
    EXPECT_FALSE(ItemCliSendMsg79(13, 0, 0));
    EXPECT_TRUE(svckit::LogCapture::Has("inventory"));
    EXPECT_TRUE(SendRecorder::sent.empty());
}

} // namespace
