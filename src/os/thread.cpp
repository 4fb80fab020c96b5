/*
 * Starts named threads and keeps a list of their records. ThreadCreate links a new record and
 * starts ThreadTrampoline, which runs the caller's procedure, unlinks and deletes the record, then
 * lowers the running count and wakes ThreadWaitNoneRunning. One recursive lock guards the list and
 * its count. The handle outlives the record and must be given up once, through ThreadWaitAndClose
 * or ThreadJoinOrDetach.
 */
#include "os/thread.h"

#include "os/errdump/errdump.h"
#include "os/ioperf.h"
#include "os/thread_local.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/utf.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

static_assert(sizeof(pthread_t) == sizeof(HThread), "a thread handle carries a pthread_t");

namespace {

struct ThreadState {
    // Recursive, so that a thread that holds the list through ThreadListLock can still call
    // ThreadListCount.
    std::recursive_mutex lock;
    // The _any form, because the plain condition variable works only with std::mutex.
    std::condition_variable_any ended;
    // The list is a ring through this node, which points to itself when empty, so linking and
    // unlinking need no null checks.
    ThreadLink head{&head, &head};
    uint32_t count = 0;
};

ThreadState& State() {
    // Never destroyed: threads may still end while the program's statics are torn down.
    static ThreadState* s_state = new ThreadState;
    return *s_state;
}

// The system name: the UTF-8 form of the name, cut at a character to the system's 15 bytes.
void ThreadSystemName(const char16_t* name, char out[16]) {
    Utf16ToUtf8(out, name, 16);
}

void* ThreadTrampoline(void* param) {
    auto* record = static_cast<ThreadRecord*>(param);
    IoPerfCounterAdd(IOPERF_THREADS_STARTED, 1);
    IoPerfCounterAdd(IOPERF_THREADS_RUNNING, 1);
    record->tid.store(int32_t(gettid()), std::memory_order_release);
    char systemName[16];
    ThreadSystemName(record->name, systemName);
    pthread_setname_np(pthread_self(), systemName);
    ErrThreadStart();

    // The procedure gets the record itself and reads its data and name through ThreadGetData and
    // ThreadGetName. It must not keep the pointer, since the record is deleted soon after it
    // returns.
    const uint32_t result = record->proc(record);

    ThreadState& state = State();
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // Unlinked under the lock before the delete, so that a thread walking the list with the
        // lock held never meets a freed record.
        record->link.prev->next = record->link.next;
        record->link.next->prev = record->link.prev;
        --state.count;
    }
    delete record;
    ErrThreadEnd();
    {
        // Decremented under the lock so that a waiter cannot miss the wake-up.
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        IoPerfCounterAdd(IOPERF_THREADS_RUNNING, -1);
        state.ended.notify_all();
    }
    return reinterpret_cast<void*>(uintptr_t(result));
}

} // namespace

HThread ThreadCreate(ThreadProc proc, uintptr_t data, const char16_t* name) {
    ASSERT(proc);
    auto* record = new ThreadRecord{};
    record->proc = proc;
    record->data = data;
    record->id = uint32_t(-1);
    for (uint32_t i = 0; name && name[i] && i < THREAD_NAME_CHARS; ++i)
        record->name[i] = name[i];

    ThreadState& state = State();
    // Listed before it starts, so that it is never unlisted before it was listed.
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    // Added at the tail, so the list runs from the oldest thread to the newest.
    record->link.prev = state.head.prev;
    record->link.next = &state.head;
    state.head.prev->next = &record->link;
    state.head.prev = &record->link;
    ++state.count;

    pthread_t thread{};
    const int error = pthread_create(&thread, nullptr, ThreadTrampoline, record);
    if (error != 0) {
        LogMsg(LOG_ERROR, "%s (%u)", "os/thread", unsigned(error));
        ErrAssertFail("_beginthreadex", __FILE__, __LINE__);
    }
    // Still under the lock. A thread that finishes at once has to wait for it before it can unlink
    // and delete the record, so this write cannot reach freed memory.
    record->handle = HThread(thread);
    return HThread(thread);
}

void ThreadWaitAndClose(HThread thread) {
    ASSERT(thread);
    // Blocks until the thread has ended and drops its result; the handle is invalid afterwards.
    pthread_join(pthread_t(thread), nullptr);
}

bool ThreadJoinOrDetach(HThread thread, uint32_t timeoutMs) {
    ASSERT(thread);
    timespec deadline{};
    // The timed join takes an absolute time on this clock, not a duration.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000;
    // Both parts are below a second, so one carry is enough: 0.7 s plus 500 ms is 1,200,000,000
    // ns, which becomes one second and 200,000,000 ns.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
    }
    if (pthread_timedjoin_np(pthread_t(thread), nullptr, &deadline) == 0)
        return true;
    // The thread runs on and frees its own resources when it ends. The handle is used up in this
    // case as well.
    pthread_detach(pthread_t(thread));
    return false;
}

uintptr_t ThreadGetData(const ThreadRecord* thread) {
    ASSERT(thread);
    return thread->data;
}

const char16_t* ThreadGetName(const ThreadRecord* thread) {
    ASSERT(thread);
    return thread->name;
}

uint32_t ThreadListCount() {
    ThreadState& state = State();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    return state.count;
}

void ThreadListLock() {
    // Hold this from ThreadListFirst until the last use of a record; neither walking function
    // takes the lock itself.
    State().lock.lock();
}

void ThreadListUnlock() {
    State().lock.unlock();
}

ThreadRecord* ThreadListFirst() {
    ThreadState& state = State();
    // The head is a bare link and not a record, so reaching it means the end. The cast needs the
    // link to be the first member of ThreadRecord.
    return state.head.next == &state.head ? nullptr
                                          : reinterpret_cast<ThreadRecord*>(state.head.next);
}

ThreadRecord* ThreadListNext(ThreadRecord* record) {
    ThreadState& state = State();
    return record->link.next == &state.head ? nullptr
                                            : reinterpret_cast<ThreadRecord*>(record->link.next);
}

bool ThreadWaitNoneRunning(uint32_t timeoutMs) {
    ThreadState& state = State();
    std::unique_lock<std::recursive_mutex> guard(state.lock);
    // Gives up one level of the lock while it sleeps, so the caller must not hold ThreadListLock,
    // or ending threads could never get in. The count is tested before the first sleep and after
    // each wake-up, and a timeout returns false if threads still run.
    return state.ended.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [] { return IoGetPerfCounter(IOPERF_THREADS_RUNNING) == 0; });
}
