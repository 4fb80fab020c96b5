// The rules every template window shares: whether a skill or equipment template can be applied
// to the player's character or a hero, the text that explains a refusal, applying a template,
// the name of a template kind, and capturing an agent's current skill build.
#pragma once

#include "game/account/accttemplate.h"

#include <cstdint>

struct ConstItemPvpItem;
struct ConstItemPvpUnlock;
struct ConstSkillData;

// Why a template cannot be applied (canApplyErrorFlags).
enum : uint32_t {
    TEMPLATE_ERROR_LOCATION = 0x01,   // observing a match, or not in an outpost
    TEMPLATE_ERROR_SECONDARY = 0x02,  // the character has not unlocked the secondary profession
    TEMPLATE_ERROR_PROFESSION = 0x10, // a profession does not match the target's primary one
};

// A PvP item or unlock of this profession may be used by every profession.
constexpr uint32_t TEMPLATES_ANY_PROFESSION = 11;

// Both checks set *errorFlags (when given) to 0 first. A template whose counts or ids are out of
// range (template data comes from files and pasted codes) is refused with no flag.
bool TemplatesSkillsCanApply(uint32_t targetAgentId, const AccountTemplateDataSkill& data,
                             uint32_t* errorFlags);
// *profession receives the profession the template's armour requires (TEMPLATES_ANY_PROFESSION
// when none does); it is left alone when the check stops before looking at the items.
bool TemplatesEquipmentCanApply(uint32_t targetAgentId, const AccountTemplateDataEquip& data,
                                uint32_t* errorFlags, uint32_t* profession);
// The check must hold.
void TemplatesSkillsApply(uint32_t targetAgentId, const AccountTemplateDataSkill& data);
void TemplatesEquipmentApply(uint32_t targetAgentId, const AccountTemplateDataEquip& data);
// Coded text explaining a refusal, null when no flag with a text is set.
const char16_t* TemplatesGetCanApplyErrorText(uint32_t targetAgentId, uint32_t errorFlags,
                                              uint32_t profPrimary, uint32_t profSecondary);
// Coded name of a kind of the local store.
const char16_t* TemplatesGetTypeName(uint32_t store, uint32_t kind);
// The agent's current build as a skill template.
void TemplatesGetSkillData(uint32_t agentId, AccountTemplateDataSkill* data);

// Whether a stored template can be applied to the agent: always with no agent (0); never when
// it does not load.
bool TemplatesStoredCanApply(uint32_t templateId, uint32_t targetAgentId);
// Reads a stored template by its kind into the record of that kind; *kind receives the kind
// (ACCOUNT_TEMPLATE_TYPES for one the store does not know, which does not read).
bool TemplatesLoadStored(uint32_t templateId, uint32_t* kind, AccountTemplateDataSkill* skill,
                         AccountTemplateDataEquip* equip, uint32_t* error);

// The coded name of a profession, null for none out of range; the player's own character.
const char16_t* TemplatesProfessionName(uint32_t profession);
uint32_t TemplatesOwnAgent();
// An agent's coded name and its inventory (0 for none).
const char16_t* TemplatesAgentName(uint32_t agent);
uint32_t TemplatesAgentInventory(uint32_t agent);
// The ordinary version of a skill, as templates keep it.
uint32_t TemplatesOrdinarySkill(uint32_t skill);
// A skill's constant record, null for none.
const ConstSkillData* TemplatesSkillRecord(uint32_t skill);

// Skill ids the capture turns into their ordinary versions.
constexpr uint32_t TEMPLATES_SKILL_CODEX_VARIANT = 3068;
constexpr uint32_t TEMPLATES_SKILL_CODEX_BASE = 411;
constexpr uint32_t TEMPLATES_SKILLFLAG_PVP_VERSION = 0x400000;
constexpr uint32_t TEMPLATES_ITEM_FLAG_PVP = 0x10000000;

// What the template rules ask of the services around them. The defaults call them.
// Only tests install their own. The default, `s_templateDefaults` in `templateshelpers.cpp`, calls
// the real services.
struct TemplatesProcs {
    uint32_t (*isObserver)();
    uint32_t (*getMap)();
    uint32_t (*controlledAgent)();
    bool (*isPvpCharacter)();
    uint32_t (*primaryProfession)(uint32_t agent);
    uint32_t (*secondaryProfession)(uint32_t agent);
    uint32_t (*professionBits)(uint32_t agent);
    const char16_t* (*agentName)(uint32_t agent);
    const ConstItemPvpItem* (*pvpItem)(uint32_t index);
    const ConstItemPvpUnlock* (*pvpUnlock)(uint32_t index);
    const ConstSkillData* (*skill)(uint32_t skill);
    uint32_t (*professionName)(uint32_t profession); // text id
    // Attributes: the next id of the agent's list from *index (CHAR_ATTRIBS at the end) and
    // the rank bought in one.
    uint32_t (*attribFind)(uint32_t agent, uint32_t* index);
    uint32_t (*attribRank)(uint32_t agent, uint32_t attrib);
    uint32_t (*skillBarSlot)(uint32_t agent, uint32_t hotKey);
    void (*sendSecondary)(uint32_t agent, uint32_t profession);
    void (*sendAttribs)(uint32_t agent, uint32_t count, const uint32_t* attribs,
                        const uint32_t* ranks);
    void (*sendSkillBar)(uint32_t agent, uint32_t count, const uint32_t* skills);
    uint32_t (*agentInventory)(uint32_t agent);
    uint32_t (*equippedItem)(uint32_t inventory, uint32_t slot);
    uint32_t (*itemFlags)(uint32_t itemId);
    uint32_t (*itemPvpIndex)(uint32_t itemId);
    void (*setPvpItem)(uint32_t inventory, uint32_t pvpItemIndex, uint32_t unlockCount,
                       const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot);
    // The local template store.
    uint32_t (*templateType)(uint32_t templateId);
    bool (*loadEquip)(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error);
    bool (*loadSkill)(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error);
};
void TemplatesInstall(const TemplatesProcs* procs); // null puts the defaults back
