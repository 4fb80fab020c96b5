/*
 * Supplies the party entries with their services through a replaceable table of functions, and
 * holds three helpers the entries share. Callers go through PtEntrySvc, which returns the
 * installed table or the defaults. The small functions at the top adapt services whose result
 * needs a null check or a search before it fits the table.
 */
#include "ui/game/party/ptentrysvc.h"

#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "ui/game/agents/gmagentcommander.h"

namespace ptentrysvc {

// Takes the own party's player at place 0 in the service's order, and answers 0 when there is
// none.
uint32_t LastCaller() {
    const PartyPlayer* player = PartyCliGetOwnPlayerByOrder(0);
    return player ? player->playerId : 0;
}
bool PartyHasPlayer(uint32_t party, uint32_t player) {
    return PartyCliFindPlayer(party, player, nullptr) != 0;
}
// Walks the pets until the enumeration returns null. A match at index 1 gives 2, which keeps 0
// free for an agent that is not a pet.
uint32_t PetNumber(uint32_t agent) {
    for (uint32_t n = 0;; ++n) {
        const CharCliPetData* pet = CharCliPetEnum(n);
        if (!pet)
            return 0;
        if (pet->agent == agent)
            return n + 1;
    }
}

uint32_t HeroName(uint32_t hero) {
    const ConstHeroClientData* h = ConstHeroGet(hero);
    return h ? h->text[0] : 0;
}

const char16_t* ProfessionText(uint32_t agent) {
    return GmCommanderSvc().professionText(agent);
}

constexpr PtEntryProcs s_defaults = {
    .controlledAgent = CharCliAgentGetControlled,
    .lastCaller = LastCaller,
    .partyHeroCount =
        PartyCliGetHenchmanCount, // the party service keeps the heroes as its henchman records
    .partyHero = PartyCliGetHenchman,
    .partyHasPlayer = PartyHasPlayer,
    .activeHeroCount = CharCliHeroGetCount,
    .petNumber = PetNumber,
    .validAgent = AvValidate,
    .currentTarget = AvSelectGetTarget,
    .setTarget = AvSetTarget,
    .sendPlayerFlag = PartyCliSendMsgB7,
    .playerAgent = CharCliPlayerGetAgent,
    .playerName = CharCliPlayerGetName,
    .agentName = CharCliAgentGetName,
    .professionText = ProfessionText,
    .heroPoolAt = CharCliHeroFindEntry,
    .heroRecord = CharCliHeroGetRecord,
    .heroMaxActive = CharCliHeroGetPoolCount, // the most heroes a player may bring
    .heroNameText = HeroName,
    .requestAddHero = CharCliHeroRequestAdd,
};
// Holds a pointer and no copy, so an installed table must stay alive until another is installed.
const PtEntryProcs* s_procs = &s_defaults;

} // namespace ptentrysvc

void PtEntryInstall(const PtEntryProcs* procs) {
    ptentrysvc::s_procs = procs ? procs : &ptentrysvc::s_defaults;
}
const PtEntryProcs& PtEntrySvc() {
    return *ptentrysvc::s_procs;
}

uint32_t PtBroadcastQuery(uint32_t msg, uint32_t value) {
    uint32_t answer = 0;
    // Receivers write through a pointer to this function's local, so they must answer during the
    // broadcast and must not keep the pointer.
    GmCommanderQuery query = {value, &answer};
    FrameBroadcastMsg(msg, &query, nullptr);
    return answer;
}

void PtEntryEnable(uint32_t frameId, bool enabled, uint32_t plateCode) {
    constexpr uint32_t MOUSE_ENABLED = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
    // The two arguments are the flags to set and to clear; one of them is 0, so a call only sets
    // or only clears.
    FrameSetMouseFlags(frameId, enabled ? MOUSE_ENABLED : 0, enabled ? 0 : MOUSE_ENABLED);
    if (const uint32_t plate = FrameGetChild(frameId, plateCode))
        FrameEnable(plate, enabled);
}

bool PtLayoutMsg(const FrameMsgHdr* hdr, void* p1, PtArrangeProc arrange, PtMeasureProc measure) {
    if (!p1)
        return false;
    if (hdr->msgId == FRAME_MSG_RECT_CHANGED && arrange) {
        // Arranging leaves the result false, so the caller still hands the rect change to its base
        // proc; only a measure ends the handling.
        arrange(hdr->frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
    } else if (hdr->msgId == FRAME_MSG_MEASURE && measure) {
        const auto* m = static_cast<const FrameMsgMeasure*>(p1);
        *m->result = measure(hdr->frameId, m->w);
        return true;
    }
    return false;
}
