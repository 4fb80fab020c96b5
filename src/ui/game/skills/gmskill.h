// Skill texts that every skill window shares: the coded description of a skill over a level
// range, the text id that names its type, its attribute line and a number rounded to quarters.
// Skill records come from the data archive: an id that names no record, a flag set the type
// texts do not cover or a number out of range is logged and gives the empty or missing text.
#pragma once

#include <cstdint>

struct ConstSkillData;

// Selects concise descriptions and the half-range and touch variants of the type texts.
constexpr uint32_t GM_PREF_FLAG_SKILL_CONCISE_TEXT = 50; // CheckSkillDescriptionUseConciseText

constexpr uint32_t GM_SKILL_TEXT_EMPTY = 1;   // the skill has no type text
constexpr uint32_t GM_SKILL_TEXT_MISSING = 3; // no text exists for it
constexpr uint32_t GM_SKILL_LEVEL_MAX = 12;   // description range of a skill without a title
constexpr uint32_t GM_SKILL_TITLE_LEVEL_MAX = 15;
constexpr uint8_t GM_SKILL_NO_ATTRIBUTE = 51;
constexpr uint8_t GM_SKILL_NO_TITLE = 48;

// Coded texts point into the text scratch buffers (valid until they are next released).
const char16_t* GmSkillFormatDescription(uint32_t skill, uint32_t lowLevel, uint32_t highLevel,
                                         bool concise);
// Levels 0 to 12, or 0 to 15 for a skill of a title; concise by the preference.
const char16_t* GmSkillGetDescription(uint32_t skill);
const char16_t* GmSkillGetDescriptionAtLevel(uint32_t skill, uint32_t level);
uint32_t GmSkillGetTypeTextId(uint32_t skill, bool plain);
const char16_t* GmSkillGetPlainTypeText(uint32_t skill);
const char16_t* GmSkillGetAttributeName(uint32_t skill);
float GmSkillGetActivation(uint32_t skill);
const char16_t* GmSkillFormatQuarters(float value);

// The same on a record, with the services' answers passed in (tests and the fuzz target).
// `concisePref`: the preference above; `missionKind5`: the current mission is of kind 5.
uint32_t GmSkillTypeTextIdFor(const ConstSkillData& skill, bool plain, bool concisePref,
                              bool missionKind5);
// `typeTextId` as GmSkillTypeTextIdFor gives it; `nameId` the title's name for a skill of a
// title, else the attribute's name.
const char16_t* GmSkillDescriptionFor(const ConstSkillData& skill, uint32_t lowLevel,
                                      uint32_t highLevel, bool concise, uint32_t typeTextId,
                                      uint32_t nameId);

// Using a hot-key skill of the controlled agent with an automatic choice of target: what it
// asks of the services.
// Only tests install their own. The default, `s_useDefault` in `gmskill.cpp`, calls the real
// services.
struct GmSkillUseProcs {
    uint32_t (*ControlledAgent)();
    void (*GetSlot)(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
    bool (*AnnounceKeyDown)();
    uint32_t (*TargetKind)(uint32_t skill); // 0: the skill takes no target
    uint32_t (*ManualTarget)();
    uint32_t (*AutoTarget)();
    bool (*Validate)(uint32_t agent);
    uint32_t (*CheckTarget)(uint32_t targetKind, uint32_t target); // nonzero: accepted
    void (*SetTarget)(uint32_t agent);
    void (*CheckUse)(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t announce);
};
const GmSkillUseProcs* GmSkillUseDefaultProcs();
void GmSkillUseInstall(const GmSkillUseProcs* procs); // null puts the defaults back
// The sealed-deck rules of the current map.
constexpr uint32_t GM_PREF_VALUE_DECK_SEED = 34; // the codex deck's seed, 0 for none
struct GmSkillDeckRules {
    bool allowsAll = false; // a sealed-deck map: every skill may be used
    bool codex = false;     // a codex map: with a seed, only the seeded deck's skills
    uint32_t seed = 0;
    uint32_t primaryProfession = 0; // the controlled agent's
};
GmSkillDeckRules GmSkillCurrentDeckRules();
// Whether a codex deck drawn from seed offers the skill (its variant where it has one) to an
// agent of that primary profession.
bool GmSkillInSeededDeck(const ConstSkillData& skill, uint32_t seed, uint32_t primaryProfession);
// Whether a skill may be used on the current map; skill 0 always may, a skill without a
// record may not (logged). The same on a record with the current mission's record (null:
// none) and the map's deck rules.
bool GmSkillIsAvailable(uint32_t skill);
struct ConstMissionClientData;
bool GmSkillAvailableFor(const ConstSkillData& skill, const ConstMissionClientData* mission,
                         const GmSkillDeckRules& deck = {});
// The level (0..15) at which the agent uses the skill: its attribute level, or for a title's
// skill the controlled agent's progress in that title (heroes: 0). Null ids are refused (0,
// logged).
uint32_t GmSkillGetLevel(uint32_t skill, uint32_t agent);
// A title's tier value scaled to skill levels: min(15, value x 30 / maximum), 0 without one.
uint32_t GmSkillTitleLevelFor(uint32_t tierValue, uint32_t maximum);

constexpr uint32_t GM_SKILL_HOTKEYS = 8;
// True when a use went to the character service; false for an empty hot key, a hot key out of
// range or an agent that is not the controlled one (logged).
bool GmSkillUseHotkey(uint32_t agent, uint32_t hotKey);
