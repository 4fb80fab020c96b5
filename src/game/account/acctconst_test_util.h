// A small constant table for the account tests: skill s belongs to profession s % 11 and is
// unlisted when s is a multiple of 97; attribute a below 50 belongs to profession a / 5 + 1 and
// is its primary attribute when a % 5 is 0; attribute 50 belongs to none.
#pragma once

#include "game/account/acctconst.h"

inline uint32_t AcctConstFakeSkillProfession(uint32_t skill) {
    return skill % 11;
}
inline bool AcctConstFakeSkillIsListed(uint32_t skill) {
    return skill % 97 != 0;
}
inline uint32_t AcctConstFakeAttribProfession(uint32_t attrib) {
    return attrib < 50 ? attrib / 5 + 1 : CHAR_PROFESSIONS;
}
inline bool AcctConstFakeAttribIsPrimary(uint32_t attrib) {
    return attrib < 50 && attrib % 5 == 0;
}

inline constexpr AcctConstProcs ACCT_CONST_FAKE = {
    .skillProfession = AcctConstFakeSkillProfession,
    .skillIsListed = AcctConstFakeSkillIsListed,
    .attribProfession = AcctConstFakeAttribProfession,
    .attribIsPrimary = AcctConstFakeAttribIsPrimary,
};
