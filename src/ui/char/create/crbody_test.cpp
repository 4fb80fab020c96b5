#include "ui/char/create/crbody.h"

#include "controls/ctlslider.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/root/uipregame.h"

#include <cmath>

namespace {
namespace crbodytest {

struct Rec {
    float extent[2] = {0, 0};
};
Rec* s_rec = nullptr;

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
        s_rec = &m_rec;
        CrPageTest::SetUp();
        m_scene = FrameCreate(m_parent, 0, 5, FakeSceneProc, nullptr, nullptr);
        m_context.Init(m_scene);
        m_context.SetPve();
        m_page = Ctl(CrBodyScaleProc, 0, 400, 0, 400, 600, &m_context, 1);
    }
    void TearDown() override {
        CrPageTest::TearDown();
        s_rec = nullptr;
    }
    uint32_t Slider() const { return FrameGetChild(m_page, CR_BODY_CHILD_SLIDER); }
    void Slide(int32_t value) {
        CtlSliderSetValue(Slider(), value);
        FrameNotify n{Slider(), CR_BODY_CHILD_SLIDER, CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr};
        Deliver(m_page, FRAME_MSG_NOTIFY, &n, nullptr);
    }

    Rec m_rec;
    uint32_t m_scene = 0, m_page = 0;
};

TEST_F(CrBodyTest, SliderSetsTheSignedHeightAndFollowsTheWord) {
    EXPECT_EQ(CtlSliderGetValue(Slider()), -8);
    Slide(5);
    EXPECT_EQ(CrHeightFromField(m_context.GetProperty(CHAR_APPEARANCE_HEIGHT)), 5);
    Slide(-3);
    EXPECT_EQ(CrHeightFromField(m_context.GetProperty(CHAR_APPEARANCE_HEIGHT)), -3);
    // Another sex keeps its own word: the slider follows.
    m_context.SetSex(m_context.GetSex() ^ 1);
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
    FrameLayoutRun();
    Coord2f pos;
    FrameGetRect(Slider(), &pos, &size, &parent, nullptr);
    const float low = FrameMapNormalizedPoint(m_page, Coord2f{0, -0.5f}).y;
    const float high = FrameMapNormalizedPoint(m_page, Coord2f{0, 0.5f}).y;
    EXPECT_FLOAT_EQ(pos.y, std::fmin(low, high) - 48);
    EXPECT_FLOAT_EQ(size.y, std::fabs(high - low) + 32);
    // Off screen: the slider fades out and is placed afresh when the character is back.
    m_rec.extent[1] = 1.5f;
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
    EXPECT_EQ(page[0].rect, (Rect2f{384, 0, 400, 600}));
    const auto marker = drawn(FrameGetChild(m_page, CR_BODY_CHILD_MARKER));
    ASSERT_FALSE(marker.empty());
    EXPECT_EQ(marker[0].fileId, 164463u);
}

TEST(CrBodyTables, HeightFieldExtentAndPlace) {
    const std::pair<uint32_t, int32_t> heights[] = {{0, 0}, {7, 7}, {8, -8}, {15, -1}, {0x1F, -1}};
    for (const auto& [field, height] : heights)
        EXPECT_EQ(CrHeightFromField(field), height) << field;
    struct Extent {
        float low, high;
        bool shown;
    };
    const Extent extents[] = {{0, 0, false},        {-0.5f, 0.5f, true}, {-1.2f, 0.5f, false},
                              {-0.5f, 1.1f, false}, {-1, 1, true},       {NAN, 0.5f, false}};
    for (const Extent& e : extents) {
        const float extent[2] = {e.low, e.high};
        EXPECT_EQ(CrBodyExtentShown(extent), e.shown) << e.low << " " << e.high;
    }
    const CrBodyPlace p = CrBodyPlaceFor(100, 300, 400);
    EXPECT_EQ(p.sliderPos, (Coord2f{0, 52}));
    EXPECT_EQ(p.sliderSize, (Coord2f{400, 232}));
    EXPECT_EQ(p.markerPos, (Coord2f{368, 68}));
    EXPECT_EQ(p.markerSize, (Coord2f{32, 200}));
    EXPECT_EQ(p.labelPos, (Coord2f{256, 182}));
}

} // namespace crbodytest
} // namespace
