// Calendar times split into fields and back, the user's clock format, GUIDs and the
// computer's and user's names.
#pragma once

#include <cstdint>

// A calendar time; weekday 0 is Sunday.
struct OsTimeDesc {
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t weekday;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};
static_assert(sizeof(OsTimeDesc) == 28);

// Splits a file time (100 ns since 1601, UTC) as UTC or as the user's local time.
void TimeToDesc(uint64_t fileTime, OsTimeDesc* desc);
void TimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc);
// The file time of a record's date and time (the weekday is ignored); 0 when it is not a
// valid time between 1601 and 30827.
uint64_t OsDescToFileTime(const OsTimeDesc* desc);

// From the user's time format: 4 when it shows hours with two digits ("hh"), 1 for a
// 24-hour clock ('H'), else 2 when it has an AM/PM marker ('t').
uint32_t OsGetTimeFormatFlags();
// The same from a time picture in the system's notation (H, h, m, s, t).
uint32_t OsTimeFormatFlagsFromPicture(const char* picture);
// The picture of a C-library time format ("%H:%M:%S" gives "HH:mm:ss"), at most 80
// characters.
void OsTimePictureFromStrftime(const char* format, char picture[81]);

// 1 with a new random GUID, or 0 with 16 zero bytes.
int OsCreateGuid(uint8_t guid[16]);

// The names widened into the caller's buffer (at most 15 and 256 characters); empty on
// failure.
void OsGetComputerName(uint32_t capacity, char16_t* name);
void OsGetUserName(uint32_t capacity, char16_t* name);

// Files keep the default permissions here: nothing is opened to everyone.
void OsFileAllowEveryone(const char16_t* path);
