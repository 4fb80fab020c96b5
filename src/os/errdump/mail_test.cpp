/*
 * Runs the mailer against a scripted server on loopback and compares what arrives with what SMTP
 * expects. Each test builds a peer, points the global mail settings at its port and sends a
 * prepared report, mostly inline, so that the exit code is ready on return. Settings, timeout and
 * reply address are process-wide, which is why the fixture resets them after each test. The
 * threaded test covers polling and stopping, and a last test, apart from the fixture, checks that
 * an assertion reaches the installed crash dialog.
 */
#include "os/errdump/errdump.h"
#include "os/errdump/mail_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using errmailtest::CSmtpPeer;
using errmailtest::PeerScript;

class MailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ErrSetReportSender(u"player@example.org");
        // The mailer builds its job at the end of this buffer, so it must be much larger than the
        // text. The line ".hidden" is there to exercise the dot doubling.
        m_report.assign(64 * 1024, 'R');
        const std::string text = "*--> Crash <--*\r\nAssertion: x\r\n.hidden\r\n";
        std::copy(text.begin(), text.end(), m_report.begin());
        m_report[text.size()] = 0;
    }
    void TearDown() override {
        ErrSetMailSettings(nullptr);
        ErrSetMailTimeoutForTest(0);
        ErrSetReportSender(u"");
    }
    void Configure(uint16_t port, const char* recipients = "bugs@qv.test") {
        m_server = "127.0.0.1:" + std::to_string(port);
        const ErrMailSettings settings = {m_server.c_str(), recipients, "noreply@qv.test",
                                          "qv.test"};
        ErrSetMailSettings(&settings);
    }
    uint32_t Mail(const char* notes, bool includeReply = true) {
        // Neither result the mailer gives, so a 0 or 1 afterwards proves that it was written.
        uint32_t exitCode = 7;
        EXPECT_EQ(ErrMailReport("qv", 0, "Assertion", "src/base/rtl/array.h", 53, notes,
                                uint32_t(m_report.size()), m_report.data(), true, includeReply,
                                &exitCode),
                  nullptr);
        return exitCode;
    }

    std::string m_server;
    std::vector<char> m_report;
};

TEST_F(MailTest, FullDialogueSendsTheReport) {
    PeerScript script;
    // Two continuation lines come first; the dialogue must wait for "220 " before it says helo.
    script.greeting = "220-first line\r\n220-second\r\n220 ready\r\n";
    CSmtpPeer peer(script);
    Configure(peer.Port(), "bugs@qv.test; dev@qv.test");
    EXPECT_EQ(Mail("it broke"), 0u);
    // The peer's port is not 25, so the byte 0x08 comes first. The blank after ';' stays in the To
    // line but not in the rcpt command.
    const std::string want = "\x08"
                             "helo qv.test\r\n"
                             "mail from:<noreply@qv.test>\r\n"
                             "rcpt to:<bugs@qv.test>\r\n"
                             "rcpt to:<dev@qv.test>\r\n"
                             "data\r\n"
                             "From: noreply@qv.test <noreply@qv.test>\r\n"
                             "To: bugs@qv.test; dev@qv.test\r\n"
                             "Subject: Error:Assertion qv (array.h:53) (notes)\r\n"
                             "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                             "\r\n"
                             "*--> Crash <--*\r\nAssertion: x\r\n..hidden\r\n"
                             "\r\n*--> Email from <--*\r\n"
                             "player@example.org\r\n\r\n"
                             "User notes:\r\nit broke\r\n"
                             "\r\n.\r\n"
                             "quit\r\n";
    EXPECT_EQ(peer.Received(), want);
}

TEST_F(MailTest, EmptyNotesAndNoReplyAddress) {
    CSmtpPeer peer({});
    Configure(peer.Port());
    EXPECT_EQ(Mail("", false), 0u);
    const std::string& got = peer.Received();
    EXPECT_NE(got.find("Subject: Error:Assertion qv (array.h:53)\r\n"), std::string::npos);
    // The sender's address stands in for the reply address, and the empty notes add nothing before
    // the closing dot.
    EXPECT_NE(got.find("*--> Email from <--*\r\nnoreply@qv.test\r\n\r\n\r\n.\r\n"),
              std::string::npos);
}

TEST_F(MailTest, ClosingAfterTheMessageStillCountsAsSent) {
    PeerScript script;
    script.closeAfterMessage = true;
    CSmtpPeer peer(script);
    Configure(peer.Port());
    EXPECT_EQ(Mail("n"), 0u);
}

TEST_F(MailTest, RefusalsAndClosesBeforeTheMessageFail) {
    {
        PeerScript script;
        script.rcptReply = "550 no such user\r\n";
        CSmtpPeer peer(script);
        Configure(peer.Port());
        EXPECT_EQ(Mail("n"), 1u);
    }
    {
        PeerScript script;
        script.closeAtGreeting = true;
        CSmtpPeer peer(script);
        Configure(peer.Port());
        EXPECT_EQ(Mail("n"), 1u);
    }
}

TEST_F(MailTest, OverlongReplyLinesAreSkippedInBoundedPieces) {
    PeerScript script;
    // The first line has 5006 bytes against a buffer of 1460: three full buffers are dropped, then
    // the last 626 bytes up to the line break.
    script.greeting = "220-" + std::string(5000, 'x') + "\r\n220 ready\r\n";
    CSmtpPeer peer(script);
    Configure(peer.Port());
    EXPECT_EQ(Mail("n"), 0u);
    // 14 bytes: the 0x08, "helo " with 5, "qv.test" with 7 and the CR.
    EXPECT_EQ(peer.Received().substr(0, 14), "\x08helo qv.test\r");
}

TEST_F(MailTest, NothingIsSentWithoutSettings) {
    EXPECT_FALSE(ErrMailEnabled());
    EXPECT_EQ(Mail("n"), 1u);
    // Settings that could inject commands are refused.
    const ErrMailSettings bad = {"127.0.0.1:2525", "a@b\r\nrcpt to:<c@d>", "x@y", "y"};
    ErrSetMailSettings(&bad);
    EXPECT_FALSE(ErrMailEnabled());
    const ErrMailSettings badPort = {"127.0.0.1:99999", "a@b", "x@y", "y"};
    ErrSetMailSettings(&badPort);
    EXPECT_FALSE(ErrMailEnabled());
}

TEST_F(MailTest, ThreadedSenderIsPolledAndClosed) {
    CSmtpPeer peer({});
    Configure(peer.Port());
    HErrMailSender sender =
        ErrMailReport("qv", 0, "Exception", "crash", 1085, "", uint32_t(m_report.size()),
                      m_report.data(), false, true, nullptr);
    ASSERT_NE(sender, nullptr);
    // Has to come before the close, which would otherwise stop the sender in the middle of its
    // dialogue.
    peer.Received();      // the peer ends after "quit"
    ErrMailClose(sender); // waits for the thread
    // A second sender stopped while it waits for a reply.
    PeerScript silent;
    // An empty greeting sends nothing, so the sender stays in its first wait until ErrMailClose
    // shuts the socket down. That also ends the peer's recv and lets its destructor join.
    silent.greeting = "";
    CSmtpPeer quiet(silent);
    Configure(quiet.Port());
    sender = ErrMailReport("qv", 0, "Exception", "crash", 1085, "", uint32_t(m_report.size()),
                           m_report.data(), false, true, nullptr);
    ASSERT_NE(sender, nullptr);
    uint32_t exitCode = 9;
    // The sender may or may not have finished, but it cannot have succeeded.
    EXPECT_FALSE(ErrMailPoll(sender, &exitCode) && exitCode == 0);
    ErrMailClose(sender);
}

} // namespace

namespace {

void PrintingDialog(const ErrCrashDialogInfo* info) {
    // Writes to stderr because the death test matches its pattern there. The precision 15 is
    // exactly the length of "*--> Crash <--*".
    std::fprintf(stderr, "dialog %s %s %u [%.15s]\n", info->kind, info->file, info->line,
                 info->reportText);
}

TEST(CrashDialogTest, AssertionReportRunsTheInstalledDialog) {
    static const ErrReportProcs procs = {
        .logLines = ErrReportDefaultProcs()->logLines,
        .crashDialog = PrintingDialog,
        .gameContext = nullptr,
    };
    ErrReportInstall(&procs);
    // The report ends the process, so it runs in a child; the parent only checks the exit code and
    // the output.
    EXPECT_EXIT(ErrAssertReport("ready", "main/main.cpp", 5), testing::ExitedWithCode(1),
                "dialog Assertion main/main.cpp 5 \\[\\*--> Crash <--\\*\\]");
    ErrReportInstall(nullptr);
}

} // namespace
