// Memory-error reports: the fatal out-of-memory report that the heap's users reach through
// MemOutOfMemory, the per-block report lines, and the heap walk beneath them.
#pragma once

#include <cstddef>
#include <cstdint>

// The record a heap walk hands to the block reporter.
struct MemErrReport {
    int file;        // -1 until the first line is written; -2 after a failed creation
    bool messageBox; // each line also shown to the player (no window layer yet: ignored)
    const char* name;
};

// Writes "offset %p size %u %s:%d\r\n" for one live block, creating the report file in the
// current folder at the first line.
void MemErrLogBlock(MemErrReport* report, const void* block, size_t bytes, const char* file,
                    int line);

// Visits every live block. The heap keeps no block records, so it visits none.
using MemWalkProc = void (*)(MemErrReport* report, const void* block, size_t bytes,
                             const char* file, int line);
void MemHeapWalk(MemWalkProc proc, MemErrReport* report);

// The OS layer's out-of-memory handler, installed in its record of base procedures: exactly one
// thread reports ("Out of memory" through the assertion report); every other thread that
// runs out meanwhile ends itself.
[[noreturn]] void MemOutOfMemoryReport(const char* file, unsigned line);

// The exit-time leak check: walks the heap into "MemLeak.log" unless a fatal error switched
// the exit checks off.
void MemCheckLeaksAtExit();

// Tests: called by the reporting thread after it won the report and before it reports.
void MemErrSetReportHookForTest(void (*hook)());
// Tests: threads that lost the report and ended.
uint32_t MemErrLosersForTest();
