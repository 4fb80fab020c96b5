// The quest log's shared rules: the tag that names a quest or the mission, the group a quest
// falls into, the order of groups and entries, the first selection, the abandon button's
// state and the task lines read from a quest's task text.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

enum : uint32_t {
    QUEST_TYPE_CHALLENGE = 0,
    QUEST_TYPE_MISSION = 1,
    QUEST_TYPE_NONE = 2,
};

// Passed by pointer between the log's frames.
struct QuestTag {
    uint32_t questType;
    int32_t code; // the challenge code; -1 for the mission and for none
};
static_assert(sizeof(QuestTag) == 8);

constexpr QuestTag QUEST_TAG_NONE = {QUEST_TYPE_NONE, -1};
constexpr QuestTag QUEST_TAG_MISSION = {QUEST_TYPE_MISSION, -1};

inline bool QuestTagEqual(const QuestTag& a, const QuestTag& b) {
    return a.questType == b.questType && a.code == b.code;
}
// Whether a tag from another frame is one of the three kinds the log knows.
inline bool QuestTagValid(const QuestTag& t) {
    return (t.questType == QUEST_TYPE_CHALLENGE && t.code >= 0) ||
           (t.questType != QUEST_TYPE_CHALLENGE && t.questType <= QUEST_TYPE_NONE && t.code == -1);
}

// Information flags of a quest.
enum : uint32_t {
    QUEST_FLAG_NAME_FORMATTED = 0x2,
    QUEST_FLAG_GUIDE = 0x4,
    QUEST_FLAG_NO_ABANDON = 0x8,
    QUEST_FLAG_CURRENT_MAP = 0x10,
    QUEST_FLAG_FIXED_GROUP = 0x20,
    QUEST_FLAG_REGION_GROUP = 0x40,
};

enum : uint32_t {
    QUEST_TEXT_NAME_FORMAT = 1121,
    QUEST_TEXT_MISSION_NAME = 1122,
    QUEST_TEXT_GROUP_CURRENT = 1123,
    QUEST_TEXT_GROUP_FIXED = 1124,
    QUEST_TEXT_GROUP_REGION = 1125,
    QUEST_TEXT_GROUP_REGION_2 = 71288,
    QUEST_TEXT_ABANDON_AWAY = 1119,
    QUEST_TEXT_ABANDON_NEVER = 73947,
};

struct QuestGroup {
    uint32_t sortCode;
    uint32_t groupCode;
    uint32_t titleText;
    const char16_t* titleParam; // coded: the region name, or null for the current map's name
};

// The group of a tag; for the mission the flags and the region name are not used.
QuestGroup QuestGroupOf(const QuestTag& tag, uint32_t flags, const char16_t* regionName);

// A quest's entry code is its challenge code with the top bit flipped; the mission's is 0.
// False for a code the list cannot hold.
bool QuestEntryCode(const QuestTag& tag, uint32_t* code);

// Sort handlers: true when the first goes after the second.
bool QuestGroupAfter(uint32_t sortA, const char16_t* titleA, uint32_t sortB,
                     const char16_t* titleB);
bool QuestEntryAfter(bool guideA, const char16_t* nameA, bool guideB, const char16_t* nameB);

// The log's first selection.
QuestTag QuestFirstSelection(bool hasActive, int32_t activeCode, bool activeHasMarker,
                             bool hasMission);

struct QuestAbandonState {
    bool shown;
    bool enabled;
    uint32_t tooltip; // 0: none
};
QuestAbandonState QuestAbandonButtonState(const QuestTag& selected, uint32_t flags, bool inTown);

// One task line of a quest's decoded task text: a run of the text and whether it is done.
struct QuestTaskSegment {
    uint32_t start;
    uint32_t length;
    bool completed;
};
// Splits the text at its "{s}" and "{sc}" markers; empty runs give no line.
void QuestSplitTasks(const char16_t* text, CArray<QuestTaskSegment>* out);
