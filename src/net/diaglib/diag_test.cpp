// The network diagnostic: its tool runner, and a whole run against loopback and a scripted
// resolver.
#include "net/diaglib/diag.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/os/exe/lookup.h"

namespace {

bool Never() {
    return false;
}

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
        c.args.push_back(nullptr);
        std::string out;
        DiagRunTool(c.path, c.args.data(), c.waitMs, Never, &out);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.path << ": " << out;
    }
    // A shell is never involved: an argument is passed as it stands.
    const char* args[] = {"echo", "$HOME;", "`id`", nullptr};
    std::string out;
    DiagRunTool("/bin/echo", args, 5000, Never, &out);
    EXPECT_NE(out.find("\n$HOME; `id`\n"), std::string::npos) << out;
}

uint32_t Resolve(const char* host, uint32_t capacity, uint32_t* addrs) {
    if (!capacity || strncmp(host, "nowhere", 7) == 0)
        return 0;
    addrs[0] = INADDR_LOOPBACK;
    return 1;
}

class DiagRunTest : public testing::Test {
  protected:
    void SetUp() override {
        LookupSetResolver(Resolve);
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(listen(m_listener, 8), 0);
        socklen_t len = sizeof sa;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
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
    std::string Report() {
        std::ifstream in(m_dir + "/NetworkDiag.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    uint32_t Run(bool (*cancel)()) {
        const std::string host = "loop.test:" + std::to_string(m_port);
        m_host = std::u16string(host.begin(), host.end());
        DiagConfig config{{m_host.c_str(), u"nowhere.test", nullptr, nullptr}, u"nowhere.test",
                          2000};
        DiagSetConfig(config);
        const std::string path = m_dir + "/NetworkDiag.log";
        const std::u16string wide(path.begin(), path.end());
        return DiagRun(wide.c_str(), nullptr, cancel, nullptr);
    }
    int m_listener = -1;
    uint16_t m_port = 0;
    std::string m_dir;
    std::u16string m_host;
};

TEST_F(DiagRunTest, TheReportHasEveryTestWithWindowsLineEnds) {
    ASSERT_EQ(Run(nullptr), 1u);
    const std::string report = Report();
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1))
        ASSERT_EQ(report[at - 1], '\r') << at;
    const std::string connected =
        "127.0.0.1:" + std::to_string(m_port) + " - connect succeeded";
    EXPECT_NE(report.find(connected), std::string::npos) << report;
    EXPECT_NE(report.find("nowhere.test - address lookup failed"), std::string::npos);
    EXPECT_NE(report.find("= Tracing network paths\r\n"), std::string::npos);
    EXPECT_NE(report.find("Test complete\r\n<EOF>\r\n"), std::string::npos);
}

TEST_F(DiagRunTest, CancellingStopsAfterTheTestUnderWay) {
    static std::atomic<int> s_asks;
    s_asks = 0;
    ASSERT_EQ(Run([] { return ++s_asks > 1; }), 1u);
    const std::string report = Report();
    EXPECT_NE(report.find("= Gathering adapter settings"), std::string::npos);
    EXPECT_EQ(report.find("= Checking server connectivity"), std::string::npos);
    EXPECT_NE(report.find("Test canceled\r\n<EOF>\r\n"), std::string::npos);
}

} // namespace
