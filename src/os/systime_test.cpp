/*
 * Checks the calendar conversions in both directions against fixed file times, then the
 * clock-format pictures, the GUIDs and the names. Expected values are fixed where the result
 * depends only on the input. Where it depends on the machine or the user, only its form and bounds
 * are checked. The local-time test changes the process's time zone and puts it back at the end.
 */
#include "os/systime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// One moment in both forms, used to test the split and the join. The row for 1900 lies before 1970
// and just after a February without a leap day.
struct DescCase {
    uint64_t fileTime;
    OsTimeDesc desc;
};

// File times from the calendar (seconds since 1970 plus 11,644,473,600, in 100-ns units).
constexpr DescCase s_cases[] = {
    {0, {1601, 1, 1, 1, 0, 0, 0}},
    {116444736000000000ull, {1970, 1, 1, 4, 0, 0, 0}},
    {94405861230000000ull, {1900, 3, 1, 4, 1, 2, 3}},
    {125963012960000000ull, {2000, 2, 29, 2, 12, 34, 56}},
    {134416799990000000ull, {2026, 12, 13, 0, 23, 59, 59}},
};

void ExpectDesc(const OsTimeDesc& got, const OsTimeDesc& want, uint64_t fileTime) {
    EXPECT_EQ(got.year, want.year) << fileTime;
    EXPECT_EQ(got.month, want.month) << fileTime;
    EXPECT_EQ(got.day, want.day) << fileTime;
    EXPECT_EQ(got.weekday, want.weekday) << fileTime;
    EXPECT_EQ(got.hour, want.hour) << fileTime;
    EXPECT_EQ(got.minute, want.minute) << fileTime;
    EXPECT_EQ(got.second, want.second) << fileTime;
}

TEST(OsTimeDescTest, FileTimesSplitAndJoinByTheCalendar) {
    for (const DescCase& c : s_cases) {
        OsTimeDesc desc;
        // The largest fraction that still belongs to the same second; one unit more would be the
        // next.
        TimeToDesc(c.fileTime + 9999999, &desc); // fractions of a second are dropped
        ExpectDesc(desc, c.desc, c.fileTime);
        OsTimeDesc withWrongWeekday = c.desc;
        withWrongWeekday.weekday = 6; // ignored
        // The join must give back the file time without the fraction, whatever the weekday says.
        EXPECT_EQ(OsDescToFileTime(&withWrongWeekday), c.fileTime);
    }
}

TEST(OsTimeDescTest, InvalidRecordsGiveZero) {
    const OsTimeDesc invalid[] = {
        {1900, 2, 29, 0, 0, 0, 0}, // 1900 is not a leap year
        {2001, 2, 29, 0, 0, 0, 0}, {2000, 13, 1, 0, 0, 0, 0}, {2000, 0, 1, 0, 0, 0, 0},
        {2000, 4, 31, 0, 0, 0, 0}, {2000, 1, 0, 0, 0, 0, 0},  {2000, 1, 1, 0, 24, 0, 0},
        {2000, 1, 1, 0, 0, 60, 0}, {2000, 1, 1, 0, 0, 0, 60}, {1600, 12, 31, 0, 0, 0, 0},
        {30828, 1, 1, 0, 0, 0, 0},
    };
    // Each record breaks a single rule, so a row that passes points at the check that is missing.
    // The years 1600 and 30828 lie just outside the range.
    for (const OsTimeDesc& d : invalid)
        EXPECT_EQ(OsDescToFileTime(&d), 0u) << d.year << "-" << d.month << "-" << d.day;
    EXPECT_EQ(OsDescToFileTime(nullptr), 0u);
    // 2000 is divisible by 400 and so is a leap year, unlike 1900.
    const OsTimeDesc leap = {2000, 2, 29, 0, 0, 0, 0};
    EXPECT_NE(OsDescToFileTime(&leap), 0u);
}

TEST(OsTimeDescTest, LocalTimeUsesTheZoneOffset) {
    const char* saved = std::getenv("TZ");
    // Copied at once, since setenv may invalidate the pointer that getenv returned.
    const std::string old = saved ? saved : "";
    setenv("TZ", "XST-2", 1); // two hours east of UTC, no daylight saving
    // Makes the C library take up the new zone before the conversion relies on it.
    tzset();
    OsTimeDesc desc;
    TimeToLocalDesc(134416799990000000ull, &desc); // 2026-12-13 23:59:59 UTC
    // Two hours later is past midnight, so the day and the weekday move on as well as the hour.
    ExpectDesc(desc, {2026, 12, 14, 1, 1, 59, 59}, 0);
    // Restores the zone, or its absence, for the tests that follow in this process.
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(OsTimeDescTest, NullRecordIsFatal) {
    // The call runs in a child process, which must die with the assertion's text in its output.
    EXPECT_DEATH(TimeToDesc(0, nullptr), "desc");
}

TEST(OsTimeFormatTest, FlagsFromTheTimePicture) {
    struct Case {
        const char* format; // the C library's
        const char* picture;
        uint32_t flags;
    };
    const Case cases[] = {
        {"%H:%M", "HH:mm", 1},       {"%l:%M %p", "h:mm tt", 2},
        {"%I:%M %p", "hh:mm tt", 6}, {"%H:%M:%S", "HH:mm:ss", 1},
        {"%r", "hh:mm:ss tt", 6},    {"%T", "HH:mm:ss", 1},
        {"%k.%M", "H.mm", 1},        {"%OI:%EM %P", "hh:mm tt", 6},
        {"%M%%", "mm%", 0},          {"%", "", 0},
    };
    // Each format is converted first and the flags are taken from the result, the path that
    // OsGetTimeFormatFlags follows too. A 6 is two-digit hours (4) with an AM/PM marker (2).
    for (const Case& c : cases) {
        char picture[81];
        OsTimePictureFromStrftime(c.format, picture);
        EXPECT_STREQ(picture, c.picture) << c.format;
        EXPECT_EQ(OsTimeFormatFlagsFromPicture(picture), c.flags) << c.format;
    }
    // The user's own format gives one of the combinations the rules allow.
    const uint32_t flags = OsGetTimeFormatFlags();
    EXPECT_EQ(flags & ~7u, 0u);
    // The 24-hour flag and the AM/PM flag exclude each other.
    EXPECT_NE(flags & 3u, 3u);
}

TEST(OsTimeFormatTest, LongFormatsAreCutAtEightyCharacters) {
    std::string format;
    // Each "%H" gives two characters, so the full picture would have 120.
    for (int i = 0; i < 60; ++i)
        format += "%H";
    char picture[81];
    OsTimePictureFromStrftime(format.c_str(), picture);
    EXPECT_EQ(std::string(picture).size(), 80u);
}

TEST(OsGuidTest, GuidsAreRandomVersionFour) {
    uint8_t a[16], b[16];
    ASSERT_EQ(OsCreateGuid(a), 1);
    ASSERT_EQ(OsCreateGuid(b), 1);
    // Built with an explicit length because a random byte may be zero.
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 16),
              std::string(reinterpret_cast<char*>(b), 16));
    EXPECT_EQ(a[7] >> 4, 4);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
}

TEST(OsNameTest, NamesAreWidenedAndBounded) {
    char16_t name[64];
    // The buffer has room for more than 15 characters, so the bound comes from the function and
    // not from the capacity.
    OsGetComputerName(64, name);
    EXPECT_LE(std::u16string(name).size(), 15u);
    char16_t user[300];
    OsGetUserName(300, user);
    // Needs the user running the tests to have an entry in the user database.
    EXPECT_FALSE(std::u16string(user).empty());
    char16_t small[3] = {u'x', u'x', u'x'};
    // Room for two characters and the terminator, so the start of the full name is expected.
    OsGetUserName(3, small);
    EXPECT_LE(std::u16string(small).size(), 2u);
    EXPECT_EQ(std::u16string(small), std::u16string(user).substr(0, 2));
    OsGetUserName(0, nullptr); // nothing written
}

} // namespace
