// What the account client reads of the game constants: the professions of skills and
// attributes and whether a skill may stand in a template. Tests may answer from a table of
// their own.
#pragma once

#include <cstdint>

#include "const/const.h"

// Skill below SKILLS, attribute below CHAR_ATTRIBS.
uint32_t AcctConstSkillProfession(uint32_t skill);
bool AcctConstSkillIsListed(uint32_t skill);
uint32_t AcctConstAttribProfession(uint32_t attrib); // 11 = no profession
bool AcctConstAttribIsPrimary(uint32_t attrib);

// Only tests install their own. The default, `ACCT_CONST_TABLES` in `acctconst.cpp`, calls the real
// services.
struct AcctConstProcs {
    uint32_t (*skillProfession)(uint32_t skill);
    bool (*skillIsListed)(uint32_t skill);
    uint32_t (*attribProfession)(uint32_t attrib);
    bool (*attribIsPrimary)(uint32_t attrib);
};
// Null returns to the constant tables.
void AcctConstSetProcsForTest(const AcctConstProcs* procs);
