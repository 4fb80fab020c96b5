// The network diagnostic: its tool runner, and a whole run against loopback and a scripted
// resolver.
#include "net/diaglib/diag.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/rtl/prop.h"
#include "os/exe/lookup.h"
#include "os/osinput.h"
#include "os/winsys.h"
#include "platform/window/window.h"
#include "net/alert/dlg.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Handed to DiagRunTool as its cancel question, so that a run can end only by the tool's own exit,
// a failed start or the wait limit.
bool Never() {
    return false;
}

// Each case names a fragment that must appear somewhere in the collected output. The sleep case
// sets a 200 ms limit against a 30 second sleep, so it passes only if the runner gives up on the
// tool.
TEST(DiagToolTest, OutputExitCodesAndHangsAreWrittenDown) {
    struct Case {
        const char* path;
        std::vector<const char*> args;
        uint32_t waitMs;
        const char* expected; // a part of the output
    } cases[] = {
        {"/bin/echo", {"echo", "hi", "there"}, 5000, "*--> /bin/echo hi there <--*\nhi there\n"},
        {"/bin/sh", {"sh", "-c", "echo out; echo err >&2; exit 3"}, 5000, "exit code 3"},
        {"/bin/sleep", {"sleep", "30"}, 200, "'/bin/sleep 30' failed to end\n"},
        {"/nonexistent/tool", {"tool"}, 5000, "Exec() failed"},
    };
    for (Case& c : cases) {
        // DiagRunTool gets no argument count, so the vector must end in a null pointer. That is
        // why the cases are not const and the loop takes them by reference.
        c.args.push_back(nullptr);
        std::string out;
        DiagRunTool(c.path, c.args.data(), c.waitMs, Never, &out);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.path << ": " << out;
    }
    // A shell is never involved: an argument is passed as it stands.
    const char* args[] = {"echo", "$HOME;", "`id`", nullptr};
    std::string out;
    DiagRunTool("/bin/echo", args, 5000, Never, &out);
    // The heading line repeats the arguments too. The newline on each side makes the match hold
    // only for the line echo itself printed, where a shell would have replaced both "$HOME" and
    // the backquoted command.
    EXPECT_NE(out.find("\n$HOME; `id`\n"), std::string::npos) << out;
}

// The scripted resolver: a host that begins with "nowhere" gets no address, every other name gets
// loopback. The address is left in host byte order, unlike the one in ListenLoopback, which goes
// through htonl.
uint32_t Resolve(const char* host, uint32_t capacity, uint32_t* addrs) {
    if (!capacity || strncmp(host, "nowhere", 7) == 0)
        return 0;
    addrs[0] = INADDR_LOOPBACK;
    return 1;
}

// A listening socket on the loopback address and its port.
int ListenLoopback(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in sa is still zero, so bind picks a free one. Nobody accepts on the fixture's
    // listener: the kernel completes connections out of the backlog, which is all a connect test
    // needs to succeed.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0)
        return -1;
    socklen_t len = sizeof sa;
    // Reads back the port that bind chose. The caller owns the returned descriptor and closes it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return fd;
}

// Gives each test a scripted resolver, a loopback listener and a temporary folder for the report.
// Tests call Configure first, since it sets the probe targets and returns the path to hand to the
// run; Run does both in one step.
class DiagRunTest : public testing::Test {
  protected:
    void SetUp() override {
        LookupSetResolver(Resolve);
        m_listener = ListenLoopback(&m_port);
        ASSERT_GE(m_listener, 0);
        // mkdtemp replaces the X's in place, so this must be a writable array, and m_dir can be
        // filled only after the call.
        char pattern[] = "/tmp/qv-diag-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        close(m_listener);
        LookupSetResolver(nullptr);
        LookupResetForTest();
        EXPECT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }
    // Binary mode keeps "\r\n" exactly as written, which the line-end check relies on. A report
    // that does not exist reads as an empty string.
    std::string Report() {
        std::ifstream in(m_dir + "/NetworkDiag.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The connect test probes the listener and a name that does not resolve (or the given
    // one); the report's path.
    std::u16string Configure(const char16_t* second = u"nowhere.test",
                             const char16_t* echo = u"nowhere.test", uint32_t echoWaitMs = 0) {
        const std::string host = "loop.test:" + std::to_string(m_port);
        // DiagConfig holds pointers rather than text. Keeping the name in a member leaves it valid
        // after Configure returns, while the run may still read it.
        m_host = std::u16string(host.begin(), host.end());
        // The two null hosts fall back to the defaults: an authentication server name, which
        // Resolve also sends to loopback, and no gateway. A tool may run for 2000 ms here.
        DiagConfig config{{m_host.c_str(), second, nullptr, nullptr}, u"nowhere.test", 2000, echo,
                          echoWaitMs};
        DiagSetConfig(config);
        const std::string path = m_dir + "/NetworkDiag.log";
        return std::u16string(path.begin(), path.end());
    }
    uint32_t Run(bool (*cancel)()) {
        // The temporary string from Configure lives until the end of the full expression, so its
        // c_str() stays valid for the whole of DiagRun.
        return DiagRun(Configure().c_str(), nullptr, cancel, nullptr);
    }
    int m_listener = -1;
    uint16_t m_port = 0;
    std::string m_dir;
    std::u16string m_host;
};

TEST_F(DiagRunTest, TheReportHasEveryTestWithWindowsLineEnds) {
    ASSERT_EQ(Run(nullptr), 1u);
    const std::string report = Report();
    const std::string first = "Halcyra diagnostic utility [" + std::to_string(GetBuildId()) + "]";
    // rfind with position 0 can match only at the very start, so this checks that the report
    // begins with the heading without searching the rest.
    EXPECT_EQ(report.rfind(first + "\r\n\r\n", 0), 0u) << report;
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1))
        ASSERT_EQ(report[at - 1], '\r') << at;
    // The port expected here is the one carried in the "loop.test:port" name.
    const std::string connected =
        "127.0.0.1:" + std::to_string(m_port) + " - connect succeeded";
    EXPECT_NE(report.find(connected), std::string::npos) << report;
    EXPECT_NE(report.find("nowhere.test - address lookup failed"), std::string::npos);
    EXPECT_NE(report.find("= Tracing network paths\r\n"), std::string::npos);
    EXPECT_NE(report.find("Test complete\r\n<EOF>\r\n"), std::string::npos);
}

TEST_F(DiagRunTest, CancellingStopsAfterTheTestUnderWay) {
    // Static because a lambda without captures is needed for the plain function pointer, and
    // atomic because the tests run on a worker thread. The first question counts to 1 and is
    // answered no, the second counts to 2 and cancels. The run still returns 1, since a cancelled
    // run writes its report too.
    static std::atomic<int> s_asks;
    s_asks = 0;
    ASSERT_EQ(Run([] { return ++s_asks > 1; }), 1u);
    const std::string report = Report();
    EXPECT_NE(report.find("= Gathering adapter settings"), std::string::npos);
    EXPECT_EQ(report.find("= Checking server connectivity"), std::string::npos);
    EXPECT_NE(report.find("Test canceled\r\n<EOF>\r\n"), std::string::npos);
}

// A name whose look-up holds until the test lets it go: the run cannot finish before then.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    void Open() {
        // The flag changes under the lock so that a waiter cannot check it, miss the notification
        // and then sleep for good.
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        opened.notify_all();
    }
};
// Reached through a global because the resolver is a plain function pointer with no context
// argument. It must be set before GatedResolve is installed.
Gate* s_gate;
uint32_t GatedResolve(const char* host, uint32_t capacity, uint32_t* addrs) {
    if (strncmp(host, "gate", 4) == 0) {
        std::unique_lock<std::mutex> guard(s_gate->lock);
        // The condition is tested before sleeping, so a gate that is already open lets the look-up
        // through at once. The look-up then reports no address.
        s_gate->opened.wait(guard, [] { return s_gate->open; });
        return 0;
    }
    return Resolve(host, capacity, addrs);
}

TEST_F(DiagRunTest, TheDialogCancelsOrOffersTheReportAtTheEnd) {
    WndHeadlessSetScreen(1024, 768);
    ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
    OsInputResetForTest();
    OsWindowResetForTest();
    OsWindowInstallInput();
    Gate gate;
    s_gate = &gate;
    LookupSetResolver(GatedResolve);
    // These are static so that the captureless hook and viewer below can reach them.
    static std::vector<std::string> s_button; // its text before and after the press
    static std::u16string s_viewed;
    static uint32_t s_pressAt;
    // The hook is called every round but acts once per case: at the first round with the wanted
    // button state, while s_button is still empty. It opens the gate only after the press, so in
    // the cancel case the run is still held in its look-up when "Canceling" is read.
    DiagSetDialogHookForTest(
        [](DlgBase* dialog, uint32_t state) {
            if (state != s_pressAt || !s_button.empty())
                return;
            s_button.push_back(dialog->DlgFindById(2)->Text());
            dialog->OnCommand(2);
            s_button.push_back(dialog->DlgFindById(2)->Text());
            s_gate->Open();
        },
        [](const char16_t* path) { s_viewed = path; });
    struct Case {
        const char* name;
        uint32_t pressAt;
        const char16_t* second;
        std::vector<std::string> button;
        const char* result;
        bool viewed;
    };
    const Case cases[] = {
        // Cancel while the connect test waits: "Canceling", then the dialog closes itself.
        {"cancel", 0, u"gate.test", {"Cancel", "Canceling"}, "Test canceled\r\n<EOF>\r\n", false},
        // Left to run: the button offers the report, which opens when pressed.
        {"view", 2, u"nowhere.test", {"View results", "View results"}, "Test complete\r\n<EOF>\r\n", true},
    };
    for (const Case& c : cases) {
        s_button.clear();
        s_viewed.clear();
        s_pressAt = c.pressAt;
        // The previous case's press left the gate open; without closing it the next look-up of a
        // gate name would not hold.
        gate.open = false;
        const std::u16string path = Configure(c.second);
        // The result is 1 for the cancelled case as well, because it tells that the report was
        // written, not that every test ran.
        EXPECT_EQ(DiagRunDialog(path.c_str()), 1) << c.name;
        EXPECT_EQ(s_button, c.button) << c.name;
        EXPECT_NE(Report().find(c.result), std::string::npos) << c.name << ": " << Report();
        EXPECT_EQ(s_viewed, c.viewed ? path : u"") << c.name;
    }
    gate.Open();
    DiagSetDialogHookForTest(nullptr, nullptr);
    s_gate = nullptr;
    OsInputResetForTest();
    OsInputSetWindowProcs(nullptr);
    OsWindowResetForTest();
    WndShutdown();

    // Without a window system and without a display: the run starts none it keeps, waits for
    // nobody and writes the report.
    const char* headless = getenv("QV_HEADLESS");
    // setenv may invalidate what getenv returned, so the value is copied first. Afterwards the
    // pointer serves only to tell whether the variable was set at all.
    const std::string saved = headless ? headless : "";
    setenv("QV_HEADLESS", "1", 1);
    // GatedResolve is still installed, but none of the names configured here begins with "gate",
    // so nothing waits on the cleared s_gate.
    const std::u16string path = Configure();
    EXPECT_EQ(DiagRunDialog(path.c_str()), 1);
    EXPECT_EQ(WndGetBackend(), uint32_t(WND_BACKEND_NONE));
    EXPECT_NE(Report().find("Test complete\r\n<EOF>\r\n"), std::string::npos);
    if (headless)
        setenv("QV_HEADLESS", saved.c_str(), 1);
    else
        unsetenv("QV_HEADLESS");
}

TEST_F(DiagRunTest, TheExternalAddressIsTheEchoPagesBody) {
    uint16_t port = 0;
    const int page = ListenLoopback(&port);
    ASSERT_GE(page, 0);
    const std::string host = "echo.test:" + std::to_string(port);
    const std::u16string echo(host.begin(), host.end());
    struct Case {
        const char* name;
        std::string answer;
        std::string expected;
    };
    // The first case pins the whole section: heading, 78 equal signs, the bare body and an empty
    // line. The others each break the answer in one way: no body tag, no closing tag, or a
    // connection closed without a byte.
    const Case cases[] = {
        {"body", "HTTP/1.1 200 OK\r\n\r\n<html><body>203.0.113.7</body></html>",
         "= Discovering external address\r\n" + std::string(78, '=') + "\r\n203.0.113.7\r\n\r\n"},
        {"no body", "HTTP/1.1 200 OK\r\n\r\n<html>203.0.113.7</html>", "Invalid http response\r\n"},
        {"unclosed", "HTTP/1.1 200 OK\r\n\r\n<body>203.0.113.7", "Invalid http response\r\n"},
        {"nothing", "", "Invalid http response\r\n"},
    };
    for (const Case& c : cases) {
        std::string request;
        std::thread server([&] {
            const int fd = accept(page, nullptr, nullptr);
            char block[512];
            // The request may arrive in pieces, so it is gathered until the blank line that ends
            // its headers.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(fd, block, sizeof block, 0);
                if (got <= 0)
                    break;
                request.append(block, size_t(got));
            }
            send(fd, c.answer.data(), c.answer.size(), MSG_NOSIGNAL);
            // The answers carry no length, so closing the connection is what marks their end.
            close(fd);
        });
        ASSERT_EQ(DiagRun(Configure(u"nowhere.test", echo.c_str()).c_str(), nullptr, nullptr,
                          nullptr),
                  1u);
        // The server thread writes request, so it may be read only after the join.
        server.join();
        EXPECT_EQ(request, "GET /index.html HTTP/1.1\r\nHost: " + host +
                               "\r\nConnection: close\r\n\r\n")
            << c.name;
        EXPECT_NE(Report().find(c.expected), std::string::npos) << c.name << ": " << Report();
    }
    close(page);
}

TEST_F(DiagRunTest, AnEchoPageThatTricklesIsCutOffWhenTheWaitIsOver) {
    uint16_t port = 0;
    const int page = ListenLoopback(&port);
    ASSERT_GE(page, 0);
    const std::string host = "echo.test:" + std::to_string(port);
    const std::u16string echo(host.begin(), host.end());
    // One byte every 20 ms for 20 s, never a body, until the client hangs up.
    std::thread server([&] {
        const int fd = accept(page, nullptr, nullptr);
        for (int sent = 0; sent < 1000; ++sent) {
            pollfd p = {fd, POLLIN, 0};
            char block[512];
            // A recv of 0 means the client has hung up. The request's own bytes arrive here as a
            // positive count and are dropped.
            if (poll(&p, 1, 20) > 0 && recv(fd, block, sizeof block, MSG_DONTWAIT) == 0)
                break;
            if (send(fd, "x", 1, MSG_NOSIGNAL) != 1)
                break;
        }
        close(fd);
    });
    // A byte every 20 ms would keep resetting a limit on silence, so the 300 ms must bound the
    // whole answer for this run to end early.
    ASSERT_EQ(DiagRun(Configure(u"nowhere.test", echo.c_str(), 300).c_str(), nullptr, nullptr,
                      nullptr),
              1u);
    server.join();
    close(page);
    const std::string report = Report();
    const std::string head = "= Discovering external address\r\n" + std::string(78, '=') +
                             "\r\nInvalid http response\r\nCompleted in ";
    const size_t at = report.find(head);
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_LT(strtod(report.c_str() + at + head.size(), nullptr), 5.0) << report;
}

} // namespace
