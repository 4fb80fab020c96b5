/*
 * Compares the account set with a handwritten catalogue, decodes sample messages into expected
 * records and feeds it messages that must be refused. Decoding runs through the set's own
 * definitions; CheckDecode installs a capturing handler and removes it at the end.
 */
#include "net/proto/protoaccount.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {};
// Server to client.
const std::vector<Row> RECV = {
    {16, "int2 int2 int2", 16},
    {17, "int1", 8},
    {18, "int2", 8},
    {19, "int2", 8},
    {20, "int1", 8},
    {21, "int1 int4 int4", 16},
    {22, "int1 int4", 12},
    {23, "str122", 248},
    {24, "int1 int1 int4 int4 int1", 24},
    {25, "arr8*4", 40},
    {26, "int2 int1 {int4}64", 272},
    {27, "int2 {int4}64", 268},
    {28, "", 4},
    {29, "int2 int1", 12},
    {30, "arr128*4", 520},
};

TEST(ProtoAccountTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoAccountGetMsgSet();
    EXPECT_EQ(set.sendCount, 0u);
    EXPECT_EQ(set.sendDefs, nullptr);
    EXPECT_EQ(set.recvCount, 15u);
    // Sizes are full capacity: row 23 is 4 bytes of id plus 122 two-byte characters, 248.
    CheckSet(set, SEND, RECV);
}

TEST(ProtoAccountTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoAccountGetMsgSet();
    // Written by hand: a group of no items ends the message after its count.
    CheckDecode(set, ProtoAccountSetHandler,
                FromHex("1a00"
                        "3412"
                        "05"
                        "00"),
                Record().U32(26).U32(0x1234).U32(5).U32(0));
    // The group's count, 3, precedes its items in the record; the 61 unused slots are not
    // compared.
    CheckDecode(set, ProtoAccountSetHandler,
                FromHex(Python(26, "int2 int1 {int4}64", "[1, 2, [[10], [11], [4294967295]]]")),
                Record().U32(26).U32(1).U32(2).U32(3).U32(10).U32(11).U32(0xFFFFFFFF));
    // 255 and 128 must widen without sign; sign extension would turn 255 into 0xFFFFFFFF.
    CheckDecode(set, ProtoAccountSetHandler,
                FromHex(Python(24, "int1 int1 int4 int4 int1", "[255, 1, 2, 3, 128]")),
                Record().U32(24).U32(255).U32(1).U32(2).U32(3).U32(128));
}

TEST(ProtoAccountTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoAccountGetMsgSet();
    // The message stops right after the count 0x41, so the count alone must cause the refusal; a
    // decoder waiting for items would return true.
    CheckRefused(set,
                 FromHex("1a00"
                         "0100"
                         "02"
                         "41"),
                 "65 items where 64 fit");
    // This array's count takes two bytes, 0x0081 being 129, where the group's takes one.
    CheckRefused(set,
                 FromHex("1e00"
                         "8100"),
                 "129 elements where 128 fit");
    // Id 15 hits an empty entry of the receiver's table, while 31 lies just past its end.
    CheckRefused(set, FromHex("0f00"), "15 is below the set");
    CheckRefused(set, FromHex("1f00"), "31 is not the account set's");
}

} // namespace
