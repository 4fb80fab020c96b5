/*
 * Checks deck building, membership, pack sizes and the mission ranges against a sample constant
 * file. Known decks pin down the exact drawing order, while the other deck tests compare results
 * with one another. The fixture loads the file before each test and unloads it afterwards, because
 * the packs draw from lists stored there. The Build helper turns the output array into a vector so
 * that whole decks can be compared in order.
 */
#include "const/constsealeddeck.h"

#include "const/const.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class ConstSealedDeckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override { ConstUnload(); }
};

std::vector<uint32_t> Build(uint32_t seed, uint32_t size, uint32_t profession, bool skipElite) {
    CArray<uint32_t> skills;
    ConstSealedDeckBuild(&skills, seed, size, profession, skipElite);
    return std::vector<uint32_t>(skills.Ptr(), skills.Ptr() + skills.Count());
}

} // namespace

// Decks worked out apart from the program, with the minimal-standard generator, for the
// sample lists and seed 1234.
TEST_F(ConstSealedDeckTest, KnownDecks) {
    struct Case {
        uint32_t size, profession;
        std::vector<uint32_t> deck;
    };
    // The last two rows also show pools running dry. Profession 3 asks for 16 regular skills but
    // the sample list has ten, so all ten appear. Profession 4 asks for 19 after its fixed skill
    // and gets 11: five from list A and six from the sample list. It then gets three elites of the
    // five asked for.
    const Case cases[] = {
        // Fixed skill, a guaranteed pick from list A and from list B, three draws, two elites.
        {8, 7, {814, 1024, 780, 702, 708, 1026, 791, 793}},
        // No fixed skill: the whole regular list in drawn order, then four elites (seed r15).
        {20, 3, {304, 303, 307, 309, 305, 308, 301, 306, 302, 300, 395, 394, 393, 390}},
        {20, 4, {115, 1351, 402, 401, 403, 400, 85, 84, 83, 404, 805, 405, 490, 491, 492}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Build(1234, c.size, c.profession, false), c.deck) << c.profession;
    // Leaving out the elite pack must not disturb the regular one, since they use separate seeds.
    EXPECT_EQ(Build(1234, 8, 7, true), std::vector<uint32_t>({814, 1024, 780, 702, 708, 1026}));
}

TEST_F(ConstSealedDeckTest, WholeDeckIsEveryProfessionInOrderThenTheCommonSkills) {
    const std::vector<uint32_t> all = Build(99, 20, SEALED_DECK_ALL_PROFESSIONS, false);
    const std::vector<uint32_t> seven = Build(99, 20, 7, false);
    // This must stop the test on failure: the three-iterator std::equal below would read past a
    // shorter whole deck.
    ASSERT_GT(all.size(), seven.size());
    // Profession 7 is built first, so its deck is the beginning of the whole one.
    EXPECT_TRUE(std::equal(seven.begin(), seven.end(), all.begin()));
    EXPECT_EQ(all[all.size() - 2], 0u);
    EXPECT_EQ(all.back(), 2u);
    EXPECT_EQ(Build(99, 20, SEALED_DECK_ALL_PROFESSIONS, false), all);
    EXPECT_NE(Build(100, 20, 7, false), seven);
    EXPECT_EQ(Build(99, 20, 0, false), std::vector<uint32_t>({0, 2}));
    EXPECT_TRUE(Build(0, 20, SEALED_DECK_ALL_PROFESSIONS, false).empty());
    EXPECT_TRUE(Build(99, 20, 12, false).empty());
}

TEST_F(ConstSealedDeckTest, ContainsAgreesWithTheBuiltDeck) {
    for (uint32_t seed : {1u, 1234u, 0xDEADBEEFu}) {
        for (uint32_t profession : {3u, 4u, 7u}) {
            const std::vector<uint32_t> regular = Build(seed, 20, profession, true);
            const std::vector<uint32_t> whole = Build(seed, 20, profession, false);
            // The regular part comes first in a built deck, so whatever follows its length is the
            // elite part.
            const std::vector<uint32_t> elite(whole.begin() + regular.size(), whole.end());
            std::vector<uint32_t> candidates = whole;
            // Adds a hundred ids around the profession's sample skills, for example 300 to 399 for
            // profession 3, so that skills left undrawn are tested too.
            for (uint32_t s = profession * 100; s < profession * 100 + 100; ++s)
                candidates.push_back(s);
            // 1024 is in profession 7's list A, so it can be drawn there but lies outside the
            // hundred ids above.
            candidates.push_back(1024);
            for (uint32_t skill : candidates) {
                const bool inRegular = std::count(regular.begin(), regular.end(), skill) != 0;
                const bool inElite = std::count(elite.begin(), elite.end(), skill) != 0;
                EXPECT_EQ(ConstSealedDeckContainsSkill(skill, seed, profession, false), inRegular)
                    << seed << " " << profession << " " << skill;
                EXPECT_EQ(ConstSealedDeckContainsSkill(skill, seed, profession, true), inElite)
                    << seed << " " << profession << " " << skill;
            }
        }
    }
    EXPECT_TRUE(ConstSealedDeckContainsSkill(3000, 0, 3, false));
    EXPECT_TRUE(ConstSealedDeckContainsSkill(2, 5, 0, false));
    EXPECT_FALSE(ConstSealedDeckContainsSkill(1, 5, 0, false));
    EXPECT_FALSE(ConstSealedDeckContainsSkill(1, 5, 11, false));
    // A profession's fixed skill is in its regular part, never in its elite pack.
    EXPECT_TRUE(ConstSealedDeckContainsSkill(814, 5, 7, false));
    EXPECT_FALSE(ConstSealedDeckContainsSkill(814, 5, 7, true));
    // SKILLS fills profession 3's fixed list as a placeholder and must not be reported as a skill
    // in the deck.
    EXPECT_FALSE(ConstSealedDeckContainsSkill(SKILLS, 5, 3, false));
}

TEST_F(ConstSealedDeckTest, PackSizesAndMaps) {
    struct Case {
        uint32_t size, profession, regular, elite;
    };
    // Size 12 gives 12 / 4 = 3 elites and 9 regular; size 1 rounds down to no elites. Professions
    // 0 and 11 are refused and give zero for both.
    const Case cases[] = {{20, 1, 17, 3},  {20, 2, 19, 4}, {20, 4, 20, 5},
                          {20, 10, 17, 3}, {12, 3, 9, 3},  {1, 2, 1, 0},
                          {0, 5, 0, 0},    {20, 0, 0, 0},  {20, 11, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConstSealedDeckRegularCount(c.size, c.profession), c.regular)
            << c.size << " " << c.profession;
        EXPECT_EQ(ConstSealedDeckEliteCount(c.size, c.profession), c.elite)
            << c.size << " " << c.profession;
    }
    // A deck smaller than the fixed skills draws nothing more.
    EXPECT_EQ(Build(7, 1, 2, true), std::vector<uint32_t>({446, 3068}));
    for (uint32_t m : {796u, 823u, 830u, 836u})
        EXPECT_TRUE(ConstSealedDeckMapUsesDeck(m)) << m;
    // These values sit just outside the accepted ones; 721 also shows that a map allowing all
    // skills is not a deck map.
    for (uint32_t m : {795u, 797u, 822u, 837u, 721u})
        EXPECT_FALSE(ConstSealedDeckMapUsesDeck(m)) << m;
    for (uint32_t m : {721u, 723u, 725u})
        EXPECT_TRUE(ConstSealedDeckMapAllowsAll(m)) << m;
    for (uint32_t m : {720u, 726u, 796u})
        EXPECT_FALSE(ConstSealedDeckMapAllowsAll(m)) << m;
}
