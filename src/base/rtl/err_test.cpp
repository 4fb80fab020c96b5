/*
 * Checks how a failed assertion ends the process under the default, under a report that exits and
 * under one that returns. Each failure runs in a child process, whose exit code and error output
 * show which handler acted.
 */
#include "base/rtl/err.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A report that returns: the failure must still end the process.
void ErrTestReturningReport(const char* expr, const char*, unsigned line) {
    std::fprintf(stderr, "reported %s at %u\n", expr, line);
    std::fflush(stderr);
}

// Code 7 differs from the default's 1, so the test can tell that this report ended the process.
[[noreturn]] void ErrTestExitingReport(const char*, const char*, unsigned) {
    std::_Exit(7);
}

class ErrAssertDeathTest : public testing::Test {
  protected:
    // The installed table is shared by the whole process, so it is reset even after a failed test.
    void TearDown() override { ErrAssertInstall(nullptr); }
};

TEST_F(ErrAssertDeathTest, DefaultWritesExpressionFileAndLineAndExitsWithOne) {
    EXPECT_EXIT(ErrAssertFail("count <= capacity", "base/rtl/array.h", 42),
                testing::ExitedWithCode(1),
                "Assertion failed: count <= capacity\nFile: base/rtl/array.h\nLine: 42");
}

TEST_F(ErrAssertDeathTest, InstalledReportRunsAndOneThatReturnsStillEnds) {
    static constexpr ErrAssertProcs s_exiting = {.report = ErrTestExitingReport};
    ErrAssertInstall(&s_exiting);
    // volatile keeps the compiler from settling the comparison in advance.
    volatile int count = 3;
    EXPECT_EXIT(ASSERT(count < 2), testing::ExitedWithCode(7), "");

    static constexpr ErrAssertProcs s_returning = {.report = ErrTestReturningReport};
    ErrAssertInstall(&s_returning);
    // The pattern needs both texts in order: the report's line, then the default's.
    EXPECT_EXIT(ErrAssertFail("ready", "x.cpp", 5), testing::ExitedWithCode(1),
                "reported ready at 5\nAssertion failed: ready");

    // Null puts the default back.
    ErrAssertInstall(nullptr);
    EXPECT_EQ(ErrAssertGetProcs().report, nullptr);
    EXPECT_EXIT(ErrAssertFail("flags", "y.cpp", 9), testing::ExitedWithCode(1),
                "Assertion failed: flags");
}

} // namespace
