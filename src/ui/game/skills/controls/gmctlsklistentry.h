// One copy of one skill in a skill list group: a large icon, a small icon or a row with the
// skill's name and figures. A click selects it and may start a drag of the skill; the name is
// decoded for sorting. Skill ids come from the list's owner: an entry without a skill or with
// one that has no record is logged and shows the missing name.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

// What a skill list holds: a skill id and its entry flags (GM_SKILL_ENTRY_FLAG_*).
struct SkillListEntry {
    uint32_t skillId;
    uint32_t flags;
    bool operator==(const SkillListEntry&) const = default;
};
static_assert(sizeof(SkillListEntry) == 8);

// View modes of the lists: large icons, small icons, rows; 3 itself is "not set".
enum : uint32_t {
    SKILL_LIST_VIEW_LARGE = 0,
    SKILL_LIST_VIEW_SMALL = 1,
    SKILL_LIST_VIEW_ROWS = 2,
    SKILL_LIST_VIEW_MODES = 3,
};

enum : uint32_t {
    SKILL_LIST_ENTRY_MSG_DESELECT = 70,
    SKILL_LIST_ENTRY_MSG_SELECT = 71,    // ignored under SKILL_LIST_ENTRY_STYLE_NO_SELECTION
    SKILL_LIST_ENTRY_MSG_GET_NAME = 72,  // p2: std::u16string* (out) the decoded name
    SKILL_LIST_ENTRY_MSG_GET_ENTRY = 73, // p2: SkillListEntry* (out)
    SKILL_LIST_ENTRY_MSG_SET_AGENT = 74, // p1: agent id
    SKILL_LIST_ENTRY_MSG_SET_VIEW = 75,  // p1: view mode
};
enum : uint32_t {
    SKILL_LIST_ENTRY_NOTIFY_SELECT = 7,
    SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE = 8,   // p2: Coord2f* (in/out)
    SKILL_LIST_ENTRY_NOTIFY_DRAG_PERMIT = 9, // p2: uint32_t* (in/out)
    SKILL_LIST_ENTRY_NOTIFY_RESORT = 10,     // the name was decoded
};
enum : uint32_t {
    SKILL_LIST_ENTRY_STYLE_NO_SELECTION = 0x1000,
};
enum : uint32_t {
    SKILL_LIST_ENTRY_CHILD_HIGHLIGHT = 0,
    SKILL_LIST_ENTRY_CHILD_ICON = 1,
    SKILL_LIST_ENTRY_CHILD_COST = 2,
    SKILL_LIST_ENTRY_CHILD_ACTIVATION = 3,
    SKILL_LIST_ENTRY_CHILD_RECHARGE = 4,
    SKILL_LIST_ENTRY_CHILD_EXTRA = 5,
    SKILL_LIST_ENTRY_CHILD_NAME = 6,
    SKILL_LIST_ENTRY_CHILD_TAG = 7,
};
constexpr uint32_t SKILL_LIST_TEXT_NAME_WITH_TAG = 31485;
constexpr uint32_t SKILL_LIST_NAME_COLOR_PURPLE = 0xFFB932E6; // skill flag 0x2000000
constexpr uint32_t SKILL_LIST_NAME_COLOR_ELITE = 0xFFE6B932;
constexpr float SKILL_LIST_ROW_HEIGHT = 26.0f;

// The measured size of an entry in a view mode at the available width.
Coord2f SkillListEntrySize(uint32_t viewMode, float availableWidth);

// A row's layout in w x h (y up). Figure columns are cost, activation, recharge, extra; a
// width below 0 marks an absent figure. A tag (tagWidth >= 0) takes the figures' place.
struct SkillListRowInput {
    float w, h;
    float figureWidths[4];
    float tagWidth, tagHeight;
    float nameHeight;
};
struct SkillListRowLayout {
    Rect2f highlight, icon, name, tag;
    Rect2f figures[4]; // empty for an absent figure
};
SkillListRowLayout SkillListRowArrange(const SkillListRowInput& in);
constexpr float SKILL_LIST_FIGURE_COLUMN = 35.0f;

// The order of entries: by decoded name, a moving before b only when strictly lower.
// The entry list's sort handler: nonzero when entry frame b must stand before a.
int SkillListEntryCompare(uint32_t entryA, uint32_t entryB);

int SkillListEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2);
