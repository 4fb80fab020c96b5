/*
 * Ends the program with a single report when memory runs out, and writes block lists for that
 * report and for the exit-time leak check. An atomic flag picks the one reporting thread. Both
 * reports pass a record through the heap walk to the line writer, which opens the file only when a
 * first block arrives, and the record is closed afterwards.
 */
#include "os/memerr.h"

#include "os/errdump/format.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<uint32_t> s_outOfMemory{0};
std::atomic<uint32_t> s_losers{0};
std::atomic<void (*)()> s_reportHook{nullptr};

// Covers both negative states, -1 and -2. A line written after this would create the file anew and
// truncate it.
void CloseReport(MemErrReport* report) {
    if (report->file >= 0)
        close(report->file);
    report->file = -1;
}

} // namespace

void MemErrLogBlock(MemErrReport* report, const void* block, size_t bytes, const char* file,
                    int line) {
    ASSERT(report && report->name);
    if (report->file == -1) {
        report->file = open(report->name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (report->file < 0) {
            LogMsg(LOG_ERROR, "Unable to create file '%s' (%u)", report->name, unsigned(errno));
            report->file = -2;
        }
    }
    char text[512];
    size_t n = ErrFormat(text, sizeof text, "offset %p size %u %s:%d\r\n", block, unsigned(bytes),
                         file ? file : "", line);
    // Limits the count to the 511 characters text can hold, so that write does not read past the
    // buffer.
    if (n > sizeof text - 1)
        n = sizeof text - 1;
    if (report->file >= 0) {
        const char* p = text;
        while (n) {
            const ssize_t w = write(report->file, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            p += w;
            n -= size_t(w);
        }
    }
}

void MemHeapWalk(MemWalkProc proc, MemErrReport* report) {
    // The C heap beneath MemAlloc lists no blocks.
    (void)proc;
    (void)report;
}

void MemOutOfMemoryReport(const char* file, unsigned line) {
    if (s_outOfMemory.exchange(1) != 0) {
        // Another thread is reporting and will end the program: end this thread where it
        // stands, without unwinding through code that expects memory.
        s_losers.fetch_add(1);
        // The raw exit call ends only this thread and runs no exit handlers or destructors.
        for (;;)
            syscall(SYS_exit, 1);
    }
    if (auto hook = s_reportHook.load())
        hook();
    MemErrReport report{-1, false, "MemErr.log"};
    MemHeapWalk(MemErrLogBlock, &report);
    CloseReport(&report);
    ErrAssertFail("Out of memory", file, line);
}

void MemCheckLeaksAtExit() {
    if (MemExitChecksSkipped())
        return;
    MemErrReport report{-1, true, "MemLeak.log"};
    MemHeapWalk(MemErrLogBlock, &report);
    CloseReport(&report);
}

void MemErrSetReportHookForTest(void (*hook)()) {
    s_reportHook.store(hook);
}

uint32_t MemErrLosersForTest() {
    return s_losers.load();
}
