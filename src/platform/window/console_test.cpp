#include "platform/window/console.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// A console reading from a pipe the test writes into.
class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(m_in), 0);
        ASSERT_EQ(pipe(m_out), 0);
        ConOpenFds(&m_console, m_in[0], m_out[1]);
    }
    void TearDown() override {
        for (int fd : {m_in[0], m_in[1], m_out[0], m_out[1]})
            if (fd >= 0)
                close(fd);
    }
    void Type(const std::string& text) {
        ASSERT_EQ(write(m_in[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void EndInput() {
        close(m_in[1]);
        m_in[1] = -1;
    }
    std::string Line(size_t capacity = 64, ConReadResult expect = CON_READ_LINE) {
        char line[2048];
        EXPECT_EQ(ConReadLine(&m_console, line, capacity, 0), expect);
        return line;
    }

    int m_in[2] = {-1, -1};
    int m_out[2] = {-1, -1};
    ConConsole m_console;
};

TEST_F(ConsoleTest, LinesArriveWithoutTheirEndsAndControlsBlanked) {
    Type("first\r\nsec");
    EXPECT_EQ(Line(), "first");
    // Half a line is not a line yet.
    EXPECT_EQ(Line(64, CON_READ_TIMEOUT), "");
    Type("ond\x1b[A\tx\n\nlast");
    EXPECT_EQ(Line(), "second [A\tx");
    EXPECT_EQ(Line(), "");
    EndInput();
    EXPECT_EQ(Line(), "last"); // the end of input ends the last line
    EXPECT_EQ(Line(64, CON_READ_CLOSED), "");
    EXPECT_EQ(Line(64, CON_READ_CLOSED), "");
}

TEST_F(ConsoleTest, LongLinesAreCutAtACharacterAndTheRestDropped) {
    // "aé" cut to 3 bytes would split the two-byte character.
    Type("a\xc3\xa9z\nnext\n");
    EXPECT_EQ(Line(3), "a");
    EXPECT_EQ(Line(), "next");
    // A line longer than the console's own buffer gives its start and skips its rest.
    Type(std::string(3000, 'x') + "\nafter\n");
    EXPECT_EQ(Line(8), "xxxxxxx");
    EXPECT_EQ(Line(), "after");
}

TEST_F(ConsoleTest, WritesReachTheOutputAndTheTerminalNeedsPermission) {
    ASSERT_TRUE(ConWrite(&m_console, "hello\n"));
    char got[16] = {};
    ASSERT_EQ(read(m_out[0], got, sizeof got), 6);
    EXPECT_STREQ(got, "hello\n");
    ConConsole terminal;
    EXPECT_FALSE(ConOpenTerminal(&terminal)); // test programs never ask the terminal
}

} // namespace
