// The skill bar: the eight hot-key slots of one agent's skill bar as skill icons. The slots
// mirror the character service (recharge, adrenaline, pending use, active skill, availability)
// and send it the player's requests: a click uses a skill in a game map, a drag moves skills
// between slots, and skills dropped from other skill windows are placed on the bar. The owner
// picks the behaviour with the bar's styles and names the agent with GM_SKILL_BAR_MSG_SET_AGENT.
// Skill ids, hot keys and drags come from services and other windows: one out of range is
// refused and logged.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct ConstSkillData;

constexpr uint32_t GM_SKILL_BAR_HOTKEYS = 8;
constexpr uint32_t GM_SKILL_BAR_DRAG_SKILL = 8; // the drag code of a dragged skill
// The drag's answers: refused, a slot takes the skill, a window takes it off the bar.
enum : int { GM_SKILL_BAR_DRAG_REFUSE = 0, GM_SKILL_BAR_DRAG_ACCEPT = 3, GM_SKILL_BAR_DRAG_TAKE = 5 };

enum : uint32_t {
    GM_SKILL_BAR_STYLE_ALWAYS_TIPS = 0x1000, // tooltips even when the player turned them off
    GM_SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000,
    GM_SKILL_BAR_STYLE_USABLE = 0x4000, // a click in a game map uses the skill
    GM_SKILL_BAR_STYLE_LOCK_ART = 0x8000,
    GM_SKILL_BAR_STYLE_ONE_ROW = 0x10000,
    GM_SKILL_BAR_SLOT_STYLES = 0x7000, // what the slots take from the bar
};

enum : uint32_t {
    GM_SKILL_BAR_MSG_GET_SLOT_SIZE = 70, // p2: Coord2f* (out)
    GM_SKILL_BAR_MSG_SET_AGENT = 71,     // p1: agent id
    GM_SKILL_SLOT_MSG_SET_AGENT = 70,    // p1: agent id
    GM_SKILL_SLOT_MSG_SET_MODE = 71,     // p1: const uint32_t[2] {edge, type}
};
constexpr uint32_t GM_SKILL_SLOT_CHILD_DARKEN = 0;
constexpr uint32_t GM_SKILL_SLOT_CHILD_ICON = 2;

// UI messages the slots hear besides the character service's, and those they broadcast.
enum : uint32_t {
    GM_SKILL_BAR_UI_MSG_DECK_BUILDER_OPENED = 0x1000018B, // p1: the agent (the value), 0: closed
    GM_SKILL_BAR_UI_MSG_DECK_BUILDER_AGENT = 0x1000018C,  // p2: UiMsgDeckBuilderAgent* (out)
    GM_SKILL_BAR_UI_MSG_OPEN_DECK_BUILDER = 0x1000018D,   // p1: the agent (the value)
    GM_SKILL_BAR_UI_MSG_HINT = 0x1000019A,                // p1: the code (the value): slot = code - 6
    GM_SKILL_BAR_UI_MSG_HERO_FLAG_CLICK = 0x1000019B,     // p1: UiMsgHeroFlagClick* (out)
};

// The agent the open deck builder edits, which the window writes; 0 when none is open.
struct UiMsgDeckBuilderAgent {
    uint32_t agent;
};
// A click on a hero's skill asks whether the game screen holds the flag key: it sets toggle,
// and the slot then uses the skill instead of picking it up.
struct UiMsgHeroFlagClick {
    uint32_t toggle;
};

// The payload of a skill drag; hotKeyIndex 8 for a skill from outside a bar.
struct GmSkillDrag {
    uint32_t skillId;
    uint32_t agentId;
    uint32_t hotKeyIndex;
};
static_assert(sizeof(GmSkillDrag) == 12);

// The screen edge a bar sits at and whether its map lets it change.
enum : uint32_t { GM_SKILL_BAR_EDGE_BOTTOM, GM_SKILL_BAR_EDGE_LEFT, GM_SKILL_BAR_EDGE_RIGHT,
                  GM_SKILL_BAR_EDGE_TOP, GM_SKILL_BAR_EDGES };
enum : uint32_t { GM_SKILL_BAR_TYPE_LOCKED, GM_SKILL_BAR_TYPE_UNLOCKED, GM_SKILL_BAR_TYPES };

// The lock art and tooltip placement of one (type, edge).
struct GmSkillBarModeArt {
    uint32_t fileId;
    const char* source;
    Coord2u size;
    float insets[4]; // left, bottom, right, top
    uint32_t placementFlags, placementValue;
    Coord2f tipOffset;
    bool mirrorX, mirrorY;
};
// Null for a type or edge out of range.
const GmSkillBarModeArt* GmSkillBarModeArtGet(uint32_t type, uint32_t edge);

// The grid the slots take in w x h: columns, rows and the icons' side.
struct GmSkillBarGrid {
    uint32_t columns, rows;
    float size;
};
GmSkillBarGrid GmSkillBarLayout(float w, float h, bool oneRow);
// The edge a bar at pos with size sits at inside its parent.
uint32_t GmSkillBarEdge(Coord2f pos, Coord2f size, Coord2f parentSize);

int SkillBarProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int SkillSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// What the bar asks of the services. The defaults call them.
// Only tests install their own. The default, `s_defaults` in `gmskillbar.cpp`, calls the real
// services.
struct GmSkillBarProcs {
    uint32_t (*MapKind)(); // 0 outpost, 1 game map
    uint32_t (*ControlledAgent)();
    bool (*IsHero)(uint32_t agent);
    void (*GetSlot)(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
    uint32_t (*Adrenaline)(uint32_t agent, uint32_t hotKey);
    bool (*UsePending)(uint32_t agent, uint32_t hotKey);
    uint32_t (*RechargeMs)(uint32_t agent, uint32_t hotKey); // 0 none, 0x7FFFFFFF endless
    bool (*HotKeyFlag)(uint32_t agent, uint32_t hotKey);
    bool (*IsActive)(uint32_t agent, uint32_t hotKey);
    const ConstSkillData* (*SkillGet)(uint32_t skill); // null for no record
    bool (*SkillAvailable)(uint32_t skill);
    bool (*TooltipsOff)();
    void (*SendSet)(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
    void (*SetHotKey)(uint32_t agent, uint32_t from, uint32_t to);
    void (*SendHotKey)(uint32_t agent, uint32_t hotKey);
    void (*Use)(uint32_t agent, uint32_t hotKey);
    void (*UseOnTarget)(uint32_t agent, uint32_t hotKey, uint32_t target);
    bool (*UseHotkey)(uint32_t agent, uint32_t hotKey);
    uint32_t (*Target)();
    bool (*AnnounceKeyDown)();
    void (*SendAgentCall)(uint32_t code, uint32_t agent);
    uint32_t (*UnlockCount)(uint32_t skill);   // copies the player owns
    uint32_t (*DeckCopies)(uint32_t skill);    // copies a sealed or codex deck gives, 0 none
    bool (*HeroUnlocked)(uint32_t skill);      // in the account's unlocked skills
    uint32_t (*BarConflicts)(uint32_t skill, uint32_t hotKey, const uint32_t bar[8]); // mask
    void (*DisplayCoded)(uint32_t channel, const char16_t* coded);
};
void GmSkillBarInstall(const GmSkillBarProcs* procs); // null puts the defaults back
