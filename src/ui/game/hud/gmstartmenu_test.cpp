/*
 * Drives a start menu bar through toggles and mouse messages and checks which rows its popup has,
 * what it reports to the parent and when it closes. The bar is a real frame with stubbed mission,
 * party and preference services that describe an outpost. Tests open the popup, look up its rows
 * by item number, send mouse messages to a row or to the bar, and read the recorded notifications.
 * Popup positions are read after a layout pass, which the tests run themselves.
 */
#include "ui/game/hud/gmstartmenu.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/hud/gmstartmenubase.h"

#include <set>
#include <vector>

namespace {
namespace gmstartmenutest {

// An outpost as a player sees it: no party of one's own, no key bound.
uint32_t s_observer = 0;
// The lambda for observer mode reads s_observer at each call, so a test can switch the mode after
// the table is installed. The preference stubs report every icon as not pinned and drop whatever
// is written.
const GmStartMenuProcs s_outpostProcs = {
    .MissionTestStateBit2 = [] { return 0u; },
    .MissionIsGameMaster = [] { return 0u; },
    .MissionGetMapKind = [] { return uint32_t(MISSION_MAP_OUTPOST); },
    .MissionIsObserver = [] { return s_observer; },
    .MissionGetFlags = [] { return 0u; },
    .MissionGetType = [] { return 0u; },
    .MissionIsKind5 = [] { return 0u; },
    .HasScores = [] { return false; },
    .PartyGetOwnPartyId = [] { return 0u; },
    .PrefGetWindow =
        [](uint32_t, PrefWindow* w) {
            *w = PrefWindow{START_MENU_PREF_NOT_PLACED, 0, 0, 0, 0};
        },
    .PrefSetWindow = [](uint32_t, const PrefWindow*) {},
    .EnumOsKeys = [](uint32_t, unsigned*, uint32_t*) { return false; },
};

class GmStartMenuTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The variable outlives a test, so a test that observes would otherwise change the rules
        // for the next one.
        s_observer = 0;
        GmStartMenuInstall(&s_outpostProcs);
        ctltest::s_ctlNotes.clear();
        // 110 is the bar's child code; Chose and the drag test recognise the bar's notifications
        // by it.
        m_bar = Ctl(GmStartMenuBarProc, 0, 20, 20, 84, 21, nullptr, 110);
    }
    void TearDown() override {
        // The bar goes first, so that whatever its frames ask while being destroyed still reaches
        // the stubs.
        FrameDestroy(m_bar);
        GmStartMenuInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Looked up anew each time because toggling creates and destroys the popup; 0 means that it is
    // closed.
    uint32_t Popup() const { return FrameGetChild(m_bar, GM_START_MENU_CHILD_POPUP); }
    // A row's child code is its item number, so probing codes 0 to 16 finds the rows. The dividers
    // start at uint32_t(-16), far outside that range, and are not collected.
    std::set<uint32_t> Rows() const {
        std::set<uint32_t> rows;
        for (uint32_t item = 0; item < START_MENU_ITEMS; ++item)
            if (FrameGetChild(Popup(), item))
                rows.insert(item);
        return rows;
    }
    // The centre of a popup child, in the bar's coordinates.
    Coord2f CentreInBar(uint32_t code) const {
        Coord2f pos{}, size{};
        FrameGetRect(FrameGetChild(Popup(), code), &pos, &size, nullptr, nullptr);
        return FrameConvertPoint(Popup(), Coord2f{pos.x + size.x / 2, pos.y + size.y / 2}, m_bar);
    }
    // The message goes to the given frame with coordinates of that frame. `held` is the button
    // state that goes with the message: 1 for a press or a drag, 0 for a release.
    void Mouse(uint32_t frame, uint32_t msg, Coord2f at, uint32_t held) {
        FrameMsgMouse m = {FRAME_MOUSE_BUTTON_LEFT, 0, at.x, at.y, 1, held, 0};
        Deliver(frame, msg, &m, nullptr);
    }
    // Looks for the bar's own report to its parent, not for the popup's message to the bar, so a
    // true result means that the choice went all the way up.
    bool Chose(uint32_t item) const {
        for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
            if (n.code == 110 && n.id == GM_START_MENU_NOTIFY_OPEN && n.p1 == item)
                return true;
        return false;
    }
    uint32_t m_bar = 0;
};

TEST_F(GmStartMenuTest, TheBarTogglesAPopupOfTheShownItems) {
    GmStartMenuToggle(m_bar);
    ASSERT_NE(Popup(), 0u);
    FrameLayoutRun();
    // Item 11 needs an observer and item 13 a game map, so 15 of the 17 items have rows here.
    EXPECT_EQ(Rows(), (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16}));
    for (uint32_t d = 0; d < 3; ++d)
        EXPECT_NE(FrameGetChild(Popup(), GM_START_MENU_CHILD_DIVIDER_FIRST + d), 0u) << d;
    GmStartMenuToggle(m_bar);
    EXPECT_EQ(Popup(), 0u);
    // Observing swaps item 10 for item 11.
    s_observer = 1;
    // The rows are checked in a newly opened popup, since the mode changed while the menu was
    // closed.
    GmStartMenuToggle(m_bar);
    EXPECT_TRUE(Rows().count(11));
    EXPECT_FALSE(Rows().count(10));
}

TEST_F(GmStartMenuTest, OnlyRowsAreHitNeverDividersOrMargins) {
    GmStartMenuToggle(m_bar);
    FrameLayoutRun();
    const uint32_t popup = Popup();
    // CentreInBar answers in bar coordinates while the hit test expects popup coordinates, hence
    // the conversion back.
    const Coord2f row = FrameConvertPoint(m_bar, CentreInBar(12), popup);
    EXPECT_EQ(GmStartMenuPopupHitTest(popup, row), 12u);
    const Coord2f divider = FrameConvertPoint(m_bar, CentreInBar(GM_START_MENU_CHILD_DIVIDER_FIRST),
                                              popup);
    EXPECT_EQ(GmStartMenuPopupHitTest(popup, divider), uint32_t(START_MENU_ITEMS));
    EXPECT_EQ(GmStartMenuPopupHitTest(popup, Coord2f{-5, -5}), uint32_t(START_MENU_ITEMS));
}

TEST_F(GmStartMenuTest, AClickedRowChoosesOnlyAnEnabledItem) {
    // An observer sees the inventory aggregate but cannot choose it: the menu stays.
    s_observer = 1;
    GmStartMenuToggle(m_bar);
    FrameLayoutRun();
    // Item 0 has rule bit 0x40, which an observer fails, but no rule that hides it. Item 12 below
    // has no rules at all.
    const uint32_t aggregate = FrameGetChild(Popup(), 0);
    ASSERT_NE(aggregate, 0u);
    Mouse(aggregate, FRAME_MSG_MOUSE_DOWN, Coord2f{5, 5}, 1);
    Mouse(aggregate, FRAME_MSG_MOUSE_UP, Coord2f{5, 5}, 0);
    EXPECT_FALSE(Chose(0));
    ASSERT_NE(Popup(), 0u);
    const uint32_t options = FrameGetChild(Popup(), 12);
    Mouse(options, FRAME_MSG_MOUSE_DOWN, Coord2f{5, 5}, 1);
    Mouse(options, FRAME_MSG_MOUSE_UP, Coord2f{5, 5}, 0);
    EXPECT_TRUE(Chose(12));
    EXPECT_EQ(Popup(), 0u);
}

TEST_F(GmStartMenuTest, PressingOnTheBarChoosesOnlyAfterADrag) {
    const Coord2f press{10, 10};
    Mouse(m_bar, FRAME_MSG_MOUSE_DOWN, press, 1);
    ASSERT_NE(Popup(), 0u);
    FrameLayoutRun();
    const Coord2f target = CentreInBar(12);
    // Released over a row without moving 4 pixels first: nothing is chosen.
    Mouse(m_bar, FRAME_MSG_MOUSE_MOVE, Coord2f{press.x + 1, press.y + 1}, 1);
    Mouse(m_bar, FRAME_MSG_MOUSE_UP, target, 0);
    EXPECT_FALSE(Chose(12));
    // Once dragged, the release over the row chooses it.
    GmStartMenuToggle(m_bar);
    // Leaves the popup open whatever state the first release left it in: if the first toggle
    // closed it, this one opens it again.
    if (!Popup())
        GmStartMenuToggle(m_bar);
    Mouse(m_bar, FRAME_MSG_MOUSE_DOWN, press, 1);
    // A press on the bar may close an open popup, in which case a second press opens it and begins
    // the gesture anew.
    if (!Popup())
        Mouse(m_bar, FRAME_MSG_MOUSE_DOWN, press, 1);
    ASSERT_NE(Popup(), 0u);
    FrameLayoutRun();
    Mouse(m_bar, FRAME_MSG_MOUSE_MOVE, CentreInBar(12), 1);
    Mouse(m_bar, FRAME_MSG_MOUSE_UP, CentreInBar(12), 0);
    EXPECT_TRUE(Chose(12));
}

TEST_F(GmStartMenuTest, TheBarIsToldToUncheckWhenThePopupGoes) {
    GmStartMenuToggle(m_bar);
    // The check mark is set by hand, so that the closing toggle has something to clear.
    FrameSendMsg(m_bar, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
    GmStartMenuToggle(m_bar);
    // Starts at 1 so that a query nobody answers fails the test instead of passing it.
    uint32_t checked = 1;
    FrameSendMsg(m_bar, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 0u);
}

TEST_F(GmStartMenuTest, ARowDraggedOntoTheScreenAsksToPinItsItem) {
    GmStartMenuToggle(m_bar);
    FrameLayoutRun();
    const uint32_t friends = FrameGetChild(Popup(), 4);
    Mouse(friends, FRAME_MSG_MOUSE_DOWN, Coord2f{5, 5}, 1);
    Mouse(friends, FRAME_MSG_MOUSE_MOVE, Coord2f{7, 6}, 1); // under 4 pixels: no drag yet
    EXPECT_FALSE(FrameIsDragging());
    // Five pixels to the right of the press at (5, 5), which is enough to start the drag; the move
    // before it was 2 and 1.
    Mouse(friends, FRAME_MSG_MOUSE_MOVE, Coord2f{10, 5}, 1);
    EXPECT_TRUE(FrameIsDragging());
    // The screen took the row (answer 9): the bar asks its parent to pin item 4.
    FrameMsgDrag end = {40, 30, GM_START_MENU_DRAG_ROW, nullptr, 9, nullptr, 0, 0};
    // The end of the drag is delivered by hand, as if a target had answered. FrameDragCancel then
    // ends the real drag that the move began, so that it does not reach into the next test.
    Deliver(friends, FRAME_MSG_DRAG_FINISH, &end, nullptr);
    FrameDragCancel();
    // Exactly one notification: pinning must not also report the item as chosen.
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].code, 110u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, uint32_t(GM_START_MENU_NOTIFY_PLACE));
    EXPECT_EQ(Popup(), 0u);
}

// A row's highlight is the selection highlight: the row being hot shows its hover look.
TEST_F(GmStartMenuTest, AHotRowShowsTheSelectionHighlight) {
    constexpr uint32_t ART_HOVER = 122679;
    GmStartMenuToggle(m_bar);
    FrameLayoutRun();
    const uint32_t row = FrameGetChild(Popup(), 12);
    ASSERT_NE(row, 0u);
    const uint32_t highlight = FrameGetChild(row, GM_START_MENU_ROW_HIGHLIGHT);
    ASSERT_NE(highlight, 0u);
    EXPECT_EQ(FrameGetMouseFlags(highlight), 0u); // clicks reach the row
    const auto drawn = [highlight] {
        // The file id of the first image the highlight draws, or 0 when it draws nothing.
        const std::vector<uiskintest::Art> art = DrawArt(highlight, 1, 100, 20);
        return art.empty() ? 0u : art.front().fileId;
    };
    EXPECT_EQ(drawn(), 0u);
    FrameSendMsg(row, GM_START_MENU_MSG_ROW_HOT, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(drawn(), ART_HOVER);
    FrameSendMsg(row, GM_START_MENU_MSG_ROW_HOT, nullptr, nullptr);
    EXPECT_EQ(drawn(), 0u);
}

} // namespace gmstartmenutest
} // namespace
