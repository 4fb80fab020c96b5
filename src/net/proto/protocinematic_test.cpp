/*
 * Checks the cinematic message set: its definitions against the tables of id, layout and record
 * size, the bytes of the one sent message, the decoding of three received ones, and the refusal of
 * malformed or unknown messages.
 */
#include "net/proto/protocinematic.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {106, "", 4},
};
// Server to client.
const std::vector<Row> RECV = {
    {256, "", 4},
    {257, "int1 int1", 12},
    {258, "int1", 8},
    {259, "int1", 8},
    {260, "int4 int2 str80", 172},
    {261, "", 4},
    {262, "arr1024*1", 1032},
    {263, "", 4},
};

TEST(ProtoCinematicTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoCinematicGetMsgSet();
    EXPECT_EQ(set.sendCount, 1u);
    EXPECT_EQ(set.recvCount, 8u);
    CheckSet(set, SEND, RECV);
}

TEST(ProtoCinematicTest, KnownEncodings) {
    ProtoMsgSet set = ProtoCinematicGetMsgSet();
    EXPECT_EQ(Hex(Encode(set, Record().U32(106))), "6a00");
}

TEST(ProtoCinematicTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoCinematicGetMsgSet();
    // The script piece's record is 1,032 bytes whatever it carries.
    const MsgDef* script = Find(set.recvDefs, set.recvCount, 262);
    // The next check dereferences script, so a missing definition has to stop the test here.
    ASSERT_NE(script, nullptr);
    // 4 bytes for the id, 4 for the count and 1,024 for the data make 1,032.
    EXPECT_EQ(MsgDefCalcBytes(script->cmds, script->count, MSG_MAX_FIELD_BYTES_RECV), 1032u);
    // 0601 is 0x0106, or 262, low byte first, and 0300 is a count of 3. Byte elements stay one
    // byte each in the record.
    CheckDecode(set, ProtoCinematicSetHandler,
                FromHex("0601"
                        "0300"
                        "0a0b0c"),
                Record().U32(262).U32(3).Raw({0x0A, 0x0B, 0x0C}));
    CheckDecode(set, ProtoCinematicSetHandler,
                FromHex(Python(260, "int4 int2 str80", "[7, 65535, \"Welcome\"]")),
                Record().U32(260).U32(7).U32(0xFFFF).Str(u"Welcome", 80));
    CheckDecode(set, ProtoCinematicSetHandler,
                FromHex("0101"
                        "01"
                        "02"),
                Record().U32(257).U32(1).U32(2));
}

TEST(ProtoCinematicTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoCinematicGetMsgSet();
    // The count 0104 reads as 0x0401, which is 1,025.
    CheckRefused(set,
                 FromHex("0601"
                         "0104"),
                 "1,025 bytes where 1,024 fit");
    // 0801 is 0x0108, or 264, one past the last id.
    CheckRefused(set, FromHex("0801"), "264 is beyond the set");
    CheckRefused(set, FromHex("6a00"), "106 is only sent");
}

} // namespace
