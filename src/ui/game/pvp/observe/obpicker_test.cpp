/*
 * Drives the picker with scripted random numbers and checks the order of picks, exclusion, list
 * changes and the empty case. The fixture installs fake services because shuffling draws its
 * numbers through ObSvc(). Most checks go through Pick, while a few read the pool, history and
 * position directly.
 */
#include "ui/game/pvp/observe/obpicker.h"

#include "ui/game/pvp/observe/ob_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {
namespace obpickertest {

using obtest::s_world;

// A key list written in place.
struct Keys {
    // Lets a test pass a braced list where the picker expects a CArray; an empty list is allowed.
    Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t k : keys)
            array.Add(k);
    }
    operator const CArray<uint32_t>&() const { return array; }
    CArray<uint32_t> array;
};
std::vector<uint32_t> Picks(CObGamePicker& picker, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(picker.Pick());
    return out;
}

class ObPickerTest : public ::testing::Test {
  protected:
    // A fresh world for each test, so scripted numbers left over from one cannot steer the next.
    void SetUp() override {
        s_world = obtest::World{};
        ObSvcInstall(&obtest::s_fakeSvc);
    }
    void TearDown() override { ObSvcInstall(nullptr); }
    CObGamePicker m_picker;
};

TEST_F(ObPickerTest, EveryGameOnceBeforeAnyAgainAndNeverTwiceInARow) {
    s_world.randoms = {7, 3, 11, 5, 2, 9, 4, 8, 1, 6, 10, 12, 13, 14, 15, 16, 17, 18};
    // Four picks empty the pool; the twelve after them come from the history and cross its
    // reshuffles.
    m_picker.Update(Keys({}), Keys({10, 20, 30, 40}));
    const std::vector<uint32_t> first = Picks(m_picker, 4);
    EXPECT_EQ(std::set<uint32_t>(first.begin(), first.end()), (std::set<uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(m_picker.Pool().Count(), 0u);
    std::vector<uint32_t> all = first;
    for (uint32_t k : Picks(m_picker, 12))
        all.push_back(k);
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_NE(all[i], 0u) << i;
        EXPECT_NE(all[i], all[i - 1]) << i;
    }
}

TEST_F(ObPickerTest, TwoGamesAlternate) {
    m_picker.Update(Keys({}), Keys({1, 2}));
    const std::vector<uint32_t> picks = Picks(m_picker, 8);
    for (size_t i = 1; i < picks.size(); ++i) {
        ASSERT_NE(picks[i], 0u);
        EXPECT_NE(picks[i], picks[i - 1]) << i;
    }
}

TEST_F(ObPickerTest, CollapsedGamesAreNeverPicked) {
    struct Case {
        std::vector<uint32_t> collapsed, expanded;
        uint32_t only; // the one pickable game, 0 for none
    } cases[] = {
        {{1, 2}, {}, 0},
        {{2}, {1}, 1},
        {{3, 1}, {2}, 2},
    };
    // Each case has its own picker, because a kept last pick or history would change the answers.
    // The case with 3 before 1 also shows that unsorted exclusions work.
    for (const Case& c : cases) {
        CObGamePicker picker;
        Keys collapsed({}), expanded({});
        for (uint32_t k : c.collapsed)
            collapsed.array.Add(k);
        for (uint32_t k : c.expanded)
            expanded.array.Add(k);
        picker.Update(collapsed, expanded);
        const uint32_t first = picker.Pick();
        EXPECT_EQ(first, c.only);
        // A lone game is not picked twice in a row; nothing collapsed ever comes up.
        EXPECT_EQ(picker.Pick(), 0u);
    }
    // Collapsing after the pool was filled keeps the game out until it is expanded again.
    m_picker.Update(Keys({}), Keys({5, 6}));
    // Exclusion only hides the keys. 5 and 6 remain in the pool, which is why 5 can come up as
    // soon as it is no longer excluded.
    m_picker.SetExcluded(Keys({5, 6}));
    EXPECT_EQ(m_picker.Pick(), 0u);
    m_picker.SetExcluded(Keys({6}));
    EXPECT_EQ(m_picker.Pick(), 5u);
}

TEST_F(ObPickerTest, GamesThatLeaveTheListLeaveThePicker) {
    m_picker.Update(Keys({}), Keys({1, 2, 3, 4}));
    const std::vector<uint32_t> picked = Picks(m_picker, 2);
    // One key already picked stays and 9 is new, so the history should keep the first and the pool
    // should hold only 9.
    m_picker.Update(Keys({}), Keys({picked[1], 9}));
    std::set<uint32_t> left;
    for (uint32_t i = 0; i < m_picker.Pool().Count(); ++i)
        left.insert(m_picker.Pool()[i]);
    for (uint32_t i = 0; i < m_picker.History().Count(); ++i)
        left.insert(m_picker.History()[i]);
    EXPECT_EQ(left, (std::set<uint32_t>{picked[1], 9}));
    EXPECT_EQ(m_picker.Pick(), 9u); // the new game comes before any repeat
}

TEST_F(ObPickerTest, AShrunkHistoryKeepsItsPositionInside) {
    // Three draws go to the pool's shuffle and three to the history's. With zeros, a history {a,
    // b, c} becomes {b, c, a}, so the fourth pick is a, at position 2.
    s_world.randoms = {0, 0, 0, 0, 0, 0};
    m_picker.Update(Keys({}), Keys({1, 2, 3}));
    Picks(m_picker, 4); // the pool is spent and the walk through the history has begun
    ASSERT_EQ(m_picker.History().Count(), 3u);
    const uint32_t position = m_picker.HistoryPosition();
    // Keep only the first game picked: the position moves back with what went before it.
    CArray<uint32_t> keep;
    keep.Add(m_picker.History()[0]);
    m_picker.Update(Keys({}), keep);
    EXPECT_EQ(m_picker.History().Count(), 1u);
    // The position drops from 2 to 1, equal to the new count; the next Pick steps down to 0 before
    // it reads.
    EXPECT_LE(m_picker.HistoryPosition(), position);
    for (int i = 0; i < 4; ++i) {
        const uint32_t key = m_picker.Pick();
        // The lone game may come up once, as it was not the last pick, and after that the answer
        // is 0.
        EXPECT_TRUE(key == 0 || key == m_picker.History()[0]);
        EXPECT_LT(m_picker.HistoryPosition(), m_picker.History().Count());
    }
}

TEST_F(ObPickerTest, NothingToPickGivesNoGame) {
    EXPECT_EQ(m_picker.Pick(), 0u);
    // An update with empty lists must behave like a picker that was never filled.
    m_picker.Update(Keys({}), Keys({}));
    EXPECT_EQ(m_picker.Pick(), 0u);
}

} // namespace obpickertest
} // namespace
