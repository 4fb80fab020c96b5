// UTF-16 <-> UTF-8 with surrogate pairs, for text that leaves the program (file names, the
// system's messages). Ill-formed input (a lone surrogate, a bad or overlong byte sequence)
// becomes U+FFFD, so a conversion never reads past the terminator or writes past the buffer.
#pragma once

#include <cstdint>

constexpr char16_t UTF_REPLACEMENT = 0xFFFD;

// Converts up to the terminator into destBytes bytes and terminates. A character that does not
// fit whole is left out with everything after it. Returns the bytes written (terminator
// excluded); *complete (may be null) tells whether the whole source fit. Size 0 writes nothing.
unsigned Utf16ToUtf8(char* dest, const char16_t* source, unsigned destBytes,
                     bool* complete = nullptr);
// The reverse; a character beyond U+FFFF takes two units and is never split.
unsigned Utf8ToUtf16(char16_t* dest, const char* source, unsigned destChars,
                     bool* complete = nullptr);

// True when the text is well-formed UTF-8 (so that it converts back to the same bytes).
bool Utf8IsValid(const char* source);
