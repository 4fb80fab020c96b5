/*
 * Holds the party message set to a separate table of every message it should contain. A row gives
 * an id, the field types as text and a size, and the same set then goes through encoding, decoding
 * and refusal checks. Expected bytes are either literals or come from the Python helper, which
 * takes the same field text, so a changed definition needs its row and its examples changed too.
 */
#include "net/proto/protoparty.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {160, "", 4},
    {161, "", 4},
    {162, "", 4},
    {163, "int1", 8},
    {164, "int2", 8},
    {165, "int2", 8},
    {166, "int2", 8},
    {167, "int2", 8},
    {168, "int2", 8},
    {169, "str20", 44},
    {170, "", 4},
    {171, "", 4},
    {172, "int1 str64", 136},
    {173, "int1", 8},
    {174, "int2 int4 int1", 16},
    {175, "", 4},
    {176, "int2", 8},
    {177, "int2", 8},
    {178, "int1 str32 int2", 76},
    {179, "", 4},
    {180, "int2", 8},
    {181, "int2", 8},
    {182, "int1", 8},
    {183, "int1", 8},
    {184, "blob16 int1", 24},
    {185, "int2 int1 int2 int1 int1", 24},
    {186, "int1", 8},
};
// Server to client.
const std::vector<Row> RECV = {
    {440, "int2 int1", 12},
    {441, "int1 int1 str32 int4 int1 int4", 88},
    {442, "", 4},
    {443, "int1 int1 str32 int4 int1 int4", 88},
    {444, "", 4},
    {445, "int1", 8},
    {446, "int1", 8},
    {447, "", 4},
    {448, "", 4},
    {449, "int2 int1 str122", 256},
    {450, "int1", 8},
    {451, "int4", 8},
    {452, "int1", 8},
    {453, "int2 int2 str20 int1 int1", 60},
    {454, "int2 int2", 12},
    {455, "int2", 8},
    {456, "int2 int2 int2 int1 int1", 24},
    {457, "int2 int2 int2", 16},
    {458, "int2", 8},
    {459, "int2", 8},
    {460, "int2", 8},
    {461, "int2", 8},
    {462, "int2", 8},
    {463, "int2", 8},
    {464, "int1", 8},
    {465, "int2 int2 int1", 16},
    {466, "int2 int2", 12},
    {467, "int2 int2", 12},
    {468, "int2 int2", 12},
    {469, "int2 int2", 12},
    {470, "int2 int2", 12},
    {471, "int2 int2 int1", 16},
    {472, "int2", 8},
    {473, "int2", 8},
    {474, "str122", 248},
    {475, "", 4},
    {476, "int1", 8},
    {477, "arr16*2 {int4 int4 int4}16", 236},
    {478, "", 4},
    {479, "int1 int1 str122", 256},
    {480, "int2 int1", 12},
    {481, "int2 int2", 12},
    {482, "int2 int2", 12},
    {483, "int2 int2 int1 int1 int1 int1 int1 str32 str20 int1 int1 int1 int4", 152},
    {484, "int2", 8},
    {485, "int2", 8},
    {486, "int2 int1 int1", 16},
    {488, "int2 int1 int1", 16},
    {489, "int1", 8},
    {490, "str122", 248},
    {491, "int1", 8},
    {492, "int1", 8},
};

TEST(ProtoPartyTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoPartyGetMsgSet();
    EXPECT_EQ(set.sendCount, 27u);
    EXPECT_EQ(set.recvCount, 52u);
    // The sizes fit records with a four-byte slot for the id and for each integer, and two bytes
    // per string character: 172 is 4 + 4 + 64 * 2 = 136.
    CheckSet(set, SEND, RECV);
    for (uint32_t id = 160; id <= 186; ++id)
        EXPECT_NE(Find(set.sendDefs, set.sendCount, id), nullptr) << id;
    // Ids 440 to 492 span 53 numbers for 52 definitions, so the lookup must give null at 487 and
    // nowhere else.
    for (uint32_t id = 440; id <= 492; ++id)
        EXPECT_EQ(Find(set.recvDefs, set.recvCount, id) == nullptr, id == 487) << id;
}

TEST(ProtoPartyTest, KnownEncodings) {
    ProtoMsgSet set = ProtoPartyGetMsgSet();
    EXPECT_EQ(Hex(Encode(set, Record().U32(172).U32(1).Str(u"Looking for group", 64))),
              Python(172, "int1 str64", "[1, \"Looking for group\"]"));
    // An integer fills a 32-bit slot in the record but only its own width on the wire, low byte
    // first: id 185 is 0xb9 and becomes b900, 0x0201 becomes 0102.
    EXPECT_EQ(Hex(Encode(set, Record().U32(185).U32(0x0201).U32(3).U32(0x0504).U32(6).U32(7))),
              "b900"
              "0102"
              "03"
              "0405"
              "06"
              "07");
}

TEST(ProtoPartyTest, DecodesThroughItsDefinitions) {
    // In 477 the array slot is 16 * 2 = 32 bytes: two elements use 4, Fill(28) covers the rest,
    // and the group's count lands at byte 40.
    ProtoMsgSet set = ProtoPartyGetMsgSet();
    // An array then a group: the group's items follow the array's whole slot.
    CheckDecode(set, ProtoPartySetHandler,
                FromHex(Python(477, "arr16*2 {int4 int4 int4}16", "[[1, 2], [[3, 4, 5]]]")),
                Record().U32(477).U32(2).Raw({1, 0, 2, 0}).Fill(28).U32(1).U32(3).U32(4).U32(5));
    CheckDecode(set, ProtoPartySetHandler,
                FromHex(Python(453, "int2 int2 str20 int1 int1", "[1, 2, \"Rurik\", 3, 4]")),
                Record().U32(453).U32(1).U32(2).Str(u"Rurik", 20).U32(3).U32(4));
}

TEST(ProtoPartyTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoPartyGetMsgSet();
    // Bytes e7 01 read as 0x01e7 = 487, the gap inside the range; the next case, 0x01ed = 493,
    // lies one past the last id.
    CheckRefused(set, FromHex("e701"), "receive id 487 has no definition");
    CheckRefused(set, FromHex("ed01"), "493 is beyond the set");
    // A two-byte count of 0 gives an empty array, then the group's one-byte count 0x11 claims 17
    // items.
    CheckRefused(set,
                 FromHex("dd01"
                         "0000"
                         "11"),
                 "17 items where 16 fit");
    // The message ends right after the array's count, so the refusal must come from the count and
    // not from the absent elements.
    CheckRefused(set,
                 FromHex("dd01"
                         "1100"),
                 "17 elements where 16 fit");
}

} // namespace
