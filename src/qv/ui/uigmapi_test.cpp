#include "qv/ui/uigmapi.h"

#include "qv/ui/ui_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using UiGmApiTest = UiTest;

// The camera setters forward to the game screen's camera; the rotation speed has a floor.
TEST_F(UiGmApiTest, CameraSettersForwardWithAFloorOnTheSpeed) {
    struct Case {
        float speed;
        const char* call;
    };
    const Case cases[] = {
        {1.5f, "GmCamSetRotationSpeed(1500)"},
        {0.001f, "GmCamSetRotationSpeed(1)"},
        {0.0f, "GmCamSetRotationSpeed(1)"},
        {-2.0f, "GmCamSetRotationSpeed(1)"},
    };
    for (const Case& c : cases) {
        UiRec::calls.clear();
        UiSetCameraRotationSpeed(c.speed);
        EXPECT_EQ(UiRec::calls, std::vector<std::string>{c.call}) << c.speed;
    }
    UiRec::calls.clear();
    UiSetCameraFov(60);
    EXPECT_EQ(UiRec::calls, std::vector<std::string>{"GmCamSetFovDegrees(60)"});
}

// Without a map the ground is at 0: the target is 80 above it and the eye 400 back along the
// direction, raised by the fixed pitch.
TEST_F(UiGmApiTest, EyeLooksAtThePointFromTheDirection) {
    Coord3f eye = {}, target = {};
    UiCameraEyeFromPoint(Coord2f{100, 200}, 0.0f, &eye, &target);
    EXPECT_FLOAT_EQ(target.x, 100);
    EXPECT_FLOAT_EQ(target.y, 200);
    EXPECT_FLOAT_EQ(target.z, -80);
    EXPECT_FLOAT_EQ(eye.x, 100 - 400 * std::cos(0.224f));
    EXPECT_NEAR(eye.y, 200, 1e-4);
    EXPECT_FLOAT_EQ(eye.z, -80 - 400 * std::sin(0.224f));

    UiCameraEyeFromPoint(Coord2f{0, 0}, 1.5707964f, &eye, &target);
    EXPECT_NEAR(eye.x, 0, 1e-3);
    EXPECT_FLOAT_EQ(eye.y, -400 * std::cos(0.224f));
}

TEST_F(UiGmApiTest, ValueMappingsOfTheFourMappedPreferences) {
    struct Case {
        uint32_t pref;
        unsigned count;
        int32_t firstClient, firstStored;
    };
    const Case cases[] = {{0, 2, 1, 0}, {16, 3, 2, 2}, {17, 8, 0, 0}, {18, 3, 2, 2}, {5, 0, 0, 0}};
    for (const Case& c : cases) {
        const PrefMapping* pairs = reinterpret_cast<const PrefMapping*>(1);
        unsigned count = 99;
        UiGetPrefValueMapping(c.pref, &pairs, &count);
        EXPECT_EQ(count, c.count) << c.pref;
        if (!c.count) {
            EXPECT_EQ(pairs, nullptr);
            continue;
        }
        EXPECT_EQ(pairs[0].client, c.firstClient) << c.pref;
        EXPECT_EQ(pairs[0].stored, c.firstStored) << c.pref;
    }
    const PrefMapping* sort = nullptr;
    unsigned count = 0;
    UiGetPrefValueMapping(17, &sort, &count);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(sort[3].stored, 7); // the fourth sort method is stored as 7
}

} // namespace
