/*
 * Routes a decoded record to the handler its service installed, using the id in the record's first
 * four bytes as an index into the set's table. Handlers are checked against the receive
 * definitions when installed; an empty entry drops its message.
 */
#include "net/proto/proto.h"

#include <cstring>

#include "base/rtl/err.h"
#include "net/msg/msgchannel.h"

bool ProtoDispatch(const ProtoHandlers& handlers, const void* record, uintptr_t param) {
    ASSERT(record);
    uint32_t id;
    memcpy(&id, record, sizeof(id)); // records are in host order
    // The decoder only hands out ids of the set's own definitions.
    ASSERT(id - handlers.firstId < handlers.count);
    MsgDispatchProc proc = handlers.procs[id - handlers.firstId];
    return proc ? proc(record, param) : true;
}

void ProtoSetHandler(const ProtoHandlers& handlers, const MsgDef* defs, uint32_t defCount,
                     MsgDispatchProc dispatch, uint32_t msgId, MsgDispatchProc proc) {
    const MsgDef* def = nullptr;
    for (uint32_t i = 0; i < defCount && !def; ++i)
        if (defs[i].cmds[0] == msgId)
            def = &defs[i];
    ASSERTMSG(def, "ProtoSetHandler: no receive definition");
    // A definition with another dispatch procedure would not look in this table, so a handler
    // stored here would go uncalled.
    ASSERTMSG(def->dispatch == dispatch, "ProtoSetHandler: message is accepted and ignored");
    // Unsigned subtraction checks both ends: with firstId 10, id 9 wraps to 4294967295 and fails.
    ASSERT(msgId - handlers.firstId < handlers.count);
    handlers.procs[msgId - handlers.firstId] = proc;
}

bool ProtoIgnore(const void*, uintptr_t) {
    return true;
}

void ProtoRegister(uint32_t channel, const ProtoMsgSet& set) {
    MsgChannelRegister(channel, nullptr, set.sendDefs, set.sendCount, set.recvDefs, set.recvCount);
}
