/*
 * Checks the DDS reader and writer against headers built by hand and against each other. Header
 * makes the 128 bytes of an uncompressed file; a test then patches fields, appends level data and
 * calls Probe. The first tests pin down formats, level counts, header sizes and cube maps, the
 * round trip compares the bytes read back with those written, and the last test sends damaged
 * headers through the probe and the read.
 */
#include "img/imgdds.h"

#include "base/rtl/bytes.h"
#include "base/rtl/mem.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A hand-made header of an uncompressed file.
std::vector<uint8_t> Header(uint32_t width, uint32_t height, uint32_t pfFlags, uint32_t bits,
                            uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // Zero-filled, so the code at 84 agrees with the absent FourCC flag. No level count is flagged
    // either, which the probe takes as one level.
    std::vector<uint8_t> h(128, 0);
    std::memcpy(h.data(), "DDS ", 4);
    ByteStoreLe32(h.data() + 4, 124);
    ByteStoreLe32(h.data() + 8, 0x100F);
    ByteStoreLe32(h.data() + 12, height);
    ByteStoreLe32(h.data() + 16, width);
    ByteStoreLe32(h.data() + 76, 32);
    ByteStoreLe32(h.data() + 80, pfFlags);
    ByteStoreLe32(h.data() + 88, bits);
    ByteStoreLe32(h.data() + 92, r);
    ByteStoreLe32(h.data() + 96, g);
    ByteStoreLe32(h.data() + 100, b);
    ByteStoreLe32(h.data() + 104, a);
    return h;
}

bool Probe(const std::vector<uint8_t>& f, uint32_t* format, Coord2u* dims, uint32_t* levels,
           uint32_t* kind) {
    return ImgDdsRead(f.data(), uint32_t(f.size()), format, dims, levels, kind);
}

TEST(ImgDdsTest, PixelFormatsFromMasks) {
    uint32_t format, levels, kind;
    Coord2u dims;
    std::vector<uint8_t> f = Header(2, 2, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    // Four texels of three bytes; with one byte less no level would fit and the probe would fail.
    f.resize(128 + 12);
    ASSERT_TRUE(Probe(f, &format, &dims, &levels, &kind));
    EXPECT_EQ(format, GR_FORMAT_RGB888);
    EXPECT_EQ(kind, uint32_t(DDS_KIND_2D));
    f = Header(2, 2, 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    f.resize(128 + 16);
    ASSERT_TRUE(Probe(f, &format, &dims, &levels, &kind));
    EXPECT_EQ(format, GR_FORMAT_XRGB8888);
    // 0x41 adds the alpha flag to RGB. The colour masks are those of the XRGB case, so alpha alone
    // tells the two apart.
    f = Header(2, 2, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    f.resize(128 + 16);
    ASSERT_TRUE(Probe(f, &format, &dims, &levels, &kind));
    EXPECT_EQ(format, GR_FORMAT_ARGB8888);
    f = Header(2, 2, 0x40, 32, 0xFF, 0xFF00, 0xFF0000, 0); // swapped red and blue: no format
    f.resize(128 + 16);
    EXPECT_FALSE(Probe(f, &format, &dims, &levels, &kind));
    f = Header(2, 2, 0x80000, 16, 0xFF, 0xFF00, 0, 0);
    f.resize(128 + 8);
    ASSERT_TRUE(Probe(f, &format, &dims, &levels, &kind));
    EXPECT_EQ(format, GR_FORMAT_VU88);
}

TEST(ImgDdsTest, LevelCountsAndHeaderSize) {
    uint32_t format, levels, kind;
    Coord2u dims;
    // 16x16 ARGB 8888 saying nine levels but holding three.
    std::vector<uint8_t> f = Header(16, 16, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    // The added 0x20000 makes the probe look at the count stored at 28.
    ByteStoreLe32(f.data() + 8, 0x2100F);
    ByteStoreLe32(f.data() + 28, 9);
    // Room for three levels and 3 spare bytes; the next level, 2x2, would need 16.
    f.resize(128 + (256 + 64 + 16) * 4 + 3);
    ASSERT_TRUE(Probe(f, &format, &dims, &levels, &kind));
    EXPECT_EQ(levels, 3u);
    f.resize(128 + (256 + 64 + 16 + 4 + 1) * 4 + 100);
    ASSERT_TRUE(Probe(f, &format, &dims, &levels, &kind));
    EXPECT_EQ(levels, 5u); // capped at the chain
    // A count that is flagged but zero is refused, unlike one that is not flagged.
    ByteStoreLe32(f.data() + 28, 0);
    EXPECT_FALSE(Probe(f, &format, &dims, &levels, &kind));

    // A 120-byte header moves the data to byte 124.
    std::vector<uint8_t> g = Header(1, 1, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    ByteStoreLe32(g.data() + 4, 120);
    ByteStoreLe32(g.data() + 124, 0x11223344);
    ASSERT_TRUE(Probe(g, &format, &dims, &levels, &kind));
    uint32_t pixel = 0;
    uint8_t* lv[1] = {reinterpret_cast<uint8_t*>(&pixel)};
    ImgDdsReadBits(g.data(), uint32_t(g.size()), format, dims, 1, lv, nullptr);
    EXPECT_EQ(pixel, 0x11223344u);
    ByteStoreLe32(g.data() + 4, 121);
    EXPECT_FALSE(Probe(g, &format, &dims, &levels, &kind));
    // Large enough to pass the check of the header size, so it is the measuring of the levels that
    // finds no room.
    ByteStoreLe32(g.data() + 4, 0xFFFFFFF0u); // data would start past the end
    EXPECT_FALSE(Probe(g, &format, &dims, &levels, &kind));
}

TEST(ImgDdsTest, CubeMaps) {
    uint32_t format, levels, kind;
    Coord2u dims;
    std::vector<uint8_t> f = Header(4, 4, 0x4, 0, 0, 0, 0, 0);
    std::memcpy(f.data() + 84, "DXT1", 4);
    ByteStoreLe32(f.data() + 112, 0x200 | 0xFC00);
    // One 8-byte block for each face, filled with the face's number, so that a wrong face order
    // would show.
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < 8; ++i)
            f.push_back(uint8_t(face));
    ASSERT_TRUE(Probe(f, &format, &dims, &levels, &kind));
    EXPECT_EQ(kind, uint32_t(DDS_KIND_CUBE));
    ImgLevels* faces = ImgMemAllocCube(format, dims, levels);
    ASSERT_TRUE(ImgDdsReadCube(f.data(), uint32_t(f.size()), format, dims, levels, faces));
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(faces[face][0][7], face);
    // 175 of 176 bytes: the sixth chain lacks its last byte, and the whole read fails.
    std::vector<uint8_t> cut(f.begin(), f.end() - 1);
    EXPECT_FALSE(ImgDdsReadCube(cut.data(), uint32_t(cut.size()), format, dims, levels, faces));
    MemFree(faces);
    // 0x7C00 drops one of the six face bits.
    ByteStoreLe32(f.data() + 112, 0x200 | 0x7C00);
    EXPECT_FALSE(Probe(f, &format, &dims, &levels, &kind));
}

TEST(ImgDdsTest, WriteReadBackEveryFormat) {
    std::mt19937 rng(31);
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        // The sides differ, so one reaches a single texel before the other, and the lower levels
        // are smaller than a 4x4 block.
        const Coord2u dims = {8, 4};
        uint32_t* palette = nullptr;
        ImgLevels img = ImgMemAlloc(format, dims, 0, &palette);
        const uint32_t count = ImgCalcLevelCount(dims);
        for (uint32_t l = 0; l < count; ++l)
            for (uint32_t i = 0; i < ImgFmtCalcLevelSize(format, dims, l); ++i)
                img[l][i] = uint8_t(rng());
        CArray<uint8_t> out;
        const bool written = ImgDdsWrite(img, palette, format, dims, count, &out);
        EXPECT_EQ(written, format != GR_FORMAT_P8) << format;
        uint32_t f, levels, kind;
        Coord2u d;
        // When the write was refused, out holds no file, and the short circuit skips the probe.
        const bool read = written && ImgDdsRead(out.Ptr(), out.Count(), &f, &d, &levels, &kind);
        // R32F is written, but the probe is expected to find no format for it.
        EXPECT_EQ(read, written && format != GR_FORMAT_R32F) << format;
        if (read) {
            EXPECT_EQ(f, format);
            EXPECT_EQ(levels, count);
            ImgLevels back = ImgMemAlloc(f, d, levels, nullptr);
            ImgDdsReadBits(out.Ptr(), out.Count(), f, d, levels, back, nullptr);
            for (uint32_t l = 0; l < count; ++l)
                EXPECT_EQ(0, std::memcmp(back[l], img[l], ImgFmtCalcLevelSize(format, dims, l)));
            MemFree(back);
        }
        MemFree(img);
    }
}

TEST(ImgDdsTest, MutatedHeadersAreSafe) {
    std::mt19937 rng(37);
    std::vector<uint8_t> f = Header(16, 8, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    ByteStoreLe32(f.data() + 8, 0x2100F);
    ByteStoreLe32(f.data() + 28, 5);
    f.resize(128 + (128 + 32 + 8 + 2 + 1) * 4);
    // The loop holds no expectations: an access out of bounds has to show itself as a crash.
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bad = f;
        // Replaces one header byte, perhaps by the same value; about a third of the rounds also
        // cut the file short.
        bad[rng() % 128] = uint8_t(rng());
        if (rng() % 3 == 0)
            bad.resize(rng() % bad.size());
        uint32_t format, levels, kind;
        Coord2u dims;
        if (!Probe(bad, &format, &dims, &levels, &kind))
            continue;
        // Allocated from what the probe reported, not from the intact header, since the read goes
        // by the same values.
        ImgLevels img = ImgMemAlloc(format, dims, 0, nullptr);
        ImgDdsReadBits(bad.data(), uint32_t(bad.size()), format, dims, levels, img, nullptr);
        MemFree(img);
    }
}

} // namespace
