/*
 * Answers from small constant tables whether two territories share a group and which district
 * languages one offers, and widens account access masks by OR-ing in fixed bits.
 */
#include "net/gamelib/gmterritory.h"

#include "base/rtl/err.h"

namespace {

// Indexed by territory: 0 to 4 share group 0, while 5 and 6 each stand alone.
constexpr int s_groups[TERRITORY_COUNT] = {0, 0, 0, 0, 0, 6, 7};
constexpr int TERRITORY_MULTILINGUAL = 2;
constexpr uint32_t s_languagesMulti[] = {0, 2, 3, 4, 5, 9, 10};
constexpr uint32_t s_languagesEnglish[] = {0};

constexpr uint64_t ACCESS_EXPAND_BIT = 1ull << 62;

} // namespace

bool TerritorySameGroup(int territory, int other) {
    if (territory < 0 || territory >= TERRITORY_COUNT)
        return false;
    // Has to precede the range check, which would refuse -2 as negative.
    if (other == TERRITORY_DEFAULT_GROUP)
        return s_groups[territory] == s_groups[0];
    if (other < 0 || other >= TERRITORY_COUNT)
        return false;
    return s_groups[territory] == s_groups[other];
}

uint32_t GmDistrictLanguage(int territory, uint32_t language) {
    if (territory != TERRITORY_MULTILINGUAL)
        return 0;
    for (uint32_t l : s_languagesMulti)
        if (l == language)
            return language;
    return 0;
}

const uint32_t* GmDistrictLanguageList(int territory, unsigned* count) {
    ASSERTMSG(count, "count");
    if (territory == TERRITORY_MULTILINGUAL) {
        *count = sizeof(s_languagesMulti) / sizeof(s_languagesMulti[0]);
        // The list is static, so the caller must not free it.
        return s_languagesMulti;
    }
    *count = 1;
    return s_languagesEnglish;
}

void GmAccountAccessExpand(uint64_t* firstMask, uint64_t* secondMask, uint32_t accountKind) {
    ASSERT(firstMask && secondMask);
    if (!(*firstMask & ACCESS_EXPAND_BIT))
        return;
    // 0x2D is 0x3F without bits 1 and 4, and the second mask stays unchanged.
    if (accountKind == 10 || accountKind == 12) {
        *firstMask |= 0x2D;
    } else {
        *firstMask |= 0x3F;
        *secondMask |= 0x20000ull | (1ull << 32);
    }
}
