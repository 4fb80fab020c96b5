#include "qv/account/acctconst.h"

namespace {

// Stand-in until the constant tables are built: no skill has a profession, every skill is
// listed, no attribute belongs to a profession.
uint32_t AcctConstTableSkillProfession(uint32_t) {
    return 0;
}
bool AcctConstTableSkillIsListed(uint32_t) {
    return true;
}
uint32_t AcctConstTableAttribProfession(uint32_t) {
    return CHAR_PROFESSIONS;
}
bool AcctConstTableAttribIsPrimary(uint32_t) {
    return false;
}

constexpr AcctConstProcs ACCT_CONST_TABLES = {
    AcctConstTableSkillProfession,
    AcctConstTableSkillIsListed,
    AcctConstTableAttribProfession,
    AcctConstTableAttribIsPrimary,
};
const AcctConstProcs* s_acctConst = &ACCT_CONST_TABLES;

} // namespace

uint32_t AcctConstSkillProfession(uint32_t skill) {
    return s_acctConst->skillProfession(skill);
}
bool AcctConstSkillIsListed(uint32_t skill) {
    return s_acctConst->skillIsListed(skill);
}
uint32_t AcctConstAttribProfession(uint32_t attrib) {
    return s_acctConst->attribProfession(attrib);
}
bool AcctConstAttribIsPrimary(uint32_t attrib) {
    return s_acctConst->attribIsPrimary(attrib);
}

void AcctConstSetProcsForTest(const AcctConstProcs* procs) {
    s_acctConst = procs ? procs : &ACCT_CONST_TABLES;
}
