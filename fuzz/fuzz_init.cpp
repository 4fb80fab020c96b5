// Linked into every fuzz target: a failed assertion aborts instead of ending the process
// quietly, so that libFuzzer keeps the input and the replay reports it.
#include "base/rtl/err.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void AbortOnAssert(const char* expr, const char* file, unsigned line) {
    std::fprintf(stderr, "Assertion failed: %s\nFile: %s\nLine: %u\n", expr ? expr : "(null)",
                 file ? file : "(null)", line);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static constexpr ErrAssertProcs s_abortOnAssert = {.report = AbortOnAssert};
    ErrAssertInstall(&s_abortOnAssert);
    return 0;
}
