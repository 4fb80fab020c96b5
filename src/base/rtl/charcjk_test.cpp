#include "base/rtl/charcjk.h"

#include <gtest/gtest.h>

#include <map>

TEST(CharCjkTest, EdgesOfTheBlock) {
    struct Case {
        uint32_t codePoint, mask;
    } const cases[] = {
        {0x4DFF, 0},    {0x4E00, 0x55}, {0x4E02, 0x80}, {0x4E0C, 0x40},
        {0x4E0E, 0x54}, {0x9FA6, 0},    {0, 0},         {0x41, 0},
        {0xAC00, 0},    {0xF900, 0},    {0x20000, 0},   {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharCjkLanguageMask(c.codePoint), c.mask) << std::hex << c.codePoint;
    EXPECT_NE(CharCjkLanguageMask(0x9FA5), 0u);
}

TEST(CharCjkTest, FirstEntries) {
    const uint32_t first[16] = {0x55, 0x55, 0x80, 0x55, 0x80, 0x80, 0x80, 0x55,
                                0x55, 0x55, 0x55, 0x55, 0x40, 0x55, 0x54, 0x80};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(CharCjkLanguageMask(CHAR_CJK_FIRST + i), first[i]) << i;
}

TEST(CharCjkTest, BitCountsAndCommonestValues) {
    const unsigned bitCounts[8] = {4620, 1794, 2966, 3390, 6035, 0, 6763, 14139};
    unsigned counts[8] = {};
    std::map<uint32_t, unsigned> values;
    for (uint32_t cp = CHAR_CJK_FIRST; cp <= CHAR_CJK_LAST; ++cp) {
        const uint32_t mask = CharCjkLanguageMask(cp);
        ASSERT_LT(mask, 0x100u);
        for (int bit = 0; bit < 8; ++bit)
            counts[bit] += (mask >> bit) & 1;
        ++values[mask];
        // Every ideograph is in GB 2312 or outside it, never both.
        EXPECT_EQ(((mask >> 6) & 1) + ((mask >> 7) & 1), 1u) << std::hex << cp;
    }
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(counts[bit], bitCounts[bit]) << "bit " << bit;
    EXPECT_EQ(values[0x80], 9999u);
    EXPECT_EQ(values[0x40], 2551u);
    EXPECT_EQ(values[0x55], 1673u);
    // Those three are the commonest values.
    for (const auto& [value, count] : values)
        if (value != 0x80 && value != 0x40 && value != 0x55) {
            EXPECT_LT(count, 1673u) << std::hex << value;
        }
}

// Ideographs of each region's everyday sets, with the masks the chat validation uses:
// Korean 0x03, the common set 0x10, Japanese 0x0C, Chinese 0xC0.
TEST(CharCjkTest, RegionsAcceptTheirOwnIdeographs) {
    struct Case {
        uint32_t ch;
        uint32_t accepted; // the masks that must meet it
        uint32_t refused;
    } const cases[] = {
        {0x65E5 /* 日 */, 0x03 | 0x0C | 0xC0, 0},
        {0x56FD /* 国 */, 0x0C | 0xC0, 0x03},     // the simplified form is no Korean hanja
        {0x570B /* 國 */, 0x03 | 0x0C | 0xC0, 0}, // the traditional one is
        {0x4E0E /* 与 */, 0x0C | 0x10 | 0xC0, 0x03},
        {0x4E0C /* 丌 */, 0xC0, 0x03 | 0x0C | 0x10},
        {0x7551 /* 畑 */, 0x0C | 0xC0, 0}, // a kanji made in Japan
    };
    for (const Case& c : cases) {
        const uint32_t mask = CharCjkLanguageMask(c.ch);
        for (uint32_t region : {0x03u, 0x0Cu, 0x10u, 0xC0u}) {
            if (c.accepted & region) {
                EXPECT_NE(mask & region, 0u) << std::hex << uint32_t(c.ch) << " " << region;
            }
            if (c.refused & region) {
                EXPECT_EQ(mask & region, 0u) << std::hex << uint32_t(c.ch) << " " << region;
            }
        }
    }
}
