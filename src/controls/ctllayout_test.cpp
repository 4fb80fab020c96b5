/*
 * Checks measured sizes and placed rectangles of layout trees on real frames: a 200 by 100 window
 * with child frames coded 1 to 3. Each fixture test builds a tree, measures or arranges it, and
 * runs the frame layout before it reads a child's rectangle. Since y grows upwards, a 10 high item
 * at the top lies between 90 and 100.
 */
#include "controls/ctllayout.h"

#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"

#include <vector>

using namespace frametest;
using Ui::CLayout;

namespace {

enum : uint32_t { LEFT = 0, CENTRE = 1, RIGHT = 2, FILL = 3 };
// Centre and fill have the same code in both directions, so only the vertical edges need names of
// their own.
enum : uint32_t { TOP = 0, BOTTOM = 2 };

// Children measure as 20 x 10 and log the room they were offered.
std::vector<Coord2f> s_offered;
int ChildProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        auto* m = static_cast<FrameMsgMeasure*>(p1);
        s_offered.push_back(Coord2f{m->w, m->h});
        *m->result = Coord2f{20, 10};
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
int WindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlLayoutTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_offered.clear();
        m_window = FrameCreate(0, 0, 1, WindowProc, nullptr, nullptr);
        FrameSetRect(m_window, Coord2f{0, 0}, Coord2f{200, 100});
        for (uint32_t code = 1; code <= 3; ++code)
            FrameCreate(m_window, 0, code, ChildProc, nullptr, nullptr);
        m_layout.SetFrame(m_window);
    }
    void TearDown() override {
        m_layout.Clear();
        FrameTest::TearDown();
    }
    // The frame layout has to run first, so that the rectangle read back reflects the latest
    // Arrange.
    Rect2f Placed(uint32_t code) {
        FrameLayoutRun();
        return FrameGetOuterRect(FrameGetChild(m_window, code));
    }
    Rect2f ArrangeAll() {
        Rect2f rect{0, 0, 200, 100};
        m_layout.Arrange(&rect);
        return rect;
    }

    uint32_t m_window = 0;
    CLayout m_layout;
};

void ExpectRect(const Rect2f& r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.x0, x0);
    EXPECT_FLOAT_EQ(r.y0, y0);
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
}

} // namespace

// 0x194 is left 0x04, top 0x10 and both consume bits 0x180. The mixed cases show that a centred
// direction goes without its consume bit.
TEST(CtlLayoutFlagsTest, PlaceCodesGiveMarginFlags) {
    struct Case {
        uint32_t h, v;
        bool consume;
        uint32_t flags;
    };
    const Case cases[] = {
        {LEFT, TOP, false, 0x14},     {LEFT, TOP, true, 0x194},  {CENTRE, CENTRE, true, 0x02},
        {RIGHT, BOTTOM, true, 0x189}, {FILL, FILL, false, 0x60}, {CENTRE, BOTTOM, true, 0x103},
        {FILL, CENTRE, true, 0xA2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLayout::CalcMarginFlags(c.h, c.v, c.consume), c.flags) << c.h << " " << c.v;
}

TEST_F(CtlLayoutTest, RowPlacesItemSpaceAndFillItemInOrder) {
    m_layout.BeginColumn(FILL, FILL, false);
    m_layout.BeginRow(FILL, TOP, true);
    m_layout.AddFrame(1, LEFT, CENTRE, true);
    m_layout.AddSpace(4, LEFT, CENTRE);
    m_layout.AddFrame(2, FILL, CENTRE, false);
    m_layout.End();
    m_layout.End();
    // The row takes 10 off the top. Along it, item 1 ends at 20, the space moves the edge to 24,
    // and the fill item gets the rest up to 200.
    const Rect2f left = ArrangeAll();
    ExpectRect(Placed(1), 0, 90, 20, 100);
    ExpectRect(Placed(2), 24, 90, 200, 100);
    ExpectRect(left, 0, 0, 200, 100); // the root column consumes nothing

    // The fill item does not consume along the row: 20 + 4.
    const Coord2f size = m_layout.Measure(Coord2f{200, 100});
    EXPECT_FLOAT_EQ(size.x, 24);
    EXPECT_FLOAT_EQ(size.y, 10);
}

TEST_F(CtlLayoutTest, ColumnStacksFromTheTopAndHiddenItemsTakeNoRoomUnlessKept) {
    m_layout.BeginColumn(LEFT, TOP, false);
    m_layout.AddFrame(1, LEFT, TOP, true);
    // The node pointer stays usable after End, so the second half changes this item without
    // building the tree again.
    CLayout::SizeNode* hidden = m_layout.AddFrame(2, LEFT, TOP, true);
    m_layout.AddFrame(3, LEFT, TOP, true);
    m_layout.End();
    FrameShow(FrameGetChild(m_window, 2), false);
    // Two shown items of 10 make 20, and item 3 moves up to end at 90. Once the hidden item is
    // kept, the sum is 30 and item 3 ends at 80.
    EXPECT_FLOAT_EQ(m_layout.Measure(Coord2f{200, 100}).y, 20);
    ArrangeAll();
    ExpectRect(Placed(1), 0, 90, 20, 100);
    ExpectRect(Placed(3), 0, 80, 20, 90);

    hidden->SetKeepHidden(true);
    EXPECT_FLOAT_EQ(m_layout.Measure(Coord2f{200, 100}).y, 30);
    ArrangeAll();
    ExpectRect(Placed(3), 0, 70, 20, 80);
}

TEST_F(CtlLayoutTest, FixedWidthIsOfferedToTheFrameAndReported) {
    m_layout.BeginColumn(LEFT, TOP, false);
    CLayout::SizeNode* item = m_layout.AddFrame(1, LEFT, TOP, true);
    m_layout.End();
    // The zero leaves the height unconstrained: it still comes from the child's own 10, while 100
    // replaces the child's 20 as the width.
    const float dims[2] = {100, 0};
    item->SetDims(dims, CLayout::DIMS_FIXED);
    s_offered.clear();
    const Coord2f size = m_layout.Measure(Coord2f{200, 100});
    ASSERT_FALSE(s_offered.empty());
    EXPECT_FLOAT_EQ(s_offered[0].x, 100);
    EXPECT_FLOAT_EQ(size.x, 100);
    EXPECT_FLOAT_EQ(size.y, 10);
    ArrangeAll();
    ExpectRect(Placed(1), 0, 90, 100, 100);
}

TEST_F(CtlLayoutTest, CentredNodeNeverConsumes) {
    m_layout.BeginColumn(FILL, FILL, false);
    m_layout.AddFrame(1, CENTRE, CENTRE, true);
    m_layout.AddFrame(2, LEFT, TOP, true);
    m_layout.End();
    EXPECT_EQ(CLayout::CalcMarginFlags(CENTRE, CENTRE, true), uint32_t(CLayout::FLAG_CENTER));
    ArrangeAll();
    // Centring leaves (200 - 20) / 2 = 90 at the sides and (100 - 10) / 2 = 45 above and below.
    ExpectRect(Placed(1), 90, 45, 110, 55);
    ExpectRect(Placed(2), 0, 90, 20, 100); // the whole column was still free
}

TEST_F(CtlLayoutTest, MeasureWithZeroMeansUnboundedAndWideMarginsReportTheRoom) {
    m_layout.BeginColumn(LEFT, TOP, false);
    m_layout.AddFrame(1, LEFT, TOP, true);
    m_layout.End();
    s_offered.clear();
    m_layout.Measure(Coord2f{0, 0});
    ASSERT_FALSE(s_offered.empty());
    EXPECT_FLOAT_EQ(s_offered.back().x, 100000);
    EXPECT_FLOAT_EQ(s_offered.back().y, 100000);

    m_layout.Clear();
    m_layout.BeginColumn(LEFT, TOP, false);
    CLayout::SizeNode* item = m_layout.AddFrame(1, LEFT, TOP, true);
    m_layout.End();
    // The side margins add up to 80. A width of 50 leaves no room inside and is reported whole,
    // while 200 is enough for 20 + 80 = 100.
    const float margins[4] = {40, 0, 40, 0};
    item->SetMargins(margins);
    EXPECT_FLOAT_EQ(m_layout.Measure(Coord2f{50, 100}).x, 50);
    EXPECT_FLOAT_EQ(m_layout.Measure(Coord2f{200, 100}).x, 100);
}

TEST_F(CtlLayoutTest, EmptyTreeMeasuresZeroAndArrangesNothing) {
    const Coord2f size = m_layout.Measure(Coord2f{50, 50});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    ExpectRect(ArrangeAll(), 0, 0, 200, 100);
}

using CtlLayoutDeathTest = CtlLayoutTest;

TEST_F(CtlLayoutDeathTest, MisuseIsFatal) {
    // This layout has no frame, and that check comes before the early return for an empty tree.
    CLayout bare;
    EXPECT_DEATH(bare.Measure(Coord2f{1, 1}), "m_frameId");
    // A death statement runs in a child process, so the tree in this process is unchanged by it
    // and the following lines go on from the same state.
    EXPECT_DEATH(m_layout.AddFrame(1, LEFT, TOP, true), "m_nodes.Count\\(\\) != 0");
    EXPECT_DEATH(m_layout.End(), "m_nodes.Count\\(\\)");
    EXPECT_DEATH(CLayout::CalcMarginFlags(4, 0, false), "hPlace < 4");
    m_layout.BeginColumn(LEFT, TOP, false);
    EXPECT_DEATH(m_layout.AddSpace(4, FILL, TOP), "FILL");
    m_layout.AddFrame(1, LEFT, TOP, true);
    m_layout.End();
    // The entries are now column, item, null, null. The walk stops at index 2, but the last index
    // is 3.
    m_layout.End();
    EXPECT_DEATH(m_layout.Measure(Coord2f{1, 1}), "index == m_nodes.Count\\(\\) - 1");
}
