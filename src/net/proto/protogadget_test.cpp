/*
 * Compares the gadget definitions with tables of ids, layouts and record sizes, then decodes
 * sample messages through installed handlers and checks that bad ones are refused. The send table
 * is empty because the set has only received messages.
 */
#include "net/proto/protogadget.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {};
// Server to client.
const std::vector<Row> RECV = {
    {266, "word int4 int4 int1 str32", 84},
    {267, "word", 8},
    {268, "int4 str122", 252},
    {269, "int1 str122 int4 int2", 260},
    {270, "str122", 248},
    {271, "int4", 8},
    {272, "int4", 8},
    {273, "int2 int1 int4", 16},
    {274, "int2 int1", 12},
    {275, "int2 int4", 12},
    {276, "int2 int4 int4", 16},
    {277, "int4 int1", 12},
    {278, "int4 str32", 72},
    {279, "int4 int4", 12},
    {280, "int4 int4", 12},
};

TEST(ProtoGadgetTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoGadgetGetMsgSet();
    EXPECT_EQ(set.sendCount, 0u);
    EXPECT_EQ(set.sendDefs, nullptr);
    EXPECT_EQ(set.recvCount, 15u);
    CheckSet(set, SEND, RECV);
}

TEST(ProtoGadgetTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoGadgetGetMsgSet();
    // The int1 and int2 widen to 32 bits in the record, and 513 (0x0201) has two different bytes,
    // so a swapped byte order would show.
    CheckDecode(set, ProtoGadgetSetHandler,
                FromHex(Python(269, "int1 str122 int4 int2", "[1, \"Lever\", 4294967295, 513]")),
                Record().U32(269).U32(1).Str(u"Lever", 122).U32(0xFFFFFFFF).U32(513));
    CheckDecode(set, ProtoGadgetSetHandler,
                FromHex(Python(266, "word int4 int4 int1 str32", "[1, 2, 3, 4, \"x\"]")),
                Record().U32(266).U32(1).U32(2).U32(3).U32(4).Str(u"x", 32));
}

TEST(ProtoGadgetTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoGadgetGetMsgSet();
    // 0e01 is 270 in little-endian order and 7a00 is the text length 122, one more than the 121
    // characters that fit beside the terminator.
    CheckRefused(set,
                 FromHex("0e01"
                         "7a00"),
                 "a text of 122 characters leaves no room for its terminator");
    // 281 is the id right after the last gadget definition, and the guild set starts there.
    CheckRefused(set, FromHex("1901"), "281 is beyond the set");
}

} // namespace
