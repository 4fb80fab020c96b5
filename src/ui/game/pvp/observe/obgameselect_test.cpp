/*
 * Opens the window against a fake service and checks what it shows and what it asks for. Tests set
 * the games and preferences in s_world, broadcast the message the window follows, and then read
 * child frames or the recorded calls. Timers and updates are advanced by hand, so no test waits in
 * real time. The order matters: changing s_world.games has no effect on the window until
 * ListChanged is called.
 */
#include "ui/game/pvp/observe/obgameselect.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/mission/mscliconfig.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/pvp/observe/ob_test_util.h"
#include "ui/game/pvp/observe/obgamelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
namespace obgameselecttest {

using obtest::Game;
using obtest::s_world;

class ObGameSelectTest : public obtest::ObTest {
  protected:
    uint32_t Open() { return Ctl(ObGameSelectProc, 0, 0, 0, 500, 600); }
    // Runs the layout after the broadcast, because Resync only marks it as out of date.
    static void ListChanged() {
        FrameBroadcastMsg(UI_MSG_OBSERVE_LIST_CHANGED, nullptr, nullptr);
        FrameLayoutRun();
    }
    static uint32_t Child(uint32_t w, uint32_t code) { return FrameGetChild(w, code); }
    static bool ObserveEnabled(uint32_t w) {
        return FrameIsEnabled(Child(w, OB_SELECT_CHILD_OBSERVE));
    }
    static void Click(uint32_t button) {
        FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The list returns keys in its own order, so they are sorted here to let tests compare
    // contents alone.
    static std::vector<uint32_t> Listed(uint32_t w) {
        CArray<uint32_t> keys;
        FrameSendMsg(Child(w, OB_SELECT_CHILD_LIST), OB_LIST_MSG_COLLECT,
                     reinterpret_cast<void*>(uintptr_t(OB_COLLECT_ALL)), &keys);
        std::vector<uint32_t> out(keys.Ptr(), keys.Ptr() + keys.Count());
        std::sort(out.begin(), out.end());
        return out;
    }
    static uint32_t AutoCheck(uint32_t w) {
        return FrameGetChild(Child(w, OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_CHECK);
    }
    static uint32_t Countdown(uint32_t w) {
        return FrameGetChild(Child(w, OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_COUNTDOWN);
    }
    // Delivers the update straight to the panel, with the given seconds as elapsed time, so a
    // countdown can be crossed in one step.
    static void Tick(uint32_t w, float seconds) {
        FrameMsgUpdate u{seconds, seconds};
        Deliver(Child(w, OB_SELECT_CHILD_AUTO), FRAME_MSG_UPDATE, &u, nullptr);
    }
    // Counts exact matches, so "observe 1" does not also count "observe 10".
    static int Count(const std::string& call) {
        return int(std::count(s_world.calls.begin(), s_world.calls.end(), call));
    }
};

TEST_F(ObGameSelectTest, AnEmptyListShowsTheNoGamesText) {
    // The dialog table must lead to this procedure, or the window could not be opened by its
    // dialog id.
    EXPECT_EQ(GmFloatGetProcs().procs[DLG_OBSERVE_SELECT], ObGameSelectProc);
    const uint32_t w = Open();
    EXPECT_TRUE(Called("requestList"));
    // No answer has come yet, so nothing is selected and the button is off.
    EXPECT_FALSE(ObserveEnabled(w));
    ListChanged();
    EXPECT_FALSE(FrameIsShown(Child(w, OB_SELECT_CHILD_LIST)));
    EXPECT_TRUE(FrameIsShown(Child(w, OB_SELECT_CHILD_EMPTY)));
    EXPECT_FALSE(ObserveEnabled(w));
    s_world.games = {Game(5, 1, 0)};
    ListChanged();
    EXPECT_TRUE(FrameIsShown(Child(w, OB_SELECT_CHILD_LIST)));
    EXPECT_FALSE(FrameIsShown(Child(w, OB_SELECT_CHILD_EMPTY)));
    EXPECT_TRUE(ObserveEnabled(w)); // the first game is selected
}

TEST_F(ObGameSelectTest, RefreshKeepsTheListInStepWithTheService) {
    const uint32_t w = Open();
    // Given out of order on purpose: Resync has to sort before it can compare.
    s_world.games = {Game(3, 1, 0), Game(1, 2, 0), Game(2, 1, 0)};
    ListChanged();
    EXPECT_EQ(Listed(w), (std::vector<uint32_t>{1, 2, 3}));
    // A repeated key and a key of 0 from the server are not listed.
    s_world.games = {Game(2, 1, 0), Game(4, 9, 0), Game(4, 3, 0), Game(0, 1, 0)};
    // Covers removal and addition in one refresh: 1 and 3 go, 2 stays, 4 is added once.
    ListChanged();
    EXPECT_EQ(Listed(w), (std::vector<uint32_t>{2, 4}));
    // Every 15 seconds the window asks again.
    const int before = Count("requestList");
    // Goes slightly past the 15 seconds so that the timer is surely due. The second advance shows
    // that OnTimer set it again.
    FrameTimerAdvance(OB_SELECT_REFRESH_SECONDS + 0.1f);
    EXPECT_EQ(Count("requestList"), before + 1);
    FrameTimerAdvance(OB_SELECT_REFRESH_SECONDS + 0.1f);
    EXPECT_EQ(Count("requestList"), before + 2);
}

TEST_F(ObGameSelectTest, ObservingWaitsForTheAnswer) {
    const uint32_t w = Open();
    s_world.games = {Game(7, 1, 0), Game(8, 1, 0, 9)};
    ListChanged();
    ASSERT_TRUE(ObserveEnabled(w));
    Click(Child(w, OB_SELECT_CHILD_OBSERVE));
    EXPECT_EQ(s_world.calls.back(), "observe 7"); // the game started last stands first
    // The request is now unanswered, so m_pending keeps the button off although game 7 is still
    // selected.
    EXPECT_FALSE(ObserveEnabled(w));
    // The click message reaches the button even while it is disabled; the count of 1 shows that
    // the window drops it.
    Click(Child(w, OB_SELECT_CHILD_OBSERVE));
    EXPECT_EQ(Count("observe 7"), 1);
    // The answer clears m_pending, and the kept selection turns the button on again.
    FrameBroadcastMsg(UI_MSG_OBSERVE_REQUEST_DONE, nullptr, nullptr);
    EXPECT_TRUE(ObserveEnabled(w));
    // The selected game leaves the list: nothing is selected and observing is off.
    s_world.games = {Game(8, 1, 0, 9)};
    ListChanged();
    EXPECT_TRUE(ObserveEnabled(w)); // the next first game is taken
    s_world.games.clear();
    // With no games left there is no first one to take, so the selection ends at 0 and the button
    // goes off.
    ListChanged();
    EXPECT_FALSE(ObserveEnabled(w));
    Click(Child(w, OB_SELECT_CHILD_CLOSE));
    EXPECT_FALSE(FrameIsValid(w));
}

TEST_F(ObGameSelectTest, ARequestTheServiceRefusesCanBeMadeAgain) {
    // The window lists a game the mission service no longer holds: the service refuses it.
    static const ObSvcProcs s_refusing = [] {
        // Copies the fake service and replaces one entry, so listing still works from s_world
        // while the request goes to the real mission code. The table is static so that the
        // installed pointer stays valid after the test body returns.
        ObSvcProcs procs = obtest::s_fakeSvc;
        procs.observeGame = MissionCliObserveGame;
        return procs;
    }();
    ObSvcInstall(&s_refusing);
    const uint32_t w = Open();
    s_world.games = {Game(7, 1, 0)};
    ListChanged();
    ASSERT_TRUE(ObserveEnabled(w));
    // The refusal arrives during this click, with no broadcast from the test. The button comes
    // back only because Observe sets m_pending before it calls the service.
    Click(Child(w, OB_SELECT_CHILD_OBSERVE));
    EXPECT_TRUE(ObserveEnabled(w)); // not left waiting for an answer that never comes
}

TEST_F(ObGameSelectTest, ASelectionOutlivesARefreshThatKeepsItsGame) {
    const uint32_t w = Open();
    s_world.games = {Game(7, 1, 0), Game(8, 1, 0, 9)};
    ListChanged();
    const uint32_t list = Child(w, OB_SELECT_CHILD_LIST);
    const uint32_t games = FrameGetChild(ObGameListCategory(list, 7), OB_CATEGORY_CHILD_LIST);
    FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT, 0, 1, 1, 1, FRAME_MOUSE_LEFT, 0};
    // Selects game 8 with a mouse press on its row. Game 7 is the default, so a later request for
    // 8 can only come from this choice.
    Deliver(CtlFrameListGetItemFrameId(games, 8), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    // Reorders the games and adds one while keeping 8, which must not count as a reason to select
    // again.
    s_world.games = {Game(9, 2, 0), Game(8, 1, 0, 9), Game(7, 1, 0)};
    ListChanged();
    EXPECT_EQ(Listed(w), (std::vector<uint32_t>{7, 8, 9}));
    Click(Child(w, OB_SELECT_CHILD_OBSERVE));
    EXPECT_EQ(s_world.calls.back(), "observe 8");
}

TEST_F(ObGameSelectTest, AutoObserveCountsDownAndPicks) {
    s_world.games = {Game(1, 1, 0)};
    const uint32_t w = Open();
    ListChanged();
    // The box is unticked, so the countdown text has not been created.
    EXPECT_EQ(Countdown(w), 0u);
    FrameSendMsg(AutoCheck(w), CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_NE(Countdown(w), 0u);
    EXPECT_EQ(s_world.prefs[OB_PREF_AUTO_OBSERVE], 1u);
    // Keeps the text for a full 15 seconds, to compare with the one shown after the countdown is
    // started anew.
    const std::u16string start = Coded(Countdown(w));
    Tick(w, 1.0f);
    EXPECT_NE(Coded(Countdown(w)), start);
    EXPECT_FALSE(Called("observe 1"));
    // The countdown goes from -15 to -14 on the first tick and to 0 on this one, which counts as
    // expired and triggers the pick.
    Tick(w, 14.0f);
    EXPECT_TRUE(Called("observe 1"));
    // Unticking removes the countdown at once; ticking starts from 15 again.
    FrameSendMsg(AutoCheck(w), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Countdown(w), 0u);
    EXPECT_EQ(s_world.prefs[OB_PREF_AUTO_OBSERVE], 0u);
    FrameSendMsg(AutoCheck(w), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Coded(Countdown(w)), start);
}

TEST_F(ObGameSelectTest, AutoObserveAsksEvenWhileAnEarlierRequestIsUnanswered) {
    s_world.games = {Game(1, 1, 0)};
    const uint32_t w = Open();
    ListChanged();
    Click(Child(w, OB_SELECT_CHILD_OBSERVE)); // no answer comes
    ASSERT_EQ(Count("observe 1"), 1);
    FrameSendMsg(AutoCheck(w), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // Expiry calls Observe through AutoPick, which does not look at m_pending, so a second request
    // goes out although the first is unanswered.
    Tick(w, 15.0f);
    EXPECT_EQ(Count("observe 1"), 2);
}

TEST_F(ObGameSelectTest, CollapsingACategoryKeepsItsGamesFromAutoObserve) {
    s_world.games = {Game(1, 1, 0), Game(2, 9, 0)}; // categories 7 and 1
    const uint32_t w = Open();
    ListChanged();
    const uint32_t list = Child(w, OB_SELECT_CHILD_LIST);
    const uint32_t header = FrameGetChild(ObGameListCategory(list, 7), OB_CATEGORY_CHILD_HEADER);
    // Sends the header's notification directly instead of clicking it. The list reports the toggle
    // and the window passes the collapsed keys to the picker before any countdown starts.
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr);
    FrameSendMsg(AutoCheck(w), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // A successful pick does not restart the countdown, so the test does. In the rounds where
    // nothing can be picked AutoPick has already restarted it, and the extra message only sets it
    // to 15 again.
    for (int round = 0; round < 4; ++round) {
        Tick(w, 15.0f);
        FrameSendMsg(Child(w, OB_SELECT_CHILD_AUTO), OB_AUTO_MSG_RESTART, nullptr, nullptr);
    }
    // The open category's game once (never twice in a row), the collapsed one's never.
    EXPECT_EQ(Count("observe 2"), 1);
    EXPECT_EQ(Count("observe 1"), 0);
}

TEST_F(ObGameSelectTest, AutoObserveWithNothingToPickStartsAgain) {
    // The preferences are set before Open because the panel reads its own while it is being
    // created.
    s_world.prefs[OB_PREF_AUTO_OBSERVE] = 1;
    s_world.prefs[27 + 7] = 1; // the only category is collapsed
    s_world.games = {Game(1, 1, 0)};
    const uint32_t w = Open();
    ListChanged();
    // Reopened with the preference set: ticked, with a fresh countdown.
    uint32_t checked = 0;
    FrameSendMsg(AutoCheck(w), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    ASSERT_NE(Countdown(w), 0u);
    const std::u16string start = Coded(Countdown(w));
    // The only game is excluded, so the pick yields no key and the window sends the restart within
    // this same tick.
    Tick(w, 15.0f);
    EXPECT_FALSE(Called("observe 1"));
    EXPECT_EQ(Coded(Countdown(w)), start); // restarted
    // A second full round shows that the restarted countdown runs out again and still asks for
    // nothing.
    Tick(w, 15.0f);
    EXPECT_FALSE(Called("observe 1"));
}

} // namespace obgameselecttest
} // namespace
