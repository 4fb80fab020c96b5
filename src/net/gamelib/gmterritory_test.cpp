/*
 * Checks the territory groups, the district languages and the access masks against literal tables,
 * including territories outside the valid range.
 */
#include "net/gamelib/gmterritory.h"

#include <gtest/gtest.h>

#include <vector>

// Equal numbers are not enough: 7 and 7 are out of range and give false, as does -1, which is not
// the default-group value -2.
TEST(GmTerritoryTest, SameGroup) {
    const struct {
        int territory, other;
        bool same;
    } cases[] = {
        {3, 4, true},  {0, 4, true},   {4, 5, false},  {5, 5, true},   {6, 6, true},
        {5, 6, false}, {5, -2, false}, {6, -2, false}, {0, -2, true},  {4, -2, true},
        {7, 7, false}, {7, -2, false}, {0, 7, false},  {0, -1, false}, {-1, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerritorySameGroup(c.territory, c.other), c.same)
            << c.territory << "," << c.other;
}

TEST(GmTerritoryTest, DistrictLanguages) {
    EXPECT_EQ(GmDistrictLanguage(2, 6), 0u);
    EXPECT_EQ(GmDistrictLanguage(2, 9), 9u);
    EXPECT_EQ(GmDistrictLanguage(2, 10), 10u);
    // Language 2 is in the multilingual list, but territory 0 still falls back to 0.
    EXPECT_EQ(GmDistrictLanguage(0, 2), 0u);
    EXPECT_EQ(GmDistrictLanguage(5, 3), 0u);
    unsigned count = 0;
    const uint32_t* list = GmDistrictLanguageList(2, &count);
    EXPECT_EQ(std::vector<uint32_t>(list, list + count),
              (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    // Unknown territories get the English list, never an empty one.
    for (int t : {0, 1, 3, 4, 5, 6, 7, -1}) {
        list = GmDistrictLanguageList(t, &count);
        EXPECT_EQ(std::vector<uint32_t>(list, list + count), std::vector<uint32_t>{0}) << t;
    }
}

TEST(GmTerritoryTest, AccessMasksWidenOnlyWithBit62) {
    const uint64_t bit62 = 1ull << 62;
    const struct {
        uint64_t first, second;
        uint32_t kind;
        // 0x100020000 is bits 32 and 17. Kind 11 lies between the two special kinds yet takes the
        // wide branch, and bits already set survive: 0x40 | 0x3F = 0x7F.
        uint64_t wantFirst, wantSecond;
    } cases[] = {
        {0x100, 0x5, 0, 0x100, 0x5},
        {bit62, 0, 12, bit62 | 0x2D, 0},
        {bit62, 0, 10, bit62 | 0x2D, 0},
        {bit62, 0, 0, bit62 | 0x3F, 0x100020000ull},
        {bit62 | 0x40, 0x1, 11, bit62 | 0x7F, 0x100020001ull},
    };
    for (const auto& c : cases) {
        uint64_t first = c.first, second = c.second;
        GmAccountAccessExpand(&first, &second, c.kind);
        EXPECT_EQ(first, c.wantFirst) << c.kind;
        EXPECT_EQ(second, c.wantSecond) << c.kind;
    }
}
