/*
 * Finds the auth server, connects to it and to game servers, and turns socket events into messages
 * handled on the event thread. GcConnAuthConnect looks the address up or connects straight to a
 * known one; SocketNotify posts what happens to the socket, and GcConnAppMessage turns those posts
 * into calls to the protocol's notify procedure. s_connLock guards the connection table and
 * address state. GcConnInitialize comes before any connect, and shutdown runs GcConnShutdown,
 * GcConnShutdownDispatch and GcConnWaitIdle in that order. In playback no live connects start, and
 * messages come from a recording.
 */
#include "net/cli/gcconn.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string.h>

#include "os/exe/lookup.h"
#include "os/exe/socket.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "event/event.h"
#include "net/pncencrypt/gmentropy.h"
#include "net/cli/gctrans.h"
#include "os/param/param.h"

// One connect attempt sequence to one server; the table holds one reference and each
// dispatch record one more.
class GcConnRecord final : public CRefObject {
  public:
    ~GcConnRecord() override;

    CLink m_link;
    uint32_t m_connId = 0;
    uint32_t m_protocol = 0;
    int m_dnsIndex = 1;
    // SocketConnect gets this field's address. GcConnClose cancels through it while m_socket is
    // still null, and SocketNotify zeroes it once connected.
    uint32_t m_connectHandle = 0;
    CIoSocket* m_socket = nullptr;
    // Tries left after the current one: auth starts with 1, so two tries in total, and a game
    // connection with 2, so three.
    int m_retries = 0;
    NetAddr m_addr{};
    CArray<uint8_t> m_connectData{256};
    // Its "connected" message is posted and not yet handled; the message holds a reference.
    bool m_connectedPosted = false;
};

namespace {

constexpr uint32_t AUTH_FILE_ID = 2;
constexpr uint8_t AUTH_ADDR_STREAM = 2;
constexpr int DNS_INDEX_AUTH = 0;
constexpr int DNS_INDEX_NONE = 1;
constexpr uint32_t PROTOCOLS = 4;

// The cached address record in the archive.
struct AuthAddrRecord {
    NetAddr addr;
    uint32_t seconds; // since 1970
};
// The struct goes to the file as raw bytes, and GcGetCachedAuthAddr ignores data of another size,
// so changing the layout would drop addresses saved earlier.
static_assert(sizeof(AuthAddrRecord) == 28);

// Recursive because holders call functions that lock again: GcConnAuthConnect calls GcConnClose,
// and CreateRecord runs under AuthStart's caller. Where both locks are needed, s_idleLock is taken
// inside this one.
std::recursive_mutex s_connLock;
CArray<NetAddr> s_addrList;
NetAddr s_preferredAddr;
bool s_fixedServer;
int s_dnsIndex = DNS_INDEX_NONE;
// One bit per DNS index with a look-up in flight; index 0 is bit value 1. It keeps a second
// GcConnAuthConnect from starting the same look-up again.
uint32_t s_lookupMask;
// Holds no reference and serves only to compare and to block a second attempt. It stays set while
// the auth connection is up, and SocketNotify clears it before dropping the record's reference.
GcConnRecord* s_authConn;
EventContext* s_context;
bool s_live; // between GcConnInitialize and GcConnShutdown

bool ContextPost(uint32_t code, const void* data, uint32_t bytes);
bool ActivePost(uint32_t code, const void* data, uint32_t bytes) {
    return EventContextPost(EventContextGetActive(), 0, code, data, bytes);
}
// A thread without an event context (a tool driving the layer) replays nothing.
bool ContextIsPlayback() {
    return PropContextGet() && EventGetContext() && EventIsPlayback();
}
constexpr GcConnEventProcs DEFAULT_EVENT_PROCS = {
    .post = ContextPost,
    .postActive = ActivePost,
    .isPlayback = ContextIsPlayback,
};
// Installed before the connections start and left alone while they run.
constinit CUpcall<GcConnEventProcs> s_event(&DEFAULT_EVENT_PROCS);
uint32_t s_port;
CList<GcConnRecord> s_connTable{LINK_OFFSET(GcConnRecord, m_link)};
uint32_t s_connId;
CRandom s_addrRandom;

// Look-ups in flight plus connection records alive; shutdown waits for 0.
std::mutex s_idleLock;
std::condition_variable s_idle;
int s_pendingCount;

GcNotifyProc s_notify[PROTOCOLS];

// Event thread only.
struct Dispatch {
    CLink link;
    uint32_t connId;
    CIoSocket* socket;
    GcConnRecord* record;
    uintptr_t slot;
    GcNotifyProc notify;
};
CList<Dispatch> s_dispatch{LINK_OFFSET(Dispatch, link)};

NetAddr s_cachedAddr;
bool s_cacheSaved;

// Notifies while still holding s_idleLock, so the waiter in GcConnWaitIdle cannot miss the change
// to 0.
void PendingAdd(int delta) {
    std::lock_guard<std::mutex> guard(s_idleLock);
    s_pendingCount += delta;
    if (!s_pendingCount)
        s_idle.notify_all();
}

// Compares raw bytes, so addresses match only if the whole structure is identical, port included.
bool AddrEqual(const NetAddr& a, const NetAddr& b) {
    return memcmp(&a, &b, sizeof(NetAddr)) == 0;
}

const char* ProtocolName(uint32_t protocol) {
    return protocol == GC_PROTOCOL_AUTH ? "auth" : "game";
}

GcNotifyProc NotifyOf(uint32_t protocol) {
    if (protocol != GC_PROTOCOL_AUTH && protocol != GC_PROTOCOL_GAME)
        ErrAssertFail("No valid case for switch variable 'protocol'", __FILE__, __LINE__);
    return s_notify[protocol];
}

// The last release runs the destructor, which unlinks the record from s_connTable, so the lock
// must be held here.
void ReleaseRecord(GcConnRecord* record) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    record->Release();
}

GcConnRecord* FindRecord(uint32_t connId);

// The handler of a "connected" message takes over the message's reference, unless shutdown took
// it back already. The message names its record by id alone (it is recorded, and a recording
// holds no addresses); the record's socket is the connected one.
GcConnRecord* TakeConnectedPost(uint32_t connId) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    GcConnRecord* record = FindRecord(connId);
    if (!record || !record->m_connectedPosted)
        return nullptr;
    // The reference now belongs to the caller; clearing the flag keeps GcConnShutdownDispatch from
    // releasing it a second time.
    record->m_connectedPosted = false;
    return record;
}

GcConnRecord* FindRecord(uint32_t connId) {
    for (GcConnRecord* r = s_connTable.Head(); r; r = s_connTable.Next(r)) {
        if (r->m_connId == connId)
            return r;
    }
    return nullptr;
}

GcConnRecord* CreateRecord(uint32_t protocol, int dnsIndex, int retries, const void* data,
                           uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    auto* record = new GcConnRecord;
    // Ids skip 0 on wrap-around and skip those still in the table: after 4294967295 comes 1, or 2
    // if 1 is in use. Messages find their record by id alone, so two live records must not share
    // one.
    do {
        if (++s_connId == 0)
            s_connId = 1;
    } while (FindRecord(s_connId));
    record->m_connId = s_connId;
    record->m_protocol = protocol;
    record->m_dnsIndex = dnsIndex;
    record->m_retries = retries;
    record->m_connectData.SetCount(bytes);
    if (bytes)
        memcpy(record->m_connectData.Ptr(), data, bytes);
    // Balanced by the destructor, so GcConnWaitIdle blocks for as long as this record exists.
    PendingAdd(1);
    record->AddRef(); // the table's
    s_connTable.LinkTail(record);
    return record;
}

uint32_t SocketNotify(CIoSocket* socket, uint32_t code, void* block, uintptr_t* slot);

// The record's own fields are handed over and its pointer comes back as the block's param, so it
// must stay alive until SocketNotify reports the outcome.
void StartConnect(GcConnRecord* record) {
    SocketConnect(&record->m_connectHandle, &record->m_addr, SocketNotify,
                  reinterpret_cast<uintptr_t>(record), record->m_connectData.Ptr(),
                  record->m_connectData.Count(), GC_CONN_BUFFER_BYTES, GC_CONN_BUFFER_BYTES);
}

// Under s_connLock.
void AuthStart() {
    // One auth attempt at a time. The empty-list check also protects the modulo below from
    // dividing by zero.
    if (s_authConn || !s_addrList.Count())
        return;
    uint8_t header[GC_AUTH_CONNECT_HEADER_BYTES];
    const uint32_t words[4] = {GC_AUTH_CONNECT_WORD, GetBuildId(), GetProgramId(), 4};
    // Writes the words low byte first whatever the host's byte order: the last word, 4, becomes 04
    // 00 00 00 at offsets 12 to 15.
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t b = 0; b < 4; ++b)
            header[4 * i + b] = uint8_t(words[i] >> (8 * b));
    }
    GcConnRecord* record = CreateRecord(GC_PROTOCOL_AUTH, s_dnsIndex, 1, header, sizeof(header));
    s_authConn = record;
    // The preferred address is used only if it is in the current list; otherwise a random entry is
    // taken, for example 10 % 4 = entry 2. UINT32_MAX marks "not found".
    uint32_t index = UINT32_MAX;
    for (uint32_t i = 0; i < s_addrList.Count(); ++i) {
        if (AddrEqual(s_addrList[i], s_preferredAddr)) {
            index = i;
            break;
        }
    }
    if (index == UINT32_MAX)
        index = s_addrRandom.GetUnsigned() % s_addrList.Count();
    record->m_addr = s_addrList[index];
    StartConnect(record);
}

bool ContextPost(uint32_t code, const void* data, uint32_t bytes) {
    return EventContextPost(s_context, 0, code, data, bytes);
}

// Once s_live is false nothing more is queued. A false result means no handler will run, so the
// sender must take back whatever the message was to carry.
bool Post(uint32_t code, const void* data, uint32_t bytes) {
    return s_live && s_event.Get().post(code, data, bytes);
}

// An answer for an index that is no longer current, or one arriving after shutdown, only clears
// its bit and the pending count. An empty answer starts no connection but still posts, so waiting
// code gets to see the failure. A fixed server keeps its own list.
void LookupDone(uintptr_t param, const char16_t*, uint32_t count, const NetAddr* addrs) {
    const int dnsIndex = int(param);
    {
        std::lock_guard<std::recursive_mutex> guard(s_connLock);
        s_lookupMask &= ~(1u << dnsIndex);
        if (dnsIndex == s_dnsIndex && s_live) {
            if (!s_fixedServer) {
                s_addrList.SetCount(count);
                if (count)
                    memcpy(s_addrList.Ptr(), addrs, count * sizeof(NetAddr));
            }
            AuthStart();
            Post(GC_APP_MSG_LOOKUP_DONE, nullptr, 0);
        }
    }
    // Comes last and outside s_connLock: once the count reaches 0, GcConnWaitIdle may return and
    // shutdown goes on.
    PendingAdd(-1);
}

uint32_t SocketNotify(CIoSocket* socket, uint32_t code, void* block, uintptr_t* slot) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    switch (code) {
    case SOCKET_NOTIFY_CONNECT_FAILED: {
        auto* record =
            reinterpret_cast<GcConnRecord*>(static_cast<SocketConnectBlock*>(block)->param);
        if (s_authConn == record)
            s_authConn = nullptr;
        if (s_live) {
            // A retry goes to the same address with the same record, id and references. s_authConn
            // is set again only if no other auth attempt has taken its place.
            if (record->m_retries) {
                --record->m_retries;
                LogMsg(LOG_ERROR, "Retrying %s server connection",
                       ProtocolName(record->m_protocol));
                if (record->m_protocol == GC_PROTOCOL_AUTH && !s_authConn)
                    s_authConn = record;
                StartConnect(record);
                return 0;
            }
            const uint32_t protocol = record->m_protocol;
            Post(GC_APP_MSG_CONNECT_FAILED, &protocol, sizeof(protocol));
        }
        // Out of tries or shutting down: the preferred address is forgotten, so a later AuthStart
        // does not insist on it unless GcConnAuthConnect sets it again.
        memset(&s_preferredAddr, 0, sizeof(s_preferredAddr));
        record->Release();
        return 0;
    }
    case SOCKET_NOTIFY_CONNECTED: {
        auto* record =
            reinterpret_cast<GcConnRecord*>(static_cast<SocketConnectBlock*>(block)->param);
        record->m_socket = socket;
        record->m_connectHandle = 0;
        *slot = reinterpret_cast<uintptr_t>(record);
        GcConnectedRecord connected{}; // socket and record stay 0: the handler finds them by id
        connected.addr = record->m_addr;
        connected.protocol = record->m_protocol;
        connected.connId = record->m_connId;
        // The key exchange's seed travels in the message, so that a recording of it replays
        // the same keys and the recorded server bytes decipher again.
        GmEntropyGetBytes(sizeof(connected.seed), connected.seed);
        {
            // The message's reference, taken before the post so the handler always finds it.
            std::lock_guard<std::recursive_mutex> guard(s_connLock);
            record->AddRef();
            record->m_connectedPosted = true;
        }
        const bool posted = Post(GC_APP_MSG_CONNECTED, &connected, sizeof(connected));
        // The message has its own copy of the seed. explicit_bzero is used because a compiler may
        // drop a plain memset on a buffer that is not read again.
        explicit_bzero(connected.seed, sizeof(connected.seed));
        // Without a message no handler will take over the reference, so it is given back here.
        if (!posted) {
            std::lock_guard<std::recursive_mutex> guard(s_connLock);
            record->m_connectedPosted = false;
            record->Release();
            return 0;
        }
        return 1;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        // The slot is filled only on connect and emptied here, so a disconnect reported twice
        // releases the record once.
        auto* record = reinterpret_cast<GcConnRecord*>(*slot);
        if (!record)
            return 0;
        *slot = 0;
        if (s_authConn == record)
            s_authConn = nullptr;
        const uint32_t connId = record->m_connId;
        Post(GC_APP_MSG_ERROR, &connId, sizeof(connId));
        record->Release();
        return 0;
    }
    case SOCKET_NOTIFY_DATA: {
        auto* record = reinterpret_cast<GcConnRecord*>(*slot);
        auto* data = static_cast<SocketDataBlock*>(block);
        if (!record || !s_live)
            return 0;
        // The id, then the bytes: one post, so the pieces stay in order.
        uint8_t message[4 + SOCKET_RECV_BUFFER];
        // Takes at most what the message buffer holds and reports that amount as consumed. Ten
        // held bytes make a 14-byte post, from which GcConnAppMessage passes on the 10 after the
        // id.
        const uint32_t take = data->held < SOCKET_RECV_BUFFER ? data->held : SOCKET_RECV_BUFFER;
        memcpy(message, &record->m_connId, 4);
        memcpy(message + 4, data->data, take);
        data->consumed = take;
        return Post(GC_APP_MSG_DATA, message, 4 + take) ? 1 : 0;
    }
    default:
        return 0;
    }
}

Dispatch* FindDispatch(uint32_t connId) {
    for (Dispatch* d = s_dispatch.Head(); d; d = s_dispatch.Next(d)) {
        if (d->connId == connId)
            return d;
    }
    return nullptr;
}

// Stands in when a protocol has no notify procedure. Its 0 makes GcConnAppMessage disconnect the
// socket, while the dispatch entry still goes through the normal error and closed steps.
int RefuseAll(uint32_t, CIoSocket*, uint32_t, const void*, uintptr_t*) {
    return 0;
}

} // namespace

// Runs on the last release, which must happen under s_connLock because of the unlink. The pending
// count drops after the socket is closed, so GcConnWaitIdle does not return before that.
GcConnRecord::~GcConnRecord() {
    if (m_socket)
        SocketClose(m_socket);
    m_link.Unlink();
    PendingAdd(-1);
}

// The procedure is copied into the dispatch entry when a connection is reported, so a later change
// affects new connections only.
void GcConnSetNotifyProc(uint32_t protocol, GcNotifyProc proc) {
    ASSERT(protocol < PROTOCOLS);
    s_notify[protocol] = proc;
}

void GcConnInitialize(uint32_t port) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    // Default posts go to the context active on the initializing thread, whichever thread reports
    // the socket event. An installed replacement needs no context.
    if (s_event.Get().post == ContextPost)
        s_context = EventContextGetActive();
    s_live = true;
    s_port = port;
    uint32_t seed = 0;
    GmEntropyRandom32(&seed);
    s_addrRandom.SetSeed(seed);
    s_dnsIndex = DNS_INDEX_NONE;
}

// A parsed address becomes the whole list, so look-ups are skipped and AuthStart has one entry to
// pick. Null or unreadable text ends the fixed mode but leaves the list as it was.
bool GcSetAuthServer(const char16_t* text) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    NetAddr addr;
    if (!text || !NetAddrParse(&addr, text, GC_AUTH_DEFAULT_PORT)) {
        s_fixedServer = false;
        return false;
    }
    LogMsg(LOG_INFO, u"AuthSrv (%s)", text);
    s_addrList.SetCount(1);
    s_addrList[0] = addr;
    s_fixedServer = true;
    return true;
}

// Returns true only when the DNS index changed. DNS_INDEX_NONE keeps the current index. With
// addresses at hand it connects at once; otherwise the look-up's completion does.
bool GcConnAuthConnect(int dnsIndex, const NetAddr& cachedAddr) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    bool changed = false;
    // A new index makes the old addresses and auth connections obsolete. s_authConn is cleared by
    // hand because the closed record may report its end only later, and until then it would block
    // AuthStart.
    if (dnsIndex != s_dnsIndex && dnsIndex != DNS_INDEX_NONE) {
        s_dnsIndex = dnsIndex;
        s_authConn = nullptr;
        GcConnClose(GC_PROTOCOL_AUTH);
        if (!s_fixedServer)
            s_addrList.SetCount(0);
        changed = true;
    }
    if (!s_fixedServer)
        s_preferredAddr = cachedAddr;
    // A replay's connections are the recorded ones: a live one would reach a server whose
    // answers the replay drops.
    if (s_event.Get().isPlayback())
        return changed;
    if (s_addrList.Count()) {
        AuthStart();
        return changed;
    }
    if (!(s_lookupMask & (1u << s_dnsIndex))) {
        // Only index 0 has a name to look up. GcConnInitialize leaves the index at 1, so a first
        // call without an address list must pass 0.
        if (s_dnsIndex != DNS_INDEX_AUTH)
            ErrAssertFail("No valid case for switch variable 'dns'", __FILE__, __LINE__);
        // The bit and the pending count are set before the look-up starts, so LookupDone finds
        // them in place however soon it runs.
        s_lookupMask |= 1u << s_dnsIndex;
        char16_t name[128];
        DnsNameBuild(0, u"Auth", 1, int(GetProgramId()), 128, name, ParamGetFlag(PARAM_FLAG_FQDN));
        PendingAdd(1);
        LookupStart(nullptr, LookupDone, name, s_port, uintptr_t(s_dnsIndex));
    }
    return changed;
}

bool GcConnIsPlayback() {
    return s_event.Get().isPlayback();
}

void GcConnGameConnect(uint32_t protocol, const NetAddr& addr, const void* data, uint32_t bytes) {
    if (s_event.Get().isPlayback())
        return;
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    GcConnRecord* record = CreateRecord(protocol, DNS_INDEX_NONE, 2, data, bytes);
    record->m_addr = addr;
    // The port in the given address is replaced by the one passed to GcConnInitialize.
    NetAddrSetPort(&record->m_addr, s_port);
    StartConnect(record);
}

void GcConnClose(uint32_t protocol) {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    for (GcConnRecord* r = s_connTable.Head(); r; r = s_connTable.Next(r)) {
        if (r->m_protocol != protocol)
            continue;
        if (r->m_socket)
            SocketDisconnect(r->m_socket, 1);
        else if (r->m_connectHandle)
            SocketConnectCancel(SocketNotify, r->m_connectHandle);
    }
}

uint32_t GcConnIdleError() {
    // A replay's session comes from the log, where the live run was still connecting.
    if (s_event.Get().isPlayback())
        return NET_PENDING;
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    // The auth connection counts as pending while it is up as well as while it is being made. With
    // neither it nor a look-up, the list tells whether an address was found at all.
    if (s_lookupMask || s_authConn)
        return NET_PENDING;
    return s_addrList.Count() ? GC_ERROR_AUTH_UNREACHABLE : GC_ERROR_AUTH_NO_ADDRESS;
}

namespace {

// A replayed message comes from a recording file: a protocol number the program does not have is
// refused here instead of reaching the protocol switch.
bool KnownProtocol(uint32_t protocol) {
    if (protocol == GC_PROTOCOL_AUTH || protocol == GC_PROTOCOL_GAME)
        return true;
    LogMsg(LOG_ERROR, "Connections: refused a message for unknown protocol %u", protocol);
    return false;
}

} // namespace

void GcConnAppMessage(const EventHdr* hdr, const void* data) {
    if (!hdr || hdr->bytes < sizeof(EventAppMsgPayload) || !data)
        return;
    EventAppMsgPayload msg;
    memcpy(&msg, data, sizeof(msg));
    if (msg.code < GC_APP_MSG_CONNECT_FAILED || msg.code > GC_APP_MSG_LOOKUP_DONE)
        return;
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(msg);
    // Trusts the smaller of the two sizes: if 10 bytes follow the payload header but it claims 14,
    // only 10 are used. The size check at the top keeps the subtraction from wrapping.
    const uint32_t bytes = hdr->bytes - uint32_t(sizeof(msg)) < msg.bytes
                               ? hdr->bytes - uint32_t(sizeof(msg))
                               : msg.bytes;
    uint32_t connId = 0;
    if (msg.code >= GC_APP_MSG_ERROR && msg.code <= GC_APP_MSG_DATA) {
        // Shorter than its connection id (a replayed message may be cut): it names no
        // connection, and must not be taken for connection 0.
        if (bytes < 4) {
            LogMsg(LOG_ERROR, "Connections: refused message %u of %u bytes, shorter than its id",
                   msg.code, bytes);
            msg.code = 0;
        } else {
            memcpy(&connId, body, 4);
        }
    }
    switch (msg.code) {
    case GC_APP_MSG_CONNECT_FAILED: {
        uint32_t protocol = 0;
        if (bytes < 4)
            break;
        memcpy(&protocol, body, 4);
        if (!KnownProtocol(protocol))
            break;
        if (GcNotifyProc notify = NotifyOf(protocol))
            notify(GC_NOTIFY_CONNECT_FAILED, nullptr, 0, nullptr, nullptr);
        break;
    }
    case GC_APP_MSG_CONNECTED: {
        if (bytes < sizeof(GcConnectedRecord))
            break;
        GcConnectedRecord connected;
        memcpy(&connected, body, sizeof(connected));
        if (s_event.Get().isPlayback()) {
            // Live messages carry the protocol of their own record.
            if (!KnownProtocol(connected.protocol))
                break;
            connected.socket = 0;
            connected.record = 0;
        } else if (GcConnRecord* record = TakeConnectedPost(connected.connId)) {
            connected.socket = reinterpret_cast<uintptr_t>(record->m_socket);
            connected.record = reinterpret_cast<uintptr_t>(record);
        } else {
            break; // its reference was taken back at shutdown
        }
        auto* d = new Dispatch;
        d->connId = connected.connId;
        d->socket = reinterpret_cast<CIoSocket*>(connected.socket);
        d->record = reinterpret_cast<GcConnRecord*>(connected.record);
        d->slot = 0;
        d->notify = NotifyOf(connected.protocol);
        if (!d->notify)
            d->notify = RefuseAll;
        // Linked before the notify call, so the entry can already be found by id if the procedure
        // leads back into this code. In playback its socket and record are null, hence the null
        // checks wherever they are used.
        s_dispatch.LinkTail(d);
        const int keep =
            d->notify(GC_NOTIFY_CONNECTED, d->socket, sizeof(connected), &connected, &d->slot);
        explicit_bzero(connected.seed, sizeof(connected.seed));
        if (!keep && d->socket)
            SocketDisconnect(d->socket, 1);
        break;
    }
    case GC_APP_MSG_ERROR:
        if (Dispatch* d = FindDispatch(connId)) {
            d->notify(GC_NOTIFY_ERROR, d->socket, 0, nullptr, &d->slot);
            // The entry is removed by a second message rather than here, so the procedure hears of
            // the error first and of the close in a later event.
            s_event.Get().postActive(GC_APP_MSG_CLOSED, &connId, sizeof(connId));
        }
        break;
    case GC_APP_MSG_CLOSED:
        if (Dispatch* d = FindDispatch(connId)) {
            d->notify(GC_NOTIFY_CLOSED, d->socket, 0, nullptr, &d->slot);
            // Gives back the reference taken over from the "connected" message; a replayed
            // connection has none.
            if (d->record)
                ReleaseRecord(d->record);
            delete d;
        }
        break;
    case GC_APP_MSG_DATA:
        if (Dispatch* d = FindDispatch(connId)) {
            if (!d->notify(GC_NOTIFY_DATA, d->socket, bytes - 4, body + 4, &d->slot) && d->socket)
                SocketDisconnect(d->socket, 1);
        }
        break;
    // GC_APP_MSG_LOOKUP_DONE ends up here on purpose: it has no connection to notify, and its
    // effect is the GcTransUpdateAll call below.
    default:
        break;
    }
    if (hdr->stop)
        *hdr->stop = 1;
    GcTransUpdateAll();
}

// Reaches only connections already reported to their procedure. The entries stay in the list until
// their closed message or GcConnShutdownDispatch removes them. Call it on the event thread.
void GcConnDisconnectAll() {
    for (Dispatch* d = s_dispatch.Head(); d; d = s_dispatch.Next(d)) {
        if (d->socket)
            SocketDisconnect(d->socket, 1);
    }
}

void GcConnShutdown() {
    SocketConnectCancel(SocketNotify, 0);
    LookupCancel(LookupDone, 0);
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    s_context = nullptr;
    s_live = false;
    // While s_live was still set, SocketNotify could restart a failed attempt. Such a record is in
    // the table, so this pass catches it, and with s_live now false it is not retried again.
    for (GcConnRecord* r = s_connTable.Head(); r; r = s_connTable.Next(r)) {
        if (r->m_socket)
            SocketDisconnect(r->m_socket, 1);
        else if (r->m_connectHandle)
            SocketConnectCancel(SocketNotify, r->m_connectHandle);
    }
}

void GcConnShutdownDispatch() {
    // "Connected" messages that were posted but will never be handled give their references
    // back, or the records would keep GcConnWaitIdle waiting for ever.
    CArray<GcConnRecord*> posted;
    {
        std::lock_guard<std::recursive_mutex> guard(s_connLock);
        for (GcConnRecord* r = s_connTable.Head(); r; r = s_connTable.Next(r)) {
            if (r->m_connectedPosted) {
                r->m_connectedPosted = false;
                posted.Add(r);
            }
        }
    }
    // Released after the walk because a release may destroy the record and unlink it from the list
    // being walked. The pointers stay valid, since each still carries its message's reference.
    for (GcConnRecord* r : posted)
        ReleaseRecord(r);
    // Connections that never got their closed message are told here. The loop relies on the delete
    // taking the entry out of s_dispatch, so Head moves on.
    while (Dispatch* d = s_dispatch.Head()) {
        d->notify(GC_NOTIFY_CLOSED, d->socket, 0, nullptr, &d->slot);
        if (d->record)
            ReleaseRecord(d->record);
        delete d;
    }
}

// Call it without s_connLock held: the callbacks and releases that bring the count to 0 need that
// lock.
void GcConnWaitIdle() {
    ASSERTMSG(!s_live, "!s_context");
    std::unique_lock<std::mutex> guard(s_idleLock);
    s_idle.wait(guard, [] { return s_pendingCount == 0; });
}

// After a save in this run the memory copy is returned and the file is not read. Otherwise a
// missing file or wrong size leaves the copy as it was, and a record past the age limit zeroes it.
// With the clock at 1000, a record stamped 1100 has age 4294967196.
NetAddr GcGetCachedAuthAddr() {
    if (s_cacheSaved)
        return s_cachedAddr;
    HFile file = FileOpenById(nullptr, AUTH_FILE_ID, AUTH_ADDR_STREAM, FILE_OPEN_READ, nullptr);
    if (!file)
        return s_cachedAddr;
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    if (data && bytes == sizeof(AuthAddrRecord)) {
        AuthAddrRecord record;
        memcpy(&record, data, sizeof(record));
        // Unsigned: a time in the future counts as old.
        if (uint32_t(TimeGetUnix()) - record.seconds <= GC_AUTH_ADDR_MAX_AGE_SECONDS)
            s_cachedAddr = record.addr;
        else
            memset(&s_cachedAddr, 0, sizeof(s_cachedAddr));
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return s_cachedAddr;
}

// The first save of a run writes even an unchanged address, which renews its time stamp; repeats
// are skipped. If the file cannot be opened the copy stays as it was, so the next call tries
// again.
void GcSaveAuthAddr(const NetAddr& addr) {
    if (s_cacheSaved && AddrEqual(addr, s_cachedAddr))
        return;
    HFile file = FileOpenById(nullptr, AUTH_FILE_ID, AUTH_ADDR_STREAM, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return;
    AuthAddrRecord record;
    record.addr = addr;
    record.seconds = uint32_t(TimeGetUnix());
    FileWrite(file, &record, sizeof(record));
    HandleClose(file);
    s_cachedAddr = addr;
    s_cacheSaved = true;
}

// Must come before GcConnInitialize, which looks at the installed post procedure to decide whether
// to capture a context.
void GcConnEventInstall(const GcConnEventProcs* procs) {
    s_event.Install(procs);
}

// Leaves records, dispatch entries, s_live and the id counter alone, so connections must have been
// shut down first.
void GcConnResetForTest() {
    std::lock_guard<std::recursive_mutex> guard(s_connLock);
    s_addrList.SetCount(0);
    memset(&s_preferredAddr, 0, sizeof(s_preferredAddr));
    s_fixedServer = false;
    s_dnsIndex = DNS_INDEX_NONE;
    s_lookupMask = 0;
    s_authConn = nullptr;
    memset(&s_cachedAddr, 0, sizeof(s_cachedAddr));
    s_cacheSaved = false;
    for (uint32_t p = 0; p < PROTOCOLS; ++p)
        s_notify[p] = nullptr;
}
