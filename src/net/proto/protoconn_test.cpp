/*
 * Checks the connection's message definitions against tables of ids, field layouts and record
 * sizes, then sends bytes through them both ways. Every test asks for the set and hands it to the
 * shared helpers. The decoding test also passes ProtoConnSetHandler, so received records travel
 * through an installed handler, and the last test feeds bytes that must not be accepted.
 */
#include "net/proto/protoconn.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {9, "", 4},
    {11, "int4", 8},
};
// Server to client.
const std::vector<Row> RECV = {
    {10, "int4 int4", 12},
    {11, "int4", 8},
    {12, "", 4},
    {13, "int4", 8},
    {14, "int4 int4 str256 str256", 1036},
};

// The last number in a row is the size of the record in memory: message 14 takes 4 bytes for the
// id, 8 for two integers and 512 for each text of 256 two-byte units, 1036 in all.
TEST(ProtoConnTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoConnGetMsgSet();
    EXPECT_EQ(set.sendCount, 2u);
    EXPECT_EQ(set.recvCount, 5u);
    CheckSet(set, SEND, RECV);
}

TEST(ProtoConnTest, KnownEncodings) {
    ProtoMsgSet set = ProtoConnGetMsgSet();
    // The replies go out in the word form.
    EXPECT_EQ(Hex(EncodeWords(set, {11, 0x12345678})), "0b00"
                                                       "78563412");
    EXPECT_EQ(Hex(EncodeWords(set, {9})), "0900");
    EXPECT_EQ(Hex(Encode(set, Record().U32(11).U32(0xFFFFFFFF))),
              Python(11, "int4", "[4294967295]"));
}

TEST(ProtoConnTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoConnGetMsgSet();
    CheckDecode(set, ProtoConnSetHandler, FromHex("0c00"), Record().U32(12));
    CheckDecode(set, ProtoConnSetHandler,
                FromHex(Python(14, "int4 int4 str256 str256", "[3, 4, \"server\", \"\"]")),
                Record().U32(14).U32(3).U32(4).Str(u"server", 256).Str(u"", 256));
    CheckDecode(set, ProtoConnSetHandler, FromHex(Python(10, "int4 int4", "[1, 2]")),
                Record().U32(10).U32(1).U32(2));
}

TEST(ProtoConnTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoConnGetMsgSet();
    CheckRefused(set, FromHex("0900"), "9 is only sent");
    CheckRefused(set, FromHex("0f00"), "15 is beyond the set");
    // The bytes stop right after the length, 0001 or 256 in little-endian order, so the length
    // alone has to cause the refusal.
    CheckRefused(set,
                 FromHex("0e00"
                         "01000000"
                         "02000000"
                         "0001"),
                 "a text of 256 characters leaves no room for its terminator");
}

} // namespace
