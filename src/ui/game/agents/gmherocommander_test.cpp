/*
 * Exercises the slot records through procs that read and write one global World, so no real party,
 * preferences or windows are needed. The fixture resets that world, installs the procs and creates
 * a fresh context before each test. A typical test sets a party list, calls the functions and
 * compares slots, roster numbers and the exact order of the recorded broadcasts.
 */
#include "ui/game/agents/gmherocommander.h"

#include "game/party/pycliparty.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace gmherocommandertest {

constexpr uint32_t LOCAL = 5, OTHER = 6;

// The sent list records each broadcast as message and value, in call order. The state is global
// because the procs are plain function pointers, and a lambda that captures cannot become one.
struct World {
    std::vector<PartyHenchman> party;
    std::set<uint32_t> visiblePrefs;
    std::vector<std::pair<uint32_t, uint32_t>> sent;
};
World s_w;

// Agents are the hero id plus 1000, in both directions, so 1012 in an expected message is hero 12.
// Hero 99 has no agent, and agents up to 1000 belong to no hero.
const GmHeroCommanderProcs s_procs = {
    .localPlayer = [] { return LOCAL; },
    .partyHeroCount = [] { return uint32_t(s_w.party.size()); },
    .partyHero = [](uint32_t n) -> const PartyHenchman* {
        return n < s_w.party.size() ? &s_w.party[n] : nullptr;
    },
    .windowVisible = [](uint32_t pref) { return s_w.visiblePrefs.count(pref) != 0; },
    .heroAgent = [](uint32_t hero) { return hero == 99 ? 0u : hero + 1000; },
    .heroOfAgent = [](uint32_t agent) { return agent > 1000 ? agent - 1000 : 0u; },
    .broadcast =
        [](uint32_t msg, uint32_t value) {
            s_w.sent.push_back({msg, value});
        },
};

class GmHeroCommanderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starting from an empty world keeps one test's party, preferences and messages out of the
        // next.
        s_w = World{};
        GmHeroCommanderInstall(&s_procs);
        GmContextCreate();
    }
    void TearDown() override {
        GmContextDestroy();
        GmHeroCommanderInstall(nullptr);
    }
    static void Party(std::initializer_list<std::pair<uint32_t, uint32_t>> ownerHero) {
        s_w.party.clear();
        for (auto [owner, hero] : ownerHero)
            s_w.party.push_back(PartyHenchman{hero + 1000, owner, hero, {0, 0}, 0});
    }
    // {slot, roster index} of a hero; {-1, -1} when it has no record.
    static std::pair<int, int> Where(uint32_t hero) {
        const GmHeroCommander* r = GmHeroCommanderFindByHero(hero);
        return r ? std::pair<int, int>{int(r->slotIndex), r->rosterIndex}
                 : std::pair<int, int>{-1, -1};
    }
    // Checks the two rules the lookups depend on: ids strictly ascending, which also rules out
    // duplicates, and each record's slot holding that record's id.
    static bool SortedAndConsistent() {
        const GmContext* c = GmContextGet();
        for (unsigned i = 1; i < c->heroCommanders.Count(); ++i)
            if (c->heroCommanders[i - 1].heroId >= c->heroCommanders[i].heroId)
                return false;
        for (unsigned i = 0; i < c->heroCommanders.Count(); ++i)
            if (c->heroCommanderSlot[c->heroCommanders[i].slotIndex] !=
                c->heroCommanders[i].heroId)
                return false;
        return true;
    }
};

TEST_F(GmHeroCommanderTest, AddTakesFirstFreeSlotKeepsListSortedAndRefusesAnEighth) {
    // Slots follow the order of arrival, from 30 in slot 0 to 12 in slot 6, while the list must
    // sort to 5, 10, 12, 17, 20, 25, 30.
    const uint32_t heroes[] = {30, 10, 20, 5, 17, 25, 12};
    for (uint32_t i = 0; i < 7; ++i) {
        const GmHeroCommander* r = GmHeroCommanderAdd(heroes[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->slotIndex, i);
        EXPECT_EQ(r->rosterIndex, -1);
    }
    EXPECT_TRUE(SortedAndConsistent());
    EXPECT_EQ(GmHeroCommanderAdd(20)->slotIndex, 2u); // an existing hero keeps its record
    EXPECT_EQ(GmHeroCommanderAdd(40), nullptr);       // no free slot: refused, nothing lost
    EXPECT_EQ(GmHeroCommanderAdd(0), nullptr);        // 0 marks a free slot
    EXPECT_EQ(GmContextGet()->heroCommanders.Count(), 7u);
    EXPECT_EQ(GmHeroCommanderGet(7), nullptr);
    EXPECT_EQ(GmHeroCommanderFindByHero(40), nullptr);
}

TEST_F(GmHeroCommanderTest, AddFromPartyCountsOnlyTheLocalPlayersHeroes) {
    // Heroes 9 and 7 stand at positions 1 and 3 of the whole list, but the other player's entries
    // do not count, which gives them numbers 0 and 1.
    Party({{OTHER, 3}, {LOCAL, 9}, {OTHER, 4}, {LOCAL, 7}});
    EXPECT_EQ(GmHeroCommanderAddFromParty(7)->rosterIndex, 1);
    EXPECT_EQ(GmHeroCommanderAddFromParty(9)->rosterIndex, 0);
    // A hero missing from the party's list gets a slot but no number.
    EXPECT_EQ(GmHeroCommanderAddFromParty(8)->rosterIndex, -1);
    EXPECT_TRUE(SortedAndConsistent());
}

TEST_F(GmHeroCommanderTest, RemovingTheFirstOfThreeRenumbersAndRetitlesTheOthers) {
    Party({{LOCAL, 11}, {LOCAL, 12}, {LOCAL, 13}});
    GmHeroCommanderRefresh();
    s_w.sent.clear();
    // Hero 11 had slot 0 and number 0. The others keep slots 1 and 2 while their numbers fall from
    // 1 and 2 to 0 and 1.
    GmHeroCommanderRemove(11);
    EXPECT_EQ(Where(11), std::make_pair(-1, -1));
    EXPECT_EQ(Where(12), std::make_pair(1, 0));
    EXPECT_EQ(Where(13), std::make_pair(2, 1));
    EXPECT_EQ(GmContextGet()->heroCommanderSlot[0], 0u);
    const std::vector<std::pair<uint32_t, uint32_t>> retitles = {
        {UI_MSG_HERO_COMMANDER_RETITLE, 1012}, {UI_MSG_HERO_COMMANDER_RETITLE, 1013}};
    EXPECT_EQ(s_w.sent, retitles);
    // The freed slot goes to the next hero; removing an unknown hero changes nothing.
    EXPECT_EQ(GmHeroCommanderAdd(50)->slotIndex, 0u);
    GmHeroCommanderRemove(77);
    EXPECT_EQ(GmContextGet()->heroCommanders.Count(), 3u);
}

TEST_F(GmHeroCommanderTest, RemovingAnUnnumberedHeroKeepsTheOthersNumbers) {
    Party({{LOCAL, 11}, {LOCAL, 12}});
    GmHeroCommanderRefresh();
    GmHeroCommanderAdd(30); // not in the party's list
    s_w.sent.clear();
    // Hero 30 sits in slot 2 with number -1, so its removal returns before the renumbering and
    // sends nothing.
    GmHeroCommanderRemove(30);
    EXPECT_EQ(Where(11), std::make_pair(0, 0));
    EXPECT_EQ(Where(12), std::make_pair(1, 1));
    EXPECT_TRUE(s_w.sent.empty());
}

TEST_F(GmHeroCommanderTest, RefreshKeepsSlotsDropsLeaversAndReopensVisibleWindows) {
    Party({{LOCAL, 11}, {LOCAL, 12}, {LOCAL, 13}});
    GmHeroCommanderRefresh();
    GmHeroCommanderRefresh(); // unchanged list: every hero stays in its slot
    EXPECT_EQ(Where(11), std::make_pair(0, 0));
    EXPECT_EQ(Where(12), std::make_pair(1, 1));
    EXPECT_EQ(Where(13), std::make_pair(2, 2));

    s_w.sent.clear();
    s_w.visiblePrefs = {GmHeroCommanderWindowPref(0), GmHeroCommanderWindowPref(2)};
    // Hero 12 leaves slot 1, which newcomer 14 takes. The other player's 40 is skipped, so 13, 14,
    // 11 get 0, 1, 2: 13 goes from 2 to 0 and 11 from 0 to 2. Hero 14 is new, hence no retitle,
    // and the preference of slot 1 is not set, hence no open.
    Party({{LOCAL, 13}, {OTHER, 40}, {LOCAL, 14}, {LOCAL, 11}});
    GmHeroCommanderRefresh();
    EXPECT_EQ(Where(12), std::make_pair(-1, -1));
    EXPECT_EQ(Where(13), std::make_pair(2, 0));
    EXPECT_EQ(Where(14), std::make_pair(1, 1)); // the slot 12 left
    EXPECT_EQ(Where(11), std::make_pair(0, 2));
    EXPECT_EQ(Where(40), std::make_pair(-1, -1));
    // The visible windows reopen; the kept heroes whose number changed are retitled.
    const std::vector<std::pair<uint32_t, uint32_t>> opened = {
        {UI_MSG_HERO_COMMANDER_OPEN, 13},
        {UI_MSG_HERO_COMMANDER_OPEN, 11},
        {UI_MSG_HERO_COMMANDER_RETITLE, 1013},
        {UI_MSG_HERO_COMMANDER_RETITLE, 1011}};
    EXPECT_EQ(s_w.sent, opened);
    EXPECT_TRUE(SortedAndConsistent());
}

// A hero that leaves without its own message is found gone by the next refresh: the heroes
// after it are renumbered, and their windows are told to show the new numbers.
TEST_F(GmHeroCommanderTest, RefreshRetitlesTheHeroesItRenumbers) {
    Party({{LOCAL, 11}, {LOCAL, 12}, {LOCAL, 13}});
    GmHeroCommanderRefresh();
    s_w.sent.clear();
    // The set of visible preferences is empty here, so no open messages mix with the two retitles.
    Party({{LOCAL, 12}, {LOCAL, 13}});
    GmHeroCommanderRefresh();
    EXPECT_EQ(Where(12), std::make_pair(1, 0));
    EXPECT_EQ(Where(13), std::make_pair(2, 1));
    const std::vector<std::pair<uint32_t, uint32_t>> retitles = {
        {UI_MSG_HERO_COMMANDER_RETITLE, 1012}, {UI_MSG_HERO_COMMANDER_RETITLE, 1013}};
    EXPECT_EQ(s_w.sent, retitles);
}

TEST_F(GmHeroCommanderTest, RefreshTakesAtMostSevenHeroesFromAHostileList) {
    // Nine local heroes: the roster stops at seven, so 8 and 9 are dropped before a slot is sought
    // for them.
    for (uint32_t h = 1; h <= 9; ++h)
        s_w.party.push_back(PartyHenchman{h + 1000, LOCAL, h, {0, 0}, 0});
    GmHeroCommanderRefresh();
    EXPECT_EQ(GmContextGet()->heroCommanders.Count(), 7u);
    EXPECT_EQ(Where(7), std::make_pair(6, 6));
    EXPECT_EQ(Where(8), std::make_pair(-1, -1));
}

TEST_F(GmHeroCommanderTest, EnumerationSkipsFreeSlotsAndLookupsGoByAgent) {
    for (uint32_t h : {21u, 22u, 23u, 24u})
        GmHeroCommanderAdd(h);
    // The two removals leave slots 0 and 2 free, with 22 in slot 1 and 24 in slot 3.
    GmHeroCommanderRemove(21);
    GmHeroCommanderRemove(23);
    std::vector<uint32_t> seen;
    uint32_t index = 0;
    while (const GmHeroCommander* r = GmHeroCommanderEnum(&index))
        seen.push_back(r->heroId);
    EXPECT_EQ(seen, (std::vector<uint32_t>{22, 24}));
    // The finished index stays at the end, so a further call returns null again.
    EXPECT_EQ(index, DLG_AGENT_COMMANDERS);
    EXPECT_EQ(GmHeroCommanderEnum(&index), nullptr);

    // Agent 1024 is hero 24 in slot 3. Agent 1021 is hero 21, already removed, and agent 7 maps to
    // hero 0, so both of those fail.
    uint32_t slot = 9, hero = 0;
    EXPECT_TRUE(GmHeroCommanderSlotOfAgent(1024, &slot));
    EXPECT_EQ(slot, 3u);
    EXPECT_FALSE(GmHeroCommanderSlotOfAgent(1021, &slot));
    EXPECT_FALSE(GmHeroCommanderSlotOfAgent(7, &slot));
    EXPECT_TRUE(GmHeroCommanderGetHero(1, &hero));
    EXPECT_EQ(hero, 22u);
    EXPECT_FALSE(GmHeroCommanderGetHero(0, &hero));
    EXPECT_FALSE(GmHeroCommanderGetHero(100, &hero));
}

} // namespace gmherocommandertest
