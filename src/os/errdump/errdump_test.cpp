/*
 * Checks the error reports by provoking real failures and searching the Halcyra.log that results
 * for exact pieces, CRLF line ends included. Assertion failures run inside gtest death tests: the
 * child process writes the report and exits, and the parent then reads the file. Hardware faults
 * and signals run in a spawned copy of this program that executes CrashChild.Run, told by
 * QV_CRASH_MODE how to fail and by QV_CRASH_DIR where to log. RunCrashChild starts that copy,
 * waits for it and returns its wait status together with the log text.
 */
#include "os/errdump/errdump.h"

#include "os/dialog.h"
#include "os/os_test_util.h"
#include "os/osinit.h"
#include "os/survey.h"
#include "os/thread.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

class ErrDumpTest : public testing::Test {
  protected:
    // The reset must come before the folder is set: a folder once set is kept, so without the
    // reset a second test in this process would go on logging into the first test's folder.
    void SetUp() override {
        OsInitCore();
        ErrResetForTest();
        OsSetLogFolder(m_folder.Path().c_str());
    }
    void TearDown() override { ErrResetForTest(); }
    // Reads the file afresh on each call, so a call made after EXPECT_EXIT sees what the child
    // process wrote.
    std::string Log() const { return OsReadFile(m_folder.File("Halcyra.log")); }

    OsTempFolder m_folder;
};

using ErrDumpDeathTest = ErrDumpTest;

// "repeated" stands five times in a row, so the report must recognise repeats beyond a single
// pair. The expected section holds three lines for these seven.
const char16_t* const s_logLines[] = {u"first failure", u"repeated", u"repeated", u"repeated",
                                      u"repeated",      u"repeated", u"last one"};

// Emits each line with level 2, which the report prints as the "(2)" in front of the text.
void FakeLogLines(ErrLogEmitProc emit, void* context, bool inSignal) {
    if (inSignal)
        return;
    for (const char16_t* line : s_logLines)
        emit(context, 2, line);
}

} // namespace

TEST_F(ErrDumpDeathTest, AssertionWritesTheFullReportAndExitsWithOne) {
    // The note and the line source are set before EXPECT_EXIT, so the child that fails the
    // assertion has them too. The parent survives and does the checking.
    ErrAddReportNote("Game Context", "map 12, 3 agents");
    static constexpr ErrReportProcs procs = {
        .logLines = FakeLogLines,
        .crashDialog = nullptr,
        .gameContext = nullptr,
    };
    ErrReportInstall(&procs);
    // ErrAssertFail has to end the child with exit code 1 and also print the assertion text to
    // standard error, which the last argument matches.
    EXPECT_EXIT(ErrAssertFail("count <= capacity", "event/frame/frame.cpp", 321),
                testing::ExitedWithCode(1), "count <= capacity");
    const std::string log = Log();
    EXPECT_NE(log.find("*--> Crash <--*\r\nAssertion: count <= capacity\r\n"
                       "event/frame/frame.cpp(321)\r\n"),
              std::string::npos)
        << log;
    // The pieces are searched one by one because the values between them, such as addresses, times
    // and system names, differ from run to run.
    for (const char* piece :
         {"App: qv_os_tests\r\nBaseAddr: ", "ProgramId: 1\r\nBuild: 41207\r\nWhen: ",
          "*--> System <--*\r\nName: ", "OSVersion: ", " (64 bit)\r\n\r\n", "*--> Thread 0x",
          "rip=", "*--> Code <--*\r\n0000", "*--> Trace <--*\r\nPc:", "*--> Stack <--*\r\n",
          "*--> Error Logs <--*\r\n", "*--> Game Context <--*\r\nmap 12, 3 agents\r\n"})
        EXPECT_NE(log.find(piece), std::string::npos) << piece;
    // A repeat of one of the last four lines is listed once.
    EXPECT_NE(log.find("(2) first failure\r\n(2) repeated\r\n(2) last one\r\n\r\n"),
              std::string::npos)
        << log;
    // The notes close the report.
    EXPECT_EQ(log.substr(log.size() - 18), "map 12, 3 agents\r\n");
    // The trace starts in the assertion handler, then names its caller.
    const size_t trace = log.find("*--> Trace <--*\r\nPc:");
    // Stops the test here when the section is missing, since the offsets below are computed from
    // this position.
    ASSERT_NE(trace, std::string::npos);
    // The heading and its line break take 17 characters, so trace + 19 lies just behind the "Pc"
    // of the first frame. The next line break found is then the end of that frame's line, and + 2
    // steps to the start of the following one.
    const size_t second = log.find("\r\n", trace + 19) + 2;
    // Cuts out the heading and the two lines after it, so a function name further down the trace
    // cannot satisfy the checks.
    const std::string lines = log.substr(trace, log.find("\r\n", second) - trace);
    EXPECT_NE(lines.find("ErrAssertFail"), std::string::npos) << lines;
    EXPECT_NE(lines.find("AssertionWritesTheFullReportAndExitsWithOne"), std::string::npos)
        << lines;
}

TEST_F(ErrDumpDeathTest, FlagsLineShowsWhetherTheUiRegisteredAnAppFlag) {
    // Title and flag belong to the whole process, so they are saved here and put back at the end
    // for the tests that follow.
    char16_t title[256];
    OsGetAppTitle(256, title);
    const uint32_t savedFlag = OsGetAppFlag();
    // Each expected text includes the line break before "Flags" and the blank line after it, so a
    // longer value such as 0x10 would not match. Flag 0x40 expects 0x1 as well: the line tells set
    // from unset and not the flag's value.
    const struct {
        uint32_t flag;
        const char* line;
    } cases[] = {{0, "\r\nFlags: 0\r\n\r\n"},
                 {1, "\r\nFlags: 0x1\r\n\r\n"},
                 {0x40, "\r\nFlags: 0x1\r\n\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        OsSetAppTitle(u"Game", c.flag);
        EXPECT_EXIT(ErrAssertFail("flags", "main/main.cpp", 9), testing::ExitedWithCode(1),
                    "flags");
        const std::string log = Log();
        // Every pass appends another report to the same log, so only the last "Flags: " belongs to
        // the current case.
        const size_t last = log.rfind("Flags: ");
        // The comparison starts two characters earlier to take in the preceding line break; last
        // >= 2 keeps that subtraction from wrapping around.
        EXPECT_TRUE(last != std::string::npos && last >= 2 &&
                    log.compare(last - 2, std::strlen(c.line), c.line) == 0)
            << log;
    }
    OsSetAppTitle(title, savedFlag);
}

TEST_F(ErrDumpDeathTest, AssertionReportListsTheLogsKeptMessages) {
    // The log's kept messages are a report's lines by default, also after the fixture's reset.
    LogReader* reader = LogOpen(0);
    // One message goes through the narrow overload and one through the UTF-16 overload; both must
    // come out as plain text, with LOG_ERROR printed as 2 and LOG_INFO as 1.
    LogMsg(LOG_ERROR, "archive block %u lost", 7u);
    LogMsg(LOG_INFO, u"wide %s", u"note");
    EXPECT_EXIT(ErrAssertFail("ready", "main/main.cpp", 5), testing::ExitedWithCode(1), "ready");
    EXPECT_NE(Log().find("*--> Error Logs <--*\r\n(2) archive block 7 lost\r\n(1) wide note\r\n"),
              std::string::npos)
        << Log();
    // The reader stays open until the child has reported and the log has been checked.
    LogClose(reader);
}

TEST_F(ErrDumpDeathTest, AssertionWithoutFileNamesTheReporterAndBlanksBareNewlines) {
    EXPECT_EXIT(ErrAssertFail("first\nsecond\r\nthird", nullptr, 77), testing::ExitedWithCode(1),
                "");
    EXPECT_NE(Log().find("Assertion: first second\r\nthird\r\nos/errdump/errdump(77)\r\n"),
              std::string::npos)
        << Log();
}

TEST_F(ErrDumpDeathTest, AssertMacroOnANamedThreadReportsThroughTheSeam) {
    // The assertion fails on a worker while the main thread waits for it, so the worker itself has
    // to end the whole process with code 1. If it returned instead, the wait would finish and the
    // death test would fail.
    auto proc = [](ThreadRecord*) -> uint32_t {
        ASSERTMSG(false, "worker lost its queue");
        return 0;
    };
    EXPECT_EXIT(ThreadWaitAndClose(ThreadCreate(proc, 0, u"W9xWorker")), testing::ExitedWithCode(1),
                "worker lost its queue");
    // Exactly one heading shows that the failure on the worker was not reported a second time by
    // another thread.
    EXPECT_EQ(OsCount(Log(), "*--> Crash <--*"), 1u);
    EXPECT_NE(Log().find("Assertion: worker lost its queue\r\n"), std::string::npos);
}

TEST_F(ErrDumpTest, LogFolderIsSetOnceAndNotesAccumulate) {
    // SetUp has already set a folder, so this second call must change nothing.
    OsSetLogFolder("/tmp/not-this-one");
    char folder[4096];
    OsGetLogFolder(sizeof folder, folder);
    EXPECT_EQ(std::string(folder), m_folder.Path());
    char path[4096];
    OsGetLogPath(sizeof path, path);
    EXPECT_EQ(std::string(path), m_folder.File("Halcyra.log"));
    // Eight bytes hold seven characters and the terminator, so a longer folder is cut and still
    // ends properly.
    char small[8];
    OsGetLogFolder(sizeof small, small);
    EXPECT_EQ(std::string(small), m_folder.Path().substr(0, 7));
}

TEST_F(ErrDumpTest, DefaultLogFolderIsTheUsersDataFolder) {
    // Drops the folder that SetUp set, so that the getter has to work out the default.
    ErrResetForTest();
    const char* old = getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may no longer hold the old value once setenv has
    // replaced it.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", m_folder.File("data").c_str(), 1);
    char folder[4096];
    OsGetLogFolder(sizeof folder, folder);
    EXPECT_EQ(std::string(folder), m_folder.File("data") + "/Quillvane");
    // The test never creates this folder, so finding it shows that asking for the log folder
    // creates it.
    EXPECT_TRUE(OsFileExists(folder));
    // A variable that was unset is removed again rather than left as an empty string, which other
    // code could tell apart.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(ErrDialogTest, TextsAndSender) {
    EXPECT_STREQ(ErrGetDialogText(0), "&Send report to Halcyra");
    EXPECT_STREQ(ErrGetDialogText(8), "Cancel send:%u");
    ErrSetDialogText(1, "Nicht senden");
    EXPECT_STREQ(ErrGetDialogText(1), "Nicht senden");
    // Index 10 is outside the table: setting it is ignored and reading it gives null.
    ErrSetDialogText(10, "ignored");
    EXPECT_EQ(ErrGetDialogText(10), nullptr);
    // Puts the text back, because the table keeps its changes after this test ends.
    ErrSetDialogText(1, "Don't send");
    // An address of 200 characters must be cut to 128.
    std::u16string longAddress(200, u'a');
    ErrSetReportSender(longAddress.c_str());
    EXPECT_EQ(std::strlen(ErrGetReportSender()), 128u);
    // The sender is kept as ASCII: U+00E9 turns into a single '?'.
    ErrSetReportSender(u"p\u00e9@example.org");
    EXPECT_STREQ(ErrGetReportSender(), "p?@example.org");
}

// Crash tests run in a child copy of this program, which crashes as its environment says.

namespace {

// Volatile, so the compiler cannot assume a value. 1 << 30 calls with at least 512 bytes each
// would need 512 GiB, so the stack ends long before the limit is met.
volatile int s_recurseLimit = 1 << 30;

// Deep enough to run past any stack; the limit only keeps the compiler from seeing that.
__attribute__((noinline)) int Recurse(int depth) {
    // Volatile storage keeps the 512 bytes in every frame, so the stack is used up quickly.
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth >= s_recurseLimit)
        return pad[0];
    // The addition after the call keeps it from being a tail call, which could be turned into a
    // loop that uses no stack.
    return Recurse(depth + 1) + pad[0];
}

char s_marker[64] = "QVMARKERQVMARKERQVMARKERQVMARKERQVMARKERQVMARKERQVMARKER";

// Fails in the way `mode` names. An unknown mode simply returns, and the caller then exits with 0,
// which the tests that expect a signal notice.
void Crash(const std::string& mode) {
    // rbx points at a known text, so that the memory near it is in the report.
    if (mode == "write") {
        // Stores to address 0x10, in the unmapped first page, which the report must name as a
        // failed write. rbx is listed as clobbered so that the compiler keeps nothing of its own
        // there.
        __asm__ volatile("movq %0, %%rbx\n\tmovl $1, 0x10"
                         :
                         : "r"(s_marker + 16)
                         : "rbx", "memory");
    } else if (mode == "read") {
        // Loads from 0x20, a different address from the write case, so the two reports cannot be
        // mistaken for each other.
        __asm__ volatile("movq %0, %%rbx\n\tmovl 0x20, %%eax"
                         :
                         : "r"(s_marker + 16)
                         : "rax", "rbx", "memory");
    } else if (mode == "overflow") {
        Recurse(0);
    } else if (mode == "abort") {
        abort();
    } else if (mode == "ill") {
        __builtin_trap();
    } else if (mode == "breakpoint") {
        // The handler is expected to continue behind this instruction, so the _exit(0) after it is
        // what the test looks for.
        __asm__ volatile("int3");
        _exit(0);
    } else if (mode == "break-routine") {
        // A routine made of a break and a return.
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            _exit(3);
        static_cast<unsigned char*>(page)[0] = 0xCC;
        static_cast<unsigned char*>(page)[1] = 0xC3;
        reinterpret_cast<void (*)()>(page)();
        // Reached only if the break was stepped over and the routine returned; the test expects
        // death by SIGTRAP instead.
        _exit(0);
    } else if (mode == "wait-for-signal") {
        // Ready: the test sends the signal from its own process.
        if (write(3, "r", 1) != 1)
            _exit(3);
        // pause returns after a handled signal, so the loop keeps the process waiting until a
        // signal ends it.
        for (;;)
            pause();
    } else if (mode == "thread-overflow") {
        // Overflows a created thread instead of the main one. With no stack left the handler can
        // run only on an alternate stack, and sigaltstack sets that for each thread separately.
        auto proc = [](ThreadRecord*) -> uint32_t { return uint32_t(Recurse(0)); };
        ThreadWaitAndClose(ThreadCreate(proc, 0, u"ExeTimer"));
    }
}

} // namespace

// The body of the spawned copy. In an ordinary test run the mode variable is missing and the test
// skips itself, so the program does not crash.
TEST(CrashChild, Run) {
    const char* mode = getenv("QV_CRASH_MODE");
    if (!mode)
        GTEST_SKIP() << "runs only as a crash test's child";
    // A core size limit of zero keeps these deliberate crashes from leaving core files behind.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    OsInitCore();
    OsSetLogFolder(getenv("QV_CRASH_DIR"));
    // Starts from the default procs and replaces only the game context, so the error log section
    // still comes from the real log.
    static const ErrReportProcs procs = [] {
        ErrReportProcs p = *ErrReportDefaultProcs();
        p.gameContext = [](char* text, uint32_t capacity) {
            snprintf(text, capacity, "MapId: 12\r\n");
            return true;
        };
        return p;
    }();
    ErrReportInstall(&procs);
    ErrAddReportNote("Archive", "data.qva open");
    LogOpen(0);
    LogMsg(LOG_ERROR, "archive block %u lost", 7u);
    LogMsg(LOG_INFO, u"wide %s", u"note");
    Crash(mode);
    // Reached only when Crash returned. Status 0 then makes the tests that wait for a signal fail.
    _exit(0);
}

namespace {

struct CrashResult {
    int status;
    std::string log;
};

// Runs one crash to its end. The log is read only after waitpid, when the child can no longer be
// writing it.
CrashResult RunCrashChild(const char* mode, const OsTempFolder& folder) {
    const pid_t pid =
        OsSpawnSelf("CrashChild.Run",
                    {std::string("QV_CRASH_MODE=") + mode, "QV_CRASH_DIR=" + folder.Path(),
                     // Our handlers, not the sanitizer's, take the crash signals.
                     "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                     "handle_abort=0:allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0"});
    // A status of -1 stays in place when the spawn fails. Its low seven bits are 0x7f, which
    // neither WIFEXITED nor WIFSIGNALED accepts, so every caller's check fails.
    CrashResult result{-1, ""};
    if (pid > 0)
        waitpid(pid, &result.status, 0);
    result.log = OsReadFile(folder.File("Halcyra.log"));
    return result;
}

} // namespace

TEST(CrashTest, FaultsReportAndDieByTheirSignal) {
    // `cause` is the start of the expected text: the signal number as eight hex digits, so
    // SIGSEGV, 11, reads 0000000b, then its name and any detail.
    struct Case {
        const char* mode;
        int signal;
        const char* cause;
    } cases[] = {
        {"write", SIGSEGV,
         "Exception: 0000000b SIGSEGV\r\nMemory at address 00000010 could not be written\r\n"},
        {"read", SIGSEGV,
         "Exception: 0000000b SIGSEGV\r\nMemory at address 00000020 could not be read\r\n"},
        {"abort", SIGABRT, "Exception: 00000006 SIGABRT\r\n"},
        {"ill", SIGILL, "Exception: 00000004 SIGILL\r\n"},
        {"overflow", SIGSEGV, "Exception: 0000000b SIGSEGV stack overflow\r\n"},
        {"thread-overflow", SIGSEGV, "Exception: 0000000b SIGSEGV stack overflow\r\n"},
    };
    for (const Case& c : cases) {
        OsTempFolder folder;
        const CrashResult r = RunCrashChild(c.mode, folder);
        // After reporting, the process must still die by the original signal, so that whoever
        // started it sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(r.status)) << c.mode << " status " << r.status;
        if (WIFSIGNALED(r.status)) {
            EXPECT_EQ(WTERMSIG(r.status), c.signal) << c.mode;
        }
        EXPECT_EQ(OsCount(r.log, "*--> Crash <--*"), 1u) << c.mode << "\n" << r.log;
        EXPECT_NE(r.log.find(c.cause), std::string::npos) << c.mode << "\n" << r.log;
        EXPECT_NE(r.log.find("rip="), std::string::npos) << c.mode;
        EXPECT_NE(r.log.find("*--> Stack <--*"), std::string::npos) << c.mode;
        // The notes, the crashing context's last.
        EXPECT_NE(r.log.find("*--> Archive <--*\r\ndata.qva open\r\n*--> Game Context <--*\r\n"
                             "MapId: 12\r\n\r\n"),
                  std::string::npos)
            << c.mode << "\n"
            << r.log;
        // The log's recent lines, read inside the signal handler without its lock.
        EXPECT_NE(r.log.find("*--> Error Logs <--*\r\n(2) archive block 7 lost\r\n"
                             "(1) wide note\r\n"),
                  std::string::npos)
            << c.mode << "\n"
            << r.log;
        const std::string mode = c.mode;
        if (mode == "write" || mode == "read") {
            // 0x414D5651 is "QVMA" read as a little-endian word.
            const size_t row = r.log.find("rbx +0 ");
            // The rows start 32 bytes below the register's address, so "+0" labels the row rbx
            // points at. That is s_marker + 16, a multiple of the eight-letter pattern, so the row
            // begins with "QVMA" again.
            ASSERT_NE(row, std::string::npos) << r.log;
            EXPECT_NE(r.log.substr(row, 80).find("414d5651"), std::string::npos)
                << r.log.substr(row, 80);
        }
        // Memory near the registers is left out after a stack overflow.
        if (mode.find("overflow") != std::string::npos) {
            // "-32 " labels the first row of each register's memory, so its absence shows that
            // none were printed.
            EXPECT_EQ(r.log.find("-32 "), std::string::npos) << r.log;
        }
    }
}

// The report is this user's alone, names the functions of the crashing thread's call chain and
// tells a signal that another process sent from a fault.
TEST(CrashTest, ReportIsPrivateNamesFunctionsAndTellsASentSignal) {
    {
        OsTempFolder folder;
        // A log file left readable to others by an older run is made private too.
        const std::string log = folder.File("Halcyra.log");
        ASSERT_TRUE(OsWriteTextFile(log, ""));
        // Sets the mode explicitly because the umask may already have narrowed it when the file
        // was created.
        chmod(log.c_str(), 0644);
        const CrashResult r = RunCrashChild("read", folder);
        struct stat info {};
        ASSERT_EQ(stat(log.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const size_t trace = r.log.find("*--> Trace <--*\r\n");
        ASSERT_NE(trace, std::string::npos) << r.log;
        // Limited to the trace section, so names elsewhere in the report do not count.
        const std::string lines = r.log.substr(trace, r.log.find("*--> Stack", trace) - trace);
        // The crashing frame first, then its callers, each with its function's name.
        EXPECT_NE(lines.find("CrashChild_Run_Test"), std::string::npos) << lines;
        // The leading blank rules out functions whose names merely end in "main".
        EXPECT_NE(lines.find(" main+0x"), std::string::npos) << lines;
        EXPECT_GE(OsCount(lines, "Pc:"), 3u) << lines;
        EXPECT_NE(r.log.find("App: qv_os_tests\r\n"), std::string::npos) << r.log.substr(0, 300);
    }
    OsTempFolder folder;
    int ready[2];
    // Close-on-exec keeps the pipe out of the spawned program except for the end handed over
    // below, which the child writes to as descriptor 3.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t pid =
        OsSpawnSelf("CrashChild.Run",
                    {"QV_CRASH_MODE=wait-for-signal", "QV_CRASH_DIR=" + folder.Path(),
                     "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                     "handle_abort=0:allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0"},
                    -1, ready[1]);
    // With the parent's write end closed, the read below returns 0 if the child dies early,
    // instead of blocking forever.
    close(ready[1]);
    char c = 0;
    // Waits until the child has finished its set-up; a signal sent sooner could arrive before the
    // handlers are installed.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    const std::string log = OsReadFile(folder.File("Halcyra.log"));
    const std::string sender = "Exception: 0000000b SIGSEGV\r\nSignal sent by process " +
                               std::to_string(getpid()) + " (user " + std::to_string(getuid()) +
                               ")\r\n";
    EXPECT_NE(log.find(sender), std::string::npos) << log;
    // A sent SIGSEGV has no faulting address, so the memory line must be missing.
    EXPECT_EQ(log.find("Memory at address"), std::string::npos) << log;
}

// The system section of a crash report, written inside the signal handler, prints the survey
// taken at start-up.
TEST(CrashTest, SystemSectionPrintsTheSurvey) {
    OsSystemInfo info;
    OsGetSystemInfoBasic(&info);
    char expected[128];
    // Splits the processor signature into its low three hex digits: 0x906EA gives 6:14:10. The
    // vendor is limited to 12 characters.
    snprintf(expected, sizeof expected,
             "Processors: %u [%.12s:%d:%d:%d]\r\nOSVersion: %d.%d (64 bit)",
             unsigned(info.processors), info.cpuVendor, (info.cpuSignature >> 8) & 0xF,
             (info.cpuSignature >> 4) & 0xF, info.cpuSignature & 0xF, info.osMajor, info.osMinor);
    OsTempFolder folder;
    const CrashResult r = RunCrashChild("read", folder);
    EXPECT_NE(r.log.find(expected), std::string::npos) << expected << "\n" << r.log;
}

TEST(CrashTest, BreakpointIsSteppedOverWithoutAReport) {
    OsTempFolder folder;
    const CrashResult r = RunCrashChild("breakpoint", folder);
    // Exit code 0 means that execution went on behind the int3 and reached the child's own _exit.
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.log, "");
}

TEST(CrashTest, BreakRoutineIsReportedAsACrash) {
    OsTempFolder folder;
    const CrashResult r = RunCrashChild("break-routine", folder);
    // Unlike an int3 inside ordinary code, a break at the start of a routine that only returns
    // must be reported and end the process.
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTRAP) << r.status;
    EXPECT_NE(r.log.find("SIGTRAP"), std::string::npos) << r.log;
}
