/*
 * Checks one message set against hand-written tables: the rows give the expected layout and record
 * size of each message, and the tests compare them with the set that ProtoAuthGetMsgSet returns.
 * Sizes are those of the unpacked record, where the id and each integer take 4 bytes, a text takes
 * 2 bytes a character and an array adds a 4-byte count, so send 9 is 4 + 4 + 40 + 4 + 64 = 116.
 * Later tests push records, encoded bytes and malformed input through the same definitions.
 */
#include "net/proto/protoauth.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {0, "int4", 8},
    {1, "str32 str32", 132},
    {2, "int4 blob16", 24},
    {4, "int4 int4 raw20 str64 str20 str20", 240},
    {5, "int4 int4 raw20 raw20 str64", 180},
    {6, "int4 int4", 12},
    {7, "int4 str20", 48},
    {8, "int4 str20", 48},
    {9, "int4 str20 arr64*1", 116},
    {10, "int4 str20", 48},
    {11, "int4 int4 int4 int4", 20},
    {12, "int4 int4 blob16", 28},
    {13, "int4", 8},
    {14, "int4", 8},
    {15, "arr92*1 blob16", 116},
    {16, "int4", 8},
    {17, "str256", 516},
    {18, "int4 int4 raw20 str64 str104 str20 str20", 448},
    {20, "int4 int4 str64 str64 str256", 780},
    {22, "int4", 8},
    {23, "int4", 8},
    {24, "int4 str64", 136},
    {25, "int4 int4 raw20 raw20", 52},
    {26, "int4 int4 str20 str20", 92},
    {27, "int4 blob16 str20", 64},
    {29, "int4 int4", 12},
    {31,
     "int4 int4 int4 int4 int4 int4 str64 str16 str256 str32 str28 str28 str32 str32 str28 str4 "
     "str32 str4 str28 str12 str20 str64",
     1388},
    {32, "int4 arr512*1", 524},
    {33, "int4 int4", 12},
    {34, "int4", 8},
    {35, "int4", 8},
    {36, "int4 str64 str16", 168},
    {37, "int4 int4 int4 int4 int4 blob16", 40},
    {38, "int1", 8},
    {39, "int4", 8},
    {40, "int4 str28 str28 str32 str32 str12 str28 str28", 384},
    {41, "int4 int4 int4 int4 int4 int4", 28},
    {42, "int4 str20 str20", 88},
    {43, "int4 arr128*4 arr128*4", 1040},
    {44,
     "int4 int4 int4 int4 int4 int4 str32 str64 str64 str28 str4 str4 str12 str8 str32 str28 str64 "
     "str64 str10 str6 arr128*4 arr128*4",
     1900},
    {45, "int4", 8},
    {46, "", 4},
    {48, "int4", 8},
    {49, "int4", 8},
    {50, "int4 str10", 28},
    {51, "int4 int4 int4 int4 str18", 56},
    {52, "int4 int4 int4", 16},
    {53, "int4", 8},
    {54,
     "int4 int4 int4 int4 int4 int4 blob256 str32 str64 str64 str28 str4 str4 str12 str8 str32 "
     "str28 str64 str64 str10 arr128*4 arr128*4",
     2144},
    {55, "int4 str20 str20", 88},
    {56, "int4 blob16 blob16 str20 str20", 120},
};
// Server to client.
const std::vector<Row> RECV = {
    {0, "int4", 8},
    {1, "int4 int4 int4 int4", 20},
    {2, "int4 int4", 12},
    {3, "int4 int4", 12},
    {4, "int4 str2048", 4104},
    {7, "int4 blob16 int4 str20 arr64*1", 136},
    {8, "int4 int4 blob24 int4", 40},
    {9, "int4 int4 int4 blob24 int4", 44},
    {10, "int4 int4 blob16 str20", 68},
    {11, "int4 blob16 str20 str20", 104},
    {12, "int4 str20 str256", 560},
    {13, "int4 int4 str256 str256", 1036},
    {16, "int4 int4 blob16 str20 str20 str256", 620},
    {17, "int4 int4 int4 blob8 blob8 blob16 blob16 int4 arr200*1 int1 int4", 280},
    {18, "int4 int4 blob16 str20 str20 str256", 620},
    {19, "int4", 8},
    {20, "int4 int4", 12},
    {22, "int4 arr2048*1", 2060},
    {23, "arr4096*1", 4104},
    {24, "int4 blob8 blob8 arr200*1", 228},
    {26, "int4 {int1 int1}11", 100},
    {27, "int4 int4 int4 int4", 20},
    {28, "int4 int4", 12},
    {29, "int4 int4 int4", 16},
    {30, "int4 int4 int4 int4 int4 int4 int4 int4 int4", 40},
    {31, "int4 arr16*4 arr16*4", 144},
    {32, "int4 int2 int1 int1 str20", 60},
    {33, "int4 int2 int1 int1 str20", 60},
    {34, "int4 blob12", 20},
    {35, "int4 int4 blob16 blob16 blob16 str16", 92},
    {36, "int4 int4 int4 str4 str20 str16", 96},
    {38, "int4 int4", 12},
};

TEST(ProtoAuthTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoAuthGetMsgSet();
    // The ids have gaps, so these totals are numbers of rows and not the last id plus one: sends
    // reach 56 with 51 definitions, receives reach 38 with 32.
    EXPECT_EQ(set.sendCount, 51u);
    EXPECT_EQ(set.recvCount, 32u);
    CheckSet(set, SEND, RECV);
    // Messages 4 and 23 hold the channel's largest records, and so size its decode buffer.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < set.recvCount; ++i)
        largest = std::max(largest, MsgDefCalcBytes(set.recvDefs[i].cmds, set.recvDefs[i].count,
                                                    MSG_MAX_FIELD_BYTES_RECV));
    // Both come to the same size: 4 + 4 + 2,048 * 2 for the text of message 4, and 4 + 4 + 4,096
    // for the array of message 23.
    EXPECT_EQ(largest, 4104u);
}

TEST(ProtoAuthTest, KnownEncodings) {
    ProtoMsgSet set = ProtoAuthGetMsgSet();
    // The hello goes out from its 132-byte record.
    Record hello;
    // In the record each text fills a fixed slot of 32 UTF-16 units, so 4 + 64 + 64 = 132. On the
    // wire only the used units go out, each text behind a 2-byte length and without its
    // terminator: 2 + 2 + 12 + 2 + 18 = 36 bytes.
    hello.U32(1).Str(u"player", 32).Str(u"DESKTOP-7", 32);
    ASSERT_EQ(hello.b.size(), 132u);
    EXPECT_EQ(Hex(Encode(set, hello)), "0100"
                                       "0600"
                                       "70006c006100790065007200"
                                       "0900"
                                       "4400450053004b0054004f0050002d003700");
    // Everything else in the word form, with pointers to blobs and strings.
    uint8_t user[16], token[16];
    // The two blobs run in opposite directions, 00 up to 0f and ff down to f0, so swapped fields
    // cannot pass.
    for (int i = 0; i < 16; ++i)
        user[i] = uint8_t(i), token[i] = uint8_t(0xFF - i);
    const char16_t name[] = u"Rurik Dawnguard";
    const char16_t second[] = u"";
    // Blobs and texts go in as addresses, so the local arrays must stay alive through the call.
    // The 0x11 is the 17 in the expected values.
    EXPECT_EQ(Hex(EncodeWords(set, {56, 0x11, uintptr_t(user), uintptr_t(token), uintptr_t(name),
                                    uintptr_t(second)})),
              Python(56, "int4 blob16 blob16 str20 str20",
                     "[17, \"000102030405060708090a0b0c0d0e0f\", "
                     "\"fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0\", \"Rurik Dawnguard\", \"\"]"));
    // The id shrinks to two bytes while the number keeps four, low byte first.
    EXPECT_EQ(Hex(EncodeWords(set, {0, 0x1235})), "0000"
                                                  "35120000");
    // An upload piece carries at most 512 bytes, the client's field limit.
    Bytes piece(512);
    // The factor 7 runs through all 256 byte values before repeating, and the cast drops the
    // excess: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = uint8_t(i * 7);
    std::string values = "[3, [";
    for (size_t i = 0; i < piece.size(); ++i)
        values += (i ? ", " : "") + std::to_string(piece[i]);
    values += "]]";
    // An array takes two words, its count and then its address.
    EXPECT_EQ(Hex(EncodeWords(set, {32, 3, 512, uintptr_t(piece.data())})),
              Python(32, "int4 arr512*1", values));
}

TEST(ProtoAuthTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoAuthGetMsgSet();
    Bytes addr(24);
    for (int i = 0; i < 24; ++i)
        addr[i] = uint8_t(0x10 + i);
    // The trailing 4294967295 shows that the field after the blob keeps all 32 bits.
    CheckDecode(set, ProtoAuthSetHandler,
                FromHex(Python(9, "int4 int4 int4 blob24 int4",
                               "[5, 6, 7, \"" + Hex(addr) + "\", 4294967295]")),
                Record().U32(9).U32(5).U32(6).U32(7).Raw(addr).U32(0xFFFFFFFF));
    // Three of the eleven possible elements are present: the record gets the count 3, then six
    // values widened to 4 bytes each. The 255 must stay 255 and not be sign-extended.
    CheckDecode(set, ProtoAuthSetHandler,
                FromHex(Python(26, "int4 {int1 int1}11", "[8, [[0, 1], [2, 3], [10, 255]]]")),
                Record().U32(26).U32(8).U32(3).U32(0).U32(1).U32(2).U32(3).U32(10).U32(255));
    CheckDecode(set, ProtoAuthSetHandler, FromHex(Python(3, "int4 int4", "[42, 7]")),
                Record().U32(3).U32(42).U32(7));
}

TEST(ProtoAuthTest, KeepAliveIsAcceptedAndIgnored) {
    ProtoMsgSet set = ProtoAuthGetMsgSet();
    const MsgDef* def = Find(set.recvDefs, set.recvCount, 0);
    // An assertion that ends the test, because def is dereferenced next.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->dispatch, ProtoIgnore);
    Receiver rx(set);
    // No handler is installed here, so acceptance rests on the definition's own dispatch function.
    EXPECT_TRUE(rx.Feed(FromHex("0000"
                                "01020304")));
    EXPECT_EQ(rx.state.recvDef, nullptr);
}

TEST(ProtoAuthTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoAuthGetMsgSet();
    // Ids are read low byte first: 0500 is 5, in the gap between receives 4 and 7, and 2700 is 39,
    // one past the last.
    CheckRefused(set, FromHex("0500"), "receive id 5 has no definition");
    CheckRefused(set, FromHex("2700"), "39 is beyond the set");
    // The input stops right after the count, so the refusal has to come from the count alone: 0110
    // reads as 0x1001.
    CheckRefused(set,
                 FromHex("1700"
                         "0110"),
                 "4,097 bytes where 4,096 fit");
    CheckRefused(set,
                 FromHex("0400"
                         "01000000"
                         "0008"),
                 "a text of 2,048 characters leaves no room for its terminator");
    // An element count is one byte, unlike the 2-byte lengths of the array and the text above.
    CheckRefused(set,
                 FromHex("1a00"
                         "01000000"
                         "0c"),
                 "12 districts where 11 fit");
}

} // namespace
