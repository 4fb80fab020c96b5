#include "map/cubemap/cubemap.h"

#include "map/map_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace maptest;

namespace {

// Textures are numbered as made; an image whose first byte is 0 cannot be read.
struct FakeCubes {
    static inline std::vector<uint32_t> solids;
    static inline std::vector<uintptr_t> closed;
    static inline uintptr_t next = 1;
    static uintptr_t Image(uint32_t bytes, const uint8_t* data) {
        if (!bytes || !data[0])
            return 0;
        return 100 * data[0] + next++;
    }
    static uintptr_t Solid(uint32_t color) {
        solids.push_back(color);
        return 900 + next++;
    }
    static void Close(uintptr_t t) { closed.push_back(t); }
};
const CubeMapGrProcs FAKE_CUBES = {.createFromImage = FakeCubes::Image,
                                   .createSolid = FakeCubes::Solid,
                                   .close = FakeCubes::Close};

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

class CubeMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeCubes::solids.clear();
        FakeCubes::closed.clear();
        FakeCubes::next = 1;
        CubeMapSetGrProcs(&FAKE_CUBES);
    }
    void TearDown() override { CubeMapSetGrProcs(nullptr); }
};

} // namespace

TEST_F(CubeMapTest, NearestEntryAnswersAPointAndTheEarlierOfTwoEquallyNear) {
    const std::string data = Payload({{0, 0, 0, 1, {1, 9}},
                                      {100, 0, 0, 0, {2}},
                                      {-100, 0, 0, 0, {3}},
                                      {0, 0, 500, 0, {4, 4, 4}}});
    MapCubeMap* set = CubeMapLoad(uint32_t(data.size()), data.data(), nullptr);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->entries.Count(), 4u);
    struct Case {
        float p[3];
        uintptr_t texture;
    } cases[] = {
        {{10, 5, 0}, 101},  // the first
        {{60, 0, 0}, 202},  // nearer the second
        {{50, 0, 0}, 101},  // as near the first as the second: the earlier
        {{0, 0, 300}, 404}, // in 3-D: z counts
        {{-51, 0, 0}, 303},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CubeMapGetForPoint(set, c.p), c.texture) << c.p[0] << "," << c.p[2];
    // By index: only index 1, the first entry, which may be handed out.
    EXPECT_EQ(CubeMapGetByIndex(set, 1), 101u);
    EXPECT_EQ(CubeMapGetByIndex(set, 0), 0u);
    EXPECT_EQ(CubeMapGetByIndex(set, 2), 0u);
    EXPECT_EQ(CubeMapGetByIndex(nullptr, 1), 0u);
    CubeMapDestroy(set);
    EXPECT_EQ(FakeCubes::closed, (std::vector<uintptr_t>{101, 202, 303, 404}));
}

TEST_F(CubeMapTest, WithoutEntriesEveryPointGetsOneGreyCube) {
    MapCubeMap* set = CubeMapCreate();
    const float a[3] = {0, 0, 0}, b[3] = {5000, 5000, -100};
    const uintptr_t first = CubeMapGetForPoint(set, a);
    EXPECT_EQ(CubeMapGetForPoint(set, b), first);
    EXPECT_EQ(FakeCubes::solids, (std::vector<uint32_t>{0xFF808080}));
    EXPECT_EQ(CubeMapGetByIndex(set, 1), 0u);
    CubeMapDestroy(set);
    EXPECT_EQ(FakeCubes::closed, (std::vector<uintptr_t>{first}));
}

TEST_F(CubeMapTest, UnreadableImageBecomesWhiteAndFirstWithoutFlagIsNotHandedOut) {
    LogCapture log;
    const std::string data = Payload({{0, 0, 0, 0, {0, 1, 2}}});
    MapCubeMap* set = CubeMapLoad(uint32_t(data.size()), data.data(), nullptr);
    ASSERT_TRUE(set);
    EXPECT_EQ(FakeCubes::solids, (std::vector<uint32_t>{0xFFFFFFFF}));
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"Failed to load cubeMap sample cube texture data."),
              std::u16string::npos);
    EXPECT_EQ(CubeMapGetByIndex(set, 1), 0u);
    CubeMapDestroy(set);
}

TEST_F(CubeMapTest, MalformedPayloadsAreRefusedWithoutLeaks) {
    const std::string good = Payload({{0, 0, 0, 1, {1, 2, 3}}, {5, 5, 5, 0, {2}}});
    MapCubeMap* set = CubeMapLoad(uint32_t(good.size()), good.data(), nullptr);
    ASSERT_TRUE(set);
    CubeMapDestroy(set);
    // Each cut of the payload is refused, and whatever textures were made are closed again.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        FakeCubes::closed.clear();
        FakeCubes::next = 1;
        EXPECT_FALSE(CubeMapLoad(uint32_t(cut), good.data(), nullptr)) << cut;
        EXPECT_EQ(FakeCubes::closed.size(), cut >= 34 ? (cut >= 55 ? 2u : 1u) : 0u) << cut;
    }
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
