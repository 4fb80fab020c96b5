/*
 * Turns each log message into one UTF-8 line and writes it to the descriptor held in s_fd. Setting
 * a descriptor hooks the handler into the log and setting -1 unhooks it; the handler itself reads
 * s_fd again for each message.
 */
#include "main/logecho.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

std::atomic<int> s_fd{-1};

const char* SeverityName(uint32_t severity) {
    switch (severity) {
    case LOG_DEBUG: return "debug";
    case LOG_INFO: return "info";
    case LOG_ERROR: return "error";
    case LOG_CRITICAL: return "critical";
    default: return "other";
    }
}

void EchoHandler(uint32_t severity, const char16_t* text) {
    // Read once, so one line goes to one descriptor even if another thread swaps it; a message
    // that arrives during a stop finds -1.
    const int fd = s_fd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    // Up to three UTF-8 bytes per UTF-16 unit of the longest message, and the prefix.
    char line[LOG_TEXT_CHARS * 3 + 64];
    const unsigned bytes = MainLogEchoFormat(line, sizeof line, severity, text);
    // One write per line, so that lines of several threads do not interleave.
    for (unsigned done = 0; done < bytes;) {
        const ssize_t n = write(fd, line + done, bytes - done);
        if (n <= 0)
            return;
        // A short write goes on with the rest.
        done += unsigned(n);
    }
}

} // namespace

unsigned MainLogEchoFormat(char* dest, unsigned bytes, uint32_t severity, const char16_t* text) {
    const char* name = SeverityName(severity);
    unsigned at = 0;
    for (const char* p = "qv log "; *p;)
        dest[at++] = *p++;
    while (*name)
        dest[at++] = *name++;
    dest[at++] = ':';
    dest[at++] = ' ';
    // Room for the line break and the terminator.
    const unsigned textBytes = StrToUtf8(dest + at, text ? text : u"", bytes - at - 1);
    // Bytes of multi-byte characters are 0x80 or above, so they pass unchanged.
    for (unsigned i = at; i < at + textBytes; ++i)
        if (uint8_t(dest[i]) < 0x20 || dest[i] == 0x7F)
            dest[i] = ' ';
    at += textBytes;
    dest[at++] = '\n';
    dest[at] = 0;
    return at;
}

void MainLogEchoToFd(int fd) {
    // The handler changes only when the sign does: going from 3 to 5 does not add it twice.
    const int old = s_fd.exchange(fd, std::memory_order_acq_rel);
    if (old < 0 && fd >= 0)
        LogAddHandler(EchoHandler);
    else if (old >= 0 && fd < 0)
        LogRemoveHandler(EchoHandler);
}

void MainLogEchoStart() {
    const char* value = getenv(MAIN_LOG_ECHO_ENV);
    if (value && !std::strcmp(value, "1"))
        MainLogEchoToFd(STDERR_FILENO);
}

void MainLogEchoStop() {
    MainLogEchoToFd(-1);
}
