/*
 * Runs the data archive over the OS layer's files and checks the stored streams, the threads that
 * read them, closing, and what happens when reads or writes fail. Faults are injected through
 * replacement system calls that share s_trace with the tests, so its fields are changed under its
 * lock. Because requests finish on pool workers, the tests wait for the pool to go idle before
 * they judge a failure, except where closing itself must be enough. The last test needs a process
 * of its own, since it ends in a fatal error.
 */
#include "os/archiveio.h"

#include "os/errdump/errdump.h"
#include "os/exe/exe_local.h"
#include "os/exe/iofile.h"
#include "os/os_test_util.h"
#include "os/osinit.h"
#include "base/rtl/log.h"
#include "base/util/archive.h"
#include "base/util/exefile.h"
#include "base/util/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void QuietLog(uint32_t, const char16_t*) {}

// Widens byte by byte, so the text must be ASCII; a multi-byte UTF-8 character would turn into
// several wrong units.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Threads that read the archive file, and which writes to fail.
struct IoTrace {
    // The replacement calls can run on workers while the test thread changes the settings.
    std::mutex lock;
    std::set<std::thread::id> readers;
    int failWrites = 0; // writes other than the header tail still to fail
    // Stays in force until cleared, unlike failWrites, which counts itself down.
    bool failReads = false;
};
IoTrace s_trace;

// Stands in for pread and follows its contract: -1 with errno set on failure. The lock is dropped
// before the real read, so reads on several threads can still overlap.
int64_t TracingPread(int fd, void* buffer, size_t bytes, int64_t offset) {
    {
        std::lock_guard<std::mutex> guard(s_trace.lock);
        s_trace.readers.insert(std::this_thread::get_id());
        if (s_trace.failReads) {
            errno = EIO;
            return -1;
        }
    }
    return pread(fd, buffer, bytes, offset);
}

int64_t FailingPwrite(int fd, const void* buffer, size_t bytes, int64_t offset) {
    {
        std::lock_guard<std::mutex> guard(s_trace.lock);
        // The header's flag word goes through, so that the abort can mark the file.
        if (s_trace.failWrites > 0 && !(offset == 16 && bytes == 16)) {
            // Only a failed write uses up the count; the exempt one, bytes 16 to 31 of the file,
            // holds the flag word that HeaderFlags reads at 28.
            --s_trace.failWrites;
            errno = EIO;
            return -1;
        }
    }
    return pwrite(fd, buffer, bytes, offset);
}

// How many of this process's descriptors have the file open.
int OpenDescriptorsOf(const std::string& path) {
    // Relies on Linux's /proc, where each descriptor is a symbolic link to its file. The path must
    // match the link's target exactly, so it has to be absolute and free of links itself.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The overload with an error code gives an empty path for a link that cannot be read,
        // instead of throwing.
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            ++count;
    }
    return count;
}

// Puts the OS layer under the archive for each test and takes it out afterwards. TearDown also
// fails any test that leaves an archive or a file object open.
class ArchiveIoTest : public ::testing::Test {
  protected:
    // Runs once after the last test of the fixture, so the threads it stops can serve all the
    // tests before it.
    static void TearDownTestSuite() { ExeStopThreadsForTest(); }
    void SetUp() override {
        OsInstallArchiveIo();
        ASSERT_TRUE(LogAddHandler(QuietLog));
        std::lock_guard<std::mutex> guard(s_trace.lock);
        // The trace is global, so settings left by a test that ended early must not reach the next
        // one.
        s_trace.readers.clear();
        s_trace.failWrites = 0;
        s_trace.failReads = false;
        m_path = Wide(m_folder.File("data.qva"));
    }
    void TearDown() override {
        // Has to come first: a worker may still be using the replacement calls or holding the last
        // reference to a file, which would upset the counts below.
        OsArchiveIoWaitIdle();
        IoFileSetSystemCallsForTest(nullptr, nullptr);
        EXPECT_EQ(ExeFileOpenCount(), 0u);
        EXPECT_EQ(FileObjectCount(), 0u);
        OsRemoveArchiveIo();
        LogRemoveHandler(QuietLog);
    }

    static void Write(CExeArchive* arc, uint32_t fileId, uint8_t stream, const std::string& data) {
        uintptr_t opened = 0;
        ExeArchiveWriteFile(arc, fileId, stream, data.data(), uint32_t(data.size()), 0, &opened);
        ExeArchiveCloseFile(arc, fileId, stream, &opened);
    }
    // Gives "<missing>" for a stream that does not open, which keeps it apart from one that opens
    // but yields no data, "".
    static std::string Read(CExeArchive* arc, uint32_t fileId, uint8_t stream) {
        uintptr_t opened = 0;
        if (!ExeArchiveOpenFile(arc, fileId, stream, EXE_OPEN_READ, &opened))
            return "<missing>";
        uint32_t bytes = 0;
        void* data = ExeArchiveLockFile(arc, fileId, stream, &bytes);
        // Copies the bytes while the lock is held, as the pointer must not be used after the
        // unlock.
        std::string text(static_cast<const char*>(data), bytes);
        ExeFileUnlock(data);
        ExeArchiveCloseFile(arc, fileId, stream, &opened);
        return text;
    }
    // Reads the flag word straight from the file on disk, a 32-bit value at offset 28 with the low
    // byte first: bytes 01 02 00 00 give 0x201. Call it once the pool is idle, or a pending write
    // may be missed.
    uint32_t HeaderFlags() const {
        const std::string image = OsReadFile(m_folder.File("data.qva"));
        EXPECT_GE(image.size(), 32u);
        // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned,
        // so a short file needs this exit before the bytes are indexed.
        if (image.size() < 32)
            return 0;
        const auto* b = reinterpret_cast<const uint8_t*>(image.data());
        return uint32_t(b[28]) | uint32_t(b[29]) << 8 | uint32_t(b[30]) << 16 |
               uint32_t(b[31]) << 24;
    }
    // An archive holding stream 1:0 "keep", committed and closed.
    void MakeCommittedArchive() {
        CExeArchive* arc = ExeArchiveOpen(m_path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(arc, nullptr);
        Write(arc, 1, 0, "keep");
        ExeArchiveRelease(arc);
        OsArchiveIoWaitIdle();
        ASSERT_EQ(ExeFileOpenCount(), 0u);
    }

    OsTempFolder m_folder;
    std::u16string m_path;
};

TEST_F(ArchiveIoTest, ArchiveWrittenThroughOsFilesReopensWithItsStreams) {
    // The fixed seed makes the same bytes on every run. The noise has no pattern, while the text
    // is one long run of a single letter, so both kinds of data make the round trip.
    std::mt19937 rng(1234);
    std::string noise(300000, 0);
    for (char& c : noise)
        c = char(rng());
    const std::string text = std::string(70000, 'a') + "tail";

    // Starts at an odd value so that the check below proves the open wrote a result.
    uint32_t error = 99;
    HArchive archive =
        ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    // File 2 has two streams, and 0x10000 is the first id that does not fit in 16 bits.
    const struct {
        uint32_t fileId;
        uint8_t stream;
        const std::string* data;
    } streams[] = {{1, 0, &noise}, {2, 0, &text}, {2, 5, &noise}, {0x10000, 0, &text}};
    for (const auto& s : streams) {
        HFile file = FileOpenById(archive, s.fileId, s.stream, FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        FileWrite(file, s.data->data(), uint32_t(s.data->size()));
        HandleClose(file);
    }
    HandleClose(archive);
    OsArchiveIoWaitIdle();
    // Nothing may be open when the disk procedures are exchanged below, since a file opened by one
    // set cannot be handled by the other.
    ASSERT_EQ(ExeFileOpenCount(), 0u);

    // The file layer's own POSIX procedures read the same bytes back.
    OsRemoveArchiveIo();
    CExeArchive* arc = ExeArchiveOpen(m_path.c_str(), EXE_OPEN_READ, &error, nullptr);
    ASSERT_NE(arc, nullptr);
    for (const auto& s : streams)
        EXPECT_EQ(Read(arc, s.fileId, s.stream), *s.data) << s.fileId << ":" << int(s.stream);
    ExeArchiveRelease(arc);

    // Reopened through the OS layer: the stream reads run on the worker pool.
    OsInstallArchiveIo();
    IoFileSetSystemCallsForTest(TracingPread, nullptr);
    archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    {
        std::lock_guard<std::mutex> guard(s_trace.lock);
        // Forgets the reads made while opening the archive, so that only stream reads are judged.
        s_trace.readers.clear();
    }
    HFile files[4];
    for (int i = 0; i < 4; ++i) {
        // All four streams are opened before the first is locked, so their reads can be pending
        // together.
        files[i] =
            FileOpenById(archive, streams[i].fileId, streams[i].stream, FILE_OPEN_READ, &error);
        ASSERT_NE(files[i], nullptr);
    }
    for (int i = 0; i < 4; ++i) {
        uint32_t bytes = 0;
        void* data = FileLock(files[i], &bytes);
        EXPECT_TRUE(FileIsReadDone(files[i]));
        EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), *streams[i].data) << i;
        FileUnlock(files[i], data);
        HandleClose(files[i]);
    }
    HandleClose(archive);
    std::lock_guard<std::mutex> guard(s_trace.lock);
    // Without this check the next one would also pass if no read had been traced at all.
    ASSERT_FALSE(s_trace.readers.empty());
    EXPECT_EQ(s_trace.readers.count(std::this_thread::get_id()), 0u);
}

// Closing returns once the workers have let go of the OS file: the archive opens again at once,
// with nothing waited for in between.
TEST_F(ArchiveIoTest, ClosedArchiveReopensAtOnce) {
    const std::string data(200000, 'r');
    for (int round = 0; round < 20; ++round) {
        uint32_t error = 99;
        HArchive archive =
            ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(archive, nullptr) << round << " error " << error;
        // Each round adds one more stream, 0 to 19, to file 1 of the same archive, so every later
        // round reopens a file that the previous one has just closed.
        HFile file = FileOpenById(archive, 1, uint8_t(round), FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
        HandleClose(archive);
        EXPECT_EQ(ExeFileOpenCount(), 0u) << round;
        // Looks at the process's real descriptors, because the archive's own count could reach
        // zero while the OS file is still open.
        EXPECT_EQ(OpenDescriptorsOf(m_folder.File("data.qva")), 0) << round;
    }
}

TEST_F(ArchiveIoTest, WriteFailureInTheOsLayerAbortsTheCommit) {
    MakeCommittedArchive();
    IoFileSetSystemCallsForTest(nullptr, FailingPwrite);
    CExeArchive* arc = ExeArchiveOpen(m_path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(arc, nullptr);
    {
        std::lock_guard<std::mutex> guard(s_trace.lock);
        // Set only after the open, so the failure hits a write of the stream and not one made
        // while opening.
        s_trace.failWrites = 1;
    }
    Write(arc, 2, 0, std::string(5000, 'x'));
    // The failure is recorded when the request completes, so it may not be visible before this
    // wait.
    OsArchiveIoWaitIdle();
    EXPECT_TRUE(ExeArchiveHasFailed(arc));
    // Nothing more is committed in this session.
    Write(arc, 3, 0, "later");
    ExeArchiveRelease(arc);
    OsArchiveIoWaitIdle();
    IoFileSetSystemCallsForTest(nullptr, nullptr);
    // Proves that the injected failure was really used. No lock is needed, as the pool is idle and
    // the replacement call is gone.
    EXPECT_EQ(s_trace.failWrites, 0);

    // The abort marked the header for a repair; the next open keeps the committed state.
    EXPECT_TRUE(HeaderFlags() & HEADER_FLAG_REPAIR);
    arc = ExeArchiveOpen(m_path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(arc, nullptr);
    EXPECT_FALSE(ExeArchiveHasFailed(arc));
    EXPECT_EQ(Read(arc, 1, 0), "keep");
    // Stream 2:0 met the failure and 3:0 came after it; neither may appear, while the earlier
    // commit survives.
    EXPECT_FALSE(ExeArchiveFileExists(arc, 2, 0));
    EXPECT_FALSE(ExeArchiveFileExists(arc, 3, 0));
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveIoTest, ReadFailureInTheOsLayerReachesTheArchive) {
    MakeCommittedArchive();
    IoFileSetSystemCallsForTest(TracingPread, nullptr);
    CExeArchive* arc = ExeArchiveOpen(m_path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(arc, nullptr);
    {
        std::lock_guard<std::mutex> guard(s_trace.lock);
        // The open reads the file too, so reads may fail only from here on.
        s_trace.failReads = true;
    }
    // The failed read gives no data, never zeros passed off as the stream.
    EXPECT_EQ(Read(arc, 1, 0), "");
    OsArchiveIoWaitIdle();
    EXPECT_TRUE(ExeArchiveHasFailed(arc));
    ExeArchiveRelease(arc);
    OsArchiveIoWaitIdle();
    {
        std::lock_guard<std::mutex> guard(s_trace.lock);
        // TracingPread is still installed, so the reopening below would fail if this stayed set.
        s_trace.failReads = false;
    }
    EXPECT_TRUE(HeaderFlags() & HEADER_FLAG_REPAIR);
    arc = ExeArchiveOpen(m_path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(Read(arc, 1, 0), "keep");
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveIoTest, OpenErrorsComeFromTheOsLayer) {
    uint32_t error = 0;
    // Here the folder itself does not exist, which gives a bad path; below, the folder exists and
    // only the file is absent, which gives not found.
    const std::u16string missing = Wide(m_folder.File("none/data.qva"));
    EXPECT_EQ(ExeArchiveOpen(missing.c_str(), EXE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERROR_BAD_PATH);
    const std::u16string absent = Wide(m_folder.File("absent.qva"));
    EXPECT_EQ(ExeArchiveOpen(absent.c_str(), EXE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    // A relative path is made absolute by the OS layer's path procedure.
    EXPECT_EQ(FileOpen(u"no-such-file.txt", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
}

// Run in a fresh process: a forked child would have no pool workers. The child re-runs this
// test, and finds the parent's folder in the environment.
TEST(ArchiveIoDeathTest, ArchiveDestroyedWithOpenStreamsNotesThemInTheCrashReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<OsTempFolder> folder;
    if (!getenv("QV_ARCHIVEIO_TEST_DIR")) {
        folder = std::make_unique<OsTempFolder>();
        // The child inherits the variable, skips creating a folder and writes its log where the
        // parent will look.
        setenv("QV_ARCHIVEIO_TEST_DIR", folder->Path().c_str(), 1);
    }
    const std::string dir = getenv("QV_ARCHIVEIO_TEST_DIR");
    const std::u16string path = Wide(dir + "/data.qva");
    // The block runs in the child only, which must exit with code 1 and print "Open files". There
    // is no fixture here, so the child sets up the OS layer itself.
    EXPECT_EXIT(
        {
            OsInitCore();
            ErrResetForTest();
            OsSetLogFolder(dir.c_str());
            CExeArchive* arc = ExeArchiveOpen(path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
            uintptr_t opened = 0;
            ExeArchiveWriteFile(arc, 0x21, 3, "x", 1, 0, &opened);
            ExeArchiveCloseFile(arc, 0x21, 3, &opened);
            ExeArchiveOpenFile(arc, 0x21, 3, EXE_OPEN_READ, &opened);
            // A caller that releases references it does not hold.
            ExeArchiveRelease(arc);
            ExeArchiveRelease(arc);
            ExeArchiveRelease(arc);
            // The last reference may go in a completion on a worker.
            OsArchiveIoWaitIdle();
        },
        testing::ExitedWithCode(1), "Open files");
    // Left set, it would make a repeated run in this process take itself for the child and use the
    // old folder.
    unsetenv("QV_ARCHIVEIO_TEST_DIR");
    const std::string log = OsReadFile(dir + "/Halcyra.log");
    // The line ends differ on purpose in the expected text: the heading closes with \r\n and the
    // entry with \n. File and stream appear in hexadecimal.
    EXPECT_NE(log.find("*--> Open files <--*\r\nFile 0x21:0x3\n"), std::string::npos) << log;
}

} // namespace
