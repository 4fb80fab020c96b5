/*
 * Resolves host names to IPv4 addresses without blocking the caller. LookupStart links a record
 * and starts a detached thread that runs the blocking resolver and posts its answer; a single
 * lookup thread takes the posts in order, unlinks the matching record and runs the caller's
 * procedure outside the lock. The handle ties an answer to its record, so cancelling just clears
 * it and posts a failure. One mutex guards the pending list, the message queue, the thread handle
 * and the id counters. Teardown posts a quit message, joins the thread and then clears its handle.
 */
#include "os/exe/lookup.h"

#include "os/osevent.h"
#include "os/exe/exe_local.h"
#include "os/ioperf.h"
#include "os/netaddr_local.h"
#include "os/thread.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"
#include "base/rtl/utf.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

namespace {

enum : uint32_t {
    LOOKUP_MSG_QUIT = 0x8000,
    LOOKUP_MSG_DONE = 0x8001,
    LOOKUP_ERROR_FAILED = 0xFFFF,
};

struct LookupRecord {
    CLink link;
    uint32_t cancelId;
    uint32_t handle; // the running system lookup; 0 once completed or cancelled
    LookupProc proc;
    uint32_t port; // host order
    uintptr_t param;
    char16_t name[LOOKUP_NAME_CHARS];
};

// Posted to the lookup thread. A result names its lookup by handle; handle 0 completes the
// first pending lookup whose handle was cleared, as failed.
struct LookupMsg {
    uint32_t code;
    uint32_t handle;
    uint32_t error;
    uint32_t count;
    uint32_t addrs[LOOKUP_MAX_ADDRESSES];
    LookupMsg* next;
};

// Handed to the thread that runs one system lookup.
struct ResolveJob {
    uint32_t handle;
    char host[LOOKUP_NAME_CHARS];
};

struct LookupState {
    std::mutex lock;
    std::condition_variable posted;
    CList<LookupRecord> pending{LINK_OFFSET(LookupRecord, link)};
    LookupMsg* head = nullptr;
    LookupMsg* tail = nullptr;
    // Non-zero from the first LookupStart until teardown has waited for the thread; ResolveThread
    // frees its answer instead of posting it when this is 0.
    HThread thread = 0;
    uint32_t nextCancelId = 1;
    uint32_t nextHandle = 0;
    LookupResolverProc resolver = nullptr;
};

LookupState& State() {
    // Never destroyed: a system lookup that outlives the program's statics still posts here.
    static LookupState* s_state = new LookupState;
    return *s_state;
}

uint32_t SystemResolve(const char* host, uint32_t capacity, uint32_t* addrs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type, which would
    // fill `addrs` with repeats.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0)
        return 0;
    uint32_t count = 0;
    for (const addrinfo* a = found; a && count < capacity; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        sockaddr_in in;
        std::memcpy(&in, a->ai_addr, sizeof in);
        addrs[count++] = ntohl(in.sin_addr.s_addr);
    }
    freeaddrinfo(found);
    return count;
}

// Under the lock.
void PostLocked(LookupState& s, LookupMsg* msg) {
    msg->next = nullptr;
    if (s.tail)
        s.tail->next = msg;
    else
        s.head = msg;
    s.tail = msg;
    s.posted.notify_one();
}

LookupMsg* NewMsg(uint32_t code, uint32_t handle, uint32_t error) {
    auto* msg = static_cast<LookupMsg*>(MemAlloc(sizeof(LookupMsg), MEM_FLAG_ZERO, MEM_HERE));
    msg->code = code;
    msg->handle = handle;
    msg->error = error;
    return msg;
}

// Owns `param` and frees it. The resolver is chosen under the lock but called without it, so a
// slow name holds up neither other lookups nor LookupCancel.
void* ResolveThread(void* param) {
    auto* job = static_cast<ResolveJob*>(param);
    LookupState& s = State();
    LookupResolverProc resolver;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        resolver = s.resolver ? s.resolver : SystemResolve;
    }
    LookupMsg* msg = NewMsg(LOOKUP_MSG_DONE, job->handle, 0);
    msg->count = resolver(job->host, LOOKUP_MAX_ADDRESSES, msg->addrs);
    if (msg->count > LOOKUP_MAX_ADDRESSES)
        msg->count = LOOKUP_MAX_ADDRESSES;
    if (!msg->count)
        msg->error = LOOKUP_ERROR_FAILED;
    MemFree(job);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.thread) {
            PostLocked(s, msg);
            // The queue owns the message now; clearing the pointer keeps the MemFree below from
            // releasing it.
            msg = nullptr;
        }
    }
    MemFree(msg); // nobody left to answer
    return nullptr;
}

// Under the lock: runs the system lookup on a thread of its own, since it cannot be
// interrupted. False when that thread cannot start.
bool StartResolve(uint32_t handle, const char* host) {
    auto* job = static_cast<ResolveJob*>(MemAlloc(sizeof(ResolveJob), 0, MEM_HERE));
    job->handle = handle;
    // The whole buffer is copied because `host` lives on LookupStart's stack and may be gone
    // before the new thread reads it.
    std::memcpy(job->host, host, sizeof job->host);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins these threads, so they are detached to give back their resources when they end.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attr, ResolveThread, job);
    pthread_attr_destroy(&attr);
    if (error) {
        MemFree(job);
        return false;
    }
    return true;
}

// Runs the procedure, then frees the record; a null `result` or a non-zero error reports no
// addresses. Call it without the lock, since the procedure may itself call LookupStart or
// LookupCancel, which take it. The record must already be unlinked, so that a cancel from inside
// the procedure cannot reach it.
void Complete(LookupRecord* lookup, const LookupMsg* result) {
    NetAddr addrs[LOOKUP_MAX_ADDRESSES] = {};
    uint32_t count = 0;
    if (result && result->error == 0) {
        count = result->count < LOOKUP_MAX_ADDRESSES ? result->count : LOOKUP_MAX_ADDRESSES;
        for (uint32_t i = 0; i < count; ++i)
            NetAddrSet(&addrs[i], result->addrs[i], lookup->port);
    }
    lookup->proc(lookup->param, lookup->name, count, addrs);
    ASSERTMSG(!lookup->link.IsLinked(), "!lookup->link.IsLinked()");
    lookup->~LookupRecord();
    MemFree(lookup);
    IoPerfCounterAdd(IOPERF_LOOKUPS_RUNNING, -1);
}

// Under the lock: the pending lookup with this handle, unlinked; null when it is gone.
LookupRecord* TakeLookup(LookupState& s, uint32_t handle) {
    for (LookupRecord* r = s.pending.Head(); r; r = s.pending.Next(r)) {
        // Handle 0 may match several records, and the first will do: they all end as failed, and
        // LookupStart and LookupCancel post one such message for each record they clear. Two
        // cancelled records are thus taken by two messages, one each.
        if (r->handle == handle) {
            r->handle = 0;
            s.pending.Unlink(r);
            return r;
        }
    }
    return nullptr;
}

uint32_t LookupThread(ThreadRecord*) {
    LookupState& s = State();
    for (;;) {
        LookupMsg* msg;
        LookupRecord* lookup = nullptr;
        {
            std::unique_lock<std::mutex> guard(s.lock);
            // The predicate covers messages posted before the wait began as well as spurious
            // wake-ups.
            s.posted.wait(guard, [&] { return s.head != nullptr; });
            msg = s.head;
            s.head = msg->next;
            if (!s.head)
                s.tail = nullptr;
            if (msg->code == LOOKUP_MSG_DONE)
                lookup = TakeLookup(s, msg->handle);
        }
        if (msg->code == LOOKUP_MSG_QUIT) {
            MemFree(msg);
            break;
        }
        // Null for the late answer to a cancelled lookup, whose handle no longer matches a record.
        if (lookup)
            Complete(lookup, msg);
        MemFree(msg);
    }

    // After the quit message, what is still pending completes as failed. The lock is taken afresh
    // for each record because Complete must run without it.
    for (;;) {
        LookupRecord* lookup;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            lookup = s.pending.Head();
            if (!lookup)
                break;
            lookup->handle = 0;
            s.pending.Unlink(lookup);
        }
        Complete(lookup, nullptr);
    }
    // Messages queued behind the quit message refer to records already completed above, so they
    // are freed unread.
    std::lock_guard<std::mutex> guard(s.lock);
    while (LookupMsg* msg = s.head) {
        s.head = msg->next;
        MemFree(msg);
    }
    s.tail = nullptr;
    return 0;
}

// The 8-bit form of a host name; false when it does not fit.
bool NarrowName(const char16_t* name, char (&out)[LOOKUP_NAME_CHARS]) {
    bool complete;
    Utf16ToUtf8(out, name, LOOKUP_NAME_CHARS, &complete);
    return complete;
}

} // namespace

void LookupStart(uint32_t* cancelId, LookupProc proc, const char16_t* name, uint32_t defaultPort,
                 uintptr_t param) {
    ASSERTMSG(proc, "lookupProc");
    ASSERTMSG(name, "name");
    ExeEnsureInit();
    IoPerfCounterAdd(IOPERF_LOOKUPS_RUNNING, 1);
    IoPerfCounterAdd(IOPERF_LOOKUPS_STARTED, 1);

    // A name that does not fit, or a port that does not, fails rather than resolving some other
    // host or port.
    char host[LOOKUP_NAME_CHARS];
    bool valid = NarrowName(name, host);
    uint32_t port = defaultPort;
    if (valid) {
        // The host ends at the first colon, so "localhost:0x1F90" asks for "localhost" with port
        // 8080. A port of 0, or nothing after the colon, leaves the default in place.
        if (char* colon = std::strchr(host, ':')) {
            *colon = 0;
            const uint64_t value = netaddr::ReadPort(colon + 1);
            if (value > 0xFFFF)
                valid = false;
            else if (value)
                port = uint32_t(value);
        }
    }

    auto* lookup = new (MemAlloc(sizeof(LookupRecord), 0, MEM_HERE)) LookupRecord;
    lookup->proc = proc;
    lookup->port = port & 0xFFFF;
    lookup->param = param;
    // The record keeps the caller's own text, suffix included, because `host` was cut at the
    // colon. Longer text is cut to 127 units plus the terminator.
    size_t i = 0;
    for (; name[i] && i + 1 < LOOKUP_NAME_CHARS; ++i)
        lookup->name[i] = name[i];
    lookup->name[i] = 0;

    LookupState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The lock is held to the end of the function, so neither the new lookup thread nor the
    // resolver thread can act on the record before its handle is settled.
    if (!s.thread)
        s.thread = ThreadCreate(LookupThread, 0, u"ExeLookup");
    s.pending.LinkTail(lookup);
    ASSERTMSG(s.nextCancelId & 1, "s_nextLookupCancelId & 1");
    // Steps of two keep the id odd even when it wraps, so it never equals 0, which LookupCancel
    // takes to mean all. Starting from 1, the first id handed out is 3.
    s.nextCancelId += 2;
    lookup->cancelId = s.nextCancelId;
    if (cancelId)
        *cancelId = s.nextCancelId;
    // Handle 0 marks a cleared record, so the counter skips it on wrapping.
    if (++s.nextHandle == 0)
        s.nextHandle = 1;
    lookup->handle = s.nextHandle;
    // A failure here goes through the queue like any other answer, so the procedure runs on the
    // lookup thread and not inside LookupStart.
    if (!valid || !StartResolve(lookup->handle, host)) {
        lookup->handle = 0;
        PostLocked(s, NewMsg(LOOKUP_MSG_DONE, 0, LOOKUP_ERROR_FAILED));
    }
}

void LookupCancel(LookupProc proc, uint32_t cancelId) {
    LookupState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    for (LookupRecord* r = s.pending.Head(); r; r = s.pending.Next(r)) {
        // Records already cleared are passed over: their failure message is queued, and a second
        // one would break the pairing TakeLookup relies on. The records stay linked until the
        // lookup thread takes them, so the walk goes on undisturbed.
        if (r->proc != proc || (cancelId && r->cancelId != cancelId) || !r->handle)
            continue;
        r->handle = 0; // the system lookup's answer, when it comes, finds no record
        PostLocked(s, NewMsg(LOOKUP_MSG_DONE, 0, LOOKUP_ERROR_FAILED));
    }
}

// Returns at once when no lookup thread was started. The lock is released before the join because
// the lookup thread needs it to reach the quit message and empty the list.
void ExeLookupTeardown(uint32_t timeoutMs) {
    LookupState& s = State();
    HThread thread;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        thread = s.thread;
        if (!thread)
            return;
        PostLocked(s, NewMsg(LOOKUP_MSG_QUIT, 0, 0));
    }
    ExeJoinThread(thread, timeoutMs);
    std::lock_guard<std::mutex> guard(s.lock);
    s.thread = 0;
}

void LookupDestroy() {
    ExeLookupTeardown(OS_WAIT_INFINITE);
}

// The resolver is read when a lookup's own thread begins, so a lookup started just before this
// call may already use the new one.
void LookupSetResolver(LookupResolverProc proc) {
    LookupState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.resolver = proc;
}

void LookupResetForTest() {
    LookupDestroy();
    LookupState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ASSERTMSG(!s.pending.Head(), "!s.pending.Head()");
    // The handle counter is left running, so a late answer from before the reset does not match a
    // new lookup.
    s.nextCancelId = 1;
}
