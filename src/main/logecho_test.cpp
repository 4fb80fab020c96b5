// The log echo: one line per message, whole, and nothing once stopped.
#include "main/logecho.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/rtl/log.h"

namespace {

TEST(MainLogEchoTest, FormatsOneLinePerMessage) {
    struct Case {
        uint32_t severity;
        const char16_t* text;
        const char* line;
    } cases[] = {
        {LOG_ERROR, u"missing service: x", "qv log error: missing service: x\n"},
        {LOG_INFO, u"two\r\nlines", "qv log info: two  lines\n"},
        {LOG_DEBUG, u"\u00e9t\u00e9", "qv log debug: \xc3\xa9t\xc3\xa9\n"},
        {77, nullptr, "qv log other: \n"},
    };
    // Severity 77 has no name of its own and falls to "other", and its null text counts as an
    // empty message.
    for (const Case& c : cases) {
        char line[256];
        const unsigned bytes = MainLogEchoFormat(line, sizeof line, c.severity, c.text);
        EXPECT_EQ(std::string(line, bytes), c.line);
    }
}

TEST(MainLogEchoTest, ALongMessageIsCutToTheBuffer) {
    // The prefix "qv log info: " takes 13 of the 100 bytes, so 500 letters cannot fit.
    std::u16string text(500, u'a');
    char line[100];
    const unsigned bytes = MainLogEchoFormat(line, sizeof line, LOG_INFO, text.c_str());
    // Strictly less, because the terminator at line[bytes] must lie inside the buffer too.
    ASSERT_LT(bytes, sizeof line);
    EXPECT_EQ(line[bytes - 1], '\n');
    EXPECT_EQ(line[bytes], 0);
}

TEST(MainLogEchoTest, EchoesIntoTheFdUntilStopped) {
    int fds[2];
    // Non-blocking, so that a missing echo fails the read instead of hanging the test.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    MainLogEchoToFd(fds[1]);
    LogMsg(LOG_ERROR, "echo test %d", 1);
    MainLogEchoToFd(-1);
    LogMsg(LOG_ERROR, "echo test %d", 2);
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    // Closed before the assertion, which would leave the test early and leak both ends.
    close(fds[0]);
    close(fds[1]);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, size_t(n)), "qv log error: echo test 1\n");
}

} // namespace
