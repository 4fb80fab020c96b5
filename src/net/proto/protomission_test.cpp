/*
 * Checks the mission message set against a separate catalogue of ids, field layouts and record
 * sizes, then runs messages through its definitions. Each catalogue row holds the id, the layout
 * as text and the full size of the record in memory, where integers are widened to four bytes. The
 * later tests compare encoded bytes and decoded records with expected ones, and feed in messages
 * that must be ignored or refused. Wire bytes are written as little-endian hex, so 9701 is id
 * 0x0197, or 407.
 */
#include "net/proto/protomission.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {143, "", 4},
    {144, "", 4},
    {145, "", 4},
    {146, "str20 blob8", 52},
    {147, "", 4},
    {148, "int2 int1", 12},
    {149, "int4", 8},
    {151, "", 4},
    {152, "blob16", 20},
    {153, "int1 int1", 12},
    {154, "arr112*1", 120},
    {155, "int2", 8},
    {156, "int1", 8},
    {157, "int1", 8},
    {158, "int4 int2 int1", 16},
};
// Server to client.
const std::vector<Row> RECV = {
    {372, "int1", 8},
    {373, "", 4},
    {374, "", 4},
    {375,
     "int4 int1 int4 int4 int4 int4 int4 int4 int1 int1 int1 int1 int1 int2 int2 int2 int2 int2 "
     "int4 int1 int1 int4 int1",
     96},
    {376, "int4", 8},
    {377, "int4", 8},
    {378,
     "int4 int1 int4 int4 int4 int4 int4 int4 int1 int1 int1 int1 int1 int2 int2 int2 int2 int2 "
     "int4 int1 int1 int4 int1",
     96},
    {379, "int4 int2 int1 str64", 144},
    {380, "int4 int2", 12},
    {381, "int4 int2 int1 str64", 144},
    {382,
     "int2 str64 str6 int2 int1 int1 int1 int1 int2 int2 int1 int1 int1 int1 int2 int2 int4 int4 "
     "int4 int1",
     216},
    {383, "int4 int2 int1", 16},
    {384, "int1", 8},
    {385, "", 4},
    {386, "int1 int1 int1 int1", 20},
    {387, "str20", 44},
    {389, "", 4},
    {390, "int4", 8},
    {391, "str122 int1 int4 int4", 260},
    {392, "int4", 8},
    {393, "str122 int1", 252},
    {394, "str128 int4", 264},
    {395, "str128 str256", 772},
    {396, "str128 int4", 264},
    {397, "int4", 8},
    {398, "blob16 str20 int2 arr1024*1", 1092},
    {399, "", 4},
    {400, "", 4},
    {401, "int4", 8},
    {402, "int1", 8},
    {403, "int2", 8},
    {404, "", 4},
    {405, "int2 int2 int4", 16},
    {406, "int1 int4", 12},
    {407, "int2", 8},
    {408, "int2 int1 int1 int1 int4 str64 {str20}8", 476},
    {409, "int2 int1", 12},
    {410, "int1", 8},
    {411, "int4 vec2:1 int2 int1 int1 blob8", 36},
    {412, "arr1024*1", 1032},
    {413, "int1 int2 int4", 16},
    {414, "int1", 8},
    {415, "word:5 int2 int1 int4 int1 int1", 28},
    {416, "int4", 8},
    {417, "int2", 8},
    {418, "str122", 248},
    {419, "int4 int2 int2 int1 int1 int1 {int1 int1 int1 int1 int1 int1 int1 int2 int1 str48}2",
     296},
    {420, "", 4},
    {421, "{int2 int4}16", 136},
    {422, "int1 str122 str122 int1 int4 int4 int4 int4", 516},
    {423, "int1", 8},
    {424, "int1 int1 int4 int4 int4 int4", 28},
    {425, "int1 str122 str122", 496},
    {426, "word:5 int2 int1 int4 int1 int1 int4 vec2:1 int2 int1 int1 str20 blob8", 100},
    {427, "blob24 int4 int1 int2 int1 int4", 48},
    {428, "int1 int1 int4 str122 int4 str122 int4 int1 int1", 520},
    {429, "int1", 8},
    {430, "int1 int4", 12},
    {431, "int1 int4", 12},
    {432, "int1", 8},
    {433, "int4", 8},
    {434, "int2 int4 int4 str20", 56},
    {435, "int2 int4 int1 int1 int1 str20", 64},
    {436, "int2 int1 int1 int1 int1 int1 int2 int1 int4 int4 str32 str6", 120},
    {437, "str122", 248},
    {438, "int4", 8},
    {439, "int2 int1 int4", 16},
};

// A new or altered message has to be changed both in the definitions and in the SEND or RECV rows,
// or this test fails.
TEST(ProtoMissionTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoMissionGetMsgSet();
    // The counts are spelled out instead of taken from the header constants, so a change to a
    // constant shows up here.
    EXPECT_EQ(set.sendCount, 15u);
    EXPECT_EQ(set.recvCount, 67u);
    // The size in a row is that of the whole record: for 146 it is 4 for the id, 40 for 20
    // two-byte characters and 8 for the blob, which makes 52.
    CheckSet(set, SEND, RECV);
    // Comparing two truth values checks both directions at once: 150 must be absent and every
    // other id in the range present.
    for (uint32_t id = 143; id <= 158; ++id)
        EXPECT_EQ(Find(set.sendDefs, set.sendCount, id) == nullptr, id == 150) << id;
    uint32_t largest = 0, largestId = 0;
    for (uint32_t id = 372; id <= 439; ++id) {
        const MsgDef* def = Find(set.recvDefs, set.recvCount, id);
        // The same two-way check over the 68 receive ids, with 388 as the single gap.
        EXPECT_EQ(def == nullptr, id == 388) << id;
        // The gap counts as zero bytes, so it can't become the largest and its null definition
        // isn't dereferenced.
        uint32_t bytes = def ? MsgDefCalcBytes(def->cmds, def->count, 4096) : 0;
        if (bytes > largest)
            largest = bytes, largestId = id;
    }
    // The largest record of the game channel.
    EXPECT_EQ(largestId, 398u);
    // 4 for the id, 16 for the blob, 40 for the string, 4 for the integer, 4 for the array count
    // and 1024 for the array. The runner-up is 412 with 1032.
    EXPECT_EQ(largest, 1092u);
}

TEST(ProtoMissionTest, KnownEncodings) {
    ProtoMsgSet set = ProtoMissionGetMsgSet();
    // The expected bytes come from the Python helper, given the same layout text and values, so
    // the string encoding is checked against a second encoder.
    EXPECT_EQ(Hex(Encode(set, Record().U32(146).Str(u"Ascalon", 20).Raw({1, 2, 3, 4, 5, 6, 7, 8}))),
              Python(146, "str20 blob8", "[\"Ascalon\", \"0102030405060708\"]"));
    // The record must fill the whole 112-byte array, hence 3 bytes and 109 of filler, yet only the
    // used bytes are sent. A 120-byte record becomes 7 bytes: id, two-byte count and three
    // elements.
    EXPECT_EQ(Hex(Encode(set, Record().U32(154).U32(3).Raw({0xAA, 0xBB, 0xCC}).Fill(109))),
              "9a00"
              "0300"
              "aabbcc");
    // Integers occupy four bytes each in the record but shrink to their declared width on the
    // wire, 4, 2 and 1 bytes here, so 16 bytes become 9.
    EXPECT_EQ(Hex(Encode(set, Record().U32(158).U32(0x11223344).U32(0x5566).U32(0x77))), "9e00"
                                                                                         "44332211"
                                                                                         "6655"
                                                                                         "77");
}

TEST(ProtoMissionTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoMissionGetMsgSet();
    // All the integers from 1 to 24 differ, so a swapped or skipped field shows. The U32(2) after
    // the first six values is the element count that precedes the two repeated groups.
    CheckDecode(set, ProtoMissionSetHandler,
                FromHex(Python(419,
                               "int4 int2 int2 int1 int1 int1 "
                               "{int1 int1 int1 int1 int1 int1 int1 int2 int1 str48}2",
                               "[1, 2, 3, 4, 5, 6, [[7, 8, 9, 10, 11, 12, 13, 14, 15, \"Red\"], "
                               "[16, 17, 18, 19, 20, 21, 22, 23, 24, \"Blue\"]]]")),
                Record()
                    .U32(419)
                    .U32(1)
                    .U32(2)
                    .U32(3)
                    .U32(4)
                    .U32(5)
                    .U32(6)
                    .U32(2)
                    .U32(7)
                    .U32(8)
                    .U32(9)
                    .U32(10)
                    .U32(11)
                    .U32(12)
                    .U32(13)
                    .U32(14)
                    .U32(15)
                    .Str(u"Red", 48)
                    .U32(16)
                    .U32(17)
                    .U32(18)
                    .U32(19)
                    .U32(20)
                    .U32(21)
                    .U32(22)
                    .U32(23)
                    .U32(24)
                    .Str(u"Blue", 48));
    // The error redirect is one more handler installed by its owner.
    CheckDecode(set, ProtoMissionSetHandler,
                FromHex("9701"
                        "3412"),
                Record().U32(407).U32(0x1234));
    // Built apart from its id, which is put in front below. It stops after the four array bytes in
    // use, 72 bytes into a record that can reach 1092.
    Record map;
    map.Raw(Bytes(16, 0x5A)).Str(u"map", 20).U32(7).U32(4).Raw({1, 2, 3, 4});
    CheckDecode(set, ProtoMissionSetHandler,
                FromHex(Python(398, "blob16 str20 int2 arr1024*1",
                               "[\"5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\", \"map\", 7, [1, 2, 3, 4]]")),
                Record().U32(398).Raw(map.b));
}

TEST(ProtoMissionTest, AcceptedAndIgnoredMessageKeepsTheConnection) {
    ProtoMsgSet set = ProtoMissionGetMsgSet();
    const MsgDef* def = Find(set.recvDefs, set.recvCount, 403);
    // ASSERT leaves the test on failure, which protects the dereference on the next line.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->dispatch, ProtoIgnore);
    Receiver rx(set);
    // Id 403 with its two-byte field is followed directly by 373, which has no fields. The second
    // id is read correctly only if ignoring the first message still consumed exactly its field.
    EXPECT_TRUE(rx.Feed(FromHex("9301"
                                "ffff"
                                "7501")));
    // With both messages consumed, no definition may remain held as the one being received.
    EXPECT_EQ(rx.state.recvDef, nullptr);
}

TEST(ProtoMissionTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoMissionGetMsgSet();
    // 388 lies inside the 372 to 439 range and has a handler slot, so a range check alone wouldn't
    // refuse it.
    CheckRefused(set, FromHex("8401"), "receive id 388 has no definition");
    // The last byte is the element count, one byte wide on the wire. No elements follow, so the
    // refusal has to come from the count itself.
    CheckRefused(set,
                 FromHex("a301"
                         "01000000"
                         "0200"
                         "0300"
                         "04"
                         "05"
                         "06"
                         "03"),
                 "3 teams where 2 fit");
    // After the blob, the string and the integer comes the array count 0104, which is 0x0401 or
    // 1025, one more than the record has room for. No array data follows here either.
    CheckRefused(set,
                 FromHex("8e01"
                         "00000000000000000000000000000000"
                         "0000"
                         "0000"
                         "0104"),
                 "1,025 bytes where 1,024 fit");
}

} // namespace
