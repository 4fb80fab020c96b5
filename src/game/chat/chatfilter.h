// The chat filter: censors or suppresses a chat text in place with the built-in word filter,
// the player's own "ChatFilter.ini" in the user's data folder and, above level 0, the word list
// of the data archive.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t CHAT_FILTER_CHECK_MS = 1000;
constexpr uint32_t CHAT_FILTER_ARCHIVE_FILE_ID = 10;

// Level 0..3. A suppressed text comes back empty, a censored one with its matches as '-'.
void ChatFilterText(char16_t* text, uint32_t level);
// Reads a word-list file into the two packed lists (entries of a kind character, 'w' whole
// word or 'a' anywhere, and the text with its terminator; ended by a 0 character).
bool ChatFilterLoadList(const char16_t* path, CArray<char16_t>* censor, CArray<char16_t>* suppress,
                        bool logFailure);

// A packed list made ready for matching: every entry's text in one automaton, so that a text
// is read once whatever the length of the list. Built once per loaded list.
struct ChatFilterWordsNode {
    uint32_t firstEdge, edgeCount; // children, sorted by character
    uint32_t fail;                 // the longest proper suffix that is also a prefix
    uint32_t report;               // the nearest node along the fail chain where entries end
    uint32_t firstEntry, entryCount;
};
struct ChatFilterWordsEdge {
    char16_t ch;
    uint32_t node;
};
struct ChatFilterWordsEntry {
    uint32_t keyAt; // in keys
    uint32_t keyChars;
    bool word;
};
struct ChatFilterWords {
    CArray<char16_t> keys;                // the entries' texts with their terminators
    CArray<ChatFilterWordsEntry> entries; // in list order
    CArray<ChatFilterWordsNode> nodes;    // node 0 is the root
    CArray<ChatFilterWordsEdge> edges;
    CArray<uint32_t> nodeEntries; // the entries ending at each node, by node
    CArray<uint32_t> dashEntries; // entries with a '-', which censoring can make appear
};
void ChatFilterWordsBuild(const CArray<char16_t>& list, ChatFilterWords* words);
// Matches a list against the text; true when the text was suppressed.
bool ChatFilterMatch(char16_t* text, const ChatFilterWords& words, bool suppress);
// Forgets every loaded list (tests, and the archive list after a new login).
void ChatFilterReset();
