/*
 * Tests the party command buttons, the mode toggle and the image push button against a fake party
 * state, s_party. A test sets that state, creates a control, then sends it a selection, a
 * broadcast or mouse messages. It checks the shown and enabled state, the requests recorded in
 * s_party.calls and the notices returned by Notes. The controls react to messages, so a test that
 * changes s_party after creating a button must also broadcast the matching message before it looks
 * at the button again.
 */
#include "ui/game/party/ptbuttons.h"

#include "event/frame/frameinput.h"
#include "ui/game/party/pt_test_util.h"

#include <gtest/gtest.h>

namespace {
namespace ptbuttonstest {

using pttest::s_party;

class PtButtonsTest : public pttest::PartyTest {
  protected:
    // The button type travels in the create parameter itself as a pointer-sized number, so it must
    // not be dereferenced.
    uint32_t Button(uint32_t type) {
        return Ctl(PtPartyButtonProc, 0, 0, 0, 80, 20, reinterpret_cast<void*>(uintptr_t(type)));
    }
    // The selection is a by-value parameter and is gone when this returns, so the button has to
    // copy what it needs while it handles the message.
    static void Select(uint32_t button, PtSelection s) {
        FrameSendMsg(button, PARTY_BUTTON_MSG_SET_SELECTION, &s, nullptr);
    }
};

TEST_F(PtButtonsTest, RemoveStateByMemberTypeAndStanding) {
    const uint32_t own = 18, other = 19;
    // Hero ids pack the owner above the agent: (18 << 16) | 86 is 1179734, owner 18 and agent 86.
    // An own hero can be removed without leading, while another player's hero cannot be removed
    // even by the leader. In the three locked rows the button is hidden and disabled, yet the
    // tooltip still follows the member: 1209 for another player, 51806 for oneself.
    const struct {
        PtSelection selection;
        bool leads, locked;
        bool shown, enabled;
        uint32_t tooltip;
    } cases[] = {
        {{0, 0, 0}, true, false, true, false, 1209},
        {{MEMBER_TYPE_HERO, 1, (own << 16) | 86}, false, false, true, true, 1209},
        {{MEMBER_TYPE_HERO, 1, (other << 16) | 86}, true, false, true, false, 51805},
        {{MEMBER_TYPE_PLAYER, 1, own}, true, false, true, false, 51806},
        {{MEMBER_TYPE_PLAYER, 1, own}, false, false, true, false, 51806},
        {{MEMBER_TYPE_PLAYER, 1, other}, true, false, true, true, 1209},
        {{MEMBER_TYPE_PLAYER, 1, other}, false, false, true, false, 51806},
        {{MEMBER_TYPE_HENCHMAN, 1, 40}, true, false, true, true, 1209},
        {{MEMBER_TYPE_HENCHMAN, 1, 40}, false, false, true, false, 51806},
        {{MEMBER_TYPE_INVITE_OUT, 1, 30}, true, false, true, true, 1211},
        {{MEMBER_TYPE_HENCHMAN, 1, 40}, true, true, false, false, 51806},
        {{MEMBER_TYPE_PLAYER, 1, other}, true, true, false, false, 1209},
        {{MEMBER_TYPE_PLAYER, 1, own}, true, true, false, false, 51806},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Both flags are set anew for each row because PtRemoveButtonState reads them from the
        // party state and not from the selection.
        s_party.leads = c.leads;
        s_party.locked = c.locked;
        const PtRemoveState state = PtRemoveButtonState(c.selection);
        EXPECT_EQ(state.shown, c.shown) << row;
        EXPECT_EQ(state.enabled, c.enabled) << row;
        EXPECT_EQ(state.tooltip, c.tooltip) << row;
        ++row;
    }
}

TEST_F(PtButtonsTest, RemoveButtonFollowsItsSelection) {
    s_party.leads = true;
    const uint32_t b = Button(PARTY_BUTTON_REMOVE);
    EXPECT_TRUE(FrameIsShown(b));
    // With no selection yet the button is visible but disabled, which matches the first row of the
    // state table.
    EXPECT_FALSE(FrameIsEnabled(b));
    EXPECT_EQ(PtPartyButtonTooltip(b), 1209u);
    Select(b, {MEMBER_TYPE_INVITE_OUT, 1, 30});
    EXPECT_TRUE(FrameIsEnabled(b));
    EXPECT_EQ(PtPartyButtonTooltip(b), 1211u);
    s_party.locked = true;
    UiMsgPartyLock locked = {1};
    // Changing s_party.locked does not reach an existing button. The broadcast makes it read the
    // state again, hide itself and send the visibility notice that a parent needs to lay out anew.
    FrameBroadcastMsg(PT_MSG_LOCK_CHANGED, &locked, nullptr);
    EXPECT_FALSE(FrameIsShown(b));
    EXPECT_FALSE(Notes(PARTY_BUTTON_NOTIFY_VISIBILITY).empty());
}

TEST_F(PtButtonsTest, RemoveActionByMemberType) {
    const uint32_t own = 18;
    // Only agent 86 has a hero record, so the own hero with agent 87 must lead to no request
    // although its owner matches.
    s_party.heroRecords = {86};
    const struct {
        PtSelection selection;
        std::vector<std::string> calls;
    } cases[] = {
        {{MEMBER_TYPE_HENCHMAN, 1, 40}, {"removeHenchman 40"}},
        {{MEMBER_TYPE_HERO, 1, (own << 16) | 86}, {"removeHero 86"}},
        {{MEMBER_TYPE_HERO, 1, (own << 16) | 87}, {}}, // no hero record
        {{MEMBER_TYPE_HERO, 1, (19u << 16) | 86}, {}}, // another player's hero
        {{MEMBER_TYPE_HERO, 1, own << 16}, {}},        // no agent
        {{MEMBER_TYPE_INVITE_OUT, 1, 30}, {"cancelInvite 30"}},
        {{MEMBER_TYPE_PLAYER, 1, 19}, {"removePlayer 19"}},
        {{MEMBER_TYPE_PLAYER, 1, 0}, {}},
        {{MEMBER_TYPE_INVITE_IN, 1, 7}, {}},
        {{MEMBER_TYPE_PLAYER, 0, 19}, {}}, // no selection: only the notice
    };
    const uint32_t b = Button(PARTY_BUTTON_REMOVE);
    int row = 0;
    for (const auto& c : cases) {
        // Calls and notices are cleared before the selection is sent, so the counts below belong
        // to this row alone.
        s_party.calls.clear();
        ctltest::s_ctlNotes.clear();
        Select(b, c.selection);
        FrameSendMsg(b, PARTY_BUTTON_MSG_ACTIVATE, nullptr, nullptr);
        EXPECT_EQ(s_party.calls, c.calls) << row;
        // The action notice is expected once in every row, including those where no request
        // follows.
        EXPECT_EQ(Notes(PARTY_BUTTON_NOTIFY_ACTION).size(), 1u) << row;
        // The selection is used once.
        s_party.calls.clear();
        // A second activation without a new selection must request nothing, so a repeated click
        // cannot remove a member twice.
        FrameSendMsg(b, PARTY_BUTTON_MSG_ACTIVATE, nullptr, nullptr);
        EXPECT_TRUE(s_party.calls.empty()) << row;
        ++row;
    }
}

TEST_F(PtButtonsTest, LeaveButtonShowsForTwoMembersAndLeavesWithHeroes) {
    // One player alone is a party of one, too small for the leave button.
    s_party.players = {{18, 0, 1}};
    const uint32_t b = Button(PARTY_BUTTON_LEAVE);
    EXPECT_FALSE(FrameIsShown(b));
    s_party.henchmen = {40};
    // The henchman message carries a PartyHero and the hero message further down a PartyHenchman:
    // the record types are crossed against the message names, and swapping them would not fit the
    // message structs.
    PartyHero henchman = {};
    henchman.agent = 40;
    UiMsgPartyHeroJoined add = {0, &henchman};
    FrameBroadcastMsg(PT_MSG_HENCHMAN_ADDED, &add, nullptr);
    EXPECT_TRUE(FrameIsShown(b));
    // Clearing the henchmen leaves a party of one again.
    s_party.henchmen.clear();
    UiMsgPartyIndex cleared = {0};
    FrameBroadcastMsg(PT_MSG_HENCHMEN_CLEARED, &cleared, nullptr);
    EXPECT_FALSE(FrameIsShown(b));
    // The count becomes two again, this time one player and one hero, so heroes count towards the
    // size as henchmen do.
    s_party.heroes = 1;
    PartyHenchman hero = {};
    hero.agent = 50;
    UiMsgPartyHenchmanAdded heroAdded = {0, &hero};
    FrameBroadcastMsg(PT_MSG_HERO_ADDED, &heroAdded, nullptr);
    EXPECT_TRUE(FrameIsShown(b));
    s_party.locked = true;
    UiMsgPartyLock locked = {1};
    FrameBroadcastMsg(PT_MSG_LOCK_CHANGED, &locked, nullptr);
    EXPECT_FALSE(FrameIsShown(b));
    FrameSendMsg(b, PARTY_BUTTON_MSG_ACTIVATE, nullptr, nullptr);
    // The activation is sent straight to the hidden button. It leaves first and then removes the
    // heroes, and the comparison fixes that order.
    EXPECT_EQ(s_party.calls, (std::vector<std::string>{"leave 0", "removeAllHeroes 0"}));
}

uint32_t s_toggles = 0;
// Counts the toggle broadcasts and passes each message on to the base proc, so the spy still
// behaves as a normal frame.
int ToggleSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_PARTY_SEARCH_TOGGLE)
        ++s_toggles;
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(PtButtonsTest, SearchButtonAsksForTheSearchWindowOnAClick) {
    s_toggles = 0;
    const uint32_t spy = FrameCreate(m_parent, 0, 50, ToggleSpy, nullptr, nullptr);
    // The spy hears the broadcast only while registered, so this must come before the click and be
    // undone at the end of the test.
    FrameRegisterMsg(spy, UI_MSG_PARTY_SEARCH_TOGGLE);
    const uint32_t b = Button(PARTY_BUTTON_SEARCH);
    FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    FrameMsgMouse up = {FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 0, 0};
    pttest::SendFrameMsg(b, FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    pttest::SendFrameMsg(b, FRAME_MSG_MOUSE_UP, &up, nullptr);
    // One press and one release over the button make exactly one request.
    EXPECT_EQ(s_toggles, 1u);
    // A release outside, or without a press, is no click.
    pttest::SendFrameMsg(b, FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    // First a release off the button after a press, then a release over it with no press left.
    // Neither may raise the count above 1.
    up.over = 0;
    pttest::SendFrameMsg(b, FRAME_MSG_MOUSE_UP, &up, nullptr);
    up.over = 1;
    pttest::SendFrameMsg(b, FRAME_MSG_MOUSE_UP, &up, nullptr);
    EXPECT_EQ(s_toggles, 1u);
    FrameUnregisterMsg(spy, UI_MSG_PARTY_SEARCH_TOGGLE);
}

TEST_F(PtButtonsTest, ModeToggleImagesAndRequest) {
    // Being current wins over being unavailable: value 1 with the mode on gives 1 + 3 = 4 even
    // without leading and while locked. Value 1 with the mode off and no lead gives 2 + 3 = 5.
    const struct {
        uint32_t value;
        bool mode, leads, locked;
        uint32_t image;
    } cases[] = {
        {0, false, true, false, 1},  {0, true, true, false, 0}, {0, true, false, false, 2},
        {0, true, true, true, 2},    {1, true, false, true, 4}, {1, false, true, false, 3},
        {1, false, false, false, 5},
    };
    int row = 0;
    for (const auto& c : cases) {
        s_party.mode = c.mode;
        s_party.leads = c.leads;
        s_party.locked = c.locked;
        EXPECT_EQ(PtModeToggleImage(c.value), c.image) << row++;
    }
    EXPECT_EQ(PtModeToggleTooltip(1), 61769u);
    EXPECT_EQ(PtModeToggleTooltip(0), 64897u);
    const uint32_t toggle =
        Ctl(PtModeToggleProc, 0, 0, 0, 24, 24, reinterpret_cast<void*>(uintptr_t(1)));
    FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    // The toggle sends its request on the press, without waiting for a release.
    pttest::SendFrameMsg(toggle, FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    EXPECT_EQ(s_party.calls, std::vector<std::string>{"setMode 1"});
    EXPECT_EQ(Measure(toggle, 100, 100), (Coord2f{24, 24}));
}

TEST_F(PtButtonsTest, PushButtonReportsClicksAndPicksItsImage) {
    // Disabled takes precedence over pressed, hence 8 and not 7.
    EXPECT_EQ(PtPushButtonImage(false, true), 8u);
    EXPECT_EQ(PtPushButtonImage(true, true), 7u);
    EXPECT_EQ(PtPushButtonImage(true, false), 6u);
    const uint32_t push = Ctl(PtPushButtonProc, 0, 0, 0, 22, 22);
    FrameSendMsg(push, PARTY_BUTTON_MSG_ACTIVATE, nullptr, nullptr);
    FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    FrameMsgMouse up = {FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 0, 0};
    pttest::SendFrameMsg(push, FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    pttest::SendFrameMsg(push, FRAME_MSG_MOUSE_UP, &up, nullptr);
    // One notice comes from the activate message and one from the press and release pair, so both
    // ways reach the parent alike.
    EXPECT_EQ(Notes(PARTY_BUTTON_NOTIFY_ACTION).size(), 2u);
    EXPECT_EQ(Measure(push, 100, 100), (Coord2f{22, 22}));
}

} // namespace ptbuttonstest
} // namespace
