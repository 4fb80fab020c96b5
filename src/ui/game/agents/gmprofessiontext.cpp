/*
 * Builds a coded text from up to two professions and an optional level. Out-of-range professions
 * become 0 before any abbreviation is looked up, then the known professions and the level decide
 * which text is used; the agent variant only gathers these values and passes them on.
 */
#include "ui/game/agents/gmprofessiontext.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "const/const.h"
#include "const/consttext.h"

namespace gmprofessiontext {

// Professions come from agents and peers: an unknown one shows as none.
uint32_t Known(uint32_t profession) {
    return profession < CHAR_PROFESSIONS ? profession : 0;
}

} // namespace gmprofessiontext
using namespace gmprofessiontext;

const char16_t* GmFormatProfessionText(uint32_t primary, uint32_t secondary, uint32_t level) {
    primary = Known(primary);
    secondary = Known(secondary);
    const bool withLevel = level != GM_PROFESSION_NO_LEVEL;
    // The level closes the parameter list when there is none (kind 0 ends it).
    const uint32_t levelKind = withLevel ? uint32_t(TEXT_PARAM_NUM1) : 0u;
    // A secondary alone is enough: professions 0 and 3 give the text for both, with the
    // abbreviation of 0 in front.
    if (secondary) {
        return TextEncode(GM_PROFESSION_TEXT_BOTH, TEXT_PARAM_CODED1,
                          TextEncodeId(ConstCharGetProfessionAbbrev(primary)), TEXT_PARAM_CODED1 + 1,
                          TextEncodeId(ConstCharGetProfessionAbbrev(secondary)), levelKind, level,
                          0);
    }
    // An unknown secondary ends up here too: 3 with 11 at level 5 shows only the abbreviation of 3
    // and the level.
    if (primary)
        return TextEncode(GM_PROFESSION_TEXT_PRIMARY, TEXT_PARAM_CODED1,
                          TextEncodeId(ConstCharGetProfessionAbbrev(primary)), levelKind, level, 0);
    if (withLevel)
        return TextEncode(GM_PROFESSION_TEXT_LEVEL, TEXT_PARAM_NUM1, level, 0);
    return TextEncodeId(GM_PROFESSION_TEXT_EMPTY);
}

const char16_t* GmFormatAgentProfessionText(uint32_t agent, bool withLevel) {
    uint8_t primary = 0, secondary = 0;
    AvGetProfessions(agent, &primary, &secondary);
    return GmFormatProfessionText(primary, secondary,
                                  withLevel ? AvGetLevel(agent) : GM_PROFESSION_NO_LEVEL);
}
