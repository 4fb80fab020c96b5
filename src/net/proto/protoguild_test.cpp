/*
 * Holds the expected layout and record size of each guild message and compares the definitions
 * with them. Further tests encode client records, decode server messages through handlers set with
 * ProtoGuildSetHandler, and feed ids and lengths that must be refused. The expected bytes are
 * either written out or produced by the Python helper from the same layout text as in the tables.
 */
#include "net/proto/protoguild.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {187, "int4 str20", 48},
    {188, "int4 str20", 48},
    {189, "int4 str32 int1", 76},
    {190, "int4 blob16 int1", 28},
    {191, "int4 blob16 int1", 28},
    {192, "int4 str20", 48},
    {193, "int4 int2", 12},
    {194, "int4 str20", 48},
    {195, "int4", 8},
    {196, "int4", 8},
    {197, "int4 str20", 48},
    {198, "int4 str256", 520},
    {199, "int4 int1 str32", 76},
};
// Server to client.
const std::vector<Row> RECV = {
    {281, "int2 blob16 int1 int4", 32},
    {282, "blob16", 20},
    {283, "int2 blob16 int1", 28},
    {284, "", 4},
    {285, "int2 int1 int1 int4 str32 str6 int1 int1 int1 int1 int1 int2 int1", 124},
    {286, "int4 int1", 12},
    {287, "", 4},
    {288, "int1", 8},
    {289, "int2 int4", 12},
    {290, "int4 str64", 136},
    {291, "int2 blob16 str32 str6 int1 int1 int1 int1 int1 int1 int2 int1 int1 int4 int1", 144},
    {292,
     "int2 blob16 str32 str6 int1 int1 int1 int1 int1 int1 int1 int2 int1 int1 int4 int4 int4 int4 "
     "int1",
     160},
    {293, "int2 int1 int4", 16},
    {294, "blob16 str32 str6 str20 int4 int4 int1", 148},
    {295, "blob16 int1", 24},
    {296, "int2 int4", 12},
    {297, "int2 int1", 12},
    {298, "str20 str20 str20 str64 int4 int4 int4 int4 int1", 272},
    {299, "str20", 44},
    {300, "str20", 44},
    {301, "str20", 44},
    {302, "int4 str64", 136},
    {303, "int4 int4", 12},
    {304, "int1", 8},
    {305, "int2", 8},
    {306, "str256 str20", 556},
    {307, "int2 int4", 12},
    {308, "", 4},
    {309, "int4 int1", 12},
    {310, "int4", 8},
    {311, "", 4},
};

// The sizes catch a wrong text bound as well as a wrong field: a 20-unit text adds 40 bytes, so
// message 299 is 4 + 40 = 44.
TEST(ProtoGuildTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoGuildGetMsgSet();
    EXPECT_EQ(set.sendCount, 13u);
    EXPECT_EQ(set.recvCount, 31u);
    CheckSet(set, SEND, RECV);
}

TEST(ProtoGuildTest, KnownEncodings) {
    ProtoMsgSet set = ProtoGuildGetMsgSet();
    // Sixteen different bytes, f0 to ff, so a reversed or shifted blob would not match.
    Bytes id;
    for (int i = 0; i < 16; ++i)
        id.push_back(uint8_t(0xF0 + i));
    // The id 190 goes out as be00 and the int4 low byte first. The blob keeps its byte order and
    // has no length before it, and the last integer shrinks from four record bytes to one.
    EXPECT_EQ(Hex(Encode(set, Record().U32(190).U32(0x01020304).Raw(id).U32(1))),
              "be00"
              "04030201"
              "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"
              "01");
    // The character outside ASCII shows that the text is not cut down to one byte per unit.
    EXPECT_EQ(Hex(Encode(set, Record().U32(198).U32(9).Str(u"Meet at the hall \u263a", 256))),
              Python(198, "int4 str256", "[9, \"Meet at the hall \\u263a\"]"));
}

TEST(ProtoGuildTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoGuildGetMsgSet();
    Bytes id(16, 0x42);
    // Covers a blob followed by three texts with different bounds. Each text fills its whole
    // reserved space in the record, so a wrong bound would move every field after it; \"TAG\"
    // takes 12 bytes although it has three characters.
    CheckDecode(set, ProtoGuildSetHandler,
                FromHex(Python(294, "blob16 str32 str6 str20 int4 int4 int1",
                               "[\"42424242424242424242424242424242\", \"Guild\", \"TAG\", "
                               "\"Leader\", 1, 2, 3]")),
                Record()
                    .U32(294)
                    .Raw(id)
                    .Str(u"Guild", 32)
                    .Str(u"TAG", 6)
                    .Str(u"Leader", 20)
                    .U32(1)
                    .U32(2)
                    .U32(3));
    // 3701 is 311, the highest id of the set and a message with no fields, so the two id bytes
    // alone complete it.
    CheckDecode(set, ProtoGuildSetHandler, FromHex("3701"), Record().U32(311));
}

TEST(ProtoGuildTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoGuildGetMsgSet();
    CheckRefused(set, FromHex("1801"), "280 is below the set");
    CheckRefused(set, FromHex("3801"), "312 is beyond the set");
    // 2b01 is message 299 and 1400 is the length 20. The limit of 20 includes the terminator, so
    // 19 characters are the most it can carry.
    CheckRefused(set,
                 FromHex("2b01"
                         "1400"),
                 "a name of 20 characters leaves no room for its terminator");
}

} // namespace
