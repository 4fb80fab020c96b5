// The crash dialog on a text console: the explanation, the send and don't-send choices, the
// reply-address box, the player's notes and the report itself on request. Sending mails the
// report (ErrMailReport) and counts down on the send choice; pressing send again stops it.
#pragma once

#include "os/errdump/errdump.h"

#include <cstdint>

struct ConConsole;

// How a dialog ended.
enum ErrDialogResult : uint32_t {
    ERR_DIALOG_CLOSED = 0,      // don't send, or closed before sending
    ERR_DIALOG_SENT = 1,        // the report was mailed
    ERR_DIALOG_SEND_FAILED = 2, // the send failed or timed out; closed after that
    ERR_DIALOG_SEND_STOPPED = 3 // closed while the send was running
};

// The crash dialog procedure for ErrReportInstall: shown on the controlling terminal when
// ConOpenTerminal gives it; else nothing is shown.
void ErrCrashDialogConsole(const ErrCrashDialogInfo* info);
// Runs the dialog on a console; the send gives up after `deadlineMs`.
ErrDialogResult ErrCrashDialogRun(ConConsole* console, const ErrCrashDialogInfo* info,
                                  uint32_t deadlineMs);
