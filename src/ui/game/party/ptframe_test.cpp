/*
 * Drives the party window and the redirect banner through frame messages, against the fake party
 * held in s_party, and reads back children, titles, sizes and notifications. The fixture installs
 * a table of fake parts before a test creates its window, with a formation panel whose answers are
 * fixed numbers, so expected sizes can be worked out by hand. Tests fill s_party first and create
 * the window afterwards; later changes are announced by a broadcast. Spies and hosts pass on what
 * they don't answer themselves, so the real handling still runs.
 */
#include "ui/game/party/ptframe.h"

#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/party/pt_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace ptframetest {

using pttest::s_party;

// Shared by the whole file, so SetUp empties it; fills left by one test would otherwise fail the
// exact comparison in another.
std::vector<uint32_t> s_fills;
int FillSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Records the fill and still passes the message on, so the window behaves as it would without
    // the spy.
    if (hdr->msgId == UI_DLG_MSG_SET_FILL)
        s_fills.push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

// A formation panel: a fixed size, an invite panel of 30 and the placement it is asked for.
int FakeFormation(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE && p1) {
        *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{180, 120};
        return 1;
    }
    // The invite panel's 30 is reported apart from the measured height of 120, which lets the
    // window take it off again when it works out its minimum height.
    if (hdr->msgId == PARTY_PANEL_MSG_VARIABLE_HEIGHT && p1) {
        *static_cast<float*>(p1) = 30;
        return 1;
    }
    // 42 is a marker: it differs from the 0 a window without a formation answers, so a test can
    // tell that the panel was really asked.
    if (hdr->msgId == PARTY_PANEL_MSG_PLACEMENT && p1) {
        *static_cast<uint32_t*>(p1) = 42;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class PtFrameTest : public pttest::PartyTest {
  protected:
    void SetUp() override {
        PartyTest::SetUp();
        s_fills.clear();
        // The fake table is copied so that replacing the formation leaves the shared one alone. As
        // a member the copy outlives SetUp, and its address stays good while the test body runs.
        m_parts = pttest::s_fakeParts;
        m_parts.formation = FakeFormation;
        PtPartsInstall(&m_parts);
    }
    uint32_t Window() { return Ctl(PtFrameProc, 0x20, 10, 10, 250, 200); }
    static std::u16string Title(uint32_t frame) {
        const char16_t* title = FrameGetTitle(frame);
        // A null title becomes an empty string, because a u16string must not be built from a null
        // pointer.
        return title ? std::u16string(title) : std::u16string();
    }
    static std::u16string Coded(uint32_t id) { return TextEncodeId(id); }
    PtPartProcs m_parts = {};
};

TEST_F(PtFrameTest, GameMapShowsTheOwnRosterInAView) {
    s_party.players = {{18, 0, 1}};
    s_party.color = 2;
    const uint32_t w = Window();
    EXPECT_TRUE(FrameHasClass(w, UiCtlDlgProc));
    EXPECT_NE(FrameGetChild(w, PARTY_WINDOW_CHILD_ROSTER), 0u);
    EXPECT_EQ(FrameGetChild(w, PARTY_WINDOW_CHILD_FORMATION), 0u);
    EXPECT_EQ(Title(w), Coded(1207));
    // Starts at 9 so that the 0 below proves the window wrote an answer: there is no formation to
    // ask and no match is observed.
    uint32_t placement = 9;
    FrameSendMsg(w, PARTY_WINDOW_MSG_PLACEMENT, &placement, nullptr);
    EXPECT_EQ(placement, 0u);

    // The spy joins only after creation, so fills set while the window was built are not in
    // s_fills and exactly one value is expected.
    FrameAddClass(w, FillSpy, 0);
    s_party.random = 0x0D; // (13 & 7) + 1
    FrameBroadcastMsg(PT_MSG_RANDOM_COLOR, nullptr, nullptr);
    // 13 & 7 is 5, plus 1 gives 6, which appears in the low bits of the fill value.
    EXPECT_EQ(s_fills, std::vector<uint32_t>{0xBE000006u});

    // The close message carries the cancel flag's pointer second.
    pttest::SendFrameMsg(w, FRAME_MSG_CLOSE, nullptr, reinterpret_cast<void*>(uintptr_t(0x55)));
    const auto cancel = Notes(PARTY_WINDOW_NOTIFY_CANCEL);
    ASSERT_EQ(cancel.size(), 1u);
    // 0x55 is a marker and no real address, so this works only as long as nobody on the way writes
    // through the flag pointer.
    EXPECT_EQ(cancel[0].p1, 0x55u);
}

// An owner that keeps its party window open when asked to close it.
int KeepOpenHost(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // The flag pointer is checked before the write, as the notification could come without
        // one. Setting it to 1 is how an owner refuses the close.
        if (n->notifyId == PARTY_WINDOW_NOTIFY_CANCEL && n->param1)
            *static_cast<int*>(n->param1) = 1;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The real round trip: FrameClose reaches the window, the window hands the flag pointer to its
// owner, the host sets the flag, and the window must still be the host's child 1.
TEST_F(PtFrameTest, OwnerCanKeepTheWindowOpenOnClose) {
    const uint32_t host = FrameCreate(m_parent, 0, 2, KeepOpenHost, nullptr, nullptr);
    const uint32_t w = FrameCreate(host, 0x20, 1, PtFrameProc, nullptr, nullptr);
    ASSERT_NE(w, 0u);
    FrameClose(w);
    EXPECT_TRUE(FrameIsValid(w));
    EXPECT_EQ(FrameGetChild(host, 1), w);
}

TEST_F(PtFrameTest, OutpostShowsTheFormationAndCountsThePartyInItsTitle) {
    s_party.mapKind = PT_MAP_OUTPOST;
    s_party.players = {{18, 0, 1}};
    s_party.henchmen = {40, 41};
    s_party.maxSize = 6;
    const uint32_t w = Window();
    EXPECT_NE(FrameGetChild(w, PARTY_WINDOW_CHILD_FORMATION), 0u);
    // One player and two henchmen make 3 of at most 6.
    EXPECT_EQ(Title(w),
              std::u16string(TextEncode(52068, TEXT_PARAM_NUM1, 3u, TEXT_PARAM_NUM1 + 1, 6u, 0)));
    uint32_t placement = 0;
    FrameSendMsg(w, PARTY_WINDOW_MSG_PLACEMENT, &placement, nullptr);
    EXPECT_EQ(placement, 42u);

    // A member message of the own party retitles and resizes the window.
    s_party.henchmen = {40};
    // The henchman list is cut before the broadcast, so a title counted while the message is
    // handled gives 1 + 1 = 2.
    UiMsgPartyMemberLeft left = {0, 41};
    FrameBroadcastMsg(PT_MSG_HENCHMAN_REMOVED, &left, nullptr);
    EXPECT_EQ(Title(w),
              std::u16string(TextEncode(52068, TEXT_PARAM_NUM1, 2u, TEXT_PARAM_NUM1 + 1, 6u, 0)));
    // The minimum height leaves out the invite panel: 120 - 30 + 100.
    EXPECT_EQ(FrameGetMinSizeOrDef(w).y, 190u);
    // The panel measures only 180 wide, so the lower limit of 200 decides.
    EXPECT_EQ(FrameGetMinSizeOrDef(w).x, 200u);
}

// The width of 150 lies below the 200 that PtWindowResize keeps to, so this size cannot come from
// the content sizing the other outpost test checks.
TEST_F(PtFrameTest, OutpostWithoutPartyControlsIsSizedOnceAndTitledPlainly) {
    s_party.mapKind = PT_MAP_OUTPOST;
    s_party.missionFlags = 0x80000;
    const uint32_t w = Window();
    EXPECT_EQ(Title(w), Coded(1207));
    EXPECT_EQ(FrameGetMinSizeOrDef(w).x, 150u);
    EXPECT_EQ(FrameGetMinSizeOrDef(w).y, 50u);
}

TEST_F(PtFrameTest, ObservingWithoutAnObservePanelShowsNothingAndSaysSo) {
    s_party.observing = true;
    const uint32_t w = Window();
    EXPECT_EQ(FrameGetChild(w, PARTY_WINDOW_CHILD_OBSERVE), 0u);
    EXPECT_EQ(Title(w), Coded(1207));
    EXPECT_EQ(Measure(w, 100, 100).y >= 0, true);
    uint32_t placement = 9;
    FrameSendMsg(w, PARTY_WINDOW_MSG_PLACEMENT, &placement, nullptr);
    EXPECT_EQ(placement, 0u);
    // Nothing is expected here except a return: with no observe panel to receive it, the message
    // must do no harm.
    FrameSendMsg(w, PARTY_WINDOW_MSG_SELECT_PARTY, nullptr, nullptr);
}

// The rows show that the map kind decides about the label and observing does not: both game map
// rows have one, the outpost row has none although a key is mapped.
TEST_F(PtFrameTest, GameMapWindowShowsItsKeyObservingOrNot) {
    const struct {
        uint32_t mapKind;
        bool observing;
        bool labelled;
    } cases[] = {
        {PT_MAP_GAME, false, true},
        {PT_MAP_GAME, true, true},
        {PT_MAP_OUTPOST, false, false},
    };
    // s_party.hotkey keeps only a pointer into this string, so the string has to live until the
    // loop is done.
    const std::u16string key = TextEncodeId(500);
    int row = 0;
    for (const auto& c : cases) {
        s_party.mapKind = c.mapKind;
        s_party.observing = c.observing;
        s_party.hotkey = key.c_str();
        const uint32_t w = Window();
        EXPECT_EQ(std::u16string(FrameGetHotkeyLabel(w)).empty(), !c.labelled) << row;
        FrameDestroy(w);
        ++row;
    }
    // Without a mapped key there is no label.
    s_party.mapKind = PT_MAP_GAME;
    s_party.observing = false;
    s_party.hotkey = nullptr;
    EXPECT_EQ(std::u16string(FrameGetHotkeyLabel(Window())), u"");
}

// The button exists from the start but is hidden, and the leader broadcast makes the banner look
// at the leadership again. Notification 6 from the button then stands for the click that accepts
// the redirect.
TEST_F(PtFrameTest, RedirectBannerOffersTheButtonToTheLeaderOnly) {
    const uint32_t banner = Ctl(PtRedirectProc, 0, 0, 0, 200, 40);
    const uint32_t button = FrameGetChild(banner, PT_REDIRECT_CHILD_BUTTON);
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(FrameIsShown(button));
    s_party.leads = true;
    FrameBroadcastMsg(PT_MSG_LEADER_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(button));
    FrameNotifyParent(button, 6, nullptr, nullptr);
    EXPECT_EQ(s_party.calls, std::vector<std::string>{"acceptRedirect 0"});
}

} // namespace ptframetest
} // namespace
