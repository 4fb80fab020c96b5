// Assertions: every broken precondition reports its expression, file and line through
// ErrAssertFail and ends the program. The base library only declares the handler; the
// OS layer installs the full reporter at start-up.
#pragma once

#include <cstdint>

[[noreturn]] void ErrAssertFail(const char* expr, const char* file, unsigned line);

// The installed handler must not return.
using ErrAssertProc = void (*)(const char* expr, const char* file, unsigned line);

// Installs the assertion handler; null restores the default, which writes the
// expression, file and line to standard error and ends the process with exit code 1.
void ErrSetAssertProc(ErrAssertProc proc);

#define ASSERT(expr)                                                                               \
    ((expr) ? (void)0 : ErrAssertFail(#expr, __FILE__, __LINE__))

// Asserts with a message text in place of the expression.
#define ASSERTMSG(expr, msg) ((expr) ? (void)0 : ErrAssertFail((msg), __FILE__, __LINE__))
