/*
 * Checks the script index at the range edges, and the letter test and ASCII case mapping over
 * every 16-bit code unit.
 */
#include "base/rtl/char.h"

#include <gtest/gtest.h>

TEST(CharTest, ScriptOfEveryRangeBoundary) {
    // {code unit, script}: each range's first and last unit, and the units just outside.
    const struct {
        char16_t ch;
        int script;
    } cases[] = {
        {0x0000, 0},  {0x001F, 0},  {0x0020, 1},  {0x0041, 1},  {0x007E, 1},  {0x007F, -1},
        {0x00A0, -1}, {0x00A1, 2},  {0x017F, 2},  {0x0180, -1}, {0x0390, -1}, {0x0391, 3},
        {0x045F, 3},  {0x0460, -1}, {0x200F, -1}, {0x2010, 4},  {0x20B5, 4},  {0x20B6, -1},
        {0x20FF, -1}, {0x2100, 5},  {0x266A, 5},  {0x266B, -1}, {0x2FFF, -1}, {0x3000, 6},
        {0x301F, 6},  {0x3020, -1}, {0x3040, -1}, {0x3041, 7},  {0x3094, 7},  {0x3095, -1},
        {0x30A0, -1}, {0x30A1, 8},  {0x30FE, 8},  {0x30FF, -1}, {0x3104, -1}, {0x3105, 9},
        {0x3129, 9},  {0x312A, -1}, {0x3130, -1}, {0x3131, 10}, {0x318E, 10}, {0x318F, -1},
        {0x4DFF, -1}, {0x4E00, 11}, {0x9FA5, 11}, {0x9FA6, -1}, {0xABFF, -1}, {0xAC00, 12},
        {0xD7A3, 12}, {0xD7A4, -1}, {0xF8FF, -1}, {0xF900, 13}, {0xFA6A, 13}, {0xFA6B, -1},
        {0xFF00, -1}, {0xFF01, 14}, {0xFF64, 14}, {0xFF65, 15}, {0xFF9F, 15}, {0xFFA0, -1},
        {0xFFDF, -1}, {0xFFE0, 16}, {0xFFE6, 16}, {0xFFE7, -1}, {0xFFFF, -1},
    };
    // Two pairs of neighbouring ranges touch without a gap, 0x1F with 0x20 and 0xFF64 with 0xFF65;
    // there the index has to step by one between consecutive units.
    for (const auto& c : cases)
        EXPECT_EQ(CharGetScript(c.ch), c.script) << std::hex << unsigned(c.ch);
}

// The ranges are written out again here, so a change to the table in the code alone makes some
// unit disagree and fails the test.
TEST(CharTest, LettersAreExactlyTheTabledRanges) {
    const char16_t ranges[][2] = {
        {0x41, 0x5A},     {0x61, 0x7A},     {0xC0, 0x17F},    {0x391, 0x45F},   {0x3041, 0x3094},
        {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
        {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
    };
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
        bool want = false;
        for (const auto& r : ranges)
            want = want || (ch >= r[0] && ch <= r[1]);
        ASSERT_EQ(CharIsLetter(char16_t(ch)), want) << std::hex << ch;
    }
    EXPECT_TRUE(CharIsLetter(0x00D7));
    EXPECT_TRUE(CharIsLetter(0x00F7));
    EXPECT_FALSE(CharIsLetter(u'0'));
    EXPECT_TRUE(CharIsLetter(0xFF21));
}

TEST(CharTest, AsciiCaseMapsOnlyAsciiLetters) {
    for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
        const char16_t c = char16_t(ch);
        // Upper and lower case differ by 32 in ASCII: 'A' is 65 and 'a' is 97.
        const char16_t lower = (ch >= 'A' && ch <= 'Z') ? char16_t(ch + 32) : c;
        const char16_t upper = (ch >= 'a' && ch <= 'z') ? char16_t(ch - 32) : c;
        ASSERT_EQ(CharToLowerAscii(c), lower) << std::hex << ch;
        ASSERT_EQ(CharToUpperAscii(c), upper) << std::hex << ch;
    }
    // U+00C0 has a lower-case form, U+00E0, but lies outside A to Z and so comes back unchanged.
    EXPECT_EQ(CharToLowerAscii(0x00C0), 0x00C0);
}
