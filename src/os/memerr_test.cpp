/*
 * Checks that two threads running out of memory together produce one crash report, and that block
 * lines create their file only when the first is written. The race runs in a child process,
 * because the winning thread ends the process; the parent then reads the log file the child left.
 */
#include "os/memerr.h"

#include "os/errdump/errdump.h"
#include "os/os_test_util.h"
#include "os/osinit.h"
#include "base/rtl/mem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <sched.h>

namespace {

std::atomic<int> s_atBarrier{0};

// The reporting thread waits until the other one has lost the race and ended.
void WaitForLoser() {
    while (MemErrLosersForTest() == 0)
        sched_yield();
}

void* RunOutOfMemory(void*) {
    s_atBarrier.fetch_add(1);
    // Both threads must have arrived before either goes on, so that they reach the handler close
    // together.
    while (s_atBarrier.load() < 2)
        sched_yield();
    MemOutOfMemory(MEM_HERE);
}

void RaceOutOfMemory() {
    // Without this hook the winner could end the process before the other thread had lost.
    MemErrSetReportHookForTest(WaitForLoser);
    pthread_t a;
    pthread_t b;
    pthread_create(&a, nullptr, RunOutOfMemory, nullptr);
    pthread_create(&b, nullptr, RunOutOfMemory, nullptr);
    pthread_join(a, nullptr);
    pthread_join(b, nullptr);
    // The code differs from the expected 1, so getting here would fail the test.
    _exit(3); // not reached: the reporting thread ends the process
}

} // namespace

TEST(MemErrDeathTest, TwoThreadsOutOfMemoryGiveOneReport) {
    OsTempFolder folder;
    OsInitCore();
    ErrResetForTest();
    OsSetLogFolder(folder.Path().c_str());
    // A file from an earlier run may already lie in the current folder, so the test compares
    // before and after instead of expecting none.
    const bool memErrBefore = OsFileExists("MemErr.log");
    EXPECT_EXIT(RaceOutOfMemory(), testing::ExitedWithCode(1), "Out of memory");
    const std::string log = OsReadFile(folder.File("Halcyra.log"));
    EXPECT_EQ(OsCount(log, "*--> Crash <--*"), 1u) << log;
    EXPECT_EQ(OsCount(log, "Assertion: Out of memory\r\n"), 1u) << log;
    EXPECT_NE(log.find("memerr_test.cpp("), std::string::npos);
    // The heap lists no blocks, so no block report is made.
    EXPECT_EQ(OsFileExists("MemErr.log"), memErrBefore);
    ErrResetForTest();
}

TEST(MemErrTest, BlockLinesGoToAFileCreatedAtTheFirstLine) {
    OsTempFolder folder;
    const std::string name = folder.File("MemLeak.log");
    MemErrReport report{-1, false, name.c_str()};
    MemHeapWalk(MemErrLogBlock, &report);
    EXPECT_FALSE(OsFileExists(name));
    MemErrLogBlock(&report, reinterpret_cast<void*>(0x1000), 48, "base/rtl/array", 61);
    // A null file name prints as empty text, which gives ":0" at the end of the line.
    MemErrLogBlock(&report, reinterpret_cast<void*>(0xABCDEF0), 7, nullptr, 0);
    ASSERT_GE(report.file, 0);
    close(report.file);
    EXPECT_EQ(OsReadFile(name), "offset 0000000000001000 size 48 base/rtl/array:61\r\n"
                                "offset 000000000ABCDEF0 size 7 :0\r\n");

    MemErrReport bad{-1, false, "/nonexistent-folder/MemErr.log"};
    MemErrLogBlock(&bad, nullptr, 1, "x", 1);
    EXPECT_EQ(bad.file, -2);
}
