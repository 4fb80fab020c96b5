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
