// Assertion, crash and deadlock reports. Each report is plain text appended to the log file
// "Halcyra.log" in the log folder: the cause, a system header, the registers, code bytes,
// call trace and stack of the thread (or of every named thread), the recent error log lines
// and the notes that subsystems registered. Assertions and crashes end the program after
// their report; a deadlock check does not.
#pragma once

#include <cstddef>
#include <cstdint>

// Installs the assertion reporter (through the base library's seam), the crash handlers and
// the calling thread's signal stack. Called once by the OS layer's start-up.
void ErrInit();

// Per-thread set-up of the signal stack on which crash reports run, so that a stack overflow
// still reports. Named threads do this themselves; other threads may call these.
void ErrThreadStart();
void ErrThreadEnd();

// The report reached by ErrAssertFail: writes it and ends the process with exit code 1.
[[noreturn]] void ErrAssertReport(const char* expr, const char* file, unsigned line);

// Appends "*--> title <--*" and the text to the notes that every report copies at its end.
void ErrAddReportNote(const char* title, const char* text);

// Texts of the crash dialog (indexes 0..9; others are ignored), stored by pointer. This build
// shows no dialog; start-up still hands the texts over.
constexpr uint32_t ERR_DIALOG_TEXTS = 10;
void ErrSetDialogText(uint32_t index, const char* text);
const char* ErrGetDialogText(uint32_t index);

// The reply address of mailed reports, narrowed to 128 characters.
void ErrSetReportSender(const char16_t* address);
const char* ErrGetReportSender();

// Writes the exception report for a signal (the handler's signal number, siginfo_t and
// ucontext_t). Returns 1 when the signal is fatal and was reported, 0 when execution may go
// on (a breakpoint).
int ErrWriteExceptionReport(int signal, const void* info, const void* context);

// Writes the deadlock-check report of every named thread; the program goes on.
void ErrCheckDeadlock();

// The error log lines of a report. The procedure calls `emit` once per message still kept in
// the log, oldest first. From a signal handler (`inSignal`) it must neither lock nor allocate;
// it may emit nothing.
using ErrLogEmitProc = void (*)(void* context, uint32_t severity, const char16_t* text);
using ErrLogLinesProc = void (*)(ErrLogEmitProc emit, void* context, bool inSignal);
void ErrSetLogLinesProc(ErrLogLinesProc proc);

// The folder of the log and crash files. By default the user's data folder
// ($XDG_DATA_HOME/Quillvane, or ~/.local/share/Quillvane), created when missing.
// OsSetLogFolder sets (and creates) it only when it is not set yet. Paths are UTF-8.
void OsGetLogFolder(size_t capacity, char* path);
void OsSetLogFolder(const char* path);
// The log file's full path.
void OsGetLogPath(size_t capacity, char* path);

// Tests: forget the log folder, the notes and the log-lines procedure.
void ErrResetForTest();
