// Settings that point the client at servers of its own on this machine (the loopback world):
// the key-exchange block of those servers, the log-in library stand-in's account, the
// authentication server's address and a resolver that answers every host name with one
// loopback address (127.0.0.0/8: nothing else is taken). Read from the file that QV_LOOPBACK
// names, written by those servers.
#pragma once

#include <cstdint>

constexpr const char* MAIN_LOOPBACK_ENV = "QV_LOOPBACK";

// Reads the file QV_LOOPBACK names, when set, and applies it. A file that is missing, not
// the user's own, readable or writable by others or malformed is refused as a whole with a log line and a
// line on standard error; false then, and nothing is changed.
bool MainLoopbackApply();

// Parses and applies the settings text; false (nothing changed) when it is malformed.
bool MainLoopbackApplyText(const char* text, uint32_t bytes);

// Tests: restores the built-in key block, an empty portal and the system resolver.
void MainLoopbackResetForTest();
