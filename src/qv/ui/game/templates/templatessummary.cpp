/*
 * Turns stored template data into what the summary draws: coded text lines, the skill id behind a
 * picture and the number of equipment columns. The functions keep no state of their own. The two
 * profession lines first ask TemplatesSkillsCanApply or TemplatesEquipmentCanApply for error flags
 * and then pass a failing name through TemplatesSummaryWarningText. A null text from the attribute
 * line or the equipment line means there is no line to show. Counts stored in a template are
 * clamped to the array sizes before a loop uses them.
 */
#include "qv/ui/game/templates/templatessummary.h"

#include "engine/text/coded.h"
#include "qv/account/acctcli.h"
#include "qv/const/const.h"
#include "qv/ui/game/templates/templateshelpers.h"

#include <utility>

namespace templatessummary {

constexpr uint32_t TPLSUM_TEXT_LITERAL = 8;
constexpr uint32_t TPLSUM_TEXT_SEPARATOR = 9;
constexpr uint32_t TPLSUM_TEXT_NO_PROFESSION = 3;
constexpr uint32_t TPLSUM_TEXT_PROFESSIONS = 767;
constexpr uint32_t TPLSUM_TEXT_ATTRIB = 47348;
constexpr uint32_t TPLSUM_TEXT_NOT_TEMPLATE = 47349;
constexpr uint32_t TPLSUM_TEXT_LOAD_FAILED = 47350;
constexpr uint32_t TPLSUM_TEXT_UNREADABLE = 47351;
// Equipment slots the template windows neither show nor check.
constexpr uint32_t TPLSUM_FIRST_COSTUME_SLOT = 7;

} // namespace templatessummary
using namespace templatessummary;

const char16_t* TemplatesSummaryWarningText(const char16_t* coded) {
    const char16_t* text =
        TextEncode(TPLSUM_TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"<c=@Warning>", 0u);
    text = TextConcatCoded(text, coded);
    return TextConcatCoded(text, TextEncode(TPLSUM_TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"</c>", 0u));
}

uint32_t TemplatesSummaryLoadErrorText(uint32_t error) {
    switch (error) {
    case ACCT_TEMPLATE_ERROR_DATA:
        return TPLSUM_TEXT_NOT_TEMPLATE;
    case ACCT_TEMPLATE_ERROR_FILE:
        return TPLSUM_TEXT_UNREADABLE;
    default:
        return TPLSUM_TEXT_LOAD_FAILED;
    }
}

// Works in three passes: copy the valid pairs, sort them by falling rank, then join them from the
// last to the first. Ranks 9, 12 and 3 sort to 12, 9, 3 and read 3, 9, 12. Two attributes of equal
// rank therefore appear in the reverse of their template order.
const char16_t* TemplatesSummaryAttribText(const AccountTemplateDataSkill& data,
                                           uint32_t (*attribName)(uint32_t attrib)) {
    uint32_t count = 0;
    uint32_t ids[ACCT_TEMPLATE_ATTRIBS];
    uint32_t ranks[ACCT_TEMPLATE_ATTRIBS];
    const uint32_t stored =
        data.attribCount < ACCT_TEMPLATE_ATTRIBS ? data.attribCount : ACCT_TEMPLATE_ATTRIBS;
    for (uint32_t i = 0; i < stored; ++i) {
        // Dropped here so that attribName is only called with ids below CHAR_ATTRIBS; count then
        // falls behind i and keeps the pairs packed.
        if (data.attrib[i] >= CHAR_ATTRIBS)
            continue;
        ids[count] = data.attrib[i];
        ranks[count] = data.attribValue[i];
        ++count;
    }
    // Highest rank first, equal ranks in template order; the line is read from the end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 1; i < count; ++i) {
            // Equal ranks must not swap, or two of them would trade places on each pass and the
            // loop would never end.
            if (ranks[i - 1] >= ranks[i])
                continue;
            std::swap(ranks[i - 1], ranks[i]);
            std::swap(ids[i - 1], ids[i]);
            swapped = true;
        }
    }
    const char16_t* text = nullptr;
    for (uint32_t i = count; i-- > 0;) {
        const char16_t* entry = TextEncode(TPLSUM_TEXT_ATTRIB, TEXT_PARAM_NUM1, ranks[i],
                                           TEXT_PARAM_CODED1, TextEncodeId(attribName(ids[i])), 0u);
        // The lowest entry starts the text alone, so a separator only ever stands between two
        // entries.
        text =
            text ? TextConcatCoded(TextEncodeAppendId(text, TPLSUM_TEXT_SEPARATOR), entry) : entry;
    }
    return text;
}

const char16_t* TemplatesSummarySkillProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataSkill& data) {
    // Stays 0 without a target, so neither name is coloured.
    uint32_t flags = 0;
    if (targetAgentId)
        TemplatesSkillsCanApply(targetAgentId, data, &flags);
    const char16_t* primary =
        data.profPrimary ? TemplatesProfessionName(data.profPrimary) : nullptr;
    // Profession 0 and an id without a name both end here, before the secondary profession is
    // looked at.
    if (!primary)
        return TextEncodeId(TPLSUM_TEXT_NO_PROFESSION);
    if (flags & TEMPLATE_ERROR_PROFESSION)
        primary = TemplatesSummaryWarningText(primary);
    const char16_t* secondary = AccountCliTemplateSkillUsesSecondary(data)
                                    ? TemplatesProfessionName(data.profSecondary)
                                    : nullptr;
    if (!secondary)
        return primary;
    if (flags & TEMPLATE_ERROR_SECONDARY)
        secondary = TemplatesSummaryWarningText(secondary);
    return TextEncode(TPLSUM_TEXT_PROFESSIONS, TEXT_PARAM_CODED1, primary, TEXT_PARAM_CODED1 + 1,
                      secondary, 0u);
}

const char16_t* TemplatesSummaryEquipProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataEquip& data) {
    const uint32_t agent = targetAgentId ? targetAgentId : TemplatesOwnAgent();
    if (!agent)
        return nullptr; // no character to check against
    uint32_t flags = 0;
    // Left at 0 when the check stops early; the line then names profession 0.
    uint32_t profession = 0;
    TemplatesEquipmentCanApply(agent, data, &flags, &profession);
    if (profession == TEMPLATES_ANY_PROFESSION)
        return nullptr;
    const char16_t* name = TemplatesProfessionName(profession);
    if (name && (flags & TEMPLATE_ERROR_PROFESSION))
        name = TemplatesSummaryWarningText(name);
    return name;
}

uint32_t TemplatesSummaryShownSkill(uint32_t skill, bool pvpContext, bool codexMap,
                                    const ConstSkillData* (*skillData)(uint32_t skill)) {
    // Outside a PvP context codexMap has no effect, and skill 0 never reaches skillData.
    if (!pvpContext || !skill)
        return skill;
    const ConstSkillData* data = skillData(skill);
    // The flag test keeps a PvP version from following its link back to the ordinary skill; a
    // linkedSkill of SKILLS or more counts as no link.
    if (data && !(data->flags & TEMPLATES_SKILLFLAG_PVP_VERSION) && data->linkedSkill < SKILLS)
        skill = data->linkedSkill;
    if (codexMap && skill == TEMPLATES_SKILL_CODEX_BASE)
        skill = TEMPLATES_SKILL_CODEX_VARIANT;
    return skill;
}

bool TemplatesSummaryEquipShowsColumn(const AccountTemplateItem& item) {
    return item.slot < TPLSUM_FIRST_COSTUME_SLOT && item.pvpItem != 0;
}

uint32_t TemplatesSummaryEquipColumns(const AccountTemplateDataEquip& data, uint32_t* maxUnlocks) {
    uint32_t columns = 0;
    uint32_t unlocks = 0;
    const uint32_t count = data.count < ACCT_TEMPLATE_ITEMS ? data.count : ACCT_TEMPLATE_ITEMS;
    for (uint32_t i = 0; i < count; ++i) {
        const AccountTemplateItem& item = data.items[i];
        if (!TemplatesSummaryEquipShowsColumn(item))
            continue;
        ++columns;
        // Clamped before the comparison, so a stored count of 50 cannot push the maximum past
        // ACCT_TEMPLATE_UNLOCKS.
        const uint32_t used =
            item.unlockCount < ACCT_TEMPLATE_UNLOCKS ? item.unlockCount : ACCT_TEMPLATE_UNLOCKS;
        if (used > unlocks)
            unlocks = used;
    }
    if (maxUnlocks)
        *maxUnlocks = unlocks;
    return columns;
}
