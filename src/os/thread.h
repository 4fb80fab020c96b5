// Named threads. Every thread started here is listed, so that the deadlock watchdog and the
// crash reporter can find it, and is shown to the system under its name.
#pragma once

#include <cstdint>

// The system thread; 0 is no thread.
using HThread = uintptr_t;

struct ThreadRecord;
// Called on the new thread; the return value is the thread's exit code.
using ThreadProc = uint32_t (*)(ThreadRecord* thread);

constexpr uint32_t THREAD_NAME_CHARS = 15;

// Starts a named thread; the name is copied and cut to 15 characters. Failure is fatal.
HThread ThreadCreate(ThreadProc proc, uintptr_t data, const char16_t* name);
// Waits without limit for the thread to end and releases it.
void ThreadWaitAndClose(HThread thread);
// Waits up to timeoutMs for the thread to end; a thread still running then is detached and
// left to finish on its own. Returns whether it ended in time.
bool ThreadJoinOrDetach(HThread thread, uint32_t timeoutMs);

uintptr_t ThreadGetData(const ThreadRecord* thread);
const char16_t* ThreadGetName(const ThreadRecord* thread);

// The number of named threads now listed.
uint32_t ThreadListCount();
