/*
 * Checks the heap functions and byte operations by calling them directly and inspecting the
 * resulting bytes, pointers and signs. Blocks come from the allocator under test and are released
 * by the same test. Calls that break a precondition run through EXPECT_EXIT in a child process, so
 * the test program survives them and can match the assertion text and exit code 1.
 */
#include "base/rtl/mem.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MemTest, AllocZeroFillsAndZeroBytesGiveDistinctBlocks) {
    auto* p = static_cast<uint8_t*>(MemAlloc(333, MEM_FLAG_ZERO, MEM_HERE));
    for (int i = 0; i < 333; ++i)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_GE(MemSize(p), 333u);
    // Both empty blocks are live at once, so comparing them shows that a zero-byte request gets
    // its own address.
    void* a = MemAlloc(0, 0, MEM_HERE);
    void* b = MemAlloc(0, 0, MEM_HERE);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    MemFree(a);
    MemFree(b);
    MemFree(p);
    // Freeing null must be accepted.
    MemFree(nullptr);
}

TEST(MemTest, ReallocOfNullAllocatesAndHonoursZero) {
    auto* p = static_cast<uint8_t*>(MemRealloc(nullptr, 64, MEM_FLAG_ZERO, MEM_HERE));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0);
    MemFree(p);
}

TEST(MemTest, ReallocKeepsContents) {
    auto* p = static_cast<uint8_t*>(MemAlloc(16, 0, MEM_HERE));
    for (int i = 0; i < 16; ++i)
        p[i] = uint8_t(i + 1);
    // Growing may move the block, so the returned pointer replaces the old one.
    p = static_cast<uint8_t*>(MemRealloc(p, 100000, 0, MEM_HERE));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], i + 1);
    MemFree(p);
}

TEST(MemTest, InPlaceReallocFailsWithoutTouchingTheBlock) {
    auto* p = static_cast<uint8_t*>(MemAlloc(16, 0, MEM_HERE));
    std::memset(p, 0xAB, 16);
    // The null result leaves the caller owning the old block, which is still read, shrunk and
    // freed below.
    EXPECT_EQ(MemRealloc(p, 1 << 20, MEM_FLAG_IN_PLACE, MEM_HERE), nullptr);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], 0xAB);
    // Shrinking always fits where the block lies.
    EXPECT_EQ(MemRealloc(p, 8, MEM_FLAG_IN_PLACE, MEM_HERE), p);
    MemFree(p);
}

TEST(MemTest, DupCopiesBytes) {
    const char text[] = "quill";
    // The size is 6, not 5: the terminator is copied too, and EXPECT_STREQ relies on it.
    auto* p = static_cast<char*>(MemDup(text, sizeof text, 0, MEM_HERE));
    EXPECT_STREQ(p, "quill");
    MemFree(p);
}

TEST(MemDeathTest, RequestAtMaxAllocAsserts) {
    // MAX_ALLOC itself is the smallest refused size. The second size, 2^40, has 32 zero low bits,
    // so cutting it to 32 bits would let it pass as 0.
    EXPECT_EXIT(MemAlloc(MAX_ALLOC, 0, MEM_HERE), testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
    EXPECT_EXIT(MemRealloc(nullptr, size_t(1) << 40, 0, MEM_HERE), testing::ExitedWithCode(1),
                "bytes < MAX_ALLOC");
}

TEST(MemDeathTest, OverlappingCopyAsserts) {
    char buf[8] = {};
    // The destination covers bytes 1 to 4 and the source 0 to 3, so they share 1 to 3.
    EXPECT_EXIT(MemCopy(buf + 1, buf, 4), testing::ExitedWithCode(1), "dest \\+ count <= source");
}

TEST(MemTest, CmpIsSignOfFirstUnsignedDifference) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int want;
    } cases[] = {
        {"abcd", "abcd", 4, 0},     {"abcd", "abce", 4, -1},      {"abce", "abcd", 4, 1},
        {"\x80xyz", "\x7fxyz", 4, 1}, {"abcdefgh", "abcdefgi", 8, -1}, {"abcdefgh", "abcdefgi", 7, 0},
        {"a", "b", 0, 0},           {"abcdeX", "abcdeY", 6, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemCmp(c.a, c.b, c.n), c.want) << c.a << " vs " << c.b << " n=" << c.n;
}

TEST(MemTest, FillAndMove) {
    uint8_t buf[10];
    MemSet(buf, 7, sizeof buf);
    EXPECT_EQ(buf[9], 7);
    MemZero(buf, 5);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[5], 7);
    for (int i = 0; i < 10; ++i)
        buf[i] = uint8_t(i);
    // Source bytes 0 to 5 overlap destination bytes 2 to 7. A plain forward byte copy would reread
    // what it had just written and give 0 1 0 1 0 1 0 1.
    MemMove(buf + 2, buf, 6);
    const uint8_t want[10] = {0, 1, 0, 1, 2, 3, 4, 5, 8, 9};
    EXPECT_EQ(std::memcmp(buf, want, 10), 0);
}

TEST(MemTest, MemoryStatusIsPlausible) {
    OsMemoryStatus s{};
    OsGetMemoryStatus(&s);
    EXPECT_GT(s.totalPhys, 0u);
    EXPECT_LE(s.availPhys, s.totalPhys);
    EXPECT_LE(s.memoryLoad, 100u);
}
