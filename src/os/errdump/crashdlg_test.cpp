#include "os/errdump/crashdlg.h"

#include "os/errdump/errdump.h"
#include "os/errdump/mail_test_util.h"
#include "platform/window/console.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace crashdlgtest {

using errmailtest::CSilentPeer;

// The dialog on a console whose input the test types ahead and whose output it reads back.
class ConsoleCrashDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(m_in), 0);
        m_out = memfd_create("dialog", 0);
        ASSERT_GE(m_out, 0);
        m_report.assign(64 * 1024, 0);
        const std::string text = "*--> Crash <--*\r\nAssertion: ready\r\nREPORT-BODY\r\n";
        std::copy(text.begin(), text.end(), m_report.begin());
        m_info = {"qv", "Assertion", "main/main.cpp", 5, uint32_t(m_report.size()),
                  m_report.data()};
    }
    void TearDown() override {
        ErrSetMailSettings(nullptr);
        ErrSetDialogText(8, "Cancel send:%u");
        for (int fd : {m_in[0], m_in[1], m_out})
            if (fd >= 0)
                close(fd);
    }
    void Configure(uint16_t port) {
        m_server = "127.0.0.1:" + std::to_string(port);
        const ErrMailSettings settings = {m_server.c_str(), "bugs@qv.test", "noreply@qv.test",
                                          "qv.test"};
        ErrSetMailSettings(&settings);
    }
    // Types ahead; with `endInput` the input ends after it (the close command).
    ErrDialogResult Run(const std::string& typed, bool endInput, uint32_t deadlineMs = 60000) {
        Type(typed);
        if (endInput) {
            close(m_in[1]);
            m_in[1] = -1;
        }
        ConConsole console;
        ConOpenFds(&console, m_in[0], m_out);
        return ErrCrashDialogRun(&console, &m_info, deadlineMs);
    }
    void Type(const std::string& typed) {
        EXPECT_EQ(write(m_in[1], typed.data(), typed.size()), ssize_t(typed.size()));
    }
    std::string Shown() {
        struct stat info;
        EXPECT_EQ(fstat(m_out, &info), 0);
        std::string out(size_t(info.st_size), '\0');
        EXPECT_EQ(pread(m_out, out.data(), out.size(), 0), ssize_t(out.size()));
        return out;
    }

    int m_in[2] = {-1, -1};
    int m_out = -1;
    std::vector<char> m_report;
    ErrCrashDialogInfo m_info;
    std::string m_server;
};

TEST_F(ConsoleCrashDialogTest, DetailsReplyBoxAndNotesBeforeDontSend) {
    EXPECT_EQ(Run("3\n4\n5\nfirst note\nsecond\n\n9\n2\n", true), ERR_DIALOG_CLOSED);
    const std::string shown = Shown();
    EXPECT_NE(shown.find("*** qv ***"), std::string::npos);
    // Mnemonic markers are not shown.
    EXPECT_NE(shown.find("1) Send report to Halcyra"), std::string::npos);
    EXPECT_EQ(shown.find("&"), std::string::npos);
    EXPECT_NE(shown.find("REPORT-BODY"), std::string::npos);
    // Shown once, the details choice is gone; the reply box was unchecked.
    const size_t details = shown.find("REPORT-BODY");
    EXPECT_EQ(shown.find("3) Show details", details), std::string::npos);
    EXPECT_NE(shown.find("[ ] Include email reply address", details), std::string::npos);
    EXPECT_NE(shown.find("first note\r\nsecond"), std::string::npos);
}

TEST_F(ConsoleCrashDialogTest, DetailsShowNoTerminalControlCharacters) {
    // A log line in the report carrying a terminal command (set the title, clear the screen).
    const std::string text = "Error Logs\r\nname \x1b]0;owned\x07 \x1b[2J\x7f\x08"
                             "end\tok\r\n";
    std::copy(text.begin(), text.end(), m_report.begin());
    EXPECT_EQ(Run("3\n2\n", true), ERR_DIALOG_CLOSED);
    const std::string shown = Shown();
    for (char control : {'\x1b', '\x07', '\x7f', '\x08'})
        EXPECT_EQ(shown.find(control), std::string::npos) << int(control);
    EXPECT_NE(shown.find("Error Logs\r\nname  ]0;owned   [2J  end\tok\r\n"), std::string::npos);
}

TEST_F(ConsoleCrashDialogTest, NotesOfMalformedCharactersStayWithinTheirBuffer) {
    // Lines of one lead byte and hundreds of continuation bytes: no character is taken as
    // longer than four bytes, so 512 characters never outgrow the notes.
    const std::string malformed = "a" + std::string(900, '\x80');
    std::string typed = "5\n";
    for (int i = 0; i < 6; ++i)
        typed += malformed + "\n";
    EXPECT_EQ(Run(typed + "\n2\n", true), ERR_DIALOG_CLOSED);
    const std::string shown = Shown();
    const size_t start = shown.find("     a");
    ASSERT_NE(start, std::string::npos);
    const size_t end = shown.find("\n> ", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start - 5, size_t(512 * 4));
    EXPECT_GE(end - start - 5, size_t(512));
}

TEST_F(ConsoleCrashDialogTest, SendingMailsTheNotesFromTheFixedSenderWhenUnchecked) {
    ErrSetReportSender(u"player@example.org");
    errmailtest::CSmtpPeer peer(errmailtest::PeerScript{});
    Configure(peer.Port());
    EXPECT_EQ(Run("5\nit froze\n\n4\n\n", false), ERR_DIALOG_SENT);
    const std::string& mail = peer.Received();
    EXPECT_NE(mail.find("Subject: Error:Assertion qv (main.cpp:5) (notes)"), std::string::npos);
    EXPECT_NE(mail.find("REPORT-BODY"), std::string::npos);
    EXPECT_NE(mail.find("Email from <--*\r\nnoreply@qv.test"), std::string::npos);
    EXPECT_NE(mail.find("User notes:\r\nit froze"), std::string::npos);
    EXPECT_NE(Shown().find("Your error log has been sent to Halcyra."), std::string::npos);
    ErrSetReportSender(u"");
}

TEST_F(ConsoleCrashDialogTest, FailedSendIsNotRetried) {
    // No mail settings: the send fails at once; the dialog stays, without send or cancel.
    EXPECT_EQ(Run("1\n1\n2\n\n", true), ERR_DIALOG_SEND_FAILED);
    const std::string shown = Shown();
    const size_t failed = shown.find("An error prevented your email from being sent");
    ASSERT_NE(failed, std::string::npos);
    EXPECT_EQ(shown.find("1) Send", failed), std::string::npos);
    EXPECT_EQ(shown.find("2) Don't send", failed), std::string::npos);
}

TEST_F(ConsoleCrashDialogTest, SendThatTimesOutLeavesTheDialogOpen) {
    // A server that never answers: the countdown (a hostile format is not used) runs out,
    // and the dialog waits to be closed.
    CSilentPeer silent;
    Configure(silent.Port());
    ErrSetDialogText(8, "%s%n");
    std::thread closer([this] {
        while (Shown().find("An error prevented") == std::string::npos)
            std::this_thread::yield();
        Type("\n");
    });
    EXPECT_EQ(Run("1\n", false, 300), ERR_DIALOG_SEND_FAILED);
    closer.join();
    const std::string shown = Shown();
    EXPECT_NE(shown.find("Cancel send:1"), std::string::npos);
    EXPECT_NE(shown.find("An error prevented"), std::string::npos);
}

TEST_F(ConsoleCrashDialogTest, SendAgainDuringTheSendClosesTheDialog) {
    CSilentPeer silent;
    Configure(silent.Port());
    EXPECT_EQ(Run("1\n1\n", false), ERR_DIALOG_SEND_STOPPED);
    EXPECT_NE(Shown().find("Cancel send:60"), std::string::npos);
}

} // namespace crashdlgtest
