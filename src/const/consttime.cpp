/*
 * Turns dates, clock times and durations into coded texts: the functions pick a text id and hand
 * numbers, literal digits or nested coded texts to TextEncode, whose parameter list ends with 0.
 * Those taking a 64-bit time first split it into calendar fields through one of two replaceable
 * procs; those taking seconds divide here or use TimeSplitUnits. A month, weekday or unit outside
 * its range is logged and answered with Empty().
 */
#include "os/systime.h"
#include "base/rtl/str.h"
#include "text/coded.h"
#include "const/const_local.h"
#include "const/constkey.h"

namespace {

// The FIRST ids start runs that are indexed by adding an offset, so their spacing matters: long
// months fill 1606 to 1617 and short months 1618 to 1629. Units are a run too, with minute at
// offset 1 and hour at offset 2.
enum : uint32_t {
    TEXT_DAY_FIRST = 1592,
    TEXT_MONTH_LONG_FIRST = 1606,
    TEXT_MONTH_SHORT_FIRST = 1618,
    TEXT_NUMERIC_DATE_FORM = 1630,
    TEXT_FULL_DATE = 1631,
    TEXT_AM = 1632,
    TEXT_PM = 1633,
    TEXT_CLOCK_AM_PM = 1634,
    TEXT_COUNT_AND_UNIT = 1635,
    TEXT_UNIT_FIRST = 1636,
    TEXT_UNIT_MINUTE = 1637,
    TEXT_UNIT_HOUR = 1638,
    TEXT_CLOCK_SECONDS = 31895,
    TEXT_CLOCK_NO_HOURS = 31896,
    TEXT_HOURS_MINUTES = 59835,
    TEXT_NUMERIC_DATE = 61774,
    TEXT_CLOCK = 100275,
};

// Shared by all callers and never null, because the setter below puts the default back for a null
// argument.
ConstTimeSplitProc s_timeLocal = TimeToLocalDesc;
ConstTimeSplitProc s_timeUtc = TimeToDesc;

// Fixed-width numbers for the clock texts; at most `chars` characters are kept.
struct TimeNumber {
    // Seven characters and the terminator, so chars must not exceed 7.
    char16_t text[8];
    TimeNumber(const char16_t* format, uint32_t value, unsigned chars = 7) {
        StrPrintf(text, chars + 1, format, value);
    }
};

const char16_t* Empty() {
    return TextEncodeId(TEXTSTRS);
}

bool SplitLocal(uint64_t time, OsTimeDesc* desc) {
    s_timeLocal(time, desc);
    // Month and weekday become offsets into runs of text ids, so a bad value would pick an
    // unrelated text; weekday counts from 0, month from 1.
    if (desc->month < 1 || desc->month > 12 || desc->weekday > 6) {
        ConstLogBadArg("date", uint32_t(time >> 32));
        return false;
    }
    return true;
}

} // namespace

void ConstTimeSetSplitProcsForTest(ConstTimeSplitProc local, ConstTimeSplitProc utc) {
    s_timeLocal = local ? local : TimeToLocalDesc;
    s_timeUtc = utc ? utc : TimeToDesc;
}

const char16_t* ConstTimeGetDateText(uint64_t time) {
    OsTimeDesc d;
    if (!SplitLocal(time, &d))
        return Empty();
    const char16_t* weekday = TextEncodeId(TEXT_DAY_FIRST + d.weekday);
    const char16_t* month = TextEncodeId(TEXT_MONTH_LONG_FIRST + d.month - 1);
    // Parameter indices run on across the kinds here: coded 1, number 2, coded 3, number 4.
    return TextEncode(TEXT_FULL_DATE, TEXT_PARAM_CODED1, weekday, TEXT_PARAM_NUM1 + 1, d.day,
                      TEXT_PARAM_CODED3, month, TEXT_PARAM_NUM1 + 3, d.year, 0);
}

const char16_t* ConstTimeFormatDate(uint64_t time, bool form) {
    OsTimeDesc d;
    if (!SplitLocal(time, &d))
        return Empty();
    return TextEncode(form ? TEXT_NUMERIC_DATE_FORM : TEXT_NUMERIC_DATE, TEXT_PARAM_NUM1 + 1, d.day,
                      TEXT_PARAM_NUM1 + 2, d.month, TEXT_PARAM_NUM1 + 3, d.year, 0);
}

const char16_t* ConstTimeFormatSeconds(uint32_t seconds) {
    // 3725 seconds give hours 1, minutes "02" and seconds "05"; 59 seconds take the text without
    // hours, as "00" and "59".
    const uint32_t hours = seconds / 3600;
    const TimeNumber minutes(u"%02u", seconds % 3600 / 60);
    const TimeNumber secs(u"%02u", seconds % 60);
    if (!hours)
        return TextEncode(TEXT_CLOCK_NO_HOURS, TEXT_PARAM_LITERAL1 + 1, minutes.text,
                          TEXT_PARAM_LITERAL3, secs.text, 0);
    // The hours text holds three characters: 1000 hours and more lose their last digits.
    const TimeNumber hourText(u"%02u", hours, 3);
    return TextEncode(TEXT_CLOCK_SECONDS, TEXT_PARAM_LITERAL1, hourText.text,
                      TEXT_PARAM_LITERAL1 + 1, minutes.text, TEXT_PARAM_LITERAL3, secs.text, 0);
}

const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds) {
    const char16_t* hourUnit = TextEncodeId(TEXT_UNIT_HOUR);
    const char16_t* minuteUnit = TextEncodeId(TEXT_UNIT_MINUTE);
    // Numbers and coded units are each counted from 1 here. Leftover seconds are dropped: 3659
    // gives 1 hour and 0 minutes.
    return TextEncode(TEXT_HOURS_MINUTES, TEXT_PARAM_NUM1, seconds / 3600, TEXT_PARAM_CODED1,
                      hourUnit, TEXT_PARAM_NUM1 + 1, seconds % 3600 / 60, TEXT_PARAM_CODED1 + 1,
                      minuteUnit, 0);
}

const char16_t* ConstTimeFormatElapsed(const TimeUnitCount& elapsed) {
    if (elapsed.unit >= TIME_UNITS) {
        ConstLogBadArg("time unit", elapsed.unit);
        return Empty();
    }
    const char16_t* unit = TextEncodeId(TEXT_UNIT_FIRST + elapsed.unit);
    return TextEncode(TEXT_COUNT_AND_UNIT, TEXT_PARAM_NUM1, elapsed.count, TEXT_PARAM_CODED1, unit,
                      0);
}

const char16_t* ConstTimeGetElapsedText(uint32_t seconds) {
    TimeUnitCount elapsed;
    TimeSplitUnits(seconds, &elapsed);
    return ConstTimeFormatElapsed(elapsed);
}

const char16_t* ConstTimeGetMonthName(uint32_t month, bool shortName) {
    if (month < 1 || month > 12) {
        ConstLogBadArg("month", month);
        return Empty();
    }
    return TextEncodeId((shortName ? TEXT_MONTH_SHORT_FIRST : TEXT_MONTH_LONG_FIRST) + month - 1);
}

const char16_t* ConstTimeGetClockText(uint64_t time, uint32_t flags) {
    bool amPm = flags & CONST_TIME_AM_PM;
    const bool use24 = flags & CONST_TIME_24_HOUR;
    // The two flags contradict each other; the 24-hour clock wins and the text carries no AM or
    // PM.
    if (amPm && use24) {
        ConstLogBadArg("clock flags", flags);
        amPm = false;
    }
    OsTimeDesc d;
    (flags & CONST_TIME_UTC ? s_timeUtc : s_timeLocal)(time, &d);
    // On the 12-hour clock 0 and 12 both become 12, and 13 becomes 1.
    const uint32_t hour = use24 ? d.hour : d.hour % 12 ? d.hour % 12 : 12;
    const TimeNumber hourText(flags & CONST_TIME_TWO_DIGIT_HOUR ? u"%02u" : u"%u", hour);
    const TimeNumber minute(u"%02u", d.minute);
    // The suffix comes from the unfolded d.hour, since the folded hour no longer tells morning
    // from afternoon.
    if (amPm)
        return TextEncode(TEXT_CLOCK_AM_PM, TEXT_PARAM_LITERAL1, hourText.text,
                          TEXT_PARAM_LITERAL1 + 1, minute.text, TEXT_PARAM_CODED3,
                          TextEncodeId(d.hour < 12 ? TEXT_AM : TEXT_PM), 0);
    return TextEncode(TEXT_CLOCK, TEXT_PARAM_LITERAL1, hourText.text, TEXT_PARAM_LITERAL1 + 1,
                      minute.text, 0);
}
