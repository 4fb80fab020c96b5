// The chat word filter: masks listed words in a text in place, at one of three levels, by
// matching a word trie against a normalised copy of the text so that case, full-width forms,
// katakana and punctuation do not hide a word. A built-in list is used until a word-list file
// replaces it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned CONST_FILTER_LEVELS = 3;

// What a node's action does at a level.
constexpr uint8_t FILTER_ACTION_NONE = 0;       // no word ends here
constexpr uint8_t FILTER_ACTION_ANYWHERE = 1;   // counts anywhere, without spaces inside
constexpr uint8_t FILTER_ACTION_SPACED = 2;     // counts anywhere, even with spaces inside
constexpr uint8_t FILTER_ACTION_WORD_START = 3; // counts only where a word starts
constexpr uint8_t FILTER_ACTION_WHOLE_WORD = 4; // counts only as a whole word

// One trie node. The children of a node are consecutive and sorted by character.
struct FilterRec {
    uint16_t ch;
    uint16_t firstChild;
    uint16_t childCount;
    uint8_t level[CONST_FILTER_LEVELS];
    uint8_t spare;
};
static_assert(sizeof(FilterRec) == 10);

// Level 1 to 3 masks the text in place; 0 or above 3 leaves it alone.
void ConstFilterChatText(char16_t* text, unsigned level);

// The normalised form of one character: ASCII lower case, full-width as ASCII, katakana as
// hiragana, punctuation and symbols as a space.
char16_t ConstFilterNormalize(char16_t ch);

// Word-list files ("ChatFilter.ini" style): UTF-8 (BOM optional) or UTF-16LE with a BOM;
// lines "word = a1, a2, a3" with one action 0..4 per level, under an optional "[ChatFilter]"
// section; ";" or "#" starts a comment line. A list that fails to load leaves the list in use
// unchanged.
enum EConstFilterError {
    CONST_FILTER_OK = 0,
    CONST_FILTER_ERR_OPEN,      // the file could not be read
    CONST_FILTER_ERR_TOO_LARGE, // more than CONST_FILTER_MAX_FILE_BYTES
    CONST_FILTER_ERR_ENCODING,  // malformed UTF-8 or UTF-16, a NUL or a character past U+FFFF
    CONST_FILTER_ERR_SECTION,   // a section other than "[ChatFilter]" or a broken header
    CONST_FILTER_ERR_SYNTAX,    // a line without "="
    CONST_FILTER_ERR_WORD,      // empty, too long, or containing a character read as a space
    CONST_FILTER_ERR_ACTION,    // not exactly three actions of 0..4
    CONST_FILTER_ERR_TOO_MANY,  // the trie would need more than 65,535 nodes
};
constexpr size_t CONST_FILTER_MAX_FILE_BYTES = 256 * 1024;
constexpr unsigned CONST_FILTER_MAX_WORD_CHARS = 32;

struct ConstFilterLoadResult {
    EConstFilterError error;
    unsigned line; // 1-based line of the fault, 0 when none
    unsigned words; // distinct words loaded
};

// Builds a list from file bytes and, on success, makes it the list in use.
ConstFilterLoadResult ConstFilterLoad(const void* data, size_t bytes);
ConstFilterLoadResult ConstFilterLoadFile(const char* path);
// Returns to the built-in list.
void ConstFilterUseBuiltIn();
const char* ConstFilterErrorText(EConstFilterError error);
