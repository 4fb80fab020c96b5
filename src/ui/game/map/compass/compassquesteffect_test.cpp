#include "ui/game/map/compass/compassquesteffect.h"

#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frame_seams_test_util.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace questeffecttest {

class CompassQuestEffectTest : public uiskintest::UiCtlTextTest {
  protected:
    uint32_t MakeEffect() {
        float size = 65.0f;
        return Ctl(CompassQuestEffectFrameProc, 0, 0, 0, 65, 65, &size, 0);
    }
    static void Step(uint32_t id, float dt) { Deliver(id, FRAME_MSG_DRAW_BEGIN, &dt, nullptr); }
};

} // namespace questeffecttest
} // namespace

using namespace questeffecttest;

TEST(CompassQuestEffectAnim, FadesInAndOutAndEndsAfterOneSecond) {
    CompassQuestEffectAnim a;
    a.size = 65;
    struct Case {
        float t; // seconds since creation after the step
        uint32_t alpha;
    } cases[] = {
        {0.0625f, 135}, // fading in: 0.625 x 0.85 x 255
        {0.25f, 216},   // full: 0.85 x 255
        {0.75f, 216},
        {0.9375f, 135}, // fading out
        {1.0f, 0},      // still running at exactly one second
    };
    float t = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(a.Step(c.t - t)) << c.t;
        t = c.t;
        EXPECT_NEAR(double(a.Color() >> 24), double(c.alpha), 1.0) << c.t;
        EXPECT_EQ(a.Color() & 0xFFFFFFu, 0xFF8019u);
    }
    EXPECT_FALSE(a.Step(0.01f));
}

TEST(CompassQuestEffectAnim, GrowsInTheFirstHalfAndShrinksInTheSecond) {
    CompassQuestEffectAnim a;
    a.size = 65;
    for (int i = 0; i < 25; ++i)
        a.Step(0.02f);
    const float grown = a.scale;
    EXPECT_GT(grown, 0.5f);
    EXPECT_NEAR(a.RingScale(1) / a.RingScale(0), 1.65f, 1e-5f);
    EXPECT_LT(a.RingAngle(0), 0.0f); // the rings turn against each other
    EXPECT_GT(a.RingAngle(1), 0.0f);
    for (int i = 0; i < 24; ++i)
        a.Step(0.02f);
    EXPECT_LT(a.scale, grown * 0.6f);
}

TEST(CompassQuestEffectAnim, ALongOrBadStepEndsOrSkips) {
    CompassQuestEffectAnim a;
    EXPECT_FALSE(a.Step(1.5f));
    CompassQuestEffectAnim b;
    EXPECT_TRUE(b.Step(-3.0f));
    EXPECT_TRUE(b.Step(NAN));
    EXPECT_EQ(b.elapsed, 0.0f);
    EXPECT_TRUE(std::isfinite(b.scale));
}

TEST_F(CompassQuestEffectTest, TheFrameDestroysItselfAtTheFirstStepPastOneSecond) {
    const uint32_t id = MakeEffect();
    ASSERT_TRUE(id);
    for (int i = 0; i < 4; ++i)
        Step(id, 0.25f);
    EXPECT_TRUE(FrameIsValid(id)); // exactly 1.0 s
    Step(id, 0.25f);
    EXPECT_FALSE(FrameIsValid(id));
}

TEST_F(CompassQuestEffectTest, AVeryLongStepEndsTheEffectAtOnce) {
    const uint32_t id = MakeEffect();
    Step(id, 2.0f);
    EXPECT_FALSE(FrameIsValid(id));
}

// The size is what the create parameter points at: the rings are that size times their scale.
TEST_F(CompassQuestEffectTest, TheRingsTakeTheSizeTheCreateParameterPointsAt) {
    static std::vector<float> s_scales;
    s_scales.clear();
    FrameRendererProcs& r = frametest::TestRenderer();
    const FrameRendererProcs host = *FrameHostRenderer();
    // A plain texture stands in for the rings' art, which the test has not.
    r.grTextureLoad = [](const char16_t*, uint32_t) {
        return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
    };
    r.modelSetWorldMatrix = [](FrameModel* model, const float m[12]) {
        s_scales.push_back(m[10]); // the z scale: the rings turn about z
        FrameHostRenderer()->modelSetWorldMatrix(model, m);
    };
    const uint32_t id = MakeEffect();
    ASSERT_TRUE(id);
    Step(id, 0.1f);
    r = host;
    CompassQuestEffectAnim expected;
    expected.size = 65.0f;
    expected.Step(0.1f);
    ASSERT_EQ(s_scales.size(), 2u);
    EXPECT_NEAR(s_scales[0], expected.RingScale(0), 1e-3f);
    EXPECT_NEAR(s_scales[1], expected.RingScale(1), 1e-3f);
}
