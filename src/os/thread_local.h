// The thread list, shared by the thread start, the watchdog and the crash reporter.
#pragma once

#include "os/thread.h"

#include <atomic>
#include <cstdint>

struct ThreadLink {
    ThreadLink* prev;
    ThreadLink* next;
};

struct ThreadRecord {
    ThreadLink link; // first: the list walks links and casts back
    ThreadProc proc;
    HThread handle;
    uintptr_t data;
    uint32_t id; // always -1
    char16_t name[THREAD_NAME_CHARS + 1];
    std::atomic<int32_t> tid; // the kernel's id once the thread runs, else 0
};

// The thread-list lock is recursive: the reports it guards may be started by a listed thread.
void ThreadListLock();
void ThreadListUnlock();

// Under the lock: the list's first record and the one after a record; null at the end.
ThreadRecord* ThreadListFirst();
ThreadRecord* ThreadListNext(ThreadRecord* record);

// Waits until no named thread runs, at most `timeoutMs`; true when none runs.
bool ThreadWaitNoneRunning(uint32_t timeoutMs);
