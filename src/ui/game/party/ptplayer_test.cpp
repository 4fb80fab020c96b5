/*
 * Drives PtPlayerEntryProc, and at the end the real roster above it, by sending frame messages and
 * checking what comes out. A test first fills the fakes (ptentrytest::s_members, pttest::s_party),
 * then creates the entry, because heroes, flag menu and assist state are taken from them at
 * creation. From there messages go in through the fixture's senders, and results are read from
 * child frames, from the spy procs laid over them, and from the selections recorded in
 * ptentrytest::s_reported. The fakes are shared globals, so within a test their contents carry
 * over from one step to the next.
 */
#include "ui/game/party/ptplayer.h"

#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/pt_entry_test_util.h"
#include "ui/game/party/ptassistbutton.h"
#include "ui/game/party/pthero.h"
#include "ui/game/party/ptroster.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace ptplayertest {

// The slots the hero entries were given, by hero entry code.
std::map<uint32_t, std::vector<int32_t>> s_slots;
// Records the slot and still hands the message to the base proc, so the real hero entry underneath
// keeps working. A spy added after creation sees only later renumbering, not the slot the entry
// began with.
int HeroSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == HERO_ENTRY_MSG_SET_SLOT)
        s_slots[FrameGetCode(hdr->frameId)].push_back(int32_t(reinterpret_cast<intptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

class PtPlayerTest : public ptentrytest::EntryTest {
  protected:
    // The map is a global that outlives a test, so slots recorded by an earlier test would
    // otherwise be read as this one's.
    void SetUp() override {
        EntryTest::SetUp();
        s_slots.clear();
    }
    // The words array lives only for this call, while the record belongs to the test and stays
    // valid until the test ends. The plate spy is added after creation and layout, so PlateSaid
    // holds none of the messages that creation itself may send.
    uint32_t Entry(PartyPlayer* record, uint32_t party = 0) {
        uintptr_t words[] = {party, reinterpret_cast<uintptr_t>(record)};
        const uint32_t entry = FrameCreate(m_roster, 0, 60, PtPlayerEntryProc, words, nullptr);
        FrameSetRect(entry, Coord2f{0, 0}, Coord2f{200, 120});
        FrameLayoutRun();
        if (const uint32_t plate = FrameGetChild(entry, PLAYER_ENTRY_CHILD_PLATE))
            FrameAddClass(plate, ptentrytest::PlateSpyProc, 0);
        return entry;
    }
    // Asks for one hero more than the limit. An entry that wrongly listed eight would then show as
    // size 8 instead of being cut to a correct-looking 7.
    static std::vector<uint32_t> Heroes(uint32_t entry) {
        uint32_t agents[PT_PLAYER_HEROES + 1] = {};
        const uint32_t n = PtPlayerEntryHeroes(entry, agents, PT_PLAYER_HEROES + 1);
        return std::vector<uint32_t>(agents, agents + n);
    }
    // The hero must be listed already, because its frame is looked up by code: agent 300 has code
    // 304.
    static void Spy(uint32_t entry, uint32_t agent) {
        FrameAddClass(FrameGetChild(entry, agent + PLAYER_ENTRY_CHILD_HERO0), HeroSpyProc, 0);
    }
    // The words travel as one pointer in p1 and are gone after the send.
    static void Send(uint32_t entry, uint32_t msg, std::vector<uintptr_t> words) {
        FrameSendMsg(entry, msg, words.data(), nullptr);
    }
    static void HeroJoined(uint32_t entry, uint32_t party, const PartyHenchman& hero) {
        UiMsgPartyHenchmanAdded m = {.party = party, .henchman = &hero};
        FrameSendMsg(entry, UI_MSG_PARTY_HENCHMAN_ADDED, &m, nullptr);
    }
    // Owner and stored owner are given the same value, so these tests do not tell which of the two
    // the entry compares.
    static void HeroLeft(uint32_t entry, uint32_t party, uint32_t agent, uint32_t owner) {
        UiMsgPartyHenchmanRemoved m = {
            .party = party, .agent = agent, .owner = owner, .storedOwner = owner};
        FrameSendMsg(entry, UI_MSG_PARTY_HENCHMAN_REMOVED, &m, nullptr);
    }
    static uint32_t Assist(uint32_t entry) {
        return FrameGetChild(entry, PLAYER_ENTRY_CHILD_ASSIST);
    }
};

TEST_F(PtPlayerTest, ListsThePlayersOwnHeroesAndFollowsHeroesJoiningAndLeaving) {
    // The second field is the owner. Agent 400 belongs to player 19, so the entry of player 18
    // must skip it and still number its own heroes without a gap.
    ptentrytest::s_members.heroes[0] = {
        {300, 18, 1, {}, 0}, {400, 19, 2, {}, 0}, {301, 18, 3, {}, 0}, {302, 18, 4, {}, 0}};
    PartyPlayer player = {18, 0, 1};
    const uint32_t entry = Entry(&player);
    EXPECT_EQ(Heroes(entry), (std::vector<uint32_t>{300, 301, 302}));
    for (uint32_t agent : {300u, 301u, 302u})
        Spy(entry, agent);

    // Removing slot 1 of 3 moves the hero of slot 2 up and renumbers it.
    HeroLeft(entry, 0, 301, 18);
    EXPECT_EQ(Heroes(entry), (std::vector<uint32_t>{300, 302}));
    EXPECT_EQ(FrameGetChild(entry, 301 + PLAYER_ENTRY_CHILD_HERO0), 0u);
    EXPECT_EQ(s_slots[302 + PLAYER_ENTRY_CHILD_HERO0], std::vector<int32_t>{1});
    // A hero in front of the gap keeps its slot and must not be sent a new one.
    EXPECT_TRUE(s_slots[300 + PLAYER_ENTRY_CHILD_HERO0].empty());

    // Other parties, other owners and unknown heroes change nothing.
    PartyHenchman joined = {303, 18, 5, {}, 0}, foreign = {304, 19, 6, {}, 0};
    // Each of these four messages is wrong in one respect: party 7 instead of 0, a joining hero
    // owned by 19, a listed hero leaving under owner 19, and agent 999, which is not listed.
    HeroJoined(entry, 7, joined);
    HeroJoined(entry, 0, foreign);
    HeroLeft(entry, 0, 300, 19);
    HeroLeft(entry, 0, 999, 18);
    EXPECT_EQ(Heroes(entry), (std::vector<uint32_t>{300, 302}));
    HeroJoined(entry, 0, joined);
    HeroJoined(entry, 0, joined);
    EXPECT_EQ(Heroes(entry), (std::vector<uint32_t>{300, 302, 303})) << "listed once";

    // The heroes stack under the plate, one row each, top first.
    FrameLayoutRun();
    const float plateTop = FrameGetOuterRect(FrameGetChild(entry, PLAYER_ENTRY_CHILD_PLATE)).y1;
    // The y axis points up, so a lower row has a smaller y1. The extra 1 lets the first hero's top
    // be level with the plate's top; after that each row must start strictly below the one before.
    float above = plateTop + 1;
    for (uint32_t agent : {300u, 302u, 303u}) {
        const Rect2f row = FrameGetOuterRect(FrameGetChild(entry, agent + PLAYER_ENTRY_CHILD_HERO0));
        EXPECT_LT(row.y1, above) << agent;
        above = row.y1;
    }
}

TEST_F(PtPlayerTest, AnEighthHeroIsRefused) {
    // Makes agents 300 to 307. The first seven fill the entry, so 307 is the one that must have no
    // frame.
    for (uint32_t n = 0; n < 8; ++n)
        ptentrytest::s_members.heroes[0].push_back({300 + n, 18, n + 1, {}, 0});
    PartyPlayer player = {18, 0, 1};
    const uint32_t entry = Entry(&player);
    EXPECT_EQ(Heroes(entry).size(), PT_PLAYER_HEROES);
    EXPECT_EQ(FrameGetChild(entry, 307 + PLAYER_ENTRY_CHILD_HERO0), 0u);
}

TEST_F(PtPlayerTest, RemovingTheSelectedHeroTellsTheRosterFirst) {
    ptentrytest::s_members.heroes[0] = {{300, 18, 1, {}, 0}};
    PartyPlayer player = {18, 0, 1};
    const uint32_t entry = Entry(&player);
    // A hero's selection id carries its owner in the upper 16 bits and its agent in the lower: (18
    // << 16) | 300 is 1179948.
    PtSelection s = {MEMBER_TYPE_HERO, 1, (18u << 16) | 300u};
    FrameSendMsg(entry, ROSTER_ENTRY_MSG_SELECT, &s, nullptr);
    HeroLeft(entry, 0, 300, 18);
    ASSERT_EQ(ptentrytest::s_reported.size(), 1u);
    EXPECT_EQ(ptentrytest::s_reported[0].memberType, MEMBER_TYPE_HERO);
    EXPECT_EQ(ptentrytest::s_reported[0].hasSelection, 0u);
    // The clearing report has to repeat type and id, because Roster::Select ignores a clear that
    // does not match the current selection.
    EXPECT_EQ(ptentrytest::s_reported[0].id, (18u << 16) | 300u);
}

TEST_F(PtPlayerTest, PlateShowsThePlayerAndFollowsSelectionAndActivity) {
    PartyPlayer player = {18, 0, 0}; // flag bit 0 clear: inactive
    const uint32_t entry = Entry(&player);
    const uint32_t plate = FrameGetChild(entry, PLAYER_ENTRY_CHILD_PLATE);
    ASSERT_NE(plate, 0u);
    EXPECT_TRUE(FrameHasClass(plate, GmAgentStatusProc));

    PtSelection mine = {MEMBER_TYPE_PLAYER, 1, 18}, other = {MEMBER_TYPE_PLAYER, 1, 19};
    // Player 19's selection comes first and must leave no trace on this plate, so the single 1
    // below comes from the second message.
    FrameSendMsg(entry, ROSTER_ENTRY_MSG_SELECT, &other, nullptr);
    FrameSendMsg(entry, ROSTER_ENTRY_MSG_SELECT, &mine, nullptr);
    EXPECT_EQ(PlateSaid(AGENT_STATUS_MSG_SET_SELECTED), std::vector<uint32_t>{1});

    PartyPlayer again = {18, 0, 1}, stranger = {19, 0, 1};
    // The words are laid out as UiMsgPartyPlayer: party, then record pointer. Only the two
    // messages about player 18 count. The stranger and the null record are ignored, which leaves
    // one player update and the active states 1, then 0.
    Send(entry, 0x10000122, {0, reinterpret_cast<uintptr_t>(&stranger)});
    Send(entry, 0x10000122, {0, reinterpret_cast<uintptr_t>(&again)});
    Send(entry, 0x10000124, {0, reinterpret_cast<uintptr_t>(&again)});
    Send(entry, 0x10000124, {0, 0});
    EXPECT_EQ(PlateSaid(AGENT_STATUS_MSG_SET_PLAYER), std::vector<uint32_t>{18});
    EXPECT_EQ(PlateSaid(AGENT_STATUS_MSG_SET_ACTIVE), (std::vector<uint32_t>{1, 0}));

    FrameNotifyParent(plate, 6, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    // Exactly one report also shows that the two select messages above, which come from the
    // roster's side, were not reported back to it.
    ASSERT_EQ(ptentrytest::s_reported.size(), 1u);
    EXPECT_EQ(ptentrytest::s_reported[0].memberType, MEMBER_TYPE_PLAYER);
    EXPECT_EQ(ptentrytest::s_reported[0].id, 18u);
}

TEST_F(PtPlayerTest, AssistButtonFollowsTheCalledTarget) {
    // Has to be set before the entry exists, because the mark is checked straight after creation,
    // with no called-target message sent.
    ptentrytest::s_members.lastCaller = 18;
    PartyPlayer player = {18, 500, 1}; // called target 500 at creation
    const uint32_t entry = Entry(&player);
    const uint32_t assist = Assist(entry);
    ASSERT_NE(assist, 0u);
    EXPECT_TRUE(FrameIsShown(assist));
    EXPECT_TRUE(PtAssistFlags(assist) & ASSIST_FLAG_CURRENT);

    struct Step {
        std::vector<uintptr_t> msg; // {latest caller, its target, cleared player}
        bool shown;
        bool current;
    };
    // The steps run on one entry, each starting from the state the last one left. That is why {0,
    // 0, 0} expects shown and unmarked: it keeps the result of the step before. The last step
    // shows that mark and visibility are separate, since the player is the latest caller but has
    // no target.
    const Step steps[] = {
        {{19, 600, 0}, true, false},  // another caller: unmarked, still shown
        {{0, 0, 0}, true, false},     // no caller: nothing changes
        {{18, 700, 0}, true, true},   // this player calls again
        {{19, 600, 18}, false, false}, // this player's call cleared
        {{18, 0, 0}, false, true},    // the latest caller without target: hidden
    };
    for (const Step& s : steps) {
        Send(entry, 0x10000113, s.msg);
        EXPECT_EQ(FrameIsShown(assist), s.shown) << s.msg[0] << " " << s.msg[2];
        EXPECT_EQ((PtAssistFlags(assist) & ASSIST_FLAG_CURRENT) != 0, s.current) << s.msg[0];
    }

    // A click targets the called agent only while it is valid.
    Send(entry, 0x10000113, {18, 700, 0});
    // Agent 700 has not been made valid yet, so this click must do nothing. The same click after
    // the next line is the one that puts the single 700 in the list.
    FrameNotifyParent(assist, 6, nullptr, nullptr);
    ptentrytest::s_members.validAgents = {700};
    FrameNotifyParent(assist, 6, nullptr, nullptr);
    EXPECT_EQ(ptentrytest::s_members.targeted, std::vector<uint32_t>{700});

    // The player going inactive hides it.
    Send(entry, 0x10000124, {0, reinterpret_cast<uintptr_t>(&player)});
    EXPECT_FALSE(FrameIsShown(assist));
}

TEST_F(PtPlayerTest, AssistButtonStartsUnmarkedWhenAnotherPlayerCalledLast) {
    ptentrytest::s_members.lastCaller = 19;
    PartyPlayer player = {18, 500, 1};
    const uint32_t entry = Entry(&player);
    EXPECT_TRUE(FrameIsShown(Assist(entry)));
    EXPECT_FALSE(PtAssistFlags(Assist(entry)) & ASSIST_FLAG_CURRENT);
    // With no called target in the record, the button starts hidden.
    PartyPlayer quiet = {20, 0, 1};
    EXPECT_FALSE(FrameIsShown(Assist(Entry(&quiet))));
}

TEST_F(PtPlayerTest, MissingRecordMakesAnEntryThatIgnoresMessages) {
    // The hero's owner and the ids in the messages below are all 0. An entry that treated a
    // missing record as player 0 would match them and fail here.
    ptentrytest::s_members.heroes[0] = {{300, 0, 1, {}, 0}};
    const uint32_t entry = Entry(nullptr);
    ASSERT_NE(entry, 0u);
    EXPECT_TRUE(Heroes(entry).empty());
    Send(entry, 0x10000113, {0, 0, 0});
    HeroLeft(entry, 0, 300, 0);
    PartyHenchman hero = {301, 0, 1, {}, 0};
    HeroJoined(entry, 0, hero);
    EXPECT_TRUE(Heroes(entry).empty());
    EXPECT_FALSE(FrameIsShown(Assist(entry)));
}

// The own party flag of the own player, as the flag menu reads it.
bool s_flagSet = false;
// Copies the fake service and replaces one function. The lambda reads s_flagSet on each call, so a
// test can switch the flag between cases without installing the service again.
PtSvcProcs FlagSvc() {
    PtSvcProcs svc = pttest::s_fakeSvc;
    svc.playerFlagSet = [](uint32_t) { return s_flagSet; };
    return svc;
}
const PtSvcProcs s_flagSvc = FlagSvc();

std::vector<uint32_t> s_menuEntries;
// Returns 1 for an added entry without calling the base, so the menu under the spy never receives
// it. The text is checked against the entry's value: 1 goes with text 65933, anything else with
// 68603.
int MenuSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_DROPMENU_MSG_ADD_ENTRY && p1) {
        const auto* entry = static_cast<const UiDropMenuEntryRecord*>(p1);
        s_menuEntries.push_back(entry->userData);
        EXPECT_EQ(std::u16string(entry->create.text),
                  std::u16string(TextEncodeId(entry->userData == 1 ? 65933 : 68603)));
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(PtPlayerTest, FlagMenuOnlyForTheOwnPlayerInAnOutpost) {
    struct Case {
        uint32_t controlled, map;
        bool observing, exists;
    };
    // Only the first case meets every condition. Each of the others breaks one: another controlled
    // agent, none at all, a map that is not an outpost, or observing.
    const Case cases[] = {
        {1018, PT_MAP_OUTPOST, false, true}, {1019, PT_MAP_OUTPOST, false, false},
        {0, PT_MAP_OUTPOST, false, false},   {1018, PT_MAP_GAME, false, false},
        {1018, PT_MAP_OUTPOST, true, false},
    };
    for (const Case& c : cases) {
        ptentrytest::s_members.controlled = c.controlled;
        pttest::s_party.mapKind = c.map;
        pttest::s_party.observing = c.observing;
        PartyPlayer player = {18, 0, 1};
        const uint32_t entry = Entry(&player);
        EXPECT_EQ(FrameGetChild(entry, PLAYER_ENTRY_CHILD_FLAG_MENU) != 0, c.exists)
            << c.controlled << " " << c.map << " " << c.observing;
        FrameDestroy(entry);
    }
}

TEST_F(PtPlayerTest, FlagMenuOffersBothStatesAndSendsOnlyAChange) {
    PtSvcInstall(&s_flagSvc);
    s_menuEntries.clear();
    ptentrytest::s_members.controlled = 1018;
    pttest::s_party.mapKind = PT_MAP_OUTPOST;
    PartyPlayer player = {18, 0, 1};
    const uint32_t entry = Entry(&player);
    const uint32_t menu = FrameGetChild(entry, PLAYER_ENTRY_CHILD_FLAG_MENU);
    ASSERT_NE(menu, 0u);
    FrameAddClass(menu, MenuSpyProc, 0);
    FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_FILL, nullptr, nullptr);
    EXPECT_EQ(s_menuEntries, (std::vector<uint32_t>{1, 2}));

    struct Case {
        bool flagSet;
        uint32_t value;
        std::vector<uint32_t> sent;
    };
    // Value 1 asks for the flag set and value 2 for it clear. Choosing 1 while it is clear sends
    // 1, choosing 2 while it is set sends 0, a choice equal to the present state sends nothing,
    // and neither does the unknown value 9.
    const Case cases[] = {
        {false, 1, {1}}, {true, 1, {}}, {true, 2, {0}}, {false, 2, {}}, {true, 9, {}},
    };
    for (const Case& c : cases) {
        s_flagSet = c.flagSet;
        ptentrytest::s_members.flagsSent.clear();
        FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_CHOSEN,
                          reinterpret_cast<void*>(uintptr_t(c.value)), nullptr);
        EXPECT_EQ(ptentrytest::s_members.flagsSent, c.sent) << c.flagSet << " " << c.value;
    }
    // The plate makes room for the menu on its row.
    FrameLayoutRun();
    EXPECT_GT(FrameGetOuterRect(FrameGetChild(entry, PLAYER_ENTRY_CHILD_PLATE)).x0,
              FrameGetOuterRect(entry).x0);
}

TEST_F(PtPlayerTest, RosterSelectsAHeroThroughItsOwnersEntry) {
    PtPartsInstall(nullptr); // the real entries
    // The roster fills itself from the service when it is created, so players and heroes must be
    // in place before FrameCreate.
    pttest::s_party.players = {{18, 0, 1}, {19, 0, 1}};
    ptentrytest::s_members.heroes[0] = {{300, 18, 1, {}, 0}};
    const uint32_t roster = FrameCreate(m_parent, 0, 61, PtRosterProc, nullptr, nullptr);
    FrameSetRect(roster, Coord2f{0, 0}, Coord2f{200, 300});
    FrameLayoutRun();
    EXPECT_EQ(PtRosterGetCount(roster, MEMBER_TYPE_PLAYER), 2u);

    // Find the hero's plate under the first player's entry and click it.
    uint32_t hero = 0;
    // The roster's children are its lists and their children are the entries, hence two levels. A
    // player entry without hero 300 yields 0 and the search goes on.
    for (uint32_t f = FrameGetRelative(roster, FRAME_REL_FIRST_CHILD, 0); f && !hero;
         f = FrameGetRelative(roster, FRAME_REL_NEXT_CHILD, f))
        for (uint32_t item = FrameGetRelative(f, FRAME_REL_FIRST_CHILD, 0); item && !hero;
             item = FrameGetRelative(f, FRAME_REL_NEXT_CHILD, item))
            if (FrameHasClass(item, PtPlayerEntryProc))
                hero = FrameGetChild(item, 300 + PLAYER_ENTRY_CHILD_HERO0);
    ASSERT_NE(hero, 0u);
    const uint32_t plate = FrameGetChild(hero, HERO_ENTRY_CHILD_PLATE);
    FrameAddClass(plate, ptentrytest::PlateSpyProc, 0);
    // The click climbs from plate to hero entry to player entry to roster. The roster stores the
    // selection and sends it back down the same way, which is what marks the plate.
    FrameNotifyParent(plate, 6, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    PtSelection s = {};
    FrameSendMsg(roster, ROSTER_MSG_GET_SELECTION, &s, nullptr);
    EXPECT_EQ(s.memberType, MEMBER_TYPE_HERO);
    EXPECT_EQ(s.id, (18u << 16) | 300u);
    EXPECT_EQ(PlateSaid(AGENT_STATUS_MSG_SET_SELECTED), std::vector<uint32_t>{1});

    // The hero leaves: the roster's selection goes with it.
    UiMsgPartyHenchmanRemoved gone = {.party = 0, .agent = 300, .owner = 18, .storedOwner = 18};
    FrameBroadcastMsg(UI_MSG_PARTY_HENCHMAN_REMOVED, &gone, nullptr);
    FrameSendMsg(roster, ROSTER_MSG_GET_SELECTION, &s, nullptr);
    EXPECT_EQ(s.hasSelection, 0u);
    FrameDestroy(roster);
}

TEST(PtAssistButton, ImageByFlags) {
    // The two flags add up to the image index: RIGHT counts 1 and CURRENT counts 2.
    EXPECT_EQ(PtAssistImage(0), 0u);
    EXPECT_EQ(PtAssistImage(ASSIST_FLAG_RIGHT), 1u);
    EXPECT_EQ(PtAssistImage(ASSIST_FLAG_CURRENT), 2u);
    EXPECT_EQ(PtAssistImage(ASSIST_FLAG_CURRENT | ASSIST_FLAG_RIGHT), 3u);
}

TEST_F(PtPlayerTest, IsTheRosterDefaultForPlayers) {
    PtPartsInstall(nullptr);
    EXPECT_EQ(PtParts().playerEntry, &PtPlayerEntryProc);
}

} // namespace ptplayertest
} // namespace
