// Assertions: every broken precondition reports its expression, file and line through
// ErrAssertFail and ends the program. The base library only declares the handler; the
// OS layer installs the full reporter at start-up.
#pragma once

#include <cstdint>

[[noreturn]] void ErrAssertFail(const char* expr, const char* file, unsigned line);

// The assertion report, served by the OS layer. Like the base library's other calls into the
// OS layer it has a working default: before any install (or with a null member) a failed
// assertion writes the expression, file and line to standard error and ends the process with
// exit code 1. The report should not return; when it does, the default still ends the
// process. Null installs the default.
// Installed by `os/errdump/crash.cpp`; tests install their own. The default, `s_defaultAssertProcs`
// in `err.cpp`, calls the real services.
struct ErrAssertProcs {
    void (*report)(const char* expr, const char* file, unsigned line);
};
void ErrAssertInstall(const ErrAssertProcs* procs);
const ErrAssertProcs& ErrAssertGetProcs();

#define ASSERT(expr)                                                                               \
    ((expr) ? (void)0 : ErrAssertFail(#expr, __FILE__, __LINE__))

// Asserts with a message text in place of the expression.
#define ASSERTMSG(expr, msg) ((expr) ? (void)0 : ErrAssertFail((msg), __FILE__, __LINE__))
