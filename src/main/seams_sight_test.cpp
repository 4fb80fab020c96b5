// The sight build with the model layer the assembly installs: a model's collision container on
// disk gives its solids through the real plane reader and placement rows.
#include "main/assembly.h"

#include "map/chunk/mschunk.h"
#include "agent/sight/sight.h"
#include "agent/sight/sightbuild.h"
#include "tests/riff/riff_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A collision container (type 2) whose plane chunk holds one solid of kind 4 (class 8): the
// box of half size 10 around the model's origin.
std::string SightSeamBoxModel() {
    rifftest::Bytes planes;
    rifftest::PutU32(&planes, 1); // version
    rifftest::PutU32(&planes, 1); // sets
    rifftest::PutU32(&planes, 4); // kind
    rifftest::PutU32(&planes, 6);
    const float box[6][4] = {{1, 0, 0, -10},  {-1, 0, 0, -10}, {0, 1, 0, -10},
                             {0, -1, 0, -10}, {0, 0, 1, -10},  {0, 0, -1, -10}};
    for (const auto& p : box)
        for (float f : p) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            rifftest::PutU32(&planes, bits);
        }
    const rifftest::Bytes image =
        rifftest::Image(2, {{4011, std::string(planes.begin(), planes.end())}});
    return std::string(image.begin(), image.end());
}

TEST(SightSeamTest, BuildReadsModelPlanesThroughTheModelLayer) {
    AssemblyStart();
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qv_sight_box_" + std::to_string(getpid()) + ".mdl");
    {
        const std::string model = SightSeamBoxModel();
        std::ofstream(path, std::ios::binary).write(model.data(), std::streamsize(model.size()));
    }
    const std::string narrow = path.string(); // ASCII: a temporary directory and our name
    const std::u16string name(narrow.begin(), narrow.end());
    const std::vector<SightSourcePlacement> in = {
        {name.c_str(), {100, 100, 0}, {1, 0, 0}, {0, 0, -1}, 1.0f, 5},
        {u"/no/such/model.mdl", {300, 100, 0}, {1, 0, 0}, {0, 0, -1}, 1.0f, 6}};
    const float rect[4] = {0, 0, 1024, 1024};
    CArray<uint8_t> chunk(256);
    MsWriteU32(&chunk, SIGHT_SIGNATURE);
    MsWriteU32(&chunk, SIGHT_VERSION);
    ASSERT_TRUE(SightBuild(rect, in, &chunk));
    const uint8_t end[] = {255, 0, 0, 0, 0};
    chunk.AddArray(end, 5);
    std::filesystem::remove(path);
    MapSight* sight = SightLoad(rect, rect, chunk.Count(), chunk.Ptr());
    ASSERT_TRUE(sight);
    ASSERT_EQ(sight->data->placements.size(), 1u); // the missing model contributes nothing
    EXPECT_EQ(sight->data->placements[0].key, 5u);
    float d;
    EXPECT_TRUE(SightQueryLine(sight, {0, 100, 0}, {200, 100, 0}, 0, &d, 0));
    EXPECT_NEAR(d, 0.45f, 1e-5f);
    EXPECT_TRUE(SightQueryLine(sight, {100, 0, 0}, {100, 200, 0}, 0, &d, 0));
    EXPECT_NEAR(d, 0.45f, 1e-5f);
    EXPECT_FALSE(SightQueryLine(sight, {200, 100, 0}, {400, 100, 0}, 0, &d, 0));
    SightDestroy(sight);
}

} // namespace
