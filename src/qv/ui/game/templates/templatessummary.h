// The template summary pictures one template: a skill build's professions, attribute ranks and
// skills, or an equipment set's required profession and one column per item. These are the
// rules its texts, pictures and layout follow.
#pragma once

#include "qv/account/accttemplate.h"

#include <cstdint>

// Summary frame styles; the two are exclusive.
enum : uint32_t {
    TEMPLATES_SUMMARY_STYLE_CODE_BUTTON = 0x1000,
    TEMPLATES_SUMMARY_STYLE_TIP = 0x2000,
};

// The coded text wrapped in the warning colour.
const char16_t* TemplatesSummaryWarningText(const char16_t* coded);
// The text id that explains why a stored template did not load (the store's error value).
uint32_t TemplatesSummaryLoadErrorText(uint32_t error);
// The attribute line: the ranked attributes from the lowest rank to the highest, each with its
// name (attribName gives an attribute's text id); null when the template has none. Ids out of
// range are left out.
const char16_t* TemplatesSummaryAttribText(const AccountTemplateDataSkill& data,
                                           uint32_t (*attribName)(uint32_t attrib));

// The profession lines. Skills: the primary profession, with the secondary one when the
// template uses it, each in the warning colour when the target (0: none) cannot take it.
// Equipment: the profession the armour requires, checked against the target or else the
// player's own character; null when no profession is required.
const char16_t* TemplatesSummarySkillProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataSkill& data);
const char16_t* TemplatesSummaryEquipProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataEquip& data);

struct ConstSkillData;
// What a skill picture shows for a stored skill: in a PvP context the PvP version of a skill
// that has one, and on a map that swaps it, the variant of the codex skill.
uint32_t TemplatesSummaryShownSkill(uint32_t skill, bool pvpContext, bool codexMap,
                                    const ConstSkillData* (*skillData)(uint32_t skill));

// The equipment summary's columns: a record gets one when its slot is shown (not 7 or 8) and
// it names a PvP item. *maxUnlocks is the largest unlock count among them.
uint32_t TemplatesSummaryEquipColumns(const AccountTemplateDataEquip& data, uint32_t* maxUnlocks);
bool TemplatesSummaryEquipShowsColumn(const AccountTemplateItem& item);

constexpr float TEMPLATES_EQUIP_PICTURE_WIDTH = 29.25f;
constexpr float TEMPLATES_EQUIP_PICTURE_HEIGHT = 36;
constexpr float TEMPLATES_EQUIP_TIP_MIN_WIDTH = 400;
constexpr float TEMPLATES_SKILL_TIP_PICTURE = 32;
