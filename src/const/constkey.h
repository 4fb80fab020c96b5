// Control keys and time texts: the names of the bindable game actions and of the keyboard's
// keys, the default key bindings, and dates, clock times and durations as coded texts. Coded
// texts are returned in the text layer's scratch buffers (valid until TextReleaseBuffers).
#pragma once

#include "base/rtl/time.h"

#include <cstdint>

constexpr uint32_t CONST_KEY_FIRST = 0x80;
constexpr uint32_t CONST_KEY_TERM = 0x12A;
constexpr uint32_t CONST_KEYS = CONST_KEY_TERM - CONST_KEY_FIRST; // 170
constexpr uint32_t CONST_ENGINE_KEYS = 117;

// The long name of a control key; a key outside the control keys gives the empty text.
const char16_t* ConstKeyGetName(uint32_t key);
// The text of an engine key (below 117) or the short text of a control key.
const char16_t* ConstKeyGetText(uint32_t key);
// The default binding of each engine key: a control key or an engine key code.
const uint32_t* ConstKeyGetDefaultMap();

// ConstTimeGetClockText flags.
enum : uint32_t {
    CONST_TIME_24_HOUR = 0x1,
    CONST_TIME_AM_PM = 0x2,
    CONST_TIME_TWO_DIGIT_HOUR = 0x4,
    CONST_TIME_UTC = 0x8,
};

// Times are file times (100 ns since 1601, UTC), shown as local dates.
const char16_t* ConstTimeGetDateText(uint64_t time);
const char16_t* ConstTimeFormatDate(uint64_t time, bool form);
const char16_t* ConstTimeFormatSeconds(uint32_t seconds);
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds);
const char16_t* ConstTimeFormatElapsed(const TimeUnitCount& elapsed);
const char16_t* ConstTimeGetElapsedText(uint32_t seconds);
// Month 1..12.
const char16_t* ConstTimeGetMonthName(uint32_t month, bool shortName);
const char16_t* ConstTimeGetClockText(uint64_t time, uint32_t flags);

// Tests: the time split procedures (local and UTC); null restores the OS layer's.
using ConstTimeSplitProc = void (*)(uint64_t fileTime, struct OsTimeDesc* desc);
void ConstTimeSetSplitProcsForTest(ConstTimeSplitProc local, ConstTimeSplitProc utc);
