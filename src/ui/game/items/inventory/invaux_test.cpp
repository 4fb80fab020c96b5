/*
 * Tests the auxiliary bag window and the all-bags window on real frames, with the bag service,
 * item service and accept request replaced by small fakes. A test fills s_auxBags and its
 * companions, opens a window through OpenAux or OpenAll, then sends messages and reads back
 * children, rectangles and styles. The tables are file-level variables because the fakes are plain
 * function pointers that carry no state; SetUp clears them for each test. InvAggregateTest builds
 * on the same fixture, since both windows read bags through InvBagSvc.
 */
#include "ui/game/items/inventory/invaux.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "base/rtl/time.h"
#include "event/event.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/items/inventory/invaggregate.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invslot.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {
namespace invauxtest {

using gmitemtest::Item;

std::map<int32_t, std::vector<uint32_t>> s_auxBags; // bag slot -> cells
// Lets AuxCellCount report a number that AuxCells does not honour, to test a service whose two
// answers disagree.
std::map<int32_t, uint32_t> s_auxClaimed;           // a cell count that differs from the cells
std::vector<int32_t> s_auxAccepts;
std::vector<int32_t> s_auxMissing; // bag slots without a bag

// Kept at file level because InvBagInstall stores the pointer and copies nothing.
InvBagProcs s_auxBagProcs;
const InvAuxProcs s_auxProcs = {.acceptAll = [](int32_t slot) {
    s_auxAccepts.push_back(slot);
    return true;
}};
GmItemProcs s_auxItemProcs;

uint32_t AuxCellCount(int32_t slot) {
    if (s_auxClaimed.count(slot))
        return s_auxClaimed[slot];
    return s_auxBags.count(slot) ? uint32_t(s_auxBags[slot].size()) : 0u;
}
uint32_t AuxCells(int32_t slot, uint32_t* ids, uint32_t max) {
    uint32_t n = 0;
    if (s_auxBags.count(slot))
        for (; n < max && n < s_auxBags[slot].size(); ++n)
            ids[n] = s_auxBags[slot][n];
    return n;
}

class InvAuxTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        // Before the test's context is made, so that it has the event slot preferences use.
        EventRegister();
        UiCtlTextSkinTest::SetUp();
        TimeContextSet(130000000000000000ull, 1000);
        PrefResetForTest();
        PrefInit();
        GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
        // Starts from the table in force so that the procs not replaced below stay usable;
        // TearDown puts the defaults back, so one test's fakes do not reach the next.
        s_auxBagProcs = InvBagSvc();
        s_auxBagProcs.bagCellCount = AuxCellCount;
        s_auxBagProcs.bagCells = AuxCells;
        s_auxBagProcs.artFile = [](uint32_t) { return 0u; };
        InvBagInstall(&s_auxBagProcs);
        InvAuxInstall(&s_auxProcs);
        s_auxItemProcs = gmitemtest::s_itemProcs;
        // A slot listed in s_auxMissing has no bag and yields 0, which Rebuild skips; the others
        // get 1000 plus the slot, so slot 3 has bag 1003.
        s_auxItemProcs.bagSlotId = [](int32_t slot) {
            for (int32_t m : s_auxMissing)
                if (m == slot)
                    return 0u;
            return uint32_t(1000 + slot);
        };
        GmItemInstall(&s_auxItemProcs);
        s_auxBags.clear();
        s_auxClaimed.clear();
        s_auxAccepts.clear();
        s_auxMissing.clear();
        // The all-bags tests start with separate bags unless a test sets the flag itself.
        PrefSetFlag(INV_PREF_FLAG_CONTINUOUS_BAGS, 0);
        // These ids are the known items of the tests; 999 is not among them and stands for an
        // unknown one.
        for (uint32_t id : {11u, 12u, 13u, 14u, 15u})
            Item(id, 2);
    }
    void TearDown() override {
        PrefResetForTest();
        InvAuxInstall(nullptr);
        InvBagInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
        GmCtlItemImageInstall(nullptr);
    }
    uint32_t OpenAux() {
        m_frame = FrameCreate(m_parent, 0, 38, InvAuxProc, nullptr, nullptr);
        // Four columns need 3 * 41 + 39 = 162 of the width, and the height of 300 is what the
        // expected y values below are worked out from.
        FrameSetRect(m_frame, Coord2f{0, 0}, Coord2f{170, 300});
        FrameLayoutRun();
        return m_frame;
    }
    uint32_t CellItem(uint32_t j) const {
        return uint32_t(FrameSendMsg(FrameGetChild(m_frame, INV_AUX_CHILD_CELL + j),
                                     GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr));
    }
    // Inventory 1 plays the player's in these tests and 2 a foreign one.
    static void Removed(uint32_t inventory, uint32_t item, uint32_t bag, uint32_t cell) {
        UiMsgItemInBag words = {inventory, item, bag, cell};
        FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &words, nullptr);
    }
    gmitemtest::GmItemWorld m_world;
    uint32_t m_frame = 0;
};

TEST_F(InvAuxTest, CellsEmptyAsItemsLeaveAndTheWindowClosesWithTheLast) {
    // Item 11 stands in two cells, so m_remaining starts at 3.
    s_auxBags[INV_BAG_SLOT_UNCLAIMED] = {11, 12, 11};
    const uint32_t w = OpenAux();
    ASSERT_NE(FrameGetChild(w, INV_AUX_CHILD_ACCEPT), 0u);
    EXPECT_EQ(CellItem(0), 11u);
    EXPECT_EQ(CellItem(1), 12u);
    EXPECT_EQ(CellItem(2), 11u);
    // Accept all asks the server once; the cells wait for the item notices.
    FrameSendMsg(FrameGetChild(w, INV_AUX_CHILD_ACCEPT), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_auxAccepts, std::vector<int32_t>{int32_t(INV_BAG_SLOT_UNCLAIMED)});
    EXPECT_EQ(CellItem(1), 12u);
    // Notices for another bag or another inventory change nothing.
    Removed(1, 12, 0, 1);
    Removed(2, 12, INV_BAG_SLOT_UNCLAIMED, 1);
    EXPECT_EQ(CellItem(1), 12u);
    // Both cells of item 11 empty together and count as two.
    Removed(1, 11, INV_BAG_SLOT_UNCLAIMED, 0);
    EXPECT_EQ(CellItem(0), 0u);
    EXPECT_EQ(CellItem(2), 0u);
    ASSERT_TRUE(FrameIsValid(w));
    Removed(1, 12, INV_BAG_SLOT_UNCLAIMED, 1);
    // Destruction may still be under way when the call returns, so a frame marked as being
    // destroyed counts as closed too.
    EXPECT_FALSE(FrameIsValid(w) && !FrameIsDestroying(w));
}

TEST_F(InvAuxTest, AcceptWithNothingLeftSendsNothing) {
    // Two empty cells give m_remaining 0, and OnNotify then skips the request.
    s_auxBags[INV_BAG_SLOT_UNCLAIMED] = {0, 0};
    const uint32_t w = OpenAux();
    FrameSendMsg(FrameGetChild(w, INV_AUX_CHILD_ACCEPT), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(s_auxAccepts.empty());
}

TEST_F(InvAuxTest, CellsStandFourToARowFromTheTop) {
    s_auxBags[INV_BAG_SLOT_UNCLAIMED] = {11, 12, 13, 14, 15};
    const uint32_t w = OpenAux();
    // y is measured from the bottom: the first row stands at 300 - 48 = 252 and the second 50
    // lower.
    const struct {
        uint32_t cell;
        float x, y;
    } cases[] = {{0, 0, 252}, {1, 41, 252}, {2, 82, 252}, {3, 123, 252}, {4, 0, 202}};
    for (const auto& c : cases) {
        Coord2f pos{}, size{};
        FrameGetRect(FrameGetChild(w, INV_AUX_CHILD_CELL + c.cell), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, c.x) << c.cell;
        EXPECT_EQ(pos.y, c.y) << c.cell;
        EXPECT_EQ(size.x, 39.0f);
        EXPECT_EQ(size.y, 48.0f);
    }
}

TEST_F(InvAuxTest, AHostileBagIsCutToWhatABagHoldsAndUnknownItemsAreLeftOut) {
    s_auxBags[INV_BAG_SLOT_UNCLAIMED] = {11, 999};
    s_auxClaimed[INV_BAG_SLOT_UNCLAIMED] = 100000; // more than were written
    const uint32_t w = OpenAux();
    // The claimed count is cut, then the list shrinks to the two ids written, so there is a cell 1
    // but no cell 2; cell 1 stays empty because 999 fails validation.
    EXPECT_NE(FrameGetChild(w, INV_AUX_CHILD_CELL + 1), 0u);
    EXPECT_EQ(FrameGetChild(w, INV_AUX_CHILD_CELL + 2), 0u);
    EXPECT_EQ(CellItem(1), 0u);
    // The unknown item never counted: the last known item leaving closes the window.
    Removed(1, 11, INV_BAG_SLOT_UNCLAIMED, 0);
    EXPECT_FALSE(FrameIsValid(w) && !FrameIsDestroying(w));
}

// ---- The all-bags window ----

class InvAggregateTest : public InvAuxTest {
  protected:
    // 215 / 41 gives five columns, and five is also the minimum, so panes have five even if the
    // view leaves them less width.
    uint32_t OpenAll(float width = 215) {
        m_frame = FrameCreate(m_parent, 0, 37, InvAggregateProc, nullptr, nullptr);
        FrameSetRect(m_frame, Coord2f{0, 0}, Coord2f{width, 600});
        FrameLayoutRun();
        return m_frame;
    }
    uint32_t Pane(uint32_t slot) const {
        return CtlFrameListGetItemFrameId(InvAggregateList(m_frame), slot);
    }
    Rect2f PaneRect(uint32_t slot) const { return FrameGetOuterRect(Pane(slot)); }
    Rect2f CellRect(uint32_t slot, uint32_t cell) const {
        return FrameGetClientRect(FrameGetChild(Pane(slot), INV_BAG_CELL_CODE + cell));
    }
    uint32_t Styles(uint32_t slot) const { return FrameTestStyles(Pane(slot), 0xF000); }
};

TEST_F(InvAggregateTest, SeparateBagsStackInSlotOrderWithGaps) {
    s_auxBags = {{0, {11, 12}}, {1, {13}}, {2, {}}, {3, {14}}};
    s_auxMissing = {2};
    OpenAll();
    for (uint32_t slot : {0u, 1u, 3u}) {
        ASSERT_NE(Pane(slot), 0u) << slot;
        EXPECT_EQ(Styles(slot) & 0xF000u, uint32_t(INV_BAG_STYLE_FIT_WIDTH)) << slot;
    }
    EXPECT_EQ(Pane(2), 0u);
    // Screen y grows downward here only if the rects say so: compare by order and gap.
    const Rect2f a = PaneRect(0), b = PaneRect(1), c = PaneRect(3);
    // One of the two differences is the gap and the other spans both panes, so the smaller is
    // right whichever way y runs.
    const float gapAB = std::min(std::abs(a.y0 - b.y1), std::abs(b.y0 - a.y1));
    const float gapBC = std::min(std::abs(b.y0 - c.y1), std::abs(c.y0 - b.y1));
    EXPECT_FLOAT_EQ(gapAB, INV_AGGREGATE_GAP);
    EXPECT_FLOAT_EQ(gapBC, INV_AGGREGATE_GAP);
    // The list measures the panes and the gaps between them, not one after the last.
    const float h = FrameMeasure(InvAggregateList(m_frame), Coord2f{215, 0}).y;
    EXPECT_FLOAT_EQ(h, (a.y1 - a.y0) + (b.y1 - b.y0) + (c.y1 - c.y0) + 2 * INV_AGGREGATE_GAP);
}

TEST_F(InvAggregateTest, BagNoticesAndThePreferenceRebuildTheStack) {
    s_auxBags = {{0, {11}}, {1, {12}}, {2, {13}}, {3, {14}}};
    s_auxMissing = {3};
    OpenAll();
    EXPECT_EQ(Pane(3), 0u);
    // Rebuild reads no field of the notice and asks bagSlotId again, so the fake has to change
    // before the broadcast.
    s_auxMissing = {};
    UiMsgItemBagSlot added = {1, 3, 1003};
    FrameBroadcastMsg(UI_MSG_ITEM_BAG_SLOT, &added, nullptr);
    EXPECT_NE(Pane(3), 0u);
    s_auxMissing = {1};
    UiMsgItemBag removed = {1, 1};
    FrameBroadcastMsg(UI_MSG_ITEM_BAG_REMOVED, &removed, nullptr);
    EXPECT_EQ(Pane(1), 0u);
    PrefSetFlag(INV_PREF_FLAG_CONTINUOUS_BAGS, 1);
    ASSERT_NE(Pane(0), 0u);
    EXPECT_EQ(Styles(0) & 0xF000u, uint32_t(INV_BAG_STYLE_NO_HEADER | INV_BAG_STYLE_FIT_WIDTH |
                                            INV_BAG_STYLE_CONTINUOUS));
    PrefSetFlag(INV_PREF_FLAG_CONTINUOUS_BAGS, 0);
    EXPECT_EQ(Styles(0) & 0xF000u, uint32_t(INV_BAG_STYLE_FIT_WIDTH));
    ASSERT_TRUE(FrameIsValid(m_frame));
}

TEST_F(InvAggregateTest, AContinuousBagFillsTheRowTheBagBeforeItLeftOpen) {
    // Five columns: a bag of 7 leaves three places in its second row for a bag of 3.
    s_auxBags = {{0, {11, 0, 0, 0, 0, 0, 12}}, {1, {13, 0, 14}}, {2, {15}}};
    s_auxMissing = {3};
    PrefSetFlag(INV_PREF_FLAG_CONTINUOUS_BAGS, 1);
    OpenAll();
    ASSERT_NE(Pane(1), 0u);
    // Bag 1 has 7 cells before it, so its offset is 7 % 5 = 2: its first cell lines up with column
    // 2 and its third with column 4.
    const Rect2f last = CellRect(0, 6), next = CellRect(1, 0), tail = CellRect(1, 2);
    // Bag 2 has 7 + 3 = 10 cells before it; 10 % 5 is 0, so it opens a row of its own.
    const Rect2f below = CellRect(2, 0), first = CellRect(0, 0);
    EXPECT_FLOAT_EQ(next.y0, last.y0);
    EXPECT_FLOAT_EQ(next.x0, CellRect(0, 2).x0);
    EXPECT_FLOAT_EQ(tail.y0, last.y0);
    EXPECT_FLOAT_EQ(tail.x0, CellRect(0, 4).x0);
    // The third bag starts a new row, level with the first bag's first column.
    EXPECT_FLOAT_EQ(below.x0, first.x0);
    EXPECT_NE(below.y0, last.y0);
}

} // namespace invauxtest
} // namespace
