/*
 * Drives the page through a fake scene and a recording renderer, then checks the page's arithmetic
 * on its own. The fixture points s_rec at its record, replaces some renderer entries and creates
 * scene, context and page in that order. Tests change the extent in the record, broadcast a draw
 * tick and read back rects, vertices or the texture shift. The two table tests need no frames and
 * call the free functions directly.
 */
#include "ui/char/create/crbody.h"

#include "controls/ctlslider.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/root/uipregame.h"

#include "event/frame/frame_seams_test_util.h"

#include <cmath>
#include <vector>

namespace {
namespace crbodytest {

// Shared between the test and the renderer hooks. The hooks are plain function pointers without
// captures, so they reach it through s_rec.
struct Rec {
    // What FakeSceneProc reports as {low, high}; {0, 0} keeps the slider hidden.
    float extent[2] = {0, 0};
    std::vector<uint32_t> loaded;                  // art file ids loaded as textures
    std::vector<std::pair<uint32_t, uint32_t>> materials; // {texture op, material flags}
    std::vector<FrameModelVertex> vertices;        // of the last model made
    std::vector<uint16_t> indices;
    FrameModel* lastModel = nullptr;
    // NaN equals nothing, so a transform that was never set cannot pass a comparison by chance.
    float lastShift = NAN; // u translation of the last texture transform
};
Rec* s_rec = nullptr;

// Answers the range request from the record and still passes the message on to the base.
int FakeSceneProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == PREGAME_MSG_GET_CREATE_SCREEN_RANGE && p2 && s_rec) {
        auto* out = static_cast<float*>(p2);
        out[0] = s_rec->extent[0];
        out[1] = s_rec->extent[1];
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The random height field is 0 - 8 = -8.
class CrBodyTest : public crtest::CrPageTest {
  protected:
    void SetUp() override {
        // Set before anything else, since the hooks write through it without a null check.
        s_rec = &m_rec;
        CrPageTest::SetUp();
        FrameRendererProcs& gr = frametest::TestRenderer();
        // Notes which art was asked for and returns a solid texture, so no art has to be loaded
        // from an archive.
        gr.grTextureLoad = [](const char16_t* path, uint32_t) {
            s_rec->loaded.push_back(ExtractArchiveFileId(path, nullptr));
            return FrameHostRenderer()->grTextureCreateSolid(0xFFFFFFFF);
        };
        gr.grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags, uint32_t mflags,
                                 uint32_t sort) {
            s_rec->materials.push_back({op, mflags});
            return FrameHostRenderer()->grMaterialCreate(texture, op, flags, mflags, sort);
        };
        // Copies the geometry, because the caller's vertex array lives on its stack, then makes a
        // host model that can be reference counted.
        gr.grModelCreate = [](const FrameModelVertex* v, unsigned vc, const uint16_t* idx,
                              unsigned ic, HANDLE material, uint32_t layer, uint32_t debugId) {
            s_rec->vertices.assign(v, v + vc);
            s_rec->indices.assign(idx, idx + ic);
            s_rec->lastModel =
                FrameHostRenderer()->grModelCreate(v, vc, idx, ic, material, layer, debugId);
            return s_rec->lastModel;
        };
        // Only records: entry 3 of the matrix is the shift along u.
        gr.modelSetTextureTransform = [](FrameModel*, uint32_t slot, const float m[12]) {
            if (slot == 0)
                s_rec->lastShift = m[3];
        };
        // The scene comes first because Init stores its id, and Init comes before SetPve because
        // it resets the whole context. The page is last, since it reads the context while being
        // created.
        m_scene = FrameCreate(m_parent, 0, 5, FakeSceneProc, nullptr, nullptr);
        m_context.Init(m_scene);
        m_context.SetPve();
        m_page = Ctl(CrBodyScaleProc, 0, 400, 0, 400, 600, &m_context, 1);
    }
    void TearDown() override {
        // The base tears down first, while hooks called during destruction can still use s_rec.
        CrPageTest::TearDown();
        s_rec = nullptr;
    }
    uint32_t Slider() const { return FrameGetChild(m_page, CR_BODY_CHILD_SLIDER); }
    // Sets the value and delivers the change notice by hand, the same message OnNotify takes from
    // a dragged slider.
    void Slide(int32_t value) {
        CtlSliderSetValue(Slider(), value);
        FrameNotify n{Slider(), CR_BODY_CHILD_SLIDER, CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr};
        Deliver(m_page, FRAME_MSG_NOTIFY, &n, nullptr);
    }

    Rec m_rec;
    uint32_t m_scene = 0, m_page = 0;
};

TEST_F(CrBodyTest, SliderSetsTheSignedHeightAndFollowsTheWord) {
    // The page read the context's starting height while it was created; no notice was sent yet.
    EXPECT_EQ(CtlSliderGetValue(Slider()), -8);
    Slide(5);
    EXPECT_EQ(CrHeightFromField(m_context.GetProperty(CHAR_APPEARANCE_HEIGHT)), 5);
    Slide(-3);
    EXPECT_EQ(CrHeightFromField(m_context.GetProperty(CHAR_APPEARANCE_HEIGHT)), -3);
    // Another sex keeps its own word: the slider follows.
    m_context.SetSex(m_context.GetSex() ^ 1);
    // The other sex still has its starting height while this one was set to -3, so the two agree
    // only if the sex broadcast reached SyncSlider.
    EXPECT_EQ(CtlSliderGetValue(Slider()),
              CrHeightFromField(m_context.GetProperty(CHAR_APPEARANCE_HEIGHT)));
}

TEST_F(CrBodyTest, SliderIsPlacedAlongTheCharacterOnlyWhileItIsInView) {
    Coord2f before, size, parent;
    FrameGetRect(Slider(), &before, &size, &parent, nullptr);
    m_rec.extent[0] = -0.5f;
    m_rec.extent[1] = 0.5f;
    float elapsed = 0.1f;
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    // The tick only requests new rects; layout has to run before they are read back.
    FrameLayoutRun();
    Coord2f pos;
    FrameGetRect(Slider(), &pos, &size, &parent, nullptr);
    // The expected place is worked out from the same mapping, with the smaller y taken as the top
    // whichever way the axis runs.
    const float low = FrameMapNormalizedPoint(m_page, Coord2f{0, -0.5f}).y;
    const float high = FrameMapNormalizedPoint(m_page, Coord2f{0, 0.5f}).y;
    EXPECT_FLOAT_EQ(pos.y, std::fmin(low, high) - 48);
    EXPECT_FLOAT_EQ(size.y, std::fabs(high - low) + 32);
    // Off screen: the slider fades out and is placed afresh when the character is back.
    m_rec.extent[1] = 1.5f;
    // A high end of 1.5 is past the limit of 1, so this tick clears the page's placed flag and
    // cached extent. The next tick places the slider without consulting the movement threshold.
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    m_rec.extent[0] = -0.25f;
    m_rec.extent[1] = 0.75f;
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    FrameLayoutRun();
    FrameGetRect(Slider(), &pos, &size, &parent, nullptr);
    const float low2 = FrameMapNormalizedPoint(m_page, Coord2f{0, -0.25f}).y;
    const float high2 = FrameMapNormalizedPoint(m_page, Coord2f{0, 0.75f}).y;
    EXPECT_FLOAT_EQ(pos.y, std::fmin(low2, high2) - 48);
}

TEST_F(CrBodyTest, PageAndMarkerDrawTheirArt) {
    // Empties the art log before each frame is drawn, so the result belongs to that frame alone.
    // Mask 0x1 is the art layer both procs test for.
    const auto drawn = [&](uint32_t frame) {
        uiskintest::s_art.clear();
        FrameUpdateContentParams p{0x1, Coord2f{400, 600}, Rect2f{0, 0, 400, 600},
                                   Rect2f{0, 0, 400, 600}};
        FrameSendContent(frame, &p);
        return uiskintest::s_art;
    };
    const auto page = drawn(m_page);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].fileId, 164461u);
    // The edge strip is 16 wide: 400 - 16 = 384.
    EXPECT_EQ(page[0].rect, (Rect2f{384, 0, 400, 600}));
    const auto marker = drawn(FrameGetChild(m_page, CR_BODY_CHILD_MARKER));
    // The grid may log several pieces, so only the first one's file is checked.
    ASSERT_FALSE(marker.empty());
    EXPECT_EQ(marker[0].fileId, 164463u);
}

TEST_F(CrBodyTest, SliderThumbIsTheTrackStripThePageScrolls) {
    const float w = FrameGetScreenSize().x / 2;
    FrameSetRect(Slider(), Coord2f{0, 100}, Coord2f{w, 232});
    FrameLayoutRun();
    // Vertical: as wide as its thumb, which is half the screen.
    FrameMsgMeasure measure{};
    Coord2f natural{0, 0};
    measure.result = &natural;
    Deliver(Slider(), FRAME_MSG_MEASURE, &measure, nullptr);
    // The width comes from the page's metrics answer and not from the base slider's own thumb.
    EXPECT_FLOAT_EQ(natural.x, w);
    EXPECT_FLOAT_EQ(natural.y, 15 * w / 2);

    // This layer request makes the slider ask for its thumb, which leads to MakeTrack; the
    // renderer record fills from there.
    FrameUpdateContentParams p{0x20, Coord2f{w, 232}, Rect2f{0, 0, w, 232}, Rect2f{0, 0, w, 232}};
    FrameSendContent(Slider(), &p);
    // Exactly one load: a single content pass builds the strip once.
    ASSERT_EQ(m_rec.loaded, (std::vector<uint32_t>{164459}));
    ASSERT_EQ(m_rec.materials.size(), 1u);
    EXPECT_EQ(m_rec.materials[0], (std::pair<uint32_t, uint32_t>{7, 0x3E0}));
    ASSERT_EQ(m_rec.vertices.size(), size_t(CR_BODY_TRACK_VERTICES));
    // The thumb's rect is the slider's width by 32: the strip is 16 high about its middle.
    FrameModelVertex want[CR_BODY_TRACK_VERTICES];
    ASSERT_TRUE(CrBodyTrackStrip(Rect2f{0, 0, w, 32}, 16, want));
    for (unsigned i = 0; i < CR_BODY_TRACK_VERTICES; ++i) {
        EXPECT_FLOAT_EQ(m_rec.vertices[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(m_rec.vertices[i].y, want[i].y) << i;
        EXPECT_FLOAT_EQ(m_rec.vertices[i].u, want[i].u) << i;
    }
    // Four triangles over the six vertices, every index inside.
    ASSERT_EQ(m_rec.indices.size(), 12u);
    for (uint16_t i : m_rec.indices)
        EXPECT_LT(i, CR_BODY_TRACK_VERTICES);

    // The page got the model: its texture slides with the page's time.
    float elapsed = 0.25f;
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    // Shows the whole handover: the slider sent the model, the page kept it, and the tick moved
    // its texture.
    EXPECT_FLOAT_EQ(m_rec.lastShift, CrBodyTrackScroll(0.25f));
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    // Two ticks of 0.25 add up to 0.5, so the shift depends on total time and not on the last
    // step.
    EXPECT_FLOAT_EQ(m_rec.lastShift, CrBodyTrackScroll(0.5f));
    // A bad elapsed time does not move it.
    elapsed = NAN;
    // The page still sets a transform on this tick, but from an unchanged time, so the shift is
    // the same.
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    EXPECT_FLOAT_EQ(m_rec.lastShift, CrBodyTrackScroll(0.5f));
}

TEST(CrBodyTables, SliderMetricsTrackStripAndScroll) {
    const CtlSliderMetrics m = CrBodySliderMetrics(1600);
    EXPECT_EQ(m.trackThickness, 16);
    EXPECT_EQ(m.thumbHeight, 32);
    EXPECT_EQ(m.thumbWidth, 800);

    FrameModelVertex v[CR_BODY_TRACK_VERTICES];
    // The rect's middle is 116, so a thickness of 16 runs from 108 to 124. The middle column
    // stands at 810 - 87 = 723.
    ASSERT_TRUE(CrBodyTrackStrip(Rect2f{10, 100, 810, 132}, 16, v));
    const float xs[3] = {10, 723, 810};
    const float us[3] = {0.5f / 800, 0.8300781f, 1 - 0.5f / 800};
    for (unsigned col = 0; col < 3; ++col) {
        for (unsigned row = 0; row < 2; ++row) {
            const FrameModelVertex& p = v[2 * col + row];
            EXPECT_FLOAT_EQ(p.x, xs[col]) << col;
            EXPECT_FLOAT_EQ(p.y, row ? 124 : 108) << col;
            EXPECT_FLOAT_EQ(p.u, us[col]) << col;
            EXPECT_FLOAT_EQ(p.v, row ? 63.0f / 64 : 1.0f / 64) << col;
            EXPECT_EQ(p.z, 0);
        }
    }
    // Zero, reversed, infinite and NaN lengths, each of which must be refused.
    const Rect2f none[] = {{5, 0, 5, 32}, {10, 0, 0, 32}, {0, 0, INFINITY, 32}, {NAN, 0, 8, 32}};
    for (const Rect2f& r : none)
        EXPECT_FALSE(CrBodyTrackStrip(r, 16, v)) << r;

    EXPECT_EQ(CrBodyTrackScroll(0), 0);
    EXPECT_NEAR(CrBodyTrackScroll(1), 0.011021f * std::atan(5.737337f), 1e-7);
    // It settles at a little over a hundredth of the art.
    EXPECT_NEAR(CrBodyTrackScroll(1e6f), 0.011021f * 3.14159265f / 2, 1e-6);
}

TEST(CrBodyTables, HeightFieldExtentAndPlace) {
    // 8 is the lowest height and 15 is -1. 0x1F carries a fifth bit, which must not change the
    // result.
    const std::pair<uint32_t, int32_t> heights[] = {{0, 0}, {7, 7}, {8, -8}, {15, -1}, {0x1F, -1}};
    for (const auto& [field, height] : heights)
        EXPECT_EQ(CrHeightFromField(field), height) << field;
    struct Extent {
        float low, high;
        bool shown;
    };
    // Covers the no-answer pair, an overrun at each end, the inclusive limits and NaN.
    const Extent extents[] = {{0, 0, false},        {-0.5f, 0.5f, true}, {-1.2f, 0.5f, false},
                              {-0.5f, 1.1f, false}, {-1, 1, true},       {NAN, 0.5f, false}};
    for (const Extent& e : extents) {
        const float extent[2] = {e.low, e.high};
        EXPECT_EQ(CrBodyExtentShown(extent), e.shown) << e.low << " " << e.high;
    }
    // The marker hugs the right side at 400 - 32 = 368 and keeps the bare span of 200. The label
    // begins at 400 - 144 = 256 and 100 + 82 = 182.
    const CrBodyPlace p = CrBodyPlaceFor(100, 300, 400);
    EXPECT_EQ(p.sliderPos, (Coord2f{0, 52}));
    EXPECT_EQ(p.sliderSize, (Coord2f{400, 232}));
    EXPECT_EQ(p.markerPos, (Coord2f{368, 68}));
    EXPECT_EQ(p.markerSize, (Coord2f{32, 200}));
    EXPECT_EQ(p.labelPos, (Coord2f{256, 182}));
}

} // namespace crbodytest
} // namespace
