// Event logs named from the environment: QV_RECORD names a file that the session's events are
// recorded into, QV_PLAYBACK a recorded file to replay instead of a live session. No option
// names either; the loopback world's tests record a session and replay it this way.
#pragma once

constexpr const char* MAIN_RECORD_ENV = "QV_RECORD";
constexpr const char* MAIN_PLAYBACK_ENV = "QV_PLAYBACK";

// Sets the record and playback parameters from the variables that are set and not empty. A
// name too long for a parameter is refused with a log line (a cut name would be another file).
void MainEventLogVarsApply();
