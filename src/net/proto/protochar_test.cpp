/*
 * Checks the character message set against tables that give each message's id, layout and record
 * size in bytes. A record holds the id and each single number widened to 4 bytes, whatever its
 * size on the wire, a string at 2 bytes for each unit of its limit, and an array as a 4-byte count
 * with room for its full capacity. So "word arr16*4 arr16*4" takes 4 + 4 + 68 + 68 = 144 bytes.
 * The tests compare the definitions with the tables, encode records to wire bytes, decode bytes
 * back to records and feed in messages that must be refused.
 */
#include "net/proto/protochar.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {14, "word int4 int4", 16},
    {16, "word int4 int4", 16},
    {17, "word arr16*4 arr16*4", 144},
    {18, "int4", 8},
    {19, "int4", 8},
    {20, "", 4},
    {22, "int4 int1", 12},
    {23, "word int4", 12},
    {24, "word word", 12},
    {25, "word", 8},
    {26, "int4", 8},
    {27, "word int4", 12},
    {29, "word vec2:1 int4", 20},
    {30, "vec2:1 int4", 16},
    {31, "word int4 int4 word", 20},
    {32, "word int4 int4", 16},
    {33, "int2", 8},
    {34, "int2", 8},
    {35, "int1", 8},
    {36, "word int4", 12},
    {37, "word int4", 12},
    {38, "int1 word", 12},
    {43, "word int4", 12},
    {44, "word int4 int4", 16},
    {45, "word int1", 12},
    {46, "word int4 int4 int1", 20},
    {47, "", 4},
    {48, "int4", 8},
    {49, "int4", 8},
    {50, "int4 arr16*4", 76},
    {51, "int4 int1", 12},
    {53, "", 4},
    {54, "int4", 8},
    {55, "int4", 8},
    {56, "word int4", 12},
    {57, "int1", 8},
    {58, "word", 8},
    {59, "int4 int1 arr4*4", 32},
    {60, "int4 int1 int4", 16},
    {61, "int4 str32 str6", 84},
    {62, "int4 arr4*4", 28},
    {63, "int4 int1 int1 int1 int1 int1 int2 int1", 36},
    {64, "word int1", 12},
    {65, "int4 arr4*4", 28},
    {66, "int4", 8},
    {67, "int4", 8},
    {68, "vec2:1 int4 vec2:1 int4", 28},
    {69, "vec2:1 int4", 16},
    {70, "word int1", 12},
    {71, "int4 int4", 12},
    {72, "word int1", 12},
    {73, "word", 8},
    {74, "int1", 8},
    {75, "int4", 8},
    {76, "arr256*1", 264},
    {77, "int4 int4 word int1", 20},
    {78, "vec2:1 int4", 16},
    {79, "vec2:1 int4", 16},
    {80, "word", 8},
    {81, "int1 int4 arr16*4 int4 arr16*4", 152},
    {82, "int1", 8},
    {83, "int1 int1 int4 arr16*4 int4 arr16*4", 156},
    {84, "int1 int4 arr16*4 arr16*1 int4 arr16*4 arr16*1", 192},
    {85, "int1 str122", 252},
    {86, "int1 int2 int1", 16},
    {87, "word int1 int2 int1", 20},
    {88, "word int1", 12},
    {89, "word int4", 12},
    {90, "int4", 8},
    {91, "int4 int4 int1 int1 int1 int1 int1", 32},
    {92, "int4", 8},
    {93, "int2 int4", 12},
    {94, "int4 int4", 12},
    {95, "int4", 8},
    {96, "", 4},
    {97, "", 4},
    {98, "int4", 8},
    {99, "word int4 int4 int4", 20},
    {100, "word arr8*4", 44},
    {101, "word int4 int4 int4 int4", 24},
    {102, "word int4 int4 int4", 20},
    {103, "int1 int1", 12},
    {104, "str32", 68},
    {105, "str32 int1", 72},
    {200, "str32 int1", 72},
};
// Server to client.
const std::vector<Row> RECV = {
    {49, "str32 int4 int4 int4 int4 int4 int4", 92},
    {50, "str32", 68},
    {51, "int4 int4 int4 int4 int4 int4", 28},
    {52, "str64", 132},
    {53, "int2 word", 12},
    {54, "word int4 int4", 16},
    {55, "word int4", 12},
    {56, "word int1 int1", 16},
    {57, "word int1", 12},
    {58, "word int1", 12},
    {59, "word arr48*4", 204},
    {60, "word int1 int1 int1", 20},
    {61, "str8 str128 int1 int4", 284},
    {62, "word", 8},
    {63, "word word int2 int4 int4", 24},
    {64, "word int4", 12},
    {65, "word word int2 int4 int4", 24},
    {66, "word int2 int4 int4 int4", 24},
    {67, "word int4 int4 int4", 20},
    {68, "word int4", 12},
    {69, "int4 int4", 12},
    {70, "int4 int4 word", 16},
    {71, "int4 int4 vec2:1 int2", 24},
    {72, "word int1", 12},
    {73, "int4 vec2:1 int2 int2 int4 str8 str8 str8 int2", 80},
    {74, "int4", 8},
    {75, "arr64*4", 264},
    {76, "int4 str128 str128", 520},
    {77, "int4 vec2:1 int2 int2", 24},
    {78, "int4 int4 int4", 16},
    {80, "int4 int4 str8 str8 str8 int2", 64},
    {81, "int4 vec2:1 int2 int2", 24},
    {82, "int4", 8},
    {83, "int4 vec2:1 int2 int2", 24},
    {84, "int4 str128", 264},
    {86, "int4 int4 int4 int4 int4 int4 int1 int1 str8", 52},
    {87, "int4 arr8*4", 44},
    {88, "int4 str32", 72},
    {89, "int4 word int4 int1 int4 int4 str32", 92},
    {90, "int4", 8},
    {91, "int4", 8},
    {92, "word word int4", 16},
    {93, "str122", 248},
    {94, "int2 int1", 12},
    {95, "word int1 str8", 28},
    {96, "int1 str32 str6", 84},
    {97, "int2 int1", 12},
    {98, "word int4", 12},
    {99, "word word", 12},
    {100, "word int1 int1", 16},
    {101, "word int1", 12},
    {102, "word vec2:1 int2", 20},
    {103, "vec2:1 int2", 16},
    {104, "word int2 int4", 16},
    {105, "word", 8},
    {106, "int4", 8},
    {107, "int1 int4", 12},
    {108, "int4 int4 int4", 16},
    {109, "word int4 int4", 16},
    {110, "word int4 int4 int4 int4 int4 int4 int4 int4 int4", 44},
    {111, "word int4 int4", 16},
    {112, "int1", 8},
    {113, "word", 8},
    {114, "int2 word int4 int4", 20},
    {115, "int2 int1 int1 int1 int4 int4 int1 int1", 36},
    {116,
     "int2 int1 int1 int1 int4 int4 int1 int1 int4 int4 int4 int4 int4 int4 int4 int4 int4 int4 "
     "int4 str32",
     144},
    {117, "word", 8},
    {118, "int2", 8},
    {119, "int2", 8},
    {120, "int1 {int2 int1 int4 int4 int1}32", 652},
    {121, "int2 int4", 12},
    {122, "int4 str8 int4 int4 int4", 36},
    {123, "int4", 8},
    {124, "int4", 8},
    {125, "int4", 8},
    {126, "int1 str128 int4 int4", 272},
    {128, "str122", 248},
    {129, "word", 8},
    {130, "word int2", 12},
    {131, "word int1 int4", 16},
    {132, "arr16*4", 72},
    {133, "int1", 8},
    {134, "int1", 8},
    {135,
     "int1 int4 int4 int4 int4 int4 int4 int4 int2 int2 int2 int2 int2 int1 int1 int1 int1 int1",
     76},
    {136, "int1", 8},
    {137, "int1 vec3 vec2:1", 28},
    {138, "arr64*4", 264},
    {139, "int4 int4 int4", 16},
    {140, "int4 int4", 12},
    {141, "int4 vec2:1 int2 int1 int4 int4 str8", 48},
    {143, "int4", 8},
    {144, "int4 int1", 12},
    {145, "int4 int4", 12},
    {146, "int2 int4 arr16*4", 80},
    {147, "int4 int4", 12},
    {148, "word int4", 12},
    {149, "arr32*4 arr32*4 arr32*4 arr32*4 arr32*4", 664},
    {150, "int2 int4", 12},
    {151, "int4 int4 int4 int4 int4", 24},
    {152, "int1 str128", 264},
    {153, "int1 int4 int4 int4", 20},
    {154, "int2 int1", 12},
    {155, "word int4", 12},
    {156, "word str32", 72},
    {157, "word int4", 12},
    {158, "word int4 int4", 16},
    {159, "word str32 int1 str122", 320},
    {160, "int4 word int4", 16},
    {161, "int4 word word int4", 20},
    {162, "vec2:1 int2 word int2 int1 int1", 32},
    {163, "int4 word int4", 16},
    {164, "int4 word word int4", 20},
    {165, "word vec2:1 int2 int4 int4 int4 int1", 36},
    {166, "word str122", 252},
    {167, "word int1 int1", 16},
    {168, "word int4 int4", 16},
    {169, "vec2:1 int2 int4", 20},
    {170, "word int4", 12},
    {171, "word int4 int4", 16},
    {172, "", 4},
    {173, "word int1", 12},
    {174, "int4 int1", 12},
    {175, "word int4", 12},
    {176, "str32", 68},
    {177, "int2 int1", 12},
    {178, "int2 int2", 12},
    {179, "word word str32 int4 int4 int4", 88},
    {180, "word", 8},
    {181, "word str32", 72},
    {182, "arr256*1", 264},
    {183, "word int4", 12},
    {184, "word int1 int1 int1", 20},
    {185, "", 4},
    {186, "str128 int4", 264},
    {187, "", 4},
    {188, "int4 int4 str128", 268},
    {189, "int4", 8},
    {190, "int4 str128", 264},
    {191, "word", 8},
    {192, "arr64*4", 264},
    {193, "int4 int4 int4 str128 str128", 528},
    {194, "int4 int4", 12},
    {195, "int4 int4", 12},
    {196, "int1 int4", 12},
    {197, "word", 8},
    {198, "int1 str122", 252},
    {199, "int1 int4", 12},
    {200, "int1 int4 arr16*4", 80},
    {201, "int1 int4 int4", 16},
    {202, "int1 int1", 12},
    {203, "int1 int4", 12},
    {204, "int1", 8},
    {205, "int1", 8},
    {206, "int1 int4 int1 int1", 20},
    {207, "int4 int4", 12},
    {208, "word int4", 12},
    {209, "word", 8},
    {210, "word int2 int4 int4", 20},
    {211, "word int2 int4", 16},
    {212, "arr128*4", 520},
    {213, "", 4},
    {214, "", 4},
    {215, "int2 int2 int4", 16},
    {216, "arr8*4", 40},
    {217, "arr4*4", 24},
    {218, "word int1 int2 int4", 20},
    {219, "word arr8*4 arr8*4 int1", 84},
    {220, "arr128*4", 520},
    {221, "int2 int4", 12},
    {222, "int2 int4", 12},
    {223, "int2", 8},
    {224, "word int4", 12},
    {225, "int1 arr16*4", 76},
    {226, "int1", 8},
    {227, "word int2 int4", 16},
    {228, "word int2 int4", 16},
    {229, "word int2 int4", 16},
    {230, "word int2 int4 int4", 20},
    {231, "word int2 int4", 16},
    {232, "word int2 int4", 16},
    {233, "word int2 int4 int4 int4", 24},
    {234, "int4 int4 int4 int4 int4 int4 int4 int4 int4 int4 int4 int4 int4 int4 int4", 64},
    {235, "int4", 8},
    {236, "int4", 8},
    {237, "int4", 8},
    {238, "int4", 8},
    {239, "int4 int4", 12},
    {240, "int4 int4", 12},
    {241, "word int4", 12},
    {242, "word int4", 12},
    {243, "int4", 8},
    {244, "int4 int4 int4 str8", 32},
    {245, "int2 int4", 12},
    {246, "int4 int4", 12},
    {247, "int4 int4 int4 int4 int4 int4 int4 int4 int4 str8 str8", 72},
    {248, "int4 int4", 12},
    {249, "word", 8},
    {250, "arr16*4", 72},
    {251, "arr32*4", 136},
    {252, "int2 int4 int4", 16},
    {253, "int4 int4", 12},
    {254, "str32 int1", 72},
};

// Adding or removing a message means changing its definition, the matching row above and the count
// here together, or this test fails.
TEST(ProtoCharTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoCharGetMsgSet();
    // The range 14 to 105 spans 92 ids and leaves out eight; the remaining 84 and the lone 200
    // make 85.
    EXPECT_EQ(set.sendCount, 85u);
    // The range 49 to 254 spans 206 ids; without the four gaps 202 remain.
    EXPECT_EQ(set.recvCount, 202u);
    CheckSet(set, SEND, RECV);
    // 200 is the only send id above 105; receive ids run from 49 to 254 with four gaps.
    for (const Row& r : SEND)
        EXPECT_TRUE((r.id >= 14 && r.id <= 105) || r.id == 200) << r.id;
    // These eight ids inside the send range have no row, and the lookup must give null for them
    // rather than a neighbour's definition: 15, for one, lies between the defined 14 and 16.
    for (uint32_t id : {15u, 21u, 28u, 39u, 40u, 41u, 42u, 52u})
        EXPECT_EQ(Find(set.sendDefs, set.sendCount, id), nullptr) << id;
    for (uint32_t id = 49; id <= 254; ++id) {
        bool gap = id == 79 || id == 85 || id == 127 || id == 142;
        // The comparison works both ways: for 79 the lookup must give null and for 80 it must not,
        // so a missing definition fails as surely as one that fills a gap.
        EXPECT_EQ(Find(set.recvDefs, set.recvCount, id) == nullptr, gap) << id;
    }
}

// The first case is spelled out byte by byte; the others take their expected hex from Python(),
// which gets the layout string used in the table and the values as text.
TEST(ProtoCharTest, KnownEncodings) {
    ProtoMsgSet set = ProtoCharGetMsgSet();
    // Written by hand: id, then the word and the 4-byte integer, little-endian.
    EXPECT_EQ(Hex(Encode(set, Record().U32(27).U32(0x11223344).U32(0xAABBCCDD))), "1b00"
                                                                                  "44332211"
                                                                                  "ddccbbaa");
    // Record fields are added in the order of the layout, starting with the id. Str takes the
    // field's limit as its second argument, 32 and 6 here, since a record keeps a string at full
    // width whatever its length.
    Record guild;
    guild.U32(61).U32(5).Str(u"Order of \u00c6ther", 32).Str(u"OAE", 6);
    // The doubled backslash leaves the escape in the text for Python() to resolve, while the
    // record above holds the character itself.
    EXPECT_EQ(Hex(Encode(set, guild)),
              Python(61, "int4 str32 str6", "[5, \"Order of \\u00c6ther\", \"OAE\"]"));
    Record trade;
    // The first array uses 2 of its 16 slots: after the count of 2 come 8 bytes of values, and 56
    // bytes of filler complete the 64.
    trade.U32(83).U32(1).U32(2).U32(0x100).U32(2).U32(0xCAFEF00D).U32(7).Fill(56);
    // An empty array still takes its whole room in the record, a count of 0 and 64 bytes of
    // filler. That brings the record to 156 bytes, the size in the table.
    trade.U32(9).U32(0).Fill(64);
    // Only counted elements are expected on the wire: 0xCAFEF00D, which is 3405705229, and 7 from
    // the first array and none from the second, so the filler must not be sent.
    EXPECT_EQ(Hex(Encode(set, trade)), Python(83, "int1 int1 int4 arr16*4 int4 arr16*4",
                                              "[1, 2, 256, [3405705229, 7], 9, []]"));
}

// A record whose size does not match its definition ends the process, so EXPECT_DEATH runs each
// case in a child process and looks for the message id in its error output.
TEST(ProtoCharDeathTest, RecordOfTheWrongSizeIsFatal) {
    ProtoMsgSet set = ProtoCharGetMsgSet();
    // Message 27 needs 12 bytes, the id and two fields; this record has 16.
    EXPECT_DEATH(Encode(set, Record().U32(27).U32(1).U32(2).U32(3)), "MsgDefErr: 27");
    // This one has 8, so a record that is too short must be caught as well as one that is too
    // long.
    EXPECT_DEATH(Encode(set, Record().U32(27).U32(1)), "MsgDefErr: 27");
}

// Wire bytes go in and the widened record must come out. The handler setter is an argument of the
// shared helper because each message set has its own.
TEST(ProtoCharTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoCharGetMsgSet();
    // This message has a repeated group: after the 7 comes the item count, 2, then five values for
    // each item. The record widens them all, so the first item's 4660, an int2, becomes the 4-byte
    // 0x1234, and its last value, the int1 255, takes 4 bytes too. The expected record stops after
    // the second item, though the group has room for 32.
    CheckDecode(set, ProtoCharSetHandler,
                FromHex(Python(120, "int1 {int2 int1 int4 int4 int1}32",
                               "[7, [[4660, 5, 3735928559, 1, 255], [2, 0, 0, 4294967295, 1]]]")),
                Record()
                    .U32(120)
                    .U32(7)
                    .U32(2)
                    .U32(0x1234)
                    .U32(5)
                    .U32(0xDEADBEEF)
                    .U32(1)
                    .U32(255)
                    .U32(2)
                    .U32(0)
                    .U32(0)
                    .U32(0xFFFFFFFF)
                    .U32(1));
    // Both strings take their full width in the record, so the 3 between them sits at byte 72,
    // after 4 for the id, 4 for the word and 64 for the name, though the name is only three
    // characters long.
    CheckDecode(set, ProtoCharSetHandler,
                FromHex(Python(159, "word str32 int1 str122", "[16909060, \"Ann\", 3, \"hello\"]")),
                Record().U32(159).U32(0x01020304).Str(u"Ann", 32).U32(3).Str(u"hello", 122));
    // 0xAC is 172, a message without fields: two bytes on the wire become a record that is just
    // the 4-byte id.
    CheckDecode(set, ProtoCharSetHandler, FromHex("ac00"), Record().U32(172));
}

// The last argument of CheckRefused says what is wrong with the message. Ids take two bytes, low
// byte first, so 4f00 is 79.
TEST(ProtoCharTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoCharGetMsgSet();
    // 79 and 142 lie inside the id range, so comparing with the highest id alone would let them
    // through; the lack of a definition has to be noticed.
    CheckRefused(set, FromHex("4f00"), "receive id 79 has no definition");
    CheckRefused(set, FromHex("8e00"), "receive id 142 has no definition");
    // 255 is one past the last receive id, 254.
    CheckRefused(set, FromHex("ff00"), "255 is beyond the set");
    // 0x78 is 120. The byte 07 fills the first field and 21 is the group's one-byte count, 33, one
    // more than its capacity.
    CheckRefused(set,
                 FromHex("7800"
                         "07"
                         "21"),
                 "33 items where 32 fit");
    // 0x9F is 159. Its word comes first, then the string's length in two bytes, 0x0020 or 32,
    // while a str32 field holds at most 31 characters and the terminator.
    CheckRefused(set,
                 FromHex("9f00"
                         "04030201"
                         "2000"),
                 "a name of 32 characters leaves no room for its terminator");
    // 0x5F is 95: a word, a one-byte value, then the length of a str8. Adding one for the
    // terminator to 0xFFFF would wrap to 0 in 16 bits, which makes this the edge case for a length
    // check.
    CheckRefused(set,
                 FromHex("5f00"
                         "ffffffff"
                         "01"
                         "ffff"),
                 "string length 0xFFFF");
    // 0x95 is 149, whose first field is an array. Its count takes two bytes, unlike the group's
    // single byte above, and 0x0021 is 33.
    CheckRefused(set,
                 FromHex("9500"
                         "2100"),
                 "33 elements where 32 fit");
}

} // namespace
