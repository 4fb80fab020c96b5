// The grammar fix-up rules known to the text system: one row per bracketed tag that localised
// strings may carry, keyed by the case-insensitive hash (StrHashI) of the tag's text and
// matched by the string's language and where the tag stands.
#pragma once

#include <cstdint>

#include "text/lang.h"

enum : uint32_t {
    FIXUP_TYPE_BREAK = 0,    // writes nothing; article and plural scans stop here
    FIXUP_TYPE_ESCAPE = 1,   // a bracket, the digit-group separator, or nothing
    FIXUP_TYPE_REPLACE = 2,  // replaces the word before the tag with the tag's quoted text
    FIXUP_TYPE_PLURAL = 3,   // a plural ending, written only when the string is plural
    FIXUP_TYPE_MARKER = 4,   // gender, number and the like; writes nothing
    FIXUP_TYPE_ARTICLE = 5,  // an article in the form the following words call for
    FIXUP_TYPE_PARTICLE = 6, // a Korean particle chosen by the preceding sound
};
// The replacement rows are the gender replacements.
constexpr uint32_t FIXUP_TYPE_GENDER = FIXUP_TYPE_REPLACE;

enum : uint32_t {
    FIXUP_POSITION_AFTER_WORD = 0, // directly after word characters
    FIXUP_POSITION_WORD_START = 1, // not directly after word characters
    FIXUP_POSITION_ANY = 2,        // either
};

// The key of the automatic digit-group separator that number formatting writes.
constexpr uint32_t FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR = 0x782D2CF2;

struct TextFixupEntry {
    uint32_t language; // 0..LANGUAGES - 1, or LANGUAGES for every language
    uint32_t type;     // FIXUP_TYPE_*
    uint32_t fixup;    // StrHashI of the tag's text
    uint32_t position; // FIXUP_POSITION_*
};
static_assert(sizeof(TextFixupEntry) == 16);

constexpr unsigned FIXUP_TABLE_ROWS = 59;

// The first row with this key that matches the language and position, in table order, or null.
// A language of LANGUAGES or a position of FIXUP_POSITION_ANY matches every row, as the same
// values in a row do.
const TextFixupEntry* TextFixupFind(uint32_t key, uint32_t language, uint32_t position);
// The same lookup under the name the text system's fix-up pass uses.
inline const TextFixupEntry* TextFixupLookup(uint32_t key, uint32_t language, uint32_t position) {
    return TextFixupFind(key, language, position);
}

// The whole table, FIXUP_TABLE_ROWS rows sorted by key.
const TextFixupEntry* TextFixupGetTable();
