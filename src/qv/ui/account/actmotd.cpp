/*
 * Decides which announcement texts apply. A list of language and location words becomes flag bits,
 * the player's territory and language become a mask in the same layout, and a test compares the
 * two. Separate lookups give the texts whose yearly window contains a time, or those filed under a
 * rotation key. Everything reads constant tables and keeps no state, so the calls need no set
 * order.
 */
#include "qv/ui/account/actmotd.h"

#include "base/rtl/str.h"

namespace {
namespace actmotd {

struct FlagToken {
    const char16_t* token;
    uint32_t flag;
};
constexpr FlagToken FLAG_TOKENS[] = {
    {u"LangEnglish", 0x1},     {u"LangKorean", 0x2},    {u"LangFrench", 0x4},
    {u"LangGerman", 0x8},      {u"LangItalian", 0x10},  {u"LangSpanish", 0x20},
    {u"LangCHT", 0x40},        {u"LangCHS", 0x80},      {u"LangJPN", 0x100},
    {u"LangPolish", 0x200},    {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},    {u"LocEurope", 0x40000}, {u"LocCHT", 0x80000},
    {u"LocJPN", 0x100000},     {u"LocCHS", 0x200000},   {u"LocCHN", 0x400000},
};
// Languages take bits 0 to 10 and territories bits 16 to 22. These constants must stay in step
// with the flag table above.
constexpr uint32_t LANGUAGES = 11;
constexpr int32_t TERRITORIES = 7;
constexpr uint32_t TERRITORY_BIT = 0x10000;

struct Dated {
    uint32_t fromMonth, fromDay, fromHour;
    uint32_t untilMonth, untilDay, untilHour;
    bool untilNextYear;
    ActMotdTexts texts;
};
// The December row runs into the next year, but from 1 January the current year has moved on and
// that row's start lies ahead again. The 1 January row with the same texts covers the remaining
// days.
constexpr Dated DATED[ACT_MOTD_DATED] = {
    {1, 24, 20, 2, 7, 20, false, {99835, 99836}},  {6, 20, 19, 7, 4, 19, false, {99845, 99846}},
    {10, 11, 19, 11, 2, 20, false, {99855, 99856}}, {12, 12, 20, 1, 2, 20, true, {99859, 99860}},
    {1, 1, 0, 1, 2, 20, false, {99859, 99860}},    {3, 7, 19, 3, 21, 19, false, {99837, 99838}},
    {4, 1, 7, 4, 2, 7, false, {99839, 99840}},     {4, 3, 19, 4, 17, 19, false, {99841, 99842}},
    {4, 15, 19, 5, 6, 19, false, {99843, 99844}},  {7, 17, 19, 7, 31, 19, false, {99847, 99848}},
    {8, 18, 19, 9, 1, 19, false, {99849, 99850}},  {9, 6, 19, 9, 20, 19, false, {99851, 99852}},
    {10, 1, 7, 11, 1, 8, false, {99853, 99854}},   {11, 14, 20, 11, 28, 20, false, {99857, 99858}},
};

struct Rotation {
    uint32_t key;
    ActMotdTexts texts;
};
constexpr Rotation ROTATION_A[] = {
    {24, {100075, 100076}},  {12, {100069, 100070}},  {25, {100073, 100074}},
    {23, {100081, 100082}},  {128, {100085, 100086}}, {129, {100079, 100080}},
    {130, {100071, 100072}}, {131, {100077, 100078}}, {132, {100083, 100084}},
};
constexpr Rotation ROTATION_B[] = {
    {28, {100057, 100058}}, {9, {100065, 100066}},  {14, {100063, 100064}},
    {92, {100067, 100068}}, {6, {100059, 100060}},  {30, {100061, 100062}},
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
    // The year is counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and the day within it 135080: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
int64_t YearOf(int64_t seconds) {
    int64_t days = seconds / 86400;
    // Division truncates towards zero, so -1 second would land on day 0; the step back gives day
    // -1, in 1969.
    if (seconds % 86400 < 0)
        --days;
    // Civil from days, year only.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    // Months count from March here, so 10 and 11 are January and February of the next civil year.
    return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}
int64_t At(int64_t year, uint32_t month, uint32_t day, uint32_t hour) {
    return DaysFromCivil(year, month, day) * 86400 + int64_t(hour) * 3600;
}
// On a miss the output is left untouched.
bool Find(const Rotation* table, uint32_t count, uint32_t key, ActMotdTexts* out) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].key == key) {
            *out = table[i].texts;
            return true;
        }
    return false;
}

} // namespace actmotd
} // namespace

// Stops at the first unknown word, copies it to badToken if there is room and returns false; flags
// gathered before it remain set. A null list is valid and gives no flags.
bool ActMotdParseFlags(const char16_t* list, uint32_t* flags, char16_t* badToken,
                       uint32_t badChars) {
    using namespace actmotd;
    *flags = 0;
    if (badToken && badChars)
        badToken[0] = 0;
    if (!list)
        return true;
    char16_t token[ACT_MOTD_TOKEN_CHARS];
    while (StrGetToken(&list, token, ACT_MOTD_TOKEN_CHARS, u" \t\"")) {
        bool known = false;
        for (const FlagToken& t : FLAG_TOKENS)
            if (StrCmpI(token, t.token) == 0) {
                *flags |= t.flag;
                known = true;
                break;
            }
        if (!known) {
            if (badToken && badChars)
                StrCopyCount(badToken, token, badChars);
            return false;
        }
    }
    return true;
}

// Territory -1 counts as 0, and values out of range add no bit. Territory 2 with language 2 gives
// 0x40000 | 0x4 = 0x40004.
uint32_t ActMotdMask(int32_t territory, uint32_t language) {
    using namespace actmotd;
    if (territory == -1)
        territory = 0;
    uint32_t mask = 0;
    if (territory >= 0 && territory < TERRITORIES)
        mask |= TERRITORY_BIT << territory;
    if (language < LANGUAGES)
        mask |= 1u << language;
    return mask;
}

// Needs every bit of exact and at least one of partial, where a zero partial asks for nothing.
// With exact 0x40000 and partial 0x6, mask 0x40004 passes and 0x40001 fails.
bool ActMotdAccepts(uint32_t exact, uint32_t partial, uint32_t mask) {
    return (exact & mask) == exact && (partial == 0 || (partial & mask) != 0);
}

uint32_t ActMotdDated(int64_t now, ActMotdTexts* out, uint32_t max) {
    using namespace actmotd;
    const int64_t year = YearOf(now);
    uint32_t count = 0;
    for (const Dated& d : DATED) {
        const int64_t from = At(year, d.fromMonth, d.fromDay, d.fromHour);
        const int64_t until =
            At(d.untilNextYear ? year + 1 : year, d.untilMonth, d.untilDay, d.untilHour);
        // Both ends are exclusive. Windows may overlap, as in late October, so several rows can
        // match; they come out in table order, up to max.
        if (from < now && now < until && count < max)
            out[count++] = d.texts;
    }
    return count;
}

bool ActMotdRotationA(uint32_t key, ActMotdTexts* out) {
    using namespace actmotd;
    return Find(ROTATION_A, sizeof ROTATION_A / sizeof ROTATION_A[0], key, out);
}

bool ActMotdRotationB(uint32_t key, ActMotdTexts* out) {
    using namespace actmotd;
    return Find(ROTATION_B, sizeof ROTATION_B / sizeof ROTATION_B[0], key, out);
}
