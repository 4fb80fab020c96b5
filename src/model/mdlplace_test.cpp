/*
 * Checks model placement, the stack of model views and the impostor switch against numbers worked
 * out by hand. The captured log and the view stack outlive a single test, so the fixture clears
 * both before each one and resets the stack again afterwards. The setters report a bad vector
 * through the log, which is why their test counts its lines.
 */
#include "model/mdlplace.h"

#include "base/rtl/log.h"

#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string>& s_log = mdltest::LogCapture::Lines();

class ModelPlaceTest : public ::testing::Test {
  protected:
    mdltest::LogCapture m_logCapture;
    void SetUp() override {
        s_log.clear();
        ModelViewReset();
    }
    void TearDown() override { ModelViewReset(); }
};

} // namespace

TEST_F(ModelPlaceTest, DefaultOrientationIsIdentityAndRowsFollowTheVectors) {
    float rows[3][4];
    ModelMakeOrientationMatrix({1, 2, 3}, {0, 1, 0}, {0, 0, -1}, 1, rows);
    const float want[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rows[r][c] + 0.0f, want[r][c]) << r << "," << c;
    // Facing +x: forward (1, 0, 0), up (0, 0, -1); f x u = (0, 1, 0). Scale 2.
    ModelMakeOrientationMatrix({0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 2, rows);
    // The columns are -(f x u), f and -u, each times the scale of 2: the first column is 0, -2, 0
    // and the second 2, 0, 0.
    const float turned[3][3] = {{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rows[r][c] + 0.0f, turned[r][c]) << r << "," << c;
}

TEST_F(ModelPlaceTest, SettersCheckUnitVectors) {
    ModelPlacement p;
    uint32_t flags = 0;
    // A squared length of 1.005 must pass silently, while 1.02 below must be logged.
    ModelSetPosition(&p, &flags, {1, 1, 1}, {0, std::sqrt(1.005f), 0});
    EXPECT_TRUE(s_log.empty());
    EXPECT_TRUE(flags & MODEL_FLAG_ORIENTED);
    ModelSetPosition(&p, &flags, {1, 1, 1}, {0, std::sqrt(1.02f), 0});
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_NE(s_log[0].find(u"ModelSetPosition: Invalid forward("), std::u16string::npos);
    EXPECT_FLOAT_EQ(p.forward.y, std::sqrt(1.02f)); // still used

    s_log.clear();
    // The zero up vector makes the call fall back to the default pair: forward.y becomes 1,
    // neither the sqrt(1.02) left from before nor the 0 passed in.
    ModelSetPositionAndUp(&p, &flags, {2, 2, 2}, {1, 0, 0}, {0, 0, 0});
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_EQ(p.forward.y, 1.0f);
    EXPECT_EQ(p.up.z, -1.0f);

    ModelSetPositionOnly(&p, &flags, {3, 3, 3});
    EXPECT_FALSE(flags & MODEL_FLAG_ORIENTED);
    EXPECT_TRUE(flags & 0x4000000);
}

TEST_F(ModelPlaceTest, ViewStackHoldsNineViewsAndNeverNone) {
    for (int i = 0; i < 8; ++i)
        ModelViewPush();
    EXPECT_EQ(ModelViewCount(), 9u);
    // A death test runs its statement in a child process, so the stack here still holds nine views
    // and eight pops bring it back to one.
    EXPECT_DEATH(ModelViewPush(), "s_modelView.Count\\(\\)<MODEL_VIEW_ABUSE");
    for (int i = 0; i < 8; ++i)
        ModelViewPop();
    EXPECT_DEATH(ModelViewPop(), "s_modelView.Count\\(\\)");
}

TEST_F(ModelPlaceTest, ViewSetBuildsBillboardsAndKeepsThemLookingStraightDown) {
    ModelViewSet(1, 2, 3, 0, -1, 0); // looking along -y: e = 0, f = 1, g = 0
    const ModelView& v = ModelViewTop();
    EXPECT_EQ(v.camera.z, 3.0f);
    // h = (1, 0), n = (0, 1, 0).
    const float a[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(v.billboardFull[r][c] + 0.0f, a[r][c]) << r << "," << c;
            EXPECT_EQ(v.billboardUpright[r][c] + 0.0f, a[r][c]) << r << "," << c;
        }
    ModelViewSet(1, 2, 3, 1, 0, 0); // along +x: e = -1, f = 0: h = (0, 1)
    EXPECT_EQ(v.billboardUpright[0][1], -1.0f);
    EXPECT_EQ(v.billboardUpright[1][0], 1.0f);
    // Copied by value, because v refers to the live top view and would follow any change the next
    // call makes.
    const float keep = v.billboardUpright[1][0];
    ModelViewSet(7, 8, 9, 0, 0, 1); // straight down: only the camera moves
    EXPECT_EQ(v.camera.x, 7.0f);
    EXPECT_EQ(v.billboardUpright[1][0], keep);
}

TEST_F(ModelPlaceTest, NestedImpostorSwitchNeedsAsManyReleases) {
    EXPECT_EQ(ModelDisableImpostors(1), 1);
    ModelDisableImpostors(1);
    EXPECT_EQ(ModelDisableImpostors(0), -1);
    EXPECT_TRUE(ModelImpostorsDisabled());
    ModelDisableImpostors(0);
    EXPECT_FALSE(ModelImpostorsDisabled());
}
