#include "img/imghtex.h"

#include "base/rtl/bytes.h"
#include "base/rtl/mem.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "tests/map/tile_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

struct Image {
    uint32_t format;
    Coord2u dims;
    uint32_t levels;
    ImgLevels bits;
    Image(uint32_t f, Coord2u d, uint32_t l)
        : format(f), dims(d), levels(l ? l : ImgCalcLevelCount(d)) {
        bits = ImgMemAlloc(f, d, l, nullptr);
    }
    ~Image() { MemFree(bits); }
    uint32_t Size(uint32_t level) const { return ImgFmtCalcLevelSize(format, dims, level); }
};

std::vector<uint8_t> Write(const Image& img, uint32_t magic) {
    CArray<uint8_t> out;
    EXPECT_TRUE(ImgHtexWrite(img.bits, img.format, img.dims, img.levels, magic, &out));
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

// Probes and decodes a file into a fresh image.
bool Read(const std::vector<uint8_t>& file, uint32_t* format, Coord2u* dims, uint32_t* count,
          ImgLevels* bits) {
    if (!ImgHtexRead(file.data(), uint32_t(file.size()), format, dims, count))
        return false;
    *bits = ImgMemAlloc(*format, *dims, 0, nullptr);
    ImgHtexReadBits(file.data(), uint32_t(file.size()), *format, *dims, *count, *bits, nullptr);
    return true;
}

TEST(ImgHtexTest, TransparentBlockKnownBytes) {
    Image img(GR_FORMAT_DXT1, {4, 4}, 1);
    const uint8_t block[8] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(img.bits[0], block, 8);
    const std::vector<uint8_t> file = Write(img, HTEX_MAGIC_HTEX);
    const std::vector<uint8_t> want = {'H',  'T', 'E', 'X', 'D',  'X', 'T', '1', 4, 0, 4, 0,
                                       0x0C, 0,   0,   0,   0x01, 0,   0,   0,   0, 0, 0, 0xC0};
    EXPECT_EQ(file, want);
    uint32_t format, count;
    Coord2u dims;
    ImgLevels bits;
    ASSERT_TRUE(Read(file, &format, &dims, &count, &bits));
    EXPECT_EQ(format, GR_FORMAT_DXT1);
    EXPECT_EQ(count, 1u);
    const uint8_t canonical[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(bits[0], canonical, 8));
    MemFree(bits);
}

// Twenty transparent blocks: a run of 18 (code 01) and a run of 2 (code 001111), each followed
// by its state bit 1: 0110 0111 11 in the first stream word, most significant bit first.
TEST(ImgHtexTest, TwentyTransparentBlocksAreRunsOf18And2) {
    Image img(GR_FORMAT_DXT1, {80, 4}, 1);
    const uint8_t block[8] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint32_t b = 0; b < 20; ++b)
        std::memcpy(img.bits[0] + 8 * b, block, 8);
    const std::vector<uint8_t> file = Write(img, HTEX_MAGIC_HTEX);
    const std::vector<uint8_t> want = {'H',  'T', 'E', 'X', 'D',  'X',  'T',  '1',
                                       80,   0,   4,   0,   0x0C, 0,    0,    0,
                                       0x01, 0,   0,   0,   0x00, 0x00, 0xC0, 0x67};
    EXPECT_EQ(file, want);
}

TEST(ImgHtexTest, SolidColourBlockIsOneStreamWord) {
    Image img(GR_FORMAT_DXT1, {4, 4}, 1);
    ImgDxtEncodeSolidColor(img.bits[0], 0xFF808080, true);
    const std::vector<uint8_t> file = Write(img, HTEX_MAGIC_HTEX);
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(ByteLoadLe32(file.data() + 12), 12u);
    EXPECT_EQ(ByteLoadLe32(file.data() + 16), uint32_t(HTEX_LEVEL_COLOR));
    EXPECT_EQ(ByteLoadLe32(file.data() + 20), 0x808080u << 8 | 0x3u << 6);
    uint32_t format, count;
    Coord2u dims;
    ImgLevels bits;
    ASSERT_TRUE(Read(file, &format, &dims, &count, &bits));
    EXPECT_EQ(0, std::memcmp(bits[0], img.bits[0], 8));
    MemFree(bits);
}

// A pass is written only when it costs fewer bits than the 64 that each of its blocks saves.
// One solid block ahead of n raw DXT1 blocks costs 24 (colour) + 2 (run of 1) + 3 per run of 18
// raw blocks (+ 2 for a trailing run of 1): with 216 raw blocks that is 62 bits and the pass is
// written; with 217 it is 64 and the lone block stays raw.
TEST(ImgHtexTest, LoneSolidBlockPassIsWrittenOnlyBelowItsSaving) {
    struct Case {
        uint32_t blocks, flags, recordBytes, streamWords;
    };
    const Case cases[] = {
        {217, HTEX_LEVEL_COLOR, 8 + 8 + 216 * 8, 2},
        {218, 0, 8 + 218 * 8, 0},
    };
    for (const Case& c : cases) {
        Image img(GR_FORMAT_DXT1, {4 * c.blocks, 4}, 1);
        ImgDxtEncodeSolidColor(img.bits[0], 0xFF808080, true);
        // Opaque four-colour blocks that neither pass can take.
        for (uint32_t b = 1; b < c.blocks; ++b) {
            ByteStoreLe32(img.bits[0] + 8 * b, 0x001Fu << 16 | 0xF800u);
            ByteStoreLe32(img.bits[0] + 8 * b + 4, 0x1B1B1B1Bu);
        }
        const std::vector<uint8_t> file = Write(img, HTEX_MAGIC_HTEX);
        ASSERT_EQ(file.size(), 12u + c.recordBytes) << c.blocks;
        EXPECT_EQ(ByteLoadLe32(file.data() + 12), c.recordBytes);
        EXPECT_EQ(ByteLoadLe32(file.data() + 16), c.flags);
        const uint8_t* raw = file.data() + 20 + 4 * c.streamWords;
        if (c.streamWords) {
            // Colour, run of 1 in state 1, then twelve runs of 18 (01) in state 0.
            EXPECT_EQ(ByteLoadLe32(file.data() + 20), 0x808080u << 8 | 0xD2u);
            EXPECT_EQ(ByteLoadLe32(file.data() + 24), 0x49249248u);
            EXPECT_EQ(ByteLoadLe32(raw), 0x001Fu << 16 | 0xF800u);
        } else {
            // Every block raw: the solid block's first colour word leads.
            EXPECT_EQ(ByteLoadLe32(raw), ByteLoadLe32(img.bits[0]));
        }
        // All first colour words, then all index words.
        const uint32_t rawBlocks = c.streamWords ? c.blocks - 1 : c.blocks;
        EXPECT_EQ(ByteLoadLe32(raw + 4 * rawBlocks), c.streamWords ? 0x1B1B1B1Bu
                                                                   : ByteLoadLe32(img.bits[0] + 4));
    }
}

// Random blocks come back bit for bit; many solid and transparent blocks go into the stream
// and come back in their canonical encodings with the same texels.
TEST(ImgHtexTest, RoundTripAllFormats) {
    std::mt19937 rng(11);
    for (uint32_t format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format) {
        Image img(format, {64, 32}, 0);
        const uint32_t alphaEnc = format == GR_FORMAT_DXT1                                 ? 1
                                  : (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) ? 2
                                                                                           : 3;
        const uint32_t blockBytes = (format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA) ? 8 : 16;
        for (uint32_t l = 0; l < img.levels; ++l) {
            const uint32_t size = img.Size(l);
            for (uint32_t i = 0; i < size; ++i)
                img.bits[l][i] = uint8_t(rng());
            // Make runs of predictable blocks: a solid opaque colour (as the engine makes it)
            // with a solid alpha, in the first 40 blocks of level 0.
            for (uint32_t b = 0; l == 0 && b < 40; ++b) {
                uint8_t* block = img.bits[0] + b * blockBytes;
                uint8_t* color = blockBytes == 16 ? block + 8 : block;
                if (alphaEnc == 2)
                    std::memset(block, b % 3 ? 0x77 : 0x00, 8);
                else if (format != GR_FORMAT_DXT1)
                    ImgDxtEncodeSolidAlpha(block, b % 3 ? 0x60 : 0);
                if (format != GR_FORMAT_DXTA)
                    ImgDxtEncodeSolidColor(color, 0xFF204080, format == GR_FORMAT_DXT1);
            }
        }
        const std::vector<uint8_t> file = Write(img, HTEX_MAGIC_HTEX);
        uint32_t total = HTEX_HEADER_BYTES;
        for (uint32_t l = 0; l < img.levels; ++l)
            total += 8 + img.Size(l);
        EXPECT_LT(file.size(), total) << format;
        uint32_t f, count;
        Coord2u dims;
        ImgLevels bits;
        ASSERT_TRUE(Read(file, &f, &dims, &count, &bits));
        EXPECT_EQ(f, format);
        EXPECT_EQ(count, img.levels);
        for (uint32_t l = 0; l < img.levels; ++l) {
            const uint32_t blocks = img.Size(l) / blockBytes;
            for (uint32_t b = 0; b < blocks; ++b) {
                const uint8_t* a = img.bits[l] + b * blockBytes;
                const uint8_t* c = bits[l] + b * blockBytes;
                if (std::memcmp(a, c, blockBytes) == 0)
                    continue;
                // A canonical re-encoding: the texels agree (DXTN and DXTA by their bytes).
                uint32_t ta[16], tc[16];
                const uint32_t mode = format == GR_FORMAT_DXTA ? 3 : 0;
                ImgDxtDecodeBlock(ta, a, alphaEnc, mode);
                ImgDxtDecodeBlock(tc, c, alphaEnc, mode);
                ASSERT_EQ(0, std::memcmp(ta, tc, sizeof(ta)))
                    << format << " level " << l << " block " << b;
            }
        }
        MemFree(bits);
    }
}

TEST(ImgHtexTest, TerrainBordersMirror) {
    std::mt19937 rng(17);
    Image img(GR_FORMAT_DXT3, {256, 256}, 2);
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < img.Size(l); ++i)
            img.bits[l][i] = uint8_t(rng());
    const std::vector<uint8_t> file = Write(img, HTEX_MAGIC_HTTX);
    EXPECT_EQ(ByteLoadLe32(file.data() + 16), uint32_t(HTEX_LEVEL_BORDERS));
    EXPECT_EQ(ByteLoadLe32(file.data() + 12), 8u + 3136u * 16);
    uint32_t f, count;
    Coord2u dims;
    ImgLevels bits;
    ASSERT_TRUE(Read(file, &f, &dims, &count, &bits));
    EXPECT_EQ(0, std::memcmp(bits[1], img.bits[1], img.Size(1)));
    // Decode level 0 and check the frame of every tile mirrors the pixels inside it.
    std::vector<uint32_t> px(256 * 256);
    for (uint32_t b = 0; b < 4096; ++b) {
        uint32_t t[16];
        ImgDxtDecodeBlock(t, bits[0] + 16 * b, 2, 0);
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < 4; ++i)
                px[(b / 64 * 4 + j) * 256 + b % 64 * 4 + i] = t[4 * j + i];
    }
    for (uint32_t y = 0; y < 256; y += 7)
        for (uint32_t p = 0; p < 8; ++p)
            for (uint32_t tile = 0; tile < 2; ++tile) {
                const uint32_t x0 = tile * 128;
                EXPECT_EQ(px[y * 256 + x0 + p], px[y * 256 + x0 + 15 - p]);
                EXPECT_EQ(px[y * 256 + x0 + 120 + p], px[y * 256 + x0 + 119 - p]);
            }
    MemFree(bits);
}

// A terrain tile is shipped coded and expanded by decoding and coding it again; the shipped
// bytes must be what the coder makes of the blocks, and must code back to themselves. The tile
// writer in tests/ codes the same blocks on its own.
TEST(ImgHtexTest, TerrainTilesCodeAsTheTileWriterCodesThem) {
    using maptest::Block;
    using maptest::SolidBlock;
    auto colourHalf = [](Block b, uint32_t word0, uint32_t indices) {
        ByteStoreLe32(b.data() + 8, word0);
        ByteStoreLe32(b.data() + 12, indices);
        return b;
    };
    auto hash = [](uint32_t l, uint32_t x, uint32_t y, uint32_t i) {
        uint32_t h = (l * 73856093u) ^ (x * 19349663u) ^ (y * 83492791u) ^ (i * 2654435761u);
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        return h ^ (h >> 15);
    };
    struct Case {
        const char* what;
        std::function<Block(uint32_t, uint32_t, uint32_t)> block;
        bool texelsKept; // false: the common colour is not one that codes to itself
    };
    const Case cases[] = {
        {"one colour with a diagonal stripe",
         [](uint32_t, uint32_t x, uint32_t y) {
             return SolidBlock((x + y) % 8 == 0 ? 0x2CA5 : 0x3DE7);
         },
         true},
        {"noise",
         [&](uint32_t l, uint32_t x, uint32_t y) {
             Block b;
             for (uint32_t i = 0; i < 16; ++i)
                 b[i] = uint8_t(hash(l, x, y, i));
             return b;
         },
         true},
        // Runs of alpha 0 (the most frequent, yet not the stored one), of two others as frequent
        // as each other, broken by mixed alpha;
        // colours that select an interpolated or a transparent entry next to the common one.
        {"alpha and colour runs",
         [&](uint32_t l, uint32_t x, uint32_t y) {
             static constexpr uint8_t alphas[4] = {0, 9, 0, 4};
             Block b = SolidBlock(0x8410, alphas[(x / 5 + y + l) % 4]);
             if ((x * 7 + y * 3) % 11 == 0)
                 b[3] = 0x3C;
             switch (hash(l, x, y, 0) % 6) {
             case 0:
                 return colourHalf(b, 0x0841u << 16 | 0xF81F, 0xAAAAAAAA); // c0 > c1, index 2
             case 1:
                 return colourHalf(b, 0xF81Fu << 16 | 0x0841, 0xAAAAAAAA); // c0 <= c1, average
             case 2:
                 return colourHalf(b, 0xF81Fu << 16 | 0x0841, 0xFFFFFFFF); // transparent
             case 3:
                 return colourHalf(b, 0x0841u << 16 | 0xF81F, 0x1B1B1B1B); // mixed indices
             default:
                 return b;
             }
         },
         true},
        // Two colours in equal measure: the smaller is the common one.
        {"a checkerboard of two colours",
         [](uint32_t, uint32_t x, uint32_t y) {
             return SolidBlock((x + y) % 2 ? 0x07E0 : 0x001F, 15);
         },
         true},
        // The common colour, (2 * c0 + c1) / 3 of these endpoints, is stored as the neighbour
        // it codes to, and comes back as that.
        {"a common colour that moves when coded",
         [&](uint32_t l, uint32_t x, uint32_t y) {
             const Block b = SolidBlock(0x4208, 15);
             return (x + y + l) % 3 ? colourHalf(b, 0x0184, 0xAAAAAAAA) : b;
         },
         false},
    };
    for (const Case& c : cases) {
        Image img(GR_FORMAT_DXT3, {256, 256}, 0);
        ASSERT_EQ(img.levels, 9u);
        for (uint32_t l = 0; l < img.levels; ++l) {
            const uint32_t n = maptest::LevelBlocks(256, l);
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                    std::memcpy(img.bits[l] + 16 * (y * n + x), c.block(l, x, y).data(), 16);
        }
        const rifftest::Bytes coded = maptest::CodedHttx(256, 9, c.block);
        EXPECT_EQ(Write(img, HTEX_MAGIC_HTTX), coded) << c.what;

        // The shipped form is level 0 alone; its expansion keeps it as the start of the file.
        const uint32_t firstRecord = ByteLoadLe32(coded.data() + 12);
        const std::vector<uint8_t> shipped(coded.begin(), coded.begin() + 12 + firstRecord);
        uint32_t format, count;
        Coord2u dims;
        ImgLevels bits;
        ASSERT_TRUE(Read(shipped, &format, &dims, &count, &bits)) << c.what;
        EXPECT_EQ(count, 1u) << c.what;
        CArray<uint8_t> again;
        ASSERT_TRUE(ImgHtexWrite(bits, format, dims, 1, HTEX_MAGIC_HTTX, &again)) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(again.Ptr(), again.Ptr() + again.Count()), shipped)
            << c.what;
        // Away from the tiles' borders the texels are the ones coded.
        for (uint32_t b = 0; c.texelsKept && b < 64 * 64; ++b) {
            auto inside = [](uint32_t v) { return v % 32 >= 2 && v % 32 < 30; };
            if (!inside(b % 64) || !inside(b / 64))
                continue;
            uint32_t want[16], got[16];
            ImgDxtDecodeBlock(want, img.bits[0] + 16 * b, 2, 0);
            ImgDxtDecodeBlock(got, bits[0] + 16 * b, 2, 0);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof(want))) << c.what << " block " << b;
        }
        MemFree(bits);
    }
}

TEST(ImgHtexTest, ProbeRefusesMalformedFiles) {
    Image six(GR_FORMAT_DXT5, {6, 6}, 4);
    for (uint32_t l = 0; l < 4; ++l)
        std::memset(six.bits[l], int(l + 1), six.Size(l));
    std::vector<uint8_t> file = Write(six, HTEX_MAGIC_HTEX);
    uint32_t f, count;
    Coord2u dims;
    ASSERT_TRUE(ImgHtexRead(file.data(), uint32_t(file.size()), &f, &dims, &count));
    EXPECT_EQ(count, 3u); // 6, 3, 1: the fourth record is ignored

    auto refused = [&](std::vector<uint8_t> bad) {
        return !ImgHtexRead(bad.data(), uint32_t(bad.size()), &f, &dims, &count);
    };
    EXPECT_TRUE(refused(std::vector<uint8_t>(file.begin(), file.begin() + 19)));
    std::vector<uint8_t> bad = file;
    bad[0] = 'X';
    EXPECT_TRUE(refused(bad));
    bad = file;
    bad[7] = '9';
    EXPECT_TRUE(refused(bad));
    bad = file;
    ByteStoreLe32(bad.data() + 12, 8);
    EXPECT_TRUE(refused(bad));
    bad = file;
    ByteStoreLe32(bad.data() + 16, 32);
    EXPECT_TRUE(refused(bad));
    bad = file;
    ByteStoreLe32(bad.data() + 12, 0xFFFFFFF0u);
    EXPECT_TRUE(refused(bad));
    bad = std::vector<uint8_t>(file.begin(), file.begin() + 24);
    EXPECT_TRUE(refused(bad)); // the record runs past the end
    bad = file;
    bad[8] = bad[9] = 0;
    EXPECT_TRUE(refused(bad)); // zero width
    bad = file;
    bad[8] = bad[9] = bad[10] = bad[11] = 0xFF; // 65535 x 65535 DXT5 is too large a block
    EXPECT_TRUE(refused(bad));
}

// Damaged files never make the decoder read or write out of bounds.
TEST(ImgHtexTest, MutatedFilesDecodeSafely) {
    std::mt19937 rng(23);
    Image img(GR_FORMAT_DXT1, {32, 32}, 0);
    for (uint32_t l = 0; l < img.levels; ++l)
        for (uint32_t i = 0; i < img.Size(l); ++i)
            img.bits[l][i] = i % 16 < 8 ? 0xFF : uint8_t(rng());
    const std::vector<uint8_t> file = Write(img, HTEX_MAGIC_HTEX);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bad = file;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e)
            bad[rng() % bad.size()] = uint8_t(rng());
        if (rng() % 4 == 0)
            bad.resize(rng() % bad.size());
        uint32_t f, count;
        Coord2u dims;
        ImgLevels bits;
        if (Read(bad, &f, &dims, &count, &bits))
            MemFree(bits);
    }
}

TEST(ImgHtexTest, WriterRefusals) {
    Image img(GR_FORMAT_ARGB8888, {4, 4}, 1);
    CArray<uint8_t> out;
    EXPECT_FALSE(ImgHtexWrite(img.bits, GR_FORMAT_ARGB8888, {4, 4}, 1, HTEX_MAGIC_HTEX, &out));
    EXPECT_FALSE(ImgHtexWrite(img.bits, GR_FORMAT_DXT1, {65536, 4}, 1, HTEX_MAGIC_HTEX, &out));
    EXPECT_FALSE(ImgHtexWrite(img.bits, GR_FORMAT_DXT1, {4, 4}, 0, HTEX_MAGIC_HTEX, &out));
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgHtexTest, BloatCompletesTheChain) {
    // A 16x16 DXT5 texture stored with its top level only.
    Image top(GR_FORMAT_DXT5, {16, 16}, 1);
    std::mt19937 rng(29);
    for (uint32_t b = 0; b < 16; ++b) {
        uint32_t texels[16];
        for (uint32_t& t : texels)
            t = rng();
        uint32_t words[4], count;
        ImgDxtEncodeBlock(words, &count, texels, 3, 0);
        for (uint32_t w = 0; w < 4; ++w)
            ByteStoreLe32(top.bits[0] + 16 * b + 4 * w, words[w]);
    }
    const std::vector<uint8_t> stored = Write(top, HTEX_MAGIC_HTEX);
    CArray<uint8_t> out;
    ImgHtexJob* job = nullptr;
    uint32_t calls = 0, result;
    do {
        result = ImgHtexBloat(uint32_t(stored.size()), stored.data(), &out, &job);
        ++calls;
    } while (job);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(calls, 1u + 1 + 4 + 4 + 1); // decode, convert, 4 rescales, 4 conversions, encode
    uint32_t f, count;
    Coord2u dims;
    ASSERT_TRUE(ImgHtexRead(out.Ptr(), out.Count(), &f, &dims, &count));
    EXPECT_EQ(count, 5u);
    // The stored level comes through unchanged.
    const uint32_t firstRecord = ByteLoadLe32(stored.data() + 12);
    EXPECT_EQ(0, std::memcmp(out.Ptr(), stored.data(), 12 + firstRecord));

    // In one call; a 1x1 texture encodes unchanged; undecodable data gives 0.
    CArray<uint8_t> once;
    EXPECT_EQ(ImgHtexBloat(uint32_t(stored.size()), stored.data(), &once, nullptr), 1u);
    EXPECT_EQ(once.Count(), out.Count());
    Image one(GR_FORMAT_DXT1, {1, 1}, 1);
    ImgDxtEncodeSolidColor(one.bits[0], 0xFF102030, true);
    const std::vector<uint8_t> small = Write(one, HTEX_MAGIC_HTEX);
    EXPECT_EQ(ImgHtexBloat(uint32_t(small.size()), small.data(), &once, nullptr), 1u);
    EXPECT_EQ(std::vector<uint8_t>(once.Ptr(), once.Ptr() + once.Count()), small);
    const uint8_t junk[24] = {'H', 'T', 'E', 'X'};
    job = nullptr;
    EXPECT_EQ(ImgHtexBloat(sizeof(junk), junk, &once, &job), 0u);
    EXPECT_EQ(job, nullptr);
}

// A level record must be long enough to describe every block of its level: the cheapest
// description is three bits per run of 18 blocks. Shorter records used to decode as zeros, so
// a file of a hundred bytes could make the expansion job fill and re-encode gigabytes.
TEST(ImgHtexTest, RecordsMustHoldTheirLevel) {
    auto file = [](const char* code, uint32_t w, uint32_t h, uint32_t dataBytes, uint32_t flags) {
        std::vector<uint8_t> f(12 + 8 + dataBytes, 0);
        ByteStoreLe32(f.data(), HTEX_MAGIC_HTEX);
        std::memcpy(f.data() + 4, code, 4);
        f[8] = uint8_t(w), f[9] = uint8_t(w >> 8), f[10] = uint8_t(h), f[11] = uint8_t(h >> 8);
        ByteStoreLe32(f.data() + 12, 8 + dataBytes);
        ByteStoreLe32(f.data() + 16, flags);
        return f;
    };
    struct Case {
        const char* code;
        Coord2u dims;
        uint32_t dataBytes, flags;
        bool accepted;
    };
    const Case cases[] = {
        {"DXT1", {64, 64}, 4, HTEX_LEVEL_TRANSPARENT, false}, // 256 blocks, 10 runs of 18
        {"DXT1", {64, 64}, 8, HTEX_LEVEL_TRANSPARENT, true},  // 21 runs
        {"DXT1", {4, 4}, 3, 0, false},                        // not one whole word
        {"DXT1", {4, 4}, 4, 0, true},
        {"DXT4", {65520, 1528}, 129, HTEX_LEVEL_ALPHA8 | HTEX_LEVEL_COLOR, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> f = file(c.code, c.dims.x, c.dims.y, c.dataBytes, c.flags);
        uint32_t format, count;
        Coord2u dims;
        EXPECT_EQ(ImgHtexRead(f.data(), uint32_t(f.size()), &format, &dims, &count), c.accepted)
            << c.code << " " << c.dims.x << "x" << c.dims.y << " " << c.dataBytes;
    }
    // A texture whose records can fill it, but whose four-byte working copy would pass the
    // allocator's limit, is refused by the job's first step rather than ending the program.
    const uint32_t words = (16384u / 4) * (65535u / 4 + 1) / 192 + 1;
    const std::vector<uint8_t> wide = file("DXT1", 65535, 16384, 4 * words, 0);
    {
        uint32_t format, count;
        Coord2u dims;
        ASSERT_TRUE(ImgHtexRead(wide.data(), uint32_t(wide.size()), &format, &dims, &count));
        CArray<uint8_t> out;
        EXPECT_EQ(ImgHtexBloat(uint32_t(wide.size()), wide.data(), &out, nullptr), 0u);
    }

    // The 149-byte file found by fuzzing is refused by the first step of the job.
    const std::vector<uint8_t> big = file("DXT4", 65520, 1528, 129, HTEX_LEVEL_ALPHA8);
    CArray<uint8_t> out;
    ImgHtexJob* job = nullptr;
    EXPECT_EQ(ImgHtexBloat(uint32_t(big.size()), big.data(), &out, &job), 0u);
    EXPECT_EQ(job, nullptr);
}

} // namespace
