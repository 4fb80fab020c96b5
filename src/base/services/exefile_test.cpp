/*
 * Tests how files are opened, locked, rewritten, shared, deleted and turned into text, against a
 * disk held in memory. The fixture installs the disk procs before each test and afterwards checks
 * that no file is still open before taking them out. A test seeds the disk with Put or SetFile,
 * drives the file through open, lock, write, unlock and release, and often reads the result
 * straight from the disk with Contents. One test queues its I/O by hand so that the order of the
 * requests can be checked.
 */
#include "base/services/exefile.h"

#include "base/rtl/log.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace archtest;

namespace {

void QuietLog(uint32_t, const char16_t*) {}

class ExeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The disk is emptied so that no test sees files of an earlier one, and the procs are in
        // place before a test body opens anything.
        Disk().Reset();
        ExeSetDiskProcs(&MemDiskProcs());
        ASSERT_TRUE(LogAddHandler(QuietLog));
    }
    void TearDown() override {
        // A test that misses a release fails here, in its own name, rather than upsetting a later
        // test.
        EXPECT_EQ(ExeFileOpenCount(), 0u);
        ExeSetDiskProcs(nullptr);
        ExeSetIoSubmitProc(nullptr);
        LogRemoveHandler(QuietLog);
    }
    static std::string Contents(const char* path) {
        // Goes around the file objects, so the result is what reached the disk and not what an
        // open object holds in memory.
        const Bytes b = GetFile(path);
        return std::string(b.begin(), b.end());
    }
    static void Put(const char* path, const std::string& text) {
        SetFile(path, Bytes(text.begin(), text.end()));
    }
};

TEST_F(ExeFileTest, StandaloneReadsTheWholeFileAtOpen) {
    Put("/mem/a.txt", "hello");
    // Preset so that the check after the open shows that success is stored too, not just failure.
    uint32_t error = 9;
    CExeStandalone* f = ExeStandaloneOpen(u"/mem/a.txt", EXE_OPEN_READ, &error);
    ASSERT_TRUE(f);
    EXPECT_EQ(error, uint32_t(FILE_SUCCESS));
    EXPECT_EQ(ExeStandaloneGetTime(f), 0x01D0000000000000ull);
    uint32_t bytes = 0;
    char* data = static_cast<char*>(ExeStandaloneLock(f, &bytes));
    EXPECT_EQ(std::string(data, bytes), "hello");
    EXPECT_EQ(data[5], 0); // two zero bytes follow the data
    EXPECT_EQ(data[6], 0);
    EXPECT_TRUE(ExeStandaloneIsReadDone(f));
    ExeFileUnlock(data);
    ExeStandaloneRelease(f);
    EXPECT_FALSE(ExeStandaloneOpen(u"/mem/missing", EXE_OPEN_READ, &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_NOT_FOUND));
}

TEST_F(ExeFileTest, StandaloneRewriteLengths) {
    struct Case {
        const char* name;
        std::string before, after;
        bool setLength;
        std::string expect;
    } cases[] = {
        {"shrink with set-length", "0123456789", "abcd", true, "abcd"},
        {"shrink without set-length ends at close", "0123456789", "abcd", false, "abcd"},
        {"same length", "0123", "abcd", true, "abcd"},
        {"grow", "0123", "abcdefghij", true, "abcdefghij"},
        {"grow from empty", "", "abc", true, "abc"},
        {"to empty", "0123", "", true, ""},
    };
    // Each round checks twice: the locked data right after the write, and the disk after the
    // release. In the case without set-length, 10 bytes become 4 and the disk is compared just
    // once the file is closed.
    for (const Case& c : cases) {
        Put("/mem/w.bin", c.before);
        CExeStandalone* f =
            ExeStandaloneOpen(u"/mem/w.bin", EXE_OPEN_READ | EXE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f) << c.name;
        ExeStandaloneWrite(f, c.after.data(), uint32_t(c.after.size()), c.setLength);
        uint32_t bytes = 0;
        void* data = ExeStandaloneLock(f, &bytes);
        EXPECT_EQ(std::string(static_cast<char*>(data), bytes), c.after) << c.name;
        ExeFileUnlock(data);
        ExeStandaloneRelease(f);
        EXPECT_EQ(Contents("/mem/w.bin"), c.expect) << c.name;
    }
}

TEST_F(ExeFileTest, GrowingFileWritesTailThenFlushesBeforeTheOldPart) {
    Put("/mem/g.bin", "0123");
    ExeSetIoSubmitProc(ManualExecutor::Submit);
    ManualExecutor& ex = ManualExecutor::Get();
    CExeStandalone* f = ExeStandaloneOpen(u"/mem/g.bin", EXE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(f);
    // Four old bytes become ten, so the part past the old end goes first: offset 4, 6 bytes,
    // "efghij". Until that tail is flushed the old "0123" stays as it was; then bytes 0 to 3 are
    // rewritten.
    ExeStandaloneWrite(f, "abcdefghij", 10, true);
    ASSERT_EQ(ex.Pending(), 1u);
    EXPECT_EQ(ex.queue.front()->code, uint32_t(NOTIFY_FILE_WRITE));
    EXPECT_EQ(ex.queue.front()->offset, 4u);
    EXPECT_EQ(ex.queue.front()->bytes, 6u);
    ex.RunOne();
    EXPECT_EQ(Contents("/mem/g.bin"), "0123efghij");
    ASSERT_EQ(ex.Pending(), 1u);
    EXPECT_EQ(ex.queue.front()->code, uint32_t(NOTIFY_FILE_FLUSH));
    ex.RunOne();
    ASSERT_EQ(ex.Pending(), 1u);
    EXPECT_EQ(ex.queue.front()->code, uint32_t(NOTIFY_FILE_WRITE));
    EXPECT_EQ(ex.queue.front()->offset, 0u);
    EXPECT_EQ(ex.queue.front()->bytes, 4u);
    // Released while the last write is still queued: the write must still reach the disk, and
    // TearDown expects nothing open after it.
    ExeStandaloneRelease(f);
    ex.RunAll();
    EXPECT_EQ(Contents("/mem/g.bin"), "abcdefghij");
}

TEST_F(ExeFileTest, SharingAndDelete) {
    Put("/mem/s.bin", "x");
    uint32_t error = 0;
    CExeStandalone* a = ExeStandaloneOpen(u"/mem/s.bin", EXE_OPEN_READ, &error);
    CExeStandalone* b = ExeStandaloneOpen(u"/MEM/S.BIN", 0, &error);
    EXPECT_EQ(a, b); // one object per path, found without case
    EXPECT_FALSE(ExeArchiveOpen(u"/mem/s.bin", EXE_OPEN_WRITE, &error, nullptr));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    EXPECT_FALSE(ExeStandaloneDelete(u"/mem/s.bin", &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    // Both opens gave the same object, yet each needs its own release before the delete can
    // succeed.
    ExeStandaloneRelease(b);
    ExeStandaloneRelease(a);
    EXPECT_TRUE(ExeStandaloneDelete(u"/mem/s.bin", &error));
    EXPECT_FALSE(ExeStandaloneDelete(u"/mem/s.bin", &error));
    EXPECT_NE(error, uint32_t(FILE_SUCCESS));

    CExeArchive* arc = ExeArchiveOpen(u"/mem/arc.qv", EXE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(arc);
    EXPECT_FALSE(ExeStandaloneOpen(u"/mem/arc.qv", EXE_OPEN_READ, &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    ExeArchiveRelease(arc);

    // Opened for reading only, a later write open of the same path fails with the open error.
    Put("/mem/r.bin", "r");
    CExeStandalone* r =
        ExeStandaloneOpen(u"/mem/r.bin", EXE_OPEN_READ | EXE_STANDALONE_READ_ONLY, &error);
    ASSERT_TRUE(r);
    EXPECT_FALSE(ExeStandaloneOpen(u"/mem/r.bin", EXE_OPEN_WRITE, &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_ACCESS));
    ExeStandaloneRelease(r);
}

TEST_F(ExeFileTest, MakeTextKeepsSwapsOrWidens) {
    struct Case {
        const char* name;
        Bytes in, out;
    } cases[] = {
        {"little-endian kept", {0xFF, 0xFE, 'a', 0}, {0xFF, 0xFE, 'a', 0}},
        {"big-endian swapped", {0xFE, 0xFF, 0, 'a', 0x4E, 0x2D}, {0xFF, 0xFE, 'a', 0, 0x2D, 0x4E}},
        {"8-bit widened", {'h', 'i', 0xE9}, {0xFF, 0xFE, 'h', 0, 'i', 0, 0xE9, 0}},
        {"empty", {}, {0xFF, 0xFE}},
    };
    for (const Case& c : cases) {
        SetFile("/mem/t.txt", c.in);
        CExeStandalone* f = ExeStandaloneOpen(u"/mem/t.txt", EXE_OPEN_READ, nullptr);
        uint32_t bytes = 0;
        void* data = ExeStandaloneLock(f, &bytes);
        void* text = ExeFileMakeText(data, bytes, &bytes);
        const uint8_t* p = static_cast<const uint8_t*>(text);
        EXPECT_EQ(Bytes(p, p + bytes), c.out) << c.name;
        EXPECT_EQ(p[bytes], 0) << c.name; // terminated
        EXPECT_EQ(p[bytes + 1], 0) << c.name;
        // The converted text is unlocked in place of the data pointer, which is not unlocked as
        // well.
        ExeFileUnlock(text);
        ExeStandaloneRelease(f);
    }
}

} // namespace
