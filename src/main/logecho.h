// The log's lines on standard error, for runs that watch them (the loopback world's end-to-end
// tests): the program writes no log file of its own. Off unless QV_LOG_STDERR is 1.
#pragma once

#include <cstdint>

constexpr const char* MAIN_LOG_ECHO_ENV = "QV_LOG_STDERR";

// Adds the echo's log handler when QV_LOG_STDERR is 1; stopping removes it.
void MainLogEchoStart();
void MainLogEchoStop();

// Tests: echoes into `fd` (-1 stops) whatever the environment says.
void MainLogEchoToFd(int fd);

// One message as one line: "qv log <severity>: <text>\n" in UTF-8, line breaks and other control
// characters of the text as blanks, cut to fit `bytes` (at least 64). The bytes written.
unsigned MainLogEchoFormat(char* dest, unsigned bytes, uint32_t severity, const char16_t* text);
