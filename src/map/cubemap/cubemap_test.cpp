#include "map/cubemap/cubemap.h"

#include "map/map_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace maptest;

namespace {

struct Entry {
    float x, y, z;
    uint32_t flags;
    Bytes image;
};

std::string Payload(const std::vector<Entry>& entries, uint32_t version = 2, uint8_t end = 255) {
    Writer w;
    w.U32(0x45425543).U32(version).U8(0).U16(uint32_t(entries.size()));
    for (const Entry& e : entries)
        w.U32(uint32_t(e.image.size())).F32(e.x).F32(e.y).F32(e.z).U32(e.flags).Raw(e.image);
    w.U8(end);
    return w.Str();
}

} // namespace

// The entry nearest to each point, and the image kept for each entry as the payload held it.
TEST(CubeMapTest, NearestEntryAnswersAPointAndTheEarlierOfTwoEquallyNear) {
    const std::vector<Entry> entries = {
        {0, 0, 0, 1, {1, 9}}, {100, 0, 0, 0, {2}}, {-100, 0, 0, 0, {3}}, {0, 0, 500, 0, {4, 4, 4}}};
    const std::string data = Payload(entries);
    MapCubeMap* set = CubeMapLoad(uint32_t(data.size()), data.data(), nullptr);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->entries.Count(), 4u);
    struct Case {
        float p[3];
        uint32_t entry;
    } cases[] = {
        {{10, 5, 0}, 0},  // the first
        {{60, 0, 0}, 1},  // nearer the second
        {{50, 0, 0}, 0},  // as near the first as the second: the earlier
        {{0, 0, 300}, 3}, // in 3-D: z counts
        {{-51, 0, 0}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CubeMapNearestEntry(set, c.p), c.entry) << c.p[0] << "," << c.p[2];
    for (uint32_t i = 0; i < entries.size(); ++i) {
        uint32_t bytes = 0;
        const uint8_t* image = CubeMapEntryImage(set, i, &bytes);
        ASSERT_TRUE(image) << i;
        EXPECT_EQ(Bytes(image, image + bytes), entries[i].image) << i;
        EXPECT_EQ(set->entries[i].flags, entries[i].flags) << i;
    }
    uint32_t bytes = 7;
    EXPECT_FALSE(CubeMapEntryImage(set, 4, &bytes));
    EXPECT_EQ(bytes, 0u);
    // Together the images take no more than the payload held.
    EXPECT_EQ(set->images.size(), 7u);
    // By index: only index 1, the first entry, which may be handed out.
    EXPECT_EQ(CubeMapIndexEntry(set, 1), 0u);
    EXPECT_EQ(CubeMapIndexEntry(set, 0), CUBEMAP_NO_ENTRY);
    EXPECT_EQ(CubeMapIndexEntry(set, 2), CUBEMAP_NO_ENTRY);
    EXPECT_EQ(CubeMapIndexEntry(nullptr, 1), CUBEMAP_NO_ENTRY);
    EXPECT_FALSE(set->drawing); // nothing drawn for reading and answering
    CubeMapDestroy(set);
}

TEST(CubeMapTest, WithoutEntriesNoPointHasOneAndNothingIsHandedOut) {
    MapCubeMap* set = CubeMapCreate();
    const float a[3] = {0, 0, 0}, b[3] = {5000, 5000, -100};
    EXPECT_EQ(CubeMapNearestEntry(set, a), CUBEMAP_NO_ENTRY);
    EXPECT_EQ(CubeMapNearestEntry(set, b), CUBEMAP_NO_ENTRY);
    EXPECT_EQ(CubeMapIndexEntry(set, 1), CUBEMAP_NO_ENTRY);
    CubeMapDestroy(set);
}

TEST(CubeMapTest, ImagesAreKeptAsReadAndFirstWithoutFlagIsNotHandedOut) {
    LogCapture log;
    // No renderer reads the image here: whatever its bytes, the load keeps them and says
    // nothing.
    const std::string data = Payload({{0, 0, 0, 0, {0, 1, 2}}, {1, 1, 1, 1, {}}});
    MapCubeMap* set = CubeMapLoad(uint32_t(data.size()), data.data(), nullptr);
    ASSERT_TRUE(set);
    EXPECT_TRUE(log.Lines().empty());
    uint32_t bytes = 0;
    const uint8_t* image = CubeMapEntryImage(set, 0, &bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(Bytes(image, image + bytes), (Bytes{0, 1, 2}));
    CubeMapEntryImage(set, 1, &bytes);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(CubeMapIndexEntry(set, 1), CUBEMAP_NO_ENTRY);
    CubeMapDestroy(set);
}

TEST(CubeMapTest, MalformedPayloadsAreRefused) {
    const std::string good = Payload({{0, 0, 0, 1, {1, 2, 3}}, {5, 5, 5, 0, {2}}});
    MapCubeMap* set = CubeMapLoad(uint32_t(good.size()), good.data(), nullptr);
    ASSERT_TRUE(set);
    CubeMapDestroy(set);
    // Each cut of the payload is refused (the sanitizers see what a refused set leaves).
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(CubeMapLoad(uint32_t(cut), good.data(), nullptr)) << cut;
    const std::string wrongVersion = Payload({}, 1);
    const std::string wrongEnd = Payload({}, 2, 7);
    EXPECT_FALSE(CubeMapLoad(uint32_t(wrongVersion.size()), wrongVersion.data(), nullptr));
    EXPECT_FALSE(CubeMapLoad(uint32_t(wrongEnd.size()), wrongEnd.data(), nullptr));
    EXPECT_FALSE(CubeMapLoad(0, nullptr, nullptr));
    // An image length past the end of the data.
    Writer w;
    w.U32(0x45425543).U32(2).U8(0).U16(1).U32(0xFFFFFFF0).F32(0).F32(0).F32(0).U32(1).U8(1);
    const std::string huge = w.Str();
    EXPECT_FALSE(CubeMapLoad(uint32_t(huge.size()), huge.data(), nullptr));
}

namespace {

std::vector<CubeMapDrawing*> s_releasedCubes;
MapDrawProcs CubesDraw() {
    MapDrawProcs procs{};
    procs.releaseCubeMaps = [](CubeMapDrawing* d) { s_releasedCubes.push_back(d); };
    return procs;
}

} // namespace

// What the drawing made for a set goes back to the drawing's record with the set, loaded or
// refused; a set never drawn releases nothing.
TEST(CubeMapTest, TheDrawingGoesBackWithTheSet) {
    s_releasedCubes.clear();
    static const MapDrawProcs s_draw = CubesDraw();
    MapDrawInstall(&s_draw);
    CubeMapDestroy(CubeMapCreate());
    CubeMapDestroy(nullptr);
    EXPECT_TRUE(s_releasedCubes.empty());

    const std::string data = Payload({{0, 0, 0, 1, {1}}});
    MapCubeMap* set = CubeMapLoad(uint32_t(data.size()), data.data(), nullptr);
    ASSERT_TRUE(set);
    alignas(8) static char made[8];
    CubeMapDrawing* drawing = reinterpret_cast<CubeMapDrawing*>(made);
    set->drawing = drawing;
    CubeMapDestroy(set);
    EXPECT_EQ(s_releasedCubes, (std::vector<CubeMapDrawing*>{drawing}));
    MapDrawInstall(nullptr);
}
