#include "main/program.h"

#include "os/dialog.h"
#include "os/exe/instance.h"
#include "os/thread.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "main/client.h"
#include "main/seams_event.h"
#include "main/seams_os.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
// The quit signals are taken by the program's own signalfd thread: the OS layer handles only
// crash signals, and what a quit signal ends is the program's to decide.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

struct QuitSignals {
    sigset_t saved;
    int signalFd = -1;
    int stopFd = -1;
    HThread thread = 0;
    std::atomic<unsigned> count{0};
    bool preBlocked = false;
};
QuitSignals s_quit;

sigset_t QuitSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The terminal closing: the same clean end as being asked to stop, unless the program was
    // started to outlive its terminal (nohup), which leaves the signal ignored.
    struct sigaction hangup {};
    if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
        sigaddset(&set, SIGHUP);
    return set;
}

uint32_t QuitSignalThread(ThreadRecord*) {
    pollfd fds[2] = {{s_quit.signalFd, POLLIN, 0}, {s_quit.stopFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LogMsg(LOG_ERROR, "Quit signal watch failed %#x", unsigned(errno));
            return 1;
        }
        if (fds[1].revents)
            return 0;
        signalfd_siginfo info;
        if (read(s_quit.signalFd, &info, sizeof info) != ssize_t(sizeof info))
            continue;
        LogMsg(LOG_INFO, "Quit requested by signal %u", info.ssi_signo);
        s_quit.count.fetch_add(1);
        // Start-up may still be waiting for another copy to end, or for the player in one of
        // its windows.
        OsSingleInstanceCancel();
        OsDialogCancel();
        MainEvent().EventRequestQuit();
    }
}

} // namespace

void MainQuitSignalsBlock() {
    if (s_quit.preBlocked)
        return;
    const sigset_t set = QuitSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &s_quit.saved);
    s_quit.preBlocked = true;
}

void MainQuitSignalsStart() {
    ASSERTMSG(!s_quit.thread, "!s_quit.thread");
    const sigset_t set = QuitSignalSet();
    if (s_quit.preBlocked)
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    else
        pthread_sigmask(SIG_BLOCK, &set, &s_quit.saved);
    s_quit.signalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    s_quit.stopFd = eventfd(0, EFD_CLOEXEC);
    if (s_quit.signalFd < 0 || s_quit.stopFd < 0) {
        // Without the watcher the signals keep their default action.
        LogMsg(LOG_ERROR, "Quit signal watch unavailable %#x", unsigned(errno));
        MainQuitSignalsStop();
        return;
    }
    s_quit.thread = ThreadCreate(QuitSignalThread, 0, u"QuitSignals");
}

void MainQuitSignalsStop() {
    if (s_quit.thread) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(s_quit.stopFd, &one, sizeof one);
        ThreadWaitAndClose(s_quit.thread);
        s_quit.thread = 0;
    }
    // A quit signal that came after the watcher stopped must not end the process when the
    // mask is restored: the program is ending anyway.
    const sigset_t set = QuitSignalSet();
    const timespec zero = {0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
    if (s_quit.signalFd >= 0)
        close(s_quit.signalFd);
    if (s_quit.stopFd >= 0)
        close(s_quit.stopFd);
    s_quit.signalFd = s_quit.stopFd = -1;
    s_quit.preBlocked = false;
    pthread_sigmask(SIG_SETMASK, &s_quit.saved, nullptr);
}

unsigned MainQuitSignalCount() {
    return s_quit.count.load();
}

// The system's timers already have a fine resolution here (high-resolution timers), so the
// entry raises no timer period and has none to lower again.
int OsProgramMain(int argc, char** argv, char**) {
    ClientSetArgs(argc, argv);
    // Before any thread starts, so that every thread inherits the block of the quit signals.
    MainQuitSignalsStart();
    MainOs().ExeEnsureInit();
    AppStartup();
    MainOs().OsRunMain();
    AppShutdown();
    MainQuitSignalsStop();
    return ClientExitCode();
}
