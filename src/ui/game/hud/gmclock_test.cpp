#include "ui/game/hud/gmclock.h"

#include "event/frame/frame_seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace gmclocktest {

struct ClockRenderer {
    int textures = 0, materials = 0; // alive
    uint32_t shade = 0, materialFlags = 0;
    std::vector<FrameModelVertex> modelVertices;
    uint32_t modelLayer = 0;
    HANDLE modelMaterial = nullptr;
};
ClockRenderer s_gr;
int s_token[2];

class ClockTest : public testing::Test {
  protected:
    void SetUp() override {
        s_gr = ClockRenderer{};
        m_saved = &FrameRendererGet();
        m_procs = *FrameHostRenderer();
        m_procs.grTextureCreateSolid = [](uint32_t color) -> HANDLE {
            ++s_gr.textures;
            s_gr.shade = color;
            return reinterpret_cast<HANDLE>(&s_token[0]);
        };
        m_procs.grTextureRelease = [](HANDLE) { --s_gr.textures; };
        m_procs.grMaterialCreate = [](HANDLE, uint32_t, uint32_t, uint32_t flags,
                                      uint32_t) -> HANDLE {
            ++s_gr.materials;
            s_gr.materialFlags = flags;
            return reinterpret_cast<HANDLE>(&s_token[1]);
        };
        m_procs.grMaterialRelease = [](HANDLE) { --s_gr.materials; };
        m_procs.grModelCreate = [](const FrameModelVertex* v, unsigned count, const uint16_t*,
                                   unsigned, HANDLE material, uint32_t layer,
                                   uint32_t) -> FrameModel* {
            s_gr.modelVertices.assign(v, v + count);
            s_gr.modelLayer = layer;
            s_gr.modelMaterial = material;
            return reinterpret_cast<FrameModel*>(&s_token[0]);
        };
        FrameRendererInstall(&m_procs);
    }
    void TearDown() override { FrameRendererInstall(m_saved); }

  private:
    const FrameRendererProcs* m_saved = nullptr;
    FrameRendererProcs m_procs{};
};

// The fan's outer points after the centre: the hand, then each corner reached.
std::vector<Coord2f> FanPoints(const GmClock& c) {
    std::vector<Coord2f> points;
    const FrameModelVertex* v = c.Vertices();
    for (unsigned i = 0; i < c.VertexCount(); i += 3) {
        if (i == 0)
            points.push_back({v[1].x, v[1].y});
        points.push_back({v[i + 2].x, v[i + 2].y});
    }
    return points;
}

void ExpectPoints(const std::vector<Coord2f>& got, const std::vector<Coord2f>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4f) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4f) << "point " << i;
    }
}

} // namespace gmclocktest
} // namespace

using namespace gmclocktest;

TEST_F(ClockTest, FanShrinksFromTheTopMiddleClockwise) {
    GmClock clock(10);
    ASSERT_TRUE(clock.Draw(Rect2f{0, 0, 2, 2}));
    struct Case {
        float elapsed;
        std::vector<Coord2f> points;
    } cases[] = {
        // The whole square: hand at the start, then the four corners and back to the start.
        {0, {{1, 2}, {2, 2}, {2, 0}, {0, 0}, {0, 2}, {1, 2}}},
        // A quarter gone: the hand at the middle of the right edge.
        {2.5f, {{2, 1}, {2, 0}, {0, 0}, {0, 2}, {1, 2}}},
        // An eighth gone: the hand on the right half of the upper edge, past its corner.
        {1.0f, {{1 + std::tan(0.2f * 3.1415927f), 2}, {2, 2}, {2, 0}, {0, 0}, {0, 2}, {1, 2}}},
        // Nine tenths gone: the hand on the left half of the upper edge.
        {9.0f, {{1 + std::tan(1.8f * 3.1415927f), 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        clock.Set(c.elapsed, 10);
        ExpectPoints(FanPoints(clock), c.points);
        const FrameModelVertex& centre = clock.Vertices()[0];
        EXPECT_EQ(centre.x, 1.0f);
        EXPECT_EQ(centre.y, 1.0f);
        EXPECT_EQ(centre.u, 0.5f);
        EXPECT_EQ(centre.v, 0.5f);
    }
}

TEST_F(ClockTest, TheEndKeepsTheLastFanAndStopsTheClock) {
    GmClock clock(10);
    ASSERT_TRUE(clock.Draw(Rect2f{0, 0, 1, 1}));
    clock.Set(9.0f, 10);
    const unsigned count = clock.VertexCount();
    const uint32_t version = clock.Version();
    EXPECT_TRUE(clock.Advance(0.5f));
    EXPECT_FALSE(clock.Advance(5.0f));
    EXPECT_EQ(clock.Elapsed(), 10.0f);
    EXPECT_GT(clock.Version(), version);
    const uint32_t last = clock.Version();
    clock.Set(10, 10);
    EXPECT_EQ(clock.Version(), last); // nothing rebuilt at the end
    EXPECT_EQ(clock.VertexCount(), count);

    // An elapsed time above the total is refused: the clock stands at its end.
    clock.Set(11, 10);
    EXPECT_EQ(clock.Elapsed(), 10.0f);
    clock.Set(std::numeric_limits<float>::quiet_NaN(), 10);
    EXPECT_EQ(clock.Elapsed(), 10.0f);

    // A clock without end never runs out and shows the whole square.
    const float inf = std::numeric_limits<float>::infinity();
    clock.Set(0, inf);
    EXPECT_TRUE(clock.Advance(1e9f));
    EXPECT_EQ(clock.VertexCount(), 15u);
}

TEST_F(ClockTest, CornersOfAnOblongLieOnItsEdges) {
    GmClock clock(4);
    ASSERT_TRUE(clock.Draw(Rect2f{0, 0, 4, 2}));
    // hx = 2, hy = 1: the upper and lower corners use hy, the side corners hx.
    ExpectPoints(FanPoints(clock), {{2, 2}, {3, 2}, {4, -1}, {1, 0}, {0, 3}, {2, 2}});
}

TEST_F(ClockTest, SharedShadeLivesFromTheFirstClockToTheLast) {
    EXPECT_EQ(GmClock::Count(), 0u);
    {
        GmClock a(1);
        EXPECT_EQ(s_gr.materials, 1);
        EXPECT_EQ(s_gr.textures, 0); // the material keeps what it needs
        EXPECT_EQ(s_gr.shade, GmClock::SHADE);
        EXPECT_EQ(s_gr.materialFlags, GmClock::MATERIAL_FLAGS);
        {
            GmClock b(2);
            EXPECT_EQ(s_gr.materials, 1);
            EXPECT_EQ(GmClock::Count(), 2u);
        }
        EXPECT_EQ(s_gr.materials, 1);
        FrameModel* model = a.Draw(Rect2f{0, 0, 1, 1});
        ASSERT_TRUE(model);
        EXPECT_EQ(s_gr.modelLayer, GmClock::RENDER_LAYER);
        EXPECT_EQ(s_gr.modelMaterial, reinterpret_cast<HANDLE>(&s_token[1]));
        EXPECT_EQ(s_gr.modelVertices.size(), 15u);
        // A rect turned inside out gives no model.
        EXPECT_EQ(a.Draw(Rect2f{1, 0, 0, 1}), nullptr);
    }
    EXPECT_EQ(s_gr.materials, 0);
    EXPECT_EQ(GmClock::Count(), 0u);
}
