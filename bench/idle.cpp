// The program idle: `qv` started with no data archive, left alone for ten seconds, and the
// processor time the whole process used over them (user and system, all threads, from
// /proc/<pid>/stat), as a share of one core. Twice: headless (no display named) and with a
// window on a private Xvfb server. Processor time, not wall time, so that a busy machine
// changes little. Headless and idle the share must stay under 1%; the run fails loudly above.
// With a window the game draws at its frame cap (60 a second while it has no focus): the share
// is printed, and fails only when it reaches a whole core (a loop that never sleeps).
#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double IDLE_SECONDS = 10;
constexpr double HEADLESS_BUDGET = 0.01;
constexpr double WINDOW_BUDGET = 0.9;

bool s_failed = false;

// A child process with its standard error read through a pipe.
struct Child {
    pid_t pid = -1;
    int err = -1;
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const char* folder) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        dup2(fds[1], 1);
        if (folder && chdir(folder) != 0)
            _exit(126);
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {};
    }
    return {pid, fds[0]};
}

// Reads the child's output until `want` appears, the child ends or the time runs out.
bool WaitForText(const Child& child, const char* want, int seconds, std::string* seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen->find(want) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd = {child.err, POLLIN, 0};
        if (poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(child.err, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        seen->append(buffer, size_t(got));
    }
    return true;
}

// The process's user and system time so far, in seconds; negative when it is gone.
double CpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = 0;
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void Stop(Child* child) {
    if (child->pid > 0) {
        kill(child->pid, SIGINT);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(child->pid, nullptr, WNOHANG) == child->pid) {
                child->pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (child->pid > 0) {
            kill(child->pid, SIGKILL);
            waitpid(child->pid, nullptr, 0);
            child->pid = -1;
        }
    }
    if (child->err >= 0)
        close(child->err);
    child->err = -1;
}

// The environment of the program: the caller's, without any display, with a home of its own.
std::vector<std::string> ProgramEnv(const std::string& home, const char* display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QV_HEADLESS" ||
            name == "SDL_VIDEODRIVER" || name == "HOME" || name.rfind("XDG_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    if (display)
        env.push_back(std::string("DISPLAY=") + display);
    return env;
}

// A private Xvfb server; its display name is empty when none could start.
struct Xvfb {
    Child child;
    std::string display;

    bool Start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const pid_t pid = fork();
        if (pid == 0) {
            fcntl(fds[1], F_SETFD, 0); // the server writes its display number here
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        child = {pid, fds[0]};
        std::string seen;
        if (!WaitForText(child, "\n", 20, &seen))
            return false;
        char name[16];
        std::snprintf(name, sizeof name, ":%lu", std::strtoul(seen.c_str(), nullptr, 10));
        display = name;
        return true;
    }
    ~Xvfb() { Stop(&child); }
};

void Idle(benchmark::State& state, bool window) {
    char home[] = "/tmp/qv-bench-idle.XXXXXX";
    if (!mkdtemp(home)) {
        state.SkipWithError("no temporary folder");
        s_failed = true;
        return;
    }
    Xvfb xvfb;
    if (window && !xvfb.Start()) {
        rmdir(home);
        state.SkipWithError("Xvfb did not start (install the xvfb package)");
        return;
    }
    const std::vector<std::string> env = ProgramEnv(home, window ? xvfb.display.c_str() : nullptr);
    double share = -1;
    std::string seen;
    for (auto _ : state) {
        Child child = Spawn({QV_PROGRAM}, env, home);
        const char* want = window ? "the game window is open" : "running headless";
        if (child.pid < 0 || !WaitForText(child, want, 60, &seen)) {
            Stop(&child);
            std::fprintf(stderr, "qv said:\n%s\n", seen.c_str());
            state.SkipWithError(window ? "qv did not open its window" : "qv did not say headless");
            s_failed = true;
            break;
        }
        // Start-up's own work settles first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double before = CpuSeconds(child.pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_SECONDS));
        const double after = CpuSeconds(child.pid);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Stop(&child);
        if (before < 0 || after < 0) {
            state.SkipWithError("qv ended while idle");
            s_failed = true;
            break;
        }
        share = (after - before) / wall;
        state.SetIterationTime(wall);
    }
    // The program leaves its preferences and logs in its home.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (share < 0)
        return;
    state.counters["cpu_share"] = share;
    const double budget = window ? WINDOW_BUDGET : HEADLESS_BUDGET;
    char note[128];
    std::snprintf(note, sizeof note, "%.2f%% of one core over %.0f s idle (budget %.0f%%)%s",
                  share * 100, IDLE_SECONDS, budget * 100, share < budget ? "" : ": OVER BUDGET");
    benchratio::Report(window ? "qv idle, window on Xvfb" : "qv idle, headless",
                       "one core, same time", share, note);
    if (share >= budget) {
        state.SkipWithError("idle processor time over budget");
        s_failed = true;
    }
}

void IdleHeadless(benchmark::State& state) {
    Idle(state, false);
}
void IdleWindow(benchmark::State& state) {
    Idle(state, true);
}
// One ten-second run each, whatever the repetitions asked for.
BENCHMARK(IdleHeadless)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(IdleWindow)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // Stopping the program may close its pipe first.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return s_failed ? 1 : 0;
}
