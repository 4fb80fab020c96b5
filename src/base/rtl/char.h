// Which UTF-16 code units count as letters and to which script range a code unit belongs,
// for names, chat text and edit fields. Fixed ranges only: no surrogate pairs and no
// Unicode character properties.
#pragma once

#include <cstdint>

constexpr int CHAR_SCRIPT_RANGES = 17;

// The index of the script range holding ch (0 control characters ... 16 full-width signs),
// or -1 when no range holds it.
int CharGetScript(char16_t ch);
// True when ch lies in one of the letter ranges (Latin, Greek, Cyrillic, kana, Bopomofo,
// Hangul, CJK ideographs, full-width Latin).
bool CharIsLetter(char16_t ch);
char16_t CharToLowerAscii(char16_t ch);
char16_t CharToUpperAscii(char16_t ch);
