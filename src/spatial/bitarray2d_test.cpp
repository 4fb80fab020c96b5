/*
 * Checks the 2-bit table through its raw words and through its cell calls. The first tests pin
 * down growth, cell layout and level iteration; a random run then compares the table with a plain
 * byte matrix, and a death test covers a missing level.
 */
#include "spatial/bitarray2d.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(BitArray2dTest, NewTableGrowsRowsAndLevelsWithZeros) {
    CBitArray2d t;
    EXPECT_EQ(t.RowCount(), 0u);
    t.SetRowCount(0);
    EXPECT_EQ(t.RowCount(), 1u);
    EXPECT_EQ(t.GetLevel(0)[0], 0u);
    t.SetLevelCount(0);
    EXPECT_EQ(t.LevelCount(), 1u);

    t.SetRowCount(4);
    // A value planted in the old rows shows whether later growth keeps them, while the new rows
    // must read zero.
    t.GetLevel(0)[4] = 0xDEADBEEF;
    t.SetLevelCount(2);
    ASSERT_EQ(t.LevelCount(), 3u);
    for (unsigned k = 1; k < 3; ++k)
        for (unsigned r = 0; r < 5; ++r)
            EXPECT_EQ(t.GetLevel(k)[r], 0u) << k << " " << r;
    t.GetLevel(2)[1] = 7;
    t.SetRowCount(9);
    EXPECT_EQ(t.RowCount(), 10u);
    EXPECT_EQ(t.GetLevel(0)[4], 0xDEADBEEFu);
    EXPECT_EQ(t.GetLevel(2)[1], 7u);
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned r = 5; r < 10; ++r)
            EXPECT_EQ(t.GetLevel(k)[r], 0u) << k << " " << r;
}

TEST(BitArray2dTest, CellSitsInItsLevelWordAndBits) {
    CBitArray2d t;
    // Index 17 needs 18 rows and level 17 / 16 = 1. Column 17 is the second cell of that level,
    // hence the shift by 2.
    t.Grow(17);
    t.Set(3, 17, 2);
    EXPECT_EQ(t.GetLevel(1)[3], 2u << 2); // bits 2 and 3 of word 3 of level 1
    EXPECT_EQ(CBitArray2d::CellMask(17), 0xCu);
    EXPECT_EQ(t.GetLevel(0)[3], 0u);
}

TEST(BitArray2dTest, NextLevelVisitsEveryLevelThenNull) {
    CBitArray2d t;
    t.SetRowCount(0);
    t.SetLevelCount(2);
    std::vector<uint32_t*> seen;
    CBitArray2d::Level* it = nullptr;
    while (uint32_t* words = t.NextLevel(&it))
        seen.push_back(words);
    ASSERT_EQ(seen.size(), 3u);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(seen[k], t.GetLevel(k));
}

TEST(BitArray2dTest, MatchesBruteForceTableUnderRandomGrowthAndWrites) {
    // The fixed seed makes a failure repeatable. Indices up to 69 spread over five levels.
    std::mt19937 rng(20);
    CBitArray2d t;
    std::vector<std::vector<uint8_t>> ref;
    unsigned size = 0;
    for (int step = 0; step < 4000; ++step) {
        unsigned i = rng() % 70;
        // Size starts at 0, so the first step always grows and the modulo below never divides by
        // zero.
        if (i >= size) {
            t.Grow(i);
            size = i + 1;
            ref.resize(size);
            for (auto& row : ref)
                row.resize(size);
        }
        unsigned r = rng() % size, c = rng() % size, v = rng() % 4;
        t.Set(r, c, v);
        ref[r][c] = uint8_t(v);
        unsigned qr = rng() % size, qc = rng() % size;
        ASSERT_EQ(t.Get(qr, qc), ref[qr][qc]) << qr << "," << qc;
    }
    for (unsigned r = 0; r < size; ++r)
        for (unsigned c = 0; c < size; ++c)
            ASSERT_EQ(t.Get(r, c), ref[r][c]);
}

TEST(BitArray2dDeathTest, MissingLevelAsserts) {
    CBitArray2d t;
    // A fresh table has level 0 alone.
    EXPECT_DEATH(t.GetLevel(1), "array");
}
