// Waiting for a child process a test started, with a time limit: a hung child fails its test
// instead of hanging the run.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testpeer {

// Milliseconds from now to `deadline` for poll, at least 0.
inline int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Waits up to `limit` for child `pid` to end; one still running then is killed by its pid.
// Reaps it either way and stores the wait status in `status` when given. False when the child
// had to be killed. Without pidfd support the wait has no limit.
inline bool WaitChildOrKill(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
    bool ended = true;
    const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        pollfd fd = {pidFd, POLLIN, 0};
        int ready;
        while ((ready = poll(&fd, 1, MsLeft(deadline))) < 0 && errno == EINTR) {
        }
        close(pidFd);
        if (ready == 0) {
            kill(pid, SIGKILL);
            ended = false;
        }
    }
    int got = -1;
    while (waitpid(pid, &got, 0) < 0 && errno == EINTR) {
    }
    if (status)
        *status = got;
    return ended;
}

} // namespace testpeer
