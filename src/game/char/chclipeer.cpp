/*
 * Holds the record of item and party procedures that callers reach through CharCliPeers, with
 * NULL_PEERS as the default.
 */
#include "game/char/chclipeer.h"

#include <atomic>

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

// One flag serves all the null procedures, so the first call missed silences the log for the
// others too.
std::atomic<bool> s_peerMissLogged{false};

void PeerMiss() {
    if (UpcallFirstMiss(&s_peerMissLogged))
        LogMissingService("Character client: item and party services missing; calls dropped");
}

bool NullItemGetType(uint32_t, uint32_t*) {
    PeerMiss();
    return false;
}
uint32_t NullTeamParty(uint32_t, uint32_t) {
    PeerMiss();
    return 0;
}
void NullPartyAgent(uint32_t, uint32_t) {
    PeerMiss();
}
void NullPrefLoad(uint32_t, const uint8_t*) {
    PeerMiss();
}
uint32_t NullItemQuantity(uint32_t) {
    PeerMiss();
    return 0;
}

bool NullPlayerWorn(uint32_t, CharCliWornItem*) {
    PeerMiss();
    return false;
}

// Procedures with the same signature and null answer share one function, such as itemGetQuantity
// and itemGetFileId.
constexpr CharCliPeerProcs NULL_PEERS = {
    .itemGetType = NullItemGetType,
    .missionGetTeamParty = NullTeamParty,
    .partyAddAlly = NullPartyAgent,
    .partyRemoveAlly = NullPartyAgent,
    .partySetPlayerValue = NullPartyAgent,
    .prefLoadCharacterData = NullPrefLoad,
    .itemGetQuantity = NullItemQuantity,
    .itemGetFileId = NullItemQuantity,
    .itemGetPlayerWorn = NullPlayerWorn,
};

// Initialised at compile time, so it is ready before any dynamic initialiser runs.
constinit CUpcall<CharCliPeerProcs> s_peers(&NULL_PEERS);

} // namespace

void CharCliPeerInstall(const CharCliPeerProcs* procs) {
    s_peers.Install(procs);
}

void CharCliPeerReset() {
    s_peers.Reset();
}

const CharCliPeerProcs& CharCliPeers() {
    return s_peers.Get();
}
