/*
 * Gives the party entry controls their outside services through a replaceable table of function
 * pointers, and wraps frame broadcasts that carry one value or ask for an answer. Callers reach
 * the table through PtEntrySvc, which follows whatever was installed last.
 */
#include "qv/ui/game/party/ptentrysvc.h"

#include "engine/frame/frame.h"
#include "qv/agentview/avapi.h"
#include "qv/agentview/avselect.h"
#include "qv/char/chcliapi.h"
#include "qv/ui/game/gmagentcommander.h"

namespace ptentrysvc {

uint32_t LastCaller() {
    const PartyPlayer* player = PartyCliGetOwnPlayerByOrder(0);
    return player ? player->playerId : 0;
}
bool PartyHasPlayer(uint32_t party, uint32_t player) {
    return PartyCliFindPlayer(party, player, nullptr) != 0;
}
// Numbers pets from 1 in enumeration order, leaving 0 to mean that the agent is no listed pet.
uint32_t PetNumber(uint32_t agent) {
    for (uint32_t n = 0;; ++n) {
        const CharCliPetData* pet = CharCliPetEnum(n);
        if (!pet)
            return 0;
        if (pet->agent == agent)
            return n + 1;
    }
}

const char16_t* ProfessionText(uint32_t agent) {
    return GmCommanderSvc().professionText(agent);
}

// Filled by position, so the order must follow the members of PtEntryProcs.
constexpr PtEntryProcs s_defaults = {
    CharCliAgentGetControlled,
    LastCaller,
    PartyCliGetHenchmanCount, // the party service keeps the heroes as its henchman records
    PartyCliGetHenchman,
    PartyHasPlayer,
    CharCliHeroGetCount,
    PetNumber,
    AvValidate,
    AvSelectGetTarget,
    AvSetTarget,
    PartyCliSendMsgB7,
    CharCliPlayerGetAgent,
    CharCliPlayerGetName,
    CharCliAgentGetName,
    ProfessionText,
};
const PtEntryProcs* s_procs = &s_defaults;

} // namespace ptentrysvc

// Keeps the pointer, not a copy: the table must outlive its installation.
void PtEntryInstall(const PtEntryProcs* procs) {
    ptentrysvc::s_procs = procs ? procs : &ptentrysvc::s_defaults;
}
const PtEntryProcs& PtEntrySvc() {
    return *ptentrysvc::s_procs;
}

void PtBroadcastWord(uint32_t msg, uint32_t value) {
    uintptr_t word[1] = {value};
    FrameBroadcastMsg(msg, word, nullptr);
}
uint32_t PtBroadcastQuery(uint32_t msg, uint32_t value) {
    uint32_t answer = 0;
    // Handlers answer by writing through the address in the second word; without a writer the
    // result is 0.
    uintptr_t query[2] = {value, reinterpret_cast<uintptr_t>(&answer)};
    FrameBroadcastMsg(msg, query, nullptr);
    return answer;
}
