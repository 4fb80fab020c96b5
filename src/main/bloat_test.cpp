// The archive writer's expansions as the assembly installs them.
#include "main/bloat.h"

#include "base/rtl/handle.h"
#include "base/util/riff.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "map/map.h"
#include "main/assembly.h"
#include "mapdraw/tile_test_util.h"
#include "tests/filecli/archive_writer_fixture.h"
#include "tests/map/path_writer.h"
#include "tests/map/terrain_writer.h"
#include "tests/map/tile_writer.h"
#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BloatCase {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t flags;
    bool failed;
};

std::vector<uint8_t> Container(uint8_t type) {
    return {'f', 'f', 'c', 'h', type, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Plain files and containers are written as they come; a map waits for the interactive context;
// what nothing here can expand, or what must never be downloaded, fails instead of being stored
// in a form nothing reads, and a broken texture fails its decode.
TEST(BloatTest, EachFileTypeIsExpandedOrRefused) {
    const BloatCase cases[] = {
        {"plain", {'d', 'a', 't', 'a', '!'}, 0, false},
        {"container", Container(8), 0, false},
        {"map", Container(3), FC_BLOAT_INTERACTIVE | FC_BLOAT_DEFERRABLE, true},
        {"server map", Container(1), 0, true},
        {"invalid container", Container(4), 0, true},
        {"broken terrain texture", {'H', 'T', 'T', 'X', 0, 0, 0, 0}, 0, true},
        {"broken texture", {'H', 'T', 'E', 'X', 1, 2, 3}, 0, true},
    };
    const FcBloatProcs* procs = MainBloatProcs();
    for (const BloatCase& c : cases) {
        EXPECT_EQ(procs->getFlags(uint32_t(c.data.size()), c.data.data()), c.flags) << c.what;
        for (bool steps : {false, true}) {
            CArray<uint8_t> out(16);
            void* state = nullptr;
            bool failed = false;
            procs->bloat(7, uint32_t(c.data.size()), c.data.data(), &failed, &out,
                         steps ? &state : nullptr);
            EXPECT_EQ(failed, c.failed) << c.what << (steps ? " in steps" : "");
            EXPECT_EQ(state, nullptr) << c.what;
            if (!c.failed) {
                EXPECT_EQ(out.Count(), 0u) << c.what;
            }
        }
    }
}

} // namespace

namespace {

using fcwriter::Bytes;

constexpr uint16_t RED = 0xF800;

Bytes SolidTile(uint32_t side, uint16_t colour) {
    return maptest::PlainHttx(
        side, 1, [colour](uint32_t, uint32_t, uint32_t) { return maptest::SolidBlock(colour); });
}

// A stored 3072 x 3072 map: flat terrain, a walled box and a start point, whose path data is
// built when it is expanded.
constexpr uint32_t MAP_ID[4] = {5, 6, 7, 8};

Bytes StoredMapWithPath() {
    using maptest::Tag;
    return rifftest::Image(
        3,
        {{Tag(0, 0, 1), maptest::Header()},
         {Tag(12, 0, 1), maptest::Params(0, 0, 3072, 3072, 0x02000000, MAP_ID)},
         {Tag(2, 0, 1), maptest::StrippedTerrain(1, 1, 127, [](uint32_t, uint32_t) { return 0; })},
         {Tag(14, 0, 1),
          maptest::Collision(
              {{{960, 960, 0}, {1920, 960, 0}, {1920, 1920, 0}, {960, 1920, 0}, {960, 960, 0}}})},
         {Tag(8, 0, 1), maptest::StrippedPath({{300, 300}})}});
}

struct Expanded {
    bool failed = false;
    Bytes out;
};

Expanded RunBloat(uint32_t fileId, const Bytes& data) {
    CArray<uint8_t> out(16);
    Expanded result;
    MainBloatProcs()->bloat(fileId, uint32_t(data.size()), data.data(), &result.failed, &out,
                            nullptr);
    result.out.assign(out.Ptr(), out.Ptr() + out.Count());
    return result;
}

// The assembly's expansions over a scratch archive that is also the default archive, where the
// map front writes the expanded form of a map.
class MapBloatTest : public fcwriter::ArchiveWriterTest {
  protected:
    void SetUp() override {
        // First: the assembly installs the disk layer the archive is opened on.
        AssemblyStart();
        fcwriter::ArchiveWriterTest::SetUp();
        FileSetDefaultArchive(m_archive);
        FcArchiveSetBloatProcs(MainBloatProcs());
    }
    void TearDown() override {
        FileSetDefaultArchive(nullptr);
        fcwriter::ArchiveWriterTest::TearDown();
    }
};

// A downloaded map is expanded into stream 1 of its own file with its path data built; the
// writer stores the download itself as stream 0, so no new data comes back.
TEST_F(MapBloatTest, AMapIsExpandedIntoItsSecondStream) {
    const Bytes stored = StoredMapWithPath();
    mdltest::LogCapture log;
    const Expanded e = RunBloat(0x4001, stored);
    EXPECT_FALSE(e.failed);
    EXPECT_TRUE(e.out.empty());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(Get(0x4001).empty());
    const Bytes expanded = Get(0x4001, MAP_STREAM_BLOATED);
    ASSERT_GT(expanded.size(), 5u);
    EXPECT_EQ(RiffGetType(uint32_t(expanded.size()), expanded.data()), 3u);
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, uint32_t(expanded.size()), expanded.data());
    ASSERT_TRUE(riff);
    uint32_t pathBytes = 0;
    const void* path = RiffChunkLock(riff, maptest::Tag(8, 0, 2), &pathBytes);
    EXPECT_TRUE(path);
    EXPECT_GT(pathBytes, 100u);
    if (path)
        RiffChunkUnlock(riff, maptest::Tag(8, 0, 2));
    EXPECT_FALSE(RiffChunkLock(riff, maptest::Tag(8, 0, 1), &pathBytes));
    HandleClose(riff);
    // The writer stores the download as stream 0 after the expansion: the expanded form stays.
    Put(0x4001, stored);
    EXPECT_EQ(Get(0x4001, MAP_STREAM_BLOATED), expanded);

    // A map that does not expand (here its header chunk is missing) fails, says why and
    // leaves nothing behind.
    const Bytes headless = rifftest::Image(
        3, {{maptest::Tag(12, 0, 1), maptest::Params(0, 0, 3072, 3072, 0x02000000, MAP_ID)}});
    log.Clear();
    const Expanded failed = RunBloat(0x4002, headless);
    EXPECT_TRUE(failed.failed);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_EQ(log.Count(u"Map '0x004002' missing chunk 'Header Stripped Data'"), 1);
    EXPECT_TRUE(Get(0x4002, MAP_STREAM_BLOATED).empty());
}

// A downloaded tile comes back as the expanded tile file: the image with all nine levels, the
// container of type 7 with the 128 x 128 patches and the average colour, and the trailer.
// The image is encoded again, so the output does not begin with the download and the rule
// logs a mismatch; an already expanded tile expands into itself and logs nothing.
TEST_F(MapBloatTest, ATileIsExpandedIntoTheTileFile) {
    const Bytes plain = SolidTile(256, RED);
    mdltest::LogCapture log;
    const Expanded e = RunBloat(0x4003, plain);
    ASSERT_FALSE(e.failed);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"Bloating mismatch 0x4003 type 6"});
    const Bytes& out = e.out;
    const uint32_t offset = TileFileContainerOffset(out.data(), out.size());
    ASSERT_NE(offset, 0u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "HTTX");

    uint8_t** bits = DecodeDxt3Image(offset, out.data(), 256, 9);
    ASSERT_TRUE(bits);
    GrImageFree(bits);

    const uint32_t containerBytes = uint32_t(out.size() - 12 - offset);
    EXPECT_EQ(RiffGetType(containerBytes, out.data() + offset), 7u);
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, containerBytes, out.data() + offset);
    ASSERT_TRUE(riff);
    uint32_t lowBytes = 0, averageBytes = 0;
    const void* low = RiffChunkLock(riff, 1, &lowBytes);
    const auto* average = static_cast<const uint8_t*>(RiffChunkLock(riff, 2, &averageBytes));
    ASSERT_TRUE(low && average);
    ASSERT_EQ(averageBytes, 2u);
    EXPECT_EQ(average[0] | average[1] << 8, RED);
    EXPECT_EQ(std::string(static_cast<const char*>(low), 4), "DDS ");
    bits = DecodeDxt3Image(lowBytes, low, 128, 4);
    EXPECT_TRUE(bits);
    GrImageFree(bits);
    RiffChunkUnlock(riff, 1);
    RiffChunkUnlock(riff, 2);
    HandleClose(riff);

    log.Clear();
    const Expanded again = RunBloat(0x4003, out);
    EXPECT_FALSE(again.failed);
    EXPECT_EQ(again.out, out);
    EXPECT_TRUE(log.Lines().empty());
}

// Anything but a 256 x 256 DXT3 image fails with an empty output and one line saying which
// file, in one go or in steps.
TEST_F(MapBloatTest, OtherTilesFailWithAnEmptyOutput) {
    const Bytes whole = SolidTile(256, RED);
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"128 x 128", SolidTile(128, RED)},
        {"magic alone", Bytes{'H', 'T', 'T', 'X'}},
        {"garbage", Bytes{'H', 'T', 'T', 'X', 'D', 'X', 'T', '3', 0, 1, 0, 1, 0xFF, 0xFF, 0xFF}},
        {"cut short", Bytes(whole.begin(), whole.begin() + whole.size() / 2)},
    };
    for (const Case& c : cases) {
        for (bool steps : {false, true}) {
            CArray<uint8_t> out(16);
            out.Add(uint8_t(1)); // stale bytes the expansion must not hand back
            void* state = nullptr;
            bool failed = false;
            mdltest::LogCapture log;
            MainBloatProcs()->bloat(0x4004, uint32_t(c.data.size()), c.data.data(), &failed, &out,
                                    steps ? &state : nullptr);
            EXPECT_TRUE(failed) << c.what;
            EXPECT_EQ(out.Count(), 0u) << c.what;
            EXPECT_EQ(state, nullptr) << c.what;
            EXPECT_EQ(log.Lines(), std::vector<std::u16string>{
                                       u"File 0x4004: terrain texture could not be expanded"})
                << c.what;
        }
    }
}

// Through the archive writer: a downloaded tile lands expanded in the archive, with the
// mismatch said once.
TEST_F(MapBloatTest, ADownloadedTileLandsExpanded) {
    const Bytes plain = SolidTile(256, RED);
    Bytes expanded;
    {
        mdltest::LogCapture quiet;
        expanded = RunBloat(0x4005, plain).out;
    }
    ASSERT_FALSE(expanded.empty());
    Start();
    FcArchiveSetMode(0, false);
    mdltest::LogCapture log;
    Arrive(1, 0x4005, plain);
    FcArchiveRunForTest();
    EXPECT_EQ(FcArchivePendingCountForTest(), 0u);
    EXPECT_EQ(Get(0x4005), expanded);
    EXPECT_EQ(log.Count(u"Bloating mismatch 0x4005 type 6"), 1);
}

} // namespace
