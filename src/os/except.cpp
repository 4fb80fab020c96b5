#include "os/except.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "os/errdump/errdump.h"
#include "base/rtl/err.h"

namespace {

// Reads bytes that may not be mapped: the kernel copies them into a pipe and reports a fault
// as EFAULT instead of a signal.
bool ReadGuarded(uintptr_t address, unsigned char* dest, unsigned count) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    ssize_t n;
    do {
        n = write(fds[1], reinterpret_cast<const void*>(address), count);
    } while (n < 0 && errno == EINTR);
    bool ok = n == ssize_t(count);
    if (ok) {
        do {
            n = read(fds[0], dest, count);
        } while (n < 0 && errno == EINTR);
        ok = n == ssize_t(count);
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

} // namespace

int OsCrashIsDebugBreak(const OsExceptionInfo* info) {
    ASSERTMSG(info, "info");
    if (info->code != OS_EXCEPTION_BREAKPOINT)
        return OS_EXCEPTION_EXECUTE_HANDLER;
    unsigned char code[2];
    if (!ReadGuarded(info->address, code, sizeof code))
        return OS_EXCEPTION_EXECUTE_HANDLER;
    // A break followed by a return or another break is a break routine meant to stop here.
    if (code[0] == 0xCC && (code[1] == 0xC3 || code[1] == 0xCC))
        return OS_EXCEPTION_EXECUTE_HANDLER;
    if (info->instructionPointer)
        *info->instructionPointer += 1;
    return OS_EXCEPTION_CONTINUE_EXECUTION;
}

bool OsSetStackGuarantee(uint32_t code) {
    if (code != OS_EXCEPTION_STACK_OVERFLOW)
        return false;
    ErrThreadStart();
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}
