/*
 * Runs the file object layer over an in-memory disk: standalone files read, rewritten, shared,
 * deleted and turned into text, then archives copied into one another and one destroyed with a
 * stream open. The fixture installs the disk before a test and afterwards requires that no file
 * object is still open, so a test has to release what it opened. Write order is checked by holding
 * requests in a manual executor and running them one by one. The copy tests share two counters
 * that steer the progress callback, and the text test sets process-wide options that it must put
 * back.
 */
#include "base/util/exefile.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace archtest;

namespace {

void QuietLog(uint32_t, const char16_t*) {}

// Gives a test an emptied in-memory disk and a silent log. A test that swaps an OS procedure does
// not put it back itself; that is left to the teardown.
class ExeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Disk().Reset();
        ExeDiskInstall(&MemDiskProcs());
        ASSERT_TRUE(LogAddHandler(QuietLog));
    }
    void TearDown() override {
        // Runs even when an ASSERT ended the test body early, so a missing release shows up here
        // as a nonzero count.
        EXPECT_EQ(ExeFileOpenCount(), 0u);
        ExeDiskInstall(nullptr);
        BaseOsTestRestore();
        LogRemoveHandler(QuietLog);
    }
    // Reads the bytes from the disk itself, not through a file object, so it shows what was really
    // written. Building the string from a range keeps embedded zero bytes.
    static std::string Contents(const char* path) {
        const Bytes b = GetFile(path);
        return std::string(b.begin(), b.end());
    }
    static void Put(const char* path, const std::string& text) {
        SetFile(path, Bytes(text.begin(), text.end()));
    }
};

TEST_F(ExeFileTest, StandaloneReadsTheWholeFileAtOpen) {
    Put("/mem/a.txt", "hello");
    // Starts at a value other than success, so the check below proves that the open stored its
    // result.
    uint32_t error = 9;
    CExeStandalone* f = ExeStandaloneOpen(u"/mem/a.txt", EXE_OPEN_READ, &error);
    ASSERT_TRUE(f);
    EXPECT_EQ(error, uint32_t(FILE_SUCCESS));
    EXPECT_EQ(ExeStandaloneGetTime(f), 0x01D0000000000000ull);
    uint32_t bytes = 0;
    char* data = static_cast<char*>(ExeStandaloneLock(f, &bytes));
    EXPECT_EQ(std::string(data, bytes), "hello");
    // The locked length is 5, so these two bytes lie past it and are not counted in `bytes`.
    EXPECT_EQ(data[5], 0); // two zero bytes follow the data
    EXPECT_EQ(data[6], 0);
    EXPECT_TRUE(ExeStandaloneIsReadDone(f));
    ExeFileUnlock(data);
    ExeStandaloneRelease(f);
    EXPECT_FALSE(ExeStandaloneOpen(u"/mem/missing", EXE_OPEN_READ, &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_NOT_FOUND));
}

// Each row rewrites a file and checks it twice: through a lock while it is still open, and on the
// disk after the release. The second row would leave "abcd456789" if nothing cut the old tail.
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
    for (const Case& c : cases) {
        Put("/mem/w.bin", c.before);
        CExeStandalone* f =
            ExeStandaloneOpen(u"/mem/w.bin", EXE_OPEN_READ | EXE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f) << c.name;
        ExeStandaloneWrite(f, c.after.data(), uint32_t(c.after.size()), c.setLength);
        // This lock must already give the new contents and the new length, whatever the old file
        // held.
        uint32_t bytes = 0;
        void* data = ExeStandaloneLock(f, &bytes);
        EXPECT_EQ(std::string(static_cast<char*>(data), bytes), c.after) << c.name;
        ExeFileUnlock(data);
        // The release has to come before the disk check: without set-length the file gets its
        // final length only at close.
        ExeStandaloneRelease(f);
        EXPECT_EQ(Contents("/mem/w.bin"), c.expect) << c.name;
    }
}

// A 4-byte file grows to 10 bytes. The tail goes first (offset 4, 6 bytes), then a flush, then the
// old part (offset 0, 4 bytes), so the old bytes stay intact until the new tail is durable.
TEST_F(ExeFileTest, GrowingFileWritesTailThenFlushesBeforeTheOldPart) {
    Put("/mem/g.bin", "0123");
    // From here requests wait in the executor's queue until the test runs them, which makes each
    // step of the write visible.
    BaseOsTestChange(&BaseOsProcs::ioSubmit, ManualExecutor::Submit);
    ManualExecutor& ex = ManualExecutor::Get();
    CExeStandalone* f = ExeStandaloneOpen(u"/mem/g.bin", EXE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(f);
    ExeStandaloneWrite(f, "abcdefghij", 10, true);
    // One request is pending, not three: each later step is submitted only when the one before it
    // has completed.
    ASSERT_EQ(ex.Pending(), 1u);
    EXPECT_EQ(ex.queue.front()->code, uint32_t(NOTIFY_FILE_WRITE));
    EXPECT_EQ(ex.queue.front()->offset, 4u);
    EXPECT_EQ(ex.queue.front()->bytes, 6u);
    ex.RunOne();
    // The state between the steps: the old "0123" is untouched and the new tail already stands
    // behind it.
    EXPECT_EQ(Contents("/mem/g.bin"), "0123efghij");
    ASSERT_EQ(ex.Pending(), 1u);
    EXPECT_EQ(ex.queue.front()->code, uint32_t(NOTIFY_FILE_FLUSH));
    ex.RunOne();
    ASSERT_EQ(ex.Pending(), 1u);
    EXPECT_EQ(ex.queue.front()->code, uint32_t(NOTIFY_FILE_WRITE));
    EXPECT_EQ(ex.queue.front()->offset, 0u);
    EXPECT_EQ(ex.queue.front()->bytes, 4u);
    // Released while the last write is still queued. The request must keep what it needs alive
    // until `RunAll` performs it, and the teardown's count then has to reach zero.
    ExeStandaloneRelease(f);
    ex.RunAll();
    EXPECT_EQ(Contents("/mem/g.bin"), "abcdefghij");
}

TEST_F(ExeFileTest, SharingAndDelete) {
    Put("/mem/s.bin", "x");
    uint32_t error = 0;
    CExeStandalone* a = ExeStandaloneOpen(u"/mem/s.bin", EXE_OPEN_READ, &error);
    // A second open gives the same object with one more reference, so both `a` and `b` must be
    // released before the delete below can succeed.
    CExeStandalone* b = ExeStandaloneOpen(u"/MEM/S.BIN", 0, &error);
    EXPECT_EQ(a, b); // one object per path, found without case
    // One path cannot be open as a standalone file and as an archive at once; the reverse order is
    // tried further down.
    EXPECT_FALSE(ExeArchiveOpen(u"/mem/s.bin", EXE_OPEN_WRITE, &error, nullptr));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    EXPECT_FALSE(ExeStandaloneDelete(u"/mem/s.bin", &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    ExeStandaloneRelease(b);
    ExeStandaloneRelease(a);
    EXPECT_TRUE(ExeStandaloneDelete(u"/mem/s.bin", &error));
    // The file is already gone, so the delete must fail; only the fact of an error is checked, not
    // which one.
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

// A Cyrillic code page's letters (0xC0..0xFF are U+0410..U+044F).
void ExeTestCyrillicToWide(char16_t* dest, const char* source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = uint8_t(source[i]);
        // 0xC0 + 0x350 gives U+0410 and 0xFF + 0x350 gives U+044F. The byte 0xE9 used below
        // becomes U+0439, stored as 0x39, 0x04.
        dest[i] = b >= 0xC0 ? char16_t(b + 0x350) : char16_t(b);
    }
}
constexpr ExeTextProcs s_exeTestCyrillic = {.narrowToWide = ExeTestCyrillicToWide};

TEST_F(ExeFileTest, MakeTextKeepsSwapsOrWidens) {
    struct Case {
        const char* name;
        Bytes in, out;
        // Null selects the default conversion, in which each byte maps to the same code point.
        const ExeTextProcs* procs = nullptr;
    } cases[] = {
        {"little-endian kept", {0xFF, 0xFE, 'a', 0}, {0xFF, 0xFE, 'a', 0}},
        {"big-endian swapped", {0xFE, 0xFF, 0, 'a', 0x4E, 0x2D}, {0xFF, 0xFE, 'a', 0, 0x2D, 0x4E}},
        {"8-bit widened", {'h', 'i', 0xE9}, {0xFF, 0xFE, 'h', 0, 'i', 0, 0xE9, 0}},
        {"empty", {}, {0xFF, 0xFE}},
        // Over the limit (3 bytes here) 8-bit text reads as empty instead of ending the program.
        {"8-bit over the limit", {'l', 'o', 'n', 'g'}, {0xFF, 0xFE}},
        {"8-bit at the limit", {'a', 'b', 'c'}, {0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0}},
        {"installed code page", {'h', 0xE9}, {0xFF, 0xFE, 'h', 0, 0x39, 0x04}, &s_exeTestCyrillic},
        {"big-endian ignores the code page", {0xFE, 0xFF, 0, 0xE9}, {0xFF, 0xFE, 0xE9, 0},
         &s_exeTestCyrillic},
    };
    // Three bytes lets "abc" through and turns "long" into empty text. The limit concerns widening
    // only, so the 4-byte and 6-byte UTF-16 rows are unaffected by it.
    ExeSetTextLimitForTest(3);
    for (const Case& c : cases) {
        // Installed for every row, null included, so the code page of one row cannot carry over
        // into the next.
        ExeTextInstall(c.procs);
        SetFile("/mem/t.txt", c.in);
        CExeStandalone* f = ExeStandaloneOpen(u"/mem/t.txt", EXE_OPEN_READ, nullptr);
        uint32_t bytes = 0;
        void* data = ExeStandaloneLock(f, &bytes);
        // The raw length goes in by value and the text length comes back in the same variable. The
        // call takes over the lock on `data`, so only `text` is unlocked later.
        void* text = ExeFileMakeText(data, bytes, &bytes);
        const uint8_t* p = static_cast<const uint8_t*>(text);
        // The length includes the leading mark but not the terminator: three 8-bit characters give
        // 2 + 6 = 8 bytes.
        EXPECT_EQ(Bytes(p, p + bytes), c.out) << c.name;
        EXPECT_EQ(p[bytes], 0) << c.name; // terminated
        EXPECT_EQ(p[bytes + 1], 0) << c.name;
        ExeFileUnlock(text);
        ExeStandaloneRelease(f);
    }
    // Both settings hold for the whole process; left in place they would change how later tests
    // read text.
    ExeTextInstall(nullptr);
    ExeSetTextLimitForTest(0);
}

} // namespace

namespace {

// Writes and closes one stream. `opened` starts at zero and the same variable must go to both
// calls, since the write may fill it and the close needs it.
void WriteStream(CExeArchive* arc, uint32_t id, uint8_t stream, const std::string& data) {
    uintptr_t opened = 0;
    ExeArchiveWriteFile(arc, id, stream, data.data(), uint32_t(data.size()), 0, &opened);
    ExeArchiveCloseFile(arc, id, stream, &opened);
}

std::string ReadStream(CExeArchive* arc, uint32_t id, uint8_t stream = 0) {
    return ReadView(arc, {id}, {stream})[id][stream];
}

uint32_t s_progressCalls = 0;
// The callback number at which a copy is cancelled. Zero means never, because the count is raised
// before it is compared and so starts at 1.
uint32_t s_cancelAfter = 0;

// Returns 0, which cancels the copy, on call number `s_cancelAfter` and 1 on the others; with
// `s_cancelAfter` at 1 the first call cancels.
uint32_t CountProgress(void*, uint64_t done, uint64_t total) {
    EXPECT_LE(done, total);
    return ++s_progressCalls != s_cancelAfter;
}

TEST_F(ExeFileTest, CopyFilesInstallsNewFilesUnderTheirLowestAndHighestIds) {
    CExeArchive* src = ExeArchiveOpen(u"/mem/src.qv", EXE_OPEN_WRITE, nullptr, nullptr);
    CExeArchive* dst = ExeArchiveOpen(u"/mem/dst.qv", EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(src && dst);
    const std::string big(20000, 'z');
    WriteStream(src, 10, 0, "ten main");
    WriteStream(src, 10, 1, big);
    ExeArchiveLinkFile(src, 12, 10);
    WriteStream(src, 20, 0, "twenty");
    WriteStream(src, 30, 0, "thirty new");
    // The destination has an older 10/12 (same highest id), an unrelated 40, and already the
    // same (30, stream 0) pair under a newer highest id.
    WriteStream(dst, 10, 0, "ten old");
    ExeArchiveLinkFile(dst, 12, 10);
    WriteStream(dst, 40, 0, "forty");
    WriteStream(dst, 30, 0, "thirty kept");
    ExeArchiveLinkFile(dst, 35, 30);

    CArray<ArchiveFileRecord> records;
    ExeArchiveGetFiles(src, &records);
    // Set to true beforehand, so the check proves that a finished copy stores false.
    bool cancelled = true;
    s_progressCalls = 0;
    s_cancelAfter = 0;
    ExeArchiveCopyFiles(src, dst, &records, CountProgress, nullptr, &cancelled);
    EXPECT_FALSE(cancelled);
    // (10, 0) and (30, 0) are there already: only (10, 1) and (20, 0) are copied, and the
    // stream the destination had is kept.
    EXPECT_EQ(s_progressCalls, 2u);
    EXPECT_EQ(ReadStream(dst, 10), "ten old");
    EXPECT_EQ(ReadStream(dst, 12, 1), big);
    EXPECT_EQ(ReadStream(dst, 20), "twenty");
    EXPECT_EQ(ReadStream(dst, 30), "thirty kept");
    EXPECT_EQ(ReadStream(dst, 40), "forty");
    uint32_t lo, hi;
    EXPECT_TRUE(ExeArchiveGetIdRange(dst, 12, &lo, &hi));
    EXPECT_EQ(lo, 10u);
    EXPECT_EQ(hi, 12u);
    for (uint32_t id : {10u, 12u, 20u})
        EXPECT_FALSE(ExeArchiveFileExists(dst, id | FILE_ID_TEMPORARY, 0)) << id;
    // Closing and reopening makes the reads below come from what reached the disk, not from the
    // state of the open archive.
    ExeArchiveRelease(dst);
    dst = ExeArchiveOpen(u"/mem/dst.qv", EXE_OPEN_READ, nullptr, nullptr);
    EXPECT_EQ(ReadStream(dst, 12), "ten old");
    EXPECT_EQ(ReadStream(dst, 10, 1), big);
    ExeArchiveRelease(dst);

    // Cancelled after the first copy: nothing is installed, the old data stays.
    dst = ExeArchiveOpen(u"/mem/dst2.qv", EXE_OPEN_WRITE, nullptr, nullptr);
    WriteStream(dst, 10, 1, "ten old");
    // The array still holds the first call's records, so it is emptied before it is filled again.
    records.Clear();
    ExeArchiveGetFiles(src, &records);
    s_progressCalls = 0;
    s_cancelAfter = 1;
    ExeArchiveCopyFiles(src, dst, &records, CountProgress, nullptr, &cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(ReadStream(dst, 10, 1), "ten old");
    // Stream (10, 0) was missing here and thus due to be copied, yet after the cancel it must not
    // be visible under its real id.
    EXPECT_FALSE(ExeArchiveFileExists(dst, 10, 0));
    ExeArchiveRelease(dst);
    ExeArchiveRelease(src);
}

} // namespace

namespace {

// A death test matches its pattern against the child's standard error, so the note has to be
// printed there.
void NoteToStderr(const char* title, const char* text) {
    fprintf(stderr, "%s: %s", title, text);
}

// Every id of a file and every stream, empty ones included, arrive in the destination.
TEST_F(ExeFileTest, CopyFilesKeepsEveryIdAndEmptyStreams) {
    CExeArchive* src = ExeArchiveOpen(u"/mem/src.qv", EXE_OPEN_WRITE, nullptr, nullptr);
    CExeArchive* dst = ExeArchiveOpen(u"/mem/dst.qv", EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(src && dst);
    WriteStream(src, 50, 0, "fifty");
    ExeArchiveLinkFile(src, 51, 50);
    ExeArchiveLinkFile(src, 52, 50);
    WriteStream(src, 60, 0, "");
    WriteStream(dst, 51, 0, "other"); // the middle id names another file here
    CArray<ArchiveFileRecord> records;
    ExeArchiveGetFiles(src, &records);
    bool cancelled = true;
    // The previous test leaves this at 1, so it is set back to keep this copy from being
    // cancelled.
    s_cancelAfter = 0;
    ExeArchiveCopyFiles(src, dst, &records, CountProgress, nullptr, &cancelled);
    EXPECT_FALSE(cancelled);
    ExeArchiveRelease(dst);
    dst = ExeArchiveOpen(u"/mem/dst.qv", EXE_OPEN_READ, nullptr, nullptr);
    // Id 51 named "other" before the copy; now all three ids must lead to one file whose range is
    // 50 to 52.
    for (uint32_t id : {50u, 51u, 52u}) {
        EXPECT_EQ(ReadStream(dst, id), "fifty") << id;
        uint32_t lo = 0, hi = 0;
        EXPECT_TRUE(ExeArchiveGetIdRange(dst, id, &lo, &hi)) << id;
        EXPECT_EQ(lo, 50u);
        EXPECT_EQ(hi, 52u);
    }
    EXPECT_TRUE(ExeArchiveFileExists(dst, 60, 0));
    EXPECT_EQ(ReadStream(dst, 60), "");
    EXPECT_FALSE(ExeArchiveFileExists(dst, 60 | FILE_ID_TEMPORARY, 0));
    ExeArchiveRelease(dst);
    ExeArchiveRelease(src);
}

// The body runs in a child process, so its swapped procedure and unbalanced releases do not reach
// this process or the teardown's count. The note must name the stream left open: id 0x21, stream
// 3.
TEST_F(ExeFileTest, ArchiveDestroyedWithOpenStreamsReportsThem) {
    EXPECT_DEATH(
        {
            BaseOsTestChange(&BaseOsProcs::reportNote, NoteToStderr);
            CExeArchive* arc = ExeArchiveOpen(u"/mem/o.qv", EXE_OPEN_WRITE, nullptr, nullptr);
            WriteStream(arc, 0x21, 3, "x");
            uintptr_t opened = 0;
            ExeArchiveOpenFile(arc, 0x21, 3, EXE_OPEN_READ, &opened);
            // A caller that releases references it does not hold.
            ExeArchiveRelease(arc);
            ExeArchiveRelease(arc);
            ExeArchiveRelease(arc);
        },
        "Open files: File 0x21:0x3");
}

} // namespace
