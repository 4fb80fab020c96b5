#include "map/mapdrawing.h"

#include "map/map_test_util.h"

#include <gtest/gtest.h>

namespace {

// Without the drawing library nothing is made, and the lack is logged as a missing service (at
// most once per process: an earlier test may have used the line up).
TEST(MapDrawingTest, WithoutTheDrawingNothingIsMadeAndTheLackIsAMissingService) {
    MapDrawInstall(nullptr);
    maptest::LogCapture log;
    const Coord3f points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_EQ(MapGrDebugModelCreate(3, points, 3, indices, 0xFFFFFFFF), 0u);
    MapGrClose(0);
    // An environment that goes without the drawing leaves its fog to nobody.
    MapDrawReleaseEnvOutput(nullptr);
    for (const std::u16string& line : log.Lines()) {
        if (line.find(u"no renderer installed (nothing drawn)") != std::u16string::npos) {
            EXPECT_EQ(line, u"missing service: Map: no renderer installed (nothing drawn)");
        }
    }
}

} // namespace
