/*
 * Packs and unpacks the fields of a 32-bit appearance word, and answers points, experience and
 * costs from constant tables and one piecewise formula. It holds no changing state, so calls may
 * come in any order. Bad slots and levels are logged and get a fixed answer, while an index past
 * the cost table is clamped. Experience is computed in 64 bits and narrowed by Saturate on return.
 */
#include "const/chardata.h"

#include "const/const_local.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct AppearanceSlot {
    uint32_t slot, shift, bits;
};
constexpr AppearanceSlot s_appearanceSlot[CHAR_APPEARANCE_SLOTS] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};
constexpr bool AppearanceCoversWord() {
    uint32_t mask = 0;
    for (const AppearanceSlot& s : s_appearanceSlot) {
        const uint32_t field = ((1u << s.bits) - 1) << s.shift;
        if (mask & field)
            return false;
        mask |= field;
    }
    return mask == 0xFFFFFFFF;
}
// 5 + 5 + 6 + 4 + 2 + 4 + 1 + 5 = 32 bits: the fields neither overlap nor leave a gap, so changing
// one width or shift means moving its neighbours.
static_assert(AppearanceCoversWord());

// Entry n is the price of going from level n to n + 1, so -1 marks the end at level 12.
constexpr int32_t s_attribPoints[CHAR_ATTRIB_LEVELS] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};
constexpr uint32_t s_learnSkillCost[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                           300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

constexpr uint32_t EXPERIENCE_LINEAR_FROM = 182600; // the requirement of 22 skills

uint64_t Requirement(uint64_t skills) {
    return skills <= 21 ? (300 * skills + 1700) * skills : 15000 * skills - 147400;
}

uint32_t Saturate(uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

const AppearanceSlot* Slot(uint32_t slot) {
    if (slot >= CHAR_APPEARANCE_SLOTS) {
        ConstLogBadArg("appearance slot", slot);
        return nullptr;
    }
    return &s_appearanceSlot[slot];
}

} // namespace

uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value) {
    const AppearanceSlot* s = Slot(slot);
    return s ? (value & ((1u << s->bits) - 1)) << s->shift : 0;
}

uint32_t CharDataAppearanceUnpack(uint32_t slot, uint32_t word) {
    const AppearanceSlot* s = Slot(slot);
    return s ? (word >> s->shift) & ((1u << s->bits) - 1) : 0;
}

int32_t CharDataAttribGetPoints(uint32_t level) {
    if (level >= CHAR_ATTRIB_LEVELS) {
        ConstLogBadArg("attribute level", level);
        return 0;
    }
    return level ? s_attribPoints[level - 1] : 0;
}

int32_t CharDataAttribGetPointsNext(uint32_t level) {
    if (level >= CHAR_ATTRIB_LEVELS) {
        ConstLogBadArg("attribute level", level);
        return -1;
    }
    return s_attribPoints[level];
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
    return Saturate(Requirement(skills));
}

void CharDataExperienceGetBounds(uint32_t experience, uint32_t* lower, uint32_t* upper) {
    uint64_t skills;
    if (experience < EXPERIENCE_LINEAR_FROM) {
        // The inverse of the quadratic part, then corrected by one either way.
        const double root = std::sqrt(double(experience) * 1200.0 + 2890000.0);
        // Rounding can land one too high: 1999 gives 599.74, which rounds to 600 and so to 1
        // skill, but that needs 2000, so the check below steps back to 0.
        skills = uint64_t(std::nearbyint(float(root - 1700.0))) / 600;
        if (experience < Requirement(skills))
            --skills;
        else if (experience >= Requirement(skills + 1))
            ++skills;
    } else {
        // 64 bits keep the sum from wrapping near 0xFFFFFFFF; (197599 + 147400) / 15000 is 22.
        skills = (uint64_t(experience) + 147400) / 15000;
    }
    *lower = Saturate(Requirement(skills));
    *upper = Saturate(Requirement(skills + 1));
}

uint32_t CharDataLearnSkillGetCost(uint32_t index) {
    return s_learnSkillCost[std::min<uint32_t>(index, std::size(s_learnSkillCost) - 1)];
}
