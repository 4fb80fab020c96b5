/*
 * Checks the bit reader and writer, the Huffman decoder, the height decoder and the shadow run
 * code against hand-worked answers. The Huffman and height tests compose their streams with
 * BitWriter, which is separate from CTrnBitWriter, so an error shared by the codec's own reader
 * and writer cannot cancel out. Bad input is covered too: truncated heights, impossible code
 * counts and runs that overshoot a row.
 */
#include "map/terrain/trncodec.h"

#include "tests/map/terrain_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace maptest;

TEST(TrnBitsTest, ReaderKnownAnswers) {
    const uint8_t three[] = {0xAB, 0xCD, 0xEF};
    // Three bytes fit in the window alone, so the look-ahead stays empty and m_valid falls from 24
    // to 0. The last read shows that bits past the end are zeros.
    CTrnBitReader r(three, 3);
    EXPECT_EQ(r.Read(4), 0xAu);
    EXPECT_EQ(r.Read(12), 0xBCDu);
    EXPECT_FALSE(r.Exhausted());
    EXPECT_EQ(r.Read(8), 0xEFu);
    EXPECT_TRUE(r.Exhausted());
    EXPECT_EQ(r.Read(8), 0u);

    // Across the look-ahead refills: 9 bytes read 7 bits at a time.
    const uint8_t nine[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F};
    uint64_t all = 0;
    for (int i = 0; i < 8; ++i)
        all = all << 8 | nine[i];
    // Nine bytes fill the window and the look-ahead and leave one for a short refill. The fifth
    // read takes 4 bits, refills and takes 3; the sixth takes the last 5 bits ahead and then 2
    // with nothing behind them.
    CTrnBitReader s(nine, 9);
    uint64_t got = 0;
    for (int i = 0; i < 9; ++i)
        got = got << 7 | s.Read(7);
    // 63 bits have been read, one short of the 64 in all. (63 + 7) / 8 already counts the eighth
    // byte as consumed, and Align then drops its last bit.
    EXPECT_EQ(got, all >> 1);
    EXPECT_EQ(s.BytesConsumed(), 8u);
    s.Align();
    EXPECT_EQ(s.Read(8), 0x0Fu);
    EXPECT_TRUE(s.Exhausted());
}

TEST(TrnBitsTest, WriterMatchesAnIndependentWriter) {
    // The widths add up to 139 bits, hence 18 bytes. Several straddle a word, such as the first
    // 31, which arrives with 12 bits free.
    const uint32_t widths[] = {3, 17, 31, 1, 8, 29, 5, 12, 31, 2};
    BitWriter expected;
    uint8_t buffer[64] = {};
    CTrnBitWriter w(buffer, buffer + sizeof buffer);
    uint32_t x = 12345;
    for (uint32_t k : widths) {
        x = x * 214013 + 2531011;
        const uint32_t v = x & ((1u << k) - 1);
        w.Write(k, v);
        expected.Put(k, v);
    }
    w.Flush();
    ASSERT_EQ(size_t(w.Cursor() - buffer), expected.bytes.size());
    EXPECT_EQ(0, memcmp(buffer, expected.bytes.data(), expected.bytes.size()));
    // Bytes at or beyond the limit are dropped.
    uint8_t small[3] = {};
    // The 24 bits stay in the accumulator until Flush, which then spills three bytes into room for
    // two.
    CTrnBitWriter limited(small, small + 2);
    limited.Write(24, 0xABCDEF);
    limited.Flush();
    EXPECT_EQ(small[0], 0xAB);
    EXPECT_EQ(small[1], 0xCD);
    EXPECT_EQ(small[2], 0);
}

TEST(TrnHuffmanTest, CanonicalCodesDecode) {
    HuffTable t;
    t.width = 2;
    t.counts[1] = 1;
    t.counts[3] = 2;
    // In binary the codes are 0, then 100 and 101; length 10 starts at 768. The first two lengths
    // are found in the direct table, the third bit by bit.
    t.counts[10] = 3;
    t.symbols = {512, 7, 1023, 100, 200, 300};
    BitWriter w;
    PutTable(&w, t);
    // Short codes come again after the long ones, which only works if each decode consumed exactly
    // its own length.
    for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 5u, 0u, 2u}) {
        const auto [code, length] = CodeOf(t, i);
        w.Put(length, code);
    }
    CTrnBitReader r(w.bytes.data(), uint32_t(w.bytes.size()));
    CTrnHuffmanTable table;
    ASSERT_TRUE(table.Read(&r));
    CTrnHuffmanDecoder decoder;
    decoder.Build(table);
    for (uint32_t expect : {512u, 7u, 1023u, 100u, 200u, 300u, 512u, 1023u})
        EXPECT_EQ(decoder.Decode(&r), expect);

    // A single code of length 1: the bit 0 is that symbol.
    HuffTable one;
    one.width = 2;
    one.counts[1] = 1;
    one.symbols = {42};
    BitWriter w1;
    PutTable(&w1, one);
    // This table leaves the bit 1 without a symbol. Read accepts such a code, since it refuses
    // only too many codes, not too few.
    w1.Put(1, 0);
    CTrnBitReader r1(w1.bytes.data(), uint32_t(w1.bytes.size()));
    CTrnHuffmanTable t1;
    ASSERT_TRUE(t1.Read(&r1));
    CTrnHuffmanDecoder d1;
    d1.Build(t1);
    EXPECT_EQ(d1.Decode(&r1), 42u);
}

TEST(TrnHuffmanTest, ImpossibleCountsAreRefused) {
    struct Case {
        const char* what;
        uint32_t length, count;
    };
    // Three codes of length 1, nine of length 3, 300 of length 8: each more than the length's
    // bits can hold, and each would write past the 256-entry direct table.
    const Case cases[] = {{"length 1", 1, 3},
                          {"length 3", 3, 9},
                          {"length 8", 8, 300},
                          {"more than the alphabet", 18, 1025}};
    // 1025 codes fit easily in 18 bits, so the last case is stopped by the alphabet check on the
    // sum, the others by the check per length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HuffTable t;
        t.width = 11;
        t.counts[c.length] = c.count;
        t.symbols.assign(c.count, 1);
        BitWriter w;
        PutTable(&w, t);
        // Bits must remain after the counts, or Read would return false for running out and the
        // case would prove nothing.
        w.Put(8, 0);
        CTrnBitReader r(w.bytes.data(), uint32_t(w.bytes.size()));
        CTrnHuffmanTable table;
        EXPECT_FALSE(table.Read(&r));
    }
    // A counts width above 31 is refused.
    const uint8_t wide[] = {31, 0, 0, 0, 0, 0, 0, 0};
    // The stored value is one less than the width, so 31 asks for 32 bits.
    CTrnBitReader r(wide, sizeof wide);
    CTrnHuffmanTable table;
    EXPECT_FALSE(table.Read(&r));
}

namespace {

// One chunk whose 64 blocks all carry DC `dc` and the coefficients given (others 512 = 0).
std::vector<uint8_t> HeightChunk(int dc, int c10, int dcBase = 0) {
    HuffTable t;
    t.width = 7;
    t.counts[1] = 1; // 512, the zero coefficient
    t.counts[2] = 1; // 513 (+1)
    t.counts[3] = 1; // 1023 escape
    t.symbols = {512, 513, 1023};
    BitWriter w;
    w.Put(16, uint32_t(dcBase) & 0xFFFF);
    w.Put(4, 15); // DC width 16
    w.Put(16, uint32_t(-1000) & 0xFFFF);
    w.Put(4, 11); // escape width 12
    w.Align();
    PutTable(&w, t);
    for (int block = 0; block < 64; ++block) {
        // The field is unsigned, so dc must not be below dcBase: -5 over a base of -20 is stored
        // as 15.
        w.Put(16, uint32_t(dc - dcBase));
        for (int k = 1; k < 16; ++k) {
            // Coefficient 4 is row 1, column 0 of the block, the step between its upper and lower
            // halves. That is why c10 separates rows 0-1 from rows 2-3.
            const int value = k == 4 ? c10 : 0;
            if (value == 0) {
                w.Put(1, 0);
            } else if (value == 1) {
                w.Put(2, 2);
            } else {
                w.Put(3, 6);
                // The escape base is -1000, so 300 is stored as 1300; 12 bits reach from -1000 to
                // 3095.
                w.Put(12, uint32_t(value + 1000));
            }
        }
    }
    w.Align();
    return w.bytes;
}

} // namespace

TEST(TrnHeightsTest, BlocksDecodeToKnownSamples) {
    struct Case {
        int dc, c10;
        float top, bottom; // rows 0-1 and rows 2-3 of every block
    };
    const Case cases[] = {{100, 0, 100, 100}, {100, 1, 99, 101}, {-5, 300, -305, 295}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = HeightChunk(c.dc, c.c10, -20);
        const uint8_t* cursor = data.data();
        CArray<uint8_t> out;
        ASSERT_TRUE(TerrainDecodeHeights({32, 32}, &cursor, data.data() + data.size(), &out));
        EXPECT_EQ(cursor, data.data() + data.size());
        ASSERT_EQ(out.Count(), 32u * 32u * 4u);
        const float* s = reinterpret_cast<const float*>(out.Ptr());
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(s[y * 32 + x], (y % 4) < 2 ? c.top : c.bottom) << x << "," << y;
    }
    // Every cut fails cleanly and leaves the output as it was.
    const std::vector<uint8_t> data = HeightChunk(7, 1);
    // Each block here takes 16 + 3 + 2 + 11 = 32 bits and ends in eleven one-bit coefficients.
    // Losing even the last byte therefore removes whole coefficients, and the decoder finds the
    // reader exhausted before it has all 15.
    for (size_t cut = 0; cut < data.size(); ++cut) {
        const uint8_t* cursor = data.data();
        CArray<uint8_t> out;
        EXPECT_FALSE(TerrainDecodeHeights({32, 32}, &cursor, data.data() + cut, &out)) << cut;
        EXPECT_EQ(out.Count(), 0u);
    }
}

TEST(TrnShadowTest, RunsKnownAnswers) {
    struct Case {
        std::vector<uint8_t> data;
        uint32_t clearBits; // then set bits to 272
        bool ok;
    };
    // A row of {255} reaches only 254 bits, so decoding goes on into the next row's 255, and 254 +
    // 254 passes 272.
    const std::vector<Case> cases = {
        {{255, 18}, 272, true},   {{0, 255, 18}, 0, true},
        {{10, 255, 8}, 10, true}, {{255, 19}, 0, false}, // overshoots
        {{255}, 0, false},                               // ends early
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data;
        for (uint32_t row = 0; row < TRN_SHADOW_DIM; ++row)
            data.insert(data.end(), c.data.begin(), c.data.end());
        // The 0xEE fill makes bytes the decoder failed to write stand out. The bit loop below
        // looks at the first row only; the encoding step covers the rest.
        std::vector<uint8_t> bitmap(TRN_SHADOW_DIM * TRN_SHADOW_ROW_BYTES, 0xEE);
        EXPECT_EQ(TerrainShadowDecode(data.data(), uint32_t(data.size()), bitmap.data(),
                                      TRN_SHADOW_DIM, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_DIM),
                  c.ok);
        if (!c.ok)
            continue;
        for (uint32_t i = 0; i < TRN_SHADOW_DIM; ++i) {
            const bool set = (bitmap[i / 8] >> (7 - i % 8)) & 1;
            ASSERT_EQ(set, i >= c.clearBits) << i;
        }
        // Encoding the decoded bitmap gives the same bytes back.
        std::vector<uint8_t> again(data.size() + 16);
        uint32_t written = 0;
        TerrainShadowEncode(bitmap.data(), TRN_SHADOW_DIM, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_DIM,
                            again.data(), again.data() + again.size(), &written);
        again.resize(written);
        EXPECT_EQ(again, data);
    }
    // An all-clear bitmap encodes into 544 bytes.
    std::vector<uint8_t> clear(TRN_SHADOW_DIM * TRN_SHADOW_ROW_BYTES, 0);
    std::vector<uint8_t> out(1024);
    uint32_t written = 0;
    TerrainShadowEncode(clear.data(), TRN_SHADOW_DIM, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_DIM,
                        out.data(), out.data() + out.size(), &written);
    // Each of the 272 rows is one clear run of 272 bits, stored as 255, 18.
    EXPECT_EQ(written, 544u);
}
