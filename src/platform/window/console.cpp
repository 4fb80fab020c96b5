/*
 * Moves lines of text between a dialog and a pair of file descriptors. Opening fills a ConConsole,
 * which then carries the state between calls: the descriptors, the bytes read but not yet
 * returned, and the flags for an ended input and a half-skipped line. ConReadLine serves lines out
 * of that buffer first and polls for more bytes only when it holds no complete line. Both forms of
 * ConWriteVisible end in ConWrite, which loops until the text is out.
 */
#include "platform/window/console.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace wndconsole {

std::atomic<bool> s_terminalAllowed{false};

// Copies a line out of the buffer: cut at a UTF-8 character boundary, control characters
// made blanks, the line end left out.
void TakeLine(ConConsole* console, size_t length, size_t consumed, char* line, size_t capacity) {
    size_t n = length;
    if (n > 0 && console->buffer[n - 1] == '\r')
        --n;
    if (n > capacity - 1) {
        n = capacity - 1;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the
        // character's first byte. With "a\xc3\xa9z" and a capacity of 3, n starts at 2, sees 0xA9,
        // drops to 1, and the line is "a".
        while (n > 0 && (uint8_t(console->buffer[n]) & 0xC0) == 0x80)
            --n;
    }
    for (size_t i = 0; i < n; ++i) {
        const char c = console->buffer[i];
        line[i] = (uint8_t(c) < 0x20 && c != '\t') || c == 0x7F ? ' ' : c;
    }
    line[n] = 0;
    std::memmove(console->buffer, console->buffer + consumed, console->buffered - consumed);
    console->buffered -= consumed;
}

} // namespace wndconsole
using namespace wndconsole;

void ConAllowTerminal(bool allow) {
    s_terminalAllowed.store(allow);
}

bool ConOpenTerminal(ConConsole* console) {
    *console = ConConsole{};
    if (!s_terminalAllowed.load() || !isatty(STDIN_FILENO))
        return false;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    console->in = fd;
    console->out = fd;
    console->owned = true;
    return true;
}

void ConOpenFds(ConConsole* console, int in, int out) {
    *console = ConConsole{};
    console->in = in;
    console->out = out;
}

void ConClose(ConConsole* console) {
    if (console->owned && console->in >= 0)
        close(console->in);
    // A terminal uses one descriptor for both directions, and it must be closed only once.
    if (console->owned && console->out >= 0 && console->out != console->in)
        close(console->out);
    console->in = console->out = -1;
    console->owned = false;
}

bool ConWrite(ConConsole* console, const char* text) {
    if (console->out < 0)
        return false;
    size_t left = std::strlen(text);
    while (left) {
        // write may take only part of the text, so the loop goes on from the first byte not taken.
        // After a failure some of the text may already be out.
        const ssize_t n = write(console->out, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        left -= size_t(n);
    }
    return true;
}

bool ConWriteVisible(ConConsole* console, const char* text) {
    return ConWriteVisible(console, text, strlen(text));
}

bool ConWriteVisible(ConConsole* console, const char* text, size_t length) {
    char piece[256];
    while (length) {
        size_t n = 0;
        for (; n < sizeof piece - 1 && n < length && text[n]; ++n) {
            const uint8_t c = uint8_t(text[n]);
            piece[n] =
                (c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F ? ' ' : char(c);
        }
        piece[n] = 0;
        if (!ConWrite(console, piece))
            return false;
        // Stopping short of both the piece size and the length means that the loop met a
        // terminator. One that falls right after a full piece of 255 bytes is found on the next
        // round, with n at 0.
        if (n < sizeof piece - 1 && n < length)
            break; // a terminator inside the length
        text += n;
        length -= n;
    }
    return true;
}

int64_t ConNowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

ConReadResult ConReadLine(ConConsole* console, char* line, size_t capacity, int32_t timeoutMs) {
    if (!capacity)
        return CON_READ_CLOSED;
    line[0] = 0;
    const int64_t deadline = timeoutMs < 0 ? 0 : ConNowMs() + timeoutMs;
    for (;;) {
        void* end = std::memchr(console->buffer, '\n', console->buffered);
        if (end && console->dropping) {
            // The end of a cut line has arrived: everything up to it goes, and the search starts
            // again on what follows.
            const size_t skip = size_t(static_cast<char*>(end) - console->buffer) + 1;
            std::memmove(console->buffer, console->buffer + skip, console->buffered - skip);
            console->buffered -= skip;
            console->dropping = false;
            continue;
        }
        if (end) {
            const size_t length = size_t(static_cast<char*>(end) - console->buffer);
            TakeLine(console, length, length + 1, line, capacity);
            return CON_READ_LINE;
        }
        if (console->buffered == sizeof console->buffer) {
            // A line longer than the buffer: give its start, skip the rest.
            const bool give = !console->dropping;
            if (give)
                TakeLine(console, console->buffered, 0, line, capacity);
            console->buffered = 0;
            // The bytes up to the next line end belong to the line already given, so they are
            // discarded, over several reads if need be.
            console->dropping = true;
            if (give)
                return CON_READ_LINE;
        }
        // Reached only when the buffer holds no complete line, so lines that came before the end
        // of input are still given one by one. An unfinished last line counts as a line, unless it
        // is the tail of a cut one.
        if (console->closed || console->in < 0) {
            if (console->buffered && !console->dropping) {
                TakeLine(console, console->buffered, console->buffered, line, capacity);
                return CON_READ_LINE;
            }
            console->buffered = 0;
            return CON_READ_CLOSED;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            const int64_t left = deadline - ConNowMs();
            wait = left > 0 ? int(left) : 0;
        }
        pollfd fd = {console->in, POLLIN, 0};
        const int ready = poll(&fd, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            console->closed = true;
            continue;
        }
        if (ready == 0) {
            // The clock decides, not poll: a wake-up before the deadline goes round again with the
            // time left. A limit of 0 still polls once, so input already waiting is read.
            if (timeoutMs >= 0 && ConNowMs() >= deadline)
                return CON_READ_TIMEOUT;
            continue;
        }
        const ssize_t n = read(console->in, console->buffer + console->buffered,
                               sizeof console->buffer - console->buffered);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            console->closed = true;
        else
            console->buffered += size_t(n);
    }
}
