// Diagnostic messages. Every message has a severity and a text of at most 1,024 characters and
// goes to the installed handlers; the queue handler, installed while any reader is open, keeps
// the most recent messages in memory for the readers and the crash report. Nothing here writes
// a file.
#pragma once

#include <cstdarg>
#include <cstdint>

enum : uint32_t {
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_ERROR = 2,
    LOG_CRITICAL = 3,
    LOG_NUM_LOGTYPES = 4,
};

// A formatted text keeps its first LOG_TEXT_CHARS - 1 characters.
constexpr unsigned LOG_TEXT_CHARS = 1024;
// The queue keeps at most this many messages (and this many bytes of text); the oldest go first,
// whether or not every reader has read them.
constexpr unsigned LOG_QUEUE_MESSAGES = 4096;
constexpr unsigned LOG_QUEUE_BYTES = 1u << 20;
// Lines kept where a crash report can read them without locking.
constexpr unsigned LOG_RECENT_LINES = 64;
// Seconds-long window of LogMsgAt's repeat filter.
constexpr uint32_t LOG_REPEAT_MS = 10000;

constexpr uint32_t LOG_OPEN_FROM_HEAD = 0x1;

// Printf-style with the project's formatter (StrPrintfV): in narrow formats %s is narrow (UTF-8)
// and %S wide, in wide formats the reverse. The narrow forms carry no format attribute because
// the compiler's checker would reject the wide %S. The text is never used as a format again.
void LogMsg(uint32_t severity, const char* format, ...);
void LogMsg(uint32_t severity, const char16_t* format, ...);
void LogMsgV(uint32_t severity, const char* format, va_list args);
void LogMsgV(uint32_t severity, const char16_t* format, va_list args);

// Whether a message of this severity would reach anyone: true while any handler is installed
// (every handler takes every severity). Lets a frequent diagnostic skip its formatting.
bool LogIsWritten(uint32_t severity);

// The first words of every line a null implementation logs: the call needed a service whose
// owner is not there. A whole run must never show one (its end-to-end tests fail on it).
constexpr char LOG_MISSING_SERVICE[] = "missing service: ";
// LogMsg(LOG_ERROR, ...) with LOG_MISSING_SERVICE in front of the text.
void LogMissingService(const char* format, ...);
void LogMissingService(const char16_t* format, ...);

// Logs from a source place and drops a repeat of the same text from the same place (the same
// `file` pointer and line) within LOG_REPEAT_MS. A message that passes goes out as LOG_INFO,
// whatever severity the caller gave.
void LogMsgAt(uint32_t severity, const char* file, unsigned line, const char* format, ...);

// Readers take the queued messages in order; each open reader sees every message queued after
// it opened (with LOG_OPEN_FROM_HEAD also those still kept), once.
struct LogReader;
LogReader* LogOpen(uint32_t flags);
// The next message's text (valid until this reader's next call or LogClose) and severity, or
// null and severity LOG_NUM_LOGTYPES when none is queued. A reader that fell behind the queue's
// bound resumes at the oldest kept message; *missed (may be null) counts what it lost since its
// last call.
const char16_t* LogReadNext(LogReader* reader, uint32_t* severity, uint32_t* missed = nullptr);
void LogClose(LogReader* reader);

// The queue's handler, and the purge of messages every reader has read.
void LogQueueHandler(uint32_t severity, const char16_t* text);
void LogQueuePurge();

// Handlers: LOG_HANDLER_SLOTS procedures, each called with every message. False when full.
constexpr unsigned LOG_HANDLER_SLOTS = 4;
using LogHandlerProc = void (*)(uint32_t severity, const char16_t* text);
bool LogAddHandler(LogHandlerProc proc);
void LogRemoveHandler(LogHandlerProc proc);

// Calls `proc` for the kept messages, oldest first. Normally that is the whole queue, read under
// the log lock. With `noLock` (from a signal handler), or when the lock cannot be had at once,
// only the last LOG_RECENT_LINES queued messages are read, with neither lock nor allocation; a
// line overwritten during the copy is skipped.
using LogVisitProc = void (*)(void* context, uint32_t severity, const char16_t* text);
void LogVisitKept(LogVisitProc proc, void* context, bool noLock);

// Tests: the number of messages queued, and forgetting the repeat filter's places and the recent
// lines. Readers stay open.
unsigned LogQueuedCountForTest();
void LogResetForTest();
