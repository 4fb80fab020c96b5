/*
 * Checks the glyph reader, the chained glyph table, range loading, the coverage histogram, quarter
 * profiles and the pen against small records written by hand. Records are spelled as nibble lists:
 * top, width minus 1, height minus 1 and run type, then the runs, with lengths stored minus 1.
 * Nibbles packs such a list into bytes and Decode turns the bytes into pixels, so a test can
 * compare coverage with the list it wrote. Apart from the log that the range-loading test reads
 * back, the tests keep their state local.
 */
#include "text/glyph.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs nibbles low nibble first.
Bytes Nibbles(const std::vector<uint8_t>& nibbles) {
    // An odd count rounds up and leaves the high half of the last byte zero: 5 nibbles take 3
    // bytes.
    Bytes out((nibbles.size() + 1) / 2, 0);
    for (size_t i = 0; i < nibbles.size(); ++i)
        out[i / 2] |= uint8_t(nibbles[i] << ((i & 1) * 4));
    return out;
}

std::vector<uint8_t> Decode(const Bytes& data, GlyphHeader* header) {
    // Sized for the largest glyph, since the real dimensions are known once the header has been
    // decoded.
    std::vector<uint8_t> pixels(GLYPH_MAX_SIDE * GLYPH_MAX_SIDE);
    EXPECT_TRUE(GlyphDecode(data.data(), uint32_t(data.size()), 0, header, pixels.data(),
                            uint32_t(pixels.size())));
    // Cut down to the glyph itself so that callers can compare whole vectors.
    pixels.resize(header->width * header->height);
    return pixels;
}

TEST(GlyphTest, ReadsHeaderAndRuns) {
    // Top 3, width 18, height 6, run type 15; runs of 33 (15, 15, 2), 75 (15, 15, 15, 15, 14).
    const Bytes data = Nibbles({3, 9, 2, 5, 15, 15, 15, 2, 15, 15, 15, 15, 14});
    GlyphHeader header;
    const std::vector<uint8_t> pixels = Decode(data, &header);
    EXPECT_EQ(header.top, 3u);
    EXPECT_EQ(header.width, 18u);
    EXPECT_EQ(header.height, 6u);
    EXPECT_EQ(header.rleType, 15u);
    ASSERT_EQ(pixels.size(), 108u);
    EXPECT_EQ(pixels[0], 255);
    // Last pixel of the first run, then the first of the second: a length off by one would show
    // here.
    EXPECT_EQ(pixels[32], 255);
    EXPECT_EQ(pixels[33], 0);
    EXPECT_EQ(pixels[107], 0);
    // 13 nibbles round up to 7 bytes.
    EXPECT_EQ(GlyphRecordBytes(data.data(), uint32_t(data.size()), 0), 7u);
}

TEST(GlyphTest, RunTypes) {
    struct Case {
        std::vector<uint8_t> nibbles;
        std::vector<uint8_t> pixels;
        uint32_t bytes;
    };
    // In type 1, entries 0 and 15 carry a run length here, while 5 and 9 stand for a single pixel.
    const Case cases[] = {
        // 2 x 2 of type 15, one run of 4: fully covered.
        {{0, 1, 1, 15, 3}, {255, 255, 255, 255}, 3},
        // 4 x 1 of type 0: two clear pixels, then two covered.
        {{0, 3, 0, 0, 1, 1}, {0, 0, 255, 255}, 3},
        // 4 x 1 of type 1: entry 5, a run of two of entry 0, entry 15 with a run of 1.
        {{0, 3, 0, 1, 5, 0, 1, 15, 0}, {165, 0, 0, 255}, 5},
        // 1 x 1 of type 1, entry 9.
        {{0, 0, 0, 1, 9}, {206}, 3},
    };
    for (const Case& c : cases) {
        const Bytes data = Nibbles(c.nibbles);
        GlyphHeader header;
        EXPECT_EQ(Decode(data, &header), c.pixels);
        EXPECT_EQ(GlyphRecordBytes(data.data(), uint32_t(data.size()), 0), c.bytes);
    }
}

TEST(GlyphTest, RefusesBadRecords) {
    const std::vector<std::vector<uint8_t>> cases = {
        {0, 1, 1, 7, 3},          // run type 7
        {0, 1, 1, 15, 4},         // a run of 5 in 4 pixels
        {0, 1, 1, 15, 1},         // truncated: 2 of 4 pixels
        {0, 9},                   // truncated header
        {0, 0, 0, 1, 15, 15, 15}, // run length running off the data
    };
    for (const auto& nibbles : cases) {
        const Bytes data = Nibbles(nibbles);
        // A length of 0 can mean refusal because a valid record holds at least its header.
        EXPECT_EQ(GlyphRecordBytes(data.data(), uint32_t(data.size()), 0), 0u);
    }
    const Bytes data = Nibbles({0, 0, 0, 1, 9});
    // The record itself is valid, but an offset equal to the size leaves nothing to read.
    EXPECT_EQ(GlyphRecordBytes(data.data(), uint32_t(data.size()), uint32_t(data.size())), 0u);
}

TEST(GlyphTest, TableChainsDisplacedEntries) {
    CGlyphTable table(0xFF);
    EXPECT_EQ(CGlyphTable::MaskFor(0x20, 0x7F), 0x7Fu);
    // Both ends count: 0x20 to 0x9F is 128 characters and still fits mask 0x7F, while one more
    // needs 256 slots.
    EXPECT_EQ(CGlyphTable::MaskFor(0x20, 0x9F), 0x7Fu);
    EXPECT_EQ(CGlyphTable::MaskFor(0x20, 0xA0), 0xFFu);
    EXPECT_FALSE(table.Find(0x41));
    GlyphEntry glyph = {};
    glyph.offset = 10;
    table.Enter(0x41, glyph);
    glyph.offset = 20;
    // Has the same low byte as 0x41, so under mask 0xFF both fall into one slot.
    table.Enter(0x141, glyph);
    glyph.offset = 30;
    table.Enter(0x241, glyph);
    // 256 slots plus two displaced entries. The latest character holds the slot and the earlier
    // ones are reached through the chain.
    ASSERT_EQ(table.Entries().Count(), 258u);
    EXPECT_EQ(table.Entries()[0x41].ch, 0x241);
    ASSERT_TRUE(table.Find(0x41));
    EXPECT_EQ(table.Find(0x41)->offset, 10u);
    EXPECT_EQ(table.Find(0x141)->offset, 20u);
    EXPECT_EQ(table.Find(0x241)->offset, 30u);
    // Falls into the occupied slot 0x41 as well, so a match has to compare the character and not
    // just the slot.
    EXPECT_FALSE(table.Find(0x341));
    EXPECT_FALSE(table.Find(0x42));
    // Character 0 marks an empty entry, so it must not match one.
    EXPECT_FALSE(table.Find(0));
}

TEST(GlyphTest, LoadsARangeAndStopsAtBadData) {
    const Bytes a = Nibbles({0, 1, 1, 15, 3});     // 3 bytes
    const Bytes b = Nibbles({0, 0, 0, 1, 9});      // 3 bytes
    const Bytes bad = Nibbles({0, 1, 1, 7, 3, 0}); // run type 7
    Bytes file = a;
    file.insert(file.end(), b.begin(), b.end());
    file.insert(file.end(), a.begin(), a.end());
    {
        CGlyphTable table(CGlyphTable::MaskFor(u'A', u'Z'));
        // The data ends after three records, long before the range does, and that is not an error.
        EXPECT_EQ(GlyphLoadRange(&table, 2, file.data(), uint32_t(file.size()), u'A', u'Z'), 3u);
        EXPECT_EQ(table.Find(u'B')->offset, 3u);
        EXPECT_EQ(table.Find(u'C')->offset, 6u);
        EXPECT_EQ(table.Find(u'C')->rangeIndex, 2u);
        EXPECT_FALSE(table.Find(u'D'));
    }
    // Opened before the two loads that log, so that their lines can be read below.
    LogReader* reader = LogOpen(0);
    {
        // The range holds only two characters.
        CGlyphTable table(CGlyphTable::MaskFor(u'A', u'B'));
        // The end is exclusive here, so the third record has no character left.
        EXPECT_EQ(GlyphLoadRange(&table, 0, file.data(), uint32_t(file.size()), u'A', u'C'), 2u);
    }
    Bytes broken = a;
    broken.insert(broken.end(), bad.begin(), bad.end());
    broken.insert(broken.end(), a.begin(), a.end());
    {
        CGlyphTable table(0xFF);
        // The valid record after the bad one is not entered: without the bad one's length its
        // start is unknown.
        EXPECT_EQ(GlyphLoadRange(&table, 0, broken.data(), uint32_t(broken.size()), u'A', u'Z'),
                  1u);
    }
    uint32_t severity;
    EXPECT_TRUE(LogReadNext(reader, &severity));
    EXPECT_TRUE(LogReadNext(reader, &severity));
    LogClose(reader);
}

TEST(GlyphTest, HistogramPercentileAndPeak) {
    GlyphHistogram histogram = {};
    // With nothing counted, the lower bound comes back.
    EXPECT_EQ(GlyphHistogramPercentile(histogram, 10, 200, 50), 10u);
    const Bytes data = Nibbles({0, 3, 0, 1, 5, 0, 1, 15, 0}); // 165, 0, 0, 255
    ASSERT_TRUE(GlyphHistogramAdd(&histogram, data.data(), uint32_t(data.size()), 0));
    EXPECT_EQ(histogram.counter[0], 2u);
    EXPECT_EQ(histogram.counter[165], 1u);
    EXPECT_EQ(histogram.counter[255], 1u);
    EXPECT_EQ(GlyphHistogramPercentile(histogram, 0, 255, 0), 0u);
    // Half of 4 pixels is 2 and the running count must exceed it: the two zeros do not, so the
    // answer is 165.
    EXPECT_EQ(GlyphHistogramPercentile(histogram, 0, 255, 50), 165u);
    EXPECT_EQ(GlyphHistogramPercentile(histogram, 0, 255, 75), 255u);
    EXPECT_EQ(GlyphHistogramPercentile(histogram, 1, 255, 50), 255u);
    EXPECT_EQ(GlyphHistogramPeak(histogram, 0, 255), 0u);
    EXPECT_EQ(GlyphHistogramPeak(histogram, 1, 255), 165u); // tie: the lowest
    // 100000000 pixels times 60 percent passes the 32-bit range, which the percentile has to
    // survive.
    histogram.counter[7] = 50000000u;
    histogram.counter[8] = 50000000u;
    EXPECT_EQ(GlyphHistogramPercentile(histogram, 7, 8, 60), 8u);
}

TEST(GlyphTest, ProfilesByQuarter) {
    // 3 x 4 glyph at top 0 in a cell of 4 rows, type 1: rows "X..", ".X.", "..X", "..." .
    const Bytes data = Nibbles({0, 2, 3, 1, 15, 0, 0, 2, 15, 0, 0, 2, 15, 0, 0, 2});
    GlyphProfile profile;
    ASSERT_TRUE(GlyphComputeProfile(data.data(), uint32_t(data.size()), 0, 4, 128, true, &profile));
    EXPECT_EQ(profile.hasProfile, 1);
    // Four rows in a cell of 4 give one row per quarter. The empty last row gets left 0 and width
    // 0.
    const uint8_t left[4] = {0, 1, 2, 0};
    const uint8_t width[4] = {1, 1, 1, 0};
    for (unsigned q = 0; q < 4; ++q) {
        EXPECT_EQ(profile.left[q], left[q]) << q;
        EXPECT_EQ(profile.width[q], width[q]) << q;
    }
    ASSERT_TRUE(
        GlyphComputeProfile(data.data(), uint32_t(data.size()), 0, 4, 128, false, &profile));
    EXPECT_EQ(profile.hasProfile, 0);
    // Without a profile the full glyph width applies, even to the empty row.
    EXPECT_EQ(profile.width[3], 3);
}

TEST(GlyphTest, PenPlacesAndAdvances) {
    GlyphPen pen;
    GlyphPenStart(&pen, 0);
    const GlyphProfile plain = {{0, 0, 0, 0}, {5, 5, 5, 5}, 0};
    EXPECT_EQ(GlyphPlace(&pen, plain, 0, true), 0u);
    EXPECT_EQ(GlyphAdvance(&pen, plain, 0), 5u);
    EXPECT_EQ(GlyphPlace(&pen, plain, 0, false), 5u);
    EXPECT_EQ(GlyphAdvance(&pen, plain, 0), 10u);
    GlyphPenSpace(&pen, 3);
    EXPECT_EQ(pen.x, 13u);
    const GlyphProfile letter = {{2, 0, 0, 1}, {3, 5, 5, 2}, 1};
    // The space left the pen at 13, and spacing 1 makes it 14.
    EXPECT_EQ(GlyphPlace(&pen, letter, 1, false), 14u);
    // The first quarter ends at 14 + 2 + 3 + 1 = 20, the largest edge; the last ends at 14 + 1 + 2
    // + 1 = 18.
    EXPECT_EQ(GlyphAdvance(&pen, letter, 1), 20u);
    EXPECT_EQ(pen.edge[3], 18u);
    // A letter tucks under the previous one's short quarter.
    const GlyphProfile tuck = {{0, 0, 0, 0}, {0, 0, 0, 6}, 1};
    // This glyph has width in the last quarter alone, so that quarter's edge of 18 counts and not
    // the largest, 20.
    EXPECT_EQ(GlyphPlace(&pen, tuck, 0, false), 18u);
}

} // namespace
