#include "base/rtl/err.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void ErrDefaultAssert(const char* expr, const char* file, unsigned line) {
    std::fprintf(stderr, "Assertion failed: %s\nFile: %s\nLine: %u\n", expr ? expr : "(null)",
                 file ? file : "(null)", line);
    std::fflush(stderr);
    std::_Exit(1);
}

std::atomic<ErrAssertProc> s_assertProc{nullptr};

} // namespace

void ErrSetAssertProc(ErrAssertProc proc) {
    s_assertProc.store(proc, std::memory_order_release);
}

void ErrAssertFail(const char* expr, const char* file, unsigned line) {
    ErrAssertProc proc = s_assertProc.load(std::memory_order_acquire);
    if (proc)
        proc(expr, file, line);
    // A handler that returns, or none at all, still ends the program.
    ErrDefaultAssert(expr, file, line);
}
