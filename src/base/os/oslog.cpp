/*
 * Formats each message into a stack buffer and passes it to one process-wide procedure, or to
 * standard error when none is set; the text is valid only during that call.
 */
#include "base/os/oslog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<OsLogProc> s_logProc{nullptr};

} // namespace

void OsSetLogProc(OsLogProc proc) {
    s_logProc.store(proc, std::memory_order_release);
}

void OsLog(uint32_t severity, const char* format, ...) {
    // Texts are at most 1,024 characters, like every logged message.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (OsLogProc proc = s_logProc.load(std::memory_order_acquire))
        proc(severity, text);
    else
        std::fprintf(stderr, "qv: %s\n", text);
}
