/*
 * Drives the formation panel and its invite, mode and join child panels through real frames and
 * messages, while a table of recording procs stands in for the mission, party and start-menu
 * services. A test usually sets the fake state and the party record first, builds a panel, sends
 * messages or clicks, and then compares the recorded calls and the frames' shown, enabled and
 * measured state. The fixture installs the fake table before a panel exists and puts the defaults
 * back afterwards. Further down, one test sends a party notice through the party window into the
 * select-mission dialog, and a second fixture checks the default procs against injected server
 * messages.
 */
#include "ui/game/party/ptformation.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctldropdown.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "game/svc/svc.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/party/pt_entry_test_util.h"
#include "ui/game/party/gmselectmission.h"
#include "ui/game/party/ptbuttons.h"
#include "ui/game/party/ptframe.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace ptformationtest {

// State behind the fake procs. The procs read these fields at call time, so a test can change the
// countdown, the clock or the mission flags on a living panel. The calls vector holds what the
// panel requested, in order.
struct FakeFormation {
    ConstMissionClientData mission = {};
    bool hasMission = true;
    bool search = false;
    bool countdown = false;
    bool building = false;
    uint32_t modeSwitch = 0;
    uint32_t now = 5000;
    std::vector<std::string> calls;
};
// Lives at namespace scope because the procs are plain function pointers: their lambdas cannot
// capture, so they need a global to reach.
FakeFormation s_f;
// Records a call as name, space, number, for example "accept 40". Procs without an argument record
// 0, which is why the tests expect strings such as "postInfo 0".
void Call(const std::string& name, uint32_t v) {
    s_f.calls.push_back(name + " " + std::to_string(v));
}

// Two entries fold their arguments into one number. enterMission records mission * 1000 + value,
// so mission 876 with value 2 reads "enterMission 876002", which stays unambiguous while the value
// is below 1000. inviteName records the length of the name, not its text, so "Somebody" reads
// "inviteName 8".
const PtFormationProcs s_fakeFormation = {
    .mission = []() -> const ConstMissionClientData* {
        // Hands out the address of the live record, so a flag or size changed by a test is seen at
        // the next query. The address stays the same when SetUp assigns a fresh FakeFormation.
        return s_f.hasMission ? &s_f.mission : nullptr;
    },
    .searchAvailable = [] { return s_f.search; },
    .countdownRunning = [] { return s_f.countdown; },
    .building = [] { return s_f.building; },
    .modeSwitch = [] { return s_f.modeSwitch; },
    .enterMission = [](uint32_t mission,
                       uint32_t value) { Call("enterMission", mission * 1000 + value); },
    .sendKey = [](uint32_t key) { Call("sendKey", key); },
    .startCountdown = [] { Call("startCountdown", 0); },
    .stopCountdown = [] { Call("stopCountdown", 0); },
    .build = [] { Call("build", 0); },
    .enter = [](uint32_t value) { Call("enter", value); },
    .postInfo = [] { Call("postInfo", 0); },
    .inviteAgent = [](uint32_t agent) { Call("inviteAgent", agent); },
    .invitePlayer = [](uint32_t player) { Call("invitePlayer", player); },
    .inviteName =
        [](const char16_t* name) { Call("inviteName", uint32_t(std::u16string(name).size())); },
    .accept = [](uint32_t party) { Call("accept", party); },
    .decline = [](uint32_t party) { Call("decline", party); },
    .nowMs = [] { return s_f.now; },
};

class PtFormationTest : public ptentrytest::EntryTest {
  protected:
    void SetUp() override {
        // The base fixture comes first because the lines below write into the party state it
        // shares with other tests, and m_parent is needed before a panel can be made.
        EntryTest::SetUp();
        // Clears calls, clock and flags left by the previous test. The baseline built from here is
        // a leader alone in an outpost with room for eight, so a test states just its differences.
        s_f = FakeFormation{};
        s_f.mission.maxPartySize = 8;
        s_f.mission.maxPlayers = 8;
        s_f.mission.minPartySize = 1;
        s_f.mission.name = 9000;
        pttest::s_party.mapKind = PT_MAP_OUTPOST;
        pttest::s_party.missionType = 0;
        pttest::s_party.leads = true;
        pttest::s_party.players = {{18, 0, 1}};
        PtFormationInstall(&s_fakeFormation);
        // The number is UI_MSG_BATTLE_GUIDE. Heard can report this message's words after Listen
        // has been told of it.
        Listen({0x100001A3});
    }
    void TearDown() override {
        // Null puts the default procs back before the base tears down, so the fake table does not
        // leak into tests that expect the defaults.
        PtFormationInstall(nullptr);
        EntryTest::TearDown();
    }
    // Builds the panel from the current fake state, so tests arrange party and mission before
    // calling it. The explicit rectangle and layout run give the children real positions, which
    // the measuring tests read. It uses child code 100 under m_parent, so loops destroy one panel
    // before making the next.
    uint32_t Panel() {
        const uint32_t panel = FrameCreate(m_parent, 0, 100, PtFormationProc, nullptr, nullptr);
        FrameSetRect(panel, Coord2f{0, 0}, Coord2f{250, 400});
        FrameLayoutRun();
        return panel;
    }
    static uint32_t Child(uint32_t frame, uint32_t code) {
        return FrameGetChild(frame, code);
    }
    // Sends a message whose record is a row of pointer-sized words, laid out in the order given in
    // ptformation.h: {1, 0} for UI_MSG_PARTY_REFUSED is reason 1 with no text. The vector dies on
    // return, so the words are valid just for the duration of the send.
    static void Ui(uint32_t frame, uint32_t msg, std::vector<uintptr_t> words) {
        FrameSendMsg(frame, msg, words.data(), nullptr);
    }
    static void Click(uint32_t button) {
        FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // Presses the invite button with the party button's own activate message, where Click uses the
    // general button click. The button sits two levels down, in the invite panel.
    static void Invite(uint32_t panel) {
        const uint32_t invite = Child(panel, FORMATION_CHILD_INVITE);
        FrameSendMsg(Child(invite, INVITE_CHILD_BUTTON), PARTY_BUTTON_MSG_ACTIVATE, nullptr,
                     nullptr);
    }
    // Swaps the log out and so empties it. An expectation therefore covers the calls since the
    // previous Calls(), and a check for an empty result proves that nothing was sent in between.
    static std::vector<std::string> Calls() {
        std::vector<std::string> out;
        out.swap(s_f.calls);
        return out;
    }
};

TEST(PtFormation, EnterCaptionBySituation) {
    struct Case {
        uint32_t type, flags, map, text;
    };
    // The rows also fix precedence. Flag 0x100000 gives 1214 for type 0 and type 15 alike, so it
    // outranks the type. Type 4 gives 61767 in an outpost but drops to the general 31437 on a
    // PT_MAP_GAME map.
    const Case cases[] = {
        {0, 0x100000, PT_MAP_OUTPOST, 1214}, {15, 0x100000, PT_MAP_OUTPOST, 1214},
        {9, 0, PT_MAP_OUTPOST, 36701},       {0, 0x40000, PT_MAP_OUTPOST, 31436},
        {0, 0, PT_MAP_OUTPOST, 31437},       {15, 0, PT_MAP_OUTPOST, 61768},
        {4, 0, PT_MAP_OUTPOST, 61767},       {4, 0, PT_MAP_GAME, 31437},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PtEnterCaption(c.type, c.flags, c.map), c.text) << c.type << " " << c.flags;
}

TEST_F(PtFormationTest, NonLeaderSeesNoEnterInviteOrAnswerControls) {
    pttest::s_party.leads = false;
    // An invitation is pending so that the join panel has a reason to be shown; its two answer
    // buttons can then be checked apart from the panel itself.
    pttest::s_party.incoming = {40};
    const uint32_t panel = Panel();
    EXPECT_FALSE(FrameIsShown(Child(panel, FORMATION_CHILD_ENTER)));
    const uint32_t invite = Child(panel, FORMATION_CHILD_INVITE);
    EXPECT_FALSE(FrameIsShown(Child(invite, INVITE_CHILD_BUTTON)));
    EXPECT_FALSE(FrameIsShown(Child(invite, INVITE_CHILD_EDIT)));
    const uint32_t join = Child(panel, FORMATION_CHILD_JOIN);
    EXPECT_TRUE(FrameIsShown(join)) << "the invitation is listed all the same";
    EXPECT_FALSE(FrameIsShown(Child(join, JOIN_CHILD_ACCEPT)));
    EXPECT_FALSE(FrameIsShown(Child(join, JOIN_CHILD_DECLINE)));

    // The leader's view of the same.
    pttest::s_party.leads = true;
    // The same frames are checked again after the broadcast: the panel must update its existing
    // children when leadership changes, without being rebuilt by its owner.
    FrameBroadcastMsg(PT_MSG_LEADER_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(Child(panel, FORMATION_CHILD_ENTER)));
    EXPECT_TRUE(FrameIsShown(Child(join, JOIN_CHILD_ACCEPT)));
    EXPECT_TRUE(FrameIsEnabled(Child(join, JOIN_CHILD_ACCEPT))) << "the first one is selected";
}

TEST_F(PtFormationTest, SmallPartyConfirmsBeforeEnteringWhereTheMissionChecksItsSize) {
    // One player from SetUp plus two henchmen makes three, one short of the minimum of four set
    // below.
    pttest::s_party.henchmen = {700, 701}; // a party of 3
    s_f.mission.minPartySize = 4;
    struct Case {
        uint32_t recordFlags;
        bool asks;
    };
    // The size is below the minimum in all three rows, so the record flags alone decide. 0x100
    // asks for confirmation, 0x80100 is the same bit with 0x80000 added and does not ask, and 0
    // does not ask either.
    for (const Case& c : {Case{0x100, true}, Case{0x80100, false}, Case{0, false}}) {
        s_f.mission.missionFlags = c.recordFlags;
        const uint32_t panel = Panel();
        Click(Child(panel, FORMATION_CHILD_ENTER));
        const uint32_t prompt = Child(panel, FORMATION_CHILD_CONFIRM);
        EXPECT_EQ(prompt != 0, c.asks) << c.recordFlags;
        if (prompt) {
            // While the prompt is open the request must not have gone out; the Yes notice below
            // releases it. After that, every row ends with the same single "enter 1".
            EXPECT_TRUE(Calls().empty());
            FrameNotifyParent(prompt, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        }
        EXPECT_EQ(Calls(), std::vector<std::string>{"enter 1"}) << c.recordFlags;
        FrameDestroy(panel);
    }
}

TEST_F(PtFormationTest, EnterActionBySituationAndTheInFlightState) {
    struct Case {
        uint32_t type, flags;
        bool countdown, building;
        std::string call;
    };
    // The action depends on type, flags and live state together. Type 4 without a countdown starts
    // one, and type 15 with one running stops it. Flag 0x100000 posts the information unless a
    // party is being built, in which case build is called, as it is without the flag. With none of
    // these, the plain enter goes out.
    const Case cases[] = {
        {4, 0, false, false, "startCountdown 0"}, {15, 0, true, false, "stopCountdown 0"},
        {0, 0x100000, false, false, "postInfo 0"}, {0, 0x100000, false, true, "build 0"},
        {0, 0, false, true, "build 0"},            {0, 0, false, false, "enter 1"},
    };
    for (const Case& c : cases) {
        pttest::s_party.missionType = c.type;
        pttest::s_party.missionFlags = c.flags;
        s_f.countdown = c.countdown;
        s_f.building = c.building;
        const uint32_t panel = Panel();
        const uint32_t enter = Child(panel, FORMATION_CHILD_ENTER);
        ASSERT_NE(enter, 0u) << c.type;
        Click(enter);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call}) << c.type << " " << c.flags;
        EXPECT_FALSE(FrameIsEnabled(enter)) << "a request is under way";
        // A refusal answers the outstanding request and ends the in-flight state. For postInfo the
        // button stays disabled even so, because the hold is a separate condition that this
        // message does not lift.
        Ui(panel, UI_MSG_PARTY_REFUSED, {1, 0});
        // A posted information entry waits for the window's owner; the others come back.
        EXPECT_EQ(FrameIsEnabled(enter), c.call != "postInfo 0") << c.call;
        FrameDestroy(panel);
    }
}

TEST_F(PtFormationTest, EntryKeyWaitsForTheCountdownItStarts) {
    pttest::s_party.missionType = 4;
    const uint32_t panel = Panel();
    // With no countdown running, the key cannot go out yet: the panel keeps 77 and asks for a
    // countdown instead.
    UiMsgPartyEntryKey key = {.key = 77};
    FrameSendMsg(panel, UI_MSG_PARTY_ENTRY_KEY, &key, nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"startCountdown 0"});
    // The started countdown releases the stored key and uses it up. The battle guide stays closed
    // this time, which the empty Heard confirms; the second identical message then finds no key
    // and opens it.
    Ui(panel, UI_MSG_PARTY_COUNTDOWN, {1});
    EXPECT_EQ(Calls(), std::vector<std::string>{"sendKey 77"});
    EXPECT_TRUE(Heard(0x100001A3).empty());
    // Without a pending key a started countdown opens the battle guide.
    Ui(panel, UI_MSG_PARTY_COUNTDOWN, {1});
    EXPECT_EQ(Heard(0x100001A3), std::vector<uint32_t>{1});
    // A key while the countdown runs goes out at once and closes the guide.
    s_f.countdown = true;
    key.key = 78;
    FrameSendMsg(panel, UI_MSG_PARTY_ENTRY_KEY, &key, nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"sendKey 78"});
    // Heard accumulates, unlike Calls, which drains. The list still holds the 1 from the earlier
    // opening, followed by the 0 that closes the guide.
    EXPECT_EQ(Heard(0x100001A3), (std::vector<uint32_t>{1, 0}));
}

// The leader starts the countdown with the enter button and stops it with the same button.
TEST_F(PtFormationTest, AStartedCountdownEnablesTheEnterButtonToStopIt) {
    pttest::s_party.missionType = 4;
    const uint32_t panel = Panel();
    const uint32_t enter = Child(panel, FORMATION_CHILD_ENTER);
    Click(enter);
    EXPECT_EQ(Calls(), std::vector<std::string>{"startCountdown 0"});
    EXPECT_FALSE(FrameIsEnabled(enter));
    // The fake flag has to change before the message is sent, because the panel asks
    // countdownRunning to choose between start and stop. Without it the second click would request
    // another start.
    s_f.countdown = true;
    Ui(panel, UI_MSG_PARTY_COUNTDOWN, {1});
    EXPECT_TRUE(FrameIsEnabled(enter));
    Click(enter);
    EXPECT_EQ(Calls(), std::vector<std::string>{"stopCountdown 0"});
    s_f.countdown = false;
    Ui(panel, UI_MSG_PARTY_COUNTDOWN, {0});
    // The stop request also disabled nothing for good: the notice with 0 answers it, and the
    // button is ready for a new start.
    EXPECT_TRUE(FrameIsEnabled(enter));
}

TEST_F(PtFormationTest, EnterAndAnswerButtonsHaveTheFlatLookAndEnterIsWide) {
    pttest::s_party.incoming = {40};
    const uint32_t panel = Panel();
    const uint32_t enter = Child(panel, FORMATION_CHILD_ENTER);
    const uint32_t join = Child(panel, FORMATION_CHILD_JOIN);
    for (uint32_t button : {enter, Child(join, JOIN_CHILD_ACCEPT), Child(join, JOIN_CHILD_DECLINE)}) {
        ASSERT_NE(button, 0u);
        EXPECT_EQ(FrameGetClientInsets(button).left, 6.0f) << "flat framed insets";
    }
    // The insets are taken off so that the 100 applies to the content width and not to the frame
    // around it.
    const FrameInsets in = FrameGetClientInsets(enter);
    EXPECT_GE(FrameMeasure(enter, Coord2f{0, 0}).x - in.left - in.right, 100.0f);
}

TEST_F(PtFormationTest, ChosenMissionIsCheckedAndHoldingDisablesEnter) {
    const uint32_t panel = Panel();
    // PT_MISSIONS is 877, so valid mission numbers end at 876. The value 877 is the first one out
    // of range and must be dropped, as must a null record; 876 below is the last one accepted.
    Ui(panel, PARTY_WINDOW_MSG_ENTER, {877, 1});
    FrameSendMsg(panel, PARTY_WINDOW_MSG_ENTER, nullptr, nullptr);
    EXPECT_TRUE(Calls().empty());
    Ui(panel, PARTY_WINDOW_MSG_ENTER, {876, 2});
    EXPECT_EQ(Calls(), std::vector<std::string>{"enterMission 876002"});
    // Ends the request started by mission 876. Otherwise the in-flight state would keep the button
    // disabled and hide the effect of the hold tested next.
    Ui(panel, UI_MSG_PARTY_REFUSED, {0, 0});
    const uint32_t enter = Child(panel, FORMATION_CHILD_ENTER);
    EXPECT_TRUE(FrameIsEnabled(enter));
    // The parameter itself is the switch, not a pointer to one: non-null holds the button, null
    // releases it.
    FrameSendMsg(panel, PARTY_WINDOW_MSG_HOLD_ENTER, reinterpret_cast<void*>(1), nullptr);
    EXPECT_FALSE(FrameIsEnabled(enter));
    FrameSendMsg(panel, PARTY_WINDOW_MSG_HOLD_ENTER, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(enter));
}

TEST_F(PtFormationTest, RefusalTextIsShownToTheLeaderForServerNotices) {
    const char16_t* text = TextEncodeId(1234);
    struct Case {
        bool leads;
        uint32_t kind;
        const char16_t* text;
        bool shown;
    };
    const char16_t empty[] = {0};
    // Each condition is broken on its own against the first row: the notice appears for a leader,
    // with kind 3 and a text that is neither null nor empty. Kind 8 shows nothing even with a good
    // text.
    const Case cases[] = {
        {true, 3, text, true}, {true, 8, text, false}, {false, 3, text, false},
        {true, 3, empty, false}, {true, 3, nullptr, false},
    };
    for (const Case& c : cases) {
        pttest::s_party.leads = c.leads;
        const uint32_t panel = Panel();
        Ui(panel, UI_MSG_PARTY_REFUSED_TEXT, {1, c.kind, reinterpret_cast<uintptr_t>(c.text)});
        EXPECT_EQ(Child(panel, FORMATION_CHILD_NOTICE) != 0, c.shown) << c.leads << c.kind;
        FrameDestroy(panel);
    }
}

TEST_F(PtFormationTest, InviteByNameTargetAndAtMostOncePerSecond) {
    // Agent 1031 belongs to player 31, so targeting it must produce an invitation by player
    // number. Agent 900 has no player entry and is invited by its agent number.
    pttest::s_party.agentPlayers = {{1031, 31}};
    pttest::s_party.invitableAgents = {900};
    ptentrytest::s_members.target = 1031;
    const uint32_t panel = Panel();
    const uint32_t invite = Child(panel, FORMATION_CHILD_INVITE);
    EXPECT_TRUE(FrameIsEnabled(Child(invite, INVITE_CHILD_BUTTON)));

    Invite(panel);
    // The first invitation goes out at 5000. At 5999 the interval of 1000 ms is not over and the
    // press is swallowed; one millisecond later, at 6000, the next is allowed.
    s_f.now += 999;
    Invite(panel);
    EXPECT_EQ(Calls(), std::vector<std::string>{"invitePlayer 31"});
    s_f.now += 1;
    Invite(panel);
    EXPECT_EQ(Calls(), std::vector<std::string>{"invitePlayer 31"});

    // A typed name wins over the target; a new target resets the interval.
    CtlEditSetText(Child(invite, INVITE_CHILD_EDIT), u"Somebody");
    uintptr_t agent = 900;
    // The clock stays at 6000 from here on. The next two invitations can go out only because this
    // target message clears the interval, so it is sent again before the second one.
    FrameSendMsg(invite, 0x10000020, &agent, nullptr);
    Invite(panel);
    EXPECT_EQ(Calls(), std::vector<std::string>{"inviteName 8"});
    // Empties the edit so that the target counts again; with a name left in it, agent 900 would
    // not be used.
    CtlEditSetText(Child(invite, INVITE_CHILD_EDIT), u"");
    FrameSendMsg(invite, 0x10000020, &agent, nullptr);
    Invite(panel);
    EXPECT_EQ(Calls(), std::vector<std::string>{"inviteAgent 900"});

    // Nothing to invite: the button is disabled and a press sends nothing.
    uintptr_t none = 0;
    // Agent 0 means no target. With the edit empty as well, the panel has neither a name nor an
    // agent to invite.
    FrameSendMsg(invite, 0x10000020, &none, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Child(invite, INVITE_CHILD_BUTTON)));
    Invite(panel);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PtFormationTest, InviteRowFollowsTheRoomInTheParty) {
    struct Case {
        uint32_t type, henchmen, maxSize, maxPlayers;
        bool locked, shown;
    };
    // The party has one player plus the given henchmen. Seven henchmen make eight and fill
    // maxPartySize; a maxPlayers of 1 is already used up by the leader. Type 4 ignores both
    // limits, as its first row is over them and still shows the invite row, but a locked party
    // hides it even there.
    const Case cases[] = {
        {0, 0, 8, 8, false, true},  {0, 7, 8, 8, false, false}, {0, 0, 8, 1, false, false},
        {4, 7, 8, 1, false, true},  {4, 0, 8, 8, true, false},
    };
    for (const Case& c : cases) {
        pttest::s_party.missionType = c.type;
        pttest::s_party.henchmen.assign(c.henchmen, 700);
        pttest::s_party.locked = c.locked;
        s_f.mission.maxPartySize = c.maxSize;
        s_f.mission.maxPlayers = c.maxPlayers;
        // The rule is checked twice, in PtCanInvite and in the visible edit box, so that the two
        // cannot drift apart.
        EXPECT_EQ(PtCanInvite(), c.shown) << c.type << " " << c.henchmen << " " << c.maxPlayers;
        const uint32_t panel = Panel();
        const uint32_t invite = Child(panel, FORMATION_CHILD_INVITE);
        EXPECT_EQ(FrameIsShown(Child(invite, INVITE_CHILD_EDIT)), c.shown);
        FrameDestroy(panel);
    }
}

TEST_F(PtFormationTest, JoinPanelAnswersTheSelectedInvitation) {
    pttest::s_party.incoming = {40, 41};
    const uint32_t panel = Panel();
    const uint32_t join = Child(panel, FORMATION_CHILD_JOIN);
    ASSERT_NE(join, 0u);
    EXPECT_TRUE(FrameIsShown(join));
    EXPECT_TRUE(FrameIsShown(Child(panel, FORMATION_CHILD_SEPARATOR)));
    uint32_t placement = 0;
    FrameSendMsg(panel, PARTY_PANEL_MSG_PLACEMENT, &placement, nullptr);
    // The placement answer follows the content: 4 with the join panel visible, 2 after the last
    // invitation has gone, and 3 when the panel has no party controls at all.
    EXPECT_EQ(placement, 4u);

    Click(Child(join, JOIN_CHILD_ACCEPT));
    // Nobody selected a row, yet 40 is accepted: the first invitation is preselected. Both buttons
    // then lock so that one invitation is not answered twice.
    EXPECT_EQ(Calls(), std::vector<std::string>{"accept 40"});
    EXPECT_FALSE(FrameIsEnabled(Child(join, JOIN_CHILD_ACCEPT)));
    EXPECT_FALSE(FrameIsEnabled(Child(join, JOIN_CHILD_DECLINE)));
    // The invitation stays listed after the accept, since removal comes with its own message. The
    // leader notice refreshes the buttons, so the same entry can be declined here.
    FrameBroadcastMsg(PT_MSG_LEADER_CHANGED, nullptr, nullptr);
    Click(Child(join, JOIN_CHILD_DECLINE));
    EXPECT_EQ(Calls(), std::vector<std::string>{"decline 40"});

    // The invitations end: the panel goes.
    uintptr_t gone40[] = {40, 0}, gone41[] = {41, 0};
    // Party 41 is still waiting, so the panel stays; it hides with its separator once the list is
    // empty.
    FrameBroadcastMsg(PT_MSG_INVITE_REMOVED, gone40, nullptr);
    EXPECT_TRUE(FrameIsShown(join));
    FrameBroadcastMsg(PT_MSG_INVITE_REMOVED, gone41, nullptr);
    EXPECT_FALSE(FrameIsShown(join));
    EXPECT_FALSE(FrameIsShown(Child(panel, FORMATION_CHILD_SEPARATOR)));
    FrameSendMsg(panel, PARTY_PANEL_MSG_PLACEMENT, &placement, nullptr);
    EXPECT_EQ(placement, 2u);
}

TEST_F(PtFormationTest, InvitationGrowsThePanelByAJoinPanelThatHoldsItsListAndButtons) {
    const uint32_t panel = Panel();
    // Taken before any invitation exists, as the base for the sum checked further down.
    const float before = FrameMeasure(panel, Coord2f{250, 0}).y;
    uintptr_t invitation[] = {40};
    FrameBroadcastMsg(PT_MSG_INVITE_IN_ADDED, invitation, nullptr);
    // The invitation changes what the panel measures, while the rectangles read below come from
    // layout. The size is therefore set again and a layout run made before reading them.
    FrameSetRect(panel, Coord2f{0, 0}, Coord2f{250, 400});
    FrameLayoutRun();
    const uint32_t join = Child(panel, FORMATION_CHILD_JOIN);
    ASSERT_TRUE(FrameIsShown(join));

    Coord2f joinPos{}, joinSize{};
    FrameGetRect(join, &joinPos, &joinSize, nullptr, nullptr);
    float buttons = 0;
    for (uint32_t code : {JOIN_CHILD_ACCEPT, JOIN_CHILD_DECLINE}) {
        const uint32_t button = Child(join, code);
        const float h = FrameMeasure(button, Coord2f{250, 0}).y;
        EXPECT_GT(h, 0.0f);
        buttons += h;
        // Each button lies inside the panel, where a click finds it.
        Coord2f pos{}, size{};
        FrameGetRect(button, &pos, &size, nullptr, nullptr);
        EXPECT_GE(pos.y, 0.0f) << code;
        // The small allowance covers float rounding in the summed heights.
        EXPECT_LE(pos.y + size.y, joinSize.y + 0.01f) << code;
        EXPECT_GT(size.y, 0.0f) << code;
    }
    // The invitation list above the buttons is as tall as its entry, not squeezed to nothing.
    const uint32_t list = Child(join, JOIN_CHILD_ROSTER);
    const float listHeight = FrameMeasure(list, Coord2f{250, 0}).y;
    EXPECT_GT(listHeight, 0.0f);
    Coord2f listPos{}, listSize{};
    FrameGetRect(list, &listPos, &listSize, nullptr, nullptr);
    // Positions count upwards from the bottom edge, so a list that starts at the buttons' combined
    // height sits directly on top of them.
    EXPECT_FLOAT_EQ(listPos.y, buttons);
    EXPECT_FLOAT_EQ(listSize.y, listHeight);
    EXPECT_FLOAT_EQ(FrameMeasure(join, Coord2f{250, 0}).y, buttons + listHeight);
    EXPECT_FLOAT_EQ(joinSize.y, buttons + listHeight);
    // Half a line before the separator and before the join panel.
    const float line = FrameMeasure(Child(panel, FORMATION_CHILD_SEPARATOR), Coord2f{250, 0}).y;
    // The 16 is two gaps of 8, one above the separator and one above the join panel. The rest of
    // the growth is the separator, the buttons and the list.
    EXPECT_FLOAT_EQ(FrameMeasure(panel, Coord2f{250, 0}).y,
                    before + line + buttons + listHeight + 16.0f);

    // The invite row measures with its gap; the roster only fills the room left.
    const uint32_t invite = Child(panel, FORMATION_CHILD_INVITE);
    // Button and edit share one row, so the taller one sets its height; the gap adds 2. The roster
    // adds nothing to the measure.
    const float row = std::max(FrameMeasure(Child(invite, INVITE_CHILD_BUTTON), Coord2f{}).y,
                               FrameMeasure(Child(invite, INVITE_CHILD_EDIT), Coord2f{}).y);
    EXPECT_GT(row, 0.0f);
    EXPECT_FLOAT_EQ(FrameMeasure(invite, Coord2f{250, 0}).y, row + 2.0f);
}

TEST_F(PtFormationTest, ModeToggleExistsWhileThePartyHasAModeAndFollowsIt) {
    const uint32_t panel = Panel();
    // With modeSwitch at 0 the toggle is not merely hidden but does not exist. The switch message
    // makes it create or destroy the child.
    EXPECT_EQ(Child(panel, FORMATION_CHILD_MODE), 0u);
    s_f.modeSwitch = 1;
    pttest::s_party.mode = true;
    FrameBroadcastMsg(UI_MSG_PARTY_MODE_SWITCH, nullptr, nullptr);
    const uint32_t toggle = Child(panel, FORMATION_CHILD_MODE);
    ASSERT_NE(toggle, 0u);
    auto text = [&] {
        CArray<char16_t> coded;
        CtlTextGetCodedText(Child(toggle, MODE_CHILD_TEXT), &coded);
        return std::u16string(coded.Ptr());
    };
    EXPECT_EQ(text(), std::u16string(TextEncodeId(61769)));
    EXPECT_TRUE(FrameIsEnabled(Child(toggle, MODE_CHILD_ON)));

    pttest::s_party.mode = false;
    pttest::s_party.locked = true;
    FrameBroadcastMsg(UI_MSG_PARTY_MODE_FLAG, nullptr, nullptr);
    // The frame id must survive the refresh, because the test, like other holders of the id, goes
    // on using it while its text and buttons change.
    EXPECT_EQ(Child(panel, FORMATION_CHILD_MODE), toggle) << "rebuilt in place";
    EXPECT_EQ(text(), std::u16string(TextEncodeId(64897)));
    EXPECT_FALSE(FrameIsEnabled(Child(toggle, MODE_CHILD_OFF)));

    // The toggle sits at the top, above the invite panel.
    FrameLayoutRun();
    // As y grows upwards, the larger y0 is the higher frame.
    EXPECT_GT(FrameGetOuterRect(toggle).y0,
              FrameGetOuterRect(Child(panel, FORMATION_CHILD_INVITE)).y0);

    s_f.modeSwitch = 0;
    FrameBroadcastMsg(UI_MSG_PARTY_MODE_SWITCH, nullptr, nullptr);
    EXPECT_EQ(Child(panel, FORMATION_CHILD_MODE), 0u);
}

TEST_F(PtFormationTest, WithoutPartyControlsOnlyTheEnterButtonIsMade) {
    pttest::s_party.missionFlags = 0x80000;
    // The party has a mode to switch, so the toggle's absence below can come just from mission
    // flag 0x80000.
    s_f.modeSwitch = 1;
    const uint32_t panel = Panel();
    EXPECT_NE(Child(panel, FORMATION_CHILD_ENTER), 0u);
    for (uint32_t code : {FORMATION_CHILD_INVITE, FORMATION_CHILD_JOIN, FORMATION_CHILD_REMOVE,
                          FORMATION_CHILD_LEAVE, FORMATION_CHILD_MODE, FORMATION_CHILD_SEPARATOR})
        EXPECT_EQ(Child(panel, code), 0u) << code;
    uint32_t placement = 0;
    FrameSendMsg(panel, PARTY_PANEL_MSG_PLACEMENT, &placement, nullptr);
    EXPECT_EQ(placement, 3u);
    // Without a place to write the answer, the message must return 0 and not touch the null
    // pointer.
    EXPECT_EQ(FrameSendMsg(panel, PARTY_PANEL_MSG_PLACEMENT, nullptr, nullptr), 0);
}

// The game screen's part of the chain: the party window's notify 8 opens the select-mission
// dialog with the notify's record as its create record.
int SelectMissionHost(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Messages other than the formation notice pass through, and the base proc runs in either
    // case, so the host stays an ordinary frame.
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == PARTY_WINDOW_NOTIFY_FORMATION)
            FrameCreate(hdr->frameId, 0, 60, GmSelectMissionProc, n.param1, nullptr);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The party service's information notice travels through the formation panel and the party
// window to the select-mission dialog, which offers its missions and foes.
TEST_F(PtFormationTest, PartyInformationReachesTheSelectMissionDialog) {
    // A copy of the fake parts with the real formation panel put in, so the window under test
    // creates that panel while its other parts stay fakes.
    PtPartProcs parts = pttest::s_fakeParts;
    parts.formation = PtFormationProc;
    PtPartsInstall(&parts);
    const uint32_t host = FrameCreate(m_parent, 0, 2, SelectMissionHost, nullptr, nullptr);
    const uint32_t window = FrameCreate(host, 0x20, 1, PtFrameProc, nullptr, nullptr);
    ASSERT_NE(FrameGetChild(window, PARTY_WINDOW_CHILD_FORMATION), 0u);

    const uint32_t missions[] = {12, 30, 31};
    const PartyInfoEntry foes[] = {{7, 900, 901}, {8, 902, 903}};
    const PartyInfo info = {3, missions, 2, foes};
    // The record carries a pointer to info, which points on to the two local arrays; all three
    // must outlive the dialog's use of them, and the dialog is destroyed before they leave scope.
    SvcPostUiRecord(UI_MSG_PARTY_INFO, UiMsgPartyInfo{.info = &info});

    const uint32_t dialog = FrameGetChild(host, 60);
    ASSERT_NE(dialog, 0u);
    const uint32_t list = CtlViewGetPage(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_LIST));
    // Code 0 is not among the missions sent: the dialog adds this entry itself, beside 12, 30 and
    // 31.
    for (uint32_t code : {0u, 12u, 30u, 31u})
        EXPECT_NE(CtlFrameListGetItemFrameId(list, code), 0u) << code;
    const uint32_t foe = FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOE);
    uint32_t value = 0;
    // Selection 2 yields 8, the first field of the second foe, so the foes begin at position 1,
    // after one other entry.
    CtlDropListSetSelection(FrameGetChild(foe, GM_SELECT_FOE_CHILD_DROP), 2);
    FrameSendMsg(foe, GM_SELECT_FOE_MSG_GET_VALUE, nullptr, &value);
    EXPECT_EQ(value, 8u);
    FrameDestroy(dialog);
}

TEST_F(PtFormationTest, IsThePartyWindowsDefaultOutpostContent) {
    PtPartsInstall(nullptr);
    // Comparing the address proves the wiring without building a window.
    EXPECT_EQ(PtParts().formation, &PtFormationProc);
}

// The panel's defaults read the party service's rebuild and the character service's mode
// switch value as the server sets them.
class PtFormationDefaultsTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        // Null selects the default procs, which then read the services that the base fixture has
        // set up.
        PtFormationInstall(nullptr);
    }
};

TEST_F(PtFormationDefaultsTest, BuildingAndModeSwitchComeFromTheServices) {
    const PtFormationProcs& p = PtFormationSvc();
    EXPECT_FALSE(p.building());
    // Message 0x1d8 turns building on and 0x1d9 with the same argument turns it off. The table is
    // fetched once above, so the changing results show that its procs ask the service at each call
    // and keep no copy.
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x1d8).U(7)));
    EXPECT_TRUE(p.building());
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x1d9).U(7)));
    EXPECT_FALSE(p.building());

    EXPECT_EQ(p.modeSwitch(), 0u);
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x70).U(1)));
    EXPECT_EQ(p.modeSwitch(), 1u);
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x70).U(0)));
    EXPECT_EQ(p.modeSwitch(), 0u);
}

} // namespace ptformationtest
} // namespace
