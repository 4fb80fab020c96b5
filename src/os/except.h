// Helpers for the event loop's guard around a context step. Faults arrive here as signals:
// the crash handler (errdump) runs on a per-thread alternate stack and lets SIGTRAP from an
// embedded break go on after the break, which the kernel already leaves behind the break byte.
// These helpers keep the decisions for callers that hold an exception record of their own.
#pragma once

#include <cstdint>

constexpr uint32_t OS_EXCEPTION_BREAKPOINT = 0x80000003;
constexpr uint32_t OS_EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t OS_EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

// Filter decisions.
constexpr int OS_EXCEPTION_EXECUTE_HANDLER = 1;
constexpr int OS_EXCEPTION_CONTINUE_SEARCH = 0;
constexpr int OS_EXCEPTION_CONTINUE_EXECUTION = -1;

struct OsExceptionInfo {
    uint32_t code;
    uintptr_t address;             // the instruction that raised it
    uintptr_t* instructionPointer; // where the thread resumes when execution continues
};

// A break compiled into ordinary code (0xCC not followed by a return or another 0xCC) is
// stepped over: the instruction pointer moves past the break byte and execution continues.
// Every other exception, and a break whose bytes cannot be read, goes to the handler.
int OsCrashIsDebugBreak(const OsExceptionInfo* info);

// After a stack overflow, makes sure the calling thread can report the next one: the guard
// below a thread's stack stays armed here, so this re-arms the alternate signal stack on which
// crash reports run. False for any other code, without touching memory.
bool OsSetStackGuarantee(uint32_t code);
