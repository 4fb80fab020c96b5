/*
 * Decides whether a skill or equipment template fits an agent, words the refusal, sends an
 * accepted template on, and captures an agent's build as a template. Game state is reached mainly
 * through one shared table of function pointers, read through TplP, so tests can replace the
 * client. Both checks bound the record before using it, gather flags in a local and write them out
 * at the end; the apply functions assert the same check before they send anything. Stored
 * templates are loaded by kind and then go through those checks.
 */
#include "ui/game/skills/templates/templateshelpers.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invtypes.h"

namespace templateshelpers {

constexpr uint32_t TPL_TEXT_PROFESSION_MISMATCH = 47356;
constexpr uint32_t TPL_TEXT_SECONDARY_LOCKED = 47352;
constexpr uint32_t TPL_TEXT_KIND_SKILL = 54246;
constexpr uint32_t TPL_TEXT_KIND_EQUIP = 54245;
constexpr uint32_t TPL_SLOT_VALUE = 255;

bool TplDefIsPvpCharacter() {
    return CharCliIsPvpCharacter() != 0;
}
// An attribute without an entry counts as rank 0, which the skill capture leaves out.
uint32_t TplDefAttribRank(uint32_t agent, uint32_t attrib) {
    const CharCliAttribEntry* entry = CharCliAttribGet(agent, attrib);
    return entry ? entry->baseValue : 0;
}
// Both locals start at 0, so a slot that the call does not fill in reads as empty; the second
// result is dropped.
uint32_t TplDefSkillBarSlot(uint32_t agent, uint32_t hotKey) {
    uint32_t skill = 0;
    uint32_t copy = 0;
    CharCliSkillBarGetSlot(agent, hotKey, &skill, &copy);
    return skill;
}
void TplDefSendSkillBar(uint32_t agent, uint32_t count, const uint32_t* skills) {
    CharCliSkillTemplateCheck(agent, count, skills);
}
uint32_t TplDefEquippedItem(uint32_t inventory, uint32_t slot) {
    uint32_t state = 0;
    return ItemCliGetEquippedItem(inventory, slot, &state);
}
// An item without data reports no flags, so the equipment apply takes it for a non-PvP item and
// leaves it in place.
uint32_t TplDefItemFlags(uint32_t itemId) {
    const ItemData* data = ItemCliGetData(itemId);
    return data ? data->flags : 0;
}
void TplDefSetPvpItem(uint32_t inventory, uint32_t pvpItemIndex, uint32_t unlockCount,
                      const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot) {
    ItemCliSetPvpItem(inventory, pvpItemIndex, unlockCount, unlockIds, color, equipSlot,
                      TPL_SLOT_VALUE);
}

// The initializers have to follow the member order of TemplatesProcs, and a member left out would
// be a null pointer that fails only when a rule calls it.
constexpr TemplatesProcs s_templateDefaults = {
    .isObserver = MissionCliIsObserver,
    .getMap = MissionCliGetMap,
    .controlledAgent = CharCliAgentGetControlled,
    .isPvpCharacter = TplDefIsPvpCharacter,
    .primaryProfession = CharCliAgentGetPrimaryProfession,
    .secondaryProfession = CharCliAgentGetSecondaryProfession,
    .professionBits = CharCliAgentGetProfessionBits,
    .agentName = CharCliAgentGetName,
    .pvpItem = ConstItemPvpGetItem,
    .pvpUnlock = ConstItemPvpGetUnlock,
    .skill = ConstSkillGet,
    .professionName = ConstCharGetProfessionName,
    .attribFind = CharCliAttribFind,
    .attribRank = TplDefAttribRank,
    .skillBarSlot = TplDefSkillBarSlot,
    .sendSecondary = CharCliSendAnnouncementChoice,
    .sendAttribs = CharCliAttribSendSet,
    .sendSkillBar = TplDefSendSkillBar,
    .agentInventory = GmAgentGetInventory,
    .equippedItem = TplDefEquippedItem,
    .itemFlags = TplDefItemFlags,
    .itemPvpIndex = ItemCliGetPvpItemIndex,
    .setPvpItem = TplDefSetPvpItem,
    .templateType = AccountCliTemplateGetType,
    .loadEquip = AccountCliTemplateLoad,
    .loadSkill = AccountCliTemplateLoadData,
};
// constinit rules out initialization at run time, so the table is ready even for static
// constructors elsewhere.
constinit CUpcall<TemplatesProcs> s_templateProcs(&s_templateDefaults);

// Fetching the table for each use, instead of keeping the reference, lets a newly installed one
// take effect at once.
const TemplatesProcs& TplP() {
    return s_templateProcs.Get();
}

// Template data comes from files and pasted codes: nothing in it indexes an array or shifts a
// bit before it is checked here.
bool TplSkillDataOk(const AccountTemplateDataSkill& data) {
    // The skill check later shifts 1u by profSecondary, and an id such as 40 would exceed the 32
    // bits. attribCount may equal its limit because it is a count, not an index.
    if (data.profPrimary < CHAR_PROFESSIONS && data.profSecondary < CHAR_PROFESSIONS &&
        data.attribCount <= ACCT_TEMPLATE_ATTRIBS)
        return true;
    LogMsg(LOG_ERROR, "Skill template refused: professions %u/%u, %u attributes", data.profPrimary,
           data.profSecondary, data.attribCount);
    return false;
}
bool TplEquipDataOk(const AccountTemplateDataEquip& data) {
    // Tested ahead of the loop because count bounds the index into items; ok in the loop condition
    // then stops at the first bad record. A template with no items passes.
    bool ok = data.count <= ACCT_TEMPLATE_ITEMS;
    for (uint32_t i = 0; ok && i < data.count; ++i) {
        const AccountTemplateItem& item = data.items[i];
        ok = item.slot < ITEM_EQUIP_SLOTS && item.unlockCount <= ACCT_TEMPLATE_UNLOCKS;
    }
    if (!ok)
        LogMsg(LOG_ERROR, "Equipment template refused: bad item record");
    return ok;
}

// An id without a record requires no profession, so it cannot cause a refusal.
uint32_t TplItemProfession(const AccountTemplateItem& item) {
    const ConstItemPvpItem* record = TplP().pvpItem(item.pvpItem);
    return record ? record->profession : TEMPLATES_ANY_PROFESSION;
}
uint32_t TplUnlockProfession(uint32_t unlock) {
    const ConstItemPvpUnlock* record = TplP().pvpUnlock(unlock);
    return record ? record->profession : TEMPLATES_ANY_PROFESSION;
}

// Writes the requirement to out even when it matches the target, and each call overwrites the one
// before, while the flag is only ever added. For a warrior target (1), monk (3) followed by ranger
// (2) sets the flag and reports 2.
void TplNoteProfession(uint32_t required, uint32_t targetPrimary, uint32_t* flags, uint32_t* out) {
    if (required == TEMPLATES_ANY_PROFESSION)
        return;
    if (out)
        *out = required;
    if (required != targetPrimary)
        *flags |= TEMPLATE_ERROR_PROFESSION;
}

// The ordinary version of a skill, as templates keep it.
uint32_t TplOrdinarySkill(uint32_t skill) {
    const ConstSkillData* data = skill ? TplP().skill(skill) : nullptr;
    // A link at or beyond SKILLS is ignored and the PvP id stays. Without the PvP flag a link is
    // not followed at all.
    if (data && (data->flags & TEMPLATES_SKILLFLAG_PVP_VERSION) && data->linkedSkill < SKILLS)
        skill = data->linkedSkill;
    // Comes after the link has been followed, so a link that leads to 3068 also ends as 411.
    return skill == TEMPLATES_SKILL_CODEX_VARIANT ? TEMPLATES_SKILL_CODEX_BASE : skill;
}

// Both checks clear the flags first, and an observer is refused before anything else.
bool TplCheckStart(uint32_t targetAgentId, uint32_t* errorFlags) {
    ASSERTMSG(targetAgentId, "targetAgentId");
    const bool observer = TplP().isObserver() != 0;
    if (errorFlags)
        *errorFlags = observer ? uint32_t(TEMPLATE_ERROR_LOCATION) : 0u;
    return !observer;
}

} // namespace templateshelpers
using namespace templateshelpers;

void TemplatesInstall(const TemplatesProcs* procs) {
    s_templateProcs.Install(procs);
}

bool TemplatesSkillsCanApply(uint32_t targetAgentId, const AccountTemplateDataSkill& data,
                             uint32_t* errorFlags) {
    if (!TplCheckStart(targetAgentId, errorFlags))
        return false;
    // Kept local until the end, so malformed data leaves the caller with the 0 from TplCheckStart.
    // The rules below do not stop at the first failure: location, profession and secondary
    // together give 0x01 | 0x10 | 0x02 = 0x13.
    uint32_t flags = 0;
    if (!TplSkillDataOk(data))
        return false;
    if (TplP().getMap() != MISSION_MAP_OUTPOST)
        flags |= TEMPLATE_ERROR_LOCATION;
    if (TplP().primaryProfession(targetAgentId) != data.profPrimary)
        flags |= TEMPLATE_ERROR_PROFESSION;
    // Heroes have every secondary profession; only the player's own character unlocks them.
    if (AccountCliTemplateSkillUsesSecondary(data) && targetAgentId == TplP().controlledAgent() &&
        !(TplP().professionBits(targetAgentId) & (1u << data.profSecondary)))
        flags |= TEMPLATE_ERROR_SECONDARY;
    if (errorFlags)
        *errorFlags = flags;
    return flags == 0;
}

bool TemplatesEquipmentCanApply(uint32_t targetAgentId, const AccountTemplateDataEquip& data,
                                uint32_t* errorFlags, uint32_t* profession) {
    if (!TplCheckStart(targetAgentId, errorFlags))
        return false;
    // The early returns below come before the final write, so they report 0, even for an own
    // character that is not PvP.
    uint32_t flags = 0;
    // Equipment templates are for PvP characters and heroes only.
    if (targetAgentId == TplP().controlledAgent() && !TplP().isPvpCharacter())
        return false;
    if (!TplEquipDataOk(data))
        return false;
    if (profession)
        *profession = TEMPLATES_ANY_PROFESSION;
    if (TplP().getMap() != MISSION_MAP_OUTPOST)
        flags |= TEMPLATE_ERROR_LOCATION;
    const uint32_t targetPrimary = TplP().primaryProfession(targetAgentId);
    for (uint32_t i = 0; i < data.count; ++i) {
        const AccountTemplateItem& item = data.items[i];
        // Weapons may be of any profession.
        if (!GmEquipMaskHasArmor(1u << item.slot))
            continue;
        // A record with an item of its own is judged by that item alone; its unlocks count only
        // when pvpItem is 0.
        if (item.pvpItem) {
            TplNoteProfession(TplItemProfession(item), targetPrimary, &flags, profession);
            continue;
        }
        // The test decrements u, so three unlocks are visited as 2, 1, 0, and a count of 0 visits
        // none. Going down leaves the first unlock that names a profession as the one reported for
        // this record.
        for (uint32_t u = item.unlockCount; u-- > 0;)
            TplNoteProfession(TplUnlockProfession(item.unlocks[u]), targetPrimary, &flags,
                              profession);
    }
    if (errorFlags)
        *errorFlags = flags;
    return flags == 0;
}

// An unfit template is a caller's error here, not a refusal to report, so run the check first.
void TemplatesSkillsApply(uint32_t targetAgentId, const AccountTemplateDataSkill& data) {
    ASSERTMSG(targetAgentId, "targetAgentId");
    ASSERTMSG(TemplatesSkillsCanApply(targetAgentId, data, nullptr),
              "TemplatesSkillsCanApply(targetAgentId, templateData, NULL)");
    const uint32_t targetPrimaryProf = TplP().primaryProfession(targetAgentId);
    ASSERTMSG(targetPrimaryProf == data.profPrimary,
              "targetPrimaryProf == templateData.profPrimary");
    // The secondary goes out ahead of the attributes and skills that may belong to it. A template
    // that names a secondary without using it sends no change of profession.
    if (AccountCliTemplateSkillUsesSecondary(data))
        TplP().sendSecondary(targetAgentId, data.profSecondary);
    TplP().sendAttribs(targetAgentId, data.attribCount, data.attrib, data.attribValue);
    TplP().sendSkillBar(targetAgentId, ACCT_TEMPLATE_SKILLS, data.skill);
}

void TemplatesEquipmentApply(uint32_t targetAgentId, const AccountTemplateDataEquip& data) {
    ASSERTMSG(targetAgentId, "targetAgentId");
    ASSERTMSG(TemplatesEquipmentCanApply(targetAgentId, data, nullptr, nullptr),
              "TemplatesEquipmentCanApply(targetAgentId, templateData, NULL, NULL)");
    const uint32_t inventory = TplP().agentInventory(targetAgentId);
    // The check does not look at the inventory, so a missing one is met here: it is logged and
    // nothing is sent.
    if (!inventory) {
        LogMsg(LOG_ERROR, "Equipment template: agent %u has no inventory", targetAgentId);
        return;
    }
    const bool hero = targetAgentId != TplP().controlledAgent();
    for (uint32_t i = 0; i < data.count; ++i) {
        const AccountTemplateItem& item = data.items[i];
        const uint32_t equipped = TplP().equippedItem(inventory, item.slot);
        // Items obtained otherwise than from the PvP lists are never replaced.
        const bool pvpEquipped = equipped && (TplP().itemFlags(equipped) & TEMPLATES_ITEM_FLAG_PVP);
        if (equipped && !pvpEquipped)
            continue;
        uint32_t index = item.pvpItem;
        // Without an item of its own the record changes the upgrades and colour of the PvP
        // item already in the slot.
        if (!hero && !index && pvpEquipped)
            index = TplP().itemPvpIndex(equipped);
        // The player's record is skipped when neither it nor the slot supplies an index; a hero's
        // is sent with index 0 all the same. With PvP item 88 in the slot and pvpItem 0, the
        // player sends 88 and the hero 0.
        if (!hero && !index)
            continue;
        TplP().setPvpItem(inventory, index, item.unlockCount, item.unlocks, item.color, item.slot);
    }
}

const char16_t* TemplatesGetCanApplyErrorText(uint32_t targetAgentId, uint32_t errorFlags,
                                              uint32_t profPrimary, uint32_t profSecondary) {
    ASSERTMSG(targetAgentId, "targetAgentId");
    // Gives one text at most: a profession mismatch comes before a locked secondary, and a
    // location flag alone gives null.
    if (errorFlags & TEMPLATE_ERROR_PROFESSION) {
        // An id out of range ends in null even when the secondary flag is set as well.
        if (profPrimary >= CHAR_PROFESSIONS) {
            LogMsg(LOG_ERROR, "Template error text: no profession %u", profPrimary);
            return nullptr;
        }
        const uint32_t targetPrimary = TplP().primaryProfession(targetAgentId);
        const char16_t* name = TplP().agentName(targetAgentId);
        // Parameters go in as pairs of id and text, closed by 0u: the template's profession, the
        // target's own, then the target's name. Text id 0 fills in for a missing name so that the
        // last pair stays complete.
        return TextEncode(TPL_TEXT_PROFESSION_MISMATCH, TEXT_PARAM_CODED1,
                          TextEncodeId(TplP().professionName(profPrimary)), TEXT_PARAM_CODED1 + 1,
                          TextEncodeId(TplP().professionName(targetPrimary)), TEXT_PARAM_CODED3,
                          name ? name : TextEncodeId(0), 0u);
    }
    if (errorFlags & TEMPLATE_ERROR_SECONDARY) {
        // The skill check sets this flag for the controlled agent alone, so another target means
        // the flags belong to a different agent.
        ASSERTMSG(targetAgentId == TplP().controlledAgent(),
                  "targetAgentId == CharCliAgentGetControlled()");
        ASSERTMSG(profSecondary && profSecondary < CHAR_PROFESSIONS, "templateSecondaryProf");
        return TextEncode(TPL_TEXT_SECONDARY_LOCKED, TEXT_PARAM_CODED1,
                          TextEncodeId(TplP().professionName(profSecondary)), 0u);
    }
    return nullptr;
}

bool TemplatesStoredCanApply(uint32_t templateId, uint32_t targetAgentId) {
    if (!targetAgentId)
        return true;
    uint32_t error = ACCT_TEMPLATE_ERROR_NONE;
    switch (TplP().templateType(templateId)) {
    case ACCOUNT_TEMPLATE_TYPE_SKILL: {
        // The && keeps the check from seeing a record that did not load. The load error is
        // dropped, as the caller learns only yes or no.
        AccountTemplateDataSkill data{};
        return TplP().loadSkill(templateId, &data, &error) &&
               TemplatesSkillsCanApply(targetAgentId, data, nullptr);
    }
    case ACCOUNT_TEMPLATE_TYPE_EQUIP: {
        AccountTemplateDataEquip data{};
        return TplP().loadEquip(templateId, &data, &error) &&
               TemplatesEquipmentCanApply(targetAgentId, data, nullptr, nullptr);
    }
    default:
        return false;
    }
}

bool TemplatesLoadStored(uint32_t templateId, uint32_t* kind, AccountTemplateDataSkill* skill,
                         AccountTemplateDataEquip* equip, uint32_t* error) {
    *error = ACCT_TEMPLATE_ERROR_NONE;
    *kind = TplP().templateType(templateId);
    // Only the record of the matching kind is passed to the store; this function leaves the other
    // as it was.
    switch (*kind) {
    case ACCOUNT_TEMPLATE_TYPE_SKILL:
        return TplP().loadSkill(templateId, skill, error);
    case ACCOUNT_TEMPLATE_TYPE_EQUIP:
        return TplP().loadEquip(templateId, equip, error);
    default:
        *kind = ACCOUNT_TEMPLATE_TYPES;
        return false;
    }
}

const char16_t* TemplatesAgentName(uint32_t agent) {
    return TplP().agentName(agent);
}

uint32_t TemplatesAgentInventory(uint32_t agent) {
    return TplP().agentInventory(agent);
}

uint32_t TemplatesOrdinarySkill(uint32_t skill) {
    return TplOrdinarySkill(skill);
}

const ConstSkillData* TemplatesSkillRecord(uint32_t skill) {
    return TplP().skill(skill);
}

const char16_t* TemplatesProfessionName(uint32_t profession) {
    if (profession >= CHAR_PROFESSIONS)
        return nullptr;
    return TextEncodeId(TplP().professionName(profession));
}

uint32_t TemplatesOwnAgent() {
    return TplP().controlledAgent();
}

const char16_t* TemplatesGetTypeName(uint32_t store, uint32_t kind) {
    ASSERTMSG(store == ACCOUNT_TEMPLATE_STORE_LOCAL, "store == ACCOUNT_TEMPLATE_STORE_LOCAL");
    ASSERTMSG(kind < ACCOUNT_TEMPLATE_TYPES, "templateType < ACCOUNT_TEMPLATE_TYPES");
    // Whatever is not a skill template gets the equipment text, so a further kind would need its
    // own case here.
    return TextEncodeId(kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? TPL_TEXT_KIND_SKILL
                                                            : TPL_TEXT_KIND_EQUIP);
}

void TemplatesGetSkillData(uint32_t agentId, AccountTemplateDataSkill* data) {
    ASSERTMSG(agentId, "agentId");
    ASSERTMSG(data, "templateData");
    *data = AccountTemplateDataSkill{};
    data->profPrimary = TplP().primaryProfession(agentId);
    data->profSecondary = TplP().secondaryProfession(agentId);
    // The loop has no step of its own: it relies on attribFind to advance the cursor.
    uint32_t cursor = 0;
    for (uint32_t attrib; (attrib = TplP().attribFind(agentId, &cursor)) < CHAR_ATTRIBS;) {
        const uint32_t rank = TplP().attribRank(agentId, attrib);
        // Unranked attributes take up no place, so the limit below counts ranked ones only.
        if (rank < 1)
            continue;
        // The attribute list mirrors the server: a longer one is cut, not trusted.
        if (data->attribCount == ACCT_TEMPLATE_ATTRIBS) {
            LogMsg(LOG_ERROR, "Skill capture: agent %u has more than %u attributes", agentId,
                   ACCT_TEMPLATE_ATTRIBS);
            break;
        }
        data->attrib[data->attribCount] = attrib;
        data->attribValue[data->attribCount] = rank;
        ++data->attribCount;
    }
    // An empty slot stays 0, so the skills keep their positions on the bar.
    for (uint32_t slot = 0; slot < ACCT_TEMPLATE_SKILLS; ++slot)
        data->skill[slot] = TplOrdinarySkill(TplP().skillBarSlot(agentId, slot));
    // Has to come last, because it judges the filled-in attributes and skills: a ranger secondary
    // that none of them uses comes out as 0.
    AccountCliTemplateSkillNormalize(data);
}
