/*
 * Exercises the announcement rules as plain functions: parsing flag lists, building the player's
 * mask, matching flags against it, opening dated windows and finding rotation entries. Most tests
 * walk a table whose rows are independent cases, and Utc turns calendar dates into the seconds
 * that ActMotdDated takes. No fixture or shared state is involved, so the tests can run in any
 * order.
 */
#include "qv/ui/account/actmotd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace actmotdtest {

// Sums whole years, then whole months, then the days before d, so 1 January 1970 at 0:00 gives 0.
// For 1 March 1970 that is 31 + 28 = 59 days, or 5,097,600 seconds. Months and days count from 1,
// and a year before 1970 adds no years.
int64_t Utc(int64_t y, uint32_t m, uint32_t d, uint32_t h, uint32_t min = 0) {
    // Days since 1970 by counting: small ranges only.
    static const uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t total = 0;
    for (int64_t year = 1970; year < y; ++year)
        total += (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    // The bracketed test yields 0 or 1, so a leap day is added only once February has fully
    // passed.
    for (uint32_t month = 1; month < m; ++month)
        total += days[month - 1] + (month == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
    total += d - 1;
    return total * 86400 + int64_t(h) * 3600 + int64_t(min) * 60;
}

TEST(ActMotdFlags, TokensOrTheirFlagsAndUnknownOnesStop) {
    // Names match without regard to case, and a comma does not separate tokens, so the last row is
    // one unknown token.
    const struct {
        const char16_t* list;
        bool ok;
        uint32_t flags;
        const char16_t* bad;
    } cases[] = {
        {nullptr, true, 0, u""},
        {u"", true, 0, u""},
        {u"LangEnglish", true, 0x1, u""},
        {u"langenglish\tLOCEUROPE  LangRussian", true, 0x40401, u""},
        {u"\"LocCHN\" LangJPN", true, 0x400100, u""},
        {u"LangCHT LocCHT LocCHS LocJPN LocKorea LocAmerica", true, 0x3B0040, u""},
        {u"LangEnglish LangKlingon LocEurope", false, 0, u"LangKlingon"},
        {u"LangEnglish,LocEurope", false, 0, u"LangEnglish,LocEurope"},
    };
    for (const auto& c : cases) {
        // Both outputs start with junk, which shows that a null or empty list really writes 0 and
        // that success clears the bad-token text.
        uint32_t flags = 0xDEAD;
        char16_t bad[64] = {u'x'};
        EXPECT_EQ(ActMotdParseFlags(c.list, &flags, bad, 64), c.ok);
        // On failure the flags are left unchecked, so callers should not rely on them.
        if (c.ok) {
            EXPECT_EQ(flags, c.flags);
        }
        EXPECT_EQ(std::u16string(bad), c.bad);
    }
}

TEST(ActMotdFlags, LongTokensAreCutAndStillUnknown) {
    // The 5000-character token is far longer than ACT_MOTD_TOKEN_CHARS. The buffer of 8 then holds
    // 7 characters and the terminator.
    std::u16string list(5000, u'L');
    list = u"LangEnglish " + list;
    uint32_t flags = 0;
    char16_t bad[8] = {};
    EXPECT_FALSE(ActMotdParseFlags(list.c_str(), &flags, bad, 8));
    EXPECT_EQ(std::u16string(bad), u"LLLLLLL");
}

TEST(ActMotdFilter, MaskAndMatching) {
    // Territory bits start at bit 16 and language bits at bit 0: territory 2 with language 3 gives
    // 0x40000 | 0x8. Territory 7 and language 11 are the first values past the known ones, and of
    // the negative territories tried only -1 maps to 0.
    EXPECT_EQ(ActMotdMask(-1, 0), 0x10001u);
    EXPECT_EQ(ActMotdMask(2, 3), 0x40008u);
    EXPECT_EQ(ActMotdMask(6, 10), 0x400400u);
    EXPECT_EQ(ActMotdMask(7, 11), 0u);
    EXPECT_EQ(ActMotdMask(-5, 2), 0x4u);
    const uint32_t europeGerman = ActMotdMask(2, 3);
    const struct {
        uint32_t exact, partial;
        bool shown;
    } cases[] = {
        {0, 0, true},              // no condition: everyone
        {0x40000, 0, true},        // Europe
        {0x40008, 0, true},        // Europe and German
        {0x40004, 0, false},       // Europe and French
        {0, 0x4 | 0x8, true},      // French or German
        {0, 0x4 | 0x10, false},    // French or Italian
        {0x10000, 0x8, false},     // America and German
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActMotdAccepts(c.exact, c.partial, europeGerman), c.shown)
            << c.exact << " " << c.partial;
}

TEST(ActMotdDates, WindowsHoldTheMomentOnlyInside) {
    const struct {
        int64_t now;
        std::vector<uint32_t> headers;
    } cases[] = {
        {Utc(2026, 12, 31, 12), {99859}},                // the new year's window from December
        {Utc(2027, 1, 1, 12), {99859}},                  // its own entry holds 1 January
        {Utc(2027, 1, 2, 20), {}},                       // end is exclusive
        {Utc(2026, 1, 24, 20), {}},                      // start is exclusive
        {Utc(2026, 1, 24, 20, 1), {99835}},
        {Utc(2026, 4, 16, 0), {99841, 99843}},           // overlapping windows in table order
        {Utc(2026, 10, 20, 0), {99855, 99853}},
        {Utc(2026, 5, 20, 0), {}},
    };
    for (const auto& c : cases) {
        ActMotdTexts texts[ACT_MOTD_DATED];
        const uint32_t n = ActMotdDated(c.now, texts, ACT_MOTD_DATED);
        // Comparing whole vectors checks the order as well as the set of announcements.
        std::vector<uint32_t> headers;
        for (uint32_t i = 0; i < n; ++i)
            headers.push_back(texts[i].header);
        EXPECT_EQ(headers, c.headers) << c.now;
    }
    // Two windows are open at this moment, yet the result is 1: the count is capped by max and
    // does not tell how many matched.
    ActMotdTexts one[1];
    EXPECT_EQ(ActMotdDated(Utc(2026, 4, 16, 0), one, 1), 1u);
}

TEST(ActMotdRotations, KeysFindTheirTexts) {
    ActMotdTexts t{};
    ASSERT_TRUE(ActMotdRotationA(128, &t));
    EXPECT_EQ(t.header, 100085u);
    EXPECT_EQ(t.body, 100086u);
    ASSERT_TRUE(ActMotdRotationB(30, &t));
    EXPECT_EQ(t.header, 100061u);
    EXPECT_FALSE(ActMotdRotationA(28, &t));
    EXPECT_FALSE(ActMotdRotationB(0xFFFFFFFF, &t));
}

} // namespace actmotdtest
} // namespace
