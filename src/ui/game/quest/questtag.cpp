/*
 * Works out the quest log's decisions from plain arguments, so the same input gives the same
 * answer and no state is kept between calls. A tag and its flags lead to a group and an entry
 * code, and the two sort handlers then order groups and entries. The first selection, the abandon
 * button and the splitting of task text are independent of these. The title parameter of a group
 * points at the caller's region name, which has to outlive it.
 */
#include "ui/game/quest/questtag.h"

#include "base/rtl/str.h"

namespace questtag {

constexpr uint32_t SORT_CURRENT = 0, SORT_FIXED = 1, SORT_REGION_2 = 2, SORT_REGION = 3;
constexpr uint32_t GROUP_CURRENT = 0, GROUP_FIXED = 1;
constexpr uint32_t ENTRY_CODE_MISSION = 0;
constexpr uint32_t CODE_LIMIT = 0x7fffffff;

struct Marker {
    const char16_t* text;
    bool completed;
};
// The closing brace is part of the marker, so "{s}" never matches the start of "{sc}" and either
// order works.
constexpr Marker MARKERS[] = {{u"{sc}", true}, {u"{s}", false}};

// Matches a marker at the position, ignoring case; its length, or 0.
uint32_t MatchMarker(const char16_t* at, bool* completed) {
    for (const Marker& m : MARKERS) {
        const uint32_t n = StrLen(m.text);
        if (StrCmpI(at, m.text, n) == 0) {
            *completed = m.completed;
            return n;
        }
    }
    return 0;
}

int CompareText(const char16_t* a, const char16_t* b) {
    return StrCmp(a ? a : u"", b ? b : u"");
}

} // namespace questtag
using namespace questtag;

QuestGroup QuestGroupOf(const QuestTag& tag, uint32_t flags, const char16_t* regionName) {
    // Tested first, so 0x10 | 0x20 gives the current map's group, not the fixed one.
    if (tag.questType != QUEST_TYPE_CHALLENGE || (flags & QUEST_FLAG_CURRENT_MAP))
        return {SORT_CURRENT, GROUP_CURRENT, QUEST_TEXT_GROUP_CURRENT, nullptr};
    if (flags & QUEST_FLAG_FIXED_GROUP)
        return {SORT_FIXED, GROUP_FIXED, QUEST_TEXT_GROUP_FIXED, nullptr};
    // Equal names give equal hashes and so share a group; a missing name counts as an empty one.
    const char16_t* region = regionName ? regionName : u"";
    if (flags & QUEST_FLAG_REGION_GROUP)
        return {SORT_REGION_2, StrHash(region), QUEST_TEXT_GROUP_REGION_2, region};
    return {SORT_REGION, StrHash(region), QUEST_TEXT_GROUP_REGION, region};
}

bool QuestEntryCode(const QuestTag& tag, uint32_t* code) {
    if (tag.questType == QUEST_TYPE_MISSION) {
        *code = ENTRY_CODE_MISSION;
        return true;
    }
    // Accepted codes have a clear top bit, so flipping it sets it: 7 becomes 0x80000007, and no
    // quest can collide with the mission's 0.
    if (tag.questType != QUEST_TYPE_CHALLENGE || tag.code < 0 || uint32_t(tag.code) >= CODE_LIMIT)
        return false;
    *code = uint32_t(tag.code) ^ 0x80000000u;
    return true;
}

bool QuestGroupAfter(uint32_t sortA, const char16_t* titleA, uint32_t sortB,
                     const char16_t* titleB) {
    if (sortA != sortB)
        return sortA > sortB;
    return CompareText(titleA, titleB) > 0;
}

bool QuestEntryAfter(bool guideA, const char16_t* nameA, bool guideB, const char16_t* nameB) {
    // Guide quests go after the others, whatever their names.
    if (guideA != guideB)
        return guideA;
    return CompareText(nameA, nameB) > 0;
}

QuestTag QuestFirstSelection(bool hasActive, int32_t activeCode, bool activeHasMarker,
                             bool hasMission) {
    if (hasActive && activeCode >= 0 && (activeHasMarker || !hasMission))
        return {QUEST_TYPE_CHALLENGE, activeCode};
    return hasMission ? QUEST_TAG_MISSION : QUEST_TAG_NONE;
}

QuestAbandonState QuestAbandonButtonState(const QuestTag& selected, uint32_t flags, bool inTown) {
    if (selected.questType != QUEST_TYPE_CHALLENGE || (flags & QUEST_FLAG_CURRENT_MAP))
        return {false, false, 0};
    // Comes before the town test, so a quest that can never be abandoned says so outside a town
    // too.
    if (flags & QUEST_FLAG_NO_ABANDON)
        return {true, false, QUEST_TEXT_ABANDON_NEVER};
    if (!inTown)
        return {true, false, QUEST_TEXT_ABANDON_AWAY};
    return {true, true, 0};
}

void QuestSplitTasks(const char16_t* text, CArray<QuestTaskSegment>* out) {
    out->Clear();
    if (!text)
        return;
    const uint32_t length = StrLen(text);
    uint32_t pos = 0;
    // Each pass takes at least one character, so the loop ends. A brace that starts no marker
    // still splits the text: "a{b" gives "a" and "{b".
    while (pos < length) {
        bool completed = false;
        const uint32_t marker = MatchMarker(text + pos, &completed);
        const uint32_t start = pos + marker;
        // Without a marker the run starts with a brace that must not end it at once.
        uint32_t end = marker ? start : start + 1;
        while (end < length && text[end] != u'{')
            ++end;
        if (end > length)
            end = length;
        // In "{s}{sc}x" the first marker has no text and gives no line; the second gives a run at
        // 7 of length 1, done.
        if (end > start)
            out->Add(QuestTaskSegment{start, end - start, completed});
        pos = end;
    }
}
