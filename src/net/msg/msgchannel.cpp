/*
 * Keeps the process-wide list of message channels, each found by its id and name together.
 * Registration creates a channel on first use and files message definitions in tables indexed by
 * message id; connections then acquire the channel, look definitions up and release it. One lock
 * guards the list, registration and reference counts, while the lookups take no lock and rely on
 * the caller's reference, since registration asserts that only the list holds the channel.
 */
#include "net/msg/msgchannel.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"

class MsgChannel final : public CRefObject {
  public:
    MsgChannel(uint32_t id, const char* name) : m_id(id), m_name(name) {}

    CLink m_link;
    const uint32_t m_id;
    // The pointer is kept and the text is not copied, so the name must outlive the channel.
    const char* const m_name;
    // Largest byte count of the registered receive messages, handed out by MsgChannelAcquire.
    uint32_t m_largestRecv = 0;
    // Both tables are indexed by message id, and a slot whose count is 0 has no definition.
    CArray<MsgSendDef> m_sendMsgs;
    CArray<MsgDef> m_recvMsgs;
};

namespace {

// The lock is built on first use, so registrations from static initialisers of any
// translation unit find it ready whatever the order of initialisation.
std::recursive_mutex& ChannelLock() {
    static std::recursive_mutex* s_lock = [] {
        static std::recursive_mutex lock;
        // Registered after the lock is built, so at exit the list is destroyed before the lock is.
        atexit(MsgChannelListDestroy);
        return &lock;
    }();
    return *s_lock;
}

// Null until the first registration and again after MsgChannelListDestroy; guarded by ChannelLock.
CList<MsgChannel>* s_channels;

bool NameEqual(const char* a, const char* b) {
    // Two null names match each other, but a null name never matches a text.
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}

MsgChannel* Find(uint32_t id, const char* name) {
    if (!s_channels)
        return nullptr;
    for (MsgChannel* c = s_channels->Head(); c; c = s_channels->Next(c)) {
        if (c->m_id == id && NameEqual(c->m_name, name))
            return c;
    }
    return nullptr;
}

// One more than the largest id of the set.
template <class Def> uint32_t TableSize(const Def* defs, uint32_t count) {
    // Ids 3, 7 and 5 give 8, so that slot 7 exists.
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(defs[i].count, "msgs[i].count");
        ASSERTMSG(defs[i].cmds, "msgs[i].cmds");
        ASSERT(defs[i].cmds[0] <= 0xFFFF); // ids travel as u16
        if (defs[i].cmds[0] >= n)
            n = defs[i].cmds[0] + 1;
    }
    return n;
}

// Never shrinks, so a later set with smaller ids keeps the earlier definitions.
template <class Def> void GrowTable(CArray<Def>* table, uint32_t n) {
    uint32_t old = table->Count();
    if (old >= n)
        return;
    table->SetCount(n);
    // Zeroed slots read as empty. Growing from 4 to 8 clears slots 4 to 7 and leaves the first
    // four alone.
    memset(table->Ptr() + old, 0, sizeof(Def) * (n - old));
}

} // namespace

// Only an unnamed channel without bit 0x80 gets the send limit here.
uint32_t MsgChannelSendFieldLimit(uint32_t id, const char* name) {
    return (name || (id & 0x80)) ? MSG_MAX_FIELD_BYTES_RECV : MSG_MAX_FIELD_BYTES_SEND;
}

// Only a named channel without bit 0x80 gets the send limit; with the bit set, both directions use
// the receive limit.
uint32_t MsgChannelRecvFieldLimit(uint32_t id, const char* name) {
    return (name && !(id & 0x80)) ? MSG_MAX_FIELD_BYTES_SEND : MSG_MAX_FIELD_BYTES_RECV;
}

// May be called repeatedly for one id and name; each call adds its sets to the same channel.
void MsgChannelRegister(uint32_t id, const char* name, const MsgSendDef* sendDefs,
                        uint32_t sendCount, const MsgDef* recvDefs, uint32_t recvCount) {
    ASSERT(sendDefs || !sendCount);
    ASSERT(recvDefs || !recvCount);
    std::lock_guard<std::recursive_mutex> guard(ChannelLock());
    if (!s_channels)
        s_channels = new CList<MsgChannel>(LINK_OFFSET(MsgChannel, m_link));
    MsgChannel* channel = Find(id, name);
    if (!channel) {
        channel = new MsgChannel(id, name);
        channel->AddRef(); // the list's
        s_channels->LinkTail(channel);
    }
    // Sets may only be added while no connection holds the channel.
    ASSERTMSG(channel->GetRefCount() == 1, "channel->GetRefCount() == 1");

    if (sendCount) {
        GrowTable(&channel->m_sendMsgs, TableSize(sendDefs, sendCount));
        uint32_t maxFieldBytes = MsgChannelSendFieldLimit(id, name);
        for (uint32_t i = 0; i < sendCount; ++i) {
            const MsgSendDef* src = &sendDefs[i];
            // Taken after the table has grown, because growing may move the elements.
            MsgSendDef* dst = &channel->m_sendMsgs[src->cmds[0]];
            // An id may be registered only once per direction and channel; a second definition
            // asserts instead of replacing the first.
            ASSERTMSG(!dst->count, "!dst->count");
            *dst = *src;
            uint32_t bytes = MsgDefCalcBytes(src->cmds, src->count, maxFieldBytes);
            ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
        }
    }
    if (recvCount) {
        GrowTable(&channel->m_recvMsgs, TableSize(recvDefs, recvCount));
        uint32_t maxFieldBytes = MsgChannelRecvFieldLimit(id, name);
        for (uint32_t i = 0; i < recvCount; ++i) {
            const MsgDef* src = &recvDefs[i];
            ASSERTMSG(src->dispatch, "src->dispatch");
            MsgDef* dst = &channel->m_recvMsgs[src->cmds[0]];
            ASSERTMSG(!dst->count, "!dst->count");
            *dst = *src;
            uint32_t bytes = MsgDefCalcBytes(src->cmds, src->count, maxFieldBytes);
            ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
            // Kept across calls, so the maximum covers earlier sets too.
            if (bytes > channel->m_largestRecv)
                channel->m_largestRecv = bytes;
        }
    }
}

// Finding the channel and adding the reference happen under one lock, so it cannot be unregistered
// in between. An unknown channel gives null and a largest size of 0; a returned one must be given
// back through MsgChannelRelease.
MsgChannel* MsgChannelAcquire(uint32_t id, const char* name, uint32_t* largestRecv) {
    std::lock_guard<std::recursive_mutex> guard(ChannelLock());
    MsgChannel* channel = Find(id, name);
    if (channel)
        channel->AddRef();
    if (largestRecv)
        *largestRecv = channel ? channel->m_largestRecv : 0;
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    ASSERTMSG(channel, "channel");
    std::lock_guard<std::recursive_mutex> guard(ChannelLock());
    channel->Release();
}

// Gives up only the list's reference, so connections keep theirs. Registering the same id and name
// afterwards creates a new channel.
void MsgChannelUnregister(uint32_t id, const char* name) {
    std::lock_guard<std::recursive_mutex> guard(ChannelLock());
    MsgChannel* channel = Find(id, name);
    if (!channel)
        return;
    s_channels->Unlink(channel);
    channel->Release();
}

void MsgChannelListDestroy() {
    std::lock_guard<std::recursive_mutex> guard(ChannelLock());
    if (!s_channels)
        return;
    while (MsgChannel* channel = s_channels->Head()) {
        // Unlinked first, because Release may drop the last reference.
        s_channels->Unlink(channel);
        channel->Release();
    }
    delete s_channels;
    // Makes a second call harmless and lets a later registration start a new list.
    s_channels = nullptr;
}

// Sending an unregistered id is a programming error and asserts, whereas the receive lookup below
// answers null.
const MsgSendDef* MsgChannelGetSendDef(const MsgChannel* channel, uint32_t messageId) {
    ASSERTMSG(channel, "channel");
    ASSERTMSG(messageId < channel->m_sendMsgs.Count(), "messageId < channel->m_sendMsgs.Count()");
    const MsgSendDef* sendMsg = &channel->m_sendMsgs[messageId];
    ASSERTMSG(sendMsg->count, "sendMsg->count");
    return sendMsg;
}

const MsgDef* MsgChannelGetRecvDef(const MsgChannel* channel, uint32_t messageId) {
    ASSERTMSG(channel, "channel");
    // Covers ids past the table; gaps inside it are caught by the zero count.
    if (messageId >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgDef* recvMsg = &channel->m_recvMsgs[messageId];
    return recvMsg->count ? recvMsg : nullptr;
}

// The table is borrowed from the channel, so the caller must hold its reference while using it,
// and must expect empty slots with a count of 0.
MsgRecvTable MsgChannelGetRecvTable(const MsgChannel* channel) {
    ASSERTMSG(channel, "channel");
    return MsgRecvTable{channel->m_recvMsgs.Ptr(), channel->m_recvMsgs.Count()};
}
