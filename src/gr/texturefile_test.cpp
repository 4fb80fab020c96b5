/*
 * Exercises loading through the public create calls, with files served from a memory disk and
 * error messages captured in a list. The fixture notes the texture and load counts before each
 * test and compares them afterwards, so a handle left open or a record left listed fails the test.
 * Most checks go through the upload query, which stands for a device needing the texture and can
 * finish a pending load by itself. Others step frames by hand or hold reads back to reach the
 * states in between.
 */
#include "gr/texturefile.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "gr/cubetex.h"
#include "gr/gr_test_util.h"
#include "img/imgblt.h"
#include "img/imgdds.h"
#include "img/imgfile.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/texjob.h"
#include "gr/texture_local.h"
#include "tests/archive/archive_fixture.h"

#include <string>

namespace {

using namespace grtest;

std::vector<std::string> s_log;
// Other severities are dropped, so that a test expecting an empty list is not upset by harmless
// messages. Cutting each character to one byte is enough for the ASCII names and messages used
// here.
void CaptureLog(uint32_t severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back(char(*p));
    s_log.push_back(narrow);
}

// A TGA file whose first pixel is `color`, the others noise (so that run-length coding
// cannot shrink it).
archtest::Bytes Tga(Coord2u dims, uint32_t color) {
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    // Pixel 0 is XORed with 0 and so keeps the colour exactly, which lets tests recognise a file
    // by its first pixel. The multiplier is odd, so the products differ from pixel to pixel and no
    // run of equal pixels arises.
    for (uint32_t i = 0; i < dims.x * dims.y; ++i)
        reinterpret_cast<uint32_t*>(bits[0])[i] = color ^ (i * 2654435761u);
    CArray<uint8_t> file;
    EXPECT_TRUE(ImgTgaWrite(bits, nullptr, GR_FORMAT_ARGB8888, dims, 1, &file));
    MemFree(bits);
    return archtest::Bytes(file.Ptr(), file.Ptr() + file.Count());
}

// A DDS of one 4x4 DXT1 level per face (a 2-D file when faces is 1).
archtest::Bytes Dds(uint32_t faces) {
    // One 4x4 DXT1 block takes 8 bytes. Zeroing it gives face 0 bytes of 0, in line with the later
    // faces, which are filled with their own number.
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 1, nullptr);
    MemZero(bits[0], 8);
    CArray<uint8_t> file;
    EXPECT_TRUE(ImgDdsWrite(bits, nullptr, GR_FORMAT_DXT1, {4, 4}, 1, &file));
    MemFree(bits);
    archtest::Bytes out(file.Ptr(), file.Ptr() + file.Count());
    if (faces == 6) {
        // The writer is given a single flat image, so the cube is made by hand. The caps2 field,
        // at byte 112 of the file, gets the cube map bit and the six face bits, and then five
        // blocks of 8 bytes are appended for faces 1 to 5.
        const uint32_t caps2 = 0x200 | 0xFC00;
        std::memcpy(out.data() + 112, &caps2, 4);
        for (uint32_t face = 1; face < 6; ++face)
            for (int i = 0; i < 8; ++i)
                out.push_back(uint8_t(face));
    }
    return out;
}

class TextureFileTest : public GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrTextureInstall();
        // Files set by an earlier test must not be found by this one, least of all where a missing
        // file is expected.
        archtest::Disk().Reset();
        ExeDiskInstall(&archtest::MemDiskProcs());
        // The counts are taken as a baseline rather than assumed to be zero, so textures that
        // exist before the test do not matter.
        m_count = IGrTextureGetCount();
        m_loads = IGrTextureFileGetLoadCount(false);
        s_log.clear();
        ASSERT_TRUE(LogAddHandler(CaptureLog));
    }
    void TearDown() override {
        LogRemoveHandler(CaptureLog);
        // The counts are compared only after the base fixture has shut down, so that whatever it
        // still held is no longer counted.
        GrTest::TearDown();
        ExeDiskInstall(nullptr);
        EXPECT_EQ(IGrTextureGetCount(), m_count);
        EXPECT_EQ(IGrTextureFileGetLoadCount(false), m_loads);
    }
    // Steps the 2-D cache only; cube records do not advance.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i)
            IGrTextureFrameUpdate();
    }
    // The result is borrowed: it stays good only while some texture holds the data.
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return IGrTexture2dFromHandle(texture, nullptr);
    }
    // This is more than a getter. Asking for upload information makes the engine finish a read
    // that is under way, or ask for a reload when the bits are gone. Only the width is returned,
    // and 4 is the width of the placeholder.
    static uint32_t UploadDims(HANDLE texture) {
        Coord2u dims;
        uint32_t levels, flags;
        DdiTextureGetUploadInfo(IdOf(texture, GR_KEY_TEXTURE), &dims, &levels, &flags);
        return dims.x;
    }

    uint32_t m_count = 0;
    uint32_t m_loads = 0;
};

TEST_F(TextureFileTest, RequestsShareOneDataPerNameAndMipVariant) {
    archtest::SetFile("/mem/Wall.tga", Tga({8, 8}, 0xFF336699));
    HGrTexture a = GrTextureCreateFromFile(u"/mem/Wall.tga", 0);
    // Differs from the first name in case only, so it must find the same record.
    HGrTexture b = GrTextureCreateFromFile(u"/MEM/wall.TGA", 0);
    HGrTexture flat = GrTextureCreateFromFile(u"/mem/Wall.tga", GR_TEXTURE_NO_MIPS);
    // Shares the data at first but gets its own texture object, as it may be modified later.
    HGrTexture mod = GrTextureCreateFromFile(u"/mem/Wall.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_EQ(Data(a), Data(b));
    EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(b)); // the read-only object
    EXPECT_NE(Data(a), Data(flat));
    EXPECT_EQ(Data(a), Data(mod));
    EXPECT_NE(IGrTextureFromHandle(a), IGrTextureFromHandle(mod));
    // A device needing it completes the read at once.
    EXPECT_EQ(UploadDims(a), 8u);
    // A full chain for 8x8 has the levels 8, 4, 2 and 1. The variant without mips keeps just the
    // first.
    EXPECT_EQ(Data(a)->m_levels, 4u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(Data(a)->m_bits[0])[0], 0xFF336699u);
    EXPECT_EQ(UploadDims(flat), 8u);
    EXPECT_EQ(Data(flat)->m_levels, 1u);
    // Modifying the shared data separates it, and the cache no longer hands it out.
    GrTextureAdjustColor(mod, 0.5f, 1, 0, 1, 1);
    EXPECT_NE(Data(a), Data(mod));
    // The record must still belong to the untouched data of `a`, not to the separated copy.
    HGrTexture c = GrTextureCreateFromFile(u"/mem/Wall.tga", 0);
    EXPECT_EQ(Data(c), Data(a));
    EXPECT_TRUE(s_log.empty());
    for (HGrTexture t : {a, b, flat, mod, c})
        HandleClose(t);
}

TEST_F(TextureFileTest, UnusableFilesShowThePlaceholderWithAnError) {
    HGrTexture missing = GrTextureCreateFromFile(u"/mem/none.tga", 0);
    HGrTexture again = GrTextureCreateFromFile(u"/mem/none.tga", 0);
    // Two requests give two messages, because the record of a missing file is destroyed at once
    // and the second request starts afresh.
    EXPECT_EQ(s_log, (std::vector<std::string>{"Texture '/mem/none.tga' file not found",
                                               "Texture '/mem/none.tga' file not found"}));
    EXPECT_NE(Data(missing), Data(again)); // no record was kept
    EXPECT_EQ(UploadDims(missing), 4u);
    EXPECT_EQ(DdiTextureGetType(IdOf(missing, GR_KEY_TEXTURE)), uint32_t(DDI_TEXTURE_2D));
    uint32_t format = 0, bpp = 0;
    DdiTextureGetFallbackFormat(IdOf(missing, GR_KEY_TEXTURE), 0, &format, &bpp);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
    // Data showing the placeholder stays marked invalid, which is how it differs from a real 4x4
    // image.
    EXPECT_FALSE(Data(missing)->m_valid);

    s_log.clear();
    // Each file fails a different check: 2x2 is below the minimum of 4, 12x8 is large enough but
    // 12 is not a power of two, and 100 equal bytes are no image at all.
    archtest::SetFile("/mem/tiny.tga", Tga({2, 2}, 0xFFFFFFFF));
    archtest::SetFile("/mem/odd.tga", Tga({12, 8}, 0xFFFFFFFF));
    archtest::SetFile("/mem/junk.tga", archtest::Bytes(100, 0x5A));
    HGrTexture tiny = GrTextureCreateFromFile(u"/mem/tiny.tga", 0);
    HGrTexture tiny2 = GrTextureCreateFromFile(u"/mem/tiny.tga", 0);
    HGrTexture odd = GrTextureCreateFromFile(u"/mem/odd.tga", 0);
    HGrTexture junk = GrTextureCreateFromFile(u"/mem/junk.tga", 0);
    for (HGrTexture t : {tiny, odd, junk})
        EXPECT_EQ(UploadDims(t), 4u);
    // There are three messages for four requests: the second request for the tiny file found its
    // record and did not decode again.
    EXPECT_EQ(s_log,
              (std::vector<std::string>{"Texture '/mem/tiny.tga' dimensions too small",
                                        "Texture '/mem/odd.tga' dimensions not a power of two",
                                        "Texture '/mem/junk.tga' format unrecognized"}));
    EXPECT_EQ(Data(tiny), Data(tiny2)); // the record stays: later requests share quietly
    for (HGrTexture t : {missing, again, tiny, tiny2, odd, junk})
        HandleClose(t);
}

TEST_F(TextureFileTest, AMissingArchiveFileIsPolledQuietly) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x123, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(IGrTextureFileGetLoadCount(false), m_loads + 1);
    // With a poll every 10 frames, 25 frames cover two retries. Both find the file missing, and
    // the record must stay listed without a message.
    Frames(25);
    EXPECT_EQ(IGrTextureFileGetLoadCount(false), m_loads + 1);
    EXPECT_EQ(UploadDims(texture), 4u);
    EXPECT_TRUE(s_log.empty());
    HandleClose(texture);
}

TEST_F(TextureFileTest, TheFrameStepDecodesAboutSixtyFourKilobytesPerFrame) {
    // Three files of a little more than 32 KiB each, whose engine copies the device took over:
    // asked for again, they come back through the frame step, and the second one crosses the
    // limit.
    const char16_t* names[] = {u"/mem/a.tga", u"/mem/b.tga", u"/mem/c.tga"};
    // 128 x 64 pixels of 4 bytes are exactly 32768 bytes, and the file header brings two files
    // just over the limit of 65536.
    archtest::SetFile("/mem/a.tga", Tga({128, 64}, 0xFF000001));
    archtest::SetFile("/mem/b.tga", Tga({128, 64}, 0xFF000002));
    archtest::SetFile("/mem/c.tga", Tga({128, 64}, 0xFF000003));
    HGrTexture textures[3];
    for (int i = 0; i < 3; ++i) {
        // The device flag lets the engine copy be freed below, which is what makes a second read
        // necessary.
        textures[i] = GrTextureCreateFromFile(names[i], DDI_TEXTURE_TRANSFER_DEVICE);
        ASSERT_TRUE(Data(textures[i])->m_ready);
        DdiTextureFreeBits(IdOf(textures[i], GR_KEY_TEXTURE));
        EXPECT_EQ(UploadDims(textures[i]), 4u); // reload asked; the placeholder meanwhile
        EXPECT_FALSE(Data(textures[i])->m_ready);
    }
    EXPECT_EQ(IGrTextureFileGetLoadCount(false), m_loads + 3);
    // The records still carry the stamp of their creation, so nine frames pass without work. On
    // the tenth the first two load and reach the limit, leaving the third for the frame after.
    Frames(GR_TEXTURE_POLL_FRAMES);
    EXPECT_TRUE(Data(textures[0])->m_ready);
    EXPECT_TRUE(Data(textures[1])->m_ready);
    EXPECT_FALSE(Data(textures[2])->m_ready);
    Frames(1);
    EXPECT_TRUE(Data(textures[2])->m_ready);
    for (HGrTexture t : textures)
        EXPECT_EQ(UploadDims(t), 128u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(Data(textures[2])->m_bits[0])[0], 0xFF000003u);
    for (HGrTexture t : textures)
        HandleClose(t);
}

// A texture made from one whose file is still being read waits for the read; its upload decodes
// the file, whose copy then lets go of the source, the last thing that held it.
TEST_F(TextureFileTest, AWaitingCopyOutlivesTheSourceItWasTheLastToHold) {
    archtest::SetFile("/mem/strip.tga", Tga({16, 16}, 0xFF112233));
    // Reads handed to this executor wait until the test runs them, so the source can be closed
    // while its file is still unread.
    archtest::ManualExecutor& reads = archtest::ManualExecutor::Get();
    BaseOsTestChange(&BaseOsProcs::ioSubmit, archtest::ManualExecutor::Submit);
    for (bool clone : {false, true}) {
        SCOPED_TRACE(clone ? "clone" : "copy");
        HGrTexture source = GrTextureCreateFromFile(u"/mem/strip.tga",
                                                    clone ? uint32_t(GR_TEXTURE_ENABLE_MODIFICATION) : 0u);
        ASSERT_FALSE(Data(source)->m_ready); // its read waits
        HGrTexture target;
        if (clone) {
            target = GrTextureClone(source);
        } else {
            uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 1, nullptr);
            // The target starts as zeros, so the colour checked at the end can only have come from
            // the copy.
            MemZero(bits[0], 16 * 16 * 4);
            target = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {16, 16}, 1,
                                     GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
            GrTextureCopy(target, {0, 0}, source, 0);
        }
        // From here on only the waiting copy or clone keeps the source alive.
        HandleClose(source);
        reads.RunAll(); // read, not yet decoded
        // The upload query decodes the source's file, and the target lets go of the source during
        // that load. This is the case for which the loader uses nothing but locals after decoding.
        EXPECT_EQ(UploadDims(target), 16u);
        EXPECT_EQ(reinterpret_cast<uint32_t*>(Data(target)->m_bits[0])[0], 0xFF112233u);
        HandleClose(target);
    }
    // The normal submit function must be back before the fixture shuts down and later tests read
    // files.
    BaseOsTestRestore();
    EXPECT_TRUE(s_log.empty());
}

TEST_F(TextureFileTest, CubeFilesMustBeCubeMaps) {
    archtest::SetFile("/mem/sky.dds", Dds(6));
    archtest::SetFile("/mem/flat.dds", Dds(1));
    HGrTextureCube sky = GrTextureCubeCreateFromFile(u"/mem/sky.dds", 0);
    HGrTextureCube flat = GrTextureCubeCreateFromFile(u"/mem/flat.dds", 0);
    // Cube names match without regard to case too, and as cubes are read-only both handles lead to
    // one object.
    HGrTextureCube sky2 = GrTextureCubeCreateFromFile(u"/MEM/SKY.DDS", 0);
    EXPECT_EQ(IGrTextureFromHandle(sky), IGrTextureFromHandle(sky2));
    const uint32_t skyId = IdOf(sky, GR_KEY_TEXTURE), flatId = IdOf(flat, GR_KEY_TEXTURE);
    EXPECT_EQ(DdiTextureGetType(skyId), uint32_t(DDI_TEXTURE_CUBE));
    Coord2u dims;
    uint32_t levels, flags;
    DdiTextureGetUploadInfo(skyId, &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 4u);
    // The file holds one level per face, yet 4x4 needs the levels 4, 2 and 1; the engine makes the
    // other two.
    EXPECT_EQ(levels, 3u);
    // Face 3 of the file is made of bytes 3: its first texel decodes to that colour pair.
    uint32_t texels[16] = {};
    DdiTextureCubeBlt(skyId, 3, texels, GR_FORMAT_ARGB8888, 16, 0);
    uint32_t expected[16] = {};
    uint8_t block[8] = {3, 3, 3, 3, 3, 3, 3, 3};
    uint8_t* to[1] = {reinterpret_cast<uint8_t*>(expected)};
    const uint8_t* from[1] = {block};
    // The expected colour is computed by the image library from the same 8 bytes, so the test does
    // not depend on how a DXT1 block is expanded.
    ImgBltLevels(to, nullptr, GR_FORMAT_ARGB8888, nullptr, from, nullptr, GR_FORMAT_DXT1, nullptr,
                 {4, 4}, 1, 0, nullptr);
    EXPECT_EQ(texels[0], expected[0]);

    DdiTextureGetUploadInfo(flatId, &dims, &levels, &flags);
    // A valid flat DDS is still refused as a cube, and the message comes from the cube set.
    EXPECT_EQ(s_log, std::vector<std::string>{"Cube texture '/mem/flat.dds' format unrecognized"});
    DdiTextureCubeBlt(flatId, 5, texels, GR_FORMAT_ARGB8888, 16, 0);
    // An alpha of zero tells the placeholder from the file's own picture.
    EXPECT_EQ(texels[0] >> 24, 0u); // the placeholder
    for (HANDLE t : {sky, flat, sky2})
        HandleClose(t);
}

TEST_F(TextureFileTest, CubesFromBitsKeepAnEngineLayoutBlock) {
    // The block is laid out with the full chain, which for 8x8 means the 4 levels passed below.
    // That is the layout the engine uses itself, so it can keep the pointer instead of copying.
    uint8_t*** faces = ImgMemAllocCube(GR_FORMAT_DXT1, {8, 8}, 0);
    HGrTextureCube kept =
        GrTextureCubeCreate(faces, GR_FORMAT_DXT1, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    auto* data = static_cast<CIGrTextureCubeData*>(IGrTextureFromHandle(kept)->m_data);
    EXPECT_EQ(data->m_bits, faces);
    // With a single level the block lacks the rest of the chain, so the engine has to build one of
    // its own.
    uint8_t*** one = ImgMemAllocCube(GR_FORMAT_DXT1, {8, 8}, 1);
    for (uint32_t face = 0; face < 6; ++face)
        std::memset(one[face][0], int(face), 32);
    HGrTextureCube copied =
        GrTextureCubeCreate(one, GR_FORMAT_DXT1, {8, 8}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    data = static_cast<CIGrTextureCubeData*>(IGrTextureFromHandle(copied)->m_data);
    // Ownership of `one` has passed on, so only the pointer's value is compared, not what it
    // points to.
    EXPECT_NE(data->m_bits, one);
    EXPECT_EQ(data->m_levels, 4u);
    // An 8x8 DXT1 level is 4 blocks of 8 bytes, so byte 31 is its last. Finding 4 there shows that
    // face 4 was copied whole and to its own place.
    EXPECT_EQ(data->m_bits[4][0][31], 4);
    HandleClose(kept);
    HandleClose(copied);
}

} // namespace
