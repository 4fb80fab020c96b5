// Pieces shared by the assertion, crash and deadlock reports. Everything here that a crash
// report uses is safe inside a signal handler: no heap, no stdio, no locks.
#pragma once

#include "os/errdump/errdump.h"

#include <cstddef>
#include <cstdint>
#include <ucontext.h>

constexpr uint32_t ERR_REPORT_TEXT_BYTES = 0x80000;
constexpr uint32_t ERR_PATH_BYTES = 4096;
constexpr uint32_t ERR_TRACE_FRAMES = 100;
constexpr uint32_t ERR_STACK_BYTES = 1024;
constexpr uint32_t ERR_NEAR_BYTES = 96; // six rows of 16 bytes from 32 below
constexpr const char* ERR_LOG_FILE_NAME = "Halcyra.log";

struct ErrReport {
    uint32_t used;
    uint32_t capacity;
    char* text;
    bool mapped;
    char logPath[ERR_PATH_BYTES];
};

// Opens a report buffer from the page allocator (a small static one when that fails) and
// fills in the log path.
void ErrReportOpen(ErrReport* report, bool inSignal);
void ErrReportClose(ErrReport* report);
// Formats a piece into the rest of the text, cut when full; in the new piece a '\n' that does
// not follow '\r' becomes a blank.
void ErrReportPrintf(ErrReport* report, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same for formats the compiler cannot check (%S UTF-16 pieces, flag combinations).
void ErrReportPrintfW(ErrReport* report, const char* format, ...);
void ErrReportSection(ErrReport* report, const char* title);
// Appends the text to the log file; false when it could not be written.
bool ErrReportAppendToLog(const ErrReport* report);
// Runs the installed crash dialog over the written report; nothing without one. Not safe in
// a signal handler: a dialog is installed only by a program that shows one.
void ErrShowCrashDialog(ErrReport* report, const char* kind, const char* file, unsigned line);

struct ErrRegisters {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, efl;
    uint16_t cs, ss, fs, gs;
};

// Memory read near an address: six 16-byte rows; bit i of `rows` is set when row i was
// readable.
struct ErrMemoryRows {
    uintptr_t start;
    uint8_t rows;
    uint8_t bytes[ERR_NEAR_BYTES];
};

struct ErrTraceFrame {
    uint64_t pc, frame, ret;
    uint64_t args[4];
};

// What a report prints of one thread, taken on that thread (from a signal handler for the
// deadlock check) and printed later.
struct ErrThreadSnapshot {
    bool valid;
    bool memory; // memory near the registers was taken
    ErrRegisters regs;
    ErrMemoryRows near[6]; // rax, rbx, rcx, rdx, rsi, rdi
    ErrMemoryRows code;
    uintptr_t stackStart;
    uint32_t stackBytes;
    uint8_t stack[ERR_STACK_BYTES];
    uint32_t frames;
    ErrTraceFrame trace[ERR_TRACE_FRAMES];
};

// Copies memory that may not be readable; false (and nothing trusted in `dest`) when it
// is not.
bool ErrSafeRead(void* dest, uintptr_t source, size_t bytes);
// Bytes readable from `source`, up to `bytes`, copied into dest.
size_t ErrSafeReadPrefix(void* dest, uintptr_t source, size_t bytes);

void ErrSnapshotTake(ErrThreadSnapshot* snapshot, const ucontext_t* context, bool memory);

void ErrWriteSystemHeader(ErrReport* report, bool inSignal);
void ErrWriteThreadSection(ErrReport* report, const char16_t* name, uint32_t handle,
                           const ErrThreadSnapshot* snapshot);
void ErrWriteErrorLogs(ErrReport* report, bool inSignal);
void ErrWriteNotes(ErrReport* report);

// Fills the log path; false when no folder is known.
bool ErrGetLogPathForReport(char* path, size_t capacity, bool inSignal);
// Values cached at start-up for reports written from a signal handler.
void ErrCacheSystemInfo();

// The program's symbol table, mapped once at start-up (before any report), and the name of
// the function that holds a code address as "name+0xoffset"; returns the text's length, 0 when
// no symbol holds it.
void ErrSymbolsInit();
size_t ErrSymbolName(uint64_t address, char* out, size_t capacity);
// The calling thread's return addresses from `faultPc` (the faulting instruction, or the
// failed assertion's return address) outwards, unwound by a forked copy of the process (the
// unwinder is not safe in a signal handler); 0 when that failed. For the thread that reports.
uint32_t ErrUnwindCrashedThread(uint64_t faultPc, uint64_t* pcs, uint32_t capacity);
// Replaces the snapshot's frame-pointer trace with the unwound one when that reaches further.
void ErrSnapshotUnwind(ErrThreadSnapshot* snapshot);
// The program file's name, for the report header.
const char* ErrProgramName();

// Writes a text to standard error with write(2).
void ErrWriteStderr(const char* text);

// One report at a time: true when the calling thread may report. A thread that fails while
// another reports waits for the process to end; a failure inside a report returns false.
bool ErrReportBegin();

// The sampler signal of the deadlock check and its handler's work.
int ErrSamplerSignal();
// Takes the snapshot of another thread (by kernel id) through the sampler signal; false when
// it did not answer in time.
bool ErrSampleThread(int32_t tid, ErrThreadSnapshot* snapshot);
