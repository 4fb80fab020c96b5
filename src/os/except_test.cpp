/*
 * Tests the break filter and the alternate-stack check with real memory and a real thread, raising
 * no signal. The filter cases build an exception record by hand and check both the decision and
 * the instruction pointer, since a caller resumes from that pointer. The stack case runs in its
 * own thread because an alternate signal stack belongs to one thread.
 */
#include "os/except.h"

#include "os/errdump/errdump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(ExceptTest, DebugBreakDecision) {
    struct Case {
        uint32_t code;
        unsigned char bytes[2];
        int decision;
        uintptr_t advance;
    };
    // The same bytes 0xCC 0x90 appear with three codes, which shows that the code is tested before
    // the bytes.
    const Case cases[] = {
        {OS_EXCEPTION_BREAKPOINT, {0xCC, 0x90}, OS_EXCEPTION_CONTINUE_EXECUTION, 1},
        {OS_EXCEPTION_BREAKPOINT, {0xCC, 0x48}, OS_EXCEPTION_CONTINUE_EXECUTION, 1},
        {OS_EXCEPTION_BREAKPOINT, {0xCC, 0xC3}, OS_EXCEPTION_EXECUTE_HANDLER, 0},
        {OS_EXCEPTION_BREAKPOINT, {0xCC, 0xCC}, OS_EXCEPTION_EXECUTE_HANDLER, 0},
        {OS_EXCEPTION_ACCESS_VIOLATION, {0xCC, 0x90}, OS_EXCEPTION_EXECUTE_HANDLER, 0},
        {OS_EXCEPTION_STACK_OVERFLOW, {0xCC, 0x90}, OS_EXCEPTION_EXECUTE_HANDLER, 0},
    };
    for (const Case& c : cases) {
        // The record points at code + 1, so the filter reads exactly the two bytes of the case.
        unsigned char code[4] = {0x90, c.bytes[0], c.bytes[1], 0x90};
        uintptr_t ip = uintptr_t(code + 1);
        const OsExceptionInfo info = {c.code, uintptr_t(code + 1), &ip};
        EXPECT_EQ(OsCrashIsDebugBreak(&info), c.decision) << std::hex << c.code;
        EXPECT_EQ(ip, uintptr_t(code + 1) + c.advance);
    }
}

// A break whose bytes cannot be read goes to the handler, without a fault of its own.
TEST(ExceptTest, UnreadableBreakGoesToTheHandler) {
    const long page = sysconf(_SC_PAGESIZE);
    void* mapping =
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapping);
    ASSERT_EQ(mprotect(bytes + page, size_t(page), PROT_NONE), 0);
    bytes[page - 1] = 0xCC; // the byte after it is not mapped
    uintptr_t ip = uintptr_t(bytes + page - 1);
    // One of the two bytes is readable, so the guarded read comes up short and must count as
    // failed.
    const OsExceptionInfo straddling = {OS_EXCEPTION_BREAKPOINT, ip, &ip};
    EXPECT_EQ(OsCrashIsDebugBreak(&straddling), OS_EXCEPTION_EXECUTE_HANDLER);
    const OsExceptionInfo unmapped = {OS_EXCEPTION_BREAKPOINT, uintptr_t(bytes + page), &ip};
    EXPECT_EQ(OsCrashIsDebugBreak(&unmapped), OS_EXCEPTION_EXECUTE_HANDLER);
    // Neither refusal may move the instruction pointer.
    EXPECT_EQ(ip, uintptr_t(bytes + page - 1));
    munmap(mapping, size_t(page) * 2);
}

TEST(ExceptTest, StackGuaranteeOnlyAfterOverflow) {
    EXPECT_FALSE(OsSetStackGuarantee(OS_EXCEPTION_ACCESS_VIOLATION));
    EXPECT_FALSE(OsSetStackGuarantee(OS_EXCEPTION_BREAKPOINT));
    // Both flags start at the value that fails the test, so the thread has to set them.
    bool armed = false;
    bool before = true;
    std::thread thread([&] {
        // Start from a thread with no alternate stack; the one it had is put back at the end.
        stack_t original{};
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, &original);
        stack_t current{};
        sigaltstack(nullptr, &current);
        before = !(current.ss_flags & SS_DISABLE);
        armed = OsSetStackGuarantee(OS_EXCEPTION_STACK_OVERFLOW);
        sigaltstack(nullptr, &current);
        armed = armed && !(current.ss_flags & SS_DISABLE) && current.ss_size > 0;
        ErrThreadEnd();
        // Put back after ErrThreadEnd, and only if the thread had a stack to begin with.
        if (!(original.ss_flags & SS_DISABLE)) {
            original.ss_flags = 0;
            sigaltstack(&original, nullptr);
        }
    });
    thread.join();
    EXPECT_FALSE(before);
    EXPECT_TRUE(armed);
}

} // namespace
