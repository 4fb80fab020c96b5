/*
 * Tests a message codec in both directions: sizing definitions, encoding from a packed record or a
 * list of words, and decoding from a byte stream. Record builds the packed memory form, Encode
 * gathers the encoder's output through Collect, and Hex turns bytes into text that failures can
 * show. For decoding, Receiver owns a definition table, one reused buffer and a state that lasts
 * across Feed calls, so a message may arrive in pieces; its Dispatch copies a finished record
 * before the buffer is filled again. The DEF arrays serve both directions, so changing one shifts
 * hand-written wire bytes and record offsets in many tests.
 */
#include "net/msg/msgdef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/net/msgwire_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends rather than assigns, so the output comes out whole however many pieces the encoder hands
// over. The context is the address of the target vector, packed into an integer by WriterTo.
void Collect(uintptr_t context, const void* data, uint32_t bytes) {
    auto* out = reinterpret_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
}

// The writer holds only the vector's address, so the vector must outlive it.
MsgWriter WriterTo(Bytes* out) {
    return MsgWriter{Collect, reinterpret_cast<uintptr_t>(out)};
}

// Builds a message record in its memory form.
struct Record {
    Bytes b;
    Record& U32(uint32_t v) {
        // Shifting puts the least significant byte first whatever the host: 257 becomes 01 01 00
        // 00.
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Record& Raw(Bytes v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // A string slot of `chars` characters: the text, its terminator, then filler.
    Record& Str(const std::u16string& s, uint32_t chars, uint8_t fill = 0xCD) {
        size_t start = b.size();
        // The whole slot is filled first and then partly overwritten. Str(u"ab", 4) gives 61 00 62
        // 00 00 00 CD CD, so an encoder that ran past the terminator would leak CD into the
        // compared bytes.
        b.resize(start + chars * 2, fill);
        // The bound includes s.size() to write the terminator, but stops at the slot's end. A text
        // of exactly `chars` characters therefore gets no terminator, which the death test for a
        // string of N characters relies on.
        for (size_t i = 0; i <= s.size() && i < chars; ++i) {
            char16_t c = i < s.size() ? s[i] : 0;
            b[start + 2 * i] = uint8_t(c);
            b[start + 2 * i + 1] = uint8_t(c >> 8);
        }
        return *this;
    }
    Record& Fill(uint32_t bytes, uint8_t v = 0xCD) {
        b.insert(b.end(), bytes, v);
        return *this;
    }
};

std::string Hex(const Bytes& b) {
    std::string s;
    // Two digits and the terminator that snprintf writes.
    char t[3];
    for (uint8_t c : b) {
        snprintf(t, sizeof(t), "%02x", c);
        s += t;
    }
    return s;
}

Bytes FromHex(const std::string& h) {
    Bytes b;
    // Steps by whole pairs; a last odd digit is dropped.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Regex-escapes an assertion text for EXPECT_DEATH.
std::string Literal(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) {
        // Assertion texts hold characters such as * and ( that would act as regex operators. The
        // backslash is in the set itself, so one in the text is matched literally too.
        if (strchr("\\^$.|?*+()[]{}", *p))
            s += '\\';
        s += *p;
    }
    return s;
}

// The test definitions.
//   7   int1 int2 int4 word
//   257 vec1 vec2 vec3 blob3 raw2
//   3   str4 arr3*2 int1
//   9   int4 {int2 str2}3
//   2   (id alone)
const uint32_t DEF7[] = {7, MSG_INT1, MSG_INT2, MSG_INT4, MSG_WORD};
// Record fields are packed without padding: blob3 covers offsets 28 to 30 and raw2 starts at 31,
// for 33 bytes in all.
const uint32_t DEF257[] = {257, MSG_VEC1, MSG_VEC2, MSG_VEC3, MsgBlob(3), MsgRaw(2)};
// MsgArrCount announces the array and MSG_ARR_DATA must follow it at once. In the record the pair
// takes a count of 4 bytes and a full slot of 3 * 2 bytes, so int1 sits at offset 22 however many
// elements are used.
const uint32_t DEF3[] = {3, MsgStr(4), MsgArrCount(3, 2), MSG_ARR_DATA, MSG_INT1};
// The fields after MsgStruct form one item of 4 + 4 = 8 bytes. The record reserves three of them
// from offset 12 on, while the wire carries just as many as the count says.
const uint32_t DEF9[] = {9, MSG_INT4, MsgStruct(3), MSG_INT2, MsgStr(2)};
const uint32_t DEF2[] = {2};

// N is deduced from the array and counts the leading id too, so DEF2 has a count of 1.
template <size_t N> MsgSendDef Send(const uint32_t (&cmds)[N]) {
    return {cmds, N};
}

// The record's real size goes along, so the encoder can compare it with what the definition
// demands.
Bytes Encode(const MsgSendDef& def, const Record& r) {
    Bytes out;
    MsgEncode(def, r.b.data(), uint32_t(r.b.size()), WriterTo(&out));
    return out;
}

// Pins the bit layout of a field word: type in the low 4 bits, index in the next 4, count from bit
// 8 up. For arrays the index is the base-2 logarithm of the element size: MsgArrCount(8, 4) is
// 0x82B, with count 8, index 2 for 4-byte elements and type 0xB.
TEST(MsgDefTest, NotationTokensAreTheirFieldWords) {
    struct Row {
        uint32_t word, expect;
    } rows[] = {
        {MSG_INT1, 0x104},           {MSG_INT2, 0x204},
        {MSG_INT4, 0x404},           {MSG_WORD, 0x10},
        {MSG_WORD5, 0x50},           {MSG_VEC1, 0x01},
        {MSG_VEC1_2, 0x21},          {MSG_VEC2, 0x02},
        {MSG_VEC2_1, 0x12},          {MSG_VEC3, 0x03},
        {MsgBlob(16), 0x1005},       {MsgRaw(20), 0x1409},
        {MsgStr(32), 0x2017},        {MsgArrCount(64, 1), 0x400B},
        {MsgArrCount(8, 4), 0x82B},  {MsgArrCount(3, 2), 0x31B},
        {MsgArrCount(2, 16), 0x24B}, {MsgStruct(128), 0x800C},
        {MSG_ARR_DATA, 0x06},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.word, r.expect) << std::hex << r.expect;
    EXPECT_EQ(MSG_FIELD_TYPE_GET(0x2017), 7u);
    EXPECT_EQ(MSG_FIELD_INDEX_GET(0x2017), 1u);
    EXPECT_EQ(MSG_FIELD_COUNT_GET(0x2017), 32u);
}

TEST(MsgDefTest, RecordSizes) {
    const uint32_t arr4[] = {1, MsgArrCount(5, 4), MSG_ARR_DATA};
    // The blob is not rounded up to a dword, so the integer after it starts at offset 7.
    const uint32_t oddBlob[] = {1, MsgBlob(3), MSG_INT1};
    // An item is 12 bytes of vec3 and 4 of int1, so the group reserves 128 * 16 bytes after its
    // count. 128 is the largest item count accepted; 129 is fatal in the next test.
    const uint32_t bigGroup[] = {1, MsgStruct(128), MSG_VEC3, MSG_INT1};
    // Written as raw words: 0x208 takes one dword like the integers, and 0x0A closes an announced
    // array as MSG_ARR_DATA does, here with 4 * 2 bytes.
    const uint32_t kinds8and10[] = {1, 0x208, MsgArrCount(4, 2), 0x0A};
    struct Row {
        const uint32_t* cmds;
        uint32_t count, maxField, bytes;
    } rows[] = {
        {DEF7, 5, 512, 20},
        {DEF257, 6, 512, 33},
        {DEF3, 5, 512, 26},
        {DEF9, 5, 512, 4 + 4 + 4 + 3 * (4 + 4)},
        {DEF2, 1, 512, 4},
        {arr4, 3, 512, 4 + 4 + 20},
        {oddBlob, 3, 512, 4 + 3 + 4},
        {bigGroup, 4, 512, 4 + 4 + 128 * 16},
        {kinds8and10, 4, 512, 4 + 4 + 4 + 8},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MsgDefCalcBytes(r.cmds, r.count, r.maxField), r.bytes) << r.cmds[0];
    // Limits are inclusive.
    const uint32_t blob512[] = {1, MsgBlob(512)};
    // The limit is in bytes, so a limit of 512 allows 256 characters of 2 bytes.
    const uint32_t str256[] = {1, MsgStr(256)};
    // 1024 * 4 is exactly the limit of 4096 passed below; the id and the count add 8 bytes that do
    // not count towards it.
    const uint32_t arr4096[] = {1, MsgArrCount(1024, 4), MSG_ARR_DATA};
    EXPECT_EQ(MsgDefCalcBytes(blob512, 2, 512), 516u);
    EXPECT_EQ(MsgDefCalcBytes(str256, 2, 512), 516u);
    EXPECT_EQ(MsgDefCalcBytes(arr4096, 3, 4096), 4104u);
}

// Each row breaks one rule and names the assertion that must catch it. The texts are compared
// literally, so rewording an assertion in the code under test means changing them here.
TEST(MsgDefDeathTest, BrokenDefinitionsAreFatal) {
    const uint32_t kind13[] = {1, 0x0D};
    const uint32_t int0[] = {1, 0x004};
    const uint32_t int5[] = {1, 0x504};
    // Valid under the usual limit; its row passes a limit of 1 byte to show that integers obey it
    // too.
    const uint32_t int2Max1[] = {1, MSG_INT2};
    const uint32_t blob0[] = {1, 0x005};
    const uint32_t blob513[] = {1, MsgBlob(513)};
    // The next three leave an announced array without its data: at the end of the definition,
    // before a second announcement and before another field.
    const uint32_t arrLast[] = {1, MsgArrCount(4, 1)};
    const uint32_t arrTwice[] = {1, MsgArrCount(4, 1), MsgArrCount(4, 1), MSG_ARR_DATA};
    const uint32_t arrThenInt[] = {1, MsgArrCount(4, 1), MSG_INT1};
    // The reverse case: data with no count before it.
    const uint32_t dataAlone[] = {1, MSG_ARR_DATA};
    // One element too many: 257 * 2 = 514 bytes against a limit of 512.
    const uint32_t arrTooBig[] = {1, MsgArrCount(257, 2), MSG_ARR_DATA};
    const uint32_t arrEmpty[] = {1, MsgArrCount(0, 2), MSG_ARR_DATA};
    const uint32_t str0[] = {1, 0x017};
    // A string slot must fill whole dwords, so its character count has to be even.
    const uint32_t str3[] = {1, MsgStr(3)};
    const uint32_t str258[] = {1, MsgStr(258)};
    // Index 0 means characters of 1 << 0 = 1 byte, while strings need 2.
    const uint32_t strIndex0[] = {1, 0x407};
    const uint32_t group0[] = {1, 0x00C, MSG_INT1};
    const uint32_t group129[] = {1, MsgStruct(129), MSG_INT1};
    // A definition may hold one group, and it runs to the end, so a second MsgStruct falls inside
    // the first.
    const uint32_t groupTwice[] = {1, MsgStruct(2), MSG_INT1, MsgStruct(2), MSG_INT1};
    const uint32_t groupEmpty[] = {1, MsgStruct(2)};
    struct Row {
        const uint32_t* cmds;
        uint32_t count, maxField;
        const char* text;
    } rows[] = {
        {DEF2, 0, 512, "count"},
        {nullptr, 1, 512, "cmds"},
        {kind13, 2, 512, "MSG_FIELD_TYPE_GET(*cmd) < MSG_FIELD_KINDS"},
        {int0, 2, 512, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {int5, 2, 512, "cmdBytes <= sizeof(dword)"},
        {int2Max1, 2, 1, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {blob0, 2, 512, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {blob513, 2, 512, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {arrLast, 2, 512, "!lastFieldMaxVarBytes"},
        {arrTwice, 4, 512, "!lastFieldMaxVarBytes"},
        {arrThenInt, 3, 512, "!lastFieldMaxVarBytes"},
        {dataAlone, 2, 512, "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)"},
        {arrTooBig, 3, 512, "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {arrEmpty, 3, 512, "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {str0, 2, 512, "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {str258, 2, 512, "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {str3, 2, 512, "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))"},
        {strIndex0, 2, 512, "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
        {group0, 3, 512, "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
        {group129, 3, 512, "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
        {groupTwice, 5, 512, "!structCmdStartBytes"},
        {groupEmpty, 2, 512, "structItemBytes"},
    };
    for (const Row& r : rows)
        EXPECT_DEATH(MsgDefCalcBytes(r.cmds, r.count, r.maxField), Literal(r.text)) << r.text;
}

// Known answers written by hand from the field table.
TEST(MsgEncodeTest, KnownBytes) {
    // Record slots are wider than their wire form. The id shrinks from 4 bytes to 2, an array
    // count to 2 and an item count to 1, and integers lose their high bytes: 0x99991234 in an int2
    // slot goes out as 34 12. A string becomes a 2-byte length and its characters without the
    // terminator, so u"ab" is 0200 6100 6200.
    struct Row {
        const char* name;
        MsgSendDef def;
        // Unused slots hold CD filler, so any of it that reached the wire would break the
        // comparison.
        Record record;
        const char* wire;
    } rows[] = {
        {"integers keep their low bytes", Send(DEF7),
         Record().U32(7).U32(0xFFFFFFAB).U32(0x99991234).U32(0xDEADBEEF).U32(0x01020304),
         "0700"
         "ab"
         "3412"
         "efbeadde"
         "04030201"},
        {"vectors and blobs", Send(DEF257),
         Record()
             .U32(257)
             .U32(0x3F800000)
             .U32(0x11111111)
             .U32(0x22222222)
             .U32(1)
             .U32(2)
             .U32(3)
             .Raw({0xAA, 0xBB, 0xCC})
             .Raw({0x01, 0x02}),
         "0101"
         "0000803f"
         "1111111122222222"
         "010000000200000003000000"
         "aabbcc"
         "0102"},
        {"string, array and a field after the array's slot", Send(DEF3),
         Record().U32(3).Str(u"ab", 4).U32(2).Raw({0x22, 0x11, 0x44, 0x33}).Fill(2).U32(5),
         "0300"
         "020061006200"
         "0200"
         "22114433"
         "05"},
        {"longest string: N - 1 characters", Send(DEF3),
         Record().U32(3).Str(u"abc", 4).U32(0).Fill(6).U32(0),
         "0300"
         "0300610062006300"
         "0000"
         "00"},
        {"non-ASCII string, full array", Send(DEF3),
         Record().U32(3).Str(u"\u00e9\u4e2d", 4).U32(3).Raw({1, 0, 2, 0, 3, 0}).U32(0xFF),
         "0300"
         "0200e9002d4e"
         "0300"
         "010002000300"
         "ff"},
        {"two of three items", Send(DEF9),
         Record()
             .U32(9)
             .U32(0x01020304)
             .U32(2)
             .U32(0x0102)
             .Str(u"x", 2)
             .U32(0x0304)
             .Str(u"", 2)
             .Fill(8),
         "0900"
         "04030201"
         "02"
         "0201"
         "01007800"
         "0403"
         "0000"},
        {"group of no items ends the message", Send(DEF9),
         Record().U32(9).U32(0x01020304).U32(0).Fill(24),
         "0900"
         "04030201"
         "00"},
        {"id alone", Send(DEF2), Record().U32(2), "0200"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Hex(Encode(r.def, r.record)), r.wire) << r.name;
}

// The word form gives one word for each integer and vector component, and a pointer for blobs,
// strings and array elements. Items follow one another with no room kept for unused ones: two
// items of DEF9 take 7 words, where the record form keeps all three slots. The wire bytes must
// match those of the record form.
TEST(MsgEncodeTest, WordFormKnownBytes) {
    const uint8_t blob[3] = {0xAA, 0xBB, 0xCC};
    const uint8_t raw[2] = {1, 2};
    // Elements are read from memory as they lie, so the expected 22 11 44 33 assumes a
    // little-endian host.
    const uint16_t elems[2] = {0x1122, 0x3344};
    const char16_t ab[] = u"ab";
    const char16_t x[] = u"x";
    const char16_t empty[] = u"";
    // The arrays above must live until the encoding is done, since the words carry only their
    // addresses.
    auto P = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    struct Row {
        const char* name;
        MsgSendDef def;
        std::vector<uintptr_t> words;
        const char* wire;
    } rows[] = {
        {"integers",
         Send(DEF7),
         {7, 0xFFFFFFAB, 0x1234, 0xDEADBEEF, 0x01020304},
         "0700"
         "ab"
         "3412"
         "efbeadde"
         "04030201"},
        {"vectors in place, blobs by pointer",
         Send(DEF257),
         {257, 0x3F800000, 0x11111111, 0x22222222, 1, 2, 3, P(blob), P(raw)},
         "0101"
         "0000803f"
         "1111111122222222"
         "010000000200000003000000"
         "aabbcc"
         "0102"},
        {"string and array by pointer",
         Send(DEF3),
         {3, P(ab), 2, P(elems), 5},
         "0300"
         "020061006200"
         "0200"
         "22114433"
         "05"},
        {"items without reserved room",
         Send(DEF9),
         {9, 0x01020304, 2, 0x0102, P(x), 0x0304, P(empty)},
         "0900"
         "04030201"
         "02"
         "0201"
         "01007800"
         "0403"
         "0000"},
        {"no items",
         Send(DEF9),
         {9, 0x01020304, 0},
         "0900"
         "04030201"
         "00"},
    };
    for (const Row& r : rows) {
        Bytes out;
        MsgEncodeWords(r.def, r.words.data(), uint32_t(r.words.size()), WriterTo(&out));
        EXPECT_EQ(Hex(out), r.wire) << r.name;
    }
}

// A mismatch between caller and definition ends the process instead of returning an error. The
// size has to match exactly: DEF257 needs 33 bytes, and the row with the cut slot gives 32. The id
// in the MsgDefErr text comes from the record, which is why a record with id 8 under DEF7 reports
// 8.
TEST(MsgEncodeDeathTest, RecordsThatDoNotMatchTheirDefinitionAreFatal) {
    struct Row {
        const char* name;
        MsgSendDef def;
        Record record;
        const char* text;
    } rows[] = {
        {"short of the id", Send(DEF2), Record().Raw({2, 0, 0}), "bytes >= sizeof(dword)"},
        {"record too short", Send(DEF7), Record().U32(7).U32(1).U32(2).U32(3), "MsgDefErr: 7"},
        {"record too long", Send(DEF7), Record().U32(7).U32(1).U32(2).U32(3).U32(4).U32(5),
         "MsgDefErr: 7"},
        {"slot cut short", Send(DEF257),
         Record().U32(257).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).Raw({1, 2, 3, 4}),
         "MsgDefErr: 257"},
        {"id of another definition", Send(DEF7), Record().U32(8).U32(1).U32(2).U32(3).U32(4),
         "MsgDefErr: 8"},
        {"array count above its maximum", Send(DEF3),
         Record().U32(3).Str(u"", 4).U32(4).Fill(6).U32(0), "varBytes <= maxVarBytes"},
        {"string of N characters", Send(DEF3),
         Record().U32(3).Str(u"abcd", 4).U32(0).Fill(6).U32(0),
         "strLen < MSG_FIELD_COUNT_GET(*cmd)"},
        {"item count above its maximum", Send(DEF9), Record().U32(9).U32(0).U32(4).Fill(24),
         "structCount <= MSG_FIELD_COUNT_GET(*cmd)"},
        {"group without its reserved room", Send(DEF9),
         Record().U32(9).U32(0).U32(1).U32(0).Str(u"", 2), "MsgDefErr: 9"},
    };
    for (const Row& r : rows)
        EXPECT_DEATH(Encode(r.def, r.record), Literal(r.text)) << r.name;

    Bytes out;
    // DEF7 needs five words; the last one is absent.
    const uintptr_t tooFew[] = {7, 1, 2, 3};
    EXPECT_DEATH(MsgEncodeWords(Send(DEF7), tooFew, 4, WriterTo(&out)), "MsgDefErr: 7");
    // With an item count of 0 the message is complete after three words, so the 5 is left over.
    const uintptr_t tooMany[] = {9, 1, 0, 5};
    EXPECT_DEATH(MsgEncodeWords(Send(DEF9), tooMany, 4, WriterTo(&out)), "MsgDefErr: 9");
    const char16_t empty[] = u"";
    // The count 4 exceeds the array's maximum of 3 and must be caught before the null element
    // pointer after it is used.
    uintptr_t arrOverStr[] = {3, reinterpret_cast<uintptr_t>(empty), 4, 0, 0};
    EXPECT_DEATH(MsgEncodeWords(Send(DEF3), arrOverStr, 5, WriterTo(&out)),
                 Literal("*msg <= MSG_FIELD_COUNT_GET(*cmd)"));
    // Not even the id is given; the content of tooFew plays no part.
    EXPECT_DEATH(MsgEncodeWords(Send(DEF2), tooFew, 0, WriterTo(&out)), "count");
}

TEST(MsgReaderTest, ReadsLeastSignificantFirstAndKeepsSplitValues) {
    const uint8_t a[] = {0x11, 0x22, 0x33};
    const uint8_t b[] = {0x44, 0x55};
    MsgReader reader{};
    MsgReaderSet(&reader, a, sizeof(a));
    uint8_t dst[4] = {};
    ASSERT_TRUE(MsgReaderRead(&reader, 8, 0xFF, dst, 1));
    EXPECT_EQ(dst[0], 0x11);
    // Runs out: the two bytes taken stay for the next piece.
    EXPECT_FALSE(MsgReaderRead(&reader, 32, 0xFFFFFFFF, dst, 4));
    // The 16 bits are 22 and 33, held inside the reader rather than in the piece. Setting the next
    // piece must not clear them, or a value cut by a piece boundary would be lost.
    EXPECT_EQ(reader.bitCount, 16u);
    MsgReaderSet(&reader, b, sizeof(b));
    ASSERT_TRUE(MsgReaderRead(&reader, 32, 0xFFFFFFFF, dst, 4));
    // Bytes 22 33 came from the first piece and 44 55 from the second.
    EXPECT_EQ(Hex(Bytes(dst, dst + 4)), "22334455");
    EXPECT_EQ(reader.bitCount, 0u);
    // The mask clears the bytes above the width.
    const uint8_t c[] = {0xFF, 0x7F, 0xEE};
    MsgReaderSet(&reader, c, sizeof(c));
    ASSERT_TRUE(MsgReaderRead(&reader, 16, 0xFFFF, dst, 4));
    EXPECT_EQ(Hex(Bytes(dst, dst + 4)), "ff7f0000");
    // EE is still unread: the reader takes no more bytes than the value needs.
    EXPECT_EQ(reader.end - reader.data, 1);
}

// A receiver with the test definitions, recording every dispatched record.
struct Receiver {
    // Ids 0 to 299 lie inside the table, enough for the largest one used, 257. The test of
    // malformed input counts on 300 being the first id outside.
    static constexpr uint32_t TABLE = 300;
    // Entries without a definition keep null commands, which the decoder must treat as an unknown
    // id.
    std::vector<MsgDef> defs = std::vector<MsgDef>(TABLE, MsgDef{nullptr, 0, nullptr});
    std::vector<Bytes> records;
    std::vector<uint8_t> buffer;
    // State and reader both live across Feed calls; together they hold a message that has arrived
    // only in part.
    MsgDecodeState state{};
    MsgReader reader{};
    bool refuse = false;

    static bool Dispatch(const void* record, uintptr_t param) {
        auto* self = reinterpret_cast<Receiver*>(param);
        const uint8_t* r = static_cast<const uint8_t*>(record);
        // Rebuilds the id from its two low bytes: 01 01 gives 1 | 1 << 8 = 257.
        uint32_t id = uint32_t(r[0]) | uint32_t(r[1]) << 8;
        uint32_t bytes =
            MsgDefCalcBytes(self->defs[id].cmds, self->defs[id].count, MSG_MAX_FIELD_BYTES_RECV);
        // Copies the definition's full size, because the next message overwrites the buffer. Slots
        // the message did not fill are copied as well, with whatever they held. The copy comes
        // before the verdict, so a refused record is counted too.
        self->records.emplace_back(r, r + bytes);
        return !self->refuse;
    }

    Receiver() {
        uint32_t most = 0;
        // The buffer gets the size of the largest definition, 36 bytes for DEF9, so Dispatch can
        // copy a full record of any of the five without leaving it.
        for (const auto& d : {Send(DEF7), Send(DEF257), Send(DEF3), Send(DEF9), Send(DEF2)}) {
            defs[d.cmds[0]] = MsgDef{d.cmds, d.count, Dispatch};
            most = std::max(most, MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV));
        }
        // A nonzero start value makes it visible if the decoder leaves out a terminator or the
        // high bytes of an integer.
        buffer.assign(most, 0xEE);
    }

    // Returns the decoder's verdict: true also when the message is still incomplete, false once it
    // is refused. The reader points into `piece` just during the call and is set anew by the next
    // one, so callers may pass temporaries.
    bool Feed(const Bytes& piece) {
        MsgReaderSet(&reader, piece.data(), uint32_t(piece.size()));
        return MsgDecode(&state, &reader, MsgRecvTable{defs.data(), TABLE}, buffer.data(),
                         uint32_t(buffer.size()), reinterpret_cast<uintptr_t>(this));
    }
};

// The filled part of a received record, compared with what was expected there. Bytes of a
// slot beyond what the message filled are not compared (the buffer is reused uncleared).
struct Expect {
    const char* name;
    const char* wire;
    // May be shorter than the definition's full size; only this much of the received record is
    // compared.
    Record record;
    std::vector<std::pair<uint32_t, uint32_t>> ignore; // [offset, bytes) not compared
};

void ExpectRecord(const Bytes& got, const Expect& e) {
    // Guards the copy below, which would otherwise run past the end of a short record.
    ASSERT_GE(got.size(), e.record.b.size()) << e.name;
    Bytes a(got.begin(), got.begin() + e.record.b.size());
    Bytes b = e.record.b;
    // Clears the range on both sides, so filler and leftovers compare equal. Ranges must stay
    // within the expected record.
    for (auto [off, n] : e.ignore)
        for (uint32_t i = off; i < off + n; ++i)
            a[i] = b[i] = 0;
    EXPECT_EQ(Hex(a), Hex(b)) << e.name;
}

// Shared by several tests; each row must yield exactly one record, as they also run back to back.
// The ignored ranges follow from the layout. In DEF3 the string slot starts at 4 and the array at
// 16: two elements fill 16 to 19, leaving {20, 2}, and an empty string fills 4 and 5, leaving {6,
// 6}. In DEF9 the second item's string starts at 24, and its terminator leaves {26, 2}.
std::vector<Expect> DecodeRows() {
    return {
        {"integers are not sign-extended",
         "0700"
         "ff"
         "ffff"
         "efbeadde"
         "04030201",
         Record().U32(7).U32(0xFF).U32(0xFFFF).U32(0xDEADBEEF).U32(0x01020304),
         {}},
        {"vectors and blobs",
         "0101"
         "0000803f"
         "1111111122222222"
         "010000000200000003000000"
         "aabbcc"
         "0102",
         Record()
             .U32(257)
             .U32(0x3F800000)
             .U32(0x11111111)
             .U32(0x22222222)
             .U32(1)
             .U32(2)
             .U32(3)
             .Raw({0xAA, 0xBB, 0xCC})
             .Raw({1, 2}),
         {}},
        {"string of N - 1 characters is terminated",
         "0300"
         "0300610062006300"
         "0200"
         "22114433"
         "05",
         Record().U32(3).Str(u"abc", 4).U32(2).Raw({0x22, 0x11, 0x44, 0x33}).Fill(2).U32(5),
         {{20, 2}}},
        {"empty string and array",
         "0300"
         "0000"
         "0000"
         "07",
         Record().U32(3).Str(u"", 4).U32(0).Fill(6).U32(7),
         {{6, 6}, {16, 6}}},
        {"three items one after another",
         "0900"
         "04030201"
         "03"
         "0201"
         "01007800"
         "0403"
         "0000"
         "0605"
         "01007900",
         Record()
             .U32(9)
             .U32(0x01020304)
             .U32(3)
             .U32(0x0102)
             .Str(u"x", 2)
             .U32(0x0304)
             .Str(u"", 2)
             .U32(0x0506)
             .Str(u"y", 2),
         {{26, 2}}},
        {"no items",
         "0900"
         "04030201"
         "00",
         Record().U32(9).U32(0x01020304).U32(0),
         {}},
        {"id alone", "0200", Record().U32(2), {}},
    };
}

TEST(MsgDecodeTest, KnownRecords) {
    for (const Expect& e : DecodeRows()) {
        Receiver rx;
        ASSERT_TRUE(rx.Feed(FromHex(e.wire))) << e.name;
        ASSERT_EQ(rx.records.size(), 1u) << e.name;
        ExpectRecord(rx.records[0], e);
        // No current definition means the decoder stands between two messages, ready for a new id.
        EXPECT_EQ(rx.state.recvDef, nullptr);
    }
}

TEST(MsgDecodeTest, EverySplitDecodesLikeOnePiece) {
    // Every message back to back, cut into two and into three pieces at every boundary.
    std::vector<Expect> rows = DecodeRows();
    Bytes all;
    for (const Expect& e : rows) {
        Bytes w = FromHex(e.wire);
        all.insert(all.end(), w.begin(), w.end());
    }
    auto check = [&](const Receiver& rx, const std::string& where) {
        // Inside the lambda a failed ASSERT leaves just the lambda, but it still keeps the loop
        // from indexing records that are not there.
        ASSERT_EQ(rx.records.size(), rows.size()) << where;
        for (size_t i = 0; i < rows.size(); ++i)
            ExpectRecord(rx.records[i], rows[i]);
    };
    // Both ends are included, so an empty piece is fed first or last and must change nothing. The
    // rows add up to 100 wire bytes, which makes 101 cuts.
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        Receiver rx;
        ASSERT_TRUE(rx.Feed(Bytes(all.begin(), all.begin() + cut)));
        ASSERT_TRUE(rx.Feed(Bytes(all.begin() + cut, all.end())));
        check(rx, "cut at " + std::to_string(cut));
    }
    // One byte at a time cuts inside each field wider than a byte, including ids, lengths and
    // counts.
    Receiver rx;
    for (uint8_t byte : all)
        ASSERT_TRUE(rx.Feed(Bytes{byte}));
    check(rx, "byte by byte");
}

// Limits that are fatal in the encoder must give a plain false here, since these bytes come from
// the other side. A count or length is refused as soon as it is read: the rows stop right after
// it, so a decoder that waited for the content would return true and fail. The id 2c01 is 300, the
// first one beyond the table.
TEST(MsgDecodeTest, MalformedInputIsRefused) {
    struct Row {
        const char* name;
        const char* wire;
        size_t dispatched; // records handed out before the refusal
    } rows[] = {
        {"id without a definition", "0800", 0},
        {"id beyond the table", "2c01", 0},
        {"id 0xFFFF", "ffff", 0},
        {"array count above its maximum",
         "0300"
         "0000"
         "0400",
         0},
        {"array count 0xFFFF",
         "0300"
         "0000"
         "ffff",
         0},
        {"string of N characters",
         "0300"
         "0400",
         0},
        {"string length 0xFFFF",
         "0300"
         "ffff",
         0},
        {"item count above its maximum",
         "0900"
         "04030201"
         "04",
         0},
        {"item count 0xFF",
         "0900"
         "04030201"
         "ff",
         0},
        {"bad message after a good one",
         "0200"
         "0300"
         "0500",
         1},
        {"unknown id after a good one",
         "0200"
         "0100",
         1},
    };
    for (const Row& r : rows) {
        Receiver rx;
        EXPECT_FALSE(rx.Feed(FromHex(r.wire))) << r.name;
        EXPECT_EQ(rx.records.size(), r.dispatched) << r.name;
    }
}

TEST(MsgDecodeTest, TruncatedMessageWaitsAndDispatchesNothing) {
    for (const Expect& e : DecodeRows()) {
        Bytes w = FromHex(e.wire);
        // Stops one byte short of the full message. Even half an id has to wait with true instead
        // of being refused.
        for (size_t len = 0; len < w.size(); ++len) {
            Receiver rx;
            EXPECT_TRUE(rx.Feed(Bytes(w.begin(), w.begin() + len))) << e.name << " " << len;
            EXPECT_TRUE(rx.records.empty()) << e.name << " " << len;
        }
    }
}

TEST(MsgDecodeTest, HandlerRefusalEndsDecoding) {
    Receiver rx;
    rx.refuse = true;
    // Two complete messages in one piece: the second must stay undelivered once the handler has
    // refused the first.
    EXPECT_FALSE(rx.Feed(FromHex("0200"
                                 "0200")));
    EXPECT_EQ(rx.records.size(), 1u);
}

// Seeded corruption of valid streams: the decoder may accept or refuse, but never reads or
// writes outside its input and buffer (the sanitizers watch), and every record it hands out
// fits its definition.
TEST(MsgDecodeTest, CorruptedStreamsAreHandledSafely) {
    std::vector<Expect> rows = DecodeRows();
    Bytes all;
    for (const Expect& e : rows) {
        Bytes w = FromHex(e.wire);
        all.insert(all.end(), w.begin(), w.end());
    }
    // The fixed seed makes a failing round come back on the next run of the same build.
    std::mt19937 rng(20261213);
    size_t refused = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes data = all;
        // One to four changes, each an overwritten byte, a flipped bit, a cut or an insertion.
        int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            switch (rng() % 4) {
            case 0:
                data[rng() % data.size()] = uint8_t(rng());
                break;
            case 1:
                data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 2:
                // The new length may be 0 or the old one, so this can empty the data. The check
                // after the switch then adds a byte, because the next change may take a remainder
                // by data.size().
                data.resize(rng() % (data.size() + 1));
                break;
            case 3:
                data.insert(data.begin() + rng() % (data.size() + 1), uint8_t(rng()));
                break;
            }
            if (data.empty())
                data.push_back(0);
        }
        Receiver rx;
        bool ok = true;
        for (size_t pos = 0; pos < data.size() && ok;) {
            // Pieces of 1 to 7 bytes, cut down to what is left, so corruption also meets values
            // split between calls. The loop ends at the first refusal.
            size_t n = 1 + rng() % 7;
            n = std::min(n, data.size() - pos);
            Bytes piece(data.begin() + pos, data.begin() + pos + n);
            ok = rx.Feed(piece);
            pos += n;
        }
        refused += !ok;
        for (const Bytes& rec : rx.records) {
            uint32_t id = uint32_t(rec[0]) | uint32_t(rec[1]) << 8;
            // These are the ids that have a definition; any other must have been refused before
            // dispatch.
            ASSERT_TRUE(id == 7 || id == 257 || id == 3 || id == 9 || id == 2);
            if (id == 3) {
                // The array count lies after the 4-byte id and the 8-byte string slot.
                uint32_t arr = uint32_t(rec[12]);
                EXPECT_LE(arr, 3u);
            }
            if (id == 9) {
                // The item count lies after the id and the int4, at offset 8.
                EXPECT_LE(rec[8], 3u);
            }
        }
    }
    // Shows that the changes do produce streams the decoder rejects; otherwise the checks above
    // would prove little.
    EXPECT_GT(refused, 0u);
}

// The encoder against an independent one written in Python from the notation.
TEST(MsgEncodeTest, MatchesIndependentEncoder) {
    // Puts an array inside a group, after other fields of several kinds. An item takes 8 + 4 + 4 +
    // 2 = 18 bytes, so the second one starts at offset 86, off any dword boundary.
    const uint32_t defLong[] = {300,          MSG_WORD5,         MsgStr(8),    MsgArrCount(4, 4),
                                MSG_ARR_DATA, MsgRaw(20),        MsgStruct(2), MSG_VEC2_1,
                                MSG_INT2,     MsgArrCount(2, 1), MSG_ARR_DATA};
    Bytes digest(20);
    for (int i = 0; i < 20; ++i)
        digest[i] = uint8_t(0xA0 + i);
    Record longRec;
    // Adds up to 104 bytes. Fill(8) covers the two unused elements of arr4*4, and the CD after 7F
    // is the unused element of the first item's array.
    longRec.U32(300)
        .U32(0xCAFEF00D)
        .Str(u"h\u00e9llo", 8)
        .U32(2)
        .U32(0x01020304)
        .U32(0xFFFFFFFF)
        .Fill(8)
        .Raw(digest)
        .U32(2)
        .U32(0x3F800000)
        .U32(0xBF800000)
        .U32(0x8001)
        .U32(1)
        .Raw({0x7F, 0xCD})
        .U32(0)
        .U32(0)
        .U32(0xFFFF)
        .U32(2)
        .Raw({0x01, 0x02});
    struct Row {
        MsgSendDef def;
        Record record;
        const char* notation;
        // The same values as in the record, in decimal: 4386 and 13124 are 0x1122 and 0x3344. The
        // two must be changed together.
        const char* values;
    } rows[] = {
        {Send(DEF7), Record().U32(7).U32(0xAB).U32(0x1234).U32(0xDEADBEEF).U32(0x01020304),
         "7 int1 int2 int4 word", "[171, 4660, 3735928559, 16909060]"},
        {Send(DEF3),
         Record().U32(3).Str(u"ab", 4).U32(2).Raw({0x22, 0x11, 0x44, 0x33}).Fill(2).U32(5),
         "3 str4 arr3*2 int1", "[\"ab\", [4386, 13124], 5]"},
        {Send(DEF9),
         Record()
             .U32(9)
             .U32(0x01020304)
             .U32(2)
             .U32(0x0102)
             .Str(u"x", 2)
             .U32(0x0304)
             .Str(u"", 2)
             .Fill(8),
         "9 int4 {int2 str2}3", "[16909060, [[258, \"x\"], [772, \"\"]]]"},
        {{defLong, 11},
         longRec,
         "300 word:5 str8 arr4*4 raw20 {vec2:1 int2 arr2*1}2",
         "[3405705229, \"h\\u00e9llo\", [16909060, 4294967295], "
         "\"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3\", "
         "[[[1065353216, 3212836864], 32769, [127]], [[0, 0], 65535, [1, 2]]]]"},
    };
    for (const Row& r : rows) {
        // Checks the hand-built record first, so that a wrong size shows as a failed test instead
        // of ending the process in the encoder.
        ASSERT_EQ(MsgDefCalcBytes(r.def.cmds, r.def.count, 512), r.record.b.size()) << r.notation;
        const std::string expect = nettest::MsgWire(r.notation, r.values);
        ASSERT_FALSE(expect.empty()) << r.notation;
        EXPECT_EQ(Hex(Encode(r.def, r.record)), expect) << r.notation;
    }
}

} // namespace
