// The network diagnostic: runs the network tests that this system offers one after another on
// a worker thread (the machine's addresses, its connections, its address as the world sees
// it, a connect to each of the game's servers, a route trace) and writes what they found
// into a text report with "\r\n" line ends. Tools are run by absolute path with an argument
// vector, never through a shell, and every wait is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t DIAG_TESTS = 5;
constexpr uint32_t DIAG_PORTS[] = {7130, 80};
constexpr uint32_t DIAG_WAIT_MS = 10000;
// The most of an address-echo answer that is read.
constexpr size_t DIAG_HTTP_MAX_BYTES = 65536;

const char16_t* DiagGetLogFileName();

// Where the probes go: the hosts of the connect test (the diagnostic server, a file server,
// an authentication server, a partner gateway), the route-trace target and the address-echo
// web page. Names may carry ":port"; null entries take the server network's names (diag1,
// file1, auth1; no gateway; diag1 for the trace and the echo).
struct DiagConfig {
    const char16_t* connectHosts[4];
    const char16_t* traceHost;
    uint32_t toolWaitMs; // longest run of one tool before it is ended
    const char16_t* echoHost;
    uint32_t echoWaitMs; // longest wait for the echo page's answer (0: DIAG_WAIT_MS)
};
void DiagSetConfig(const DiagConfig& config);

// Runs every test and writes the report; 1 when it was written. `progress` (may be null)
// hears each test's start and end; `cancel` (may be null) is polled between steps and during
// waits, and ends the run early with "Test canceled".
using DiagProgressProc = void (*)(uint32_t test, bool done, void* context);
uint32_t DiagRun(const char16_t* reportPath, DiagProgressProc progress, bool (*cancel)(),
                 void* context);
// The program's entry: runs the tests and writes the report. With windows, a dialog shows
// each test's progress and a button that cancels the run and, at the end, opens the report;
// without, the progress goes to the log.
int DiagRunDialog(const char16_t* reportPath);
// Tests: a hook that sees the dialog (and its button state: 0 cancel, 1 cancelling, 2 view)
// at each round, and what opens the report (null: the desktop's viewer).
class DlgBase;
using DiagDialogHook = void (*)(DlgBase* dialog, uint32_t buttonState);
void DiagSetDialogHookForTest(DiagDialogHook hook, void (*view)(const char16_t* path));

// The text between "<body>" and the first "</body>" after it of a web answer; false when
// either is missing.
bool DiagHttpBody(const char* data, size_t bytes, std::string* body);

// The executor: runs one tool by absolute path with its arguments and appends "*--> cmd <--*",
// its output and, on a nonzero exit, "'cmd' exit code N" to `out`. Tools that are not there
// write one line saying so. Exposed for tests.
void DiagRunTool(const char* path, const char* const* args, uint32_t waitMs, bool (*cancel)(),
                 std::string* out);
