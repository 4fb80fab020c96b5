/*
 * Tests the character view's frame duties in two layers. The decision tests call the pure
 * functions with tables of inputs, most of them at limits, and need no view. The view tests add
 * characters through the module fixture, whose procs table runs the real voice and model step
 * functions but replaces splashes and footprints with recorders; the recorded strings are then
 * compared in order. No view test loads a body model, so they exercise the fallbacks for a view
 * without one.
 */
#include "agentview/avcharframe.h"

#include "agentview/avapi.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"

#include <cmath>
#include <string>
#include <vector>

namespace avcharframetest {

using namespace IAgentView;
using avviewtest::Record;
using Calls = std::vector<std::string>;

// ---- decisions ----

float Width(const AvCharBarVertex* quad) {
    // Vertices 0 and 2 are the start and end of a quad; dividing by the bar's full length of 27
    // gives its share.
    return (quad[2].y - quad[0].y) / 27.0f;
}

TEST(AvCharFrameDecision, BarCapsAndFill) {
    // 0.02 is less than two caps (2/63, about 0.032), so the caps shrink to half the fill each and
    // the middle vanishes. NaN must give the same bar as 0.
    const struct {
        float fraction;
        float cap, middle, rest;
    } cases[] = {
        {1, 1.0f / 63, 1 - 2.0f / 63, 0},
        {0.5f, 1.0f / 63, 0.5f - 2.0f / 63, 0.5f},
        {0.02f, 0.01f, 0, 0.98f},
        {0, 0, 0, 1},
        {NAN, 0, 0, 1},
    };
    for (const auto& c : cases) {
        AvCharBarVertex v[AV_CHAR_BAR_VERTICES];
        AvCharBarBuild(c.fraction, false, v);
        EXPECT_NEAR(Width(v + 0), c.cap, 1e-5f) << c.fraction;
        EXPECT_NEAR(Width(v + 4), c.middle, 1e-5f) << c.fraction;
        EXPECT_NEAR(Width(v + 8), c.cap, 1e-5f) << c.fraction;
        EXPECT_NEAR(Width(v + 12), c.rest, 1e-5f) << c.fraction;
        // The strip runs from one end of the bar to the other without gaps.
        EXPECT_FLOAT_EQ(v[0].y, -13.5f) << c.fraction;
        EXPECT_NEAR(v[14].y, 13.5f, 1e-4f) << c.fraction;
        // Each quad's end, vertex 2, must meet the start of the next, vertex 0, even where a quad
        // has no width.
        for (unsigned q = 0; q < 3; ++q)
            EXPECT_NEAR(v[4 * q + 2].y, v[4 * (q + 1)].y, 1e-4f) << c.fraction << " quad " << q;
    }
}

TEST(AvCharFrameDecision, BarTextureRows) {
    AvCharBarVertex v[AV_CHAR_BAR_VERTICES];
    AvCharBarBuild(0.5f, true, v);
    // The filled part reads texture row 2, the empty rest row 3; the second texture the row of
    // the highlight.
    EXPECT_FLOAT_EQ(v[4].v0, 66.0f / 128);
    // Row 3 starts at (32 * 3 + 2) / 128 = 98/128; the highlight row 1 below gives (32 + 2) / 128
    // = 34/128.
    EXPECT_FLOAT_EQ(v[12].v0, 98.0f / 128);
    EXPECT_FLOAT_EQ(v[12].v1, 34.0f / 128);
    EXPECT_FLOAT_EQ(v[13].v0, 98.0f / 128 + 0.21875f);
    // The right end of the filled part comes from the texture's right end.
    const float c = 1.0f / 63;
    // With a cap of 1/63 this is (248 + 2) / 256, and the cap's far edge is 254/256. The second
    // texture follows the place on the bar instead: (122 + 2) / 256 at this quad's start.
    EXPECT_FLOAT_EQ(v[8].u0, (252 * (1 - c) + 2) / 256);
    EXPECT_FLOAT_EQ(v[10].u0, (252 * (1 - c) + 2) / 256 + 252 * c / 256);
    EXPECT_FLOAT_EQ(v[8].u1, (252 * (0.5f - c) + 2) / 256);
    EXPECT_EQ(v[0].z, 1.5f);
    EXPECT_EQ(v[1].z, -1.5f);
}

TEST(AvCharFrameDecision, OverheadFacesTheCamera) {
    float rows[3][4];
    // The direction has length 1, and its parts differ so that swapped or wrongly signed entries
    // show. The height lowers z from -100 to -116.
    AvCharOverheadRows(0.6f, 0.8f, {10, 20, -100}, 16, rows);
    const float expected[3][4] = {{-0.6f, 0.8f, 0, 10}, {-0.8f, -0.6f, 0, 20}, {0, 0, -1, -116}};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(rows[i][j], expected[i][j]) << i << "," << j;
    // Both start outside the possible range, so the first sample replaces them. The loop covers a
    // full turn, and the extremes are 29 - 2.5 and 29 + 2.5.
    float low = 100, high = 0;
    for (float phase = 0; phase < 6.3f; phase += 0.01f) {
        low = std::fmin(low, AvCharPointerHeight(phase));
        high = std::fmax(high, AvCharPointerHeight(phase));
    }
    EXPECT_NEAR(low, 26.5f, 1e-3f);
    EXPECT_NEAR(high, 31.5f, 1e-3f);
}

TEST(AvCharFrameDecision, ShadowWanted) {
    // Pairs of distances around 1500 and 2500 pin the limit as exclusive. The other refusals use a
    // distance of 10, so only the named condition can cause them.
    const struct {
        const char* name;
        uint32_t modelFlags, drawCount;
        float distance;
        uint32_t status;
        bool high, wanted;
    } cases[] = {
        {"near", 0, 1, 1499, 0, false, true},
        {"at the low limit", 0, 1, 1500, 0, false, false},
        {"high quality", 0, 1, 2499, 0, true, true},
        {"at the high limit", 0, 1, 2500, 0, true, false},
        {"model without shadow", 0x20, 1, 10, 0, false, false},
        {"not drawn last frame", 0, 0, 10, 0, false, false},
        {"special status", 0, 1, 10, AV_CHAR_STATUS_SPECIAL_ANIMATION, false, false},
        {"no camera", 0, 1, INFINITY, 0, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvCharShadowWanted(c.modelFlags, c.drawCount, c.distance, c.status, c.high),
                  c.wanted)
            << c.name;
}

TEST(AvCharFrameDecision, FootstepSurfaceAndSplash) {
    // The last row sets `deep` without wading, which must change nothing: the map's 8 stands.
    // Plane 2 with no map answer gives 12, which has no splash.
    const struct {
        bool wading, deep;
        uint32_t map, plane, surface, splash;
    } cases[] = {
        {true, false, 0, 0, 32, 0},        {true, true, 0, 0, 36, 0},
        {false, false, 0, 0, 4, 9167},     {false, false, 0, 2, 12, 0},
        {false, false, 44, 0, 44, 51367},  {false, false, 24, 1, 24, 74041},
        {false, false, 48, 0, 48, 153614}, {false, true, 8, 0, 8, 0},
    };
    for (const auto& c : cases) {
        const uint32_t s = AvCharFootstepSurface(c.wading, c.deep, c.map, c.plane);
        EXPECT_EQ(s, c.surface) << c.map << " on " << c.plane;
        EXPECT_EQ(AvCharSplashFile(s), c.splash) << s;
    }
}

// ---- the view ----

std::string N(float v) {
    return std::to_string(int(std::lround(v * 100)));
}

// Starts from the quiet table and swaps in only what these tests need. The recorders have no
// captures and report through the shared call record.
AvCharProcs MakeFrameProcs() {
    AvCharProcs p = avchartest::QUIET_PROCS;
    p.voiceAndLipSync = AvCharVoiceAndLipSync;
    p.modelStep = AvCharStepShadowAndModel;
    p.materialMask = [](CCharView*, uint32_t slot) { return slot == 3 ? 0x10u : 0x1u; };
    p.spawnGhostAt = [](CCharView*, uint32_t file, const Coord3f& at) {
        Record("splash " + std::to_string(file) + " " + N(at.x) + " " + N(at.y));
    };
    p.addFootprint = [](const AgentPoint& ground, const Coord3f& foot, const float*, float scale,
                        uint32_t index) {
        Record("print " + N(ground.x) + " " + N(foot.x) + " " + N(scale) + " " +
               std::to_string(index));
    };
    return p;
}
// Lives at namespace scope because the fixture hands out its address.
const AvCharProcs FRAME_PROCS = MakeFrameProcs();

class AvCharFrameTest : public avchartest::AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override { return &FRAME_PROCS; }
};

TEST_F(AvCharFrameTest, FootstepsSplashOnlyForTheControlledCharacterOnLand) {
    // The splash x is 10 + 0.06 * 10 = 10.6, written 1060, while the print stays at the view's own
    // 10 because there is no model to give a foot point. Foot 0 prints index 2, or 0 with the
    // variant flag.
    const struct {
        const char* name;
        bool controlled;
        uint32_t flags;
        Calls calls;
    } cases[] = {
        {"controlled on land", true, 0, {"splash 9167 1060 200", "print 1000 1000 100 2"}},
        {"another character", false, 0, {"print 1000 1000 100 2"}},
        {"controlled wading", true, AV_CHAR_IN_WATER, {"print 1000 1000 100 2"}},
        {"appearance variant", false, AV_CHAR_APPEARANCE_VARIANT, {"print 1000 1000 100 0"}},
    };
    for (const auto& c : cases) {
        CCharView* view = AddChar(5);
        view->m_position = {10, 2, 0};
        view->m_velocity = {10, 0, 0};
        view->SetControlled(c.controlled);
        view->m_charFlags |= c.flags;
        AvCharFootstep(view, 0);
        EXPECT_EQ(avviewtest::TakeCalls(), c.calls) << c.name;
        ManagerRemoveAgent(view);
        // Drops whatever the removal recorded, so the next case starts from an empty list.
        avviewtest::TakeCalls();
    }
}

TEST_F(AvCharFrameTest, FootOutsideTheTwoIsDropped) {
    CCharView* view = AddChar(5);
    // Feet are 0 and 1, so 2 is the first value refused; it must leave a log line and no recorded
    // call.
    AvCharFootstep(view, 2);
    EXPECT_TRUE(avviewtest::TakeCalls().empty());
    EXPECT_TRUE(svckit::LogCapture::Has("footstep of foot 2 dropped"));
}

TEST_F(AvCharFrameTest, ModelessViewStepsWithoutShadowOrCrash) {
    CCharView* view = AddChar(5);
    CArray<HANDLE> models;
    // Runs the real model step through the procs table; with no model it returns before a shadow
    // can be made or a model listed.
    EXPECT_TRUE(view->Animate(false, 0.1f, &models));
    EXPECT_EQ(view->m_shadow, nullptr);
    EXPECT_EQ(models.Count(), 0u);
    // Nothing to follow: voice and lip sync leave the view alone.
    view->Update(0.1f);
    EXPECT_EQ(view->m_voiceSound, nullptr);
    EXPECT_EQ(view->m_lipSyncSound, nullptr);
}

TEST_F(AvCharFrameTest, EntryPointsNeedACharacterView) {
    AddChar(5);
    // Agent 5 has a view and agent 6 has none, so each call is checked both ways.
    for (const uint32_t agent : {5u, 6u}) {
        const bool has = agent == 5;
        EXPECT_EQ(AvPlaySequence(agent, 0x1234, true), has) << agent;
        EXPECT_EQ(AvSetSequencePosition(agent, 0x1234, 0.5f), has) << agent;
        EXPECT_EQ(AvStopSequence(agent, 0x1234), has) << agent;
        // A null sound is accepted for a view: it only ends a running lip sync.
        EXPECT_EQ(AvSetLipSyncSound(agent, nullptr), has) << agent;
        EXPECT_EQ(AvStopLipSyncSound(agent), has) << agent;
        // False even for agent 5, since this entry point needs a path as well as a view.
        EXPECT_FALSE(AvPlayLipSyncSound(agent, nullptr, 0)) << "no file, nothing to play";
    }
    EXPECT_EQ(AvGetCharView(5)->m_lipSyncSound, nullptr);
}

TEST_F(AvCharFrameTest, EveryViewGetsItsOwnBarOverTheSharedArt) {
    // The shared art has to come first, because AvCharCreateBar asserts that it exists.
    ASSERT_TRUE(AvCharCreateArt());
    CCharView* a = AddChar(5);
    CCharView* b = AddChar(6);
    for (CCharView* v : {a, b})
        ASSERT_TRUE(AvCharCreateBar(v));
    EXPECT_NE(a->m_overheadBar.barModel, b->m_overheadBar.barModel);
    EXPECT_NE(a->m_overheadBar.pointerModel, b->m_overheadBar.pointerModel);
    EXPECT_NE(a->m_overheadBar.geometry, b->m_overheadBar.geometry);
    // The views go before the art, so no bar is left when the shared handles are released.
    ManagerRemoveAgent(a);
    ManagerRemoveAgent(b);
    AvCharReleaseArt();
}

} // namespace avcharframetest
