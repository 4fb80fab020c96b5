/*
 * Passes a failed assertion to the installed report, if there is one, then to a default that ends
 * the process.
 */
#include "base/rtl/err.h"

#include "base/rtl/upcall.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void ErrDefaultAssert(const char* expr, const char* file, unsigned line) {
    std::fprintf(stderr, "Assertion failed: %s\nFile: %s\nLine: %u\n", expr ? expr : "(null)",
                 file ? file : "(null)", line);
    std::fflush(stderr);
    // _Exit runs no exit handlers or static destructors, which could otherwise run on broken
    // state.
    std::_Exit(1);
}

constexpr ErrAssertProcs s_defaultAssertProcs = {.report = nullptr};
// Constant initialisation puts the default in place before any static initialiser can assert.
constinit CUpcall<ErrAssertProcs> s_assertProcs(&s_defaultAssertProcs);

} // namespace

void ErrAssertInstall(const ErrAssertProcs* procs) {
    s_assertProcs.Install(procs);
}

const ErrAssertProcs& ErrAssertGetProcs() {
    return s_assertProcs.Get();
}

void ErrAssertFail(const char* expr, const char* file, unsigned line) {
    if (auto report = s_assertProcs.Get().report)
        report(expr, file, line);
    // A handler that returns, or none at all, still ends the program.
    ErrDefaultAssert(expr, file, line);
}
