/*
 * Joins the client services' message sets to the game channel and tells whether a set is there.
 * The table fixes the order of joining, and each entry is a function that returns its set when
 * called. Registration looks up a set's first received id and skips the set if the channel knows
 * it, which makes repeated calls harmless.
 */
#include "net/proto/protoreg.h"

#include "base/rtl/err.h"
#include "net/msg/msgchannel.h"
#include "net/proto/protoaccount.h"
#include "net/proto/protochar.h"
#include "net/proto/protocinematic.h"
#include "net/proto/protocomm.h"
#include "net/proto/protogadget.h"
#include "net/proto/protoguild.h"
#include "net/proto/protoitem.h"
#include "net/proto/protomission.h"
#include "net/proto/protoparty.h"
#include "net/proto/prototrade.h"

namespace {

constexpr ProtoSetProc s_serviceSets[] = {
    ProtoGadgetGetMsgSet,    ProtoCharGetMsgSet,  ProtoTradeGetMsgSet,   ProtoCommGetMsgSet,
    ProtoItemGetMsgSet,      ProtoPartyGetMsgSet, ProtoMissionGetMsgSet, ProtoAccountGetMsgSet,
    ProtoCinematicGetMsgSet, ProtoGuildGetMsgSet,
};

} // namespace

bool ProtoIsRegistered(uint32_t channel, const ProtoMsgSet& set) {
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(channel, nullptr, &largest);
    if (!ch)
        return false;
    bool all = true;
    for (uint32_t i = 0; i < set.recvCount && all; ++i) {
        const MsgDef* def = MsgChannelGetRecvDef(ch, set.recvDefs[i].cmds[0]);
        // Compares the address of the command array, not its contents, so an equal definition from
        // elsewhere does not count.
        all = def && def->cmds == set.recvDefs[i].cmds;
    }
    MsgChannelRelease(ch);
    return all;
}

void ProtoRegisterOnce(uint32_t channel, const ProtoMsgSet& set) {
    // The received ids tell whether the set joined; every set receives something.
    ASSERTMSG(set.recvCount, "set.recvCount");
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(channel, nullptr, &largest);
    const bool joined = ch && MsgChannelGetRecvDef(ch, set.recvDefs[0].cmds[0]);
    if (ch)
        MsgChannelRelease(ch);
    // A channel that could not be acquired also counts as not joined. The reference taken above is
    // already released here.
    if (!joined)
        ProtoRegister(channel, set);
}

void ProtoRegisterServiceSets() {
    for (ProtoSetProc set : s_serviceSets)
        ProtoRegisterOnce(MSG_CHANNEL_GAME, set());
}

const ProtoSetProc* ProtoServiceSets(unsigned* count) {
    *count = unsigned(sizeof s_serviceSets / sizeof s_serviceSets[0]);
    return s_serviceSets;
}
