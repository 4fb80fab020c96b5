/*
 * Checks the appearance group from outside, by sending frame messages and reading back the context
 * and the thumbnails' answers. The fixture builds a whole group on a context with ten choices per
 * property, so each grid has two full rows and one of two cells, the shape in which wrapping and
 * hiding matter. The grid arithmetic is tested separately as plain functions, without frames.
 */
#include "ui/char/create/crappearance.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/game/items/gmdoll.h"

#include <vector>

namespace {
namespace crappearancetest {

// Ten choices of every picked property.
class CrAppearanceTest : public crtest::CrPageTest {
  protected:
    // The order matters: the state is set before the group is created, so the pickers read
    // CREATE_STATE_APPEARANCE in their OnCreate and the group's first expand message shows the
    // hair-style thumbnails at once.
    void SetUp() override {
        m_contextProcs = crtest::QuietContext(10);
        CrPageTest::SetUp();
        m_context.Init(0);
        m_context.SetPve();
        m_context.SetState(CREATE_STATE_APPEARANCE);
        m_group = Ctl(CrAppearanceProc, 0, 0, 0, 800, 600, &m_context, 0);
    }
    uint32_t Picker(uint32_t i) const { return FrameGetChild(m_group, i); }
    uint32_t Thumb(uint32_t picker, uint32_t i) const {
        return FrameGetChild(Picker(picker), CR_PICKER_CHILD_THUMB_FIRST + i);
    }
    uint32_t ThumbWord(uint32_t picker, uint32_t i) const {
        uint32_t word = 0;
        FrameSendMsg(Thumb(picker, i), CR_THUMB_MSG_GET_WORD, nullptr, &word);
        return word;
    }
    // Starts at 7, neither 0 nor 1, so a message that goes unanswered fails both kinds of
    // expectation.
    uint32_t ThumbSelected(uint32_t picker, uint32_t i) const {
        uint32_t selected = 7;
        FrameSendMsg(Thumb(picker, i), CR_THUMB_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }
    // Delivers straight to the picker, whatever has the focus, so only the picker's expanded flag
    // decides whether the key acts.
    void Key(uint32_t picker, uint32_t key) {
        FrameMsgKey k{key, 0, 0};
        Deliver(Picker(picker), FRAME_MSG_KEY_DOWN, &k, nullptr);
    }

    uint32_t m_group = 0;
};

TEST_F(CrAppearanceTest, HoverExpandsOnePickerAndKeysMoveItsChoice) {
    // The hair-style picker starts expanded with its ten thumbnails shown.
    for (uint32_t i = 0; i < CR_PICKER_THUMBS; ++i)
        EXPECT_EQ(FrameIsShown(Thumb(0, i)), i < 10) << i;
    EXPECT_EQ(m_context.GetProperty(CHAR_APPEARANCE_HAIR_STYLE), 0u);
    // Traced: 0 - 4 = -4, plus 10 rounded up to 12 gives 8, which exists, so no further row is
    // taken off.
    Key(0, 31); // up from choice 0 of 10 wraps to choice 8
    EXPECT_EQ(m_context.GetProperty(CHAR_APPEARANCE_HAIR_STYLE), 8u);
    EXPECT_EQ(ThumbSelected(0, 8), 1u);
    EXPECT_EQ(ThumbSelected(0, 0), 0u);
    Key(2, 30); // the face picker is collapsed: no move
    EXPECT_EQ(m_context.GetProperty(CHAR_APPEARANCE_FACE), 0u);

    // The hovered frame is a thumbnail, two levels below the group, so this also covers the search
    // for the picker that contains it.
    IFrameBroadcast(FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(Thumb(2, 3))),
                    nullptr);
    Key(0, 30);
    EXPECT_EQ(m_context.GetProperty(CHAR_APPEARANCE_HAIR_STYLE), 8u);
    Key(2, 30);
    EXPECT_EQ(m_context.GetProperty(CHAR_APPEARANCE_FACE), 1u);
    // A click on a thumbnail chooses it.
    FrameMsgMouse down{0, 0, 1, 1, 1, 1, 0};
    // Picker 3 is collapsed here; unlike a key, a mouse press on a thumbnail does not depend on
    // expansion.
    Deliver(Thumb(3, 6), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    EXPECT_EQ(m_context.GetProperty(CHAR_APPEARANCE_SKIN_COLOR), 6u);
}

TEST_F(CrAppearanceTest, AnotherPropertysChangeReloadsTheThumbnailsOwnChangeOnlySelects) {
    const uint32_t styleBefore = ThumbWord(0, 2);
    const uint32_t colorBefore = ThumbWord(1, 2);
    m_context.SetProperty(CHAR_APPEARANCE_HAIR_COLOR, 4);
    // The expanded hair-style picker shows the new colour at once.
    EXPECT_NE(ThumbWord(0, 2), styleBefore);
    EXPECT_EQ(CrContextSvc().AppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, ThumbWord(0, 2)), 4u);
    // The hair-colour picker itself only moves its selection.
    EXPECT_EQ(ThumbWord(1, 2), colorBefore);
    EXPECT_EQ(ThumbSelected(1, 4), 1u);
    // Collapsed pickers catch up when they expand.
    IFrameBroadcast(FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(Picker(2))), nullptr);
    // This word was built at creation with the old colour, so it reads 4 only if expanding renewed
    // it. The hovered frame was the picker itself, which must therefore count as part of itself in
    // the group's search.
    EXPECT_EQ(CrContextSvc().AppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, ThumbWord(2, 0)), 4u);
    // Thumbnails show the tallest height.
    EXPECT_EQ(CrContextSvc().AppearanceGet(CHAR_APPEARANCE_HEIGHT, ThumbWord(2, 0)), 15u);
}

TEST_F(CrAppearanceTest, SelectedAndHoveredThumbnailsGrowSmoothly) {
    const auto side = [&](uint32_t i) {
        float size = 0;
        FrameSendMsg(Thumb(0, i), CR_THUMB_MSG_GET_SIZE, nullptr, &size);
        return size;
    };
    const auto update = [] {
        FrameMsgUpdate u{0.05f, 0.05f};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    };
    m_context.SetProperty(CHAR_APPEARANCE_HAIR_STYLE, 2);
    // A selection only sets the spring's target; the size changes with the first update.
    EXPECT_FLOAT_EQ(side(2), 68); // not yet moved
    update();
    const float partway = side(2);
    EXPECT_GT(partway, 68);
    EXPECT_LT(partway, 78.2f);
    // Forty updates of 0.05 make 2 seconds, more than 26 times the smoothing time of 0.075, so the
    // springs have settled to within the tolerance.
    for (int i = 0; i < 40; ++i)
        update();
    EXPECT_NEAR(side(2), 78.2f, 0.01f);
    EXPECT_NEAR(side(0), 68, 0.01f); // the old choice went back
    // Hovering an unselected thumbnail raises it; leaving lowers it again.
    Deliver(Thumb(0, 5), FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    for (int i = 0; i < 40; ++i)
        update();
    EXPECT_NEAR(side(5), 78.2f, 0.01f);
}

// The row-up case from 3 of 5 shows a step that succeeds without moving: 3 - 4 + 8 = 7 does not
// exist, and one row back is 3 again. The three failing cases are an empty grid, a current choice
// equal to the count, and an unknown key.
TEST(CrPickerKeyStep, WrapsAroundTheGrid) {
    struct Case {
        uint32_t key, current, count;
        bool moves;
        uint32_t next;
    };
    const Case cases[] = {
        {31, 1, 10, true, 9}, {28, 9, 10, true, 1}, {28, 0, 10, true, 4}, {29, 0, 5, true, 4},
        {30, 4, 5, true, 0},  {31, 3, 5, true, 3},  {31, 0, 1, true, 0},  {31, 2, 10, true, 6},
        {30, 0, 0, false, 0}, {30, 5, 5, false, 0}, {27, 1, 5, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t next = 99;
        EXPECT_EQ(CrPickerKeyStep(c.key, c.current, c.count, &next), c.moves)
            << c.key << " " << c.current << " " << c.count;
        if (c.moves) {
            EXPECT_EQ(next, c.next) << c.key << " " << c.current << " " << c.count;
        }
    }
}

// The heights match whole grids: 100 is one row, 73 + 27, and 173 is two, 146 + 27. That is why
// the last row lies at y = 4 in both.
TEST(CrPickerGrid, CellsAndSize) {
    EXPECT_EQ(CrPickerCell(0, 100), (Coord2f{8, 4}));
    EXPECT_EQ(CrPickerCell(5, 173), (Coord2f{81, 4}));
    EXPECT_EQ(CrPickerCell(3, 173), (Coord2f{227, 77}));
    EXPECT_EQ(CrPickerSize(10), (Coord2f{308, 246}));
    EXPECT_EQ(CrPickerSize(0), (Coord2f{308, 27}));
}

// Two columns of two pickers, each named by its label in the gap above it: no label, grid or
// picker lies over another, and all stay on the page.
TEST_F(CrAppearanceTest, PickersAndTheirLabelsDoNotOverlap) {
    FrameLayoutRun();
    // The comparisons are strict, so rectangles that merely share an edge, as a label and its own
    // picker do, do not overlap.
    const auto overlap = [](const Rect2f& a, const Rect2f& b) {
        return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    };
    const Rect2f page = FrameGetOuterRect(m_group);
    std::vector<Rect2f> boxes;
    for (uint32_t i = 0; i < CR_PICKERS; ++i) {
        const Rect2f picker = FrameGetOuterRect(Picker(i));
        const Rect2f label = FrameGetOuterRect(FrameGetChild(Picker(i), CR_PICKER_CHILD_LABEL));
        SCOPED_TRACE(i);
        EXPECT_GT(label.x1 - label.x0, 200.0f);
        EXPECT_GE(label.y1 - label.y0, 20.0f);
        // Y grows downwards here, so the label must end at or before the picker's first y. It
        // covers -24 to 0 relative to the picker.
        EXPECT_LE(label.y1, picker.y0);
        EXPECT_GE(label.x0, picker.x0);
        EXPECT_LE(label.x1, picker.x1);
        for (const Rect2f& r : {picker, label}) {
            EXPECT_GE(r.x0, page.x0);
            EXPECT_LE(r.x1, page.x1);
            EXPECT_GE(r.y0, page.y0);
            EXPECT_LE(r.y1, page.y1);
            // Each rectangle is compared before it is stored, so it never meets itself, yet a
            // label is still checked against its own picker.
            for (const Rect2f& other : boxes)
                EXPECT_FALSE(overlap(r, other));
            boxes.push_back(r);
        }
    }
}

TEST_F(CrAppearanceTest, ThumbnailsAreDollViewsFramedOnTheHead) {
    for (uint32_t picker = 0; picker < CR_PICKERS; ++picker) {
        GmDollView view{};
        ASSERT_TRUE(GmDollGetView(Thumb(picker, 1), &view)) << picker;
        EXPECT_EQ(view.hiddenParts, 0xFFFFFFF0u);
        EXPECT_NE(view.zoomFraming, DOLL_FRAMING_NONE);
        // Without a model the framing waits for one.
        EXPECT_EQ(view.pendingFraming, view.zoomFraming);
    }
    // Flipping one bit guarantees a word different from the present one, so the doll view can only
    // match it if the thumbnail passed the message on.
    const uint32_t word = ThumbWord(0, 2) ^ 0x10;
    FrameSendMsg(Thumb(0, 2), CR_THUMB_MSG_SET_WORD, reinterpret_cast<void*>(uintptr_t(word)),
                 nullptr);
    GmDollView view{};
    ASSERT_TRUE(GmDollGetView(Thumb(0, 2), &view));
    EXPECT_EQ(view.appearance, word);
    EXPECT_EQ(ThumbWord(0, 2), word);
}

} // namespace crappearancetest
} // namespace
