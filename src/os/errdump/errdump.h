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

// --- Mailed reports ---------------------------------------------------------------------------

// Where reports are mailed: the server as "host" or "host:port" (port 25 when none), the
// recipients separated by ';', the fixed sender address and the domain given with "helo". An
// empty server, recipient list or sender turns mailing off; addresses that could break the
// dialogue (control characters, '<', '>', blanks inside) are refused. Copied; any thread.
struct ErrMailSettings {
    const char* server;
    const char* recipients;
    const char* sender;
    const char* domain;
};
void ErrSetMailSettings(const ErrMailSettings* settings);
// The settings in force, for the dialog: false when mailing is off.
bool ErrMailEnabled();
// The sender thread's give-up time; tests may shorten it.
constexpr uint32_t ERR_MAIL_TIMEOUT_MS = 60000;
void ErrSetMailTimeoutForTest(uint32_t ms);

// Mails a report over SMTP when the player asked for it (the crash dialog's send button).
// The job is built at the end of the report buffer, which cuts the report text there; the
// buffer must stay alive until the sender has ended. `title` is the program's file name,
// `kind` "Assertion" or "Exception", `notes` the player's notes in UTF-8 (may be empty).
// Returns the sender thread, or null when `runInline` (then it has finished, and `*exitCode`
// tells how) or when no thread could start (exit code 1). Exit codes: 0 sent, 1 failed.
struct ErrMailSender;
using HErrMailSender = ErrMailSender*;
HErrMailSender ErrMailReport(const char* title, uint32_t server, const char* kind, const char* file,
                             unsigned line, const char* notes, uint32_t reportCapacity,
                             char* reportText, bool runInline, bool includeReply,
                             uint32_t* exitCode);
// True with the exit code when the sender has ended.
bool ErrMailPoll(HErrMailSender sender, uint32_t* exitCode);
// Stops a running sender (its connection is shut down), waits for it and frees it.
void ErrMailClose(HErrMailSender sender);

// The crash dialog: shown after an assertion or exception report has been written, with the
// report still in its buffer. The player may send the report from it (ErrMailReport). Without
// one, no dialog is shown and nothing is sent.
struct ErrCrashDialogInfo {
    const char* title; // the program's file name
    const char* kind;
    const char* file;
    unsigned line;
    uint32_t reportCapacity;
    char* reportText;
};
using ErrCrashDialogProc = void (*)(const ErrCrashDialogInfo* info);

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

// The note of the context a crashing thread runs: false when it runs none worth a note.
// Called from the crash signal handler: it must neither lock nor allocate.
using ErrGameContextProc = bool (*)(char* text, uint32_t capacity);

// What a report asks of others: its error log lines (by default the log's kept messages),
// the crash dialog (by default none: the report goes as it is) and the crashing context's note
// (by default none). Null members do nothing; a report runs in a failing process, so the
// defaults log nothing. Null installs the defaults.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_defaultReportProcs` in `errdump.cpp`, calls the real services.
struct ErrReportProcs {
    ErrLogLinesProc logLines;
    ErrCrashDialogProc crashDialog;
    ErrGameContextProc gameContext; // an exception report's "Game Context" note
};
void ErrReportInstall(const ErrReportProcs* procs);
const ErrReportProcs& ErrReportGetProcs();
const ErrReportProcs* ErrReportDefaultProcs();

// The folder of the log and crash files. By default the user's data folder
// ($XDG_DATA_HOME/Quillvane, or ~/.local/share/Quillvane), created when missing.
// OsSetLogFolder sets (and creates) it only when it is not set yet. Paths are UTF-8.
void OsGetLogFolder(size_t capacity, char* path);
void OsSetLogFolder(const char* path);
// The log file's full path.
void OsGetLogPath(size_t capacity, char* path);

// Tests: forget the log folder, the notes and the log-lines procedure.
void ErrResetForTest();
