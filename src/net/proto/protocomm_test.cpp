/*
 * Checks the comm message set: its definitions, the encoding of the chat line up to its longest
 * text, the decoding of the one received message and the refusal of ids that are not received
 * here.
 */
#include "net/proto/protocomm.h"

#include <gtest/gtest.h>

#include "net/proto/proto_test_util.h"

namespace {

using namespace proto_test;

// Client to server.
const std::vector<Row> SEND = {
    {107, "word str138", 284},
};
// Server to client.
const std::vector<Row> RECV = {
    {265, "int4", 8},
};

TEST(ProtoCommTest, DefinitionsAreTheCatalogue) {
    ProtoMsgSet set = ProtoCommGetMsgSet();
    EXPECT_EQ(set.sendCount, 1u);
    EXPECT_EQ(set.recvCount, 1u);
    CheckSet(set, SEND, RECV);
}

// Repeats a to z up to the wanted length, so 137 characters are five alphabets and a to g.
std::u16string Text(size_t chars) {
    std::u16string s;
    for (size_t i = 0; i < chars; ++i)
        s += char16_t(u'a' + i % 26);
    return s;
}

TEST(ProtoCommTest, KnownEncodings) {
    ProtoMsgSet set = ProtoCommGetMsgSet();
    EXPECT_EQ(Hex(Encode(set, Record().U32(107).U32(0x01020304).Str(u"hi", 138))), "6b00"
                                                                                   "04030201"
                                                                                   "0200"
                                                                                   "68006900");
    // The longest chat line, 137 characters.
    std::u16string line = Text(137);
    // Text yields only the letters a to z, so narrowing each unit to a char loses nothing.
    std::string ascii(line.begin(), line.end());
    EXPECT_EQ(Hex(Encode(set, Record().U32(107).U32(2).Str(line, 138))),
              Python(107, "word str138", "[2, \"" + ascii + "\"]"));
}

TEST(ProtoCommDeathTest, ChatLineBeyondItsLimitIsABrokenRecord) {
    ProtoMsgSet set = ProtoCommGetMsgSet();
    Record r;
    // 138 characters fill the field and leave no place for the terminator. The record still has
    // its proper size, so it is the length check that must stop it.
    r.U32(107).U32(2).Str(Text(138), 138);
    EXPECT_DEATH(Encode(set, r), "strLen < MSG_FIELD_COUNT_GET");
}

TEST(ProtoCommTest, DecodesThroughItsDefinitions) {
    ProtoMsgSet set = ProtoCommGetMsgSet();
    CheckDecode(set, ProtoCommSetHandler,
                FromHex("0901"
                        "efbeadde"),
                Record().U32(265).U32(0xDEADBEEF));
}

TEST(ProtoCommTest, LyingMessagesAreRefused) {
    ProtoMsgSet set = ProtoCommGetMsgSet();
    CheckRefused(set, FromHex("6b00"), "107 is only sent");
    // 0a01 is 0x010A, or 266, one past the only receive id.
    CheckRefused(set, FromHex("0a01"), "266 is not the comm set's");
}

} // namespace
