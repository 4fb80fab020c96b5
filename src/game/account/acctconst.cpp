/*
 * Answers questions about skills and attributes by forwarding each public call through one shared
 * pointer to a table of functions, which leads to the wrappers around the constant tables unless a
 * test installs its own.
 */
#include "game/account/acctconst.h"

namespace {

// A skill missing from the tables belongs to no profession and is not listed.
uint32_t AcctConstTableSkillProfession(uint32_t skill) {
    const ConstSkillData* data = ConstSkillGet(skill);
    return data ? data->profession : 0;
}
bool AcctConstTableSkillIsListed(uint32_t skill) {
    const ConstSkillData* data = ConstSkillGet(skill);
    return data && data->listed == 1;
}
uint32_t AcctConstTableAttribProfession(uint32_t attrib) {
    return ConstAttribGetProfession(attrib);
}
bool AcctConstTableAttribIsPrimary(uint32_t attrib) {
    return ConstAttribIsPrimary(attrib);
}

constexpr AcctConstProcs ACCT_CONST_TABLES = {
    .skillProfession = AcctConstTableSkillProfession,
    .skillIsListed = AcctConstTableSkillIsListed,
    .attribProfession = AcctConstTableAttribProfession,
    .attribIsPrimary = AcctConstTableAttribIsPrimary,
};
// Never null, so the public functions call through it unchecked. Only the address is kept, so an
// installed table must outlive its use and fill all four members.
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
