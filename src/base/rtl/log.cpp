/*
 * Formats messages and passes them to a small table of handlers. One of these, LogQueueHandler, is
 * installed while at least one reader is open and keeps messages in a ring that each reader walks
 * at its own pace. Messages are numbered by a growing sequence; an entry is freed once the readers
 * have passed it or when the ring runs out of room. Queued messages are also copied to a few fixed
 * lines that can be read without the lock, for crash reports. One recursive lock guards the queue,
 * the readers and the table of recent places.
 */
#include "base/rtl/log.h"

#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/utf.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

struct LogReader {
    CLink link;
    uint64_t seq; // the next message to read
    uint32_t missed;
    // The last message returned to this reader. It stays valid after the queue frees its entry,
    // until the next successful read or the close.
    char16_t text[LOG_TEXT_CHARS];
};

namespace {

struct LogMessage {
    uint32_t severity;
    uint32_t bytes; // of the whole entry
    char16_t text[1];
};

// Remembers that a text was logged from a place, so that MsgAtV can drop repeats. The entry is
// allocated at the length of its text.
struct LogPlace {
    CLink link;
    const char* file;
    unsigned line;
    uint32_t ms;
    char16_t text[1];
};

// A line of the lock-free copy: `stamp` is odd while the line is written.
struct RecentLine {
    std::atomic<uint64_t> stamp;
    uint32_t severity;
    char16_t text[LOG_TEXT_CHARS];
};

struct LogState {
    // Re-entrant: a handler or an assertion report may log while the lock is held.
    std::recursive_mutex lock;
    // Changed under the lock but read without it, hence atomic.
    std::atomic<LogHandlerProc> handlers[LOG_HANDLER_SLOTS] = {};
    // Message seq sits in slot seq % LOG_QUEUE_MESSAGES.
    LogMessage* ring[LOG_QUEUE_MESSAGES] = {};
    uint64_t firstSeq = 0; // messages [firstSeq, nextSeq) are kept
    uint64_t nextSeq = 0;
    size_t queuedBytes = 0;
    CList<LogReader> readers{LINK_OFFSET(LogReader, link)};
    unsigned readerCount = 0;
    CList<LogPlace> places{LINK_OFFSET(LogPlace, link)};
    RecentLine recent[LOG_RECENT_LINES] = {};
    std::atomic<uint64_t> recentNext{0};
    char16_t recentCopy[LOG_TEXT_CHARS] = {};
};

// Built on first use and never destroyed, so that logging works during static construction and
// destruction of other modules.
LogState& State() {
    alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
    // Initialisation of a local static is thread-safe, so threads that arrive together share one
    // state.
    static LogState* s_state = new (s_storage) LogState;
    return *s_state;
}

void CheckSeverity(uint32_t severity) {
    ASSERTMSG(severity < LOG_NUM_LOGTYPES, "severity >= 0 && severity < LOG_NUM_LOGTYPES");
}

// Takes no lock itself, so a handler may still be called just after another thread has removed it,
// if its slot was loaded before.
void Dispatch(uint32_t severity, const char16_t* text) {
    LogState& s = State();
    for (std::atomic<LogHandlerProc>& slot : s.handlers)
        if (LogHandlerProc proc = slot.load(std::memory_order_acquire))
            proc(severity, text);
}

void FormatNarrow(char16_t* text, const char* format, va_list args) {
    ASSERTMSG(format, "format");
    char narrow[LOG_TEXT_CHARS];
    StrPrintfV(narrow, LOG_TEXT_CHARS, format, args);
    Utf8ToUtf16(text, narrow, LOG_TEXT_CHARS);
}

void FormatWide(char16_t* text, const char16_t* format, va_list args) {
    ASSERTMSG(format, "format");
    StrPrintfV(text, LOG_TEXT_CHARS, format, args);
}

// Under the lock.
void FreeOldest(LogState& s) {
    LogMessage*& slot = s.ring[s.firstSeq % LOG_QUEUE_MESSAGES];
    // The size is stored in the message, so it has to be read before the free.
    s.queuedBytes -= slot->bytes;
    MemFree(slot);
    slot = nullptr;
    ++s.firstSeq;
}

// Frees what all readers have passed: with readers at 5 and 8, messages below 5 go. With no
// reader, oldest stays at nextSeq and the whole queue is freed. Call it under the lock.
void Purge(LogState& s) {
    uint64_t oldest = s.nextSeq;
    for (LogReader* r = s.readers.Head(); r; r = s.readers.Next(r))
        if (r->seq < oldest)
            oldest = r->seq;
    while (s.firstSeq < oldest)
        FreeOldest(s);
}

// Called under the lock, so there is one writer at a time. The stamp names the message as well as
// the state: message 5 writes 11 before the text and 12 after it, which lets a reader tell it from
// an older or newer message in the same line.
void CopyToRecent(LogState& s, uint32_t severity, const char16_t* text) {
    const uint64_t seq = s.recentNext.load(std::memory_order_relaxed);
    RecentLine& line = s.recent[seq % LOG_RECENT_LINES];
    line.stamp.store(2 * seq + 1, std::memory_order_relaxed);
    // Keeps the odd stamp ahead of the text: a reader that sees any new character will also see
    // that the stamp has changed.
    std::atomic_thread_fence(std::memory_order_release);
    __atomic_store_n(&line.severity, severity, __ATOMIC_RELAXED);
    unsigned i = 0;
    for (; i + 1 < LOG_TEXT_CHARS && text[i]; ++i)
        __atomic_store_n(&line.text[i], text[i], __ATOMIC_RELAXED);
    __atomic_store_n(&line.text[i], char16_t(0), __ATOMIC_RELAXED);
    line.stamp.store(2 * seq + 2, std::memory_order_release);
    s.recentNext.store(seq + 1, std::memory_order_release);
}

// Reads the recent lines without locking. Callers that may run at once (two crashing threads)
// are kept apart by the crash reporter.
void VisitRecent(LogState& s, LogVisitProc proc, void* context) {
    const uint64_t next = s.recentNext.load(std::memory_order_acquire);
    const uint64_t start = next > LOG_RECENT_LINES ? next - LOG_RECENT_LINES : 0;
    for (uint64_t seq = start; seq < next; ++seq) {
        RecentLine& line = s.recent[seq % LOG_RECENT_LINES];
        const uint64_t before = line.stamp.load(std::memory_order_acquire);
        // The line is being written or already holds a later message.
        if (before != 2 * seq + 2)
            continue;
        const uint32_t severity = __atomic_load_n(&line.severity, __ATOMIC_RELAXED);
        unsigned i = 0;
        for (; i + 1 < LOG_TEXT_CHARS; ++i) {
            s.recentCopy[i] = __atomic_load_n(&line.text[i], __ATOMIC_RELAXED);
            if (!s.recentCopy[i])
                break;
        }
        s.recentCopy[i] = 0;
        // Keeps the copying above from drifting past the second look at the stamp.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (line.stamp.load(std::memory_order_relaxed) != before)
            continue; // overwritten while copied
        proc(context, severity < LOG_NUM_LOGTYPES ? severity : LOG_ERROR, s.recentCopy);
    }
}

// Logs at LOG_INFO unless the same place logged the same text within the last LOG_REPEAT_MS. A
// dropped repeat does not renew the entry's time, so a message that keeps coming gets through
// again once the entry expires.
void MsgAtV(uint32_t severity, const char* file, unsigned line, const char* format, va_list args) {
    CheckSeverity(severity);
    char16_t text[LOG_TEXT_CHARS];
    FormatNarrow(text, format, args);
    LogState& s = State();
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        const uint32_t now = TimeGetClockMs();
        // Entries are appended in time order, so the first one that is still fresh ends the
        // search.
        while (LogPlace* oldest = s.places.Head()) {
            // The signed difference survives a wrap of the clock: with now at 5 and the entry at
            // 0xFFFFFFFB, the age is 10.
            if (int32_t(now - oldest->ms) < int32_t(LOG_REPEAT_MS))
                break;
            s.places.Unlink(oldest);
            MemFree(oldest);
        }
        // Files are compared by address, not by spelling.
        for (LogPlace* p = s.places.Head(); p; p = s.places.Next(p))
            if (p->file == file && p->line == line && StrCmp(p->text, text) == 0)
                return;
        const unsigned chars = StrLen(text) + 1;
        auto* place = static_cast<LogPlace*>(
            MemAlloc(offsetof(LogPlace, text) + chars * sizeof(char16_t), 0, MEM_HERE));
        // Link first unlinks the node from its old ring, so the link needs valid pointers before
        // that call.
        new (&place->link) CLink;
        place->file = file;
        place->line = line;
        place->ms = now;
        MemCopy(place->text, text, chars * sizeof(char16_t));
        s.places.Link(place, LIST_LINK_BEFORE, nullptr);
    }
    // The lock taken above is released by now, so this function does not hold it while handlers
    // run.
    Dispatch(LOG_INFO, text);
}

} // namespace

void LogMsg(uint32_t severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}

void LogMsg(uint32_t severity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}

void LogMsgV(uint32_t severity, const char* format, va_list args) {
    CheckSeverity(severity);
    char16_t text[LOG_TEXT_CHARS];
    FormatNarrow(text, format, args);
    Dispatch(severity, text);
}

void LogMsgV(uint32_t severity, const char16_t* format, va_list args) {
    CheckSeverity(severity);
    char16_t text[LOG_TEXT_CHARS];
    FormatWide(text, format, args);
    Dispatch(severity, text);
}

bool LogIsWritten(uint32_t severity) {
    CheckSeverity(severity);
    // Handlers are given every severity, so a single filled slot is enough.
    for (const std::atomic<LogHandlerProc>& slot : State().handlers)
        if (slot.load(std::memory_order_acquire))
            return true;
    return false;
}

void LogMissingService(const char* format, ...) {
    char16_t text[LOG_TEXT_CHARS];
    const unsigned prefix = Utf8ToUtf16(text, LOG_MISSING_SERVICE, LOG_TEXT_CHARS);
    va_list args;
    va_start(args, format);
    char narrow[LOG_TEXT_CHARS];
    StrPrintfV(narrow, LOG_TEXT_CHARS, format, args);
    va_end(args);
    // Continues right behind the prefix, with only the remaining room as the limit.
    Utf8ToUtf16(text + prefix, narrow, LOG_TEXT_CHARS - prefix);
    Dispatch(LOG_ERROR, text);
}

void LogMissingService(const char16_t* format, ...) {
    char16_t text[LOG_TEXT_CHARS];
    const unsigned prefix = Utf8ToUtf16(text, LOG_MISSING_SERVICE, LOG_TEXT_CHARS);
    va_list args;
    va_start(args, format);
    StrPrintfV(text + prefix, LOG_TEXT_CHARS - prefix, format, args);
    va_end(args);
    Dispatch(LOG_ERROR, text);
}

void LogMsgAt(uint32_t severity, const char* file, unsigned line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    MsgAtV(severity, file, line, format, args);
    va_end(args);
}

// Returns false when all slots are taken. A handler added twice fills two slots and is called
// twice for each message.
bool LogAddHandler(LogHandlerProc proc) {
    ASSERTMSG(proc, "proc");
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    for (std::atomic<LogHandlerProc>& slot : s.handlers) {
        if (!slot.load(std::memory_order_relaxed)) {
            slot.store(proc, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// Clears the first matching slot; a handler that is not registered is ignored.
void LogRemoveHandler(LogHandlerProc proc) {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    for (std::atomic<LogHandlerProc>& slot : s.handlers) {
        if (slot.load(std::memory_order_relaxed) == proc) {
            slot.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

// Copies the message before taking the lock, to hold it briefly. The queue owns the copy until
// FreeOldest releases it.
void LogQueueHandler(uint32_t severity, const char16_t* text) {
    CheckSeverity(severity);
    const unsigned chars = StrLen(text) + 1;
    const size_t bytes = offsetof(LogMessage, text) + chars * sizeof(char16_t);
    auto* message = static_cast<LogMessage*>(MemAlloc(bytes, 0, MEM_HERE));
    message->severity = severity;
    message->bytes = uint32_t(bytes);
    MemCopy(message->text, text, chars * sizeof(char16_t));

    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.readerCount) {
        // The last reader closed after this message was handed over.
        MemFree(message);
        return;
    }
    // Makes room by dropping the oldest messages, even unread ones; LogReadNext counts those as
    // missed. The byte limit applies only while something is queued, so a message larger than the
    // limit still enters an empty queue.
    while (s.nextSeq - s.firstSeq >= LOG_QUEUE_MESSAGES ||
           (s.firstSeq < s.nextSeq && s.queuedBytes + bytes > LOG_QUEUE_BYTES))
        FreeOldest(s);
    s.ring[s.nextSeq % LOG_QUEUE_MESSAGES] = message;
    ++s.nextSeq;
    s.queuedBytes += bytes;
    // Reached only with a reader open, so the lock-free lines hold queued messages and not
    // everything that was dispatched.
    CopyToRecent(s, severity, message->text);
}

void LogQueuePurge() {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    Purge(s);
}

LogReader* LogOpen(uint32_t flags) {
    auto* reader = static_cast<LogReader*>(MemAlloc(sizeof(LogReader), 0, MEM_HERE));
    new (reader) LogReader;
    reader->missed = 0;
    reader->text[0] = 0;
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // From the head, the reader also gets what is kept for other readers. The first reader finds
    // an empty queue, so both positions are the same.
    reader->seq = (flags & LOG_OPEN_FROM_HEAD) ? s.firstSeq : s.nextSeq;
    s.readers.Link(reader, LIST_LINK_BEFORE, nullptr);
    // LogAddHandler takes the lock again, which works because it is recursive.
    if (s.readerCount++ == 0)
        LogAddHandler(LogQueueHandler);
    return reader;
}

// Returns the next message, or null with severity LOG_NUM_LOGTYPES when the reader has caught up.
const char16_t* LogReadNext(LogReader* reader, uint32_t* severity, uint32_t* missed) {
    ASSERTMSG(reader, "logQ");
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The queue dropped messages that this reader had not seen. A reader at 3 with firstSeq 7 has
    // lost 4 and goes on at 7; the total stops at UINT32_MAX instead of wrapping.
    if (reader->seq < s.firstSeq) {
        const uint64_t lost = s.firstSeq - reader->seq;
        reader->missed =
            lost > UINT32_MAX - reader->missed ? UINT32_MAX : reader->missed + uint32_t(lost);
        reader->seq = s.firstSeq;
    }
    // The count is cleared only when the caller asks for it, so otherwise it keeps adding up.
    if (missed) {
        *missed = reader->missed;
        reader->missed = 0;
    }
    if (reader->seq == s.nextSeq) {
        if (severity)
            *severity = LOG_NUM_LOGTYPES;
        return nullptr;
    }
    const LogMessage* message = s.ring[reader->seq % LOG_QUEUE_MESSAGES];
    ++reader->seq;
    if (severity)
        *severity = message->severity;
    // Copied before Purge, which may free this message if the reader was the last one to need it.
    StrCopy(reader->text, message->text, LOG_TEXT_CHARS);
    Purge(s);
    return reader->text;
}

void LogClose(LogReader* reader) {
    ASSERTMSG(reader, "logQ");
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.readers.Unlink(reader);
    reader->~LogReader();
    MemFree(reader);
    // The closed reader may have been the slowest, so messages kept for it can go now. After the
    // last reader this empties the queue.
    Purge(s);
    ASSERT(s.readerCount);
    if (--s.readerCount == 0)
        LogRemoveHandler(LogQueueHandler);
}

void LogVisitKept(LogVisitProc proc, void* context, bool noLock) {
    ASSERTMSG(proc, "proc");
    LogState& s = State();
    if (!noLock) {
        // A thread that holds the lock may be stopped for good by the failure being reported;
        // give it a moment, then fall back to the lock-free lines.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // Also succeeds when this thread already holds the lock. The callback then runs under
            // the lock and gets the queued texts directly.
            if (s.lock.try_lock()) {
                for (uint64_t seq = s.firstSeq; seq < s.nextSeq; ++seq) {
                    const LogMessage* m = s.ring[seq % LOG_QUEUE_MESSAGES];
                    proc(context, m->severity, m->text);
                }
                s.lock.unlock();
                return;
            }
            std::this_thread::yield();
        }
    }
    VisitRecent(s, proc, context);
}

unsigned LogQueuedCountForTest() {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return unsigned(s.nextSeq - s.firstSeq);
}

// Clears the remembered places and the recent lines; the queue, readers and handlers stay as they
// are.
void LogResetForTest() {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    while (LogPlace* p = s.places.Head()) {
        s.places.Unlink(p);
        MemFree(p);
    }
    // Stamp 0 matches no message, since a finished line has at least 2, so old text cannot show up
    // once the numbering restarts.
    for (RecentLine& line : s.recent)
        line.stamp.store(0, std::memory_order_relaxed);
    s.recentNext.store(0, std::memory_order_release);
}
