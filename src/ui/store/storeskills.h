// The store's skill list: for an item that unlocks sets of skills, a popup list of those
// skills, one heading per profession and the skills two to a row with icon and name, sorted by
// name once the names have been decoded. The item details own it and fill it with
// STORE_SKILLS_MSG_FILL, which also hands back how many skills it holds.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t STORE_SKILL_CHAPTERS = 6;
constexpr uint32_t STORE_SKILL_PROFESSIONS = 11;
constexpr uint32_t STORE_SKILL_GROUPS = STORE_SKILL_CHAPTERS * STORE_SKILL_PROFESSIONS;
constexpr uint32_t STORE_SKILL_NAME_CHARS = 128;

struct StoreSkillEntry {
    uint32_t chapter;
    uint32_t profession;
    char16_t name[STORE_SKILL_NAME_CHARS]; // empty until decoded
    uint32_t skill;
    bool named; // a decoded name may be empty
};

struct StoreSkillCounts {
    uint32_t common;
    uint32_t other;
};

enum : uint32_t {
    // p1 = store item, p2 = StoreSkillCounts (added to).
    STORE_SKILLS_MSG_FILL = 70,
    // To a pair row: p1 = the first of the row's entries, p2 = how many (1 or 2).
    STORE_SKILL_ROW_MSG_SET = 70,
};

// Skill flags the list reads.
enum : uint32_t {
    STORE_SKILL_FLAG_ELITE = 0x4,
    STORE_SKILL_FLAG_HIDDEN_A = 0x80000,
    STORE_SKILL_FLAG_HIDDEN_B = 0x2000000,
};

// What the list reads of the skills; the defaults are the character service and the constant
// tables. Null puts them back.
// Only tests install their own. The default, `SKILL_DEFAULTS` in `storeskills.cpp`, calls the real
// services.
struct StoreSkillProcs {
    bool (*FindByKeys)(uint32_t chapter, uint32_t profession, uint32_t* index, uint32_t* skill);
    uint32_t (*Flags)(uint32_t skill);
    uint32_t (*NameText)(uint32_t skill);
    uint32_t (*IconFile)(uint32_t skill);
};
void StoreSkillInstall(const StoreSkillProcs* procs);
const StoreSkillProcs& StoreSkillSvc();

// The key a decoded name comes back with: chapter, profession and skill id packed.
uint32_t StoreSkillNameKey(uint32_t chapter, uint32_t profession, uint32_t skill);

// The lists of one item, apart from the frames that show them.
class StoreSkillModel {
  public:
    // What the frame list shows, in order.
    struct Row {
        uint32_t group;
        uint32_t first; // pair rows: the first entry's index in the group; headings: -1
    };
    static constexpr uint32_t HEADING = 0xFFFFFFFF;

    StoreSkillModel() : m_rows(32) {}
    void Clear();
    // Fills the groups of an item and adds to the counts.
    void Build(uint32_t item, StoreSkillCounts* counts);
    // Stores a decoded name; true when it completed its group, which is then sorted.
    bool SetName(uint32_t key, const char16_t* text);

    uint32_t RowCount() const { return m_rows.Count(); }
    const Row& RowAt(uint32_t i) const { return m_rows[i]; }
    bool Used(uint32_t group) const { return m_used[group]; }
    const CArray<StoreSkillEntry>& Group(uint32_t group) const { return m_groups[group]; }
    // Entries of a pair row (1 or 2).
    uint32_t PairCount(const Row& row) const;

  private:
    uint32_t AddGroup(uint32_t chapter, uint32_t profession, bool commons);
    void AddSkills(uint32_t chapter, uint32_t profession, CArray<StoreSkillEntry>* out);

    bool m_used[STORE_SKILL_GROUPS] = {};
    CArray<StoreSkillEntry> m_groups[STORE_SKILL_GROUPS];
    CArray<Row> m_rows;
};

// The popup list (child 1 the title, child 0 the frame list).
int StoreSkillListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A row of two skills.
int StoreSkillPairProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A heading: create parameter the coded title; the art of the store's headers below it.
// Made without a title it is a category header: STORE_HEADING_MSG_CATEGORY {category} fades
// the category's title in, or out for STORE_CATEGORY_NONE.
int StoreHeadingProc(const FrameMsgHdr* hdr, void* param1, void* param2);
constexpr uint32_t STORE_HEADING_MSG_CATEGORY = 70;
constexpr uint32_t STORE_CATEGORY_NONE = 2;
