/*
 * Checks the image front by building small images in memory, passing them through its decoders,
 * writers and converters, and comparing single pixels whose values can be worked out by hand.
 * Source files for the decoders come from the image library's own writers, or from header bytes
 * set by hand, so decoding is tested apart from the choice of writer. The file tests run on a
 * memory disk that their fixture puts in place of the real one. The last test compares the
 * converter registries with the image library's own lookups.
 */
#include "gr/teximage.h"

#include "base/rtl/bytes.h"
#include "base/rtl/mem.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "gr/convreg.h"
#include "img/imgblt.h"
#include "img/imgdds.h"
#include "img/imgfile.h"
#include "img/imgflip.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 16x8 P 8 image whose palette is opaque grey ramps, index = x + y.
struct PalImage {
    uint8_t** bits;
    uint32_t* palette = nullptr;
    PalImage() {
        // The palette comes from the same allocation call as the bits, and the destructor's one
        // free of the bits releases both.
        bits = ImgMemAlloc(GR_FORMAT_P8, {16, 8}, 1, &palette);
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000 | i << 16 | i << 8 | i;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                bits[0][y * 16 + x] = uint8_t(x + y);
    }
    ~PalImage() { MemFree(bits); }
};

// Calls the library's writer directly. A failed write is recorded without stopping here; the
// caller's asserted decode then ends the test.
void BmpOf(const PalImage& image, CArray<uint8_t>* file) {
    EXPECT_TRUE(ImgBmpWrite(image.bits, image.palette, GR_FORMAT_P8, {16, 8}, 1, false, file));
}

TEST(GrImageTest, PalettedImagesBecomeDirectUnlessThePaletteIsAskedFor) {
    PalImage image;
    CArray<uint8_t> file;
    BmpOf(image, &file);

    uint8_t** bits = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ASSERT_EQ(GrImageDecode(file.Count(), file.Ptr(), &bits, &palette, &format, &dims, &levels),
              1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_P8));
    ASSERT_TRUE(palette);
    // Entry 7 is 0xFF000000 | 7 << 16 | 7 << 8 | 7, so the palette has come through the file with
    // opaque alpha.
    EXPECT_EQ(palette[7], 0xFF070707u);
    // Pixel x = 5, y = 3 holds index 5 + 3 = 8.
    EXPECT_EQ(bits[0][3 * 16 + 5], 8);
    GrImageFree(bits);

    // Without the palette: an opaque palette gives RGB 888, converted from the indices.
    ASSERT_EQ(GrImageDecode(file.Count(), file.Ptr(), &bits, nullptr, &format, &dims, &levels), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB888));
    EXPECT_EQ(dims.x, 16u);
    EXPECT_EQ(dims.y, 8u);
    // Three bytes a pixel put x = 5, y = 3 at byte 159. Its index 8 names the grey 0x080808, so
    // the three checks hold whatever the channel order.
    const uint8_t* pixel = bits[0] + (3 * 16 + 5) * 3;
    EXPECT_EQ(pixel[0], 8);
    EXPECT_EQ(pixel[1], 8);
    EXPECT_EQ(pixel[2], 8);
    GrImageFree(bits);

    // Only the format asked for: the palette is still read to choose it.
    format = 0;
    ASSERT_EQ(GrImageDecode(file.Count(), file.Ptr(), nullptr, nullptr, &format, nullptr, nullptr),
              1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB888));
}

TEST(GrImageTest, UnknownOrEmptyDataDecodesAsNothingWithClearedOutputs) {
    const uint8_t junk[64] = {1, 2, 3, 4, 5};
    struct Case {
        uint32_t bytes;
        const void* data;
    };
    // In turn: no bytes, no data, contents of no known type, and the tag "HTEX" cut one byte
    // short.
    for (const Case& c : {Case{0, junk}, Case{64, nullptr}, Case{64, junk}, Case{3, "HTE"}}) {
        // The outputs start with values that a failed decode must overwrite; a decoder that
        // returned early without clearing them would be caught. The pointer is a mere marker and
        // is never followed.
        uint8_t** bits = reinterpret_cast<uint8_t**>(1);
        uint32_t format = 0, levels = 9;
        Coord2u dims = {5, 5};
        EXPECT_EQ(GrImageDecode(c.bytes, c.data, &bits, nullptr, &format, &dims, &levels), 0u);
        EXPECT_EQ(bits, nullptr);
        EXPECT_EQ(format, uint32_t(GR_FORMATS));
        EXPECT_EQ(dims.x, 0u);
        EXPECT_EQ(levels, 0u);
    }
}

TEST(GrImageTest, CubeDecodingTakesDdsCubeMapsOnly) {
    const Coord2u dims = {8, 8};
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    const uint32_t levels = ImgCalcLevelCount(dims);
    // Only level 0 is filled, all 8 * 8 = 64 pixels; the smaller levels go into the file as
    // allocated and are not compared.
    for (uint32_t i = 0; i < 64; ++i)
        reinterpret_cast<uint32_t*>(image[0])[i] = 0xFF102030;
    CArray<uint8_t> dds;
    ASSERT_TRUE(ImgDdsWrite(image, nullptr, GR_FORMAT_ARGB8888, dims, levels, &dds));
    uint8_t*** faces = nullptr;
    uint32_t format = 0;
    // The file is a valid DDS but carries no cube flags, so the cube decoder must refuse it and
    // clear its outputs.
    EXPECT_EQ(GrImageDecodeCube(dds.Count(), dds.Ptr(), &faces, &format, nullptr, nullptr), 0u);
    EXPECT_EQ(faces, nullptr);
    EXPECT_EQ(format, uint32_t(GR_FORMATS));
    // The same file decodes as a 2-D image.
    uint8_t** bits = nullptr;
    ASSERT_EQ(GrImageDecode(dds.Count(), dds.Ptr(), &bits, nullptr, &format, nullptr, nullptr), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB8888));
    EXPECT_EQ(reinterpret_cast<uint32_t*>(bits[0])[63], 0xFF102030u);
    GrImageFree(bits);
    MemFree(image);
}

// A paletted file whose own chain fits one block but whose direct-colour copy (four bytes a
// pixel) would not: without the palette asked for, the decode is refused instead of failing
// the allocator's limit. A cube header whose six faces are not in the file allocates nothing.
TEST(GrImageTest, DecodesThatCouldNotAllocateTheirResultAreRefused) {
    // Run-length data can code at most 128 pixels a byte, so the file carries enough of it to
    // be believed; its first code ends the bitmap.
    std::vector<uint8_t> bmp(54 + 1024 + 30000ull * 30000 / 128, 0);
    // The header is 14 + 40 = 54 bytes, the palette 256 * 4 = 1024, and the least believable
    // run-length data 900,000,000 / 128 = 7,031,250 bytes.
    bmp[0] = 'B', bmp[1] = 'M';
    ByteStoreLe32(&bmp[2], uint32_t(bmp.size()));
    ByteStoreLe32(&bmp[10], 54 + 1024);
    ByteStoreLe32(&bmp[14], 40);
    ByteStoreLe32(&bmp[18], 30000);
    ByteStoreLe32(&bmp[22], 30000);
    ByteStoreLe32(&bmp[26], 1 | 8 << 16); // one plane, 8 bits
    ByteStoreLe32(&bmp[30], 1);            // 8-bit run lengths: end of bitmap at once
    ByteStoreLe32(&bmp[46], 256);
    // The data begins with the byte pair 0, 1, the run-length code for end of bitmap; the zero
    // before the 1 is there from the vector's fill.
    bmp[54 + 1024 + 1] = 1;
    // Both checks guard the premise of the test. A full chain takes about a third more than level
    // 0: some 1.2 billion bytes at one byte a pixel, but 4.8 billion at four.
    ASSERT_TRUE(ImgMemFits(GR_FORMAT_P8, {30000, 30000}, 0));
    ASSERT_FALSE(ImgMemFits(GR_FORMAT_ARGB8888, {30000, 30000}, 0));
    uint8_t** bits = nullptr;
    uint32_t format = 0;
    EXPECT_EQ(GrImageDecode(uint32_t(bmp.size()), bmp.data(), &bits, nullptr, &format, nullptr,
                            nullptr),
              0u);
    EXPECT_EQ(bits, nullptr);
    // Asked for its dims alone, the file allocates nothing and is an image.
    Coord2u size = {0, 0};
    EXPECT_EQ(GrImageDecode(uint32_t(bmp.size()), bmp.data(), nullptr, nullptr, nullptr, &size,
                            nullptr),
              1u);
    EXPECT_EQ(size.x, 30000u);

    const Coord2u dims = {8, 8};
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    CArray<uint8_t> dds;
    ASSERT_TRUE(ImgDdsWrite(image, nullptr, GR_FORMAT_ARGB8888, dims, 1, &dds));
    MemFree(image);
    // Offset 112 is the second capabilities field, counting the 4-byte magic: 0x200 marks a cube
    // map and 0xFC00 sets the six face bits. The file still holds one face, so the first decode
    // must fail.
    ByteStoreLe32(dds.Ptr() + 112, 0x200 | 0xFC00); // a cube map of all six faces
    uint8_t*** faces = nullptr;
    EXPECT_EQ(GrImageDecodeCube(dds.Count(), dds.Ptr(), &faces, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(faces, nullptr);
    // One 8x8 face of 32-bit pixels with a single level is 8 * 8 * 4 = 256 bytes. The added bytes
    // need no particular value, since no pixel is compared.
    dds.SetCount(dds.Count() + 5 * 256); // the other five faces
    ASSERT_EQ(GrImageDecodeCube(dds.Count(), dds.Ptr(), &faces, nullptr, nullptr, nullptr), 1u);
    // The six faces and their levels are one block, released by one call.
    MemFree(faces);
}

class GrImageFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // Resetting before the install keeps files stored by one test from being seen by the next.
        archtest::Disk().Reset();
        ExeDiskInstall(&archtest::MemDiskProcs());
    }
    // Runs even when an assertion has ended the test body early, so the memory disk does not stay
    // installed for later tests.
    void TearDown() override { ExeDiskInstall(nullptr); }
};

TEST_F(GrImageFileTest, WritersAreChosenByExtension) {
    PalImage image;
    // An older, longer file of the same name is replaced whole.
    archtest::SetFile("/mem/shot.TGA", archtest::Bytes(100000, 0xEE));
    ASSERT_TRUE(
        GrImageSaveFile(u"/mem/shot.TGA", image.bits, image.palette, GR_FORMAT_P8, {16, 8}, 1));
    const archtest::Bytes stored = archtest::GetFile("/mem/shot.TGA");
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ASSERT_TRUE(ImgTgaRead(stored.data(), uint32_t(stored.size()), &format, &dims, &levels));
    EXPECT_EQ(dims.x, 16u);
    EXPECT_EQ(dims.y, 8u);
    // Loading goes by contents, not by the name, and accepts null for the outputs not wanted.
    EXPECT_EQ(GrImageLoadFile(u"/mem/shot.TGA", nullptr, nullptr, &format, nullptr, nullptr), 1u);

    CArray<uint8_t> bytes;
    struct Case {
        const char16_t* name;
        bool written;
    };
    // The extension is what follows the last dot: a dot in a directory name does no harm, and
    // "a.tga.old" counts as "old". A name without a dot is taken whole, so "pcx" is written and
    // "a" is not.
    for (const Case& c : {Case{u"dir.v2/a.bmp", true}, Case{u"a.RLE", true}, Case{u"pcx", true},
                          Case{u"a.gif", false}, Case{u"a.tga.old", false}, Case{u"a", false}}) {
        EXPECT_EQ(
            GrImageEncode(&bytes, c.name, image.bits, image.palette, GR_FORMAT_P8, {16, 8}, 1),
            c.written);
    }
    // An unknown extension must fail without leaving a file behind.
    EXPECT_FALSE(
        GrImageSaveFile(u"/mem/a.gif", image.bits, image.palette, GR_FORMAT_P8, {16, 8}, 1));
    EXPECT_TRUE(archtest::GetFile("/mem/a.gif").empty());
    // A file that does not open decodes as nothing.
    EXPECT_EQ(GrImageLoadFile(u"/mem/none.tga", nullptr, nullptr, &format, nullptr, nullptr), 0u);
}

TEST(GrImageTest, MipsAreGeneratedDownToOnePixel) {
    const Coord2u dims = {64, 64};
    uint8_t** bits = GrImageAlloc(GR_FORMAT_RGB565, dims, 0, nullptr);
    for (uint32_t i = 0; i < 64 * 64; ++i)
        reinterpret_cast<uint16_t*>(bits[0])[i] = 0xF800;
    // Marks the first pixel of levels 1 to 6 with another colour, so that a level the generator
    // skips shows up below.
    for (uint32_t level = 1; level < 7; ++level)
        reinterpret_cast<uint16_t*>(bits[level])[0] = 0x1234;
    // One level is provided and 0 asks for the full chain: 32, 16, 8, 4, 2 and 1 pixels a side.
    // Reducing a uniform image must leave its colour exact, whatever the filter's weights or
    // sharpness.
    GrImageGenerateMips(bits, nullptr, GR_FORMAT_RGB565, dims, 1, 0, 0.5f);
    for (uint32_t level = 1; level < 7; ++level)
        EXPECT_EQ(reinterpret_cast<uint16_t*>(bits[level])[0], 0xF800) << level;
    EXPECT_EQ(GrImageCalcLevelCount(dims), 7u);
    GrImageFree(bits);
}

TEST(GrImageTest, ScaleConvertsThroughArgb) {
    uint16_t source[16];
    // All six green bits are set and no others, so the colour must survive widening to eight bits
    // a channel, resampling and packing again.
    for (uint16_t& p : source)
        p = 0x07E0; // green
    uint16_t dest[4] = {};
    GrImageScale(reinterpret_cast<uint8_t*>(dest), nullptr, GR_FORMAT_RGB565, {2, 2},
                 reinterpret_cast<uint8_t*>(source), nullptr, GR_FORMAT_RGB565, {4, 4}, 0.5f);
    for (uint16_t p : dest)
        EXPECT_EQ(p, 0x07E0);
}

TEST(GrImageDeathTest, RectangleBlitsIntoBlocksMustBeBlockAligned) {
    uint8_t** dest = GrImageAlloc(GR_FORMAT_DXT5, {16, 16}, 1, nullptr);
    uint8_t** source = GrImageAlloc(GR_FORMAT_ARGB8888, {16, 16}, 1, nullptr);
    // DXT5 blocks are 4 pixels wide, so x = 2 gives (2 | 16) & 3 = 2 and trips the assertion. The
    // pattern matches the assertion's own text and must change with it. The call dies in a child
    // process, which leaves both blocks here to be freed.
    EXPECT_DEATH(GrImageBlt(dest, nullptr, GR_FORMAT_DXT5, {2, 0}, {16, 16}, source, nullptr,
                            GR_FORMAT_ARGB8888, {0, 0, 8, 8}, {16, 16}, 1, 0),
                 "!\\(\\(destPos.x \\| destDims.x\\) & \\(destBlock.x - 1\\)\\)");
    // A paletted destination needs a palette to match colours against; the missing one must be
    // caught before any pixel is written.
    EXPECT_DEATH(GrImageBlt(dest, nullptr, GR_FORMAT_P8, source, nullptr, GR_FORMAT_ARGB8888,
                            {16, 16}, 1, 0),
                 "destPalette");
    GrImageFree(dest);
    GrImageFree(source);
}

TEST(GrImageTest, RectangleBlitConvertsEveryLevel) {
    uint8_t** dest = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 0, nullptr);
    uint8_t** source = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 0, nullptr);
    for (uint32_t level = 0; level < 4; ++level) {
        // The levels hold 64, 16, 4 and 1 pixels.
        const uint32_t n = (8 >> level) * (8 >> level);
        for (uint32_t i = 0; i < n; ++i) {
            reinterpret_cast<uint32_t*>(dest[level])[i] = 0;
            reinterpret_cast<uint32_t*>(source[level])[i] = 0xFF00FF00;
        }
    }
    // Position and rectangle are given for level 0 and halve with each level: the 4x4 square at
    // (4, 4) becomes 2x2 at (2, 2) on level 1. The dims {8, 8} are those of the whole images.
    GrImageBlt(dest, nullptr, GR_FORMAT_ARGB8888, {4, 4}, {8, 8}, source, nullptr,
               GR_FORMAT_ARGB8888, {0, 0, 4, 4}, {8, 8}, 0, 0);
    const auto* l0 = reinterpret_cast<uint32_t*>(dest[0]);
    EXPECT_EQ(l0[0], 0u);
    // The first and last pixel of the copied square, (4, 4) and (7, 7); pixel 0 lies outside it
    // and must keep its zero.
    EXPECT_EQ(l0[4 * 8 + 4], 0xFF00FF00u);
    EXPECT_EQ(l0[7 * 8 + 7], 0xFF00FF00u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(dest[1])[2 * 4 + 2], 0xFF00FF00u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(dest[1])[0], 0u);
    GrImageFree(dest);
    GrImageFree(source);
}

// The image library's routines stand in the renderer's registries under their keys.
TEST(GrImageTest, ImageConvertersAreRegisteredBeforeMain) {
    const CConvReg* blt =
        ConvFind(CONV_REG_BLT, ConvKey{{GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0}});
    ASSERT_TRUE(blt);
    // Comparing addresses shows that the registry holds the library's own routine, not a wrapper
    // around it.
    EXPECT_EQ(blt->m_proc,
              reinterpret_cast<ConvProc>(
                  ImgBltFindConverter(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0)->convert));
    EXPECT_FALSE(ConvFind(CONV_REG_BLT, ConvKey{{GR_FORMAT_XRGB8888, GR_FORMAT_RGB565, 0}}));
    const CConvReg* flip = ConvFind(CONV_REG_FLIP, ConvKey{{24, 1, 0}});
    ASSERT_TRUE(flip);
    // The key's second and third fields become the finder's two flags, 1 and 0 here giving true
    // and false.
    EXPECT_EQ(flip->m_proc, reinterpret_cast<ConvProc>(ImgFlipFind(24, true, false)));
    EXPECT_TRUE(ConvFind(CONV_REG_MIP, ConvKey{{GR_FORMAT_A8, 0, 0}}));
    // Paletted levels have no reducer in the registry.
    EXPECT_FALSE(ConvFind(CONV_REG_MIP, ConvKey{{GR_FORMAT_P8, 0, 0}}));
    EXPECT_TRUE(ConvFind(CONV_REG_ADJUST, ConvKey{{GR_FORMAT_DXTL, 0, 0}}));
    EXPECT_TRUE(ConvFind(CONV_REG_ALPHA_SPLIT, ConvKey{{GR_FORMAT_DXT5, 1, 0}}));
    // A lower bound, since converters registered elsewhere may add to the key table's count.
    EXPECT_GE(ConvCount(CONV_REG_BLT), CONV_BLT_COUNT);
}

} // namespace
