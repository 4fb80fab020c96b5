// The report's public services: the log folder, the notes, the dialog texts, the assertion
// report and the deadlock check.
#include "os/errdump/errdump.h"

#include "os/errdump/errdump_local.h"
#include "os/errdump/format.h"
#include "os/path.h"
#include "os/thread_local.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/upcall.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Where an assertion without a file is said to come from.
constexpr const char* ERR_OWN_SOURCE = "os/errdump/errdump";

// The lock guards both strings. Once `set` is true nothing but the test reset changes them, so
// code that loads `set` with acquire may read `path` without the lock, as a report in a signal
// handler has to.
struct LogFolderState {
    std::mutex lock;
    std::atomic<bool> set{false};
    char folder[ERR_PATH_BYTES];
    char path[ERR_PATH_BYTES]; // folder + "/Halcyra.log"
};
LogFolderState s_folder;

// Writers hold the lock for the whole change. Text and length are atomics because ErrWriteNotes
// loads them without it; `capacity` is used only under the lock and so is a plain field.
struct NotesState {
    std::mutex lock;
    std::atomic<char*> text{nullptr};
    std::atomic<size_t> length{0};
    size_t capacity = 0;
};
NotesState s_notes;

// A report's error log lines are the log's kept messages; from a signal handler only the
// lock-free copy of the most recent ones.
void ErrKeptLogLines(ErrLogEmitProc emit, void* context, bool inSignal) {
    LogVisitKept(emit, context, inSignal);
}
constexpr ErrReportProcs s_defaultReportProcs = {
    .logLines = ErrKeptLogLines,
    .crashDialog = nullptr,
    .gameContext = nullptr,
};
// constinit sets the table up before any dynamic initialiser runs, so a report during start-up
// already finds the defaults.
constinit CUpcall<ErrReportProcs> s_reportProcs(&s_defaultReportProcs);
// Thread id of the thread that is writing the final report, 0 while there is none. ErrReportBegin
// claims it and nothing here gives it back.
std::atomic<int32_t> s_reportOwner{0};

// Held by pointer, so a replacement string must outlive its use. The order is the index taken by
// ErrSetDialogText: entry 8, for example, is the countdown format with one unsigned number.
const char* s_dialogTexts[ERR_DIALOG_TEXTS] = {
    "&Send report to Halcyra",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, "
    "your help can help prevent this error from occurring in the future by reporting the error "
    "to Halcyra. Please press the send button to report this error.",
    ("Your assistance in tracking this error is greatly appreciated, and your email address will "
     "not be used for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Halcyra. Your help is appreciated!",
    "An error prevented your email from being sent to Halcyra!",
    "Cancel send:%u",
    "Sho&w details >>",
};
char s_sender[129];

// The user's data folder; only the environment is read when `inSignal`.
bool DefaultFolder(char* out, size_t capacity, bool inSignal) {
    if (OsGetUserFolderNative(PATH_FOLDER_DATA, out, capacity, inSignal))
        return true;
    // Falls back to the current directory. ErrFormat returns the full length the text needs, so a
    // result below the capacity means that nothing was cut.
    return ErrFormat(out, capacity, "%s", ".") < capacity;
}

// Under the folder lock.
bool SetFolderLocked(const char* path) {
    size_t n = std::strlen(path);
    // Trailing slashes go, so "/var/log//" becomes "/var/log", but the last remaining character is
    // kept so that "/" stays the root.
    while (n > 1 && path[n - 1] == '/')
        --n;
    // Room is needed for the folder, one slash, the file name and the terminator. A refused path
    // leaves `set` false, so a later call can still choose a folder.
    if (n == 0 || n + 1 + std::strlen(ERR_LOG_FILE_NAME) + 1 > ERR_PATH_BYTES) {
        LogMsg(LOG_ERROR, "Log folder path too long or empty");
        return false;
    }
    std::memcpy(s_folder.folder, path, n);
    s_folder.folder[n] = 0;
    ErrFormat(s_folder.path, sizeof s_folder.path, "%s/%s", s_folder.folder, ERR_LOG_FILE_NAME);
    OsMakeFolders(s_folder.folder);
    // Release order publishes the two finished strings; storing the flag earlier would let a
    // reader without the lock see half a path.
    s_folder.set.store(true, std::memory_order_release);
    // Said once, at start: otherwise every crash report would be lost without a word.
    if (access(s_folder.folder, W_OK | X_OK) != 0) {
        // Saved first, because logging may change errno before the message for stderr is built.
        const int error = errno;
        LogMsg(LOG_ERROR, "Log folder '%s' cannot be written (%d)", s_folder.folder, error);
        char message[ERR_PATH_BYTES + 160];
        ErrFormat(message, sizeof message,
                  "qv: cannot write to the data folder '%s' (%s): crash reports will be lost.\n",
                  s_folder.folder, strerror(error));
        ErrWriteStderr(message);
    }
    // A folder that cannot be written still counts as set: the user has been told, and later calls
    // do not try another one.
    return true;
}

// The first check avoids the lock once a folder is set. The second is needed because another
// thread may have set it while this one waited. If no default is found, the next call tries again.
void EnsureFolder() {
    if (s_folder.set.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(s_folder.lock);
    if (s_folder.set.load(std::memory_order_relaxed))
        return;
    char folder[ERR_PATH_BYTES];
    if (DefaultFolder(folder, sizeof folder, false))
        SetFolderLocked(folder);
}

// A ring of the last four lines written, used to drop repeats. `kept` counts every line written,
// so `kept % 4` is the slot to overwrite next.
struct LogLinesState {
    ErrReport* report;
    uint32_t kept;
    char16_t last[4][1024];
};
LogLinesState s_logLines;

// Compares no more than the 1023 characters a slot can hold, so a longer line still matches its
// own cut copy. The loop stops at a difference or at the shared end, and only the latter leaves
// equal characters.
bool SameText(const char16_t* a, const char16_t* b) {
    size_t i = 0;
    for (; i < 1023 && a[i] && a[i] == b[i]; ++i) {
    }
    return i == 1023 || a[i] == b[i];
}

void EmitLogLine(void* context, uint32_t severity, const char16_t* text) {
    auto* state = static_cast<LogLinesState*>(context);
    if (!text)
        return;
    // Before four lines are written only the filled slots are compared. A, B, A, B gives A, B; A,
    // B, C, D, E, A writes A again, since E took its slot. Severity is not compared, so the same
    // text at another level is dropped too.
    const uint32_t recent = state->kept < 4 ? state->kept : 4;
    for (uint32_t i = 0; i < recent; ++i)
        if (SameText(state->last[i], text))
            return;
    ErrReportPrintfW(state->report, "(%u) %S\r\n", severity, text);
    char16_t* slot = state->last[state->kept % 4];
    size_t n = 0;
    for (; n < 1023 && text[n]; ++n)
        slot[n] = text[n];
    slot[n] = 0;
    ++state->kept;
}

// The calling thread's registers, taken outside the reporter so that its locals stay put.
__attribute__((noinline)) void TakeContext(ucontext_t* context) {
    getcontext(context);
}

} // namespace

// In a signal handler this neither locks nor creates a folder: it uses the published path, or else
// works out the default from the environment. It returns false when there is no folder or the path
// does not fit.
bool ErrGetLogPathForReport(char* path, size_t capacity, bool inSignal) {
    if (!inSignal)
        EnsureFolder();
    if (s_folder.set.load(std::memory_order_acquire))
        return ErrFormat(path, capacity, "%s", s_folder.path) < capacity;
    char folder[ERR_PATH_BYTES];
    if (!DefaultFolder(folder, sizeof folder, true))
        return false;
    return ErrFormat(path, capacity, "%s/%s", folder, ERR_LOG_FILE_NAME) < capacity;
}

// The first thread gets true and must go on to end the process. The same thread coming back,
// through a failure inside its own report, gets false and must not start another.
bool ErrReportBegin() {
    const int32_t self = int32_t(gettid());
    int32_t owner = 0;
    // On failure the exchange puts the current owner into `owner`, which the next test relies on.
    if (s_reportOwner.compare_exchange_strong(owner, self))
        return true;
    if (owner == self)
        return false;
    // Another thread is reporting and will end the process.
    for (;;)
        pause();
}

void OsGetLogFolder(size_t capacity, char* path) {
    ASSERT(path && capacity);
    // Must come before the guard, since EnsureFolder takes the same lock and the mutex is not
    // recursive.
    EnsureFolder();
    std::lock_guard<std::mutex> guard(s_folder.lock);
    ErrFormat(path, capacity, "%s", s_folder.folder);
}

// The first folder wins, and asking for the log folder or path already sets the default. This
// therefore has to run before those calls to have an effect.
void OsSetLogFolder(const char* path) {
    ASSERT(path);
    std::lock_guard<std::mutex> guard(s_folder.lock);
    if (!s_folder.set.load(std::memory_order_relaxed))
        SetFolderLocked(path);
}

void OsGetLogPath(size_t capacity, char* path) {
    ASSERT(path && capacity);
    EnsureFolder();
    std::lock_guard<std::mutex> guard(s_folder.lock);
    ErrFormat(path, capacity, "%s", s_folder.path);
}

void ErrAddReportNote(const char* title, const char* text) {
    ASSERT(title && text);
    // A first pass with no buffer only measures the note, without its terminator.
    const size_t add = ErrFormat(nullptr, 0, "*--> %s <--*\r\n%s\r\n", title, text);
    std::lock_guard<std::mutex> guard(s_notes.lock);
    char* notes = s_notes.text.load();
    const size_t length = s_notes.length.load();
    if (length + add + 1 > s_notes.capacity) {
        // Doubles from 256 until the note fits: with 200 bytes held and 100 to add, 301 are
        // needed, so the capacity becomes 512.
        size_t capacity = s_notes.capacity ? s_notes.capacity : 256;
        while (capacity < length + add + 1)
            capacity *= 2;
        notes = static_cast<char*>(MemRealloc(notes, capacity, 0, MEM_HERE));
        s_notes.capacity = capacity;
        s_notes.text.store(notes);
    }
    ErrFormat(notes + length, add + 1, "*--> %s <--*\r\n%s\r\n", title, text);
    // Stored last, so the length counts a note only when its text is complete.
    s_notes.length.store(length + add);
}

void ErrWriteNotes(ErrReport* report) {
    // Read without the lock: a report may run while a note is being added.
    const char* notes = s_notes.text.load();
    size_t length = s_notes.length.load();
    // The capacity test also keeps the subtraction below from wrapping around in a full report.
    if (!notes || !report->text || report->used + 1 >= report->capacity)
        return;
    const size_t room = report->capacity - report->used - 1;
    if (length > room)
        length = room;
    // The copy may stop early at unreadable memory. Only the bytes really copied are counted, so
    // the terminator lands right after them; notes longer than the room left are cut.
    const size_t copied = ErrSafeReadPrefix(report->text + report->used, uintptr_t(notes), length);
    report->used += uint32_t(copied);
    report->text[report->used] = 0;
}

void ErrReportInstall(const ErrReportProcs* procs) {
    s_reportProcs.Install(procs);
}

const ErrReportProcs& ErrReportGetProcs() {
    return s_reportProcs.Get();
}

const ErrReportProcs* ErrReportDefaultProcs() {
    return &s_defaultReportProcs;
}

void ErrWriteErrorLogs(ErrReport* report, bool inSignal) {
    ErrReportSection(report, "Error Logs");
    if (ErrLogLinesProc proc = s_reportProcs.Get().logLines) {
        // The repeat filter starts empty for each report, and both fields must be set before the
        // procedure begins to emit.
        s_logLines.report = report;
        s_logLines.kept = 0;
        proc(EmitLogLine, &s_logLines, inSignal);
    }
    ErrReportPrintf(report, "\r\n");
}

void ErrSetDialogText(uint32_t index, const char* text) {
    if (index < ERR_DIALOG_TEXTS)
        s_dialogTexts[index] = text;
}

const char* ErrGetDialogText(uint32_t index) {
    return index < ERR_DIALOG_TEXTS ? s_dialogTexts[index] : nullptr;
}

void ErrSetReportSender(const char16_t* address) {
    size_t n = 0;
    // Units outside ASCII become '?', so a surrogate pair gives two of them. A null address gives
    // an empty sender, and 128 characters leave one byte for the terminator.
    for (; address && address[n] && n < 128; ++n)
        s_sender[n] = address[n] < 0x80 ? char(address[n]) : '?';
    s_sender[n] = 0;
}

const char* ErrGetReportSender() {
    return s_sender;
}

void ErrAssertReport(const char* expr, const char* file, unsigned line) {
    if (!file)
        file = ERR_OWN_SOURCE;
    if (!expr)
        expr = "";
    if (!ErrReportBegin())
        _exit(1); // an assertion inside the report itself

    ucontext_t context;
    TakeContext(&context);
    // The registers of the failing call, not of this reporter.
    context.uc_mcontext.gregs[REG_RIP] = greg_t(__builtin_return_address(0));
    context.uc_mcontext.gregs[REG_RBP] = greg_t(__builtin_frame_address(0));

    // Needs no lock, because ErrReportBegin lets only one thread come this far.
    static ErrThreadSnapshot s_snapshot;
    ErrReport report;
    ErrReportOpen(&report, false);
    ErrReportSection(&report, "Crash");
    ErrReportPrintf(&report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expr, file, int(line));
    ErrWriteSystemHeader(&report, false);
    ErrSnapshotTake(&s_snapshot, &context, true);
    ErrSnapshotUnwind(&s_snapshot);
    ErrWriteThreadSection(&report, u"", uint32_t(gettid()), &s_snapshot);
    ErrWriteErrorLogs(&report, false);
    ErrWriteNotes(&report);
    // The log gets the report before the dialog runs, since mailing from the dialog builds its job
    // in the same buffer and cuts the text.
    const bool written = ErrReportAppendToLog(&report);
    ErrShowCrashDialog(&report, "Assertion", file, line);
    ErrReportClose(&report);

    char message[ERR_PATH_BYTES + 1024];
    ErrFormat(message, sizeof message, "Assertion: %s\n%s(%u)\n%s %s\n", expr, file, line,
              written ? "Report appended to" : "Report could not be written to",
              report.logPath[0] ? report.logPath : "(no log folder)");
    ErrWriteStderr(message);

    // No dialog and no dump here. The process ends at once: other threads keep running
    // until then, and tearing statics down under them could fault.
    MemSkipExitChecks();
    _exit(1);
}

void ErrShowCrashDialog(ErrReport* report, const char* kind, const char* file, unsigned line) {
    const ErrCrashDialogProc proc = s_reportProcs.Get().crashDialog;
    if (!proc || !report->text)
        return;
    // The full capacity is passed, not the used length, because the mail job is placed at the end
    // of the buffer. The structure lives on this stack and is valid only during the call.
    const ErrCrashDialogInfo info = {
        program_invocation_short_name, kind, file, line, report->capacity, report->text};
    proc(&info);
}

void ErrCheckDeadlock() {
    // Held until the report is closed, so the list stays still during the walk and two checks
    // cannot share the snapshot.
    ThreadListLock();
    static ErrThreadSnapshot s_snapshot; // guarded by the thread-list lock
    ErrReport report;
    ErrReportOpen(&report, false);
    ErrReportSection(&report, "Crash");
    ErrReportPrintf(&report, "%s\r\n", "Check Deadlock");
    ErrWriteSystemHeader(&report, false);
    const int32_t self = int32_t(gettid());
    for (ThreadRecord* record = ThreadListFirst(); record; record = ThreadListNext(record)) {
        const int32_t tid = record->tid.load(std::memory_order_acquire);
        // The snapshot is reused for each record. Without this, a record with thread id 0, which
        // is not sampled, would be shown with the previous thread's data.
        s_snapshot.valid = false;
        // The calling thread captures its own registers directly; the others are sampled by thread
        // id.
        if (tid == self) {
            ucontext_t context;
            TakeContext(&context);
            ErrSnapshotTake(&s_snapshot, &context, true);
        } else if (tid) {
            ErrSampleThread(tid, &s_snapshot);
        }
        ErrWriteThreadSection(&report, record->name, uint32_t(tid), &s_snapshot);
    }
    ErrReportAppendToLog(&report);
    ErrReportClose(&report);
    ThreadListUnlock();
}

// Each lock is released before the next is taken. Dialog texts, sender address and report owner
// are not reset, so a test that changes a text or the sender has to restore it.
void ErrResetForTest() {
    {
        std::lock_guard<std::mutex> guard(s_folder.lock);
        s_folder.set.store(false);
        s_folder.folder[0] = 0;
        s_folder.path[0] = 0;
    }
    {
        std::lock_guard<std::mutex> guard(s_notes.lock);
        MemFree(s_notes.text.exchange(nullptr));
        s_notes.length.store(0);
        s_notes.capacity = 0;
    }
    s_reportProcs.Reset();
}
