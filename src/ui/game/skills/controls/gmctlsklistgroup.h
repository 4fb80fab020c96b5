// A collapsible section of a skill list: a header with the group's name and entry count over
// a sorted list of skill entries, one entry per copy of a skill. In the icon view modes the
// entries stand in a centred grid. Skill ids and copies come from the list's owner: a skill
// id of 0 or 65536 and above, too many copies or a removal of a skill without copies is
// refused and logged.
#pragma once

#include "base/rtl/math.h"
#include "controls/ctlframelist.h"
#include "event/frame/frame.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SKILL_LIST_COPY_SHIFT = 16; // entry code: skill + copy * 65536
constexpr uint32_t SKILL_LIST_SKILL_LIMIT = 1u << SKILL_LIST_COPY_SHIFT;
constexpr uint32_t SKILL_LIST_TEXT_GROUP_HEADER = 59833;
constexpr float SKILL_LIST_GROUP_INDENT = 10.0f;

// Create parameter.
struct SkillListGroupCreate {
    uint32_t sortKey;
    const char16_t* name; // coded; null or empty: no header
    CtlFrameListSortHandler compare;
};

enum : uint32_t {
    SKILL_LIST_GROUP_MSG_CLEAR_SELECTION = 70,
    SKILL_LIST_GROUP_MSG_SELECT = 71,       // selects the first entry when none is selected
    SKILL_LIST_GROUP_MSG_ADD = 72,          // p1: const SkillListEntry*
    SKILL_LIST_GROUP_MSG_REMOVE = 73,       // p1: skill id; removes the highest copy
    SKILL_LIST_GROUP_MSG_IS_EMPTY = 74,     // p2: uint32_t* (out)
    SKILL_LIST_GROUP_MSG_GET_TEXT = 75,     // p2: std::u16string* (out) the header's decoded text
    SKILL_LIST_GROUP_MSG_GET_SELECTED = 76, // p2: SkillListEntry* (out), zero for none
    SKILL_LIST_GROUP_MSG_GET_COPIES = 77,   // p1: skill id, p2: uint32_t* (out)
    SKILL_LIST_GROUP_MSG_COLLECT = 78,      // p2: std::vector<SkillListEntry>* (appended)
    SKILL_LIST_GROUP_MSG_GET_SORT_KEY = 79, // p2: uint32_t* (out)
    SKILL_LIST_GROUP_MSG_SELECT_SKILL = 80, // p1: skill id; selects copy 0
    SKILL_LIST_GROUP_MSG_SET_AGENT = 81,    // p1: agent id
    SKILL_LIST_GROUP_MSG_SET_VIEW = 82,     // p1: view mode
    SKILL_LIST_GROUP_MSG_SET_STATE = 83,    // p1: 1 expanded, 0 collapsed
};
enum : uint32_t {
    SKILL_LIST_GROUP_NOTIFY_SELECT_ME = 7,
    SKILL_LIST_GROUP_NOTIFY_DESELECTED = 8,
    SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE = 9,    // p2: Coord2f* (in/out), the entry's
    SKILL_LIST_GROUP_NOTIFY_DRAG_PERMIT = 10, // p2: uint32_t* (in/out), the entry's
    SKILL_LIST_GROUP_NOTIFY_TOGGLE = 11,      // the header was clicked
    SKILL_LIST_GROUP_NOTIFY_RESORT = 12,      // the header's text is ready
    SKILL_LIST_GROUP_NOTIFY_SELECTED = 13,    // p1: const SkillListEntry*
};
enum : uint32_t {
    SKILL_LIST_GROUP_STYLE_NO_SELECTION = 0x1000, // passed on to the entries
};
enum : uint32_t {
    SKILL_LIST_GROUP_CHILD_HEADER = 0,
    SKILL_LIST_GROUP_CHILD_ENTRIES = 1,
};

// The centred grid of the icon view modes: every entry takes the first one's size.
struct SkillListGrid {
    uint32_t perRow, rows;
    Coord2f size; // the grid's measured size; 0 x 0 for no entry
    float left;   // the left edge of the grid within the available width
};
SkillListGrid SkillListGridLayout(float availableWidth, Coord2f entrySize, uint32_t count);

int SkillListGroupProc(const FrameMsgHdr* hdr, void* p1, void* p2);
