/*
 * Works out which group a skill belongs to in the skill list for a given sort method.
 * SkillListGroupOf picks one helper, which fills in a group code, a sort key and a coded name, and
 * copies the result out only when the method is known. The code tells groups apart and the key
 * places them. The helpers hold no state, and the viewer matters only when grouping by profession.
 */
#include "qv/ui/game/controls/gmctlsklist.h"

#include "base/rtl/log.h"
#include "engine/text/coded.h"
#include "qv/const/const.h"
#include "qv/const/consttext.h"
#include "qv/ui/game/controls/gmctlsklistctx.h"
#include "qv/ui/game/gmskill.h"

#include <cmath>
#include <cstdint>

namespace gmctlsklist {

constexpr uint32_t SKL_TEXT_NO_ATTRIBUTE = 886;
constexpr uint32_t SKL_TEXT_CHAPTER_NONE = 888;
constexpr uint32_t SKL_TEXT_NO_COST = 892;
constexpr uint32_t SKL_TEXT_ENERGY = 58916;
constexpr uint32_t SKL_TEXT_ADRENALINE = 58915;
constexpr uint32_t SKL_TEXT_ELITE = 59869;
constexpr uint32_t SKL_TEXT_NOT_ELITE = 59870;
// Profession group names by sort key: none, primary, secondary, other, no point of view.
constexpr uint32_t SKL_TEXT_PROFESSION[5] = {57818, 57820, 57822, 57819, 57821};
constexpr uint32_t SKL_TEXT_RECHARGE_NEVER = 58918;
constexpr uint32_t SKL_TEXT_RECHARGE_NONE = 58917;
constexpr uint32_t SKL_TEXT_RECHARGE = 58919;
constexpr uint32_t SKL_TEXT_INSTANT = 58920;
constexpr uint32_t SKL_TEXT_ACTIVATION = 58921;

constexpr uint32_t SKL_RECHARGE_NEVER = 0x7FFFFFFF;
// The two cost bases keep the code ranges apart: a cost of 5 energy gives 0x20005 and 5 strikes
// give 0x10005. As the code is also the sort key, no cost ranks lowest, then adrenaline, then
// energy.
constexpr uint32_t SKL_COST_ENERGY = 0x20000;
constexpr uint32_t SKL_COST_ADRENALINE = 0x10000;
constexpr uint32_t SKL_ADRENALINE_STRIKE = 25;
constexpr uint32_t SKL_FLAG_ELITE = 0x4;
constexpr uint32_t SKL_FLAG_TYPE_6_VARIANT = 0x800000; // bit 23
constexpr uint32_t SKL_TYPE_ATTACK = 14, SKL_TYPE_GLOBAL = 22, SKL_TYPE_6 = 6;
constexpr uint32_t SKL_TYPE_16 = 16, SKL_TYPE_AS_10 = 10;

const char16_t* SklNumber(uint32_t id, uint32_t n) {
    return TextEncode(id, TEXT_PARAM_NUM1, n, 0);
}

// A valid attribute takes precedence over a title, and a skill with neither goes to the last
// group. Both range checks must come before the name lookups.
void SklByAttribute(const ConstSkillData& s, SkillListGrouping* g) {
    g->code = SkillListAttribGroupCode(s.attribute, s.title);
    if (s.attribute < SKILL_LIST_ATTRIBUTES) {
        g->sortKey = 0;
        g->name = TextEncodeId(ConstAttribGetName(s.attribute));
    } else if (s.title < SKILL_LIST_TITLES) {
        const ConstTitleClientData* title = ConstTitleGet(s.title);
        g->sortKey = 1;
        // A title without data keeps its own code and key and borrows just the name of the group
        // without attribute.
        g->name = TextEncodeId(title ? title->name : SKL_TEXT_NO_ATTRIBUTE);
    } else {
        g->sortKey = 2;
        g->name = TextEncodeId(SKL_TEXT_NO_ATTRIBUTE);
    }
}

void SklByChapter(const ConstSkillData& s, SkillListGrouping* g) {
    uint32_t chapter = s.chapter;
    // An unknown chapter is logged and treated as chapter 0, so the skill still appears in the
    // list.
    if (chapter >= CHAPTER_GROUPING_CHAPTER_TERM) {
        LogMsg(LOG_ERROR, "Skill list: skill %u has chapter %u", s.id, chapter);
        chapter = 0;
    }
    g->code = g->sortKey = chapter;
    g->name = TextEncodeId(chapter ? ConstChapterGetLabel(chapter) : SKL_TEXT_CHAPTER_NONE);
}

void SklByCost(const ConstSkillData& s, SkillListGrouping* g) {
    const int32_t* energy = ConstSkillGetEnergy(s.energyIndex);
    // A missing entry, zero or a negative energy cost falls through to adrenaline. A skill with
    // both costs is grouped by energy.
    if (energy && *energy > 0) {
        g->code = SKL_COST_ENERGY + uint32_t(*energy);
        g->name = SklNumber(SKL_TEXT_ENERGY, uint32_t(*energy));
    } else if (s.adrenaline) {
        // Rounds up to whole strikes: 75 gives (75 + 24) / 25 = 3, and 80 gives 104 / 25 = 4.
        const uint32_t strikes =
            (uint32_t(s.adrenaline) + SKL_ADRENALINE_STRIKE - 1) / SKL_ADRENALINE_STRIKE;
        g->code = SKL_COST_ADRENALINE + strikes;
        g->name = SklNumber(SKL_TEXT_ADRENALINE, strikes);
    } else {
        g->code = 0;
        g->name = TextEncodeId(SKL_TEXT_NO_COST);
    }
    g->sortKey = g->code;
}

void SklByProfession(const ConstSkillData& s, const SkillListViewer& v, SkillListGrouping* g) {
    const uint32_t p = s.profession;
    g->code = p;
    // The tests run from the most general down. Without an agent the primary and secondary values
    // are not looked at, and a skill with no profession gets key 0 whoever is viewing.
    if (!p)
        g->sortKey = 0;
    else if (!v.hasAgent)
        g->sortKey = 4;
    else if (p == v.primary)
        g->sortKey = 1;
    else if (p == v.secondary)
        g->sortKey = 2;
    else
        g->sortKey = 3;
    // The sort key doubles as the index into the name table, so the keys above must stay within 0
    // to 4. The profession's own name is put into the chosen text.
    g->name = TextEncode(SKL_TEXT_PROFESSION[g->sortKey], TEXT_PARAM_CODED1,
                         TextEncodeId(ConstCharGetProfessionName(p)), 0);
}

void SklByRecharge(const ConstSkillData& s, SkillListGrouping* g) {
    // The never value is the largest positive 32-bit integer, so as a key it ranks above ordinary
    // recharge times.
    g->code = g->sortKey = s.recharge;
    if (s.recharge == SKL_RECHARGE_NEVER)
        g->name = SklNumber(SKL_TEXT_RECHARGE_NEVER, 0);
    else if (!s.recharge)
        g->name = SklNumber(SKL_TEXT_RECHARGE_NONE, 0);
    else
        g->name = SklNumber(SKL_TEXT_RECHARGE, s.recharge);
}

// Attack skills split by the combo they provide and their weapon, global skills by
// profession, and one type by a flag.
void SklByType(const ConstSkillData& s, SkillListGrouping* g) {
    // Type 16 is merged into type 10, so both share one group.
    uint32_t t = s.type == SKL_TYPE_16 ? SKL_TYPE_AS_10 : s.type;
    // These defaults stay in the code for types that do not use the field, and each branch below
    // replaces just the ones that matter to it.
    uint32_t b = 11, c = 4, d = 0;
    if (t == SKL_TYPE_6)
        d = (s.flags & SKL_FLAG_TYPE_6_VARIANT) ? 1 : 0;
    else if (t == SKL_TYPE_ATTACK) {
        c = s.comboState;
        d = s.attackCompat;
    } else if (t == SKL_TYPE_GLOBAL) {
        b = s.profession;
    }
    // Packs b into bits 0 to 7, t from bit 8, d from bit 16 and c from bit 28. Type 6 with its
    // flag set has c = 4 and d = 1, which gives 0x4001060B. The fields stay distinct only while b
    // and t are below 256, d below 4096 and c below 16.
    g->code = ((t + (c << 20) + d * 256) << 8) | b;
    // Type groups share one key, so the key does not order them among themselves.
    g->sortKey = 0;
    g->name = GmSkillGetPlainTypeText(s.id);
}

void SklByActivation(const ConstSkillData& s, SkillListGrouping* g) {
    // NaN, infinite and negative times count as 0 and end up in the instant group.
    const float a = std::isfinite(s.activation) && s.activation > 0 ? s.activation : 0.0f;
    // Whole milliseconds give an exact integer to group by: 0.75 becomes 750. A time that rounds
    // to 0 is named instant as well.
    const double ms = std::nearbyint(double(a) * 1000.0);
    // The clamp comes before the cast, because converting a double too large for the integer type
    // is undefined.
    g->code = g->sortKey = ms >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(ms);
    g->name = g->code
                  ? TextEncode(SKL_TEXT_ACTIVATION, TEXT_PARAM_CODED1, GmSkillFormatQuarters(a), 0)
                  : TextEncodeId(SKL_TEXT_INSTANT);
}

} // namespace gmctlsklist
using namespace gmctlsklist;

// Returns false for an unknown sort method and then leaves the output untouched.
bool SkillListGroupOf(uint32_t sortMethod, const ConstSkillData& s, const SkillListViewer& v,
                      SkillListGrouping* out) {
    SkillListGrouping g{0, 0, nullptr};
    switch (sortMethod) {
    case SKILL_LIST_SORT_BY_ATTRIBUTE:
        SklByAttribute(s, &g);
        break;
    case SKILL_LIST_SORT_BY_CHAPTER:
        SklByChapter(s, &g);
        break;
    case SKILL_LIST_SORT_BY_COST:
        SklByCost(s, &g);
        break;
    case SKILL_LIST_SORT_BY_ELITE:
        // Elite skills get 0 and the others 1, so elite has the lower key; the name is then chosen
        // from that code.
        g.code = g.sortKey = (s.flags & SKL_FLAG_ELITE) ? 0 : 1;
        g.name = TextEncodeId(g.code ? SKL_TEXT_NOT_ELITE : SKL_TEXT_ELITE);
        break;
    case SKILL_LIST_SORT_BY_PROFESSION:
        SklByProfession(s, v, &g);
        break;
    case SKILL_LIST_SORT_BY_RECHARGE:
        SklByRecharge(s, &g);
        break;
    case SKILL_LIST_SORT_BY_TYPE:
        SklByType(s, &g);
        break;
    case SKILL_LIST_SORT_BY_ACTIVATION:
        SklByActivation(s, &g);
        break;
    default:
        LogMsg(LOG_ERROR, "Skill list: sort method %u out of range", sortMethod);
        return false;
    }
    *out = g;
    return true;
}
