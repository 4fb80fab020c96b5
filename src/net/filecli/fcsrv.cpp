/*
 * Finds file servers by name lookup, connects to several, settles on one and passes the files it
 * sends to the request layer. Lookup leads to OnLookup, which adds server records and calls
 * Connect; a server's hello marks its record ready, and Choose makes the best ready one current.
 * Received bytes go from OnSocket through Dispatch to Handle, while Tick drives retries,
 * keepalives and the silence limit. The state sits in one object under one lock, which is released
 * around calls to the request layer, so code must look at the state afresh after such a call.
 * FcSrvStartup comes first, and FcSrvShutdown waits until lookups, sockets and notices are
 * finished before it returns.
 */
#include "net/filecli/fcsrv.h"

#include "os/exe/exe.h"
#include "os/exe/lookup.h"
#include "os/exe/socket.h"
#include "os/exe/ostimer.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "base/util/profile.h"
#include "base/util/url.h"

#include <mutex>

namespace {

enum : uint32_t {
    FCSRV_FLAG_READY = 0x1,       // the hello has come
    FCSRV_FLAG_SWITCH_PORT = 0x4, // try the other port next time
};

constexpr uint32_t MAX_CONNECTING = 5;
constexpr uint32_t MAX_DC_CONNECTIONS = 2;
constexpr int32_t LOOKUP_INTERVAL_MS = 30000;
constexpr int32_t DC_ATTEMPT_MS = 5000;
constexpr int32_t SERVER_RETRY_MS = 10000;
// Being above TRIED_MAX_MS as well, this age keeps a record that was never tried from counting as
// answered in Choose.
constexpr int32_t NEW_SERVER_AGE_MS = 10001; // a new record may be tried at once
constexpr int32_t TRIED_MIN_MS = 3001;       // a server tried this long ago counts as answered
constexpr int32_t TRIED_MAX_MS = 9999;
// Tick compares with >, so the keepalive is due at 300,000 ms, a minute before the idle silence
// limit.
constexpr int32_t KEEPALIVE_MS = 299999;
constexpr int32_t SILENT_BUSY_MS = 30000;
constexpr int32_t SILENT_IDLE_MS = 360000;
constexpr uint32_t FAST_CHOICE_MS = 200;
// With the current server at 180 ms, a rival at 130 ms replaces it and one at 131 ms does not,
// which stops flapping between near equals.
constexpr uint32_t SWITCH_MARGIN_MS = 50;
constexpr uint32_t PORT_SAVE_TICKS = 17;
// Doubling from the minimum reaches the maximum in six steps: 0x200, 0x400, 0x800, 0x1000, 0x2000,
// 0x4000, 0x8000.
constexpr uint32_t WINDOW_MIN = 0x200;
constexpr uint32_t WINDOW_MAX = 0x8000;
// This array and ADAPT_TARGET_MS are indexed by the mode that FcSrvSetMode sets.
constexpr uint32_t WINDOW_START[2] = {0x4000, 0x200};
constexpr int32_t ADAPT_TARGET_MS[2] = {10000, 500};
constexpr uint32_t ADAPT_STEPS = 4;
constexpr uint32_t SOCKET_BUFFER_BYTES = 65535;
constexpr uint8_t DNS_RESOLVED = 3;
constexpr uint32_t DNS_NAME_CHARS = 128;
// One past the last index, so it cannot be mistaken for a real data centre.
constexpr uint32_t ALL_DATA_CENTRES = FCSRV_DATA_CENTRES;

// Data centre of each host name; 3 once the name has resolved.
constexpr uint8_t DNS_TO_DC[FCSRV_DNS_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

// One server host, linked both in the hash table and in the list of its data centre. The record
// outlives its connections: connectKey is set while an attempt is under way, sock while a
// connection exists, and both are clear in between. It is freed in FcSrvShutdown alone.
struct FcServer {
    NetAddr addr;
    CHashLink hashLink;
    CLink dcLink;
    uint32_t dataCentre;
    uint32_t flags;
    uint32_t connectKey;
    // Time from the start of the connection attempt to the hello, so it includes connecting.
    // Choose ranks servers by it.
    uint32_t roundTrip;
    // Set when an attempt starts and again by Drop, so a server just lost also waits before it is
    // retried.
    uint32_t lastAttempt;
    CIoSocket* sock;
    // Kept apart from FCSRV_FLAG_READY, which Drop may clear before the disconnect notice arrives;
    // that notice needs to know whether this connection ever got a hello.
    bool helloThisConnection;
    uint32_t unacked;
    uint32_t lastRecv;
    uint32_t lastSend;
    uint32_t programFileId;
    uint32_t tableFileId;
    uint32_t helloWord;
    // Equal to seqIn when no round trip is being timed, one ahead of it while one is.
    uint8_t seqOut;
    uint8_t seqIn;
    uint32_t fastCount;
    uint32_t slowCount;
    uint32_t roundTripStart;
    // The size the server was last told, or the starting size. windowByMode holds the wanted size
    // for each mode, and a difference between them is what triggers SendWindow.
    uint32_t window;
    uint32_t windowByMode[2];
    // Buffer for packets too long to handle in place, allocated at the first one and reused until
    // the connection ends. A non-null asmPos means that a packet is being assembled in it.
    uint8_t* msgAlloc;
    uint8_t* asmPos;
    uint8_t* asmEnd;
    uint32_t pins; // socket notices under way; the record outlives them
};

struct FcSrvState {
    FcSrvState() {
        servers.Initialize(LINK_OFFSET(FcServer, hashLink));
        for (CList<FcServer>& list : dcList)
            list.SetLinkOffset(LINK_OFFSET(FcServer, dcLink));
    }

    std::recursive_mutex lock;
    unsigned depth = 0;
    CHashTable<FcServer> servers;
    CList<FcServer> dcList[FCSRV_DATA_CENTRES];
    FcServer* curr = nullptr;
    // True until startup, so Connect and Choose do nothing before it, and FcSrvFeedForTest can
    // tell that the module is idle.
    bool shuttingDown = true;
    uint32_t mode = 0;
    bool busy = false;
    uint32_t connecting = 0;
    // Counts attempts and established connections together: raised in Connect, lowered by a failed
    // attempt or a disconnect. The connecting count drops as soon as the attempt is decided.
    uint32_t dcConnections[FCSRV_DATA_CENTRES] = {};
    // One bit for each name index; FcSrvShutdown waits until it is 0.
    uint32_t lookupPending = 0;
    uint32_t lastLookup = 0;
    uint8_t dns2dc[FCSRV_DNS_NAMES] = {};
    // The file being received.
    uint32_t fileId = 0;
    uint32_t fileOutputBytes = 0;
    uint32_t fileCompressedBytes = 0;
    uint32_t fileCheckValue = 0;
    uint32_t fileReceived = 0;
    // Owned here until the last byte arrives, then handed to onFileReceived.
    uint8_t* fileData = nullptr;
    uint32_t totalBytes = 0;
    uint32_t port = FCSRV_PORT;
    uint32_t portMain = FCSRV_PORT;
    uint32_t portAlternate = FCSRV_PORT_ALTERNATE;
    uint32_t saveCountdown = 0;
    uint32_t hostFlags = 0;
    const FcSrvUpcalls* upcalls = nullptr;
    ExeTimer* timer = nullptr;
    uint32_t (*clock)() = nullptr;
    bool manualTimer = false;
    // Calls into the request layer under way: the client is busy with its own work (storing a
    // file can take longer than the silence limit), not waiting on the server.
    uint32_t callsOut = 0;
};

FcSrvState& S() {
    static FcSrvState s;
    return s;
}

// The module lock, counted so that calls out can check they release it completely.
void Enter() {
    S().lock.lock();
    ++S().depth;
}
// The depth is lowered first because the lock protects it too.
void Leave() {
    --S().depth;
    S().lock.unlock();
}
struct Locked {
    Locked() { Enter(); }
    ~Locked() { Leave(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

uint32_t Now() {
    return S().clock ? S().clock() : TimeGetOsMs();
}

// Runs a call into the request layer with the lock released. The server's silence is counted
// afresh from its end, since the time spent in it was the client's own.
template <class F> void Unlocked(F call) {
    FcSrvState& s = S();
    // The lock is recursive: at depth 2 a single Leave would still hold it, and the request layer
    // would run locked.
    ASSERTMSG(s.depth == 1, "the file server lock is held once around calls out");
    // Raised before the lock is released, so a Tick that slips in does not take the coming quiet
    // for a dead server.
    ++s.callsOut;
    Leave();
    call();
    Enter();
    // Calls out can overlap, and the last to end restarts the count. The current server is read
    // again here because it may have changed or gone meanwhile.
    if (!--s.callsOut && s.curr)
        s.curr->lastRecv = Now();
}

// The signed difference survives the wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x10 gives 32.
// It holds for spans below 2^31 ms, about 24 days.
int32_t Since(uint32_t then) {
    return int32_t(Now() - then);
}

// The size is little-endian and counts the four head bytes too, so an acknowledgement with one
// word of payload has size 8.
void StoreHead(uint8_t* p, uint8_t sequence, uint8_t type, uint32_t size) {
    p[0] = sequence;
    p[1] = type;
    ByteStoreLe16(p + 2, uint16_t(size));
}

// The hash must not depend on the port, since Connect changes the port of a record that is already
// in the table.
uint32_t HostHash(const NetAddr* addr) {
    return HashKey32(&addr->addr);
}

FcServer* FindServer(const NetAddr* addr) {
    return S().servers.FindByHash(
        HostHash(addr), [addr](const FcServer* srv) { return NetAddrEqualHost(&srv->addr, addr); });
}

// Does nothing without a socket, which is the case for the record that FcSrvFeedForTest uses.
void Send(FcServer* srv, const uint8_t* data, uint32_t bytes) {
    if (srv->sock)
        SocketSend(srv->sock, data, bytes);
}

void SendWindow(FcServer* srv, uint32_t window) {
    uint8_t packet[12];
    StoreHead(packet, srv->seqOut, FCSRV_PKT_WINDOW, sizeof packet);
    ByteStoreLe32(packet + 4, 4);
    ByteStoreLe32(packet + 8, window);
    Send(srv, packet, sizeof packet);
    srv->window = window;
}

// Reports the bytes received since the last acknowledgement, not a running total, hence the reset
// to 0.
void SendAck(FcServer* srv) {
    uint8_t packet[8];
    StoreHead(packet, srv->seqOut, FCSRV_PKT_ACK, sizeof packet);
    ByteStoreLe32(packet + 4, srv->unacked);
    Send(srv, packet, sizeof packet);
    srv->unacked = 0;
}

// Times one round trip at a time: if seqOut is already ahead, the call changes nothing. Otherwise
// packets built afterwards carry the new number, and the first packet from the server with that
// number ends the trip in Dispatch. Callers must therefore call this before they store a packet
// head.
void StartRoundTrip(FcServer* srv) {
    if (srv->seqOut != srv->seqIn)
        return;
    ++srv->seqOut;
    srv->roundTripStart = Now();
}

// Window adaptation at the end of a round trip: four fast round trips in a row double the
// window, four slow ones halve it.
void EndRoundTrip(FcServer* srv) {
    FcSrvState& s = S();
    const int32_t target = ADAPT_TARGET_MS[s.mode];
    const int32_t elapsed = Since(srv->roundTripStart);
    uint32_t& window = srv->windowByMode[s.mode];
    bool changed = false;
    // With a target of 500 ms, 1,000 ms or more is slow, up to 500 ms is fast, and 700 ms clears
    // both counts. A trip that breaks a run of the opposite kind also just clears the counts and
    // is not itself counted.
    if (elapsed >= 2 * target) {
        if (srv->fastCount) {
            srv->fastCount = srv->slowCount = 0;
        } else if (++srv->slowCount >= ADAPT_STEPS) {
            // At 0x200 the half would be 0x100, so the window stays at 0x200 and the comparison at
            // the end finds nothing to send.
            window = window / 2 < WINDOW_MIN ? WINDOW_MIN : window / 2;
            changed = true;
        }
    } else if (elapsed <= target && !srv->slowCount) {
        if (++srv->fastCount >= ADAPT_STEPS) {
            window = window * 2 > WINDOW_MAX ? WINDOW_MAX : window * 2;
            changed = true;
        }
    } else {
        srv->fastCount = srv->slowCount = 0;
    }
    if (!changed)
        return;
    srv->fastCount = srv->slowCount = 0;
    if (window != srv->window)
        SendWindow(srv, window);
}

// Frees a partly received file and returns to the state where a new header is accepted. A caller
// that wants to keep the data must take fileData out first, as the file data case does.
void AbandonFile() {
    FcSrvState& s = S();
    MemFree(s.fileData);
    s.fileData = nullptr;
    s.fileId = 0;
    s.fileReceived = 0;
    s.fileOutputBytes = s.fileCompressedBytes = s.fileCheckValue = 0;
}

// Ends a server's use but leaves its socket alone; callers that want the connection closed also
// call Disconnect. For the current server it calls out, so the lock must be held exactly once and
// the caller must look at the state again afterwards.
void Drop(FcServer* srv) {
    FcSrvState& s = S();
    srv->flags &= ~FCSRV_FLAG_READY;
    srv->lastAttempt = Now();
    if (srv != s.curr)
        return;
    // Cleared before the call out, so a request made from inside onServer finds no server instead
    // of the lost one.
    s.curr = nullptr;
    AbandonFile();
    const FcSrvUpcalls* up = s.upcalls;
    if (up && up->onServer)
        Unlocked([up] { up->onServer(0, 0, 0); });
}

// The record keeps its socket until the disconnect notice, which does the actual cleanup.
void Disconnect(FcServer* srv) {
    if (srv->sock)
        SocketDisconnect(srv->sock, 1);
}

uint32_t OnSocket(CIoSocket* socket, uint32_t code, void* block, uintptr_t* userWord);

// Starts at most one attempt for each data centre in the range, and none while a server is
// current. Besides the caps on attempts and connections, a data centre is left alone for 5 seconds
// after an attempt or drop of one of its servers, and a single server for 10.
void Connect(uint32_t dataCentre) {
    FcSrvState& s = S();
    if (s.curr || s.shuttingDown)
        return;
    const uint32_t first = dataCentre == ALL_DATA_CENTRES ? 0 : dataCentre;
    const uint32_t last = dataCentre == ALL_DATA_CENTRES ? FCSRV_DATA_CENTRES - 1 : dataCentre;
    for (uint32_t d = first; d <= last; ++d) {
        if (s.connecting >= MAX_CONNECTING)
            break;
        if (s.dcConnections[d] >= MAX_DC_CONNECTIONS)
            continue;
        CList<FcServer>& list = s.dcList[d];
        bool recent = false;
        for (FcServer* srv = list.Head(); srv; srv = list.Next(srv))
            if (Since(srv->lastAttempt) < DC_ATTEMPT_MS)
                recent = true;
        if (recent)
            continue;
        FcServer* pick = nullptr;
        for (FcServer* srv = list.Head(); srv && !pick; srv = list.Next(srv))
            if (!srv->connectKey && !srv->sock && Since(srv->lastAttempt) >= SERVER_RETRY_MS)
                pick = srv;
        if (!pick)
            continue;
        // Moving the pick to the tail rotates the list, so the next attempt here begins with the
        // other servers.
        list.Unlink(pick);
        list.LinkTail(pick);
        pick->lastAttempt = Now();
        // Set after a failed attempt or a close before the hello. A port other than the alternate
        // one, including a port read from the profile, switches to the alternate.
        if (pick->flags & FCSRV_FLAG_SWITCH_PORT) {
            pick->flags &= ~FCSRV_FLAG_SWITCH_PORT;
            const uint32_t port = NetAddrGetPort(&pick->addr);
            NetAddrSetPort(&pick->addr, port == s.portAlternate ? s.portMain : s.portAlternate);
        }
        // Raised before the connect starts because its notice lowers both counts.
        ++s.connecting;
        ++s.dcConnections[d];
        // The hello packet starts at offset 5, so its payload starts at 5 + 4 = 9. Bytes not
        // written here stay 0 from the initializer.
        uint8_t preamble[FCSRV_PREAMBLE_BYTES] = {1, 0, 0, 0, 0};
        StoreHead(preamble + 5, FCSRV_FIRST_SEQUENCE, FCSRV_PKT_HELLO_CLIENT, 16);
        ByteStoreLe32(preamble + 9, GetProgramId());
        // The record's address comes back in the connect notice, so the record must live until
        // then; FcSrvShutdown keeps it while connectKey is set.
        SocketConnect(&pick->connectKey, &pick->addr, OnSocket, reinterpret_cast<uintptr_t>(pick),
                      preamble, sizeof preamble, SOCKET_BUFFER_BYTES, SOCKET_BUFFER_BYTES);
    }
}

// Makes the ready server with the lowest roundTrip current, or leaves things as they are if it is
// too early to tell or the gain is too small. It may call out through Drop or onServer, so it
// belongs at the end of a caller's work.
void Choose() {
    FcSrvState& s = S();
    for (;;) {
        if (s.shuttingDown)
            return;
        FcServer* best = nullptr;
        uint32_t settled = 0;
        for (uint32_t d = 0; d < FCSRV_DATA_CENTRES; ++d) {
            uint32_t n = 0, ready = 0, answered = 0;
            FcServer* dcBest = nullptr;
            const CList<FcServer>& list = s.dcList[d];
            for (FcServer* srv = list.Head(); srv; srv = list.Next(srv)) {
                ++n;
                if (srv->flags & FCSRV_FLAG_READY) {
                    ++ready;
                    ++answered;
                    if (!dcBest || srv->roundTrip < dcBest->roundTrip)
                        dcBest = srv;
                } else {
                    const int32_t age = Since(srv->lastAttempt);
                    // A server tried 3 to 10 seconds ago without a hello counts as answered, so a
                    // silent host cannot hold up the choice for long.
                    if (age >= TRIED_MIN_MS && age <= TRIED_MAX_MS)
                        ++answered;
                }
            }
            if (dcBest && (!best || dcBest->roundTrip < best->roundTrip))
                best = dcBest;
            // A data centre is settled when it has no servers, has a ready one, or has two answers
            // (one if it has a single server).
            if (!n || ready >= 1 || answered >= (n < 2 ? n : 2))
                ++settled;
        }
        if (!best || best == s.curr)
            return;
        // A best time of 150 ms is taken at once; 250 ms waits until each data centre is settled,
        // since a faster server may still answer.
        if (best->roundTrip >= FAST_CHOICE_MS && settled < FCSRV_DATA_CENTRES)
            return;
        if (s.curr) {
            if (s.curr->roundTrip < best->roundTrip + SWITCH_MARGIN_MS)
                return;
            // Dropping calls out without the lock: look again afterwards.
            Drop(s.curr);
            continue;
        }
        // The losers are disconnected, but their records stay for the time when the current server
        // is lost. A server just replaced is closed here too, as Drop did not do it.
        for (FcServer* srv = s.servers.Head(); srv; srv = s.servers.Next(srv))
            if (srv != best)
                Disconnect(srv);
        s.curr = best;
        best->lastRecv = best->lastSend = Now();
        // The server still assumes the window it was last told, which may belong to the other
        // mode.
        if (best->windowByMode[s.mode] != best->window)
            SendWindow(best, best->windowByMode[s.mode]);
        const uint32_t port = NetAddrGetPort(&best->addr);
        if (port != s.port) {
            s.port = port;
            // A countdown already running is not restarted, so several port changes end in one
            // save of the latest port.
            if (!s.saveCountdown)
                s.saveCountdown = PORT_SAVE_TICKS;
        }
        const FcSrvUpcalls* up = s.upcalls;
        // Copied while the lock is held, because a new hello could change the record during the
        // call.
        const uint32_t program = best->programFileId;
        const uint32_t table = best->tableFileId;
        const uint32_t hello = best->helloWord;
        if (up && up->onServer)
            Unlocked([=] { up->onServer(program, table, hello); });
        return;
    }
}

void OnLookup(uintptr_t param, const char16_t* name, uint32_t count, const NetAddr* addrs);

// Asks for the names that have not resolved yet, in shuffled order. Without forced it does so at
// most once in 30 seconds, which lets Tick call it freely.
void Lookup(bool forced) {
    FcSrvState& s = S();
    if (!forced && Since(s.lastLookup) < LOOKUP_INTERVAL_MS)
        return;
    s.lastLookup = Now();
    uint32_t order[FCSRV_DNS_NAMES];
    uint32_t count = 0;
    for (uint32_t i = 0; i < FCSRV_DNS_NAMES; ++i)
        if (s.dns2dc[i] != DNS_RESOLVED)
            order[count++] = i;
    if (!count)
        return;
    CRandom random(Now());
    for (uint32_t i = 0; i < 2 * count; ++i) {
        const uint32_t a = random.GetUnsigned() % count;
        const uint32_t b = random.GetUnsigned() % count;
        if (a != b) {
            const uint32_t t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = order[i];
        // An earlier lookup of this name is still out; a second one would share its bit, and the
        // first answer would clear it too early.
        if (s.lookupPending & (1u << index))
            continue;
        s.lookupPending |= 1u << index;
        char16_t name[DNS_NAME_CHARS];
        DnsNameBuild(0, u"File", index + 1, int(GetProgramId()), DNS_NAME_CHARS, name, s.hostFlags);
        LookupStart(nullptr, OnLookup, name, s.port, index);
    }
}

// A host reached through several names gets one record, which keeps the data centre and connection
// state it already has.
FcServer* Add(const NetAddr* addr, uint32_t dataCentre) {
    FcSrvState& s = S();
    if (FcServer* found = FindServer(addr))
        return found;
    auto* srv = new (MemAlloc(sizeof(FcServer), MEM_FLAG_ZERO, MEM_HERE)) FcServer{};
    srv->addr = *addr;
    srv->dataCentre = dataCentre;
    srv->lastAttempt = Now() - NEW_SERVER_AGE_MS;
    srv->seqOut = srv->seqIn = FCSRV_FIRST_SEQUENCE;
    srv->window = srv->windowByMode[0] = WINDOW_START[0];
    srv->windowByMode[1] = WINDOW_START[1];
    s.servers.Add(srv, HostHash(addr));
    s.dcList[dataCentre].LinkTail(srv);
    return srv;
}

// Called by FcSrvShutdown once the socket is gone; the disconnect notice has released the assembly
// buffer by then. The destructor is called by hand because Add placed the record in memory from
// MemAlloc.
void Destroy(FcServer* srv) {
    ASSERTMSG(S().curr != srv, "s_currSrv != this");
    ASSERTMSG(!srv->sock, "!sock");
    ASSERTMSG(!srv->msgAlloc, "!msgAlloc");
    S().servers.Remove(srv);
    srv->~FcServer();
    MemFree(srv);
}

void OnLookup(uintptr_t param, const char16_t*, uint32_t count, const NetAddr* addrs) {
    const uint32_t index = uint32_t(param);
    ASSERTMSG(index < FCSRV_DNS_NAMES, "dnsIndex < arrsize(s_dns2dc)");
    Locked guard;
    FcSrvState& s = S();
    // Cleared before any return, failure included, or FcSrvShutdown would wait for ever.
    s.lookupPending &= ~(1u << index);
    const uint8_t dataCentre = s.dns2dc[index];
    // With no addresses the name stays unresolved, and a later Lookup asks again.
    if (!count || dataCentre == DNS_RESOLVED)
        return;
    for (uint32_t i = 0; i < count; ++i)
        Add(&addrs[i], dataCentre);
    s.dns2dc[index] = DNS_RESOLVED;
    Connect(dataCentre);
}

void LogRefused(const FcServer* srv, const char* what, uint32_t type, uint32_t size) {
    char16_t host[32];
    NetAddrToString(&srv->addr, host, 32, NETADDR_FORMAT_HOST_PORT);
    LogMsg(LOG_ERROR, "File server %S: %s (type %u, %u bytes)", host, what, type, size);
}

// One packet from the server; false drops the connection.
bool Handle(FcServer* srv, const uint8_t* p, uint32_t size) {
    // Dispatch has already checked that size matches the head and covers at least the head; the
    // minimum for each payload is checked here.
    FcSrvState& s = S();
    const uint8_t type = p[1];
    switch (type) {
    case FCSRV_PKT_NOP:
        return size >= 8;
    case FCSRV_PKT_HELLO: {
        if (size < 32)
            return false;
        const uint32_t table = ByteLoadLe32(p + 8);
        const uint32_t override = ByteLoadLe32(p + 28);
        // A nonzero word at offset 28 replaces the program file id at offset 12, which is why the
        // hello must be at least 32 bytes long.
        const uint32_t program = override ? override : ByteLoadLe32(p + 12);
        // Ids with bit 31 set name old versions kept in the archive, never a file to fetch.
        if ((table | program) & 0x80000000) {
            LogRefused(srv, "a hello naming an old-version id", type, size);
            return false;
        }
        srv->helloWord = ByteLoadLe32(p + 4);
        srv->tableFileId = table;
        srv->programFileId = program;
        // Must be set, and the round trip stored, before Choose, which considers ready servers
        // alone.
        srv->flags |= FCSRV_FLAG_READY;
        srv->helloThisConnection = true;
        srv->roundTrip = Now() - srv->lastAttempt;
        Choose();
        return true;
    }
    case FCSRV_PKT_FILE_HEADER: {
        if (srv != s.curr || size < 20)
            return false;
        // Data packets do not name their file, so two files under way could not be told apart.
        if (s.fileId) {
            LogRefused(srv, "a file header while a file is under way", type, size);
            AbandonFile();
            return false;
        }
        const uint32_t fileId = ByteLoadLe32(p + 4);
        const uint32_t output = ByteLoadLe32(p + 8);
        const uint32_t compressed = ByteLoadLe32(p + 12);
        // Compressed data never outgrows the file it rebuilds; a header that says otherwise
        // is refused before its data is buffered.
        if (!fileId || !output || output > FCSRV_MAX_FILE_BYTES || !compressed ||
            compressed > FCSRV_MAX_FILE_BYTES || compressed > output) {
            LogRefused(srv, "a file header out of bounds", type, size);
            return false;
        }
        s.fileId = fileId;
        s.fileOutputBytes = output;
        s.fileCompressedBytes = compressed;
        s.fileCheckValue = ByteLoadLe32(p + 16);
        s.fileReceived = 0;
        s.fileData = static_cast<uint8_t*>(MemAlloc(compressed, 0, MEM_HERE));
        return true;
    }
    case FCSRV_PKT_FILE_DATA: {
        if (srv != s.curr || size <= FCSRV_HEAD_BYTES || !s.fileId)
            return false;
        const uint32_t n = size - FCSRV_HEAD_BYTES;
        // Compares with the room left instead of adding, so nothing can overflow: with 900 of
        // 1,000 bytes received, 100 more pass and 101 are refused.
        if (n > s.fileCompressedBytes - s.fileReceived) {
            LogRefused(srv, "file data past the announced size", type, size);
            return false;
        }
        MemCopy(s.fileData + s.fileReceived, p + FCSRV_HEAD_BYTES, n);
        s.fileReceived += n;
        srv->unacked += n;
        s.totalBytes += n;
        const bool complete = s.fileReceived == s.fileCompressedBytes;
        if (complete) {
            const uint32_t fileId = s.fileId;
            const uint32_t check = s.fileCheckValue;
            const uint32_t output = s.fileOutputBytes;
            const uint32_t compressed = s.fileCompressedBytes;
            void* data = s.fileData;
            // Takes the buffer out before AbandonFile would free it. The receive state is then
            // already clear when the lock is released for the upcall.
            s.fileData = nullptr;
            AbandonFile();
            const FcSrvUpcalls* up = s.upcalls;
            // Stays 0 when there is no upcall to take the file, which ends the connection as for
            // an unwanted file.
            uint32_t wanted = 0;
            if (up && up->onFileReceived)
                Unlocked(
                    [&] { wanted = up->onFileReceived(fileId, check, output, compressed, data); });
            else
                MemFree(data);
            if (!wanted) {
                LogRefused(srv, "a file nobody asked for", type, size);
                return false;
            }
        }
        // A file completed while the client is not busy is acknowledged at once and no round trip
        // is timed. Otherwise the acknowledgement waits until a full window has arrived, 0x4000
        // bytes at the start of mode 0, and a round trip begins with it.
        if (s.busy || !complete) {
            if (srv->unacked < srv->windowByMode[s.mode])
                return true;
            StartRoundTrip(srv);
        }
        SendAck(srv);
        return true;
    }
    case FCSRV_PKT_NOP2:
        return srv == s.curr;
    case FCSRV_PKT_CANCEL: {
        if (srv != s.curr || size < 8)
            return false;
        // The id is only passed on; a file being received is left as it is.
        const uint32_t fileId = ByteLoadLe32(p + 4);
        const FcSrvUpcalls* up = s.upcalls;
        if (up && up->onCancelReply)
            Unlocked([=] { up->onCancelReply(fileId); });
        return true;
    }
    default:
        return false;
    }
}

// Walks received bytes: packets of up to 1,460 bytes are handled where they lie, longer ones
// are assembled first. Bytes of an incomplete packet stay with the socket.
bool Dispatch(FcServer* srv, SocketDataBlock* block) {
    // Received bytes move lastSend as well, so they also put off the next keepalive.
    srv->lastRecv = srv->lastSend = Now();
    const uint8_t* p = block->data;
    uint32_t left = block->held;
    bool ok = true;
    for (;;) {
        if (srv->asmPos) {
            const uint32_t want = uint32_t(srv->asmEnd - srv->asmPos);
            const uint32_t n = want < left ? want : left;
            MemCopy(srv->asmPos, p, n);
            srv->asmPos += n;
            p += n;
            left -= n;
            if (srv->asmPos < srv->asmEnd)
                break;
            // Cleared before Handle so that the next pass reads a new head. The size then comes
            // from asmEnd and the start of the buffer, as asmPos has moved.
            srv->asmPos = nullptr;
            const uint32_t size = uint32_t(srv->asmEnd - srv->msgAlloc);
            if (!Handle(srv, srv->msgAlloc, size)) {
                ok = false;
                break;
            }
            continue;
        }
        if (left < FCSRV_HEAD_BYTES)
            break;
        const uint8_t sequence = p[0];
        const uint8_t type = p[1];
        const uint32_t size = ByteLoadLe16(p + 2);
        // The cast makes 0 follow 255. A packet whose rest has not arrived has its head read again
        // at the next delivery; seqIn has moved by then, so the second reading matches it and the
        // round trip does not end twice.
        if (sequence == uint8_t(srv->seqIn + 1)) {
            srv->seqIn = sequence;
            EndRoundTrip(srv);
        } else if (sequence != srv->seqIn) {
            LogRefused(srv, "a sequence number out of step", type, size);
            ok = false;
            break;
        }
        // The lower bound also keeps the loop moving: a size of 0 would leave p where it is for
        // ever.
        if (size < FCSRV_HEAD_BYTES || size > FCSRV_MAX_PACKET) {
            LogRefused(srv, "a packet size out of bounds", type, size);
            ok = false;
            break;
        }
        // Nothing is consumed yet. The next pass copies the packet from its head on, so Handle
        // sees the same layout as for a packet in place.
        if (size > FCSRV_MAX_INPLACE) {
            if (!srv->msgAlloc)
                srv->msgAlloc = static_cast<uint8_t*>(MemAlloc(FCSRV_MAX_PACKET, 0, MEM_HERE));
            srv->asmPos = srv->msgAlloc;
            srv->asmEnd = srv->msgAlloc + size;
            continue;
        }
        if (left < size)
            break;
        if (type >= FCSRV_PKT_TYPES || !Handle(srv, p, size)) {
            if (type >= FCSRV_PKT_TYPES)
                LogRefused(srv, "an unknown packet type", type, size);
            ok = false;
            break;
        }
        p += size;
        left -= size;
    }
    // Also set on failure, where the bytes of the offending packet count as not consumed unless
    // they were copied for assembly.
    block->consumed = block->held - left;
    if (!ok) {
        Drop(srv);
        Choose();
    }
    return ok;
}

// Acts on one socket notice with the lock held once and the record pinned by OnSocket. Several
// cases end in Drop or Choose, which may release the lock for a while.
uint32_t OnSocketLocked(CIoSocket* socket, uint32_t code, void* block, uintptr_t* userWord) {
    FcSrvState& s = S();
    switch (code) {
    case SOCKET_NOTIFY_CONNECT_FAILED: {
        auto* srv = reinterpret_cast<FcServer*>(static_cast<SocketConnectBlock*>(block)->param);
        --s.connecting;
        srv->flags |= FCSRV_FLAG_SWITCH_PORT;
        srv->connectKey = 0;
        --s.dcConnections[srv->dataCentre];
        // The data centre may try another server now if its last attempt is at least 5 seconds
        // old; after a quicker failure a later Tick does it.
        Connect(srv->dataCentre);
        Choose();
        return 0;
    }
    case SOCKET_NOTIFY_CONNECTED: {
        auto* srv = reinterpret_cast<FcServer*>(static_cast<SocketConnectBlock*>(block)->param);
        --s.connecting;
        srv->connectKey = 0;
        srv->sock = socket;
        *userWord = reinterpret_cast<uintptr_t>(srv);
        srv->unacked = 0;
        srv->fastCount = srv->slowCount = 0;
        srv->lastRecv = srv->lastSend = Now();
        // Restarts both counts at the number the hello in Connect's preamble carried. The windows
        // return to their starting sizes as well, since a new connection knows nothing of the old
        // adaptation.
        srv->seqOut = srv->seqIn = FCSRV_FIRST_SEQUENCE;
        srv->window = srv->windowByMode[0] = WINDOW_START[0];
        srv->windowByMode[1] = WINDOW_START[1];
        srv->helloThisConnection = false;
        // FcSrvShutdown disconnects just the records that have a socket at that moment, so an
        // attempt that completes later is turned away here.
        return s.shuttingDown ? 0 : 1;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        auto* srv = reinterpret_cast<FcServer*>(*userWord);
        SocketClose(socket);
        srv->sock = nullptr;
        // A host that closes before its hello may be listening on the other port.
        if (!srv->helloThisConnection)
            srv->flags |= FCSRV_FLAG_SWITCH_PORT;
        --s.dcConnections[srv->dataCentre];
        // A packet half assembled on the old connection must not continue with bytes of the next
        // one.
        MemFree(srv->msgAlloc);
        srv->msgAlloc = srv->asmPos = srv->asmEnd = nullptr;
        Drop(srv);
        Connect(srv->dataCentre);
        Choose();
        return 0;
    }
    case SOCKET_NOTIFY_DATA:
        return Dispatch(reinterpret_cast<FcServer*>(*userWord),
                        static_cast<SocketDataBlock*>(block))
                   ? 1
                   : 0;
    default:
        return 1;
    }
}

// Calls out release the lock, so the record is pinned against FcSrvShutdown meanwhile.
uint32_t OnSocket(CIoSocket* socket, uint32_t code, void* block, uintptr_t* userWord) {
    Locked guard;
    // The user word is set by the connected notice, so the two connect notices have to take the
    // record from their parameter.
    FcServer* srv =
        code == SOCKET_NOTIFY_CONNECT_FAILED || code == SOCKET_NOTIFY_CONNECTED
            ? reinterpret_cast<FcServer*>(static_cast<SocketConnectBlock*>(block)->param)
            : reinterpret_cast<FcServer*>(*userWord);
    if (srv)
        ++srv->pins;
    const uint32_t result = OnSocketLocked(socket, code, block, userWord);
    if (srv)
        --srv->pins;
    return result;
}

// Section, key and path id must match those in ReadPort, or the saved port is not found at the
// next start.
void SavePort() {
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"File", u"ClientPort", S().port);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(1, path);
    if (!ProfileSave(profile, path))
        LogMsg(LOG_ERROR, "File client: cannot save the port setting");
    HandleClose(profile);
}

uint32_t ReadPort(uint32_t defaultPort) {
    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(1, path);
    uint32_t port = defaultPort;
    if (ProfileAddFile(profile, path))
        port = ProfileGetUnsigned(profile, u"File", u"ClientPort", defaultPort);
    HandleClose(profile);
    // A stored value outside 1 to 65535 falls back to the default: 0 and 70000 both do.
    return port && port <= 0xFFFF ? port : defaultPort;
}

// The periodic work: with a current server it watches the connection, without one it tries to get
// one.
void Tick() {
    Locked guard;
    FcSrvState& s = S();
    if (s.saveCountdown && !--s.saveCountdown)
        SavePort();
    if (FcServer* srv = s.curr) {
        if (Since(srv->lastSend) > KEEPALIVE_MS) {
            uint8_t packet[4];
            StoreHead(packet, srv->seqOut, FCSRV_PKT_KEEPALIVE, sizeof packet);
            Send(srv, packet, sizeof packet);
            srv->lastSend = Now();
        }
        // The limit is 30 seconds while the client waits for files and 6 minutes otherwise.
        // Silence during a call out is not held against the server.
        if (!s.callsOut && Since(srv->lastRecv) >= (s.busy ? SILENT_BUSY_MS : SILENT_IDLE_MS)) {
            Disconnect(srv);
            Drop(srv);
            Choose();
        }
    } else {
        Lookup(false);
        Connect(ALL_DATA_CENTRES);
        // Needed even if no notice came, because the passing of time alone can settle a data
        // centre.
        Choose();
    }
}

int32_t OnTimer(uintptr_t) {
    Tick();
    return int32_t(FCSRV_TIMER_MS);
}

} // namespace

// The upcalls are kept by pointer, so they must stay valid until FcSrvShutdown has returned. Ports
// and the manual timer setting for tests have to be set before this call.
void FcSrvStartup(uint32_t hostFlags, const FcSrvUpcalls* upcalls, PropContext* context) {
    FcSrvState& s = S();
    {
        Locked guard;
        s.shuttingDown = false;
        s.hostFlags = hostFlags;
        s.upcalls = upcalls;
        s.busy = false;
        s.saveCountdown = 0;
        s.totalBytes = 0;
        // Starts with no name resolved, so a restart looks them all up again.
        MemCopy(s.dns2dc, DNS_TO_DC, sizeof s.dns2dc);
        // Must come before Lookup, which passes the port on to each lookup.
        s.port = ReadPort(s.portMain);
        Lookup(true);
    }
    if (!s.manualTimer)
        ExeTimerCreate(&s.timer, OnTimer, int32_t(FCSRV_TIMER_MS), 0, context);
}

// Stops new work first, then cancels what is under way, then waits for the rest to drain. It must
// be called without the lock held, since the notices it waits for need the lock.
void FcSrvShutdown() {
    FcSrvState& s = S();
    if (s.timer) {
        // Done outside the lock, because a Tick still running needs the lock to finish.
        ExeTimerDelete(s.timer, EXE_TIMER_DELETE_WAIT);
        s.timer = nullptr;
    }
    {
        Locked guard;
        // Set in the same locked section as the disconnects, so Connect cannot start another
        // attempt behind them.
        s.shuttingDown = true;
        for (FcServer* srv = s.servers.Head(); srv; srv = s.servers.Next(srv))
            Disconnect(srv);
    }
    SocketConnectCancel(OnSocket, 0);
    LookupCancel(OnLookup, 0);
    for (;;) {
        {
            Locked guard;
            FcServer* next;
            for (FcServer* srv = s.servers.Head(); srv; srv = next) {
                // Fetched before Destroy may free the record.
                next = s.servers.Next(srv);
                if (!srv->connectKey && !srv->sock && !srv->pins)
                    Destroy(srv);
            }
            if (!s.lookupPending && !s.servers.Head()) {
                AbandonFile();
                s.upcalls = nullptr;
                return;
            }
        }
        // Sleeps with the lock released, so outstanding notices can get in and clear what the loop
        // waits for.
        OsSleep(10);
    }
}

EFileCliState FcSrvGetState() {
    Locked guard;
    FcSrvState& s = S();
    if (s.curr)
        return FILECLI_STATE_CONNECTED;
    // Any known server counts as connecting, even between attempts, since records stay until
    // shutdown.
    if (s.servers.Head())
        return FILECLI_STATE_CONNECTING;
    return s.lookupPending ? FILECLI_STATE_LOOKUP : FILECLI_STATE_CONNECT_FAILURE;
}

// The figures are compressed bytes. The total runs since startup and includes data of files that
// were abandoned.
void FcSrvGetProgress(FcProgress* progress) {
    Locked guard;
    FcSrvState& s = S();
    progress->currentFileReceived = s.fileId ? s.fileReceived : 0;
    progress->currentFileBytes = s.fileId ? s.fileCompressedBytes : 0;
    progress->totalBytes = s.totalBytes;
}

void FcSrvSetBusy(bool busy) {
    Locked guard;
    FcSrvState& s = S();
    s.busy = busy;
    // Restarts the silence count, because the limit now drops to 30 seconds: a server idle for 40
    // seconds would otherwise be dropped at the next Tick.
    if (busy && s.curr)
        s.curr->lastRecv = s.curr->lastSend = Now();
}

// Sends nothing and reports nothing when no server is current; the caller learns of servers coming
// and going through onServer.
void FcSrvSendRequests(uint32_t count, const FcSrvRequest* entries) {
    ASSERTMSG(count >= 1 && count <= FCSRV_MAX_REQUESTS, "count >= 1 && count <= 16");
    Locked guard;
    FcServer* srv = S().curr;
    if (!srv)
        return;
    // Comes before the heads are stored, so that both packets carry the new sequence number.
    StartRoundTrip(srv);
    uint8_t packet[8 + FCSRV_HEAD_BYTES + 8 * FCSRV_MAX_REQUESTS];
    uint32_t at = 0;
    // A pending acknowledgement travels in front of the request in the same send. Two requests
    // then take 8 + FCSRV_HEAD_BYTES + 16 bytes, and the buffer has room for the maximum count.
    if (srv->unacked) {
        StoreHead(packet, srv->seqOut, FCSRV_PKT_ACK, 8);
        ByteStoreLe32(packet + 4, srv->unacked);
        srv->unacked = 0;
        at = 8;
    }
    StoreHead(packet + at, srv->seqOut, FCSRV_PKT_REQUEST, FCSRV_HEAD_BYTES + 8 * count);
    at += FCSRV_HEAD_BYTES;
    for (uint32_t i = 0; i < count; ++i, at += 8) {
        ByteStoreLe32(packet + at, entries[i].fileId);
        ByteStoreLe32(packet + at + 4, entries[i].deltaBase);
    }
    Send(srv, packet, at);
}

// The packet is a bare head and names no file; the server's reply does, and reaches the request
// layer through onCancelReply.
void FcSrvSendCancel() {
    Locked guard;
    FcServer* srv = S().curr;
    if (!srv)
        return;
    uint8_t packet[4];
    StoreHead(packet, srv->seqOut, FCSRV_PKT_CANCEL, sizeof packet);
    Send(srv, packet, sizeof packet);
}

// Each mode keeps its own adapted window, so switching back resumes the size reached before.
// Without a current server nothing is sent, and Choose announces the window later.
void FcSrvSetMode(uint32_t mode) {
    ASSERTMSG(mode < 2, "mode < 2");
    Locked guard;
    FcSrvState& s = S();
    s.mode = mode;
    if (s.curr && s.curr->windowByMode[mode] != s.curr->window)
        SendWindow(s.curr, s.curr->windowByMode[mode]);
}

// Calls out through Drop, so it must not be called with the lock held.
void FcSrvDropCurrent() {
    Locked guard;
    FcSrvState& s = S();
    if (FcServer* srv = s.curr) {
        Disconnect(srv);
        Drop(srv);
        Choose();
    }
}

uint32_t FcSrvGetPort() {
    Locked guard;
    return S().port;
}

void FcSrvSetClockForTest(uint32_t (*now)()) {
    Locked guard;
    S().clock = now;
}

// A 0 restores the built-in port. The main port is taken up by the next FcSrvStartup, as the
// default for ReadPort.
void FcSrvSetPortsForTest(uint32_t port, uint32_t alternatePort) {
    Locked guard;
    FcSrvState& s = S();
    s.portMain = port ? port : FCSRV_PORT;
    s.portAlternate = alternatePort ? alternatePort : FCSRV_PORT_ALTERNATE;
}

void FcSrvSetManualTimerForTest(bool manual) {
    S().manualTimer = manual;
}

void FcSrvTimerTickForTest() {
    Tick();
}

uint32_t FcSrvServerCountForTest() {
    Locked guard;
    uint32_t count = 0;
    for (FcServer* srv = S().servers.Head(); srv; srv = S().servers.Next(srv))
        ++count;
    return count;
}

uint32_t FcSrvConnectsForTest() {
    Locked guard;
    return S().connecting;
}

uint32_t FcSrvReadyCountForTest() {
    Locked guard;
    uint32_t count = 0;
    for (FcServer* srv = S().servers.Head(); srv; srv = S().servers.Next(srv))
        count += (srv->flags & FCSRV_FLAG_READY) != 0;
    return count;
}

// Plays a lookup that found nothing: the pending bit is cleared and the name stays unresolved.
void FcSrvLookupDoneForTest(uint32_t index) {
    OnLookup(index, nullptr, 0, nullptr);
}

// Runs bytes through Dispatch as if a current server had sent them, without a socket. They arrive
// in the given piece sizes; a piece of 0, or none left, delivers the rest, so 10 bytes with pieces
// 3 and 0 arrive as 3 and 7.
bool FcSrvFeedForTest(const FcSrvUpcalls* upcalls, const uint8_t* bytes, uint32_t count,
                      const uint32_t* pieces, uint32_t pieceCount) {
    Locked guard;
    FcSrvState& s = S();
    // The state is borrowed for the run, so the module must be stopped. With shuttingDown still
    // set, the Choose that follows a failed Dispatch returns at once.
    if (!s.shuttingDown || s.servers.Head() || s.curr) {
        LogMsg(LOG_ERROR, "File server: bytes fed while the module runs");
        return false;
    }
    // Lives on the stack and in no list or table, so curr must not point to it after the return.
    FcServer srv{};
    srv.seqOut = srv.seqIn = FCSRV_FIRST_SEQUENCE;
    srv.window = srv.windowByMode[0] = WINDOW_START[0];
    srv.windowByMode[1] = WINDOW_START[1];
    srv.lastAttempt = srv.lastRecv = srv.lastSend = Now();
    const FcSrvUpcalls* saved = s.upcalls;
    s.upcalls = upcalls;
    s.curr = &srv;
    // The socket's buffer: bytes not consumed stay at its front for the next delivery.
    uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(count ? count : 1, 0, MEM_HERE));
    uint32_t held = 0, at = 0;
    bool ok = true;
    for (uint32_t i = 0; ok && at < count; ++i) {
        uint32_t n = count - at;
        if (i < pieceCount && pieces[i] && pieces[i] < n)
            n = pieces[i];
        MemCopy(buffer + held, bytes + at, n);
        held += n;
        at += n;
        SocketDataBlock block{};
        block.data = buffer;
        block.held = held;
        ok = Dispatch(&srv, &block);
        if (block.consumed > held) {
            LogMsg(LOG_ERROR, "File server: more bytes consumed than held");
            ok = false;
            break;
        }
        held -= block.consumed;
        MemMove(buffer, buffer + block.consumed, held);
    }
    MemFree(buffer);
    // Still current if nothing failed. The given upcalls are in place here, so they hear of the
    // lost server as in a real disconnect.
    if (s.curr == &srv)
        Drop(&srv);
    // No disconnect notice will come for this record, so its assembly buffer is freed by hand.
    MemFree(srv.msgAlloc);
    AbandonFile();
    s.curr = nullptr;
    s.upcalls = saved;
    s.totalBytes = 0;
    return ok;
}
