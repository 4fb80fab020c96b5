// The game's credits: a window that lists the credits records of one section, either as an
// interactive window with a chapter choice above a scrolling list, or as a roll that rises
// through the window like closing credits and ends the window when it has passed; and the
// item of that list, one record shown as a title, a subtitle, centred lines and two columns of
// pairs that meet in the middle.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
    CREDITS_CATEGORY_MSG_SET = 70, // p1: the section (chapter) to list
};
enum : uint32_t {
    CREDITS_CATEGORY_STYLE_INTERACTIVE = 0x1000,
};
enum : uint32_t {
    CREDITS_CATEGORY_CHILD_LIST = 0,
    CREDITS_CATEGORY_CHILD_CHAPTERS = 1, // interactive form only
};
constexpr uint32_t CREDITS_CATEGORY_CHAPTERS = 5;
// The roll's speed, in units a second.
constexpr float CREDITS_ROLL_SPEED = 16.0f;

int CreditsCategoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Children of an entry: the title, the subtitle, the lines and the pairs (left entries at even
// offsets from the first pair code, right entries at odd ones).
enum : uint32_t {
    CREDITS_ENTRY_CHILD_TITLE = 0,
    CREDITS_ENTRY_CHILD_SUBTITLE = 1,
    CREDITS_ENTRY_CHILD_LINE = 2,
    CREDITS_ENTRY_CHILD_LINE_END = 0x1000002,
    CREDITS_ENTRY_CHILD_PAIR = 0x1000003,
    CREDITS_ENTRY_CHILD_PAIR_END = 0x11000003,
};
// A record's text id that names no text.
constexpr uint32_t CREDITS_TEXT_NONE = 100298;

// Where a decoded block text goes: split at ";" (a double-quoted token keeps its ";"), one
// token per child code from *first on, below *end. A pairs text of one entry in a record
// without lines moves to the first line code and *first and *end say so. Tokens that do not
// fit below the end code are dropped (logged).
void CreditsEntrySplit(const char16_t* text, bool pairs, bool hasLines, uint32_t* first,
                       uint32_t* end, std::vector<std::u16string>* tokens);

// An entry; its create parameter is a credits record (ConstFeatText: section, title,
// subtitle, lines and pairs).
int CreditsEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
