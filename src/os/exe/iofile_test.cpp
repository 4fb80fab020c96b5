/*
 * Runs the file layer against real files in a temporary folder and compares results, error codes
 * and notify blocks. Queued requests report on worker threads through RecordNotify, which appends
 * to the shared s_notices; a test waits there for the number it expects and then checks a copy of
 * the list. Each test starts with that list empty and ends with the system's own read and write
 * put back. Fatal outcomes are checked in child processes.
 */
#include "os/exe/iofile.h"

#include "os/osevent.h"
#include "os/exe/exe_local.h"
#include "os/os_test_util.h"
#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A failed ASSERT here leaves only this helper; the calling test is marked failed but runs on.
void WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

// Every notify the tests receive, in arrival order.
struct Notice {
    CIoFile* file;
    uint32_t kind;
    // A copy, because the notify gets a pointer into a request that is deleted later.
    IoNotifyBlock block;
    uintptr_t fileParam;
};
// The lock guards the other members; changed is signalled both when a notice arrives and when a
// held one is released.
struct Notices {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Notice> list;
    bool holdFirst = false; // the first notify waits until released
    bool released = false;
};
Notices s_notices;

uint32_t RecordNotify(CIoFile* file, uint32_t kind, IoNotifyBlock* block, uintptr_t* fileParam) {
    std::unique_lock<std::mutex> guard(s_notices.lock);
    // The wait gives up the lock while it blocks, so the test can still set released. Only the
    // very first notice is held, as the list is empty just then.
    if (s_notices.holdFirst && s_notices.list.empty())
        s_notices.changed.wait(guard, [] { return s_notices.released; });
    s_notices.list.push_back({file, kind, *block, *fileParam});
    s_notices.changed.notify_all();
    return 0;
}

class IoFileTest : public testing::Test {
  protected:
    // Runs once after the last test of the suite, so the worker threads are kept from test to
    // test.
    static void TearDownTestSuite() { ExeStopThreadsForTest(); }
    void SetUp() override {
        std::lock_guard<std::mutex> guard(s_notices.lock);
        s_notices.list.clear();
        s_notices.holdFirst = false;
        s_notices.released = false;
    }
    // Also runs after a failed ASSERT, so replaced system calls cannot leak into the next test.
    void TearDown() override { IoFileSetSystemCallsForTest(nullptr, nullptr); }

    // A null error pointer is passed on as it is, which the argument test relies on.
    CIoFile* Open(const std::string& name, uint32_t flags, uint32_t* error,
                  uint64_t* size = nullptr, uint64_t* time = nullptr, uintptr_t param = 0) {
        const std::u16string path = Wide(m_folder.File(name.c_str()));
        return IoFileOpen(path.c_str(), RecordNotify, error, flags, param, size, time);
    }
    // There is no time limit: a notify that never comes hangs the test. More notices than asked
    // for also satisfy it.
    void WaitNotices(size_t count) {
        std::unique_lock<std::mutex> guard(s_notices.lock);
        s_notices.changed.wait(guard, [&] { return s_notices.list.size() >= count; });
    }
    // Returns a copy taken under the lock, so callers can go through it while workers add more.
    std::vector<Notice> NoticeList() {
        std::lock_guard<std::mutex> guard(s_notices.lock);
        return s_notices.list;
    }

    OsTempFolder m_folder;
};

int64_t FailingIo(int, const void*, size_t, int64_t) {
    errno = EIO;
    return -1;
}
// Needed because the read pointer type takes a non-const buffer, so FailingIo does not fit it
// directly.
int64_t FailingRead(int fd, void* buffer, size_t bytes, int64_t offset) {
    return FailingIo(fd, buffer, bytes, offset);
}
// This errno makes IoWrite end the process instead of returning a code.
int64_t FullDisk(int, const void*, size_t, int64_t) {
    errno = ENOSPC;
    return -1;
}

} // namespace

TEST_F(IoFileTest, OpenModesGiveTheirObjectsAndCodes) {
    WriteFile(m_folder.File("present"), "abc");
    mkdir(m_folder.File("folder").c_str(), 0755);
    // With no writer, a blocking read-only open of the pipe would hang the test; the expected
    // answer is a plain "not found".
    mkfifo(m_folder.File("pipe").c_str(), 0644);
    WriteFile(m_folder.File("target"), "keep");
    symlink(m_folder.File("target").c_str(), m_folder.File("link").c_str());
    // Codes as the callers see them: 2 not found, 3 bad path, 4 access denied, 5 shared. The
    // read-only case opens and still gives 5, because a non-zero code beside a file marks it as
    // read-only.
    const struct {
        const char* name;
        uint32_t flags;
        bool opened;
        uint32_t error;
    } cases[] = {
        {"missing", 0, false, 2},
        {"missing", IO_OPEN_WRITE | IO_OPEN_EXISTING, false, 2},
        {"created", IO_OPEN_WRITE, true, 0},
        {"present", 0, true, 0},
        {"present", IO_OPEN_WRITE | IO_OPEN_EXISTING, true, 0},
        {"present", IO_OPEN_READ_ONLY, true, 5},
        {"folder", 0, false, 2},
        {"pipe", 0, false, 2},
        {"missing/below", IO_OPEN_WRITE, false, 3},
        {"present/below", 0, false, 3},
        // A new file only: whatever holds the name, a link included, is not opened.
        {"fresh", IO_OPEN_WRITE | IO_OPEN_NEW, true, 0},
        {"present", IO_OPEN_WRITE | IO_OPEN_NEW, false, 4},
        {"link", IO_OPEN_WRITE | IO_OPEN_NEW, false, 4},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so an open that leaves the code unset shows up.
        uint32_t error = 99;
        CIoFile* file = Open(c.name, c.flags, &error);
        EXPECT_EQ(file != nullptr, c.opened) << c.name << " " << c.flags;
        EXPECT_EQ(error, c.error) << c.name << " " << c.flags;
        // Closed within the loop because "present" is opened several times; a read-write open left
        // standing would refuse the next one.
        if (file)
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
    EXPECT_TRUE(OsFileExists(m_folder.File("created")));
    // The failed opens of this name must not have created it.
    EXPECT_FALSE(OsFileExists(m_folder.File("missing")));
    EXPECT_TRUE(OsFileExists(m_folder.File("fresh")));
}

// A private open leaves the file to its user alone, a new one from its creation and an older one
// before anything is written; a plain open keeps the mode it finds.
TEST_F(IoFileTest, PrivateOpenLeavesTheFileToItsUser) {
    WriteFile(m_folder.File("older"), "abc");
    // The mode is set by chmod because the umask may have narrowed the one given at creation.
    chmod(m_folder.File("older").c_str(), 0644);
    WriteFile(m_folder.File("plain"), "abc");
    chmod(m_folder.File("plain").c_str(), 0644);
    const struct {
        const char* name;
        uint32_t flags;
        mode_t mode;
    } cases[] = {
        {"new", IO_OPEN_WRITE | IO_OPEN_PRIVATE, 0600},
        {"older", IO_OPEN_WRITE | IO_OPEN_PRIVATE, 0600},
        {"plain", IO_OPEN_WRITE, 0644},
    };
    for (const auto& c : cases) {
        uint32_t error = 99;
        CIoFile* file = Open(c.name, c.flags, &error);
        ASSERT_NE(file, nullptr) << c.name;
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        struct stat info {};
        // Read after the close and by path, so it is the mode left on disk that counts.
        ASSERT_EQ(stat(m_folder.File(c.name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode) << c.name;
    }
}

TEST_F(IoFileTest, ReadOnlyFileOpensForReadingWithAccessDenied) {
    // For root the read-write open of a 0444 file would succeed, and no fallback would take place.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    WriteFile(m_folder.File("locked"), "0123456789");
    chmod(m_folder.File("locked").c_str(), 0444);
    uint32_t error = 0;
    CIoFile* file = Open("locked", 0, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 4u);
    char buffer[4] = {};
    // Four bytes from offset 2 of "0123456789" are "2345"; the fallback descriptor reads normally.
    EXPECT_EQ(IoFileReadNow(file, buffer, 2, 4), 0u);
    EXPECT_EQ(std::string(buffer, 4), "2345");
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    // Demanding write access rules out the fallback, so the same code now comes without a file.
    EXPECT_EQ(Open("locked", IO_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 4u);
}

TEST_F(IoFileTest, ShareModesRefuseConflictingOpensWithFive) {
    WriteFile(m_folder.File("shared"), "data");
    uint32_t error = 0;
    // A read-write open is exclusive: every other open fails.
    CIoFile* writer = Open("shared", IO_OPEN_WRITE, &error);
    ASSERT_NE(writer, nullptr);
    // All three run in the same process as the writer and still conflict. The plain open fails
    // twice, as the writer's exclusive lock refuses the shared attempt too.
    for (uint32_t flags : {0u, uint32_t(IO_OPEN_WRITE), uint32_t(IO_OPEN_READ_ONLY)}) {
        EXPECT_EQ(Open("shared", flags, &error), nullptr) << flags;
        EXPECT_EQ(error, 5u) << flags;
    }
    IoFileClose(writer, IO_FILE_DONT_TRUNCATE);

    // Readers share; a writer is refused, a plain open falls back to reading.
    CIoFile* reader = Open("shared", IO_OPEN_READ_ONLY, &error);
    ASSERT_NE(reader, nullptr);
    CIoFile* second = Open("shared", IO_OPEN_READ_ONLY, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Open("shared", IO_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    CIoFile* fallback = Open("shared", 0, &error);
    // Its exclusive attempt met the readers' locks and its shared one passed, so there is a file
    // and the code of the first attempt.
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(error, 5u);
    for (CIoFile* file : {reader, second, fallback})
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    // Nothing was queued on the three files, so closing them drops their locks at once and the
    // exclusive open succeeds.
    CIoFile* again = Open("shared", IO_OPEN_WRITE, &error);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(error, 0u);
    IoFileClose(again, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, OpenGivesSizeAndLastWriteTime) {
    WriteFile(m_folder.File("dated"), std::string(50, 'x'));
    // 2001-09-09 01:46:40 UTC.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 1234500}};
    // Sets both times, the modification time with 1234500 ns, which is 12345 units of 100 ns.
    ASSERT_EQ(utimensat(AT_FDCWD, m_folder.File("dated").c_str(), times, 0), 0);
    uint32_t error = 9;
    uint64_t size = 0;
    uint64_t time = 0;
    CIoFile* file = Open("dated", 0, &error, &size, &time);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, 50u);
    // 1000000000 s times 10000000, plus 12345, plus 116444736000000000 for 1970.
    EXPECT_EQ(time, 126444736000012345ull);

    // Setting the time through the table reads back the same.
    EXPECT_EQ(s_api.fileSetTime(file, 126444736000012345ull + 10000000ull), 1u);
    struct stat info {};
    ASSERT_EQ(stat(m_folder.File("dated").c_str(), &info), 0);
    // The added 10000000 units are one second; the nanoseconds come back unchanged.
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000001);
    EXPECT_EQ(info.st_mtim.tv_nsec, 1234500);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, QueuedShortReadIsZeroFilledAndNotifiesItsBlock) {
    std::string content;
    for (int i = 0; i < 50; ++i)
        content += char('A' + i % 26);
    WriteFile(m_folder.File("short"), content);
    uint32_t error = 0;
    CIoFile* file = Open("short", 0, &error, nullptr, nullptr, 0x5EED);
    ASSERT_NE(file, nullptr);
    // Filled with a non-zero byte, so the zeros found later must have been written by the read.
    std::vector<uint8_t> buffer(100, 0xCC);
    // Starts at 10 in a file of 50 bytes, so 40 bytes exist and 60 must be zero-filled.
    const uint32_t key = IoFileRead(file, buffer.data(), 10, 100, IO_FLAG_NOTIFY, 77);
    EXPECT_NE(key, 0u);
    WaitNotices(1);
    const Notice notice = NoticeList()[0];
    EXPECT_EQ(notice.file, file);
    EXPECT_EQ(notice.kind, IO_NOTIFY_FILE_READ);
    EXPECT_EQ(notice.fileParam, 0x5EEDu);
    // In word order: parameter, key, offset low and high, buffer address, byte count, result. The
    // short read leaves the count at the 100 asked for and the result at 0.
    const uintptr_t expected[IO_NOTIFY_WORDS] = {77, key, 10, 0, uintptr_t(buffer.data()), 100, 0};
    for (uint32_t i = 0; i < IO_NOTIFY_WORDS; ++i)
        EXPECT_EQ(notice.block.word[i], expected[i]) << i;
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 40), content.substr(10));
    for (size_t i = 40; i < 100; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    // Waiting for the key of a request that has already notified must succeed as well.
    EXPECT_EQ(IoWaitKey(key, OS_WAIT_INFINITE), 1u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, ImmediateReadsAndWritesReturnZeroAndActAtOnce) {
    uint32_t error = 0;
    CIoFile* file = Open("now", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // The offset lies above 4 GB, so one cut to 32 bits would land in the wrong place. With both
    // flags given, the immediate one wins: 0 comes back in place of a key.
    EXPECT_EQ(IoFileWrite(file, "hello", 0x100000000ull + 3, 5, IO_FLAG_NOW | IO_FLAG_NOTIFY, 0),
              0u);
    char buffer[8] = {};
    EXPECT_EQ(IoFileRead(file, buffer, 0x100000000ull + 2, 8, IO_FLAG_NOW, 0), 0u);
    // The read starts one byte before the text: one zero from the hole, the five letters, then two
    // zeros for the bytes past the end.
    EXPECT_EQ(std::string(buffer, 8), std::string("\0hello\0\0", 8));
    EXPECT_TRUE(NoticeList().empty());
    // Cutting to 5 bytes drops the text, and what remains is the start of the hole, which reads as
    // zeros.
    IoFileClose(file, 5);
    EXPECT_EQ(OsReadFile(m_folder.File("now")), std::string(5, '\0'));
}

TEST_F(IoFileTest, NotifiesComeInQueueOrderAndSyncComesLast) {
    uint32_t error = 0;
    CIoFile* file = Open("ordered", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    constexpr uint32_t WRITES = 300;
    // Sized once in advance: queued writes hold the addresses of the elements, which must not move
    // or go away.
    std::vector<uint32_t> blocks(WRITES);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < WRITES; ++i) {
        // The odd factor gives each index a different value, so a misplaced block shows in the
        // comparison.
        blocks[i] = i * 2654435761u;
        // The parameter is the index in the queue, and arrival order is checked against it below.
        keys.push_back(IoFileWrite(file, &blocks[i], i * 4, 4, IO_FLAG_NOTIFY, i));
    }
    keys.push_back(IoFileSync(file, 1, WRITES));
    // One more than the writes, for the sync.
    WaitNotices(WRITES + 1);
    const std::vector<Notice> notices = NoticeList();
    for (uint32_t i = 0; i <= WRITES; ++i) {
        EXPECT_EQ(notices[i].block.word[IO_NOTIFY_KEY], keys[i]) << i;
        EXPECT_EQ(notices[i].block.word[IO_NOTIFY_PARAM], i);
        EXPECT_EQ(notices[i].block.word[IO_NOTIFY_RESULT], 0u);
    }
    EXPECT_EQ(notices[WRITES].kind, IO_NOTIFY_FILE_SYNC);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    // The keys stay good for waiting after the file has been closed.
    for (uint32_t key : keys)
        EXPECT_EQ(IoWaitKey(key, OS_WAIT_INFINITE), 1u);
    const std::string written = OsReadFile(m_folder.File("ordered"));
    // 300 writes of 4 bytes side by side make exactly 1200 bytes, without gaps.
    ASSERT_EQ(written.size(), WRITES * 4);
    EXPECT_EQ(std::memcmp(written.data(), blocks.data(), written.size()), 0);
}

TEST_F(IoFileTest, FlushSetsTheFinalSizeOrLeavesIt) {
    WriteFile(m_folder.File("sized"), std::string(64, 'z'));
    uint32_t error = 0;
    CIoFile* file = Open("sized", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    IoFileFlush(file, 1, IO_FILE_DONT_TRUNCATE, 1);
    // The first flush must be over before the size is read, and before the second one can change
    // it.
    WaitNotices(1);
    EXPECT_EQ(OsReadFile(m_folder.File("sized")).size(), 64u);
    IoFileFlush(file, 1, 20, 2);
    WaitNotices(2);
    EXPECT_EQ(OsReadFile(m_folder.File("sized")).size(), 20u);
    const std::vector<Notice> notices = NoticeList();
    for (const Notice& notice : notices) {
        EXPECT_EQ(notice.kind, IO_NOTIFY_FILE_FLUSH);
        EXPECT_EQ(notice.block.word[IO_NOTIFY_FLUSH_RESULT], 0u);
        EXPECT_EQ(notice.block.word[IO_NOTIFY_RESULT], 0u);
    }
    // The flush leaves the requested size in the block, so the notify can tell what was asked for.
    EXPECT_EQ(notices[1].block.word[IO_NOTIFY_FLUSH_SIZE_LO], 20u);
    EXPECT_EQ(notices[1].block.word[IO_NOTIFY_FLUSH_SIZE_HI], 0u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, CloseWithQueuedRequestsSizesAtOnceAndClosesAfterThem) {
    WriteFile(m_folder.File("closing"), "0123456789");
    uint32_t error = 0;
    CIoFile* file = Open("closing", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    {
        std::lock_guard<std::mutex> guard(s_notices.lock);
        // Set before anything is queued, or the first notify could pass unheld.
        s_notices.holdFirst = true;
    }
    char buffer[4] = {};
    // Its notify blocks in RecordNotify and keeps the first turn open, so the notify of the read
    // below has to wait behind it.
    const uint32_t first = IoFileSync(file, 1, 0);
    const uint32_t second = IoFileRead(file, buffer, 0, 4, IO_FLAG_NOTIFY, 0);
    // Applied on this thread while the sync's notify is held, so the size is already 4 in the next
    // check.
    IoFileClose(file, 4);
    EXPECT_EQ(OsReadFile(m_folder.File("closing")), "0123");
    // The held notify keeps the file open: its share lock still refuses a writer.
    EXPECT_EQ(Open("closing", IO_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, 5u);
    {
        std::lock_guard<std::mutex> guard(s_notices.lock);
        // Set under the lock that the waiting notify tests it with, so the wake-up cannot fall
        // between its test and its sleep.
        s_notices.released = true;
        s_notices.changed.notify_all();
    }
    EXPECT_EQ(IoWaitKey(first, OS_WAIT_INFINITE), 1u);
    EXPECT_EQ(IoWaitKey(second, OS_WAIT_INFINITE), 1u);
    // Waiters wake before the worker drops the request's reference, under the worker lock;
    // once the lock is free again the file is closed.
    { std::lock_guard<std::mutex> guard(*ExeWorkerLock()); }
    // Holds whether the read ran before or after the cut, since the first four bytes are the same
    // in both cases.
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Succeeds only if the descriptor, and the lock with it, is gone.
    CIoFile* again = Open("closing", IO_OPEN_WRITE, &error);
    ASSERT_NE(again, nullptr);
    IoFileClose(again, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, FailedReadsAndWritesAreReportedInTheBlock) {
    WriteFile(m_folder.File("failing"), "0123456789");
    uint32_t error = 0;
    CIoFile* file = Open("failing", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // Put in after the open, which makes no use of these two calls.
    IoFileSetSystemCallsForTest(FailingRead, FailingIo);
    char buffer[6];
    // The filler shows that a failed read clears the whole buffer.
    std::memset(buffer, 'q', sizeof buffer);
    IoFileRead(file, buffer, 0, 6, IO_FLAG_NOTIFY, 1);
    IoFileWrite(file, "xy", 0, 2, IO_FLAG_NOTIFY, 2);
    // Both requests must have run before the real calls are put back, or one of them might
    // succeed.
    WaitNotices(2);
    const std::vector<Notice> notices = NoticeList();
    EXPECT_EQ(notices[0].block.word[IO_NOTIFY_RESULT], 3u);
    EXPECT_EQ(notices[1].block.word[IO_NOTIFY_RESULT], 3u);
    EXPECT_EQ(std::string(buffer, 6), std::string(6, '\0'));
    // The immediate form returns the code that the queued form puts in its block.
    EXPECT_EQ(IoFileWriteNow(file, "xy", 0, 2), 3u);
    EXPECT_EQ(IoFileReadNow(file, buffer, 0, 2), 3u);
    IoFileSetSystemCallsForTest(nullptr, nullptr);
    EXPECT_EQ(IoFileWriteNow(file, "xy", 0, 2), 0u);
    EXPECT_EQ(IoFileReadNow(file, buffer, 0, 3), 0u);
    // Two new bytes followed by the old third one: the failed write changed nothing, and the later
    // one touched only its own range.
    EXPECT_EQ(std::string(buffer, 3), "xy2");
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, OpenExTruncatesOnlyUnderItsOwnLock) {
    WriteFile(m_folder.File("keep"), "precious");
    const std::u16string path = Wide(m_folder.File("keep"));
    uint32_t error = 0;
    CIoFile* holder = Open("keep", IO_OPEN_WRITE, &error);
    ASSERT_NE(holder, nullptr);
    // This creation mode would empty the file, but the holder's exclusive lock refuses the open
    // before the truncation.
    EXPECT_EQ(s_api.fileOpenEx(path.c_str(), RecordNotify, &error, IO_ACCESS_READ | IO_ACCESS_WRITE,
                               0, IO_CREATE_ALWAYS, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(error, 5u);
    EXPECT_EQ(OsReadFile(m_folder.File("keep")), "precious");
    IoFileClose(holder, IO_FILE_DONT_TRUNCATE);
    // The holder is closed by now, so this refusal comes from the existing name and not from a
    // lock.
    EXPECT_EQ(s_api.fileOpenEx(path.c_str(), RecordNotify, &error, IO_ACCESS_WRITE, 0,
                               IO_CREATE_NEW, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(error, 4u);
    // Starts at 1, so the 0 expected below must have been written by the open, which measures the
    // file after emptying it.
    uint64_t size = 1;
    CIoFile* file = s_api.fileOpenEx(path.c_str(), RecordNotify, &error, IO_ACCESS_WRITE, 0,
                                     IO_TRUNCATE_EXISTING, 0, 0, &size, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, 0u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, DeleteFileAnswersWhetherItDeleted) {
    WriteFile(m_folder.File("gone"), "x");
    const std::u16string path = Wide(m_folder.File("gone"));
    EXPECT_EQ(IoDeleteFile(path.c_str()), 1u);
    // The name is already gone, so the same call now answers 0.
    EXPECT_EQ(IoDeleteFile(path.c_str()), 0u);
    EXPECT_FALSE(OsFileExists(m_folder.File("gone")));
}

TEST_F(IoFileTest, DeleteTakesBackslashesAsSeparatorsAndOpenWantsTheFullForm) {
    WriteFile(m_folder.File("slashed"), "ok");
    std::u16string path = Wide(m_folder.File("slashed"));
    for (char16_t& c : path)
        if (c == u'/')
            c = u'\\';
    // In this style the child starts the test program anew and does not continue a fork of a
    // process with running threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint32_t error = 1;
    // The open demands the path in its full form and ends the child when the backslashes do not
    // compare equal to it.
    EXPECT_EXIT(IoFileOpen(path.c_str(), RecordNotify, &error, 0, 0, nullptr, nullptr),
                testing::ExitedWithCode(1), "StrCmpI");
    // Deletion converts the path without that test, so the same string works.
    EXPECT_EQ(IoDeleteFile(path.c_str()), 1u);
    EXPECT_FALSE(OsFileExists(m_folder.File("slashed")));
}

TEST_F(IoFileTest, FullDiskEndsTheProcessWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint32_t error = 0;
    CIoFile* file = Open("full", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // The write fails on a worker thread, and that thread ends the whole child. The wait only
    // keeps the child's main thread from finishing first.
    EXPECT_EXIT(
        {
            IoFileSetSystemCallsForTest(nullptr, FullDisk);
            IoFileWrite(file, "x", 0, 1, IO_FLAG_NOTIFY, 0);
            WaitNotices(1); // never comes
        },
        testing::ExitedWithCode(1), "Disk full!");
    // The failing call was installed in the child alone, so the parent's file still closes
    // normally.
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, ArgumentErrorsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint32_t error = 0;
    // The two flags contradict each other: one demands write access, the other rules it out.
    EXPECT_EXIT(Open("x", IO_OPEN_WRITE | IO_OPEN_READ_ONLY, &error), testing::ExitedWithCode(1),
                "\\(flags & FLAGS\\) != FLAGS");
    EXPECT_EXIT(IoFileOpen(u"relative/name", RecordNotify, &error, 0, 0, nullptr, nullptr),
                testing::ExitedWithCode(1), "StrCmpI");
    // An absolute path is not enough: making it full removes the ".." step, so it no longer equals
    // itself.
    EXPECT_EXIT(IoFileOpen(u"/tmp/../etc/x", RecordNotify, &error, 0, 0, nullptr, nullptr),
                testing::ExitedWithCode(1), "StrCmpI");
    EXPECT_EXIT(Open("x", 0, nullptr), testing::ExitedWithCode(1), "error");
    CIoFile* file = Open("args", IO_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    char byte = 0;
    // The other arguments are valid here and in the next case, so the message names the one at
    // fault.
    EXPECT_EXIT(IoFileRead(file, &byte, 0, 0, 0, 0), testing::ExitedWithCode(1), "bytes");
    EXPECT_EXIT(IoFileWrite(file, nullptr, 0, 1, 0, 0), testing::ExitedWithCode(1), "buffer");
    // The null file is caught before the call goes through the table.
    EXPECT_EXIT(IoFileClose(nullptr, 0), testing::ExitedWithCode(1), "file");
    // The fatal calls ended only their children, so the file is still open here.
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}
