// The skill card: one skill's icon, name, tag and full description with its figures. The
// skill list shows its selected skill on it and dialogs use it alone; a skill can be dragged
// off it when the parent allows. Skill ids come from owners and services: one without a
// record shows the missing texts and is logged.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct ConstSkillData;

// Entry flags of a shown skill: desaturated with the tag in its own column, and the two tags.
enum : uint32_t {
    GM_SKILL_ENTRY_FLAG_TAGGED = 0x1,
    GM_SKILL_ENTRY_FLAG_TAG_A = 0x2, // text 903
    GM_SKILL_ENTRY_FLAG_TAG_B = 0x4, // text 904, when TAG_A is clear
    GM_SKILL_ENTRY_FLAGS = 0x7,
};
constexpr uint32_t GM_SKILL_ENTRY_TAG_A_TEXT = 903;
constexpr uint32_t GM_SKILL_ENTRY_TAG_B_TEXT = 904;
// The tag text id of entry flags, 0 when untagged.
uint32_t GmSkillEntryTagText(uint32_t flags);

// The four figure columns of a skill, left to right as the card names them: cost (energy or
// adrenaline), activation, recharge, then upkeep, sacrifice or the stat-9 cost. An absent
// figure is GM_CTL_SKILL_STAT_NONE.
struct GmSkillFigures {
    uint32_t cost, activation, recharge, extra;
};
GmSkillFigures GmSkillGetFigures(const ConstSkillData& skill);

enum : uint32_t {
    GM_SKILL_CARD_MSG_SET_AGENT = 70, // p1: agent id
    GM_SKILL_CARD_MSG_SET_FLAGS = 71, // p1: entry flags
    GM_SKILL_CARD_MSG_SET_SKILL = 72, // p1: skill id, 0 clears
};
enum : uint32_t {
    GM_SKILL_CARD_NOTIFY_DRAG_SIZE = 6,   // p2: Coord2f* (in/out), 56 x 56 unless answered
    GM_SKILL_CARD_NOTIFY_DRAG_PERMIT = 7, // p2: uint32_t* (in/out), 0 unless answered
};
enum : uint32_t {
    GM_SKILL_CARD_CHILD_ICON = 0,
    GM_SKILL_CARD_CHILD_COST = 1,
    GM_SKILL_CARD_CHILD_ACTIVATION = 2,
    GM_SKILL_CARD_CHILD_RECHARGE = 3,
    GM_SKILL_CARD_CHILD_EXTRA = 4,
    GM_SKILL_CARD_CHILD_DESCRIPTION = 5,
    GM_SKILL_CARD_CHILD_TAG = 6,
    GM_SKILL_CARD_CHILD_NAME = 7,
};
constexpr float GM_SKILL_DRAG_SIZE = 56.0f;
constexpr uint32_t GM_SKILL_DRAG_CODE = 8;
constexpr uint32_t GM_SKILL_DRAG_NO_HOTKEY = 8;

int SkillCardProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// What a skill drag off a card or a list entry asks of the frame system; the defaults call it.
// Tests record the drags.
// Only tests install their own. The default, `s_cardDragDefaults` in `gmctlskcard.cpp`, calls the
// real services.
struct GmSkillDragProcs {
    uint32_t (*CreateDragFrame)(Coord2f size, Coord2f offset); // the floating icon, 0 for none
    void (*Start)(uint32_t frameId, uint32_t skill, uint32_t agent);
    void (*Close)();
};
void GmSkillDragInstall(const GmSkillDragProcs* procs); // null puts the defaults back
// Asks the parent of frameId for permission and the picture size, and starts the drag of
// skill for agent unless the frame went away meanwhile. The icon frame made for the drag is
// given the skill and, when iconFlags is given, {unavailable, desaturated}. Notification ids
// are the caller's. True when a drag started.
bool GmSkillDragBegin(uint32_t frameId, uint32_t skill, uint32_t agent, uint32_t permitNotify,
                      uint32_t sizeNotify, const bool iconFlags[2]);
void GmSkillDragEnd();
