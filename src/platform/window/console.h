// A text console for the dialogs that cannot wait for a drawn window (the crash dialog, the
// install folder dialog): lines of text out, lines of text in, with a time limit on reading.
// By default the controlling terminal; a program started without one shows no such dialog.
// Only read(2), write(2) and poll(2) are used after opening, so a console may be used from
// a crash report.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t CON_BUFFER_BYTES = 1024;

struct ConConsole {
    int in = -1;
    int out = -1;
    bool owned = false;    // the descriptors are closed by ConClose
    bool closed = false;   // the input has ended
    bool dropping = false; // the rest of a cut line is being skipped
    size_t buffered = 0;
    char buffer[CON_BUFFER_BYTES];
};

// Opens the controlling terminal; false when the process has none, when its standard input
// is not that terminal (started from a desktop, input redirected) or when the program has not
// allowed terminal dialogs (only the program itself does: test runs never ask a terminal).
bool ConOpenTerminal(ConConsole* console);
void ConAllowTerminal(bool allow);
// A console over descriptors the caller keeps (tests, pipes).
void ConOpenFds(ConConsole* console, int in, int out);
void ConClose(ConConsole* console);

// Writes all of the text; false when the console cannot take it.
bool ConWrite(ConConsole* console, const char* text);
// Writes text that may carry outside bytes (log lines, notes, file names): control characters
// other than line ends and tabs become blanks, so that none acts as a terminal command.
bool ConWriteVisible(ConConsole* console, const char* text);
// The same for at most length bytes (up to a terminator).
bool ConWriteVisible(ConConsole* console, const char* text, size_t length);

// Milliseconds of the monotonic clock, for the dialogs' time limits.
int64_t ConNowMs();

enum ConReadResult : uint32_t {
    CON_READ_LINE = 0,
    CON_READ_TIMEOUT = 1,
    CON_READ_CLOSED = 2,
};
// Reads one line without its end ("\n" or "\r\n") into `line`, waiting at most `timeoutMs`
// (negative: no limit). A line longer than the buffer is cut at a character boundary and the
// rest of it dropped; control characters other than tabs become blanks.
ConReadResult ConReadLine(ConConsole* console, char* line, size_t capacity, int32_t timeoutMs);
