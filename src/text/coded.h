// Coded strings: the compact, language-independent word sequences that name a localised
// string by id and carry its parameters. Encoding returns words in per-thread scratch buffers
// that the UI root recycles once per frame; strings from outside are checked with
// TextValidateCoded before anything else reads them.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Registers the text context's property slot (scratch buffers, string cache, decode records);
// the program's assembly calls it before the first property context is created. Calling it
// again changes nothing.
void TextRegister();

enum : char16_t {
    TERM_FINAL = 0,        // end of the whole coded string
    TERM_INTERMEDIATE = 1, // end of a literal run or of a nested sequence
    CONCAT_CODED = 2,      // another id item follows
    CONCAT_LITERAL = 3,    // a literal run follows
    STRING_CHAR_FIRST = 10,
};
constexpr char16_t WORD_VALUE_BASE = 0x100;
constexpr char16_t WORD_BIT_MORE = 0x8000;
// Values are written in this base, most significant digit first.
constexpr uint32_t WORD_VALUE_RADIX = 0x7F00;

// Parameter kinds; the kind word is WORD_VALUE_BASE + kind.
enum : uint32_t {
    TEXT_PARAM_NUM1 = 1, // 1..6: a number for %num1%..%num6%
    TEXT_PARAM_NUM6 = 6,
    TEXT_PARAM_LITERAL1 = 7, // 7..9: literal text for %str1%..%str3%
    TEXT_PARAM_LITERAL3 = 9,
    TEXT_PARAM_CODED1 = 10, // 10..12: a nested coded string for %str1%..%str3%
    TEXT_PARAM_CODED3 = 12,
    TEXT_PARAM_REF1 = 13, // 13..15: a reference the caller resolves (TextResolveParams)
    TEXT_PARAM_REF3 = 15,
};

// Nested sequences deeper than this are refused: coded strings from the server are hostile.
constexpr unsigned TEXT_MAX_NESTING = 32;

// The variadic forms take (kind, value) pairs ended by kind 0: for kinds 7 to 12 the value is
// a 0-terminated char16_t string (literal text or a coded string), else a 32-bit number.
// Results point into a scratch buffer valid until the next TextReleaseBuffers on this thread.
const char16_t* TextEncodeId(uint32_t id);
const char16_t* TextEncode(uint32_t id, ...);
const char16_t* TextEncodeCoded(const char16_t* coded, ...);
const char16_t* TextEncodeAppendId(const char16_t* existing, uint32_t id);
const char16_t* TextEncodeAppend(const char16_t* existing, uint32_t id, ...);
const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* coded);

const char16_t* TextBufferEncodeId(CArray<char16_t>* array, uint32_t id);
const char16_t* TextBufferEncode(CArray<char16_t>* array, uint32_t id, ...);
const char16_t* TextBufferAppendId(CArray<char16_t>* array, uint32_t id);
const char16_t* TextBufferAppend(CArray<char16_t>* array, uint32_t id, ...);
const char16_t* TextBufferAppendCoded(CArray<char16_t>* array, const char16_t* coded);
// Appends text shown as it stands (a literal run) to the coded string in the array, which may
// be empty. Words below STRING_CHAR_FIRST become blanks, as in a literal parameter.
const char16_t* TextBufferAppendLiteral(CArray<char16_t>* array, const char16_t* literal);

// True when the string up to and including its first 0 word is a complete coded string.
bool TextValidateCoded(const char16_t* str);
// The ids whose records are stored enciphered: one bit per id, bit (id & 7) of byte id / 8.
// The array stays the caller's.
void TextSetEncryptedStrings(uint32_t count, const uint8_t* bits);
void TextReleaseBuffers();

// Tests: scratch buffers of this thread in use and idle.
unsigned TextScratchBuffersInUse();
unsigned TextScratchBuffersFree();

class CParser {
  public:
    // One past the final terminator of the item sequence at data, or null when the words are
    // not a valid sequence (with assertFlag the violation is fatal instead). The top-level
    // sequence ends at TERM_FINAL, which must be the last word before term.
    static const char16_t* Validate(const char16_t* data, const char16_t* term, bool assertFlag);
};
