// Crash signals: the exception report, the per-thread signal stacks it runs on, and the
// sampler signal through which the deadlock check reads other threads.
#include "os/errdump/errdump.h"

#include "os/errdump/errdump_local.h"
#include "os/errdump/format.h"
#include "os/except.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Large enough for a report under the sanitizers too; a guard page lies below it.
constexpr size_t ERR_SIGNAL_STACK_BYTES = 256 * 1024;
constexpr size_t ERR_PAGE_BYTES = 4096;
constexpr uint32_t ERR_SAMPLE_TIMEOUT_MS = 2000;
// Where the crash dialog says an exception report comes from.
constexpr const char* ERR_CRASH_SOURCE = "os/errdump/crash";

const int s_crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SignalStack {
    void* mapping;    // ours, with its guard page; null when the thread kept its own
    stack_t previous; // what was installed before ours
};
thread_local SignalStack t_signalStack;

enum : int { SAMPLE_IDLE, SAMPLE_ARMED, SAMPLE_BUSY };

struct SampleSlot {
    std::atomic<int32_t> target{0};
    std::atomic<int> state{SAMPLE_IDLE};
    ErrThreadSnapshot* snapshot = nullptr;
    sem_t done;
};
SampleSlot s_sample;
std::once_flag s_initOnce;

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "";
    }
}

void CrashHandler(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (ErrWriteExceptionReport(signal, info, context)) {
        // Die by the signal itself, so that the parent sees it and a core dump can be kept.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        syscall(SYS_tgkill, getpid(), gettid(), signal);
    }
    errno = savedErrno;
}

// The kernel leaves the instruction pointer behind the break byte, so a break compiled into
// ordinary code goes on from there. A break routine (the byte followed by a return or another
// break) means to stop: it is reported as a crash. A SIGTRAP sent by a process is ignored.
void TrapHandler(int signal, siginfo_t* info, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!info || info->si_code <= 0 || !uc)
        return;
    uintptr_t resume = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]) - 1;
    const OsExceptionInfo exception{OS_EXCEPTION_BREAKPOINT, resume, &resume};
    if (OsCrashIsDebugBreak(&exception) != OS_EXCEPTION_CONTINUE_EXECUTION)
        CrashHandler(signal, info, context);
}

void SampleHandler(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    int armed = SAMPLE_ARMED;
    if (s_sample.target.load(std::memory_order_acquire) == int32_t(gettid()) &&
        s_sample.state.compare_exchange_strong(armed, SAMPLE_BUSY)) {
        ErrSnapshotTake(s_sample.snapshot, static_cast<const ucontext_t*>(context), true);
        s_sample.state.store(SAMPLE_IDLE, std::memory_order_release);
        sem_post(&s_sample.done);
    }
    errno = savedErrno;
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void InitOnce() {
    sem_init(&s_sample.done, 0, 0);
    ErrCacheSystemInfo();
    for (int signal : s_crashSignals)
        Install(signal, CrashHandler, 0);
    Install(SIGTRAP, TrapHandler, 0);
    Install(ErrSamplerSignal(), SampleHandler, SA_RESTART);
    static constexpr ErrAssertProcs s_assertReport = {.report = ErrAssertReport};
    ErrAssertInstall(&s_assertReport);
}

} // namespace

int ErrSamplerSignal() {
    return SIGRTMIN + 3;
}

void ErrInit() {
    std::call_once(s_initOnce, InitOnce);
    ErrThreadStart();
}

void ErrThreadStart() {
    if (t_signalStack.mapping)
        return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= ERR_SIGNAL_STACK_BYTES)
        return;
    void* mapping = mmap(nullptr, ERR_SIGNAL_STACK_BYTES + ERR_PAGE_BYTES, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return; // crash reports of this thread then run on its own stack
    mprotect(mapping, ERR_PAGE_BYTES, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + ERR_PAGE_BYTES;
    stack.ss_size = ERR_SIGNAL_STACK_BYTES;
    if (sigaltstack(&stack, &t_signalStack.previous) != 0) {
        munmap(mapping, ERR_SIGNAL_STACK_BYTES + ERR_PAGE_BYTES);
        return;
    }
    t_signalStack.mapping = mapping;
}

void ErrThreadEnd() {
    if (!t_signalStack.mapping)
        return;
    stack_t previous = t_signalStack.previous;
    if (previous.ss_flags & SS_DISABLE) {
        previous.ss_sp = nullptr;
        previous.ss_size = 0;
        previous.ss_flags = SS_DISABLE;
    } else {
        previous.ss_flags = 0;
    }
    sigaltstack(&previous, nullptr);
    munmap(t_signalStack.mapping, ERR_SIGNAL_STACK_BYTES + ERR_PAGE_BYTES);
    t_signalStack.mapping = nullptr;
}

int ErrWriteExceptionReport(int signal, const void* infoParam, const void* contextParam) {
    if (!ErrReportBegin())
        return 1; // a fault inside a report: die without another one
    const auto* info = static_cast<const siginfo_t*>(infoParam);
    const auto* context = static_cast<const ucontext_t*>(contextParam);

    // A signal that another process (or this one, by kill or abort) sent carries a sender,
    // not a faulting address.
    const bool sent = info && info->si_code <= 0;

    // A fault close to the stack pointer is taken for a stack overflow: the memory there is
    // not read again.
    bool overflow = false;
    if (signal == SIGSEGV && info && context && !sent) {
        const auto fault = uintptr_t(info->si_addr);
        const auto sp = uintptr_t(context->uc_mcontext.gregs[REG_RSP]);
        overflow = (fault < sp ? sp - fault : fault - sp) < 0x10000;
    }

    static ErrThreadSnapshot s_snapshot;
    ErrReport report;
    ErrReportOpen(&report, true);
    ErrReportSection(&report, "Crash");
    ErrReportPrintf(&report, "%s: %08x %s\r\n", "Exception", unsigned(signal),
                    overflow ? "SIGSEGV stack overflow" : SignalName(signal));
    if (sent) {
        ErrReportPrintf(&report, "Signal sent by process %d (user %u)%s\r\n", int(info->si_pid),
                        unsigned(info->si_uid), info->si_pid == getpid() ? ", this process" : "");
    } else if (signal == SIGSEGV && info && context) {
        // Bit 1 of the page-fault error code marks a write.
        const bool write = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        ErrReportPrintf(&report, "Memory at address %08lx could not be %s\r\n",
                        uint64_t(uintptr_t(info->si_addr)), write ? "written" : "read");
    }
    ErrWriteSystemHeader(&report, true);
    if (context) {
        ErrSnapshotTake(&s_snapshot, context, !overflow);
        ErrSnapshotUnwind(&s_snapshot);
    } else {
        s_snapshot.valid = false;
    }
    ErrWriteThreadSection(&report, u"", uint32_t(gettid()), &s_snapshot);
    ErrWriteErrorLogs(&report, true);
    ErrWriteNotes(&report);
    // The interactive context's note comes last, as a note added just before this report.
    static char s_gameContext[256];
    if (const ErrGameContextProc proc = ErrReportGetProcs().gameContext)
        if (proc(s_gameContext, sizeof s_gameContext))
            ErrReportPrintf(&report, "*--> %s <--*\r\n%s\r\n", "Game Context", s_gameContext);
    const bool written = ErrReportAppendToLog(&report);
    ErrShowCrashDialog(&report, "Exception", ERR_CRASH_SOURCE, 1085);

    char message[ERR_PATH_BYTES + 256];
    ErrFormat(message, sizeof message, "Exception: %s\n%s %s\n", SignalName(signal),
              written ? "Report appended to" : "Report could not be written to",
              report.logPath[0] ? report.logPath : "(no log folder)");
    ErrWriteStderr(message);
    ErrReportClose(&report);
    MemSkipExitChecks();
    return 1;
}

bool ErrSampleThread(int32_t tid, ErrThreadSnapshot* snapshot) {
    snapshot->valid = false;
    while (sem_trywait(&s_sample.done) == 0) {
    }
    s_sample.snapshot = snapshot;
    s_sample.target.store(tid, std::memory_order_release);
    s_sample.state.store(SAMPLE_ARMED, std::memory_order_release);
    if (syscall(SYS_tgkill, getpid(), tid, ErrSamplerSignal()) != 0) {
        s_sample.state.store(SAMPLE_IDLE);
        s_sample.target.store(0);
        return false;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ERR_SAMPLE_TIMEOUT_MS / 1000;
    bool answered = false;
    for (;;) {
        if (sem_timedwait(&s_sample.done, &deadline) == 0) {
            answered = true;
            break;
        }
        if (errno != EINTR)
            break;
    }
    if (!answered) {
        int armed = SAMPLE_ARMED;
        if (!s_sample.state.compare_exchange_strong(armed, SAMPLE_IDLE)) {
            // The handler took it just now; it finishes without blocking.
            while (sem_wait(&s_sample.done) != 0) {
            }
            answered = true;
        }
    }
    s_sample.target.store(0, std::memory_order_release);
    return answered && snapshot->valid;
}
