#include "event/frame/frame_test_util.h"
#include "event/frame/frameanchor.h"
#include "event/frame/frameapi.h"

#include <map>

using namespace frametest;

namespace {

std::map<uint32_t, Coord2f> s_desired;

class FrameAnchorTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_desired.clear();
        s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
            if (hdr->msgId == FRAME_MSG_MEASURE) {
                auto it = s_desired.find(hdr->frameId);
                if (it != s_desired.end())
                    *static_cast<FrameMsgMeasure*>(p1)->result = it->second;
            }
            return 0;
        };
        FrameLayoutRun();
        m_parent = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{100, 50}, Coord2f{200, 100});
    }
    uint32_t Child(uint32_t code, float w, float h, uint32_t styles = 0) {
        const uint32_t id = FrameCreate(m_parent, styles, code, ProcQ, nullptr, nullptr);
        s_desired[id] = Coord2f{w, h};
        return id;
    }
    // The child's rect in the parent's client coordinates.
    Rect2f Placed(uint32_t child) {
        const Rect2f c = FrameGetClientRect(m_parent);
        const Rect2f r = FrameGetOuterRect(child);
        return Rect2f{r.x0 - c.x0, r.y0 - c.y0, r.x1 - c.x0, r.y1 - c.y0};
    }
    void Layout() {
        FrameLayoutRun();
        const Rect2f c = FrameGetClientRect(m_parent);
        ASSERT_FLOAT_EQ(c.x1 - c.x0, 200);
        ASSERT_FLOAT_EQ(c.y1 - c.y0, 100);
    }
    uint32_t m_parent = 0;
};

void ExpectRect(const Rect2f& r, float x0, float y0, float x1, float y1, const char* what = "") {
    EXPECT_FLOAT_EQ(r.x0, x0) << what;
    EXPECT_FLOAT_EQ(r.y0, y0) << what;
    EXPECT_FLOAT_EQ(r.x1, x1) << what;
    EXPECT_FLOAT_EQ(r.y1, y1) << what;
}

} // namespace

TEST_F(FrameAnchorTest, SecondAnchorFollowsTheFirstOnesZone) {
    // {first flags, second flags, where the second child's bottom-left corner lands}.
    struct Case {
        uint32_t first, second;
        float x, y;
    };
    const Case cases[] = {
        {0x100 | 0x40, 0, 0, 0},      // inherits bottom-left
        {0x800, 0, 90, 40},           // centred: (200 - 20) / 2, (100 - 20) / 2
        {0x200 | 0x400, 0, 180, 80},  // top right
        {0x100 | 0x40, 0x400, 0, 10}, // aligned with the first child's top: 30 - 20
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_parent);
        const uint32_t a = Child(1, 40, 30), b = Child(2, 20, 20);
        FrameAddAnchor(m_parent, 1, c.first, 0);
        FrameAddAnchor(m_parent, 2, c.second, uint32_t(-1));
        Layout();
        ExpectRect(Placed(b), c.x, c.y, c.x + 20, c.y + 20, "second");
        if (c.first == (0x100 | 0x40))
            ExpectRect(Placed(a), 0, 0, 40, 30, "first");
        IFrameAnchorsFree(IFrameFromId(m_parent));
    }
}

TEST_F(FrameAnchorTest, FirstAnchorIsAlwaysRelativeToTheClientArea) {
    Child(1, 40, 30);
    FrameAddAnchor(m_parent, 1, 0x100 | 0x40, 0);
    const auto* anchor = static_cast<const FrameAnchor*>(IFrameFromId(m_parent)->anchors[0]);
    EXPECT_EQ(anchor->m_flags, 0x800u | 0x100 | 0x40);
    EXPECT_EQ(anchor->m_pair1.x, 0);
    EXPECT_EQ(anchor->m_pair2.y, 0);
    FrameAddAnchor(m_parent, 2, 0x2, uint32_t(-1));
    EXPECT_EQ(static_cast<const FrameAnchor*>(IFrameFromId(m_parent)->anchors[1])->m_flags, 0x2u);
}

TEST_F(FrameAnchorTest, RightOfPreviousChildWithTextGap) {
    FrameSeamsGet().textStyleHeight = [](uint32_t style) { return style == 0 ? 5.0f : 99.0f; };
    const uint32_t a = Child(1, 40, 30), b = Child(2, 25, 10);
    FrameAddAnchor(m_parent, 1, 0x100 | 0x40, 0);
    FrameAddAnchor(m_parent, 2, 0x2 | 0x20, uint32_t(-1));
    Layout();
    ExpectRect(Placed(a), 0, 0, 40, 30);
    // x = 40 + 5; y from the reference's zone (bottom row).
    ExpectRect(Placed(b), 45, 0, 70, 10);
    // The measured child is now re-laid out by its size changes.
    EXPECT_EQ(FrameTestStyles(b, 0x300), 0x300u);
}

TEST_F(FrameAnchorTest, WideChildIsClampedUnlessPopup) {
    const uint32_t wide = Child(1, 300, 20);
    FrameAddAnchor(m_parent, 1, 0x200 | 0x40, 0);
    Layout();
    // Right-aligned, it would start at -100: it starts at the left edge instead.
    ExpectRect(Placed(wide), 0, 0, 300, 20);

    FrameDestroyChildren(m_parent);
    IFrameAnchorsFree(IFrameFromId(m_parent));
    s_desired.clear();
    const uint32_t a = Child(1, 10, 10), b = Child(2, 30, 10);
    FrameAddAnchor(m_parent, 1, 0x100 | 0x40, 0);
    FrameAddAnchor(m_parent, 2, 0x4, uint32_t(-1)); // left of a: x = 0 - 30, clamped to 0
    Layout();
    EXPECT_FLOAT_EQ(Placed(a).x0, 0);
    EXPECT_FLOAT_EQ(Placed(b).x0, 0);
}

TEST_F(FrameAnchorTest, MissingChildIsRecordedAsAPoint) {
    const uint32_t b = Child(2, 20, 10);
    FrameAddAnchor(m_parent, 7, 0x100 | 0x400, 0); // no child with code 7: a point at (0, 100)
    FrameAddAnchor(m_parent, 2, 0x8, 7);           // below it
    Layout();
    ExpectRect(Placed(b), 0, 90, 20, 100);
}

TEST_F(FrameAnchorTest, MeasureSpansZonesOfARow) {
    FrameSeamsGet().textStyleHeight = [](uint32_t) { return 4.0f; };
    Child(1, 30, 10);
    Child(2, 50, 12);
    FrameAddAnchor(m_parent, 1, 0x100 | 0x40, 0);
    FrameAddAnchor(m_parent, 2, 0x800 | 0x200 | 0x40, 0);
    Frame* frame = IFrameFromId(m_parent);
    Coord2f size = IFrameAnchorsMeasure(frame, Coord2f{500, 300});
    EXPECT_FLOAT_EQ(size.x, 4 + 30 + 50);
    EXPECT_FLOAT_EQ(size.y, 12);

    // A centre zone as well: centre + 2 * the larger side + 2 gaps.
    Child(3, 20, 8);
    FrameAddAnchor(m_parent, 3, 0x800 | 0x40, 0);
    size = IFrameAnchorsMeasure(frame, Coord2f{500, 300});
    EXPECT_FLOAT_EQ(size.x, 20 + 2 * 50 + 2 * 4);

    // The frame's own measure takes the anchors' extent when its classes give none.
    const Coord2f measured = FrameMeasure(m_parent, Coord2f{500, 300});
    EXPECT_FLOAT_EQ(measured.x, 20 + 2 * 50 + 2 * 4);
    EXPECT_FLOAT_EQ(measured.y, 12);
}

TEST_F(FrameAnchorTest, SideBySideClientAnchorsWidenTheMeasure) {
    // Two client anchors in the middle-centre zone, the second marked as right of the first:
    // AddExtent counts the pair as 2 * (e1 + gap) + e2 where both share the centre column.
    Child(1, 30, 10);
    Child(2, 20, 10);
    FrameAddAnchor(m_parent, 1, 0x800, 0);
    FrameAddAnchor(m_parent, 2, 0x800 | 0x2, uint32_t(-1));
    const Coord2f size = IFrameAnchorsMeasure(IFrameFromId(m_parent), Coord2f{500, 300});
    EXPECT_FLOAT_EQ(size.x, 2 * (30 + 0) + 30);
}

TEST_F(FrameAnchorTest, HiddenChildTakesNoSpaceWhenAsked) {
    Child(1, 30, 10, FRAME_STYLE_HIDDEN);
    FrameAddAnchor(m_parent, 1, 0x100 | 0x40 | 0x4000000, 0);
    EXPECT_FLOAT_EQ(IFrameAnchorsMeasure(IFrameFromId(m_parent), Coord2f{500, 300}).x, 0);
    // Without the flag the hidden child still counts.
    FrameAddAnchor(m_parent, 1, 0x800 | 0x200 | 0x40, 0);
    EXPECT_FLOAT_EQ(IFrameAnchorsMeasure(IFrameFromId(m_parent), Coord2f{500, 300}).x, 30);
}

TEST_F(FrameAnchorTest, MeasureSkipsPopupsAndDestroyFreesTheList) {
    Child(1, 30, 10, FRAME_STYLE_POPUP);
    FrameAddAnchor(m_parent, 1, 0x100, 0);
    EXPECT_FLOAT_EQ(IFrameAnchorsMeasure(IFrameFromId(m_parent), Coord2f{500, 300}).x, 0);
    for (int i = 0; i < 100; ++i)
        FrameAddAnchor(m_parent, 9, 0, uint32_t(-1));
    FrameDestroy(m_parent); // the sanitizer's leak check sees every entry freed
    EXPECT_FALSE(FrameIsValid(m_parent));
}

TEST_F(FrameAnchorTest, ZonesByFlags) {
    const uint32_t flags[] = {0, 0x100, 0x200, 0x300, 0x40, 0x400, 0x440, 0x600};
    const unsigned zones[] = {3, 4, 5, 4, 0, 6, 0, 8};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(IFrameZoneOf(flags[i]), zones[i]) << flags[i];
}
