/*
 * Compares the item definitions with expected layouts and record sizes, including the ids that
 * must have no definition. Other tests cover what the smaller sets lack: arrays, lists of items
 * with spare room in the record, and a message that is accepted without a handler. Bytes are
 * checked in both directions, and counts beyond a record's capacity must be refused.
 */
#include "net/proto/protoitem.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {108, "int4", 8},
    {109, "int4 int4 int1", 16},
    {110, "int4 int1 int2 int1", 20},
    {111, "int2", 8},
    {112, "int4", 8},
    {113, "int4 arr4*4", 28},
    {114, "int4 int1", 12},
    {115, "int4 int4", 12},
    {116, "int4 int4", 12},
    {117, "int4 int4", 12},
    {118, "int4 int4", 12},
    {119, "int4", 8},
    {120, "int1 {int1 int4}6", 60},
    {121, "int4 int2 int1", 16},
    {122, "int2", 8},
    {123, "int1 int1", 12},
    {124, "int4 int4 int2 int1", 20},
    {126, "int2 int4 int4", 16},
    {127, "", 4},
    {128, "", 4},
    {129, "", 4},
    {130, "int1", 8},
    {131, "int4 int4", 12},
    {132, "int4 int2 int1", 16},
    {133, "int4", 8},
    {134, "int1 int4", 12},
    {135, "int2 int4", 12},
    {136, "", 4},
    {137, "", 4},
    {138, "int1", 8},
    {139, "int1 int1", 12},
    {140, "int2", 8},
    {141, "int2 int2 arr4*2 int1 int1 int1", 36},
    {142, "int1 int1 int1", 16},
};
// Server to client.
const std::vector<Row> RECV = {
    {312, "int4 int2 int4", 16},
    {313, "int4", 8},
    {314, "int4 int4", 12},
    {315, "int4 int1 str8 str8 str8 str8", 76},
    {316, "int4 int4", 12},
    {317, "int4 str32", 72},
    {318, "int4 int4", 12},
    {319, "int1 int4", 12},
    {320, "int4 int2 int1", 16},
    {321, "int2 int4 int2 int1", 20},
    {322, "int2 int1 int1 int2 int1 int4", 28},
    {323, "int2 int4", 12},
    {324, "int2 int4", 12},
    {325, "int2", 8},
    {326, "int2 int2", 12},
    {327, "int2 int1", 12},
    {328, "int2", 8},
    {329, "int2 int1 int2 int1 int4", 24},
    {330, "int2 int1 int4 int4", 20},
    {331, "int2 int1", 12},
    {332, "int2 int2 int1", 16},
    {334, "int2 int4 int2 int1", 20},
    {335, "int2 int1 int1", 16},
    {336, "int2 int4", 12},
    {337, "int2 int2", 12},
    {338, "int2 int4", 12},
    {339, "int2 int4", 12},
    {340, "int2 int4", 12},
    {341, "int2 int4 int4", 16},
    {343, "int2 int4 int2 int1", 20},
    {344, "int4 int1 int1", 16},
    {345, "int4 int4", 12},
    {346, "int4", 8},
    {347, "int4 int4 int4 int4", 20},
    {348, "int1 int1", 12},
    {349, "int4 int2", 12},
    {350, "int4 int1", 12},
    {351, "int4 int4", 12},
    {352, "int2 {int1 int2 int1 int2 int2 int2 int2}7", 208},
    {353, "int4 int4", 12},
    {354, "int4 int4 int1 int1 int2 int2 int1 int4 int4", 40},
    {355, "int4 int4 int1 int1 int2 int2 int1 int4 int4", 40},
    {356, "int4 int4 int4 str64 {int4}64", 404},
    {357, "int4 int4 int1 int1 int2 int2 int1 int4 int4 int4 int4 str64 {int4}64", 436},
    {358, "int4 int4 int1 int1 int2 int2 int1 int4 int4 int4 int4 str64 {int4}64", 436},
    {359, "int2 int4 arr3*4", 28},
    {360, "", 4},
    {361, "", 4},
    {362, "", 4},
    {363, "int1", 8},
    {364, "int2 int2", 12},
    {365, "int1 int4", 12},
    {366, "int2 int4 arr3*4", 28},
    {367, "", 4},
    {368, "", 4},
    {369, "int1", 8},
};

// The sizes include the full capacity of arrays and lists. For 113 that is 4 + 4 + 4 for the count
// + 4 * 4 = 28, however many elements a message carries.
TEST(ProtoItemTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoItemGetMsgSet();
    EXPECT_EQ(set.sendCount, 34u);
    EXPECT_EQ(set.recvCount, 56u);
    CheckSet(set, SEND, RECV);
    // Walks the whole id range rather than the table, so both a missing definition and an
    // unexpected one fail. Only 125 may be absent.
    for (uint32_t id = 108; id <= 142; ++id)
        EXPECT_EQ(Find(set.sendDefs, set.sendCount, id) == nullptr, id == 125) << id;
    // The same walk for received messages, where exactly 333 and 342 must be absent; the id is
    // printed on failure.
    for (uint32_t id = 312; id <= 369; ++id)
        EXPECT_EQ(Find(set.recvDefs, set.recvCount, id) == nullptr, id == 333 || id == 342) << id;
}

TEST(ProtoItemTest, KnownEncodings) {
    // In the first case the array has room for four 2-byte elements but holds two, so Fill(4) pads
    // the other four bytes. The padding must not be sent: the count 0200 is followed by four data
    // bytes and then at once by the three single bytes.
    ProtoMsgSet set = ProtoItemGetMsgSet();
    // Written by hand: int2 int2, two 2-byte elements, three single bytes.
    EXPECT_EQ(Hex(Encode(set, Record()
                                  .U32(141)
                                  .U32(0x0102)
                                  .U32(0x0304)
                                  .U32(2)
                                  .Raw({0x05, 0x06, 0x07, 0x08})
                                  .Fill(4)
                                  .U32(9)
                                  .U32(10)
                                  .U32(11))),
              "8d00"
              "0201"
              "0403"
              "0200"
              "05060708"
              "09"
              "0a"
              "0b");
    // Two items of the six the record reserves.
    Record r;
    // After the id and the first integer comes the item count 2, then two items of two integers
    // each. The four unused items take 4 * 8 = 32 bytes, which Fill supplies to bring the record
    // to its full 60.
    r.U32(120).U32(3).U32(2).U32(1).U32(0x01020304).U32(2).U32(0xFFFFFFFF).Fill(32);
    // Only the two counted items are encoded. 16909060 is 0x01020304 in decimal.
    EXPECT_EQ(Hex(Encode(set, r)),
              Python(120, "int1 {int1 int4}6", "[3, [[1, 16909060], [2, 4294967295]]]"));
}

TEST(ProtoItemTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoItemGetMsgSet();
    // Passes through each kind of field in the layout, with a different value in every integer so
    // that a swapped pair would show. The expected record gives the item count 2 and the two
    // items, and stops there without the 62 unused places.
    CheckDecode(set, ProtoItemSetHandler,
                FromHex(Python(357,
                               "int4 int4 int1 int1 int2 int2 int1 int4 int4 int4 int4 str64 "
                               "{int4}64",
                               "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, \"Bag\", [[100], [200]]]")),
                Record()
                    .U32(357)
                    .U32(1)
                    .U32(2)
                    .U32(3)
                    .U32(4)
                    .U32(5)
                    .U32(6)
                    .U32(7)
                    .U32(8)
                    .U32(9)
                    .U32(10)
                    .U32(11)
                    .Str(u"Bag", 64)
                    .U32(2)
                    .U32(100)
                    .U32(200));
    // After the 9, the first 1 in the expected record is the item count, which the list syntax
    // implies; the second 1 is the first field of the only item.
    CheckDecode(set, ProtoItemSetHandler,
                FromHex(Python(352, "int2 {int1 int2 int1 int2 int2 int2 int2}7",
                               "[9, [[1, 2, 3, 4, 5, 6, 7]]]")),
                Record().U32(352).U32(9).U32(1).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7));
}

// Feeds an ignored message with another one right behind it, because accepting 320 is not enough:
// its 7 bytes of fields must also be consumed exactly, or the next id would be read from the wrong
// place.
TEST(ProtoItemTest, AcceptedAndIgnoredMessageKeepsTheConnection) {
    ProtoMsgSet set = ProtoItemGetMsgSet();
    const MsgDef* def = Find(set.recvDefs, set.recvCount, 320);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->dispatch, ProtoIgnore);
    // Uses a Receiver directly, since there is no handler to install for 320 as there is in the
    // decoding checks.
    Receiver rx(set);
    // 4001 is 320, followed by an int4, an int2 and an int1. 6801 is 360, which has no fields and
    // so is complete after its id.
    EXPECT_TRUE(rx.Feed(FromHex("4001"
                                "04030201"
                                "0605"
                                "07"
                                "6801")));
    // A null definition means that no message is left half read once both have been taken.
    EXPECT_EQ(rx.state.recvDef, nullptr);
}

TEST(ProtoItemTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoItemGetMsgSet();
    CheckRefused(set, FromHex("4d01"), "receive id 333 has no definition");
    CheckRefused(set, FromHex("5601"), "receive id 342 has no definition");
    // 6001 is 352. The item count of a list is a single byte on the wire, here 08, and no item
    // follows, so the count itself must be rejected.
    CheckRefused(set,
                 FromHex("6001"
                         "0100"
                         "08"),
                 "8 items where 7 fit");
    // 6701 is 359. An array's count takes two bytes, unlike that of a list, so 0400 is 4, one more
    // than the record has room for.
    CheckRefused(set,
                 FromHex("6701"
                         "0100"
                         "01000000"
                         "0400"),
                 "4 elements where 3 fit");
}

} // namespace
