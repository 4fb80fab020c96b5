/*
 * Tests for the model texture functions, run on images built in memory and files on a memory disk.
 * The mip-view tests fill blocks with known words and check which of them the rewrite changes. The
 * interface picture tests write a small model container, vary the head of its picture chunk and
 * look at which outputs become textures. Their fixture also compares the number of live textures
 * before and after, so each test has to close what it receives.
 */
#include "model/mdltex.h"

#include "base/util/exefile.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texture_local.h"
#include "model/mdlfile.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlread.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/mem_disk.h"

#include <gtest/gtest.h>

#include <string>

using namespace mdltest;

TEST(ModelTexTest, MipViewColoursLevelsAndKeepsThreeColourBlocks) {
    const Coord2u dims = {256, 64};
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT1, dims, 7, nullptr);
    uint32_t w = dims.x, h = dims.y;
    for (int level = 0; level < 7; ++level, w /= 2, h /= 2) {
        // Rounded up to whole blocks, so the 8 x 2 level has 2 and the 4 x 1 level has 1, more
        // than the rewrite touches.
        const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for (uint32_t b = 0; b < blocks; ++b) {
            // Block 1 of each level has equal colours: a 3-colour block.
            MdlStore32(bits[level] + 8 * b, b == 1 ? 0xFFFFFFFF : 0x00011234);
            MdlStore32(bits[level] + 8 * b + 4, 0x55555555);
        }
    }
    EXPECT_EQ(ModelMipViewRewrite(bits, GR_FORMAT_DXT1, dims, 7), 7u);
    struct Case {
        int level;
        uint32_t block;
        uint32_t pair;
    } cases[] = {
        {0, 0, 0x00011234}, {1, 0, 0xF000F800}, {1, 1, 0xF800F000}, {2, 0, 0x07D007E0},
        {2, 1, 0x07E007D0}, {3, 0, 0x001E001F}, {4, 3, 0x001E001F}, {5, 0, 0x001E001F},
        {6, 0, 0x00011234}, // 4 x 1: fewer than 16 pixels, kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(MdlLoad32(bits[c.level] + 8 * c.block), c.pair);
        // The index word must survive on rewritten and kept levels alike.
        EXPECT_EQ(MdlLoad32(bits[c.level] + 8 * c.block + 4), 0x55555555u);
    }
    // Level 5 (8 x 2) has one block rewritten, not its second.
    EXPECT_EQ(MdlLoad32(bits[5] + 8), 0xFFFFFFFFu);
    // An image with fewer levels than its size allows is not rewritten past its end.
    EXPECT_EQ(ModelMipViewRewrite(bits, GR_FORMAT_DXT1, dims, 3), 3u);
    // An uncompressed format gives 0, and so does the next call, where 48 is not a power of two.
    EXPECT_EQ(ModelMipViewRewrite(bits, GR_FORMAT_ARGB8888, dims, 7), 0u);
    EXPECT_EQ(ModelMipViewRewrite(bits, GR_FORMAT_DXT1, {48, 64}, 7), 0u);
    GrImageFree(bits);
}

TEST(ModelTexTest, DxtFiveRewritesTheColourHalfOnly) {
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT5, {8, 8}, 2, nullptr);
    // Level 1 is 4 x 4, a single 16-byte block. Distinct byte values show exactly which half was
    // written.
    for (int i = 0; i < 16; ++i)
        bits[1][i] = uint8_t(i);
    EXPECT_EQ(ModelMipViewRewrite(bits, GR_FORMAT_DXT5, {8, 8}, 2), 2u);
    EXPECT_EQ(MdlLoad32(bits[1]), 0x03020100u); // alpha untouched
    EXPECT_EQ(MdlLoad32(bits[1] + 8), 0xF000F800u);
    GrImageFree(bits);
}

TEST(ModelTexTest, MipViewWithoutAUsableImageIsTheSharedWhiteTexture) {
    mdltest::MemDiskScope disk;
    IGrTextureInstall();
    // 8 x 8 ARGB: loads, but the mip view takes compressed images only.
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    CArray<uint8_t> file;
    ASSERT_TRUE(GrImageEncode(&file, u"x.tga", bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1));
    GrImageFree(bits);
    archtest::SetFile("/mem/m/plain.tga", std::vector<uint8_t>(file.begin(), file.end()));
    // One name for each way to fail: no name, a file that is not there, and an image that decodes
    // but is not DXT.
    for (const char16_t* name : {u"", u"none.dds", u"plain.tga"}) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
        HGrTexture t = ModelLoadMipTexture(u"/mem/m/a.mdl", name);
        ASSERT_TRUE(t);
        // Each call duplicates the handle, so the textures behind the handles are compared
        // instead.
        EXPECT_EQ(IGrTextureFromHandle(t), IGrTextureFromHandle(ModelBuiltinTexture(MODEL_TEX_WHITE)));
        HandleClose(t);
    }
    // The mip view set up the built-in textures on first use, so the test shuts them down itself.
    ModelTexShutdown();
}

TEST(ModelTexTest, TextureNamesResolveBesideThePathModel) {
    char16_t out[260];
    char16_t archive[FILE_ID_PATH_CHARS];
    // A path made from a file id counts as an archive model, so the relative name must come back
    // untouched.
    FileIdToPath(0x1234, archive);
    EXPECT_TRUE(ModelResolveTexturePath(archive, u"Tex/A.dds", out, 260));
    EXPECT_EQ(std::u16string(out), u"Tex/A.dds");
    EXPECT_TRUE(ModelResolveTexturePath(u"/models/x/m.mdl", u"/abs/t.dds", out, 260));
    EXPECT_EQ(std::u16string(out), u"/abs/t.dds");
    EXPECT_TRUE(ModelResolveTexturePath(u"/models/x/m.mdl", u"../tex/t.dds", out, 260));
    EXPECT_EQ(std::u16string(out), u"/models/tex/t.dds");
}

namespace {

class ModelUiTextureTest : public ::testing::Test {
  protected:
    mdltest::MemDiskScope m_disk;
    void SetUp() override {
        IGrTextureInstall();
        // Taken after the install, so that only textures made by the test itself count as a
        // difference in TearDown.
        m_count = IGrTextureGetCount();
    }
    void TearDown() override { EXPECT_EQ(IGrTextureGetCount(), m_count); }
    // A model file whose chunk 4003 has the given offset word before an image.
    static void WriteModel(const char* path, uint32_t offset, const std::vector<uint8_t>& image) {
        Buf chunk;
        // The four words take 16 bytes, so offset 16 points at the image right behind them.
        chunk.U32(1).U32(0).U32(1).U32(offset).Add(image);
        archtest::SetFile(path, Container(2, {{MODEL_CHUNK_UI_IMAGE, chunk}}).b);
    }
    static std::vector<uint8_t> Image() {
        uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
        for (int i = 0; i < 16; ++i)
            MdlStore32(bits[0] + 4 * i, 0xFF00FF00);
        CArray<uint8_t> file;
        // Encoded by file name extension as an uncompressed picture: the interface path, unlike
        // the mip view, accepts that format.
        EXPECT_TRUE(GrImageEncode(&file, u"x.tga", bits, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 1));
        GrImageFree(bits);
        return std::vector<uint8_t>(file.begin(), file.end());
    }
    uint32_t m_count = 0;
};

} // namespace

TEST_F(ModelUiTextureTest, ChunkHeadDecidesBetweenImagePlaceholderAndNothing) {
    struct Case {
        const char* what;
        uint32_t offset;
        bool garbage;
        bool texture;
    } cases[] = {
        {"valid image", 16, false, true},
        {"offset 12", 12, false, false},
        {"offset past the end", 4096, false, false},
        {"undecodable image: placeholder", 16, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 40 bytes of 0x7E pass the head check with offset 16 but do not decode, which must give
        // the placeholder and not null.
        WriteModel("/mem/ui.mdl", c.offset, c.garbage ? std::vector<uint8_t>(40, 0x7E) : Image());
        // Starting from non-null values proves that both outputs are cleared even when nothing is
        // loaded.
        HGrTexture tex = reinterpret_cast<HGrTexture>(1), mask = reinterpret_cast<HGrTexture>(1);
        ModelUnpackUiTexture(u"/mem/ui.mdl", &tex, 112, &mask, 2);
        EXPECT_EQ(tex != nullptr, c.texture);
        EXPECT_EQ(mask, nullptr); // never read from an ordinary file
        // tex is null in the two bad-offset cases; in the others it must be closed for the count
        // in TearDown to match.
        HandleCloseSafe(tex);
    }
    HGrTexture tex = reinterpret_cast<HGrTexture>(1);
    // A file that does not exist still clears the output, and the mask pointer may be null.
    ModelUnpackUiTexture(u"/mem/none.mdl", &tex, 112, nullptr, 0);
    EXPECT_EQ(tex, nullptr);
}
