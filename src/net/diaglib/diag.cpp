/*
 * Runs a fixed series of network checks, collects their output in one string and writes it to a
 * report file with CR LF line ends. DiagRun drives the tests one after another on the calling
 * thread; each appends its findings, failures included, so a failed test does not stop the rest.
 * Network waits and tool runs go in steps of 100 ms at most, so that a cancel callback is noticed
 * soon. DiagRunDialog either runs DiagRun on a worker thread behind a progress dialog, the two
 * sharing only atomics, or runs it directly and logs progress. Configuration must be set before a
 * run starts, as DiagRun copies it once.
 */
#include "net/diaglib/diag.h"

#include "os/clock.h"
#include "os/dialog.h"
#include "os/exe/lookup.h"
#include "os/netaddr.h"
#include "os/path.h"
#include "os/winsys.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "platform/window/window.h"
#include "net/alert/dlg.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t CONNECT_WAIT_MS = 5000;
constexpr uint32_t TOOL_WAIT_MS = 60000;
// The longest single sleep before a waiting loop asks again whether it was cancelled.
constexpr uint32_t POLL_STEP_MS = 100;
constexpr unsigned NAME_CHARS = 128;

struct Tool {
    const char* paths[2]; // the first that exists is run
    const char* args[4];  // after the program's name
};
// Linux tools in the roles of the adapter-settings and connection listings and the route trace.
constexpr Tool ADDRESSES = {{"/usr/sbin/ip", "/sbin/ip"}, {"-s", "addr", nullptr, nullptr}};
constexpr Tool CONNECTIONS = {{"/usr/bin/ss", "/bin/ss"}, {"-tn", nullptr, nullptr, nullptr}};
constexpr Tool TRACE = {{"/usr/bin/traceroute", "/usr/sbin/traceroute"},
                        {"-n", "-w", "1", nullptr}};

// Indexed by test number: the order must match the switch in DiagRun. The same names head the
// report's sections and label the dialog's rows.
const char* const TEST_NAMES[DIAG_TESTS] = {
    "Gathering adapter settings",
    "Detecting network connections",
    "Discovering external address",
    "Checking server connectivity",
    "Tracing network paths",
};

// The lock covers both other fields. Static storage starts zeroed, so configured is false until
// DiagSetConfig is called and DiagRun then uses its defaults.
struct DiagState {
    std::mutex lock;
    DiagConfig config;
    bool configured;
};
DiagState s_diag;

// Takes the place of a null cancel callback in DiagRun, so the tests below can call cancel without
// checking it.
bool NeverCancel() {
    return false;
}

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 1023 characters: a longer result is cut at the end, its closing line end
// included. Tool output does not come through here but through Flush, which has no such limit.
void Append(std::string* out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out->append(line);
}

// Null gives an empty string. The buffer allows three bytes for each of NAME_CHARS units, the most
// that one UTF-16 unit needs in UTF-8.
std::string Narrow(const char16_t* text) {
    char buffer[NAME_CHARS * 3];
    OsWideToNarrow(buffer, text ? text : u"", sizeof buffer);
    return buffer;
}

// ---- Name look-up with a bounded wait ----

struct LookupWait {
    std::mutex lock;
    std::condition_variable done;
    // Tells an answer without addresses from no answer yet; an empty addrs alone could mean
    // either.
    bool finished = false;
    std::vector<NetAddr> addrs;
};

// The look-up's callback: param is the address of the LookupWait on Resolve's stack, which is why
// Resolve may not return before this has run.
void OnLookup(uintptr_t param, const char16_t*, uint32_t count, const NetAddr* addrs) {
    auto* wait = reinterpret_cast<LookupWait*>(param);
    std::lock_guard<std::mutex> guard(wait->lock);
    wait->addrs.assign(addrs, addrs + count);
    wait->finished = true;
    // Notified with the lock still held. Otherwise Resolve could wake by its own timeout, see
    // finished, return and destroy the condition variable while this call is still using it.
    wait->done.notify_all();
}

// Turns the asynchronous look-up into a blocking one. An empty result stands for a failed look-up,
// a timeout and a cancellation alike, and callers report all three as a failed look-up.
std::vector<NetAddr> Resolve(const char16_t* host, uint32_t port, bool (*cancel)()) {
    LookupWait wait;
    uint32_t id = 0;
    LookupStart(&id, OnLookup, host, port, reinterpret_cast<uintptr_t>(&wait));
    // Taken only after LookupStart, so that a callback which comes at once finds the lock free.
    std::unique_lock<std::mutex> guard(wait.lock);
    // Counts steps, not clock time: a wake-up before the 100 ms are over still counts as a whole
    // step.
    for (uint32_t waited = 0; !wait.finished && waited < DIAG_WAIT_MS && !cancel();
         waited += POLL_STEP_MS)
        wait.done.wait_for(guard, std::chrono::milliseconds(POLL_STEP_MS));
    if (!wait.finished) {
        // OnLookup needs this lock. If it stayed held, a callback made from inside LookupCancel
        // would block for ever.
        guard.unlock();
        LookupCancel(OnLookup, id);
        guard.lock();
        // A cancelled look-up still completes exactly once.
        wait.done.wait(guard, [&] { return wait.finished; });
        // An answer that arrived after the wait was given up is dropped, so a timeout or a
        // cancellation gives the same empty result whatever the callback brought.
        wait.addrs.clear();
    }
    return wait.addrs;
}

// ---- Probes ----

// Connects with a bounded wait; the connected socket, or -1 (nothing left open).
int ConnectSocket(const NetAddr& addr, bool (*cancel)()) {
    // Non-blocking, so that connect returns at once and the wait can be cut into steps. The socket
    // stays non-blocking for the caller, which has to poll before it reads. Close-on-exec keeps it
    // out of the tools that are started.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Port and address are copied without swapping, so they are expected in network byte order, as
    // sockaddr_in needs them.
    sa.sin_port = addr.port;
    sa.sin_addr.s_addr = addr.addr;
    bool connected = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        // 5000 ms in steps of 100 ms makes at most 50 polls, with cancel asked before each.
        for (uint32_t waited = 0; waited < CONNECT_WAIT_MS && !cancel(); waited += POLL_STEP_MS) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, POLL_STEP_MS) > 0) {
                // A socket also becomes writable when its connect has failed; only SO_ERROR tells
                // a refused connection from an open one.
                int error = 0;
                socklen_t len = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                connected = !error;
                break;
            }
        }
    }
    if (connected)
        return fd;
    close(fd);
    return -1;
}

// Connects once and closes at once; the time to connect in ms, or -1.
int32_t Connect(const NetAddr& addr, bool (*cancel)()) {
    const uint32_t start = TimeGetMs();
    const int fd = ConnectSocket(addr, cancel);
    if (fd < 0)
        return -1;
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 gives 32.
    const int32_t result = int32_t(TimeGetMs() - start);
    close(fd);
    return result;
}

// Tries every address of every host on every port in DIAG_PORTS, one connection at a time. A host
// that can't be resolved gets one line and the next host follows; a cancel leaves at once with
// what was written so far.
void ConnectTest(const std::vector<std::u16string>& hosts, bool (*cancel)(), std::string* out) {
    for (const std::u16string& host : hosts) {
        if (cancel())
            return;
        const std::string name = Narrow(host.c_str());
        const std::vector<NetAddr> addrs = Resolve(host.c_str(), DIAG_PORTS[0], cancel);
        if (addrs.empty()) {
            Append(out, "%s - address lookup failed\n", name.c_str());
            continue;
        }
        Append(out, "%s\n", name.c_str());
        for (const uint32_t port : DIAG_PORTS) {
            // A copy on purpose: setting the port for one probe must not change the list that the
            // next port goes through again.
            for (NetAddr addr : addrs) {
                if (cancel())
                    return;
                // A port named with the host is kept for the first probe.
                if (port != DIAG_PORTS[0])
                    NetAddrSetPort(&addr, port);
                char16_t text[32];
                NetAddrToString(&addr, text, 32, NETADDR_FORMAT_HOST_PORT);
                const int32_t ms = Connect(addr, cancel);
                if (ms >= 0)
                    Append(out, "%20s - connect succeeded (%d ms)\n", Narrow(text).c_str(), ms);
                else
                    Append(out, "%20s - connect failed\n", Narrow(text).c_str());
            }
        }
        out->append("\n");
    }
}

// Asks the address-echo web page for this machine's address as the world sees it. The
// answer is read up to its end or DIAG_HTTP_MAX_BYTES, within waitMs however it arrives.
void AddressTest(const char16_t* host, uint32_t waitMs, bool (*cancel)(), std::string* out) {
    const std::string name = Narrow(host);
    const std::vector<NetAddr> addrs = Resolve(host, 80, cancel);
    if (addrs.empty()) {
        Append(out, "%s - address lookup failed\n", name.c_str());
        return;
    }
    // Only the first address is tried; unlike in ConnectTest, one answer is enough here.
    const int fd = ConnectSocket(addrs[0], cancel);
    bool connected = fd >= 0;
    std::string response;
    if (connected) {
        // The page is asked to close the connection: its end is the end of the answer.
        char request[NAME_CHARS * 3 + 96];
        const int length = snprintf(request, sizeof request,
                                    "GET /index.html HTTP/1.1\r\nHost: %s\r\nConnection: "
                                    "close\r\n\r\n",
                                    name.c_str());
        // snprintf returns the length it needed, so a value not below the buffer size means a cut
        // request, which is not sent. The socket doesn't block, so a partly accepted send counts
        // as a failure too. MSG_NOSIGNAL turns a connection closed by the peer into an error
        // instead of a SIGPIPE that would end the process.
        connected = length > 0 && size_t(length) < sizeof request &&
                    send(fd, request, size_t(length), MSG_NOSIGNAL) == length;
        // A page that trickles its answer is still cut off when the wait is over.
        const uint32_t start = TimeGetMs();
        while (connected && TimeGetMs() - start < waitMs && !cancel() &&
               response.size() < DIAG_HTTP_MAX_BYTES) {
            pollfd p = {fd, POLLIN, 0};
            // With waitMs 5000 and 4970 ms gone, the poll waits 30 ms. The clock may pass waitMs
            // after the loop's own check; the difference then wraps to a huge number, which min
            // brings back to 100 ms.
            const uint32_t left = waitMs - (TimeGetMs() - start);
            if (poll(&p, 1, int(std::min(left, POLL_STEP_MS))) <= 0)
                continue;
            char block[4096];
            // Never 0, because the loop ends once the limit is reached; recv with no room would
            // return 0 and look like the end of the answer.
            const size_t room = std::min(sizeof block, DIAG_HTTP_MAX_BYTES - response.size());
            const ssize_t got = recv(fd, block, room, 0);
            if (got <= 0)
                break;
            response.append(block, size_t(got));
        }
    }
    if (fd >= 0)
        close(fd);
    // Covers a failed connect or send only. An answer cut short by the wait, the size limit or a
    // cancel goes on to the parser, which rejects it if the closing tag is missing.
    if (!connected) {
        out->append("Connect failed\n");
        return;
    }
    std::string body;
    if (DiagHttpBody(response.data(), response.size(), &body))
        Append(out, "%.*s\n\n", int(body.size()), body.c_str());
    else
        out->append("Invalid http response\n");
}

// Returns the first path that exists and may be executed, or null, in which case RunTool notes the
// skipped test in the report.
const char* FindTool(const Tool& tool) {
    for (const char* path : tool.paths)
        if (path && access(path, X_OK) == 0)
            return path;
    return nullptr;
}

void RunTool(const Tool& tool, const char* target, uint32_t waitMs, bool (*cancel)(),
             std::string* out) {
    const char* path = FindTool(tool);
    if (!path) {
        Append(out, "%s: not installed; test skipped\n", tool.paths[0]);
        return;
    }
    std::vector<const char*> args;
    for (const char* a : tool.args)
        if (a)
            args.push_back(a);
    if (target)
        args.push_back(target);
    args.push_back(nullptr);
    DiagRunTool(path, args.data(), waitMs, cancel, out);
}

// Traces to each address of the host in turn. waitMs holds for each trace, not for the whole test:
// three addresses at the default 60000 ms may take about three minutes.
void TraceTest(const char16_t* host, uint32_t waitMs, bool (*cancel)(), std::string* out) {
    const std::vector<NetAddr> addrs = Resolve(host, 80, cancel);
    if (addrs.empty()) {
        Append(out, "%s - address lookup failed\n", Narrow(host).c_str());
        return;
    }
    for (const NetAddr& addr : addrs) {
        if (cancel())
            return;
        char16_t text[32];
        NetAddrToString(&addr, text, 32, NETADDR_FORMAT_HOST);
        RunTool(TRACE, Narrow(text).c_str(), waitMs, cancel, out);
    }
}

void Rule(std::string* out) {
    out->append(78, '=');
    out->append("\n");
}

void Section(const char* name, std::string* out) {
    out->append("\n");
    Rule(out);
    Append(out, "= %s\n", name);
    Rule(out);
}

// A configured name is used as it stands; otherwise one is built from the prefix. At least one of
// the two must be given, and DiagRun checks this for its list of hosts.
std::u16string Host(const char16_t* configured, const char16_t* prefix) {
    if (configured)
        return configured;
    char16_t name[NAME_CHARS];
    DnsNameBuild(0, prefix, 1, 1, NAME_CHARS, name, 0);
    return name;
}

// Appends whole lines of `pending` (up to its last line end) to `out`; all of it at the end or
// when it has grown to a full block without a line end.
void Flush(std::string* pending, std::string* out, bool all) {
    // With "ab\ncd" pending, the last line end is at 2, so "ab\n" moves to out and "cd" waits for
    // the rest of its line. From 8192 bytes on, everything moves without a search for a line end,
    // which bounds the buffer but may split a line.
    size_t end = pending->size();
    if (!all && end < 8192) {
        const size_t lineEnd = pending->rfind('\n');
        if (lineEnd == std::string::npos)
            return;
        end = lineEnd + 1;
    }
    out->append(*pending, 0, end);
    pending->erase(0, end);
}

} // namespace

// Takes the text between the first <body> and the next </body>. The match is exact: a tag in
// capitals or with attributes is not found. On false, body is left unchanged.
bool DiagHttpBody(const char* data, size_t bytes, std::string* body) {
    static constexpr char OPEN[] = "<body>", CLOSE[] = "</body>";
    const std::string_view text(data, bytes);
    const size_t open = text.find(OPEN);
    if (open == std::string_view::npos)
        return false;
    // sizeof counts the terminating zero, hence the -1. In "x<body>hi</body>" the tag is found at
    // 1, the text starts at 1 + 6 = 7, the closing tag is at 9, and body becomes "hi".
    const size_t start = open + sizeof OPEN - 1;
    const size_t close = text.find(CLOSE, start);
    if (close == std::string_view::npos)
        return false;
    body->assign(text.substr(start, close - start));
    return true;
}

const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}

// Replaces the whole configuration. A run already under way keeps the copy it took at its start.
void DiagSetConfig(const DiagConfig& config) {
    std::lock_guard<std::mutex> guard(s_diag.lock);
    s_diag.config = config;
    s_diag.configured = true;
}

// Runs one program to its end, or until waitMs or a cancel, and appends its output to out. Every
// failure becomes a line in the report instead of a return value, so the run can go on with the
// next test.
void DiagRunTool(const char* path, const char* const* args, uint32_t waitMs, bool (*cancel)(),
                 std::string* out) {
    std::string line = path;
    for (const char* const* a = args + 1; *a; ++a)
        line += std::string(" ") + *a;
    Append(out, "*--> %s <--*\n", line.c_str());
    int pipes[2][2];
    if (pipe2(pipes[0], O_CLOEXEC) || pipe2(pipes[1], O_CLOEXEC)) {
        Append(out, "pipe() failed %d\n", errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null, so a tool that reads it gets end of file instead of waiting. The
    // pipes are close-on-exec, but dup2 clears that flag on the copies, so the child keeps just 1
    // and 2.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 2);
    // The tool gets a plain environment: nothing of the program's reaches it.
    char* const env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                         const_cast<char*>("LC_ALL=C"), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, const_cast<char* const*>(args),
                                    env);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go: while one stays open, the pipe never reports its end and
    // the loop below would run until waitMs.
    close(pipes[0][1]);
    close(pipes[1][1]);
    if (spawned) {
        // posix_spawn returns the error number itself; errno need not be set.
        Append(out, "Exec() failed %d\n", spawned);
        close(pipes[0][0]);
        close(pipes[1][0]);
        return;
    }
    // One buffer for each stream, so that lines of standard output and standard error are not
    // normally mixed within a line.
    std::string pending[2];
    bool open[2] = {true, true};
    bool ended = false, cancelled = false;
    const uint32_t start = TimeGetMs();
    while (open[0] || open[1]) {
        if (cancel()) {
            cancelled = true;
            break;
        }
        if (TimeGetMs() - start > waitMs)
            break;
        pollfd p[2] = {{pipes[0][0], short(open[0] ? POLLIN : 0), 0},
                       {pipes[1][0], short(open[1] ? POLLIN : 0), 0}};
        if (poll(p, 2, POLL_STEP_MS) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up has to be read as well: the pipe may still hold output, and only a read of
            // 0 bytes shows that it is empty.
            if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char block[8192];
            const ssize_t n = read(p[i].fd, block, sizeof block);
            if (n <= 0) {
                open[i] = false;
                continue;
            }
            pending[i].append(block, size_t(n));
            Flush(&pending[i], out, false);
        }
    }
    int status = 0;
    if (open[0] || open[1]) {
        // Still running: ended, with a line unless the user asked for it.
        if (!cancelled)
            Append(out, "'%s' failed to end\n", line.c_str());
        // SIGKILL can't be caught or ignored, so the waitpid below is not left waiting for a tool
        // that refuses to stop.
        kill(pid, SIGKILL);
    } else {
        ended = true;
    }
    // Needed after a kill as well, or the child would stay as a zombie.
    waitpid(pid, &status, 0);
    // Moves what is left without a final line end, first standard output, then standard error.
    for (std::string& p : pending)
        Flush(&p, out, true);
    close(pipes[0][0]);
    close(pipes[1][0]);
    // Reported only for a tool that ended its output by itself; after a kill the status would say
    // nothing about the tool.
    if (ended && WIFEXITED(status) && WEXITSTATUS(status))
        Append(out, "'%s' exit code %d\n", line.c_str(), WEXITSTATUS(status));
}

// Returns 0 only if the report file can't be opened. A cancelled run still writes its report, with
// the tests done so far and a result of "canceled".
uint32_t DiagRun(const char16_t* reportPath, DiagProgressProc progress, bool (*cancel)(),
                 void* context) {
    if (!cancel)
        cancel = NeverCancel;
    DiagConfig config{};
    bool configured;
    {
        // Held for the copy only, so that DiagSetConfig does not have to wait for a run that may
        // take minutes.
        std::lock_guard<std::mutex> guard(s_diag.lock);
        config = s_diag.config;
        configured = s_diag.configured;
    }
    // A wait of 0 in the configuration means the default.
    const uint32_t toolWait = configured && config.toolWaitMs ? config.toolWaitMs : TOOL_WAIT_MS;
    std::vector<std::u16string> hosts;
    static const char16_t* const PREFIXES[4] = {u"diag", u"file", u"auth", nullptr};
    for (uint32_t i = 0; i < 4; ++i) {
        const char16_t* configuredHost = configured ? config.connectHosts[i] : nullptr;
        // The fourth entry has no default prefix, so it is tested only when configured; without a
        // configuration the list has three hosts.
        if (configuredHost || PREFIXES[i])
            hosts.push_back(Host(configuredHost, PREFIXES[i]));
    }
    const std::u16string trace = Host(configured ? config.traceHost : nullptr, u"diag");
    const std::u16string echo = Host(configured ? config.echoHost : nullptr, u"diag");
    const uint32_t echoWait = configured && config.echoWaitMs ? config.echoWaitMs : DIAG_WAIT_MS;

    std::string report;
    report.reserve(65536);
    utsname system{};
    uname(&system);
    Append(&report, "Halcyra diagnostic utility [%u]\n\n", GetBuildId());
    Append(&report, "System: %s %s\n%s\n\n", system.sysname, system.release, system.version);
    bool cancelled = false;
    for (uint32_t test = 0; test < DIAG_TESTS; ++test) {
        // Asked between tests. A test that is cancelled midway returns early but still gets its
        // "Completed" line and its progress call; the loop then stops here before the next one.
        if (cancel()) {
            cancelled = true;
            break;
        }
        if (progress)
            progress(test, false, context);
        Section(TEST_NAMES[test], &report);
        const uint32_t start = TimeGetMs();
        switch (test) {
        case 0:
            RunTool(ADDRESSES, nullptr, toolWait, cancel, &report);
            break;
        case 1:
            RunTool(CONNECTIONS, nullptr, toolWait, cancel, &report);
            break;
        case 2:
            AddressTest(echo.c_str(), echoWait, cancel, &report);
            break;
        case 3:
            ConnectTest(hosts, cancel, &report);
            break;
        default:
            TraceTest(trace.c_str(), toolWait, cancel, &report);
            break;
        }
        Append(&report, "Completed in %3.2f seconds\n\n", double(TimeGetMs() - start) / 1000.0);
        if (progress)
            progress(test, true, context);
    }
    // A cancel during the last test comes too late for the check in the loop, so it is asked once
    // more.
    cancelled = cancelled || cancel();
    Section("Result", &report);
    Append(&report, "Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");

    // Line ends as the report has always had them.
    std::string text;
    text.reserve(report.size() + report.size() / 16);
    for (char c : report) {
        // Carriage returns that a tool or web page sent are dropped before the loop adds its own,
        // so "a\r\nb\n" becomes "a\r\nb\r\n" and not "a\r\r\nb\r\n". Zero bytes are dropped too.
        if (c == '\r' || c == 0)
            continue;
        if (c == '\n')
            text += '\r';
        text += c;
    }
    uint32_t error = 0;
    HFile file = FileOpen(reportPath, FILE_OPEN_WRITE | FILE_OPEN_SET_LENGTH, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Unable to write the network report %S (%u)", reportPath, error);
        return 0;
    }
    FileWrite(file, text.data(), uint32_t(text.size()));
    HandleClose(file);
    return 1;
}

namespace {

// The dialog: one row per test with its progress, and one button that cancels, then shows
// that it is cancelling, and at the end offers the report.
enum : uint32_t {
    BUTTON_CANCEL = 0,
    BUTTON_CANCELING = 1,
    BUTTON_VIEW = 2,
};
constexpr uint32_t BUTTON_ID = 2;
// Row i uses ROW_NAME_ID + i and ROW_STATE_ID + i; the bases lie far enough apart that the two
// ranges don't meet.
constexpr uint32_t ROW_NAME_ID = 2000;
constexpr uint32_t ROW_STATE_ID = 3000;
constexpr int32_t DIALOG_WIDTH = 380;
// Five tests give 40 + 100 + 44 = 184, which puts the top of the button at 144, below the last
// row's end at 118.
constexpr int32_t DIALOG_HEIGHT = 40 + 20 * int32_t(DIAG_TESTS) + 44;
constexpr uint32_t FACE = 0xffd4d0c8u;
constexpr uint32_t INK = 0xff000000u;
constexpr uint32_t ROUND_MS = 10;

enum : uint32_t {
    ROW_WAITING = 0,
    ROW_TESTING = 1,
    ROW_COMPLETE = 2,
};

// What the worker tells the dialog; one diagnostic runs at a time.
struct DialogShared {
    // Set by the dialog's thread and read by the worker; the other three fields go the opposite
    // way.
    std::atomic<bool> cancel{false};
    std::atomic<uint32_t> rows[DIAG_TESTS] = {};
    // Set after written, so a dialog that sees it true can rely on that result.
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> written{0};
};
// Points into RunWithDialog's stack frame and is valid only while that runs. The callbacks given
// to DiagRun are plain functions that can't capture anything, so they reach the state through
// here.
DialogShared* s_shared;

bool DialogCancelled() {
    return s_shared->cancel.load();
}

// The viewer runs in the user's desktop session (a tool's bare environment would have no
// display to show on) and is not waited for.
void ViewReport(const char16_t* path) {
    UrlOpenFile(path);
}
void (*s_view)(const char16_t* path) = ViewReport;
DiagDialogHook s_hook;

std::string AppTitle() {
    const char16_t* name = PropGetProductName();
    return name && name[0] ? Narrow(name) : "Quillvane";
}

class DiagDialog final : public DlgBase {
  public:
    DiagDialog() : DlgBase(DLG_COPY_ALERT, AppTitle().c_str(), DIALOG_WIDTH, DIALOG_HEIGHT, 1) {
        DlgAddControls({DlgCreateFill(0, {0, 0, DIALOG_WIDTH, DIALOG_HEIGHT}, FACE)});
        for (uint32_t i = 0; i < DIAG_TESTS; ++i) {
            const int32_t y = 20 + 20 * int32_t(i);
            DlgAddControls(
                {DlgCreateText(ROW_NAME_ID + i, {20, y, 250, y + 18}, INK, 0, TEST_NAMES[i]),
                 DlgCreateText(ROW_STATE_ID + i, {260, y, 370, y + 18}, INK, 0, "")});
        }
        const int32_t y = DIALOG_HEIGHT - 40;
        DlgAddControls({DlgCreateButton(DLG_COPY_ALERT, BUTTON_ID,
                                        {DIALOG_WIDTH / 2 - 50, y, DIALOG_WIDTH / 2 + 50, y + 24},
                                        FACE, INK, DLG_CTRL_DEFAULT, "")});
        // Comes after the button is added, because SetButton looks the control up by its id.
        SetButton(BUTTON_CANCEL);
    }
    // Pressing the button or closing the window.
    void OnCommand(uint32_t id) override {
        if (id != BUTTON_ID)
            return;
        // In the view state a press ends the dialog and opens the report; in the cancel state it
        // asks the worker to stop. While cancelling, a press does nothing.
        if (m_button == BUTTON_VIEW) {
            m_ok = true;
        } else if (m_button == BUTTON_CANCEL) {
            s_shared->cancel = true;
            SetButton(BUTTON_CANCELING);
        }
    }
    // The state is the index into TEXTS, so the texts must keep the order of the BUTTON_ values.
    // The button can't be pressed while cancelling.
    void SetButton(uint32_t state) {
        // The texts keep their look without the mnemonic marks.
        static const char* const TEXTS[] = {"Cancel", "Canceling", "View results"};
        m_button = state;
        DlgSetControlText(BUTTON_ID, TEXTS[state]);
        if (DlgControl* button = DlgFindById(BUTTON_ID))
            button->ControlSetState(state == BUTTON_CANCELING ? 0u : uint32_t(DLG_CTRL_ACTIVATABLE),
                                    DLG_CTRL_ACTIVATABLE);
    }
    // Shows what the worker has done since the last round.
    void Sync() {
        for (uint32_t i = 0; i < DIAG_TESTS; ++i) {
            const uint32_t row = s_shared->rows[i].load();
            // m_rows starts as ROW_WAITING, so a row stays blank until its test starts. A test
            // that starts and ends between two rounds goes straight to "Complete".
            if (row == m_rows[i])
                continue;
            m_rows[i] = row;
            DlgSetControlText(ROW_STATE_ID + i, row == ROW_COMPLETE ? "Complete" : "Testing...");
        }
        // Only from the cancel state: once the user has cancelled, the dialog closes when the
        // worker is done instead of offering the report.
        if (s_shared->finished && m_button == BUTTON_CANCEL)
            SetButton(BUTTON_VIEW);
        if (IsDirty())
            Paint();
    }
    uint32_t m_button = BUTTON_CANCEL;
    uint32_t m_rows[DIAG_TESTS] = {};
    bool m_ok = false;
};

// The dialog stays on the calling thread while the worker runs the tests. The loop copies the
// worker's progress to the rows, handles window messages and sleeps ROUND_MS between rounds.
int RunWithDialog(const char16_t* reportPath) {
    DialogShared shared;
    s_shared = &shared;
    DiagDialog dialog;
    std::thread worker([&] {
        shared.written = DiagRun(
            reportPath,
            [](uint32_t test, bool done, void*) {
                s_shared->rows[test] = done ? ROW_COMPLETE : ROW_TESTING;
            },
            DialogCancelled, nullptr);
        shared.finished = true;
    });
    for (;;) {
        dialog.Sync();
        // A finished cancellation closes the dialog.
        if (dialog.m_ok || (shared.finished && dialog.m_button == BUTTON_CANCELING))
            break;
        if (s_hook)
            s_hook(&dialog, dialog.m_button);
        if (!OsDialogPumpMessages(0)) {
            // Closed: as the button would have done.
            dialog.OnCommand(BUTTON_ID);
            // Closing the window in the view state has set m_ok, and the next round leaves the
            // loop; in the other states it leaves here.
            if (!dialog.m_ok)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ROUND_MS));
    }
    // Makes the join short when the window was closed in the middle of a test; after a finished
    // run it has no effect.
    shared.cancel = true;
    worker.join();
    // Cleared only after the join, since the worker's callbacks use it until they end.
    s_shared = nullptr;
    if (dialog.m_ok)
        s_view(reportPath);
    return int(shared.written.load());
}

} // namespace

// A null view brings back ViewReport. A hook also makes DiagRunDialog show the dialog on a
// headless backend.
void DiagSetDialogHookForTest(DiagDialogHook hook, void (*view)(const char16_t* path)) {
    s_hook = hook;
    s_view = view ? view : ViewReport;
}

int DiagRunDialog(const char16_t* reportPath) {
    LogMsg(LOG_INFO, "Network diagnostic: writing %S", reportPath);
    // The diagnostic runs before the game starts its windows: the dialog has the window
    // system for its own life. One without a display has nobody to press the button (tests
    // press it through the hook): there the progress goes to the log.
    const bool ownWindows = WndGetBackend() == WND_BACKEND_NONE;
    const uint32_t backend = ownWindows ? OsWindowStart() : WndGetBackend();
    if (backend != WND_BACKEND_NONE && (backend != WND_BACKEND_HEADLESS || s_hook)) {
        const int written = RunWithDialog(reportPath);
        // Stops the window system only if this call started it; one that was already running
        // belongs to the caller.
        if (ownWindows)
            OsWindowStop();
        return written;
    }
    if (ownWindows)
        OsWindowStop();
    // Runs on the calling thread and, with no cancel callback, goes through all the tests.
    const uint32_t written = DiagRun(
        reportPath,
        [](uint32_t test, bool done, void*) {
            LogMsg(LOG_INFO, "Network diagnostic: %s %s", TEST_NAMES[test],
                   done ? "complete" : "testing...");
        },
        nullptr, nullptr);
    return int(written);
}
