/*
 * Runs file requests and idle procedures on a small thread pool and fills the s_api table that the
 * rest of the program calls through. A request enters the pending list in ExeQueueRequest, moves
 * to the active list in ExeServeOne, runs in the file's Execute, and then wakes the threads parked
 * in ExeWaitKey. All shared state sits in one ExeState: workerLock guards the lists, the keys and
 * the waiters, idleLock the procedure array. ExeEnsureInit has to come before the first request,
 * and it also restarts the pool after ExeDestroy has drained and stopped it.
 */
#include "os/exe/exe.h"

#include "os/clock.h"
#include "os/osevent.h"
#include "os/exe/exe_local.h"
#include "os/thread.h"
#include "os/watchdog.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

namespace {

// Two, because a procedure that keeps answering 0 keeps its worker on the idle procedures for
// good; the other one is then left to serve requests.
constexpr uint32_t EXE_WORKERS = 2;

// A thread waiting for a key; lives on the waiting thread's stack.
struct ExeWaiter {
    CLink link;
    COsEvent* event;
};

struct ExeWorkItem {
    CExeFile* file; // holds one reference
    IoRequest* request;
    uint32_t key;
    // Emptied by ExeServeOne before the item is deleted, so no waiter stays linked to freed
    // memory.
    CList<ExeWaiter> waiters{LINK_OFFSET(ExeWaiter, link)};
    CLink link; // in the pending or the active list
};

struct ExeState {
    std::mutex workerLock;
    CList<ExeWorkItem> pending{LINK_OFFSET(ExeWorkItem, link)};
    CList<ExeWorkItem> active{LINK_OFFSET(ExeWorkItem, link)};
    // The last key handed out; ExeQueueRequest increments before use, so the first key is 1.
    uint32_t nextKey = 0;
    bool destroying = false;

    COsEvent* destroyEvent = nullptr;  // manual-reset
    COsEvent* signalEvent = nullptr;   // auto-reset
    COsEvent* shutdownEvent = nullptr; // manual-reset
    HThread workers[EXE_WORKERS] = {};

    // The worker whose increment turns it into 0 holds the token and runs the idle procedures.
    std::atomic<int32_t> idleToken{-1};
    // Set when the idle procedures must run again (one was added, or a caller asked). The
    // holder clears it before it copies the array and looks again once it has given the token
    // up: the wake-up may have gone to the other worker, which could not take the token.
    std::atomic<bool> idleWanted{false};
    std::atomic<const ExeWorkerHooks*> hooks{nullptr};
    // Held only while the array is read or changed, not while a procedure runs, so a procedure may
    // itself add or remove procedures.
    std::mutex idleLock;
    CArray<ExeIdleProc> idleProcs;

    // Keeps two callers of ExeEnsureInit from each creating the events and the workers.
    std::mutex initLock;
    // 1 means that the exit teardown has still to be registered, 0 that it has been.
    std::atomic<uint32_t> teardownRegistered{1};
};

// Never destroyed: workers and the exit teardown may outlive the program's other statics.
ExeState& Exe() {
    static ExeState* s_exe = new ExeState;
    return *s_exe;
}

// 0: the thread may block; 1: a wait on it is a programming error.
thread_local uint32_t s_tlsFailWaitCall = 0;

// The holder's copy of the idle procedures, kept from one run to the next so that a run
// allocates nothing; a run inside a run (none is known) takes a copy of its own.
thread_local CArray<ExeIdleProc> t_idleCopy;
thread_local bool t_idleCopyInUse = false;

// Runs on the worker that holds the idle token and returns the smallest wish: answers of 50,
// EXE_IDLE_NO_WISH and 10 give 10. Without procedures the result is EXE_IDLE_NO_WISH.
uint32_t ExeRunIdleProcs(uint32_t now, uint32_t worker) {
    PropContextSet(nullptr);
    Exe().idleWanted.store(false);
    CArray<ExeIdleProc> own;
    const bool nested = t_idleCopyInUse;
    CArray<ExeIdleProc>& procs = nested ? own : t_idleCopy;
    {
        // The lock covers the copy alone. ExeIdleRemove therefore does not wait for a run in
        // progress, and a procedure can still be called from this copy after its removal.
        std::lock_guard<std::mutex> guard(Exe().idleLock);
        procs.Assign(Exe().idleProcs.Ptr(), Exe().idleProcs.Count());
    }
    t_idleCopyInUse = true;
    if (const ExeWorkerHooks* hooks = Exe().hooks.load())
        hooks->idleCopied(worker);
    // Procedures may block, so the mark that ExeAssertCanWait tests is lifted for the loop and set
    // again after it.
    s_tlsFailWaitCall = 0;
    uint32_t sleep = EXE_IDLE_NO_WISH;
    for (ExeIdleProc proc : procs) {
        const uint32_t wish = proc(now, worker);
        if (wish < sleep)
            sleep = wish;
    }
    s_tlsFailWaitCall = 1;
    // An inner run leaves the flag set, since the outer run is still walking t_idleCopy; the
    // outermost run clears it.
    t_idleCopyInUse = nested;
    PropContextSet(nullptr);
    return sleep;
}

// Executes the first pending request; false when none was pending.
bool ExeServeOne() {
    // Locked by hand rather than by a guard, because Execute is the one that unlocks it.
    std::mutex& lock = Exe().workerLock;
    lock.lock();
    ExeWorkItem* item = Exe().pending.Head();
    if (!item) {
        lock.unlock();
        return false;
    }
    // An item has a single link, so joining the active list takes it out of the pending one. Both
    // happen under one hold of the lock, so ExeWaitKey and ExeDestroy cannot find it in neither
    // list.
    Exe().active.LinkTail(item);
    CExeFile* file = item->file;
    // Leaves the worker lock once it holds the file's own lock.
    file->Execute(item->request, &lock, item->key);
    file->FreeRequest(item->request);

    lock.lock();
    Exe().active.Unlink(item);
    while (ExeWaiter* waiter = item->waiters.Head()) {
        // Unlink comes before Set: once the event is set, the waiting thread may return from
        // ExeWaitKey, and the waiter on its stack is gone.
        item->waiters.Unlink(waiter);
        waiter->event->Set();
    }
    // Done under the worker lock, so a Destroy reached from here must not take that lock itself.
    file->Release();
    lock.unlock();
    ExeDelete(item);
    return true;
}

// Each round tries for the idle token, runs the procedures if it has it, otherwise or afterwards
// serves at most one request, and then waits. The thread data is the index 0 or 1, which gives
// worker numbers 1 and 2.
uint32_t ExeWorkerThread(ThreadRecord* thread) {
    const uint32_t worker = uint32_t(ThreadGetData(thread)) + 1;
    ExeClock clock;
    ExeClockInit(&clock);
    bool holding = false;
    for (;;) {
        uint32_t wait = OS_WAIT_INFINITE;
        // Sequentially consistent with the wish flag: a worker that gives the token up and
        // then sees no wish leaves the token free for the worker that the wish woke.
        if (!holding) {
            // The count rests at -1. The first worker raises it to 0 and holds the token; a second
            // one raises it to 1, sees that it is not 0 and takes its increment back.
            if (Exe().idleToken.fetch_add(1) + 1 == 0) {
                holding = true;
            } else {
                Exe().idleToken.fetch_sub(1);
                if (const ExeWorkerHooks* hooks = Exe().hooks.load())
                    hooks->tokenBusy(worker);
            }
        }
        if (holding) {
            wait = ExeRunIdleProcs(ExeClockNow(&clock), worker);
            // A wish of 0 keeps the token for the next round; with any other wish it goes back
            // before the worker sleeps, so that the other worker can run the procedures meanwhile.
            if (wait != 0) {
                holding = false;
                Exe().idleToken.fetch_sub(1);
                if (Exe().idleWanted.load())
                    wait = 0;
            }
        }
        // A holder whose procedures want to run again at once leaves the requests to the
        // other worker.
        if (!holding && ExeServeOne())
            wait = 0;
        if (const ExeWorkerHooks* hooks = Exe().hooks.load())
            hooks->waiting(worker, wait);
        // A worker sleeps only after it has found no pending request. The signal event is
        // auto-reset, so several Sets may wake just one worker once, and that worker has to go on
        // until the list is empty. The poll still lets a busy worker notice the destroy event.
        if (wait == 0) {
            if (Exe().destroyEvent->Wait(0))
                break;
        } else if (OsEventWaitAny(Exe().destroyEvent, Exe().signalEvent, wait) == 0) {
            // 0 stands for the first event, the destroy event; a signal or a timeout starts
            // another round.
            break;
        }
    }
    // A worker can leave while its procedures still answer 0. ExeState outlives the pool, so
    // without this the count would stay at 0 and no later worker could take the token.
    if (holding)
        Exe().idleToken.fetch_sub(1, std::memory_order_acq_rel);
    return 0;
}

// Creates what is missing and resets what exists, so the same code serves the first start, a
// repeated call and a restart after ExeDestroy.
void ExeInitialize() {
    Exe().destroying = false;
    if (Exe().destroyEvent)
        Exe().destroyEvent->Reset();
    else
        Exe().destroyEvent = ExeNew<COsEvent>(MEM_HERE, true);
    ASSERTMSG(Exe().destroyEvent, "s_destroyEvent");
    if (!Exe().signalEvent)
        Exe().signalEvent = ExeNew<COsEvent>(MEM_HERE, false);
    ASSERTMSG(Exe().signalEvent, "s_signalEvent");
    if (Exe().shutdownEvent)
        Exe().shutdownEvent->Reset();
    else
        Exe().shutdownEvent = ExeNew<COsEvent>(MEM_HERE, true);
    ASSERTMSG(Exe().shutdownEvent, "s_shutdownEvent");
    // The workers come last because they use the events as soon as they run.
    for (uint32_t i = 0; i < EXE_WORKERS; ++i)
        if (!Exe().workers[i])
            Exe().workers[i] = ThreadCreate(ExeWorkerThread, i, u"W9xWorker");
}

// The timeout applies to stopping the threads; the wait for queued requests has no limit.
void ExeDestroy(uint32_t timeoutMs) {
    // Every queued request finishes first.
    for (;;) {
        {
            // Taken afresh in each round so that the workers can get on between two looks. The
            // active list counts too, since a request being executed has already left the pending
            // one.
            std::lock_guard<std::mutex> guard(Exe().workerLock);
            if (!Exe().pending.Head() && !Exe().active.Head())
                break;
        }
        OsSleep(10);
    }
    {
        std::lock_guard<std::mutex> guard(Exe().workerLock);
        Exe().destroying = true;
    }
    if (Exe().destroyEvent)
        Exe().destroyEvent->Set();
    for (uint32_t i = EXE_WORKERS; i-- > 0;) {
        if (Exe().workers[i]) {
            ExeJoinThread(Exe().workers[i], timeoutMs);
            Exe().workers[i] = 0;
        }
    }
    ExeSocketStopThread(timeoutMs);
    // The events go after the joins, as the workers wait on them. The null pointers make
    // ExeInitialize create new ones and let ExeRun return at once while there is no pool.
    ExeDelete(Exe().destroyEvent);
    Exe().destroyEvent = nullptr;
    ExeDelete(Exe().shutdownEvent);
    Exe().shutdownEvent = nullptr;
    ExeDelete(Exe().signalEvent);
    Exe().signalEvent = nullptr;
}

void ExeRelease() {
    if (Exe().shutdownEvent)
        Exe().shutdownEvent->Set();
}

void ExeRun() {
    if (!Exe().shutdownEvent)
        return;
    ExeIdleSignal();
    Exe().shutdownEvent->Wait(OS_WAIT_INFINITE);
}

void ExeSleep(uint32_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep writes
    // the remaining time back into rest, so the loop sleeps only for what is left.
    timespec rest{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void ExeUnimplemented() {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

void* ExeMemAlloc(size_t bytes) {
    return MemAlloc(bytes, 0, MEM_HERE);
}

void ExeMemFree(void* block) {
    MemFree(block);
}

uint32_t ExeReturnsTrue() {
    return 1;
}

uint32_t ExeReturnsFalse() {
    return 0;
}

void ExeNoOp() {}

void ExeSocketSetNotifyProc(CIoSocket*, SocketNotifyProc) {
    ErrAssertFail("SocketSetNotifyProc", __FILE__, __LINE__);
}

uint32_t ExeWaitKey(uint32_t key, uint32_t ms) {
    std::unique_lock<std::mutex> guard(Exe().workerLock);
    ExeWorkItem* item = nullptr;
    for (CList<ExeWorkItem>* list : {&Exe().pending, &Exe().active}) {
        for (ExeWorkItem* i = list->Head(); i && !item; i = list->Next(i))
            if (i->key == key)
                item = i;
    }
    // A finished request leaves no trace, so a completed key and one that was never queued both
    // answer 1.
    if (!item)
        return 1;
    if (ms == 0)
        return 0;
    COsEvent event(false);
    ExeWaiter waiter;
    waiter.event = &event;
    // Registered under the same hold of the lock as the search; the request cannot complete in
    // between and miss this waiter.
    item->waiters.LinkTail(&waiter);
    guard.unlock();
    if (event.Wait(ms))
        return 1;
    // The request may complete just as the wait runs out, so the link, read under the lock,
    // decides the answer and not the timeout.
    guard.lock();
    // The worker unlinks a waiter before it sets its event; unlinked means completed.
    const bool completed = !waiter.link.IsLinked();
    // After a timeout the waiter must leave the list before this stack frame ends, or the worker
    // would later reach into it.
    waiter.link.Unlink();
    return completed ? 1 : 0;
}

void ExeTeardown() {
    // The pool stops first, so no worker is still running requests or idle procedures while the
    // other parts are taken down.
    s_api.destroy(OS_WAIT_INFINITE);
    ExeTimerTeardown(OS_WAIT_INFINITE);
    ExeLookupTeardown(OS_WAIT_INFINITE);
    WatchdogStop(OS_WAIT_INFINITE);
    ExeSocketCleanup();
}

} // namespace

// Filled at static initialisation; never changes.
constinit const OsApi s_api = {
    .release = ExeRelease,                         // 0
    .run = ExeRun,                                 // 1
    .initialize = ExeInitialize,                   // 2
    .destroy = ExeDestroy,                         // 3
    .sleep = ExeSleep,                             // 4
    .unimplemented = ExeUnimplemented,             // 5
    .memAlloc = ExeMemAlloc,                       // 6
    .memFree = ExeMemFree,                         // 7
    .fileOpen = ExeFileOpen,                       // 8
    .fileOpenEx = ExeFileOpenEx,                   // 9
    .fileClose = ExeFileClose,                     // 10
    .fileRead = ExeFileRead,                       // 11
    .fileWrite = ExeFileWrite,                     // 12
    .fileFlush = ExeFileFlush,                     // 13
    .returnsTrue = ExeReturnsTrue,                 // 14
    .waitKey = ExeWaitKey,                         // 15
    .fileSync = ExeFileSync,                       // 16
    .fileSetTime = ExeFileSetTime,                 // 17
    .socketConnect = ExeSocketConnect,             // 18
    .socketConnectCancel = ExeSocketConnectCancel, // 19
    .socketSend = ExeSocketSend,                   // 20
    .socketSendNotify = ExeSocketSendNotify,       // 21
    .socketDisconnect = ExeSocketDisconnect,       // 22
    .socketClose = ExeSocketClose,                 // 23
    .socketSetNotifyProc = ExeSocketSetNotifyProc, // 24
    .noOp25 = ExeNoOp,                             // 25
    .socketSetNagle = ExeSocketSetNagle,           // 26
    .returnsFalse = ExeReturnsFalse,               // 27
    .noOp28 = ExeNoOp,                             // 28
    .noOp29 = ExeNoOp,                             // 29
};

void CExeFile::Release() {
    // fetch_sub returns the count before the decrement: 1 means that this was the last reference,
    // and 0 or less that there was one release too many.
    const int32_t prevCount = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERTMSG(prevCount > 0, "prevCount");
    if (prevCount == 1)
        Destroy();
}

void OsSignalMain() {
    s_api.release();
}

void OsRunMain() {
    s_api.run();
}

void OsSleep(uint32_t ms) {
    s_api.sleep(ms);
}

void ExeEnsureInit() {
    // The exchange lets just one caller see the 1, even when several threads arrive together.
    if (Exe().teardownRegistered.exchange(0) == 1)
        atexit(ExeTeardown);
    std::lock_guard<std::mutex> guard(Exe().initLock);
    s_api.initialize();
}

void ExeIdleAdd(ExeIdleProc proc) {
    ASSERT(proc);
    ExeEnsureInit();
    {
        std::lock_guard<std::mutex> guard(Exe().idleLock);
        Exe().idleProcs.Add(proc);
    }
    // Must follow the Add: a wish raised earlier could be cleared by a run that still copied the
    // old array.
    ExeIdleSignal();
}

void ExeIdleRemove(ExeIdleProc proc) {
    std::lock_guard<std::mutex> guard(Exe().idleLock);
    CArray<ExeIdleProc>& procs = Exe().idleProcs;
    for (unsigned i = 0; i < procs.Count(); ++i) {
        if (procs[i] == proc) {
            procs.RemoveAtUnordered(i);
            return;
        }
    }
}

void ExeIdleSignal() {
    // Set before the event: the woken worker may find the token held, and then the holder has to
    // see this flag when it gives the token up.
    Exe().idleWanted.store(true);
    std::lock_guard<std::mutex> guard(Exe().initLock);
    if (Exe().signalEvent)
        Exe().signalEvent->Set();
}

uint32_t ExeIdleCount() {
    std::lock_guard<std::mutex> guard(Exe().idleLock);
    return Exe().idleProcs.Count();
}

// The result is the full number even when fewer fit: three procedures with a capacity of 2 copy
// two and return 3.
uint32_t ExeIdleProcsForTest(ExeIdleProc* out, uint32_t capacity) {
    std::lock_guard<std::mutex> guard(Exe().idleLock);
    const uint32_t count = Exe().idleProcs.Count();
    for (uint32_t i = 0; i < count && i < capacity; ++i)
        out[i] = Exe().idleProcs[i];
    return count;
}

uint32_t IoWaitKey(uint32_t key, uint32_t ms) {
    return s_api.waitKey(key, ms);
}

uint32_t ExeQueueRequest(CExeFile* file, IoRequest* request) {
    ASSERT(file && request);
    ExeWorkItem* item = ExeNew<ExeWorkItem>(MEM_HERE);
    item->file = file;
    item->request = request;
    uint32_t key;
    {
        // The key and the place in the list are given under one hold of the lock, so requests are
        // queued in the order of their keys.
        std::lock_guard<std::mutex> guard(Exe().workerLock);
        ASSERTMSG(!Exe().destroying, "!s_destroying");
        // The queue's own reference, given back by ExeServeOne; the caller may drop its reference
        // while the request is still pending.
        file->AddRef();
        key = ++Exe().nextKey;
        // After 0xFFFFFFFF the increment wraps to 0, which is skipped, so the next key is 1.
        if (key == 0)
            key = ++Exe().nextKey;
        item->key = key;
        Exe().pending.LinkTail(item);
    }
    Exe().signalEvent->Set();
    return key;
}

std::mutex* ExeWorkerLock() {
    return &Exe().workerLock;
}

void ExeJoinThread(HThread thread, uint32_t timeoutMs) {
    if (timeoutMs == OS_WAIT_INFINITE) {
        ThreadWaitAndClose(thread);
        return;
    }
    ThreadJoinOrDetach(thread, timeoutMs);
}

void ExeSetNextKeyForTest(uint32_t lastKey) {
    std::lock_guard<std::mutex> guard(Exe().workerLock);
    Exe().nextKey = lastKey;
}

void ExeSetWorkerHooksForTest(const ExeWorkerHooks* hooks) {
    Exe().hooks.store(hooks);
}

void ExeStopThreadsForTest() {
    s_api.destroy(OS_WAIT_INFINITE);
    ExeTimerTeardown(OS_WAIT_INFINITE);
}

void ExeAssertCanWait() {
    // The mark is per thread and starts at 0, so threads outside the pool pass unless a test sets
    // it.
    ASSERTMSG(!s_tlsFailWaitCall, "AssertCanWait");
}

void ExeSetFailWaitForTest(uint32_t fail) {
    s_tlsFailWaitCall = fail;
}

void ExeCheckIdleProcsGone() {
    ASSERTMSG(!ExeIdleCount(), "!s_idleProcs.Count()");
}

// Several errno values share a code, so a caller cannot tell EEXIST from EACCES by the result.
uint32_t ExeMapError(int systemError) {
    switch (systemError) {
    case 0:
        return EXE_ERROR_SUCCESS;
    case ENOENT:
        return EXE_ERROR_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENXIO:
        return EXE_ERROR_BAD_PATH;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
    case EISDIR:
        return EXE_ERROR_ACCESS;
    case EWOULDBLOCK:
        return EXE_ERROR_SHARING;
    default:
        LogMsg(LOG_INFO, "Unexpected Win32 error [%#x]", unsigned(systemError));
        return EXE_ERROR_BAD_PATH;
    }
}

void ExeFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters and the terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ErrAssertFail(text, __FILE__, __LINE__);
}
