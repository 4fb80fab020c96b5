/*
 * Tests the minion roster and its window against a fake party service in which a map supplies the
 * agents' display flags. The cases cover which group an agent lands in, how messages are filtered
 * by party, how the stack is laid out and folded, how a selection is set and released, and what
 * the window does on a party message and on closing. Flags must be in the map before a roster is
 * created or a message is sent, since they are read at that moment. Reading the changed flag
 * resets it, so the order of those reads matters.
 */
#include "ui/game/party/ptminionroster.h"

#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/party/pt_test_util.h"
#include "ui/game/party/ptframe.h"

#include <gtest/gtest.h>

#include <map>

namespace {
namespace ptminionrostertest {

using pttest::s_party;

// The fake displayFlags captures nothing, so it reads the flags from here, at namespace scope.
std::map<uint32_t, uint32_t> s_display; // agent -> display flags
// Static, so that the address given to PtSvcInstall stays valid after SetUp returns.
PtSvcProcs s_svc;

class PtMinionTest : public pttest::PartyTest {
  protected:
    void SetUp() override {
        PartyTest::SetUp();
        // The map outlives a single test, so flags left by the previous one are dropped first.
        s_display.clear();
        s_svc = pttest::s_fakeSvc;
        // An agent missing from the map has flags 0 and is therefore not listed. Using find keeps
        // a lookup from adding entries.
        s_svc.displayFlags = [](uint32_t agent) {
            const auto it = s_display.find(agent);
            return it == s_display.end() ? 0u : it->second;
        };
        PtSvcInstall(&s_svc);
    }
    // The party travels as the create value in pointer form, just as the roster reads it back. The
    // frame is 200 wide, which the layout test relies on.
    uint32_t Roster(uint32_t styles = 0, uint32_t party = 0) {
        return Ctl(PtMinionRosterProc, styles, 0, 0, 200, 400,
                   reinterpret_cast<void*>(uintptr_t(party)));
    }
    // A result of 0 means either that the list does not exist or that the agent is not in it.
    static uint32_t Item(uint32_t roster, uint32_t group, uint32_t agent) {
        const uint32_t list = FrameGetChild(roster, group);
        return list ? CtlFrameListGetItemFrameId(list, agent) : 0;
    }
    static bool HeaderShown(uint32_t roster, uint32_t header) {
        const uint32_t h = FrameGetChild(roster, header);
        return h && FrameIsShown(h);
    }
    static uint32_t TakeChanged(uint32_t roster) {
        // Starts at 7, which the roster does not answer with, so an unanswered message differs
        // from an answer of 0 or 1.
        uint32_t changed = 7;
        FrameSendMsg(roster, ROSTER_MSG_TAKE_CHANGED, &changed, nullptr);
        return changed;
    }
};

TEST_F(PtMinionTest, ListsTeamAgentsByTheirDisplayFlags) {
    struct Case {
        uint32_t display;
        uint32_t styles;
        uint32_t group; // 0 = not listed
    };
    // 0x400 alone does not get an agent listed. 0x4100 shows that the second-group bit wins, and
    // the last three rows that ROSTER_STYLE_NO_DOT asks for 0x400 on top of a group bit.
    const Case cases[] = {
        {0, 0, 0},
        {0x400, 0, 0},
        {0x100, 0, MINION_ROSTER_CHILD_GROUP1},
        {0x4000, 0, MINION_ROSTER_CHILD_GROUP2},
        {0x4100, 0, MINION_ROSTER_CHILD_GROUP2},
        {0x100, ROSTER_STYLE_NO_DOT, 0},
        {0x500, ROSTER_STYLE_NO_DOT, MINION_ROSTER_CHILD_GROUP1},
        {0x4400, ROSTER_STYLE_NO_DOT, MINION_ROSTER_CHILD_GROUP2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << " styles " << c.styles);
        s_party.team = {60};
        s_display = {{60, c.display}};
        const uint32_t r = Roster(c.styles);
        // Both groups and both headers are checked for each row, so an agent in the wrong list, or
        // in both, fails. A row with group 0 expects no item and no visible header.
        EXPECT_EQ(Item(r, MINION_ROSTER_CHILD_GROUP1, 60) != 0,
                  c.group == MINION_ROSTER_CHILD_GROUP1);
        EXPECT_EQ(Item(r, MINION_ROSTER_CHILD_GROUP2, 60) != 0,
                  c.group == MINION_ROSTER_CHILD_GROUP2);
        EXPECT_EQ(HeaderShown(r, MINION_ROSTER_CHILD_HEADER1), c.group == MINION_ROSTER_CHILD_GROUP1);
        EXPECT_EQ(HeaderShown(r, MINION_ROSTER_CHILD_HEADER2), c.group == MINION_ROSTER_CHILD_GROUP2);
        // Destroyed inside the loop, so the next row does not run beside a leftover roster.
        FrameDestroy(r);
    }
}

TEST_F(PtMinionTest, FollowsAddedAndRemovedAgentsOfItsPartyOnly) {
    s_display = {{60, 0x100}, {61, 0x4000}, {62, 0x4000}};
    const uint32_t r = Roster();
    EXPECT_FALSE(HeaderShown(r, MINION_ROSTER_CHILD_HEADER2));
    // Nothing was listed at creation, so the 1 read further down can only come from the messages.
    EXPECT_EQ(TakeChanged(r), 0u);

    const uint32_t agent = 61, other = 62;
    UiMsgPartyAllyAdded add = {0, &agent};
    FrameBroadcastMsg(PT_MSG_TEAM_AGENT_ADDED, &add, nullptr);
    // A second copy of a listed agent and another party's agent are not listed.
    FrameBroadcastMsg(PT_MSG_TEAM_AGENT_ADDED, &add, nullptr);
    UiMsgPartyAllyAdded addOther = {9, &other};
    FrameBroadcastMsg(PT_MSG_TEAM_AGENT_ADDED, &addOther, nullptr);
    // A null agent pointer is no agent.
    UiMsgPartyAllyAdded addNull = {0, nullptr};
    FrameBroadcastMsg(PT_MSG_TEAM_AGENT_ADDED, &addNull, nullptr);
    EXPECT_NE(Item(r, MINION_ROSTER_CHILD_GROUP2, 61), 0u);
    EXPECT_EQ(Item(r, MINION_ROSTER_CHILD_GROUP2, 62), 0u);
    EXPECT_TRUE(HeaderShown(r, MINION_ROSTER_CHILD_HEADER2));
    // The first read takes the flag and the second finds it reset, however many messages came
    // before.
    EXPECT_EQ(TakeChanged(r), 1u);
    EXPECT_EQ(TakeChanged(r), 0u);

    // A removal carries the agent id by value, where an added message points to it. Party 9 is not
    // the roster's party 0, so agent 61 must stay.
    UiMsgPartyMemberLeft removeOther = {9, 61};
    FrameBroadcastMsg(PT_MSG_TEAM_AGENT_REMOVED, &removeOther, nullptr);
    EXPECT_NE(Item(r, MINION_ROSTER_CHILD_GROUP2, 61), 0u);
    UiMsgPartyMemberLeft remove = {0, 61};
    FrameBroadcastMsg(PT_MSG_TEAM_AGENT_REMOVED, &remove, nullptr);
    EXPECT_EQ(Item(r, MINION_ROSTER_CHILD_GROUP2, 61), 0u);
    EXPECT_FALSE(HeaderShown(r, MINION_ROSTER_CHILD_HEADER2));
    EXPECT_EQ(TakeChanged(r), 1u);
}

TEST_F(PtMinionTest, ClosingAHeaderHidesItsGroupAndTheLayoutStacksFromTheTop) {
    // One agent for each group, so that both headers and both lists are shown and take up room.
    s_party.team = {60, 61};
    s_display = {{60, 0x100}, {61, 0x4000}};
    const uint32_t r = Roster();
    const uint32_t h1 = FrameGetChild(r, MINION_ROSTER_CHILD_HEADER1);
    const uint32_t g1 = FrameGetChild(r, MINION_ROSTER_CHILD_GROUP1);
    const uint32_t g2 = FrameGetChild(r, MINION_ROSTER_CHILD_GROUP2);
    Coord2f pos1{}, size1{}, posG{}, sizeG{}, pos2{}, size2{};
    FrameGetRect(h1, &pos1, &size1, nullptr, nullptr);
    FrameGetRect(g1, &posG, &sizeG, nullptr, nullptr);
    FrameGetRect(g2, &pos2, &size2, nullptr, nullptr);
    // y grows upwards: header 1 on top, its group below, then the second group.
    EXPECT_GT(pos1.y, posG.y);
    EXPECT_GT(posG.y, pos2.y);
    EXPECT_FLOAT_EQ(size1.x, 200.0f);
    const float tall = FrameMeasure(r, Coord2f{200, 0}).y;

    // Clears the flag set while the roster was filled, so that the 1 below can only come from
    // closing the header.
    TakeChanged(r);
    // Sent in the header's name: a null parameter closes the group, the non-null one further down
    // opens it again.
    FrameNotifyParent(h1, UI_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(g1));
    EXPECT_EQ(TakeChanged(r), 1u);
    EXPECT_LT(FrameMeasure(r, Coord2f{200, 0}).y, tall);
    FrameNotifyParent(h1, UI_GROUP_HEADER_NOTIFY_OPEN, reinterpret_cast<void*>(1), nullptr);
    EXPECT_TRUE(FrameIsShown(g1));
}

TEST_F(PtMinionTest, SelectionFollowsItsEntriesAndReachesTheOwner) {
    s_party.team = {60, 61};
    s_display = {{60, 0x100}, {61, 0x100}};
    const uint32_t r = Roster();
    // Notifies as the entry itself, so the record takes the real path through the list to the
    // roster.
    auto select = [&](uint32_t agent, PtSelection s) {
        FrameNotifyParent(Item(r, MINION_ROSTER_CHILD_GROUP1, agent), ROSTER_ENTRY_NOTIFY_SELECT,
                          &s, nullptr);
    };
    auto current = [&] {
        PtSelection s = {};
        FrameSendMsg(r, ROSTER_MSG_GET_SELECTION, &s, nullptr);
        return s;
    };
    // The middle field is hasSelection: 1 selects, 0 releases.
    select(60, {MEMBER_TYPE_HENCHMAN, 1, 60});
    EXPECT_EQ(current().id, 60u);
    EXPECT_EQ(Notes(ROSTER_NOTIFY_SELECTION).size(), 1u);
    // Another entry's release does not clear the selection; the selected one's does.
    select(61, {MEMBER_TYPE_HENCHMAN, 0, 61});
    EXPECT_EQ(current().id, 60u);
    EXPECT_EQ(Notes(ROSTER_NOTIFY_SELECTION).size(), 1u);
    select(60, {MEMBER_TYPE_HENCHMAN, 0, 60});
    EXPECT_EQ(current().hasSelection, 0u);
    EXPECT_EQ(current().id, 0u);
    EXPECT_EQ(Notes(ROSTER_NOTIFY_SELECTION).size(), 2u);
}

TEST_F(PtMinionTest, WindowHoldsTheOwnPartysRosterAndRaisesItsClose) {
    s_party.team = {60};
    s_display = {{60, 0x100}};
    const uint32_t w = Ctl(PtMinionWindowProc, 0, 0, 0, 300, 300);
    const uint32_t view = FrameGetChild(w, MINION_WINDOW_CHILD_VIEW);
    ASSERT_NE(view, 0u);
    const uint32_t roster = CtlViewGetPage(view);
    ASSERT_NE(roster, 0u);
    // The window was given no party, so finding agent 60 here also shows that its roster uses
    // party 0.
    EXPECT_NE(Item(roster, MINION_ROSTER_CHILD_GROUP1, 60), 0u);

    // A party message sizes the window by the party window's rule.
    PartyHero henchman = {};
    henchman.agent = 41;
    UiMsgPartyHeroJoined joined = {0, &henchman};
    // A henchman is not a team agent and leaves the roster as it is, so the new size must come
    // from the window's own handling of party messages.
    FrameBroadcastMsg(PT_MSG_HENCHMAN_ADDED, &joined, nullptr);
    EXPECT_EQ(FrameGetMinSizeOrDef(w).x, 200u);
    EXPECT_EQ(FrameGetMinSizeOrDef(w).y, 50u);

    uint32_t cancel = 0;
    pttest::SendFrameMsg(w, FRAME_MSG_CLOSE, nullptr, &cancel);
    const auto notes = Notes(PARTY_WINDOW_NOTIFY_CANCEL);
    ASSERT_EQ(notes.size(), 1u);
    // The address itself is compared, because the owner needs the caller's flag to be able to keep
    // the window.
    EXPECT_EQ(notes[0].p1, reinterpret_cast<uintptr_t>(&cancel));
}

} // namespace ptminionrostertest
} // namespace
