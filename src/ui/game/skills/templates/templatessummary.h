// The template summary pictures one template: a skill build's professions, attribute ranks and
// skills, or an equipment set's required profession and one column per item. These are the
// rules its texts, pictures and layout follow.
#pragma once

#include "event/frame/frame.h"
#include "game/account/accttemplate.h"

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

// Messages of the summary frame.
enum : uint32_t {
    TEMPLATES_SUMMARY_MSG_SET_TITLE = 70,  // p1: coded text, null clears
    TEMPLATES_SUMMARY_MSG_SET_NAME = 71,   // p1: plain text, null clears; shown at the next refresh
    TEMPLATES_SUMMARY_MSG_SET_TARGET = 72, // p1: agent id, 0 for none
    TEMPLATES_SUMMARY_MSG_SHOW_EQUIP = 73, // p1: const AccountTemplateDataEquip*
    TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE = 74, // p1: stored template id, 0 for none
    TEMPLATES_SUMMARY_MSG_SHOW_SKILL = 75,    // p1: const AccountTemplateDataSkill*
};
// Messages of the skill and equipment sub-summaries.
enum : uint32_t {
    TEMPLATES_SUB_MSG_SET_TARGET = 70, // p1: agent id
    TEMPLATES_SUB_MSG_SET_DATA = 71,   // p1: the data of the sub-summary's kind
};
// Children of the summary.
enum : uint32_t {
    TEMPLATES_SUMMARY_CHILD_CODE = 0,
    TEMPLATES_SUMMARY_CHILD_SKILL = 1,
    TEMPLATES_SUMMARY_CHILD_EQUIP = 2,
    TEMPLATES_SUMMARY_CHILD_ERROR = 4,
    TEMPLATES_SUMMARY_CHILD_TITLE = 5,
};
// Children of the skill summary (0 to 7 are the skill pictures) and of the equipment summary
// (column k: the item picture k + 1 and the upgrade pictures 11 + k, 21 + k and 31 + k).
enum : uint32_t {
    TEMPLATES_SKILL_CHILD_ATTRIBS = 9,
    TEMPLATES_SKILL_CHILD_PROFESSION = 10,
    TEMPLATES_EQUIP_CHILD_PROFESSION = 0,
    TEMPLATES_EQUIP_CHILD_ITEM = 1,
    TEMPLATES_EQUIP_CHILD_UPGRADE = 11, // + 10 per upgrade
};
// On a sub-summary: the tip form.
constexpr uint32_t TEMPLATES_SUB_STYLE_TIP = 0x1000;

// What the summary asks beyond the template rules. The defaults call the services.
// Only tests install their own. The default, `s_summaryDefaults` in `templatessummary.cpp`, calls
// the real services.
struct TemplatesSummaryProcs {
    bool (*pvpContext)(); // skills show their PvP versions
    bool (*codexMap)();   // the codex skill shows as its variant
    uint32_t (*attribName)(uint32_t attrib);
};
void TemplatesSummaryInstall(const TemplatesSummaryProcs* procs); // null puts the defaults back

int TemplatesSummaryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TemplatesSkillSummaryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TemplatesEquipSummaryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
