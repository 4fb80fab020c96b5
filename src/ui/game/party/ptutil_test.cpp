/*
 * Checks the party helpers in two groups. The first calls functions that work from their arguments
 * alone: key packing, category order, mission tests, plate styles and the message set. The second
 * runs on the PartyTest fixture, where each test fills the shared s_party record and the helpers
 * read their answers from it through the party services. A test therefore sets its fields in
 * s_party before the call whose result depends on them.
 */
#include "ui/game/party/ptutil.h"

#include "text/coded.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/pt_test_util.h"

#include <gtest/gtest.h>

namespace {
namespace ptutiltest {

using pttest::s_party;

// Player 18 and agent 86 give 18 * 65536 + 86 = 1179734, and unpacking returns both halves. 0xFFFE
// is the largest id that fits in either half.
TEST(PtUtil, HeroKeyPacksPlayerHighAndAgentLowAndRefusesWideIds) {
    uint32_t key = 7;
    ASSERT_TRUE(PtHeroKeyPack(18, 86, &key));
    EXPECT_EQ(key, 18u * 65536u + 86u);
    uint32_t player = 0, agent = 0;
    PtHeroKeyUnpack(key, &player, &agent);
    EXPECT_EQ(player, 18u);
    EXPECT_EQ(agent, 86u);
    ASSERT_TRUE(PtHeroKeyPack(0xFFFE, 0xFFFE, &key));
    PtHeroKeyUnpack(key, &player, &agent);
    EXPECT_EQ(player, 0xFFFEu);
    EXPECT_EQ(agent, 0xFFFEu);

    // Each pair has one id that is too wide, on either side. The key goes back to 7 before every
    // call, so a refused pack that still wrote to it would show.
    const uint32_t wide[][2] = {{0xFFFF, 1}, {1, 0xFFFF}, {0x10000, 1}, {1, 0x12345}};
    for (const auto& ids : wide) {
        key = 7;
        EXPECT_FALSE(PtHeroKeyPack(ids[0], ids[1], &key)) << ids[0] << " " << ids[1];
        EXPECT_EQ(key, 7u);
    }
}

TEST(PtUtil, SearchCategoriesFollowTheDisplayOrder) {
    // Positions 5 and 6 lie past the last category, and both must give the terminator 5.
    const uint32_t order[] = {1, 2, 0, 4, 3, 5, 5};
    for (uint32_t pos = 0; pos < std::size(order); ++pos)
        EXPECT_EQ(PtSearchCategoryAt(pos), order[pos]) << pos;
    // This is the inverse of the order above: category 0 stands at position 2, so entry 0 is 2.
    // The terminator 5 is not a listed category and gives -1.
    const int32_t positions[] = {2, 0, 1, 4, 3, -1, -1};
    for (uint32_t category = 0; category < std::size(positions); ++category)
        EXPECT_EQ(PtSearchCategoryPosition(category), positions[category]) << category;
    EXPECT_EQ(PtSearchCategoryPosition(0xFFFFFFFF), -1);
    const uint32_t titles[] = {57782, 57784, 57785, 57786, 57833, 100298};
    for (uint32_t category = 0; category < std::size(titles); ++category)
        EXPECT_EQ(PtSearchCategoryTitle(category), titles[category]) << category;
}

TEST(PtUtil, SituationPredicates) {
    EXPECT_TRUE(PtPartyControlsAllowed(0));
    EXPECT_FALSE(PtPartyControlsAllowed(0x80000 | 1));
    // Types 0, 1, 4-9, 11, 12 and 15 have an enter button unless the mission forbids it.
    const bool enter[] = {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0};
    for (uint32_t type = 0; type < std::size(enter); ++type) {
        EXPECT_EQ(PtHasEnterButton(type, 0), enter[type]) << type;
        EXPECT_FALSE(PtHasEnterButton(type, 0x1000000)) << type;
    }
    // Types of 32 and more must be refused too. Shifting a 32-bit mask by such a type would be
    // undefined in C++, so a range test has to come first if a mask is used.
    EXPECT_FALSE(PtHasEnterButton(32, 0));
    EXPECT_FALSE(PtHasEnterButton(0xFFFFFFFF, 0));
    // Both inputs count: type 15 is a countdown entry in an outpost but not on a game map, and
    // type 9 is none even in an outpost.
    EXPECT_TRUE(PtIsCountdownEntry(4, PT_MAP_OUTPOST));
    EXPECT_TRUE(PtIsCountdownEntry(15, PT_MAP_OUTPOST));
    EXPECT_FALSE(PtIsCountdownEntry(15, PT_MAP_GAME));
    EXPECT_FALSE(PtIsCountdownEntry(9, PT_MAP_OUTPOST));
}

TEST(PtUtil, PlateStylesFollowTheEntryStyles) {
    // Three entry bits each switch on one plate style on top of the fixed 0x468000. The last case,
    // 0x7300, has all three plus 0x300, and those extra bits must not reach the plate.
    const struct {
        uint32_t entry, plate;
    } cases[] = {
        {0, 0x468000},
        {0x1000, 0x468000 | AGENT_STATUS_STYLE_NO_DOT},
        {0x2000, 0x468000 | AGENT_STATUS_STYLE_TEAM_COLOR},
        {0x4000, 0x468000 | AGENT_STATUS_STYLE_FLAT},
        {0x7300, 0x468000 | AGENT_STATUS_STYLE_NO_DOT | AGENT_STATUS_STYLE_TEAM_COLOR |
                     AGENT_STATUS_STYLE_FLAT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PtPlateStyles(c.entry), c.plate) << std::hex << c.entry;
}

TEST(PtUtil, PartyMessageSetIsTheEightMemberMessages) {
    const uint32_t set[] = {0x10000119, 0x1000011A, 0x1000011B, 0x1000011C,
                            0x1000011D, 0x10000121, 0x10000126, 0x10000130};
    for (uint32_t msg : set)
        EXPECT_TRUE(PtIsPartyMessage(msg)) << std::hex << msg;
    // These ids lie between or beside the members of the set, among them 0x10000120, the leader
    // change, so a plain range test from first to last would fail here.
    for (uint32_t msg : {0x1000011Eu, 0x1000011Fu, 0x10000120u, 0x10000127u, 0u})
        EXPECT_FALSE(PtIsPartyMessage(msg)) << std::hex << msg;
}

class PtUtilSvc : public pttest::PartyTest {};

// Two players, three heroes, two henchmen and one added member make 8; leaving out the two
// henchmen makes 6. Party 77 is unknown to the fixture and counts 0.
TEST_F(PtUtilSvc, PartySizesCountEveryKindOfMember) {
    s_party.players = {{18, 0, 1}, {19, 0, 1}};
    s_party.heroes = 3;
    s_party.henchmen = {40, 41};
    s_party.added = 1;
    EXPECT_EQ(PtPartySize(0), 8u);
    EXPECT_EQ(PtPartySizeWithoutHenchmen(0), 6u);
    EXPECT_EQ(PtPartySize(77), 0u);
}

// Party 0 and team colour 0 both give 0, without the alpha. Colour 3 gives 0xBE in the top byte
// over the 3.
TEST_F(PtUtilSvc, PartyColourIsTheTeamColourAtFixedAlpha) {
    EXPECT_EQ(PtPartyColor(0), 0u);
    s_party.color = 0;
    EXPECT_EQ(PtPartyColor(9), 0u);
    s_party.color = 3;
    EXPECT_EQ(PtPartyColor(9), 0xBE000003u);
}

TEST_F(PtUtilSvc, DisplayNameIsEmptyWithoutAName) {
    CArray<char16_t> name;
    EXPECT_FALSE(PtPartyDisplayName(9, &name));
    EXPECT_EQ(name.Count(), 0u);
}

TEST_F(PtUtilSvc, DisplayNameCarriesTheInfoValueWhenThereIsOne) {
    const std::u16string plain = TextEncodeId(600);
    s_party.partyNames[9] = plain;
    CArray<char16_t> name;
    ASSERT_TRUE(PtPartyDisplayName(9, &name));
    EXPECT_EQ(std::u16string(name.Ptr()), plain);
    // A nonzero info value wraps the name: text 2655 takes the number 4 and the coded name as its
    // parameters.
    s_party.infoValue = 4;
    ASSERT_TRUE(PtPartyDisplayName(9, &name));
    EXPECT_EQ(
        std::u16string(name.Ptr()),
        std::u16string(TextEncode(2655, TEXT_PARAM_NUM1, 4u, TEXT_PARAM_CODED1, plain.c_str(), 0)));
    // A name that is no coded text is no name.
    s_party.partyNames[9] = u"\x0001";
    EXPECT_FALSE(PtPartyDisplayName(9, &name));
}

// Agents 100 to 102 stand for players 18 to 20, and the others have no player. Agent 41 is both
// invitable and a henchman, which shows that membership overrules the invitable flag. A refused
// target has id 0 as well as kind none.
TEST_F(PtUtilSvc, InviteTargetIsAnOutsidePlayerOrAFreeInvitableAgent) {
    s_party.players = {{18, 0, 1}};
    s_party.henchmen = {41};
    s_party.agentPlayers = {{100, 18}, {101, 19}, {102, 20}};
    s_party.invitedPlayers = {20};
    s_party.invitableAgents = {40, 41};
    const struct {
        uint32_t agent, kind, id;
    } cases[] = {
        {101, PT_INVITE_PLAYER, 19}, // a player outside the party
        {100, PT_INVITE_NONE, 0},    // already a member
        {102, PT_INVITE_NONE, 0},    // in an invited party
        {40, PT_INVITE_AGENT, 40},   // an invitable agent
        {41, PT_INVITE_NONE, 0},     // already a henchman
        {42, PT_INVITE_NONE, 0},     // not invitable
        {0, PT_INVITE_NONE, 0},
    };
    for (const auto& c : cases) {
        const PtInviteTarget target = PtInviteTargetOf(c.agent);
        EXPECT_EQ(target.kind, c.kind) << c.agent;
        EXPECT_EQ(target.id, c.id) << c.agent;
    }
}

} // namespace ptutiltest
} // namespace
