/*
 * Gives each property context its own message record. Registration hands the create and destroy
 * procedures to the property layer, and lookup reads the calling thread's slot back as the pointer
 * that creation returned.
 */
#include "net/msg/msgprop.h"

#include <atomic>
#include <new>

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

namespace {

constexpr unsigned MSG_PROP_CONN_CHUNK = 64;

std::atomic<bool> s_registered{false};

} // namespace

void MsgPropRegister() {
    // exchange returns the earlier value, so a repeated or concurrent call sees true and leaves.
    if (s_registered.exchange(true))
        return;
    PropRegisterCreateProc(PROP_SLOT_MSG, MsgPropCreate);
    PropRegisterDestroyProc(PROP_SLOT_MSG, MsgPropDestroy);
}

uintptr_t MsgPropCreate() {
    void* block = MemAlloc(sizeof(MsgProp), 0, MEM_HERE);
    MsgProp* prop = new (block) MsgProp{CArray<MsgConn*>(MSG_PROP_CONN_CHUNK)};
    return reinterpret_cast<uintptr_t>(prop);
}

void MsgPropDestroy(uintptr_t value) {
    MsgProp* prop = reinterpret_cast<MsgProp*>(value);
    if (!prop)
        return;
    // Placement new built the record in a MemAlloc block, so the destructor runs by hand before
    // MemFree.
    prop->~MsgProp();
    MemFree(prop);
}

MsgProp* MsgPropGet() {
    return reinterpret_cast<MsgProp*>(PropContextGetSlot(PROP_SLOT_MSG));
}

void MsgPropRemoveConn(MsgConn* msgConn, uint32_t playerId) {
    MsgProp* prop = MsgPropGet();
    ASSERTMSG(prop, "prop");
    ASSERTMSG(playerId < prop->msgConns.Count(), "playerId < prop->msgConns.Count()");
    ASSERTMSG(prop->msgConns[playerId] == msgConn, "prop->msgConns[playerId] == msgConn");
    // The entry is nulled in place, since taking it out would shift the ids after it.
    prop->msgConns[playerId] = nullptr;
}
