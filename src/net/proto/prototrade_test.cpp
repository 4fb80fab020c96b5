/*
 * Holds the trade message set to its own table of ids, field types and sizes, then tries sample
 * messages in both directions. Encoding uses the client's definitions and decoding the server's,
 * so one id can stand for two layouts in these tests.
 */
#include "net/proto/prototrade.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {0, "int4", 8}, {1, "", 4},           {2, "int4 int1", 12}, {3, "int4", 8},
    {4, "", 4},     {5, "int4 int1", 12}, {6, "", 4},           {7, "", 4},
};
// Server to client.
const std::vector<Row> RECV = {
    {0, "int4", 8}, {1, "int1", 8}, {2, "int1 int4", 12}, {3, "int4", 8}, {4, "int4 int1", 12},
    {5, "int4", 8}, {6, "", 4},     {7, "", 4},           {8, "", 4},     {9, "", 4},
};

TEST(ProtoTradeTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoTradeGetMsgSet();
    EXPECT_EQ(set.sendCount, 8u);
    EXPECT_EQ(set.recvCount, 10u);
    CheckSet(set, SEND, RECV);
}

TEST(ProtoTradeTest, KnownEncodings) {
    ProtoMsgSet set = ProtoTradeGetMsgSet();
    // The id and the int4 go out low byte first, and the int1 keeps only the low byte of its slot:
    // 0x1FF becomes ff.
    EXPECT_EQ(Hex(Encode(set, Record().U32(2).U32(0x0A0B0C0D).U32(0x1FF))), "0200"
                                                                            "0d0c0b0a"
                                                                            "ff");
    EXPECT_EQ(Hex(Encode(set, Record().U32(0).U32(77))), Python(0, "int4", "[77]"));
    EXPECT_EQ(Hex(Encode(set, Record().U32(7))), "0700");
}

TEST(ProtoTradeTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoTradeGetMsgSet();
    // The same id means another message from the server: 2 is int1 int4 here.
    CheckDecode(set, ProtoTradeSetHandler, FromHex(Python(2, "int1 int4", "[200, 5]")),
                Record().U32(2).U32(200).U32(5));
    // A message without fields is just its two-byte id, and its record is the id alone.
    CheckDecode(set, ProtoTradeSetHandler, FromHex("0900"), Record().U32(9));
}

TEST(ProtoTradeTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoTradeGetMsgSet();
    // Bytes 0a 00 read as 10, one past the last received id, 9.
    CheckRefused(set, FromHex("0a00"), "10 is beyond the set");
}

} // namespace
