/*
 * Runs the group-state store against fake services. The fixture installs procs that read the
 * controlled agent, the heroes and the levels from a Fake and append each broadcast to its sent
 * list. Tests edit those fields, call the SkillList functions and compare states, record counts
 * and the exact order of messages. The store is static and outlives a test, so it is reset both
 * before and after each fixture test.
 */
#include "ui/game/skills/controls/gmctlsklistctx.h"

#include "game/char/chcliapi.h"
#include "game/party/pycliparty.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {
namespace gmctlsklistctxtest {

constexpr uint32_t PLAYER = 7;
constexpr uint32_t ME = 100;     // the controlled character
constexpr uint32_t HERO_A = 200; // hero id 0
constexpr uint32_t HERO_B = 300; // hero id 37, the last
constexpr uint32_t STRANGER = 400;
constexpr uint32_t BAD_HERO = 500; // a hero id out of range

struct Fake {
    uint32_t controlled = ME;
    std::vector<CharCliActiveHero> heroes;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> levels;
    std::vector<SkillListGroupStateMsg> sent;
};
// Lambdas without captures convert to the plain function pointers of the table, so they can reach
// the running test's data only through this global.
Fake* s_fake = nullptr;

const SkillListContextProcs s_fakeProcs = {
    .ControlledAgent = [] { return s_fake->controlled; },
    .HeroFindByAgent = [](uint32_t agent) -> const CharCliActiveHero* {
        for (const CharCliActiveHero& h : s_fake->heroes)
            if (h.agent == agent)
                return &h;
        return nullptr;
    },
    .HeroEnum = [](uint32_t index) -> const CharCliActiveHero* {
        // The null past the end is what stops the loop in SkillListRefresh.
        return index < s_fake->heroes.size() ? &s_fake->heroes[index] : nullptr;
    },
    .AttribLevel =
        [](uint32_t agent, uint32_t attribute) {
            const auto it = s_fake->levels.find({agent, attribute});
            // A missing entry reads as level 0, as the table's contract asks.
            return it == s_fake->levels.end() ? 0u : it->second;
        },
    .PlayerId = [] { return PLAYER; },
    .Broadcast = [](const SkillListGroupStateMsg& msg) { s_fake->sent.push_back(msg); },
};

class SkillListContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the procs are installed, because they dereference it.
        s_fake = &m_fake;
        m_fake.heroes.push_back(CharCliActiveHero{0, HERO_A, 0, 0, {}, 0});
        m_fake.heroes.push_back(CharCliActiveHero{37, HERO_B, 0, 0, {}, 0});
        // Id 38 equals SKILL_LIST_HEROES, the smallest id that is refused. Ids 0 and 37 above are
        // the two ends of the valid range.
        m_fake.heroes.push_back(CharCliActiveHero{38, BAD_HERO, 0, 0, {}, 0});
        SkillListContextInstall(&s_fakeProcs);
        SkillListResetContext();
    }
    void TearDown() override {
        SkillListResetContext();
        // The defaults return before the pointer is cleared, so no fake proc can run with a null
        // s_fake.
        SkillListContextInstall(nullptr);
        s_fake = nullptr;
    }
    static SkillListGroupStateMsg DeckAttrib(uint32_t agent, uint32_t attribute, uint32_t state) {
        return {agent, SKILL_LIST_PREF_DECK_BUILDER, SKILL_LIST_SORT_ATTRIBUTE, attribute, state};
    }
    Fake m_fake;
};

} // namespace gmctlsklistctxtest
} // namespace

using namespace gmctlsklistctxtest;

TEST(SkillListGroupCode, AttributeTitleAndNeitherAndTheirDefaultStates) {
    // The rows take both ends of each range: attributes 0 and 50 keep their number, titles 0 and
    // 47 become 52 and 99, and 51 with 48 stays 51. Only codes below 51 start collapsed in the
    // deck builder.
    struct Case {
        uint32_t attribute, title, code, deckDefault;
    } cases[] = {
        {0, 48, 0, 0},  {50, 48, 50, 0}, {51, 48, 51, 1},
        {51, 0, 52, 1}, {51, 47, 99, 1}, {51, 48, 51, 1},
    };
    for (const Case& c : cases) {
        const uint32_t code = SkillListAttribGroupCode(c.attribute, c.title);
        EXPECT_EQ(code, c.code) << c.attribute << " " << c.title;
        EXPECT_EQ(SkillListDefaultState(1, 0, code), c.deckDefault) << code;
        // Only the deck builder's list grouped by attribute starts collapsed.
        EXPECT_EQ(SkillListDefaultState(1, 1, code), 1u) << code;
        EXPECT_EQ(SkillListDefaultState(0, 0, code), 1u) << code;
        EXPECT_EQ(SkillListDefaultState(5, 0, code), 1u) << code;
    }
}

TEST_F(SkillListContextTest, ListsWithoutOwnerOrCharacterSeeExpandedAndStoreNothing) {
    struct Case {
        // In order: no character, no owner, an agent that is no hero, and a hero whose id is out
        // of range.
        uint32_t agent, prefType;
    } cases[] = {{0, 1}, {ME, SKILL_LIST_PREF_NONE}, {STRANGER, 1}, {BAD_HERO, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(SkillListGetGroupState(c.agent, c.prefType, 0, 3), 1u) << c.agent;
        // Group 3 of the deck builder would start collapsed for a known character, so reading 1
        // before and after the toggle shows that nothing was looked up or stored.
        SkillListToggleGroupState(c.agent, c.prefType, 0, 3);
        EXPECT_EQ(SkillListGetGroupState(c.agent, c.prefType, 0, 3), 1u) << c.agent;
    }
    // The level is real, yet the agent has no slot and the change is dropped before any level is
    // read.
    m_fake.levels[{STRANGER, 3}] = 4;
    SkillListAttribChanged(STRANGER, 3);
    EXPECT_TRUE(m_fake.sent.empty());
    EXPECT_EQ(SkillListContextRecordCount(ME), 0u);
}

TEST_F(SkillListContextTest, AttributeGroupOpensOnFirstLevelAndClosesOnLast) {
    // Without points the group is collapsed and nothing is stored.
    EXPECT_EQ(SkillListGetGroupState(ME, 1, 0, 3), 0u);
    EXPECT_EQ(SkillListContextRecordCount(ME), 0u);

    m_fake.levels[{ME, 3}] = 1;
    SkillListAttribChanged(ME, 3);
    m_fake.levels[{ME, 3}] = 2; // a second point announces nothing
    SkillListAttribChanged(ME, 3);
    EXPECT_EQ(m_fake.sent, (std::vector{DeckAttrib(ME, 3, 1)}));
    EXPECT_EQ(SkillListGetGroupState(ME, 1, 0, 3), 1u);

    // A manual toggle holds until the level next crosses zero.
    SkillListToggleGroupState(ME, 1, 0, 3);
    // The bit is still set and the level is still 2, so there is no crossing and the manual
    // collapse stays.
    SkillListAttribChanged(ME, 3);
    EXPECT_EQ(SkillListGetGroupState(ME, 1, 0, 3), 0u);
    m_fake.levels[{ME, 3}] = 0;
    // The bit is cleared here although the group does not change. Without that, the next first
    // level would not count as a crossing.
    SkillListAttribChanged(ME, 3); // already collapsed: nothing to announce
    m_fake.levels[{ME, 3}] = 1;
    SkillListAttribChanged(ME, 3);
    // The middle message comes from the toggle, the outer two from levels gained.
    EXPECT_EQ(m_fake.sent,
              (std::vector{DeckAttrib(ME, 3, 1), DeckAttrib(ME, 3, 0), DeckAttrib(ME, 3, 1)}));
    // Other owners' lists keep their own state.
    EXPECT_EQ(SkillListGetGroupState(ME, 2, 0, 3), 1u);
}

TEST_F(SkillListContextTest, ToggleTwiceKeepsARecordInTheDefaultState) {
    SkillListToggleGroupState(HERO_A, 2, 4, 9);
    EXPECT_EQ(SkillListGetGroupState(HERO_A, 2, 4, 9), 0u);
    SkillListToggleGroupState(HERO_A, 2, 4, 9);
    EXPECT_EQ(SkillListGetGroupState(HERO_A, 2, 4, 9), 1u);
    // The record now holds 1, the same as the default, and is still counted.
    EXPECT_EQ(SkillListContextRecordCount(HERO_A), 1u);
    EXPECT_EQ(m_fake.sent,
              (std::vector<SkillListGroupStateMsg>{{HERO_A, 2, 4, 9, 0}, {HERO_A, 2, 4, 9, 1}}));
    // Each character keeps its own records; keys differing in one word are apart.
    EXPECT_EQ(SkillListContextRecordCount(ME), 0u);
    EXPECT_EQ(SkillListContextRecordCount(HERO_B), 0u);
    // Each of these three keys differs from the first in another word: sort method, owner, then
    // group code. Together with the first record that makes four.
    SkillListToggleGroupState(HERO_A, 2, 5, 9);
    SkillListToggleGroupState(HERO_A, 3, 4, 9);
    SkillListToggleGroupState(HERO_A, 2, 4, 10);
    EXPECT_EQ(SkillListContextRecordCount(HERO_A), 4u);
    EXPECT_EQ(SkillListGetGroupState(HERO_A, 2, 4, 9), 1u);
}

TEST_F(SkillListContextTest, OutOfRangeKeysAreRefused) {
    // 6 is the first preference type past "no owner" and 8 the first sort method past the last, so
    // these are the smallest refused values.
    SkillListToggleGroupState(ME, 6, 0, 1);
    SkillListToggleGroupState(ME, 1, 8, 1);
    EXPECT_EQ(SkillListGetGroupState(ME, 6, 0, 1), 1u);
    EXPECT_EQ(SkillListGetGroupState(ME, 1, 8, 1), 1u);
    // 51 means "none" and is the first attribute refused.
    SkillListAttribChanged(ME, 51);
    SkillListAttribChanged(ME, 0xFFFFFFFF);
    EXPECT_TRUE(m_fake.sent.empty());
    EXPECT_EQ(SkillListContextRecordCount(ME), 0u);
}

TEST_F(SkillListContextTest, RefreshAnnouncesLevelledAttributesOfEveryCharacterOnce) {
    m_fake.levels[{ME, 0}] = 5;
    m_fake.levels[{ME, 50}] = 1;
    m_fake.levels[{HERO_B, 7}] = 12;
    m_fake.levels[{BAD_HERO, 7}] = 12; // no user: ignored
    SkillListRefresh();
    // The controlled character comes before the heroes, and attributes run from high to low, hence
    // 50 before 0.
    const std::vector<SkillListGroupStateMsg> once = {DeckAttrib(ME, 50, 1), DeckAttrib(ME, 0, 1),
                                                      DeckAttrib(HERO_B, 7, 1)};
    EXPECT_EQ(m_fake.sent, once);
    // The bits now match the levels, so a second pass sends nothing.
    SkillListRefresh();
    EXPECT_EQ(m_fake.sent, once);

    // After a reset the records and bits are gone: the next refresh announces again.
    SkillListResetContext();
    EXPECT_EQ(SkillListContextRecordCount(ME), 0u);
    m_fake.sent.clear();
    SkillListRefresh();
    EXPECT_EQ(m_fake.sent, once);
}

TEST_F(SkillListContextTest, RefreshWithoutCharactersDoesNothing) {
    m_fake.controlled = 0;
    m_fake.heroes.clear();
    // Gives agent 0 a level, so that a message would appear if "no controlled character" were
    // taken for an agent.
    m_fake.levels[{0, 3}] = 1;
    SkillListRefresh();
    EXPECT_TRUE(m_fake.sent.empty());
}

TEST_F(SkillListContextTest, PartyChangeUpdatesOnlyTheOwnPlayersEntry) {
    m_fake.levels[{HERO_A, 4}] = 2;
    struct Case {
        uint32_t owner;
        bool announced;
    } cases[] = {{PLAYER + 1, false}, {PLAYER, true}};
    // The foreign owner goes first: it must leave the bit clear, or the second case would have no
    // crossing to announce.
    for (const Case& c : cases) {
        m_fake.sent.clear();
        PartyHenchman hero = {};
        hero.agent = HERO_A;
        hero.owner = c.owner;
        const UiMsgPartyHenchmanAdded notice = {1, &hero};
        SkillListPartyChanged(&notice);
        EXPECT_EQ(m_fake.sent.size(), c.announced ? 1u : 0u) << c.owner;
    }
    EXPECT_EQ(m_fake.sent, (std::vector{DeckAttrib(HERO_A, 4, 1)}));
    // Neither a notice without an entry nor a null notice may add a message, so the count stays at
    // one.
    const UiMsgPartyHenchmanAdded noEntry = {1, nullptr};
    SkillListPartyChanged(&noEntry);
    SkillListPartyChanged(nullptr);
    EXPECT_EQ(m_fake.sent.size(), 1u);
}
