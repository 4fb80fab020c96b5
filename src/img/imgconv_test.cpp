// Every registered converter run once over a fixed pseudo-random rectangle, its whole
// destination buffer (row padding included) pinned by CRC-32. Any change to a converter's
// arithmetic, to what it reads or to how far it writes shows here as a changed checksum.
#include "img/imgblt.h"
#include "img/imgfmt.h"

#include "base/rtl/crc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Runs each converter that ImgBltFindConverter returns on repeatable random input and compares a
// checksum of the result with a stored answer. ConvChecksum builds the images, palettes and
// inverse table from a generator seeded by the key, calls the converter and sums the destination.
// The test walks all combinations of operation, destination and source, looks each one up in
// s_convGolden, and finally checks that the converters found, those registered and the stored
// answers agree in number.
struct ConvGolden {
    uint32_t dest, source, op, crc;
};

// Known answers, one per registered key.
constexpr ConvGolden s_convGolden[] = {
    // {destination, source, operation, CRC-32}
    {0, 0, 0, 0x515F2749},   {0, 1, 0, 0xAADE1827},   {0, 2, 0, 0x41AED65C},
    {0, 3, 0, 0xEE313E87},   {0, 4, 0, 0xAEC0BAC0},   {0, 5, 0, 0x5939380A},
    {0, 6, 0, 0x59714487},   {0, 7, 0, 0x390AFD4A},   {0, 8, 0, 0x6CE55B4C},
    {0, 9, 0, 0x5C9DC28C},   {0, 10, 0, 0x1A3AF83F},  {0, 11, 0, 0x6A615C05},
    {0, 12, 0, 0xC10A4F62},  {0, 13, 0, 0x9EB2F4A9},  {0, 14, 0, 0x4E1F5FBE},
    {0, 15, 0, 0x28458860},  {0, 16, 0, 0xBBEA3330},  {0, 17, 0, 0xFB377AF8},
    {0, 18, 0, 0x735A9200},  {0, 19, 0, 0x9F09A542},  {0, 20, 0, 0xC8F7B7F0},
    {0, 21, 0, 0x8BBF68EE},  {0, 22, 0, 0xBD98EE2A},  {1, 0, 0, 0x1E7A7374},
    {1, 1, 0, 0x9E86EBE2},   {2, 0, 0, 0x3FF9A6B9},   {2, 2, 0, 0xC2192007},
    {2, 12, 0, 0xDBD1B534},  {2, 16, 0, 0x61EB0B8F},  {2, 17, 0, 0xC2E47127},
    {2, 18, 0, 0x75A5225C},  {2, 19, 0, 0x3E29EBD0},  {2, 20, 0, 0x08EA08CA},
    {3, 0, 0, 0x22DC3D69},   {3, 3, 0, 0x16947519},   {3, 15, 0, 0xE833FCAE},
    {4, 0, 0, 0x03A500B2},   {4, 4, 0, 0x807B326F},   {4, 13, 0, 0x321B5EDC},
    {5, 0, 0, 0x1CDBD8FD},   {5, 5, 0, 0x977B6DFD},   {5, 11, 0, 0x38B11B4D},
    {5, 15, 0, 0x3278D594},  {5, 21, 0, 0xCF3BB7E1},  {6, 0, 0, 0xF6169B54},
    {6, 6, 0, 0x44A3693D},   {7, 7, 0, 0x05DBB13A},   {8, 0, 0, 0x2756B684},
    {8, 8, 0, 0x7676B7ED},   {9, 0, 0, 0xFE6B1402},   {9, 9, 0, 0xA73D73A1},
    {10, 0, 0, 0x93BCB4D5},  {10, 10, 0, 0x041F7961}, {11, 0, 0, 0x6434DC2C},
    {11, 11, 0, 0x28F7E926}, {11, 15, 0, 0x282CDD7D}, {12, 0, 0, 0x0305A8A7},
    {12, 12, 0, 0xF63B0174}, {12, 15, 0, 0x2B9BEE66}, {13, 0, 0, 0xABC04F0A},
    {13, 13, 0, 0xDACA2259}, {14, 0, 0, 0x3353C1D9},  {14, 14, 0, 0x8B46A710},
    {15, 0, 0, 0x09111B66},  {15, 15, 0, 0xE63DDBA8}, {15, 17, 0, 0x2026FAA5},
    {15, 21, 0, 0x7C6A0A34}, {16, 0, 0, 0xFE6D4CC0},  {16, 16, 0, 0x160400A5},
    {17, 0, 0, 0x0486764B},  {17, 15, 0, 0x28FF9775}, {17, 17, 0, 0x2DB72F77},
    {17, 19, 0, 0xEB1DE1F0}, {18, 0, 0, 0x1872D742},  {18, 18, 0, 0x1DDDAFDE},
    {19, 0, 0, 0xBDC455C2},  {19, 2, 0, 0x04106926},  {19, 15, 0, 0xAB91A93F},
    {19, 19, 0, 0x913479F1}, {19, 20, 0, 0x82FF803D}, {20, 0, 0, 0xB8E82627},
    {20, 20, 0, 0xB00CFF62}, {21, 0, 0, 0x7D46D832},  {21, 21, 0, 0x89FF01ED},
    {22, 0, 0, 0xEA01E4CC},  {22, 22, 0, 0xE938293C}, {0, 0, 1, 0x9A6D5879},
    {1, 0, 1, 0x7891E98C},   {1, 1, 1, 0xEEEADAF3},   {2, 0, 1, 0x12FAE7AD},
    {2, 2, 1, 0xD0722ECA},   {3, 0, 1, 0xA8012E17},   {3, 3, 1, 0x1B56EF89},
    {4, 0, 1, 0xFC0284C7},   {4, 4, 1, 0x68FA3AE3},   {5, 0, 1, 0x109CC266},
    {5, 5, 1, 0x0F5EBEAC},   {6, 0, 1, 0x8D61D966},   {6, 6, 1, 0xB092CD96},
    {8, 0, 1, 0x739348BD},   {8, 8, 1, 0x731A16D5},   {9, 0, 1, 0x9AE3CA27},
    {9, 9, 1, 0x3BBDB134},   {10, 0, 1, 0xAE5DC9D3},  {10, 10, 1, 0x9118FADB},
    {11, 0, 1, 0xC472BACE},  {11, 11, 1, 0xA2F674A7}, {12, 0, 1, 0xB72D4CA9},
    {12, 12, 1, 0x9A793395}, {13, 0, 1, 0x348200D3},  {13, 13, 1, 0xA691045E},
    {14, 14, 1, 0x2085EDF5}, {15, 0, 1, 0x0D2664CD},  {15, 15, 1, 0x7B806E65},
    {15, 16, 1, 0xF8704192}, {15, 17, 1, 0x5644322B}, {16, 0, 1, 0xA2B40291},
    {16, 16, 1, 0x2A540CB4}, {17, 0, 1, 0x65CEAA0F},  {17, 16, 1, 0xFD78FF11},
    {17, 17, 1, 0x60D01158}, {18, 0, 1, 0x86F056EC},  {18, 18, 1, 0x7DDF3E20},
    {19, 0, 1, 0x6F3EC5E8},  {19, 2, 1, 0xFCD70B8D},  {19, 19, 1, 0xA83C9DEB},
    {20, 0, 1, 0x6F86A168},  {20, 20, 1, 0xBC5CAEB2}, {21, 0, 1, 0x17DBE397},
    {21, 21, 1, 0xB6BD89B2}, {15, 0, 2, 0x0C5EFAE4},  {15, 0, 3, 0xB4594027},
    {15, 15, 3, 0x9C1065A9}, {15, 19, 3, 0xC4A42741}, {16, 0, 3, 0x28B0EDF5},
    {16, 16, 3, 0x55101920}, {17, 0, 3, 0x62981F53},  {17, 16, 3, 0x429EB131},
    {17, 17, 3, 0x555FA5C4}, {18, 0, 3, 0xF5B9EC6B},  {18, 18, 3, 0xD6E02576},
    {19, 0, 3, 0x9BE9D53D},  {19, 19, 3, 0x19591D57}, {20, 0, 3, 0x1B2B57A4},
    {21, 0, 3, 0x78D23E7D},  {15, 0, 4, 0x14145BE9},  {15, 15, 4, 0x92509847},
    {17, 0, 4, 0x54DA007B},  {17, 17, 4, 0xF4071117}, {17, 20, 4, 0x40A3DFC2},
    {19, 0, 4, 0xAAD8F316},  {19, 19, 4, 0x1C94EA49}, {19, 20, 4, 0xFDB6CBCE},
    {19, 19, 5, 0xD5CBB2B1},
};

// Depends on the block formats being numbered without a gap from DXT1 to DXTN; a format added
// between them would be treated as a block format too.
bool ConvIsBlock(uint32_t format) {
    return format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN;
}

// Bytes of one row (of pixels, or of 4x4 blocks) `width` pixels wide.
size_t ConvRowBytes(uint32_t format, uint32_t width) {
    const uint32_t bits = ImgFmtGetBitCount(format);
    // Sixteen texels at `bits` each are bits * 16 / 8 = bits * 2 bytes. A 4-bit format 12 pixels
    // wide takes 3 blocks of 8 bytes, or 24.
    if (ConvIsBlock(format))
        return size_t((width + 3) / 4) * bits * 2; // 16 texels a block
    return size_t(width) * bits / 8;
}

// Block formats store one row per four pixel rows, rounded up, so a height of 8 needs 2.
uint32_t ConvRows(uint32_t format, uint32_t height) {
    return ConvIsBlock(format) ? (height + 3) / 4 : height;
}

// The destination buffer's CRC-32 after one run of the converter of (dest, source, op).
uint32_t ConvChecksum(const ImgBltConverter& c) {
    const bool block = ConvIsBlock(c.destFormat) || ConvIsBlock(c.sourceFormat);
    // Block formats get whole blocks. The others get odd sizes, so that a loop working on several
    // pixels at once has a remainder to deal with.
    const Coord2u dims = block ? Coord2u{12, 8} : Coord2u{13, 7};
    // Seeding from the key gives each converter its own input, independent of the order in which
    // they run. The standard fixes the output of mt19937, so the stored answers hold across
    // library implementations.
    std::mt19937 rng(c.destFormat * 1000 + c.sourceFormat * 10 + c.operation);

    // Pitches a little longer than the rows, so that a converter writing past its row shows.
    const int32_t sourcePitch = int32_t(ConvRowBytes(c.sourceFormat, dims.x) + 8);
    // The two paddings differ, so a converter that mixes up its pitches is likely to show too.
    const int32_t destPitch = int32_t(ConvRowBytes(c.destFormat, dims.x) + 12);
    std::vector<uint8_t> source(size_t(sourcePitch) * ConvRows(c.sourceFormat, dims.y));
    std::vector<uint8_t> dest(size_t(destPitch) * ConvRows(c.destFormat, dims.y));
    // Random bits would often form NaNs or enormous floats, so this source gets values from 0 to 1
    // in steps of 0.001.
    if (c.sourceFormat == GR_FORMAT_R32F) {
        for (size_t i = 0; i + 4 <= source.size(); i += 4) {
            const float v = float(rng() % 1001) / 1000.0f;
            std::memcpy(&source[i], &v, 4);
        }
    } else {
        for (uint8_t& b : source)
            b = uint8_t(rng());
    }
    // The destination starts out random because blends read it, and because stray writes into the
    // padding would then change the checksum. The order of the draws is part of the answers:
    // moving or adding one alters all the data after it.
    for (uint8_t& b : dest)
        b = uint8_t(rng());
    std::vector<uint32_t> sourcePalette(256), destPalette(256);
    // Palette words are random in all 32 bits, so their alphas fall on both sides of the threshold
    // in BlendP8.
    for (uint32_t& w : sourcePalette)
        w = rng();
    for (uint32_t& w : destPalette)
        w = rng();
    // This is no true inverse of the palette. Random entries are enough to pin down which one a
    // converter looks up.
    std::vector<uint8_t> inverse(65537);
    for (uint8_t& b : inverse)
        b = uint8_t(rng());

    // Both palettes and the inverse table are passed to every converter, including those that
    // ignore them.
    c.convert(dest.data(), destPalette.data(), inverse.data(), destPitch, source.data(),
              sourcePalette.data(), sourcePitch, &dims);
    return CrcCompute(0, dest.data(), dest.size());
}

TEST(ImgConvTest, EveryConverterKeepsItsKnownOutput) {
    uint32_t seen = 0;
    for (uint32_t op = 0; op < IMG_BLT_OPERATIONS; ++op)
        for (uint32_t d = 0; d < GR_FORMATS; ++d)
            for (uint32_t s = 0; s < GR_FORMATS; ++s) {
                const ImgBltConverter* c = ImgBltFindConverter(d, s, op);
                // A null result means that no converter exists for this combination, which is not
                // an error.
                if (!c)
                    continue;
                // Counted before the answer is looked up, so a missing answer does not also upset
                // the comparison with the registered count.
                ++seen;
                const uint32_t crc = ConvChecksum(*c);
                const ConvGolden* want = nullptr;
                for (const ConvGolden& g : s_convGolden)
                    if (g.dest == d && g.source == s && g.op == op)
                        want = &g;
                if (!want) {
                    // The message has the form of a table entry, ready to paste. std::hex comes
                    // after the three indices so that they print in decimal. The failure is not
                    // fatal, so one run lists every missing entry.
                    ADD_FAILURE() << "no known answer: {" << d << ", " << s << ", " << op << ", 0x"
                                  << std::hex << crc << "},";
                    continue;
                }
                EXPECT_EQ(crc, want->crc) << d << " from " << s << " op " << op;
            }
    // Catches registered converters that the lookup never returns, such as one with a key outside
    // the loops' ranges.
    EXPECT_EQ(seen, ImgBltConverterCount());
    // Catches leftover answers whose converter is gone, as well as an answer listed twice.
    EXPECT_EQ(seen, sizeof(s_convGolden) / sizeof(s_convGolden[0]));
}

} // namespace
