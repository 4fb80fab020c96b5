// Skill and equipment templates as a file or a pasted code may carry them once decoded: hostile
// counts, ids and professions checked, applied and laid out against a world of made-up
// characters and constants. Nothing may read past a record or shift past a word.
#include "fuzz_input.h"

#include "const/const.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templatessummary.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The procs below are captureless lambdas, so their answers come from this shared state, refilled
// on each run. Word 0 gives three flags: bit 0 observer, bit 1 map, bit 2 PvP character.
uint32_t s_word[8];
ConstItemPvpItem s_item;
ConstItemPvpUnlock s_unlock;
ConstSkillData s_skill;

// Most answers ignore the agent. attribFind uses the caller's index as a cursor, giving 0, 3, 6 up
// to 57, then CHAR_ATTRIBS as the end. attribRank takes two bits of word 4, so ranks are 0 to 3;
// attribute 33 shifts by 1.
const TemplatesProcs s_world = {
    .isObserver = [] { return s_word[0] & 1; },
    .getMap = [] { return s_word[0] >> 1 & 1; },
    .controlledAgent = [] { return 1u; },
    .isPvpCharacter = [] { return (s_word[0] >> 2 & 1) != 0; },
    .primaryProfession = [](uint32_t) { return s_word[1]; },
    .secondaryProfession = [](uint32_t) { return s_word[2]; },
    .professionBits = [](uint32_t) { return s_word[3]; },
    .agentName = [](uint32_t) -> const char16_t* { return nullptr; },
    .pvpItem = [](uint32_t index) -> const ConstItemPvpItem* {
        // Every valid index shares one record; past the table the answer is null, which callers
        // must handle.
        return index < ITEM_PVP_ITEM_COUNT ? &s_item : nullptr;
    },
    .pvpUnlock = [](uint32_t index) -> const ConstItemPvpUnlock* {
        return index < ITEM_PVP_UNLOCK_COUNT ? &s_unlock : nullptr;
    },
    .skill = [](uint32_t skill) -> const ConstSkillData* {
        // A linked skill id within range leads back to this same record.
        return skill < SKILLS ? &s_skill : nullptr;
    },
    .professionName = [](uint32_t profession) { return profession; },
    .attribFind = [](uint32_t,
                     uint32_t* index) { return *index < 20 ? (*index)++ * 3 : CHAR_ATTRIBS; },
    .attribRank = [](uint32_t, uint32_t attrib) { return s_word[4] >> (attrib % 32) & 3; },
    .skillBarSlot = [](uint32_t, uint32_t hotKey) { return s_word[5] + hotKey * 401; },
    .sendSecondary = [](uint32_t, uint32_t) {},
    .sendAttribs = [](uint32_t, uint32_t, const uint32_t*, const uint32_t*) {},
    .sendSkillBar = [](uint32_t, uint32_t, const uint32_t*) {},
    .agentInventory = [](uint32_t agent) { return agent; },
    .equippedItem = [](uint32_t, uint32_t slot) { return s_word[6] >> slot & 1 ? slot + 100 : 0; },
    .itemFlags = [](uint32_t) { return s_word[7]; },
    .itemPvpIndex = [](uint32_t item) { return item; },
    .setPvpItem = [](uint32_t, uint32_t, uint32_t, const uint32_t*, uint32_t, uint32_t) {},
    .templateType = [](uint32_t) { return 2u; },
    .loadEquip = [](uint32_t, AccountTemplateDataEquip*, uint32_t*) { return false; },
    .loadSkill = [](uint32_t, AccountTemplateDataSkill*, uint32_t*) { return false; },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    for (uint32_t& w : s_word)
        w = in.U32();
    s_item.profession = in.U8();
    s_unlock.profession = in.U8();
    s_skill.flags = in.U32();
    s_skill.linkedSkill = in.U32();
    // Installed before any template call, since those calls ask this world for their answers.
    TemplatesInstall(&s_world);

    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    size_t got = 0;
    // Take may give fewer bytes than asked, so the zeroes fill whatever a short input leaves out.
    std::memset(&skill, 0, sizeof skill);
    const uint8_t* bytes = in.Take(sizeof skill, &got);
    // Raw bytes over the whole struct put any value in its counts and ids. A change to the
    // struct's layout also changes what a saved input means.
    std::memcpy(&skill, bytes, got);
    std::memset(&equip, 0, sizeof equip);
    bytes = in.Take(sizeof equip, &got);
    std::memcpy(&equip, bytes, got);

    // Agent 1 is the one controlledAgent names and agent 2 is not, so both cases run.
    for (uint32_t agent : {1u, 2u}) {
        uint32_t flags = 0;
        uint32_t profession = 0;
        // Applying is tried only after the check accepts, so a hostile template that passes must
        // be harmless to apply.
        if (TemplatesSkillsCanApply(agent, skill, &flags))
            TemplatesSkillsApply(agent, skill);
        // The flags go in as the skill check left them.
        if (TemplatesEquipmentCanApply(agent, equip, &flags, &profession))
            TemplatesEquipmentApply(agent, equip);
    }
    // The captured data is not compared with anything; the call is run for its memory accesses.
    AccountTemplateDataSkill captured;
    TemplatesGetSkillData(1, &captured);
    uint32_t unlocks = 0;
    // The summary gets the template even if both agents refused it, so it cannot count on an
    // earlier check.
    TemplatesSummaryEquipColumns(equip, &unlocks);
    // Walks every slot, not just those a check accepted, so any 32-bit skill id can reach the
    // lookup.
    for (uint32_t slot = 0; slot < ACCT_TEMPLATE_SKILLS; ++slot)
        TemplatesSummaryShownSkill(skill.skill[slot], true, true, s_world.skill);
    // Detaches the world, so each run has to install it again after refilling the state.
    TemplatesInstall(nullptr);
    return 0;
}
