/*
 * Drives the report mailer against a small SMTP server on loopback and compares what the server
 * received with the expected dialogue. Each test describes the server's behaviour in a PeerScript,
 * starts a CSmtpPeer on its own thread, points the mail settings at the peer's port and sends a
 * prepared report. The peer serves one connection, and its record may be read only once its thread
 * has ended, which Received waits for. The fixture resets the mail settings after each test
 * because they outlive the fixture object. A last test, apart from the mailer, checks that an
 * assertion report calls the installed dialog.
 */
#include "base/os/errdump/errdump.h"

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

// A scripted SMTP server on loopback: it answers each command line by its verb, and records
// every byte it received.
struct PeerScript {
    // Sent as it stands, so it can hold several lines; an empty text leaves the client waiting for
    // a greeting.
    std::string greeting = "220 mail.test ready\r\n";
    // A reply that starts with 5 also makes the peer close the connection.
    std::string rcptReply = "250 ok\r\n";
    // Closes straight after the message is acknowledged, without waiting for "quit".
    bool closeAfterMessage = false;
    // The greeting is still sent before the connection is closed.
    bool closeAtGreeting = false;
};

class CSmtpPeer {
  public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so a client may connect before Serve reaches
    // accept; the connection waits in the queue.
    explicit CSmtpPeer(PeerScript script) : m_script(std::move(script)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listen, 1), 0);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CSmtpPeer() {
        ::shutdown(m_listen, SHUT_RDWR); // a peer nobody connected to stops waiting
        // The thread has to end before the socket is closed, because Serve may still be using the
        // descriptor. If a client is connected, this waits until that session is over.
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }
    // Everything received; valid after Join.
    const std::string& Received() {
        // Joining makes the thread's writes to m_received visible here and rules out a race. It
        // blocks until the session ends; a second call finds nothing to join and returns at once.
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

  private:
    void Serve() {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        SendAll(fd, m_script.greeting);
        if (m_script.closeAtGreeting) {
            ::close(fd);
            return;
        }
        bool inData = false;
        // Offset of the first received byte not yet handled as part of a whole line. A line split
        // over two recv calls stays unhandled until its line end arrives.
        size_t scanned = 0;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_received.append(buffer, size_t(n));
            size_t nl;
            while ((nl = m_received.find("\r\n", scanned)) != std::string::npos) {
                std::string line = m_received.substr(scanned, nl - scanned);
                scanned = nl + 2;
                // The client sends a byte 8 ahead of its first command. It is removed only from
                // this copy so that the verb can be matched; m_received keeps it.
                if (!line.empty() && line[0] == '\x08')
                    line.erase(0, 1);
                // Message lines get no reply and are not read as commands, so a report line such
                // as "quit" cannot end the session. Only a line holding a single dot ends the
                // message; "..hidden" does not.
                if (inData) {
                    if (line == ".") {
                        inData = false;
                        SendAll(fd, "250 queued\r\n");
                        if (m_script.closeAfterMessage) {
                            ::close(fd);
                            return;
                        }
                    }
                    continue;
                }
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test.
                if (line.rfind("helo ", 0) == 0 || line.rfind("mail from:", 0) == 0)
                    SendAll(fd, "250 ok\r\n");
                else if (line.rfind("rcpt to:", 0) == 0) {
                    SendAll(fd, m_script.rcptReply);
                    if (m_script.rcptReply[0] == '5') {
                        ::close(fd); // refused: the server ends the session
                        return;
                    }
                } else if (line == "data")
                    SendAll(fd, "354 go ahead\r\n"), inData = true;
                else if (line == "quit") {
                    SendAll(fd, "221 bye\r\n");
                    ::close(fd);
                    return;
                } else
                    SendAll(fd, "500 what\r\n");
            }
        }
        ::close(fd);
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test program.
    static void SendAll(int fd, const std::string& text) {
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

    PeerScript m_script;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::string m_received;
};

class MailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ErrSetReportSender(u"player@example.org");
        // The buffer is much larger than its text and is filled with R. The mailer is given the
        // full size, so reading past the terminator would put a run of R into the message and
        // break the exact comparison.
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
        // Kept in a member because the settings hold only a pointer to the text, which would
        // dangle if the string were local to this method.
        m_server = "127.0.0.1:" + std::to_string(port);
        const ErrMailSettings settings = {m_server.c_str(), recipients, "noreply@qv.test",
                                          "qv.test"};
        ErrSetMailSettings(&settings);
    }
    uint32_t Mail(const char* notes, bool includeReply = true) {
        // No test expects 7, so a call that leaves the exit code unset fails. With true ahead of
        // includeReply, the call hands back no sender and the outcome is ready on return.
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
    // A hyphen after the code marks a reply that goes on, so these three lines are one greeting.
    script.greeting = "220-first line\r\n220-second\r\n220 ready\r\n";
    CSmtpPeer peer(script);
    Configure(peer.Port(), "bugs@qv.test; dev@qv.test");
    EXPECT_EQ(Mail("it broke"), 0u);
    // The expected bytes show several rules at once. Each recipient in the list gets its own "rcpt
    // to", the subject keeps only the file name from the path and gains "(notes)" when notes are
    // given, and ".hidden" gets a second dot so that no report line can pass for the end of the
    // message.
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
    // The fixture did set a reply address, but with includeReply false the sender's own address
    // appears in its place.
    EXPECT_EQ(Mail("", false), 0u);
    const std::string& got = peer.Received();
    EXPECT_NE(got.find("Subject: Error:Assertion qv (array.h:53)\r\n"), std::string::npos);
    EXPECT_NE(got.find("*--> Email from <--*\r\nnoreply@qv.test\r\n\r\n\r\n.\r\n"),
              std::string::npos);
}

TEST_F(MailTest, ClosingAfterTheMessageStillCountsAsSent) {
    PeerScript script;
    script.closeAfterMessage = true;
    CSmtpPeer peer(script);
    Configure(peer.Port());
    // The peer had already acknowledged the message with 250, so the missing reply to "quit" does
    // not turn the result into a failure.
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
    // The first line is 5004 bytes before its line end, and the reply is complete only with the
    // second line.
    script.greeting = "220-" + std::string(5000, 'x') + "\r\n220 ready\r\n";
    CSmtpPeer peer(script);
    Configure(peer.Port());
    EXPECT_EQ(Mail("n"), 0u);
    // The 14 characters are the byte 8, the 12 of "helo qv.test" and the carriage return.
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
    // 99999 is above 65535, the highest TCP port.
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
    peer.Received();      // the peer ends after "quit"
    ErrMailClose(sender); // waits for the thread
    // A second sender stopped while it waits for a reply.
    PeerScript silent;
    silent.greeting = "";
    CSmtpPeer quiet(silent);
    Configure(quiet.Port());
    sender = ErrMailReport("qv", 0, "Exception", "crash", 1085, "", uint32_t(m_report.size()),
                           m_report.data(), false, true, nullptr);
    ASSERT_NE(sender, nullptr);
    uint32_t exitCode = 9;
    // The peer never greets, so success is the one outcome ruled out; a sender still running and
    // one that has already failed both pass.
    EXPECT_FALSE(ErrMailPoll(sender, &exitCode) && exitCode == 0);
    // Must come before quiet is destroyed: its destructor joins a thread that sits in recv until
    // the client's side of the connection closes.
    ErrMailClose(sender);
}

} // namespace

namespace {

// Writes to stderr because EXPECT_EXIT matches its pattern against the child's stderr. The limit
// of 15 characters is exactly the length of the "*--> Crash <--*" title.
void PrintingDialog(const ErrCrashDialogInfo* info) {
    std::fprintf(stderr, "dialog %s %s %u [%.15s]\n", info->kind, info->file, info->line,
                 info->reportText);
}

TEST(CrashDialogTest, AssertionReportRunsTheInstalledDialog) {
    // Only the dialog is replaced; the log lines procedure is taken from the default table.
    static const ErrReportProcs procs = {ErrReportDefaultProcs()->logLines, PrintingDialog};
    ErrReportInstall(&procs);
    EXPECT_EXIT(ErrAssertReport("ready", "qv/main/main.cpp", 5), testing::ExitedWithCode(1),
                "dialog Assertion qv/main/main.cpp 5 \\[\\*--> Crash <--\\*\\]");
    ErrReportInstall(nullptr);
}

} // namespace
