// The skill list's groupings: the group a skill falls in under each sort method, with the
// group's sort key and coded name. The list orders its groups by key, then by header text.
// Skill records come from the data archive: a sort method out of range or a skill without a
// record gives no group and is logged.
#pragma once

#include <cstdint>

struct ConstSkillData;

enum : uint32_t {
    SKILL_LIST_SORT_BY_ATTRIBUTE = 0,
    SKILL_LIST_SORT_BY_CHAPTER = 1,
    SKILL_LIST_SORT_BY_COST = 2,
    SKILL_LIST_SORT_BY_ELITE = 3,
    SKILL_LIST_SORT_BY_PROFESSION = 4,
    SKILL_LIST_SORT_BY_RECHARGE = 5,
    SKILL_LIST_SORT_BY_TYPE = 6,
    SKILL_LIST_SORT_BY_ACTIVATION = 7,
};

// The point of view of a grouping: whether there is a user agent, and its professions.
struct SkillListViewer {
    bool hasAgent;
    uint32_t primary, secondary;
};

struct SkillListGrouping {
    uint32_t code;
    uint32_t sortKey;
    const char16_t* name; // coded, in the text scratch buffers
};
// False (logged) for a sort method out of range.
bool SkillListGroupOf(uint32_t sortMethod, const ConstSkillData& skill,
                      const SkillListViewer& viewer, SkillListGrouping* out);
