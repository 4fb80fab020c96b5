/*
 * Turns 100-ns file times into calendar fields and back by way of seconds and days since 1970,
 * using its own calendar arithmetic; the C library supplies only the zone offset for local time.
 * The user's clock format goes from a strftime format to a picture and from there to flags. The
 * rest makes random GUIDs and fetches the computer's and user's names as UTF-16. The functions
 * keep no state between calls.
 */
#include "os/systime.h"

#include "base/rtl/err.h"
#include "base/rtl/time.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr uint64_t FILETIME_PER_SECOND = 10000000ull;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t SECONDS_1601_TO_1970 = 11644473600ll;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
    // The year is taken to start in March, so that the leap day comes last and does not shift the
    // months after it. January and February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe between 0 and 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const uint32_t yoe = uint32_t(y - era * 400);
    // Days since 1 March. From March on, each run of five months has 153 days, which the division
    // spreads correctly: April is month 1 and (153 + 2) / 5 gives the 31 days of March.
    const uint32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01. For
    // 2000-02-29 this is 4 x 146097 + 146096 - 719468 = 11016.
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, uint32_t* m, uint32_t* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = uint32_t(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this
    // gives 145999 / 365 = 399; without the corrections it would be 400.
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month counted from March as 0; 10 and 11 are January and February, which move to the
    // next calendar year below.
    const uint32_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

// Splits seconds since 1970 (may be negative down to 1601).
void SplitUnixSeconds(int64_t seconds, OsTimeDesc* desc) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates towards zero, so a time before 1970 has a negative rest. One second
    // before 1970 becomes day -1 and second 86399, which is 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year;
    uint32_t month, day;
    CivilFromDays(days, &year, &month, &day);
    desc->year = uint32_t(year);
    desc->month = month;
    desc->day = day;
    // 1970-01-01 was a Thursday.
    desc->weekday = uint32_t(((days % 7) + 7 + 4) % 7);
    desc->hour = uint32_t(rest / 3600);
    desc->minute = uint32_t(rest / 60 % 60);
    desc->second = uint32_t(rest % 60);
}

// Drops the fraction while the value is unsigned, then subtracts as signed, so times before 1970
// come out negative.
int64_t UnixSeconds(uint64_t fileTime) {
    return int64_t(fileTime / FILETIME_PER_SECOND) - SECONDS_1601_TO_1970;
}

bool IsLeap(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Copies at most limit characters and always leaves room for the terminator, so capacity includes
// it. A null source gives an empty name, and a capacity of 0 leaves out untouched.
void Widen(const char* source, uint32_t limit, uint32_t capacity, char16_t* out) {
    if (!capacity)
        return;
    uint32_t n = 0;
    for (; source && source[n] && n < limit && n + 1 < capacity; ++n)
        out[n] = char16_t(uint8_t(source[n]));
    out[n] = 0;
}

} // namespace

void TimeToDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERTMSG(desc, "desc");
    if (!desc)
        return;
    SplitUnixSeconds(UnixSeconds(fileTime), desc);
}

void TimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERTMSG(desc, "desc");
    if (!desc)
        return;
    const int64_t seconds = UnixSeconds(fileTime);
    const time_t t = time_t(seconds);
    tm local{};
    long offset = 0;
    // The offset is the one in force at that moment, daylight saving included. If the conversion
    // fails it stays 0 and the result is UTC.
    if (localtime_r(&t, &local))
        offset = local.tm_gmtoff;
    SplitUnixSeconds(seconds + offset, desc);
}

uint64_t OsDescToFileTime(const OsTimeDesc* desc) {
    static constexpr uint8_t s_monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes the table. The last year allowed keeps the final
    // product within 64 bits. Midnight on 1601-01-01 is valid and also gives 0.
    if (!desc || desc->year < 1601 || desc->year > 30827 || desc->month < 1 || desc->month > 12 ||
        desc->day < 1 || desc->hour > 23 || desc->minute > 59 || desc->second > 59)
        return 0;
    const uint32_t monthDays =
        s_monthDays[desc->month - 1] + (desc->month == 2 && IsLeap(desc->year) ? 1 : 0);
    if (desc->day > monthDays)
        return 0;
    const int64_t days = DaysFromCivil(desc->year, desc->month, desc->day);
    const int64_t seconds = days * 86400 + int64_t(desc->hour) * 3600 + int64_t(desc->minute) * 60 +
                            desc->second + SECONDS_1601_TO_1970;
    return uint64_t(seconds) * FILETIME_PER_SECOND;
}

uint32_t OsTimeFormatFlagsFromPicture(const char* picture) {
    if (!picture)
        return 0;
    // Case matters: "HH" does not count as "hh". The 4 combines with either of the others, so
    // "hh:mm tt" gives 6, while 'H' rules out the 2.
    uint32_t flags = std::strstr(picture, "hh") ? 4u : 0u;
    if (std::strchr(picture, 'H'))
        flags |= 1;
    else if (std::strchr(picture, 't'))
        flags |= 2;
    return flags;
}

void OsTimePictureFromStrftime(const char* format, char picture[81]) {
    uint32_t n = 0;
    auto put = [&](const char* text) {
        // Stops at 80 characters, which keeps the last of the 81 for the terminator.
        for (; *text && n < 80; ++text)
            picture[n++] = *text;
    };
    for (const char* p = format ? format : ""; *p && n < 80; ++p) {
        if (*p != '%') {
            const char ch[2] = {*p, 0};
            put(ch);
            continue;
        }
        ++p;
        // Skips the modifiers between '%' and the letter, so "%OI" reads as "%I".
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0')
            ++p;
        switch (*p) {
        case 'H':
            put("HH");
            break;
        case 'k':
            put("H");
            break;
        case 'I':
            put("hh");
            break;
        case 'l':
            put("h");
            break;
        case 'M':
            put("mm");
            break;
        case 'S':
            put("ss");
            break;
        case 'p':
        case 'P':
            put("tt");
            break;
        case 'T':
            put("HH:mm:ss");
            break;
        case 'R':
            put("HH:mm");
            break;
        case 'r':
            put("hh:mm:ss tt");
            break;
        case '%':
            put("%");
            break;
        case 0:
            // Steps back so that the loop's own increment lands on the terminator and not beyond
            // it.
            --p; // a lone '%' at the end
            break;
        // Other conversions add nothing, though the text around them is kept.
        default:
            break;
        }
    }
    picture[n] = 0;
}

uint32_t OsGetTimeFormatFlags() {
    const char* format = "%H:%M:%S";
    // Reads the user's locale from the environment without changing the program's own.
    locale_t user = newlocale(LC_TIME_MASK, "", nullptr);
    if (user) {
        const char* text = nl_langinfo_l(T_FMT, user);
        if (text && *text)
            format = text;
    }
    char picture[81];
    // The text belongs to the locale, so it has to be converted before the locale is freed.
    OsTimePictureFromStrftime(format, picture);
    if (user)
        freelocale(user);
    return OsTimeFormatFlagsFromPicture(picture);
}

int OsCreateGuid(uint8_t guid[16]) {
    size_t got = 0;
    while (got < 16) {
        // May deliver fewer bytes than asked for, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t n = getrandom(guid + got, 16 - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Clears the bytes already received, so that a failure never leaves half a GUID.
            std::memset(guid, 0, 16);
            return 0;
        }
        got += size_t(n);
    }
    // A random (version 4) GUID in the system's field order: Data3's high nibble is the
    // version, Data4's first byte the variant.
    guid[7] = uint8_t((guid[7] & 0x0F) | 0x40);
    // Keeps six random bits and sets the top two to 10: 0xFF becomes 0xBF.
    guid[8] = uint8_t((guid[8] & 0x3F) | 0x80);
    return 1;
}

void OsGetComputerName(uint32_t capacity, char16_t* name) {
    char host[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even when it fills the
    // rest.
    if (gethostname(host, sizeof(host) - 1) != 0)
        host[0] = 0;
    // The system's computer names are at most 15 characters.
    Widen(host, 15, capacity, name);
}

void OsGetUserName(uint32_t capacity, char16_t* name) {
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    const char* user = nullptr;
    // The name points into buffer, so it must be widened before the function returns. A user
    // without an entry gives an empty name.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found)
        user = found->pw_name;
    Widen(user, 256, capacity, name);
}

void OsFileAllowEveryone(const char16_t* path) {
    (void)path;
}
