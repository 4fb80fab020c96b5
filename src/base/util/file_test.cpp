/*
 * Runs the file handle functions against a disk kept by the archive fixture, so no real file is
 * touched. The path tests need no disk and check the encoding both ways. The tests built on
 * FileTest open archives and standalone files by path or id, write through one handle, close it,
 * and read the result back through another handle or straight from the fixture's disk. Handles
 * must be closed before a test ends, because teardown expects no file object or archive to be left
 * open.
 */
#include "base/util/file.h"

#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/str.h"
#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace archtest;

namespace {

// Drops the message. The same function is named when the handler is added and when it is removed.
void QuietLog(uint32_t, const char16_t*) {}

class FileTest : public ::testing::Test {
  protected:
    // The disk is emptied first, so files left by an earlier test cannot affect this one.
    void SetUp() override {
        Disk().Reset();
        ExeDiskInstall(&MemDiskProcs());
        ASSERT_TRUE(LogAddHandler(QuietLog));
    }
    // The counts are taken while the fixture's disk is still installed. A handle that a test
    // forgot to close shows up here as a nonzero count.
    void TearDown() override {
        EXPECT_EQ(FileObjectCount(), 0u);
        EXPECT_EQ(ExeFileOpenCount(), 0u);
        ExeDiskInstall(nullptr);
        LogRemoveHandler(QuietLog);
    }
    // Copies the contents into a string before unlocking, since the locked pointer must not be
    // used after FileUnlock. The length comes from the lock, so the data needs no terminator. The
    // handle must have been opened for reading.
    static std::string Locked(HFile file) {
        uint32_t bytes = 0;
        void* data = FileLock(file, &bytes);
        std::string text(static_cast<const char*>(data), bytes);
        FileUnlock(file, data);
        return text;
    }
};

// An id and stream with the exact characters expected for them, terminator included.
struct EncodeCase {
    uint32_t fileId;
    uint8_t stream;
    char16_t chars[4];
};

// The id less one is split into two base 65,280 digits, low digit first, each offset by 0x100. For
// 65281 that is 65280 = 0 + 1 x 65280, giving 0x100, 0x101. A nonzero stream adds a third
// character, 0x100 plus the stream. Stream 0 adds none.
TEST(FilePathTest, EncodedPathsOfIdsAndStreams) {
    const EncodeCase cases[] = {
        {1, 0, {0x100, 0x100, 0, 0}},
        {2, 0, {0x101, 0x100, 0, 0}},
        {65280, 0, {0xFFFF, 0x100, 0, 0}},
        {65281, 0, {0x100, 0x101, 0, 0}},
        {1, 2, {0x100, 0x100, 0x102, 0}},
        {0x12345678, 0xFF, {0x100 + (0x12345677 % 65280), 0x100 + 0x12345677 / 65280, 0x1FF, 0}},
        {FILE_MAX_ENCODED_ID, 1, {0xFFFF, 0xFFFF, 0x101, 0}},
    };
    for (const EncodeCase& c : cases) {
        // The filler is nonzero, so a terminator that was not written makes the comparison fail.
        char16_t path[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
        FileIdStreamToPath(c.fileId, c.stream, path);
        // One character more than the length is compared, to take in the terminator. What lies
        // beyond it is not checked.
        const unsigned length = c.stream ? 3 : 2;
        EXPECT_EQ(0, std::memcmp(path, c.chars, (length + 1) * sizeof(char16_t))) << c.fileId;
        // No case uses stream 0xEE, so a match proves that the value was written, for stream 0 as
        // well.
        uint8_t stream = 0xEE;
        EXPECT_EQ(ExtractArchiveFileId(path, &stream), c.fileId);
        EXPECT_EQ(stream, c.stream);
        if (!c.stream) {
            char16_t idPath[3];
            FileIdToPath(c.fileId, idPath);
            EXPECT_EQ(0, std::memcmp(idPath, c.chars, sizeof idPath));
        }
    }
}

// Each entry breaks one rule of the encoding: a character below 0x100 in some position, a single
// character, or four characters where three is the most.
TEST(FilePathTest, OrdinaryPathsAreNotEncoded) {
    const char16_t notEncoded[][5] = {
        u"C:\\x",   {0x100, 0x100, 0x41, 0},         {0x100, 0x41, 0}, {0x41, 0x100, 0},
        {0x100, 0}, {0x100, 0x100, 0x100, 0x100, 0}, {0xFF, 0x100, 0}, {0},
    };
    for (const auto& path : notEncoded) {
        // Starts nonzero to show that the stream is set to 0 even when the path is not an encoded
        // one.
        uint8_t stream = 7;
        EXPECT_EQ(ExtractArchiveFileId(path, &stream), 0u);
        EXPECT_EQ(stream, 0u);
    }
    EXPECT_DEATH(FileIdToPath(1, nullptr), "path");
    // Ids come from servers and data files: one no path can carry gives the empty path, which
    // names no file.
    for (uint32_t id : {0u, FILE_MAX_ENCODED_ID + 1, 0xFFFFFFFFu}) {
        // Nonzero to begin with, so an empty result must have been written by the call.
        char16_t path[3] = {1, 1, 1};
        FileIdToPath(id, path);
        EXPECT_EQ(path[0], 0) << id;
        char16_t streamPath[4] = {1, 1, 1, 1};
        FileIdStreamToPath(id, 2, streamPath);
        EXPECT_EQ(streamPath[0], 0) << id;
    }
}

// No default archive is set here, so an encoded path and a bare id have nothing to serve them.
TEST_F(FileTest, OpenWithoutPathOrArchiveFails) {
    char16_t path[4];
    FileIdStreamToPath(5, 1, path);
    // 99 is none of the error codes. Setting it again before each open shows that the call itself
    // stored the error.
    uint32_t error = 99;
    EXPECT_EQ(FileOpen(path, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
    error = 99;
    EXPECT_EQ(FileOpen(nullptr, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
    error = 99;
    EXPECT_EQ(FileOpenById(5, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
    EXPECT_FALSE(FileDelete(path, &error));
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
    // An archive has to be an ordinary file, so an encoded path is refused as its location.
    EXPECT_EQ(ArchiveOpen(path, FILE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
    EXPECT_EQ(FileGetWriteTime(nullptr), 0u);
}

TEST_F(FileTest, DefaultArchiveServesEncodedPathsAndIds) {
    uint32_t error = 99;
    HArchive archive =
        ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    FileSetDefaultArchive(archive);

    // The stream does not exist yet; opening it for writing and writing to it creates it.
    char16_t path[4];
    FileIdStreamToPath(0x10203, 2, path);
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "stream two", 10);
    HandleClose(file);
    // With a null archive the path is looked up in the default one. The next two checks show that
    // only stream 2 came into being, not stream 0 of the same id.
    EXPECT_TRUE(ArchiveFileExists(nullptr, path));
    EXPECT_TRUE(ArchiveFileExists(archive, 0x10203, 2));
    EXPECT_FALSE(ArchiveFileExists(archive, 0x10203, 0));

    file = FileOpenById(archive, 0x10203, 2, FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Locked(file), "stream two");
    EXPECT_TRUE(FileIsReadDone(file));
    // A handle to a stream has no file of its own behind it: it yields the archive's object and
    // the archive's write time.
    EXPECT_EQ(FileGetImpl(file), FileGetImpl(archive));
    EXPECT_EQ(FileGetWriteTime(file), FileGetWriteTime(archive));
    HandleClose(file);

    // A missing stream is "not found".
    EXPECT_EQ(FileOpenById(0x10203, FILE_OPEN_READ, &error), nullptr);
    // The overload without a stream does not fall back to stream 2, the one stream this id has.
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);

    // With a single id stored, both ends of its range are that id. For an absent id the call fails
    // and sets both ends to 0, replacing the earlier values.
    uint32_t lowest = 9, highest = 9;
    EXPECT_TRUE(ArchiveGetIdRange(nullptr, 0x10203, &lowest, &highest));
    EXPECT_EQ(lowest, 0x10203u);
    EXPECT_EQ(highest, 0x10203u);
    EXPECT_FALSE(ArchiveGetIdRange(archive, 77, &lowest, &highest));
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(highest, 0u);

    // Deleting through a path of any stream deletes the whole id.
    FileIdStreamToPath(0x10203, 9, path);
    EXPECT_TRUE(FileDelete(path, &error));
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_FALSE(FileDelete(path, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    EXPECT_FALSE(ArchiveDeleteFile(archive, 0x10203));

    // Closing the default archive's handle clears the default.
    HandleClose(archive);
    // The error tells the two cases apart: a default archive that was still set would report the
    // deleted id as not found.
    EXPECT_EQ(FileOpen(path, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
}

// The stream is closed before its archive, and the second open asks for reading only, so the bytes
// must come from what the first archive stored on the disk.
TEST_F(FileTest, ArchiveContentsSurviveReopen) {
    HArchive archive =
        ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    HFile file = FileOpenById(archive, 40, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, "forty", 5);
    HandleClose(file);
    HandleClose(archive);

    uint32_t error = 99;
    archive = ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    file = FileOpenById(archive, 40, 0, FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Locked(file), "forty");
    HandleClose(file);
    HandleClose(archive);
}

TEST_F(FileTest, StandaloneFilesReadWriteAndDelete) {
    SetFile("/mem/a.txt", Bytes{'o', 'l', 'd', ' ', 't', 'e', 'x', 't'});
    uint32_t error = 99;
    HFile file = FileOpen(u"/mem/a.txt", FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_EQ(Locked(file), "old text");
    uint32_t bytes = 0;
    void* text = FileLockText(file, &bytes);
    // The mark 0xFEFF and the eight characters of "old text" make nine UTF-16 units, or 18 bytes.
    ASSERT_EQ(bytes, 18u);
    EXPECT_EQ(static_cast<const char16_t*>(text)[0], 0xFEFF);
    EXPECT_EQ(static_cast<const char16_t*>(text)[1], u'o');
    FileUnlock(file, text);
    HandleClose(file);

    // A write replaces the contents: the file ends where the data ends, by the write itself
    // with the set-length bit, else when the file closes.
    file = FileOpen(u"/mem/a.txt", FILE_OPEN_WRITE | FILE_OPEN_SET_LENGTH, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "new", 3);
    HandleClose(file);
    // The disk is read after the handle is closed, because without the set-length bit the file
    // gets its final length only then. In the second round one byte is written over three, and "N"
    // alone must remain.
    Bytes stored = GetFile("/mem/a.txt");
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "new");
    file = FileOpen(u"/mem/a.txt", FILE_OPEN_WRITE, &error);
    FileWrite(file, "N", 1);
    HandleClose(file);
    stored = GetFile("/mem/a.txt");
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "N");

    // A path that is open as a standalone file is not deleted.
    file = FileOpen(u"/mem/a.txt", FILE_OPEN_READ, &error);
    EXPECT_FALSE(FileDelete(u"/mem/a.txt", &error));
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    HandleClose(file);
    // The same path can be deleted once its handle is closed, so the refusal above came from the
    // open file.
    EXPECT_TRUE(FileDelete(u"/mem/a.txt", &error));
    EXPECT_EQ(FileOpen(u"/mem/a.txt", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    EXPECT_FALSE(FileDelete(nullptr, &error));
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
}

// Takes the place of the procedure that makes paths absolute. It reports failure and leaves the
// destination unwritten.
bool RefuseFullPath(char16_t*, const char16_t*, unsigned) {
    return false;
}

TEST_F(FileTest, PathThatCannotBeMadeAbsoluteIsABadPath) {
    // The change outlasts the calls below, so BaseOsTestRestore has to be reached. The checks are
    // EXPECT ones, which carry on after a failure, for this reason too.
    BaseOsTestChange(&BaseOsProcs::fullPath, RefuseFullPath);
    uint32_t error = 0;
    EXPECT_EQ(FileOpen(u"x.txt", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_BAD_PATH);
    EXPECT_EQ(ArchiveOpen(u"x.qv", FILE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERROR_BAD_PATH);
    EXPECT_FALSE(FileDelete(u"x.txt", &error));
    EXPECT_EQ(error, FILE_ERROR_BAD_PATH);
    BaseOsTestRestore();
}

// Each EXPECT_DEATH statement runs in a child process, so the handles here stay usable in the
// parent and still have to be closed there. The text after each statement is matched against the
// failed assertion's message.
TEST_F(FileTest, MisuseFailsItsAssertion) {
    SetFile("/mem/w.txt", Bytes{'w'});
    HArchive archive =
        ArchiveOpen(u"/mem/ro.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    HFile file = FileOpen(u"/mem/w.txt", FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t bytes;
    EXPECT_DEATH(FileLock(file, &bytes), "m_flags & FILE_OPEN_READ");
    EXPECT_DEATH(FileLock(archive, &bytes), "filePtr");
    EXPECT_DEATH(ArchiveFileExists(file, 1, 0), "archivePtr");
    EXPECT_DEATH(ArchiveFileExists(archive, 0, 0), "fileId");
    EXPECT_DEATH(ArchiveDeleteFile(nullptr, 1), "archivePtr");
    HandleClose(file);
    file = FileOpen(u"/mem/w.txt", FILE_OPEN_READ, nullptr);
    EXPECT_DEATH(FileWrite(file, "x", 1), "m_flags & FILE_OPEN_WRITE");
    // The lock is taken in the child only. The parent's handle has no lock outstanding and closes
    // normally below.
    EXPECT_DEATH(
        {
            FileLock(file, &bytes);
            HandleClose(file);
        },
        "!m_lockCount");
    HandleClose(file);
    HandleClose(archive);

    // The archive is now open for reading only, and a stream may not ask for access that its
    // archive lacks. The expected text is a regular expression, hence the escaped brackets and
    // bar.
    archive = ArchiveOpen(u"/mem/ro.qv", FILE_OPEN_READ, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_DEATH(FileOpenById(archive, 1, 0, FILE_OPEN_WRITE, nullptr),
                 "!\\(flags & \\(FILE_OPEN_READ \\| FILE_OPEN_WRITE\\) & ~source.m_flags\\)");
    HandleClose(archive);
}

} // namespace
