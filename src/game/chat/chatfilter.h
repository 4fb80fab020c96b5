// The chat filter: censors or suppresses a chat text in place with the built-in word filter,
// the player's own "ChatFilter.ini" in the user's data folder and, above level 0, the word list
// of the data archive.
#pragma once

#include <cstdint>

template <class T> class CArray;

constexpr uint32_t CHAT_FILTER_CHECK_MS = 1000;
constexpr uint32_t CHAT_FILTER_ARCHIVE_FILE_ID = 10;

// Level 0..3. A suppressed text comes back empty, a censored one with its matches as '-'.
void ChatFilterText(char16_t* text, uint32_t level);
// Reads a word-list file into the two packed lists (entries of a kind character, 'w' whole
// word or 'a' anywhere, and the text with its terminator; ended by a 0 character).
bool ChatFilterLoadList(const char16_t* path, CArray<char16_t>* censor, CArray<char16_t>* suppress,
                        bool logFailure);
// Matches a packed list against the text; true when the text was suppressed.
bool ChatFilterMatch(char16_t* text, const CArray<char16_t>& list, bool suppress);
// Forgets every loaded list (tests, and the archive list after a new login).
void ChatFilterReset();
