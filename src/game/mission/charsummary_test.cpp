/*
 * Tests the summary conversion against a hand-written version 6 record and its expected words, in
 * both directions. Further tests round-trip each entry count from 0 to 5, build version 3, 4 and 5
 * records to follow the upgrade steps, and feed in records that must be refused. The known record
 * is also the raw material for the altered ones, which patch single bytes such as the version at 0
 * and the count at 32.
 */
#include "game/mission/charsummary.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/log.h"

namespace {

using SummaryBytes = std::vector<uint8_t>;

// A known version 6 record with two entries, and its words.
const SummaryBytes kSummaryV6 = {
    0x06, 0x00,                   // version
    0x34, 0x12,                   // w23
    0x78, 0x56, 0x34, 0x12,       // w24
    0x01, 0x00, 0x00, 0x00,       // w0
    0x02, 0x00, 0x00, 0x00,       // w2
    0x03, 0x00, 0x00, 0x00,       // w3
    0x04, 0x00, 0x00, 0x00,       // w4
    0x05, 0x00, 0x00, 0x00,       // w5
    0xA7, 0x66, 0x00, 0x00,       // bits: w1 7, w22 10, w25 1, w26 9, w27 1
    0x02,                         // count
    0x00, 0x00, 0x00, 0x00,       // reserved
    0x11, 0x01, 0x22, 0x02, 0x33, // entry 0
    0x44, 0x04, 0x55, 0x05, 0x66, // entry 1
};
constexpr CharSummaryFields kSummaryV6Words = {{
    1,      7,      2,          3, 4, 5, 2, // w0..w6
    0x0111, 0x0444, 0,          0, 0,       // composites
    0x0222, 0x0555, 0,          0, 0,       // colours
    0x33,   0x66,   0,          0, 0,       // values
    10,     0x1234, 0x12345678, 1, 9, 1,    // w22..w27
}};

// The struct has no equality operator; a vector can be compared and printed by the test macros.
std::vector<uint32_t> SummaryWords(const CharSummaryFields& f) {
    return std::vector<uint32_t>(f.w, f.w + CHAR_SUMMARY_WORDS);
}

TEST(CharSummaryTest, DecodesAKnownVersion6Record) {
    // A 37-byte header and two entries of 5 bytes.
    ASSERT_EQ(kSummaryV6.size(), 47u);
    CharSummaryFields f;
    // Starts at a value the decoder never stores, so the check below proves that it was written.
    uint32_t upgraded = 9;
    ASSERT_EQ(CharSummaryDecode(uint32_t(kSummaryV6.size()), kSummaryV6.data(), &f, &upgraded), 1u);
    EXPECT_EQ(upgraded, 0u);
    EXPECT_EQ(SummaryWords(f), SummaryWords(kSummaryV6Words));
    // One byte short of the 47 that two entries need.
    EXPECT_EQ(CharSummaryDecode(46, kSummaryV6.data(), &f, &upgraded), 0u);
}

TEST(CharSummaryTest, EncodesTheKnownRecord) {
    CArray<uint8_t> out(64);
    CharSummaryEncode(kSummaryV6Words, &out);
    EXPECT_EQ(SummaryBytes(out.Ptr(), out.Ptr() + out.Count()), kSummaryV6);
    // Appends after what the array holds.
    CharSummaryEncode(kSummaryV6Words, &out);
    // Two records of 47 bytes each.
    EXPECT_EQ(out.Count(), 94u);
}

TEST(CharSummaryTest, EncodeThenDecodeKeepsEveryCount) {
    for (uint32_t count = 0; count <= CHAR_SUMMARY_MAX_ENTRIES; ++count) {
        CharSummaryFields in = {};
        // Distinct values make swapped words show up. The fields stored in fewer than 32 bits are
        // then overwritten with values that fit, as the encoder would cut the others and the
        // comparison would fail.
        for (uint32_t i = 0; i < CHAR_SUMMARY_WORDS; ++i)
            in.w[i] = 0x1000 + i;
        in.w[1] = 0xF;
        in.w[22] = 0x1F;
        in.w[23] = 0xFFFF;
        in.w[25] = 1;
        in.w[26] = 0xE;
        in.w[27] = 0;
        in.w[6] = count;
        // Slots past the count must be 0 here, because they are not encoded and the decoder
        // returns them as 0.
        for (uint32_t i = 0; i < CHAR_SUMMARY_MAX_ENTRIES; ++i) {
            in.w[7 + i] = i < count ? 100 + i : 0;
            in.w[12 + i] = i < count ? 200 + i : 0;
            in.w[17 + i] = i < count ? 30 + i : 0;
        }
        CArray<uint8_t> bytes(64);
        CharSummaryEncode(in, &bytes);
        EXPECT_EQ(bytes.Count(), 37 + 5 * count);
        CharSummaryFields out;
        uint32_t upgraded;
        ASSERT_EQ(CharSummaryDecode(bytes.Count(), bytes.Ptr(), &out, &upgraded), 1u) << count;
        EXPECT_EQ(SummaryWords(out), SummaryWords(in)) << count;
    }
}

// A version 3 record: 33-byte header, 4-byte entries.
SummaryBytes SummaryV3(uint32_t wordAt8, uint8_t count) {
    // Version 3, then 0xABCD for w23 and 0x04030201 for w24.
    SummaryBytes b = {0x03, 0x00, 0xCD, 0xAB, 0x01, 0x02, 0x03, 0x04};
    auto put = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    put(wordAt8);
    put(0xDEADBEEF); // dropped
    put(0x10);
    put(0x20);
    put(0x30);
    put(0x40);
    // Eight fixed bytes and six words put the count at offset 32.
    b.push_back(count);
    for (uint8_t i = 0; i < count; ++i)
        b.insert(b.end(), {uint8_t(0x50 + i), 0x00, uint8_t(0x60 + i), 0x00});
    return b;
}

TEST(CharSummaryTest, UpgradesOlderVersions) {
    CharSummaryFields f;
    uint32_t upgraded = 0;
    // Version 3, kind 7 in bits 20-23 of the word at 8: w1 is 2.
    SummaryBytes v3 = SummaryV3(0x00700001, 1);
    ASSERT_EQ(v3.size(), 37u);
    ASSERT_EQ(CharSummaryDecode(uint32_t(v3.size()), v3.data(), &f, &upgraded), 1u);
    EXPECT_EQ(upgraded, 1u);
    const CharSummaryFields expect = {{
        0x00700001, 2,      0x10,       0x20, 0x30, 0x40, 1, // w0..w6
        0x50,       0,      0,          0,    0,             // composites
        0x60,       0,      0,          0,    0,             // colours
        0,          0,      0,          0,    0,             // values (added as 0)
        0,          0xABCD, 0x04030201, 0,    0,    1,       // w22..w27
    }};
    EXPECT_EQ(SummaryWords(f), SummaryWords(expect));
    // Kind 3 is neither 7 nor 8, so w1 becomes 1.
    v3 = SummaryV3(0x00300001, 1);
    ASSERT_EQ(CharSummaryDecode(uint32_t(v3.size()), v3.data(), &f, &upgraded), 1u);
    EXPECT_EQ(f.w[1], 1u);

    // Version 4 and 5: the same layout with 4-byte entries; 4 gains w27.
    SummaryBytes v4(kSummaryV6.begin(), kSummaryV6.begin() + 37);
    v4[0] = 4;
    // Byte 29 is the second byte of the packed word: 0x66 becomes 0x26, which clears bit 14 and
    // leaves the other fields alone.
    v4[29] = 0x26; // bit 14 clear
    v4[32] = 1;
    v4.insert(v4.end(), {0x11, 0x01, 0x22, 0x02});
    ASSERT_EQ(CharSummaryDecode(uint32_t(v4.size()), v4.data(), &f, &upgraded), 1u);
    EXPECT_EQ(upgraded, 0u);
    // The bit was clear in the input, so the version 4 step must have set it.
    EXPECT_EQ(f.w[27], 1u);
    EXPECT_EQ(f.w[7], 0x111u);
    // Old entries carry no value byte; the version 5 step adds it as 0.
    EXPECT_EQ(f.w[17], 0u);
    // The same bytes marked as version 5 skip the version 4 step, so w27 stays 0.
    SummaryBytes v5 = v4;
    v5[0] = 5;
    ASSERT_EQ(CharSummaryDecode(uint32_t(v5.size()), v5.data(), &f, &upgraded), 1u);
    EXPECT_EQ(f.w[27], 0u);
}

TEST(CharSummaryTest, HostileRecordsAreRefused) {
    SummaryBytes tooMany = kSummaryV6;
    tooMany[32] = 6;
    // Long enough for six entries, so only the count limit can refuse it.
    tooMany.resize(37 + 30);
    SummaryBytes v7 = kSummaryV6;
    v7[0] = 7;
    SummaryBytes v2 = kSummaryV6;
    v2[0] = 2;
    // Loses the last byte of its only entry, leaving 36 of 37 bytes.
    SummaryBytes v3Short = SummaryV3(0, 1);
    v3Short.pop_back();
    SummaryBytes v3Empty = SummaryV3(0, 0); // 33 bytes: too short for its upgrade
    SummaryBytes v3Many = SummaryV3(0, 5);
    v3Many[32] = 6;
    // Claims two entries, which take 45 bytes in version 5, but holds 38.
    SummaryBytes v5Short(kSummaryV6.begin(), kSummaryV6.begin() + 37);
    v5Short[0] = 5;
    v5Short[32] = 2;
    v5Short.push_back(0);
    // The first two cases are too short to hold a version, so the decoder must test the length
    // before reading. The last is a version 6 record one byte short of its header.
    const SummaryBytes cases[] = {
        {},      {0x06},
        v7,      v2,
        tooMany, v3Short,
        v3Empty, v3Many,
        v5Short, SummaryBytes(kSummaryV6.begin(), kSummaryV6.begin() + 36),
    };
    for (const SummaryBytes& c : cases) {
        CharSummaryFields f;
        // A refused record must still reset the flag, hence the nonzero start.
        uint32_t upgraded = 5;
        EXPECT_EQ(CharSummaryDecode(uint32_t(c.size()), c.data(), &f, &upgraded), 0u) << c.size();
        EXPECT_EQ(upgraded, 0u);
    }
}

TEST(CharSummaryTest, EncodeCutsACountPastFive) {
    CharSummaryFields f = kSummaryV6Words;
    f.w[6] = 9;
    CArray<uint8_t> out(64);
    CharSummaryEncode(f, &out);
    // The size and the stored count must both reflect five entries; a count byte of 9 would make
    // the record undecodable.
    EXPECT_EQ(out.Count(), 37u + 25u);
    EXPECT_EQ(out[32], 5);
}

} // namespace
