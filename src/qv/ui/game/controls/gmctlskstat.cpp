/*
 * Turns one stat of a skill record into an image id, a tooltip id and coded text, and computes the
 * brightness and square motion of the capture effect. Lookups pass the stat type through one range
 * check, so a bad type becomes the none stat before it indexes the table or picks a case. The
 * tooltip wraps the value text in the tooltip's own text. The capture functions work from their
 * arguments and keep no state.
 */
#include "qv/ui/game/controls/gmctlskstat.h"

#include "base/rtl/log.h"
#include "engine/text/coded.h"
#include "qv/const/const.h"
#include "qv/ui/game/gmskill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gmctlskstat {

struct StatRow {
    uint32_t image;
    uint32_t tooltip;
};
constexpr StatRow STAT_ROWS[GM_CTL_SKILL_STAT_TYPES] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

constexpr uint32_t TEXT_MISSING = 3;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t TEXT_UPKEEP = 5;
constexpr uint32_t TEXT_COST = 858;
constexpr float PI = 3.14159265358979f;

// The fallback is itself used as an index into STAT_ROWS, so it must stay below
// GM_CTL_SKILL_STAT_TYPES.
uint32_t Checked(uint32_t statType) {
    if (statType < GM_CTL_SKILL_STAT_TYPES)
        return statType;
    LogMsg(LOG_ERROR, "Skill stat type %u not below %u", statType, GM_CTL_SKILL_STAT_TYPES);
    return GM_CTL_SKILL_STAT_NONE;
}

const char16_t* Number(uint32_t n) {
    return TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, n, 0);
}

const char16_t* Cost(uint32_t n) {
    return TextEncode(TEXT_COST, TEXT_PARAM_CODED1, Number(n), 0);
}

} // namespace gmctlskstat
using namespace gmctlskstat;

uint32_t GmCtlSkillStatImage(uint32_t statType) {
    return STAT_ROWS[Checked(statType)].image;
}

uint32_t GmCtlSkillStatTooltipId(uint32_t statType) {
    return STAT_ROWS[Checked(statType)].tooltip;
}

const char16_t* GmCtlSkillStatValueText(const ConstSkillData& s, uint32_t statType) {
    switch (Checked(statType)) {
    case GM_CTL_SKILL_STAT_ADRENALINE:
        // Integer division rounded up: 25 gives 49 / 25 = 1, 26 gives 50 / 25 = 2, and 0 stays 0.
        return Number((uint32_t(s.adrenaline) + 24) / 25);
    case GM_CTL_SKILL_STAT_FIVE:
        return Cost(5);
    case GM_CTL_SKILL_STAT_ENERGY: {
        // The last energy entry holds -1: it names no cost.
        const int32_t* energy = ConstSkillGetEnergy(s.energyIndex);
        if (!energy || *energy < 0) {
            LogMsg(LOG_ERROR, "Skill %u: energy index %u names no cost", s.id,
                   unsigned(s.energyIndex));
            return TextEncodeId(TEXT_MISSING);
        }
        return Number(uint32_t(*energy));
    }
    case GM_CTL_SKILL_STAT_SACRIFICE:
        return Cost(s.healthSacrifice);
    case GM_CTL_SKILL_STAT_ACTIVATION:
        return GmSkillFormatQuarters(s.activation);
    case GM_CTL_SKILL_STAT_RECHARGE:
        return Number(s.recharge);
    case GM_CTL_SKILL_STAT_UPKEEP:
        return TextEncode(TEXT_UPKEEP, TEXT_PARAM_NUM1, 1u, 0);
    case GM_CTL_SKILL_STAT_COST_B:
        return Number(s.costB);
    default:
        return TextEncodeId(TEXT_MISSING);
    }
}

const char16_t* GmCtlSkillStatTooltip(const ConstSkillData& s, uint32_t statType) {
    return TextEncode(GmCtlSkillStatTooltipId(statType), TEXT_PARAM_CODED1,
                      GmCtlSkillStatValueText(s, statType), 0);
}

float GmCtlSkillCaptureBrightness(float t) {
    // Rises over the first tenth, holds at 1 and falls over the last tenth: u of 0.05 or 0.95
    // gives about 0.5. The final clamp catches a negative time.
    const float u = std::min(t / GM_CTL_SKILL_CAPTURE_SECONDS, 1.0f);
    float b = 1.0f;
    if (u <= 0.1f)
        b = u / 0.1f;
    else if (u > 0.9f)
        b = 1.0f - (u - 0.9f) / 0.1f;
    return std::clamp(b, 0.0f, 1.0f);
}

// Every square starts at angle 0 and ends at scale 0.75. Squares 0 and 1 shrink from 1, the others
// from 1.5; the final angles are 180, -108 and 90 degrees.
void GmCtlSkillCaptureSquare(uint32_t g, float t, float* scale, float* angle) {
    const float u = std::clamp(t / GM_CTL_SKILL_CAPTURE_SECONDS, 0.0f, 1.0f);
    switch (g) {
    case 0:
        *scale = 1.0f - u / 4;
        *angle = u * PI;
        break;
    case 1:
        *scale = 1.0f - u / 4;
        *angle = -u * PI * 3 / 5;
        break;
    default:
        *scale = ((1.0f - u) / 2 + 0.5f) * 1.5f;
        *angle = u * PI / 2;
        break;
    }
}
