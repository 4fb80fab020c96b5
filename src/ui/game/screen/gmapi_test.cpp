#include "ui/game/screen/gmapi.h"

#include "agentview/avview_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The world the routines ask about.
struct World {
    static inline uint32_t observer = 0;
    static inline uint32_t localPlayer = 0;
    static inline uint32_t controlled = 0;
    static inline uint32_t ownParty = 0;
    static inline uint32_t controlledFlags = 0;
    static inline std::set<uint32_t> partyPlayers, heroes, henchmen;
    // Agents 1000 + n belong to player n.
    static uint32_t PlayerOf(uint32_t agent) { return agent >= 1000 ? agent - 1000 : 0; }

    static void Reset() {
        observer = 0;
        localPlayer = 7;
        controlled = 1007;
        ownParty = 3;
        controlledFlags = 0;
        partyPlayers = {7, 8};
        heroes = {50};
        henchmen = {60};
    }
};

constexpr GmApiProcs s_world = {
    .MissionCliIsObserver = [] { return World::observer; },
    .MissionCliGetPlayerId = [] { return World::localPlayer; },
    .CharCliAgentGetControlled = [] { return World::controlled; },
    .PartyCliGetOwnPartyId = [] { return World::ownParty; },
    .PartyCliHasPlayer = [](uint32_t party,
                            uint32_t p) { return party == 3 && World::partyPlayers.count(p) > 0; },
    .PartyCliHasHero = [](uint32_t party,
                          uint32_t a) { return party == 3 && World::heroes.count(a) > 0; },
    .PartyCliHasHenchman = [](uint32_t party,
                              uint32_t a) { return party == 3 && World::henchmen.count(a) > 0; },
    .AvGetAgentFlags =
        [](uint32_t a) { return a == World::controlled ? World::controlledFlags : 0u; },
    .AvGetPlayerId = [](uint32_t a) { return World::PlayerOf(a); },
};

class GmApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        World::Reset();
        GmApiInstall(&s_world);
    }
    void TearDown() override { GmApiInstall(nullptr); }
};

TEST(GmApiText, DisplaySecondsGrowWithTheLength) {
    EXPECT_FLOAT_EQ(GmTextDisplaySeconds(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmTextDisplaySeconds(u"abcdefghijklmnopqrst"), 2.5f);
    EXPECT_FLOAT_EQ(GmTextDisplaySeconds(u"ab"), 1.15f);
}

TEST(GmApiText, ItemTypeNames) {
    constexpr uint32_t A = GM_ITEM_NAME_FLAG_A, B = GM_ITEM_NAME_FLAG_B;
    struct Case {
        uint32_t type, flags, text;
    };
    const Case cases[] = {
        {2, 0, GM_TEXT_NONE}, {2, B, 8636},      {2, A | B, 8624},      {2, A, 8624},
        {12, A, GM_TEXT_NONE}, {12, B, 39659},   {12, A | B, 39659},    {22, A | B, 39660},
        {24, B, 39661},        {0, 0, 8629},     {0, A, 53717},         {19, B, 8629},
        {36, A, 39536},        {35, B, 39539},   {32, 0, GM_TEXT_NONE}, {27, A, 8628},
        {1, A | B, GM_TEXT_NONE}, {37, A, GM_TEXT_NONE}, {0xffffffff, B, GM_TEXT_NONE},
        {2, GM_ITEM_NAME_FLAG_ALL, 39906}, {99, GM_ITEM_NAME_FLAG_ALL | A, 39906},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmItemTypeGetTextId(c.type, c.flags), c.text)
            << "type " << c.type << " flags " << std::hex << c.flags;
}

TEST_F(GmApiTest, PlayersCountWhenOwnOrInThePartyOfADeadCharacter) {
    struct Case {
        uint32_t observer, localPlayer, deadFlags, player;
        bool own;
    };
    const Case cases[] = {
        {0, 7, 0, 7, true},     // the local player
        {0, 7, 0, 8, false},    // a party member while alive
        {0, 7, 0x10, 8, true},  // a party member while dead
        {0, 7, 0x10, 9, false}, // a stranger while dead
        {0, 7, 0x08, 8, false}, // another status bit is not death
        {1, 7, 0, 9, true},     // observers own everybody
        {0, 0, 0x10, 8, false}, // no local player
        {1, 7, 0, 0, false},    // no player at all
    };
    for (const Case& c : cases) {
        World::observer = c.observer;
        World::localPlayer = c.localPlayer;
        World::controlledFlags = c.deadFlags;
        EXPECT_EQ(GmPlayerIsOwnOrPartyMember(c.player), c.own) << "player " << c.player;
    }
}

TEST_F(GmApiTest, AgentsCountByTheirPlayerOrAsControlledHeroesAndHenchmen) {
    struct Case {
        uint32_t deadFlags, agent;
        bool own;
    };
    const Case cases[] = {
        {0, 1007, true},     // the controlled agent, through its player
        {0, 1008, false},    // a party member's agent while alive
        {0x10, 1008, true},  // ... and while dead
        {0x10, 1009, false}, // a stranger's agent
        {0, 50, false},      // a hero while alive
        {0x10, 50, true},    // a hero while dead
        {0x10, 60, true},    // a henchman while dead
        {0x10, 61, false},   // a monster
        {0, 0, false},       // no agent
    };
    for (const Case& c : cases) {
        World::controlledFlags = c.deadFlags;
        EXPECT_EQ(GmAgentIsOwnOrPartyMember(c.agent), c.own) << "agent " << c.agent;
    }
    // A controlled agent that is no player's (a test character) is still the player's own.
    World::controlled = 70;
    EXPECT_TRUE(GmAgentIsOwnOrPartyMember(70));
    World::observer = 1;
    EXPECT_TRUE(GmAgentIsOwnOrPartyMember(61));
}

TEST(GmApiDefaults, WithoutAgentViewsNoAgentBelongsToAPlayer) {
    // The real services with no game (no local player, no controlled agent), and views that
    // know no agent.
    GmApiInstall(nullptr);
    GmApiProcs procs = GmApi();
    procs.AvGetAgentFlags = [](uint32_t) { return 0u; };
    procs.AvGetPlayerId = [](uint32_t) { return 0u; };
    GmApiInstall(&procs);
    EXPECT_FALSE(GmAgentIsOwnOrPartyMember(1234));
    EXPECT_FALSE(GmPlayerIsOwnOrPartyMember(5));
    GmApiInstall(nullptr);
}

// The view type comes from the views' manager: a character, a gadget, and none for an agent
// without a view or one whose view is gone.
using GmApiViewTest = avviewtest::AvViewTest;
TEST_F(GmApiViewTest, ViewTypeIsTheRegisteredViewsType) {
    Add(5);
    Add(9, IAgentView::AV_VIEW_TYPE_GADGET);
    EXPECT_EQ(GmAgentViewType(5), uint32_t(IAgentView::AV_VIEW_TYPE_CHAR));
    EXPECT_EQ(GmAgentViewType(9), uint32_t(IAgentView::AV_VIEW_TYPE_GADGET));
    EXPECT_EQ(GmAgentViewType(6), 0u);
    EXPECT_EQ(GmAgentViewType(0xFFFFFFFFu), 0u);
    ManagerRemoveAgent(ManagerFindAgent(5));
    EXPECT_EQ(GmAgentViewType(5), 0u);
}

} // namespace
