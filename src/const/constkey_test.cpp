/*
 * Checks the key and time texts against the sample tables of the fixture. Each expected text is
 * built with the same encoder the code under test uses and compared as a copied string, so a
 * failure points to a wrong text id, parameter or number and not to the encoding. The clock and
 * date cases replace the time split procedures with one that answers a fixed time, which keeps the
 * results independent of the machine's time zone.
 */
#include "const/constkey.h"

#include "os/osinput.h"
#include "os/systime.h"
#include "text/coded.h"
#include "tests/const/const_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the text at once, because coded texts live in scratch buffers that do not last. A null
// becomes a visible marker, so it fails a comparison instead of crashing it.
std::u16string Coded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string(u"(null)");
}

// Puts the OS layer's split procedures back after each test.
class ConstKeyTest : public ConstSampleTextTest {
  protected:
    void TearDown() override {
        // The split procedures outlive a test, so a replacement left in place would leak into the
        // next one.
        ConstTimeSetSplitProcsForTest(nullptr, nullptr);
        ConstSampleTextTest::TearDown();
    }
};

// The time every split answers: set by the test.
OsTimeDesc s_splitDesc;
// Ignores the file time it is given, which is why the tests can pass 0 as the time.
void FixedSplit(uint64_t, OsTimeDesc* desc) {
    *desc = s_splitDesc;
}

} // namespace

TEST_F(ConstKeyTest, DefaultMapKeepsTheGameBindings) {
    const uint32_t* map = ConstKeyGetDefaultMap();
    const std::pair<uint32_t, uint32_t> known[] = {
        {KEY_ALT, 137},        {KEY_CAPS_LOCK, 5}, {KEY_SPACE, 128},   {KEY_TAB, 149},
        {KEY_F1, 129},         {KEY_F1 + 9, 228},  {KEY_F1 + 11, 135}, {44, 116},
        {KEY_0 + 1, 164},      {KEY_A, 162},       {KEY_PAD_0, 95},    {105, 136},
        {KEY_RIGHT_CTRL, 187}, {KEY_UNKNOWN, 116}};
    for (const auto& [key, binding] : known)
        EXPECT_EQ(map[key], binding) << key;
    // The two counts pin the entries not listed above. Engine key 116 is bound to itself, so it is
    // counted in both.
    unsigned self = 0, unknown = 0;
    for (uint32_t k = 0; k < KEYS; ++k) {
        self += map[k] == k;
        unknown += map[k] == KEY_UNKNOWN;
        // A binding must be an engine key or a control key; the gap between the two is not
        // allowed.
        EXPECT_TRUE(map[k] < KEYS || (map[k] >= CONST_KEY_FIRST && map[k] < CONST_KEY_TERM)) << k;
    }
    EXPECT_EQ(self, 32u);
    EXPECT_EQ(unknown, 17u);
}

// In the sample tables a long name's id is 9500 plus the row, and the row is the key less 128: key
// 150 has row 22 and text 9522. The cases take both ends of the control keys, grouped and plain
// ranges, and the first code outside on either side.
TEST_F(ConstKeyTest, ControlKeyNamesCarryTheirRangeNumbers) {
    struct Case {
        uint32_t key;
        std::u16string expected;
    };
    const Case cases[] = {
        {128, Coded(TextEncodeId(9500))},
        {150, Coded(TextEncode(9500 + 22, TEXT_PARAM_NUM1, 1, 0))},
        {201, Coded(TextEncode(9500 + 73, TEXT_PARAM_NUM1, 12, 0))},
        {132, Coded(TextEncode(9500 + 4, TEXT_PARAM_NUM1, 4, 0))},
        {229, Coded(TextEncode(9500 + 101, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM1 + 1, 1, 0))},
        {293, Coded(TextEncode(9500 + 165, TEXT_PARAM_NUM1, 8, TEXT_PARAM_NUM1 + 1, 7, 0))},
        {297, Coded(TextEncodeId(9500 + 169))},
        {127, Coded(TextEncodeId(TEXTSTRS))},
        {CONST_KEY_TERM, Coded(TextEncodeId(TEXTSTRS))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coded(ConstKeyGetName(c.key)), c.expected) << c.key;
    // The short texts take the same numbers.
    EXPECT_EQ(Coded(ConstKeyGetText(181)), Coded(TextEncode(9000 + 53, TEXT_PARAM_NUM1, 2, 0)));
}

// Sample names of engine keys have the id 8000 plus the key. The cases cover a character, the
// numbered ranges, keys with a plain name and the first code past the engine keys.
TEST_F(ConstKeyTest, EngineKeyTexts) {
    struct Case {
        uint32_t key;
        std::u16string expected;
    };
    const Case cases[] = {
        {KEY_A, Coded(TextEncode(8000 + KEY_A, TEXT_PARAM_LITERAL1, u"A", 0))},
        {KEY_COMMA, Coded(TextEncode(8000 + KEY_COMMA, TEXT_PARAM_LITERAL1, u",", 0))},
        {KEY_F1, Coded(TextEncode(8000 + KEY_F1, TEXT_PARAM_NUM1, 1, 0))},
        {KEY_F1 + 11, Coded(TextEncode(8000 + 43, TEXT_PARAM_NUM1, 12, 0))},
        // The keypad's digits are named with their number, not shown as characters.
        {KEY_PAD_0, Coded(TextEncode(8000 + KEY_PAD_0, TEXT_PARAM_NUM1, 0, 0))},
        {104, Coded(TextEncode(8000 + 104, TEXT_PARAM_NUM1, 9, 0))},
        {107, Coded(TextEncode(8000 + 107, TEXT_PARAM_NUM1, 1, 0))},
        {KEY_SPACE, Coded(TextEncodeId(8000 + KEY_SPACE))},
        {KEY_UNKNOWN, Coded(TextEncodeId(8000 + KEY_UNKNOWN))},
        {KEYS, Coded(TextEncodeId(TEXTSTRS))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coded(ConstKeyGetText(c.key)), c.expected) << c.key;
}

TEST_F(ConstKeyTest, KeyTextsWithoutTablesUseTheEmptyText) {
    ConstUnload();
    // The range number is still added when the text id falls back.
    EXPECT_EQ(Coded(ConstKeyGetName(150)), Coded(TextEncode(TEXTSTRS, TEXT_PARAM_NUM1, 1, 0)));
    EXPECT_EQ(Coded(ConstKeyGetText(KEY_SPACE)), Coded(TextEncodeId(TEXTSTRS)));
}

TEST_F(ConstKeyTest, DurationTexts) {
    struct Case {
        uint32_t seconds;
        std::u16string clock;
        std::u16string elapsed;
    };
    // Texts of an hour or more carry three fields; shorter ones use another text with minutes and
    // seconds only.
    const auto clock3 = [](const char16_t* h, const char16_t* m, const char16_t* s) {
        return Coded(TextEncode(31895, TEXT_PARAM_LITERAL1, h, 8, m, 9, s, 0));
    };
    // The elapsed text counts whole units of the largest unit that fits: 86399 seconds are 23
    // hours, and one second more makes 1 day.
    const auto elapsed = [](uint32_t count, uint32_t unitText) {
        return Coded(
            TextEncode(1635, TEXT_PARAM_NUM1, count, TEXT_PARAM_CODED1, TextEncodeId(unitText), 0));
    };
    const Case cases[] = {
        {59, Coded(TextEncode(31896, 8, u"00", 9, u"59", 0)), elapsed(59, 1636)},
        {60, Coded(TextEncode(31896, 8, u"01", 9, u"00", 0)), elapsed(1, 1637)},
        {3600, clock3(u"01", u"00", u"00"), elapsed(1, 1638)},
        {86399, clock3(u"23", u"59", u"59"), elapsed(23, 1638)},
        {86400, clock3(u"24", u"00", u"00"), elapsed(1, 1639)},
        // Three characters of hours at most.
        {3600 * 1234 + 61, clock3(u"123", u"01", u"01"), elapsed(1, 1641)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Coded(ConstTimeFormatSeconds(c.seconds)), c.clock) << c.seconds;
        EXPECT_EQ(Coded(ConstTimeGetElapsedText(c.seconds)), c.elapsed) << c.seconds;
    }
    // 7380 seconds are 2 hours (7200) and 3 minutes (180).
    EXPECT_EQ(
        Coded(ConstTimeFormatHoursMinutes(7380)),
        Coded(TextEncode(59835, 1, 2, 10, TextEncodeId(1638), 2, 3, 11, TextEncodeId(1637), 0)));
    // TIME_UNITS is one past the last unit, so it has no text.
    EXPECT_EQ(Coded(ConstTimeFormatElapsed({TIME_UNITS, 1})), Coded(TextEncodeId(TEXTSTRS)));
}

TEST_F(ConstKeyTest, ClockAndDateTexts) {
    ConstTimeSetSplitProcsForTest(FixedSplit, FixedSplit);
    struct Case {
        uint32_t hour, minute, flags;
        std::u16string expected;
    };
    const auto plain = [](const char16_t* h, const char16_t* m) {
        return Coded(TextEncode(100275, 7, h, 8, m, 0));
    };
    const auto amPm = [](const char16_t* h, const char16_t* m, uint32_t text) {
        return Coded(TextEncode(1634, 7, h, 8, m, 12, TextEncodeId(text), 0));
    };
    // Hour 0 shows as 12 on the 12-hour clock and as 0 on the 24-hour one. Noon already takes the
    // second of the two am/pm texts, 1633.
    const Case cases[] = {
        {0, 5, 0, plain(u"12", u"05")},
        {0, 5, CONST_TIME_24_HOUR, plain(u"0", u"05")},
        {0, 5, CONST_TIME_24_HOUR | CONST_TIME_TWO_DIGIT_HOUR, plain(u"00", u"05")},
        {13, 7, CONST_TIME_AM_PM, amPm(u"1", u"07", 1633)},
        {11, 59, CONST_TIME_AM_PM | CONST_TIME_TWO_DIGIT_HOUR, amPm(u"11", u"59", 1632)},
        {12, 0, CONST_TIME_AM_PM | CONST_TIME_UTC, amPm(u"12", u"00", 1633)},
        // Both clocks asked for: the 24-hour clock without am/pm.
        {15, 30, CONST_TIME_24_HOUR | CONST_TIME_AM_PM, plain(u"15", u"30")},
    };
    for (const Case& c : cases) {
        s_splitDesc = {2024, 3, 9, 6, c.hour, c.minute, 0};
        EXPECT_EQ(Coded(ConstTimeGetClockText(0, c.flags)), c.expected)
            << c.hour << ":" << c.minute << " " << c.flags;
    }
    // The fields are year, month, day, weekday, hour, minute and second.
    s_splitDesc = {2024, 3, 9, 6, 10, 0, 0};
    // Month 3 gives the long name 1606 + 3 - 1 = 1608.
    EXPECT_EQ(
        Coded(ConstTimeGetDateText(0)),
        Coded(TextEncode(1631, 10, TextEncodeId(1598), 2, 9, 12, TextEncodeId(1608), 4, 2024, 0)));
    // The flag picks the text; day, month and year go in the same parameters both ways.
    EXPECT_EQ(Coded(ConstTimeFormatDate(0, true)), Coded(TextEncode(1630, 2, 9, 3, 3, 4, 2024, 0)));
    EXPECT_EQ(Coded(ConstTimeFormatDate(0, false)),
              Coded(TextEncode(61774, 2, 9, 3, 3, 4, 2024, 0)));
    EXPECT_EQ(Coded(ConstTimeGetMonthName(12, true)), Coded(TextEncodeId(1629)));
    EXPECT_EQ(Coded(ConstTimeGetMonthName(1, false)), Coded(TextEncodeId(1606)));
    EXPECT_EQ(Coded(ConstTimeGetMonthName(0, false)), Coded(TextEncodeId(TEXTSTRS)));
    EXPECT_EQ(Coded(ConstTimeGetMonthName(13, true)), Coded(TextEncodeId(TEXTSTRS)));
    // A month outside 1 to 12 empties the whole date, not just the month's name.
    s_splitDesc = {2024, 13, 9, 6, 10, 0, 0};
    EXPECT_EQ(Coded(ConstTimeGetDateText(0)), Coded(TextEncodeId(TEXTSTRS)));
}
