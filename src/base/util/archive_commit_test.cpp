// Crash safety of the archive's commits: faults at every step (a failed write or sync, a crash
// with any subset of the unsynced writes on disk, a child process killed mid-commit), randomized
// operations against a model, and hostile images on the open path.
#include "base/compress/compress.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/util/archive.h"
#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace archtest;

namespace {

// Lines that CaptureLog has collected since the last clear. Tests clear it just before an open
// whose messages they judge, then search it for "is corrupt".
std::vector<std::string> s_log;

// Narrows each UTF-16 unit with a cast, so just ASCII text survives intact; that is enough for the
// ASCII phrases the tests look for.
void CaptureLog(uint32_t, const char16_t* text) {
    std::string line;
    for (; *text; ++text)
        line += char(*text);
    s_log.push_back(line);
}

const char16_t* const kPath = u"/mem/commit.qv";
const char* const kPathUtf8 = "/mem/commit.qv";

// The ids read back for comparison with the models. They cover the ids used in state A or B, so
// one that the commit deletes, such as 2, is still looked up afterwards. An id added to either
// state must be added here too.
const std::vector<uint32_t> kIds = {1, 2, 3, 4, 5, 6, FILE_ID_TEMPORARY | 1};
const std::vector<uint8_t> kStreams = {0, 1, 9};

// Gives back the reference received in `opened` at once, so a write leaves nothing open for
// TearDown's open-file count to find.
void Write(CExeArchive* arc, uint32_t id, uint8_t stream, const std::string& data,
           uint32_t flags = 0) {
    uintptr_t opened = 0;
    ExeArchiveWriteFile(arc, id, stream, data.data(), uint32_t(data.size()), flags, &opened);
    ExeArchiveCloseFile(arc, id, stream, &opened);
}

// A run of one letter with the digit i % 10 at each 13th byte: '0' at 0, '3' at 13, '6' at 26. The
// digits make a displaced or cut piece of a stream compare unequal, which a plain run would hide.
// The pattern repeats after 130 bytes.
std::string Text(char c, size_t n) {
    std::string s(n, c);
    for (size_t i = 0; i < n; i += 13)
        s[i] = char('0' + i % 10);
    return s;
}

// State A, built through the archive itself.
void BuildStateA(CExeArchive* arc, Model* model) {
    Write(arc, 1, 0, Text('a', 5000));
    Write(arc, 1, 1, "side of one", EXE_WRITE_STORED);
    Write(arc, 2, 0, Text('b', 700));
    ExeArchiveLinkFile(arc, 3, 1);
    Write(arc, FILE_ID_TEMPORARY | 1, 9, "temporary");
    // The model repeats the archive's operations in the same order. Change both halves together,
    // or the expected views no longer describe the image.
    model->Write(1, 0, Text('a', 5000));
    model->Write(1, 1, "side of one");
    model->Write(2, 0, Text('b', 700));
    model->Link(3, 1);
    model->Write(FILE_ID_TEMPORARY | 1, 9, "temporary");
}

// One commit that changes several things at once.
void CommitToStateB(CExeArchive* arc, Model* model) {
    // Auto-flush stays off until the last step, so the changes wait in memory and are committed
    // together. A crash in between must therefore show state A whole, not some of the edits.
    ExeArchiveSetAutoFlush(arc, 0);
    Write(arc, 1, 0, Text('c', 9000));
    ExeArchiveDeleteFile(arc, 2);
    ExeArchiveLinkFile(arc, 4, 1);
    Write(arc, 5, 0, Text('d', 1500), EXE_WRITE_STORED);
    Write(arc, 1, 9, "new side");
    // The link has to come before the delete: it gives the file its real id while the temporary id
    // still names it. In the other order there would be nothing left to link to.
    ExeArchiveLinkFile(arc, 6, FILE_ID_TEMPORARY | 1);
    ExeArchiveDeleteFile(arc, FILE_ID_TEMPORARY | 1);
    ExeArchiveSetAutoFlush(arc, 1);
    // Replays after a fault pass null, since SetUp has already computed the expected result in
    // m_b.
    if (model) {
        model->Write(1, 0, Text('c', 9000));
        model->Delete(2);
        model->Link(4, 1);
        model->Write(5, 0, Text('d', 1500));
        model->Write(1, 9, "new side");
        model->Link(6, FILE_ID_TEMPORARY | 1);
        model->Delete(FILE_ID_TEMPORARY | 1);
    }
}

// Fixture that prepares the two permitted outcomes of one commit: the image and view of state A,
// and the view of state B. RunCommit replays the commit from the saved image with a chosen fault,
// and ExpectOldOrNew accepts a resulting image if it reads as exactly one of the two views.
class ArchiveCommitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Disk().Reset();
        ExeDiskInstall(&MemDiskProcs());
        ASSERT_TRUE(LogAddHandler(CaptureLog));
        s_log.clear();
        CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(arc);
        BuildStateA(arc, &m_a);
        ExeArchiveRelease(arc);
        // Taken after the release, when the archive has finished with the file. The replays start
        // from these same bytes, which keeps their step numbers comparable.
        m_imageA = GetFile(kPathUtf8);
        m_b = m_a;
        arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
        CommitToStateB(arc, &m_b);
        ExeArchiveRelease(arc);
        m_viewA = m_a.View();
        m_viewB = m_b.View();
    }
    void TearDown() override {
        // Each test must have closed its streams and released its archives by now; the count is
        // checked while the test's disk is still installed.
        EXPECT_EQ(ExeFileOpenCount(), 0u);
        ExeDiskInstall(nullptr);
        BaseOsTestRestore();
        LogRemoveHandler(CaptureLog);
    }

    // Runs the commit on image A with the disk's fault settings; returns the mutation count.
    int RunCommit(int failAt, int crashAt, bool* failed = nullptr) {
        SetFile(kPathUtf8, m_imageA);
        // Set after the image is in place and before the open, so step 0 is the first mutation of
        // the open itself. The returned count spans open, commit and release. A fault position of
        // -1 matches no step.
        Disk().mutations = 0;
        Disk().failAt = failAt;
        Disk().crashAt = crashAt;
        Disk().crash = CrashPoint{};
        CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
        EXPECT_TRUE(arc);
        CommitToStateB(arc, nullptr);
        // Asked before the release, because the archive cannot be queried afterwards.
        if (failed)
            *failed = ExeArchiveHasFailed(arc);
        ExeArchiveRelease(arc);
        // Disarmed here so that the opens which examine the result run on a disk without faults.
        Disk().failAt = Disk().crashAt = -1;
        return Disk().mutations;
    }

    // Opens the image (writable, so that any repair is committed), checks that it holds A or
    // B whole with no corrupt stream, then checks that a second open agrees.
    void ExpectOldOrNew(const Bytes& image, const std::string& what) {
        SetFile(kPathUtf8, image);
        s_log.clear();
        CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(arc) << what;
        const View view = ReadView(arc, kIds, kStreams);
        ExeArchiveRelease(arc);
        EXPECT_TRUE(view == m_viewA || view == m_viewB) << what;
        for (const std::string& line : s_log)
            EXPECT_EQ(line.find("is corrupt"), std::string::npos) << what << ": " << line;
        // The second open is read-only and so cannot repair anything. If it agrees with the first
        // view, whatever the first open mended really reached the file.
        arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, nullptr);
        ASSERT_TRUE(arc) << what;
        EXPECT_TRUE(ReadView(arc, kIds, kStreams) == view) << what;
        ExeArchiveRelease(arc);
    }

    Model m_a, m_b;
    View m_viewA, m_viewB;
    Bytes m_imageA;
};

// Guards the other tests: if the two views were equal, "old or new" would hold trivially. It also
// shows that the real archive, not just the model, reads as A before the commit and as B after it.
TEST_F(ArchiveCommitTest, ModelStatesDiffer) {
    EXPECT_NE(m_viewA, m_viewB);
    SetFile(kPathUtf8, m_imageA);
    CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, nullptr);
    EXPECT_EQ(ReadView(arc, kIds, kStreams), m_viewA);
    ExeArchiveRelease(arc);
    RunCommit(-1, -1);
    arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, nullptr);
    EXPECT_EQ(ReadView(arc, kIds, kStreams), m_viewB);
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveCommitTest, CrashAtEveryStepLeavesOldOrNew) {
    const int steps = RunCommit(-1, -1);
    // A commit with hardly any disk steps would make the loop below pass while proving little.
    ASSERT_GT(steps, 8);
    std::mt19937_64 rng(1234);
    for (int k = 0; k < steps; ++k) {
        RunCommit(-1, k);
        const CrashPoint crash = Disk().crash;
        ASSERT_TRUE(crash.taken);
        // The mask selects which unsynced writes reached the disk. The two extremes, none and all,
        // are tried at each step along with six random subsets, so a step yields eight images.
        std::vector<uint64_t> masks = {0, ~uint64_t(0)};
        for (int i = 0; i < 6; ++i)
            masks.push_back(rng());
        for (uint64_t mask : masks)
            ExpectOldOrNew(crash.Image(mask), "crash before step " + std::to_string(k) + " mask " +
                                                  std::to_string(mask));
    }
}

TEST_F(ArchiveCommitTest, FailedWriteOrSyncAtEveryStepNeverPublishesALostTable) {
    const int steps = RunCommit(-1, -1);
    for (int k = 0; k < steps; ++k) {
        bool failed = false;
        RunCommit(k, -1, &failed);
        // Both versions of the file are copied before any check, because ExpectOldOrNew overwrites
        // the same path. `now` is the file as a running process sees it; `durable` is what would
        // remain after losing the unsynced writes.
        const Bytes now = GetFile(kPathUtf8);
        Bytes durable;
        {
            std::lock_guard<std::mutex> g(Disk().mutex);
            durable = Disk().files[kPathUtf8].durable;
        }
        ArchiveHeader h;
        ArchiveHeaderDecode(now.data(), &h);
        // The repair flag is demanded just where the archive itself noticed the failure; the
        // old-or-new check applies either way.
        if (failed) {
            EXPECT_TRUE(h.flags & HEADER_FLAG_REPAIR) << "step " << k;
        }
        ExpectOldOrNew(now, "failed step " + std::to_string(k));
        ExpectOldOrNew(durable, "durable after failed step " + std::to_string(k));
    }
}

// --- Child processes killed mid-commit ---

int s_childStep = 0;
// Step before which the child stops. The counter starts at 0 and grows, so -1 is not reached and
// ChildCheck then merely counts, which is how the parent measures the whole commit.
int s_childStopAt = -1;
bool s_childKill = false;

// Runs ahead of the real operation and compares before incrementing, so stopping at step k means
// that operations 0 to k-1 were carried out and k was not. With s_childStopAt at 0 the file stays
// untouched.
void ChildCheck() {
    if (s_childStep++ == s_childStopAt) {
        if (s_childKill)
            raise(SIGKILL);
        // _exit skips static destructors and exit handlers, so the forked copy of the test program
        // does not run the parent's cleanup or flush its buffered output twice.
        _exit(0);
    }
}

bool ChildWrite(uintptr_t f, uint64_t offset, const void* data, uint32_t bytes) {
    ChildCheck();
    return ExePosixDiskProcs().write(f, offset, data, bytes);
}

bool ChildSync(uintptr_t f) {
    ChildCheck();
    return ExePosixDiskProcs().sync(f);
}

bool ChildTruncate(uintptr_t f, uint64_t size) {
    ChildCheck();
    return ExePosixDiskProcs().truncate(f, size);
}

// Starts from the real disk's table and replaces just the three calls that change a file, so the
// remaining entries keep working on the real disk. The table is static because callers pass its
// address on.
const ExeDiskProcs& ChildProcs() {
    static ExeDiskProcs procs;
    procs = ExePosixDiskProcs();
    procs.write = ChildWrite;
    procs.sync = ChildSync;
    procs.truncate = ChildTruncate;
    return procs;
}

void WriteRealFile(const std::string& path, const Bytes& bytes) {
    // O_TRUNC drops whatever a longer file from the previous round had beyond the image. The
    // direct system calls bypass ChildProcs, so preparing the file adds no steps to the count.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

TEST_F(ArchiveCommitTest, ChildKilledAtEveryStepLeavesOldOrNew) {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place.
    char dir[] = "/tmp/qv_archive_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/data.qv";
    std::u16string path16(path.begin(), path.end());
    ExeDiskInstall(nullptr);

    // Steps of the whole commit on the real disk.
    WriteRealFile(path, m_imageA);
    s_childStep = 0;
    s_childStopAt = -1;
    ExeDiskInstall(&ChildProcs());
    CExeArchive* arc = ExeArchiveOpen(path16.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(arc);
    CommitToStateB(arc, nullptr);
    ExeArchiveRelease(arc);
    const int steps = s_childStep;
    ExeDiskInstall(nullptr);
    ASSERT_GT(steps, 8);

    // Every write reaches the file before the next step, so a child that exits and one that is
    // killed at the same step leave the same file: the steps alternate between the two.
    for (int k = 0; k <= steps; ++k) {
        const int kill = k & 1;
        {
            WriteRealFile(path, m_imageA);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The fork copies the parent's counter, which still holds the total from the
                // measuring run, so it has to start again from 0 in the child.
                s_childStep = 0;
                s_childStopAt = k;
                s_childKill = kill != 0;
                ExeDiskInstall(&ChildProcs());
                CExeArchive* child =
                    ExeArchiveOpen(path16.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
                // A status other than 0 lets the parent tell a failed open from a planned stop,
                // which exits with 0.
                if (!child)
                    _exit(3);
                CommitToStateB(child, nullptr);
                ExeArchiveRelease(child);
                // Without this exit the child would carry on in the parent's loop and fork
                // children of its own.
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            // The last round has to be exempt from the signal check. With 11 steps, k = 11 is odd
            // and sets `kill`, yet no step 11 occurs, so the child ends normally with status 0.
            if (kill && k < steps) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << k;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k;
            }
            s_log.clear();
            arc = ExeArchiveOpen(path16.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
            ASSERT_TRUE(arc);
            const View view = ReadView(arc, kIds, kStreams);
            ExeArchiveRelease(arc);
            EXPECT_TRUE(view == m_viewA || view == m_viewB) << "kill " << kill << " step " << k;
            if (k == steps) {
                EXPECT_EQ(view, m_viewB);
            }
            for (const std::string& line : s_log)
                EXPECT_EQ(line.find("is corrupt"), std::string::npos) << line;
        }
    }
    unlink(path.c_str());
    rmdir(dir);
}

// --- Randomized operations against a model ---

TEST_F(ArchiveCommitTest, RandomOperationsMatchTheModelAcrossReopens) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        // The fixed seed makes a failure repeatable: the sequence of operations depends on nothing
        // else, so the seed and op number in a message are enough to find it again.
        std::mt19937 rng(seed);
        Disk().Reset();
        Model model;
        CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
        const std::vector<uint32_t> ids = {
            1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, FILE_ID_TEMPORARY | 3, FILE_ID_TEMPORARY | 4};
        const std::vector<uint8_t> streams = {0, 1, 7, 255};
        bool autoFlush = true;
        for (int op = 0; op < 400; ++op) {
            const uint32_t id = ids[rng() % ids.size()];
            const uint32_t other = ids[rng() % ids.size()];
            const uint8_t stream = streams[rng() % streams.size()];
            switch (rng() % 10) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // One write in four asks for 70000 rather than 2000, which mixes large streams,
                // beyond the 65536-byte maximum block size, with small ones.
                const std::string data = RandomData(rng, rng() % 4 ? 2000 : 70000);
                Write(arc, id, stream, data, rng() % 3 ? 0u : uint32_t(EXE_WRITE_STORED));
                model.Write(id, stream, data);
                break;
            }
            case 4:
            case 5:
                // The return values are compared as well as the contents. `id` and `other` are
                // drawn independently, so they may be equal or name nothing, and the archive must
                // accept or refuse exactly where the model does.
                EXPECT_EQ(ExeArchiveLinkFile(arc, id, other), model.Link(id, other));
                break;
            case 6:
                EXPECT_EQ(ExeArchiveDeleteFile(arc, id), model.Delete(id));
                break;
            case 7:
                autoFlush = !autoFlush;
                ExeArchiveSetAutoFlush(arc, autoFlush);
                break;
            case 8: {
                uint32_t lo, hi;
                const bool found = ExeArchiveGetIdRange(arc, id, &lo, &hi);
                ASSERT_EQ(found, model.ids.count(id) != 0);
                if (found) {
                    // Recomputes the range by scanning the model for ids that share this file's
                    // key. The start values are inverted so that the first match replaces both: if
                    // ids 1 and 3 name the file, the result is 1 and 3. The lookup with [] would
                    // insert a missing id, hence the test of `found` first.
                    uint32_t mlo = 0xFFFFFFFF, mhi = 0;
                    for (const auto& [i, key] : model.ids)
                        if (key == model.ids[id]) {
                            mlo = std::min(mlo, i);
                            mhi = std::max(mhi, i);
                        }
                    EXPECT_EQ(lo, mlo);
                    EXPECT_EQ(hi, mhi);
                }
                break;
            }
            default:
                // Close and reopen; with auto-flush off unflushed changes are lost, so commit
                // them first.
                if (!autoFlush)
                    ExeArchiveSetAutoFlush(arc, 1);
                autoFlush = true;
                ExeArchiveRelease(arc);
                arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
                ASSERT_TRUE(arc);
                ASSERT_EQ(ReadView(arc, ids, streams), model.View())
                    << "seed " << seed << " op " << op;
                break;
            }
        }
        // Commits whatever is still pending if the last toggle left auto-flush off; otherwise the
        // read-only reopen below would miss those changes.
        ExeArchiveSetAutoFlush(arc, 1);
        ASSERT_EQ(ReadView(arc, ids, streams), model.View());
        ExeArchiveRelease(arc);
        arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, nullptr);
        ASSERT_EQ(ReadView(arc, ids, streams), model.View());
        ExeArchiveRelease(arc);
        for (const std::string& line : s_log)
            EXPECT_EQ(line.find("is corrupt"), std::string::npos) << line;
    }
}

// A crash anywhere in a random run of operations leaves the state committed before the
// operation in progress or the one it commits: never a mix, never an older state.
TEST_F(ArchiveCommitTest, RandomCrashPointsLeaveTheLastOrNextCommittedState) {
    const std::vector<uint32_t> ids = {1, 2, 3, 4, 5, 6, FILE_ID_TEMPORARY | 1};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed * 101);
        Disk().Reset();
        SetFile(kPathUtf8, m_imageA);
        Model model = m_a;
        std::vector<View> committed = {model.View()}; // committed state after each operation
        std::vector<int> endStep = {0};               // mutations done after each operation
        // Switched on before the open, so a crash point is recorded for each mutation and the
        // index of a point equals its step number. The size assertion after the run confirms this.
        Disk().captureAll = true;
        CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(arc);
        // Mutations made by the open belong to entry 0, whose state is still A.
        endStep[0] = Disk().mutations;
        bool autoFlush = true;
        for (int op = 0; op < 40; ++op) {
            const uint32_t id = ids[rng() % ids.size()];
            const uint32_t other = ids[rng() % ids.size()];
            const uint8_t stream = kStreams[rng() % kStreams.size()];
            switch (rng() % 6) {
            case 0:
            case 1: {
                const std::string data = RandomData(rng, 3000);
                Write(arc, id, stream, data, rng() % 2 ? 0u : uint32_t(EXE_WRITE_STORED));
                model.Write(id, stream, data);
                break;
            }
            case 2:
                ExeArchiveLinkFile(arc, id, other);
                model.Link(id, other);
                break;
            case 3:
                ExeArchiveDeleteFile(arc, id);
                model.Delete(id);
                break;
            default:
                autoFlush = !autoFlush;
                ExeArchiveSetAutoFlush(arc, autoFlush);
                break;
            }
            // With auto-flush off the committed state stays that of the previous entry, however
            // much the model has moved on. The toggle that turns it on again commits the pending
            // changes together, so its entry jumps to the whole model.
            committed.push_back(autoFlush ? model.View() : committed.back());
            endStep.push_back(Disk().mutations);
        }
        ExeArchiveSetAutoFlush(arc, 1);
        committed.push_back(model.View());
        ExeArchiveRelease(arc);
        // Counted after the release, so the final entry takes in both the last flush and anything
        // the release writes.
        endStep.push_back(Disk().mutations);
        Disk().captureAll = false;
        const std::vector<CrashPoint> points = Disk().captured;
        ASSERT_EQ(points.size(), size_t(endStep.back()));

        for (int check = 0; check < 25; ++check) {
            const int k = int(rng() % points.size());
            // The operation during which mutation k happened.
            size_t op = 0;
            // Finds the first entry whose running total exceeds k. With totals 2, 9, 9, 15, step 8
            // belongs to entry 1 and step 9 to entry 3, since entry 2 wrote nothing. The loop ends
            // because k is below the last total.
            while (endStep[op] <= k)
                ++op;
            // Entry 0 has no predecessor: a crash during the open must still show state A.
            const View& before = op ? committed[op - 1] : committed[0];
            const View& after = committed[op];
            const Bytes image = points[size_t(k)].Image(rng());
            SetFile(kPathUtf8, image);
            s_log.clear();
            CExeArchive* reopened = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
            ASSERT_TRUE(reopened);
            const View view = ReadView(reopened, ids, kStreams);
            ExeArchiveRelease(reopened);
            EXPECT_TRUE(view == before || view == after)
                << "seed " << seed << " step " << k << " op " << op;
            for (const std::string& line : s_log)
                EXPECT_EQ(line.find("is corrupt"), std::string::npos) << line;
        }
    }
}

// --- Hostile images ---

void OpenAndReadEverything(bool writable) {
    // A refused image is an acceptable outcome and the values read are ignored: the point is to
    // get through without crashing or hanging. The write and delete make the manager allocate and
    // commit on top of whatever table it accepted.
    CExeArchive* arc =
        ExeArchiveOpen(kPath, writable ? EXE_OPEN_WRITE : EXE_OPEN_READ, nullptr, nullptr);
    if (!arc)
        return;
    ReadView(arc, kIds, kStreams);
    CArray<ArchiveFileRecord> records;
    ExeArchiveGetFiles(arc, &records);
    if (writable) {
        Write(arc, 2, 0, "after");
        ExeArchiveDeleteFile(arc, 1);
    }
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveCommitTest, HostileImagesAreRefusedOrRepaired) {
    std::mt19937 rng(777);
    RunCommit(-1, -1);
    const Bytes valid = GetFile(kPathUtf8);
    ArchiveHeader h;
    // The valid image's header supplies the table's position for the rounds that aim at it. There
    // are six kinds of damage, so each gets 50 of the 300 rounds.
    ArchiveHeaderDecode(valid.data(), &h);
    for (int round = 0; round < 300; ++round) {
        Bytes image = valid;
        switch (round % 6) {
        case 0: // flipped bytes
            for (uint32_t n = 1 + rng() % 16; n; --n)
                image[rng() % image.size()] ^= uint8_t(1 << (rng() % 8));
            break;
        case 1: // truncated
            image.resize(rng() % image.size());
            break;
        case 2: // random bytes over the table
            // The limit is drawn anew on each pass and lies between 24 and 192, so at least 24 and
            // at most 192 bytes are written, some perhaps to the same place. The outer modulo
            // keeps each write inside the image.
            for (uint32_t i = 0; i < 24 * (1 + rng() % 8); ++i)
                image[(h.mftOffset + rng() % h.mftBytes) % image.size()] = uint8_t(rng());
            break;
        case 3: { // random bytes, valid header
            // At least 32 bytes, so the valid header copied in below fits. The image may be
            // shorter than the table position that this header gives.
            image.assign(32 + rng() % 8192, 0);
            for (uint8_t& b : image)
                b = uint8_t(rng());
            std::memcpy(image.data(), valid.data(), 32);
            break;
        }
        case 4: { // table fields rewritten and resealed, so only the semantic checks stand
            ImageWriter w;
            w.image = image;
            const uint32_t count = h.mftBytes / 24;
            for (uint32_t n = 1 + rng() % 4; n; --n) {
                // Picks among the file entries, from index 16 up, and leaves the system entries
                // alone. The table must have more than 16 entries, or the modulo would divide by
                // zero. The offsets added below are those of the MftEntry fields: size at 8,
                // extraBytes at 12, flags at 14, nextStream at 16.
                const uint64_t at = h.mftOffset + 24 * (16 + rng() % (count - 16));
                switch (rng() % 5) {
                case 0:
                    w.Put32(at + 16, rng() % (count + 2)); // chains: cycles, shared tails
                    break;
                case 1:
                    w.Put64(at, 512 * (rng() % 24)); // overlapping runs
                    break;
                case 2:
                    w.Put32(at + 8, rng()); // sizes past the end
                    break;
                case 3:
                    w.Put8(at + 14, uint8_t(rng() % 4));
                    break;
                default:
                    w.Put16(at + 12, uint16_t(rng()));
                    break;
                }
            }
            w.SealTable(h.mftOffset, count);
            image = w.image;
            break;
        }
        default: { // directory records rewritten with a matching CRC (duplicates, wild indices)
            ImageWriter w;
            w.image = image;
            MftEntry dir;
            MftEntryDecode(image.data() + h.mftOffset + 2 * 24, &dir);
            const uint32_t records = dir.size / 8;
            std::vector<std::pair<uint32_t, uint32_t>> recs;
            // Ids come from 0 to 7, so longer directories repeat some. About two thirds of the
            // indices fall in 16 to 23, near real entries, and the rest are arbitrary 32-bit
            // values.
            for (uint32_t i = 0; i < records; ++i)
                recs.push_back({rng() % 8, rng() % 3 ? 16 + rng() % 8 : uint32_t(rng())});
            // The directory goes first because the table's checksum also covers the directory's
            // own entry; sealing earlier would leave the checksum out of date.
            w.Directory(h.mftOffset, dir.offset, recs);
            w.SealTable(h.mftOffset, h.mftBytes / 24);
            image = w.image;
            break;
        }
        }
        SetFile(kPathUtf8, image);
        OpenAndReadEverything(false);
        // The image is put back so that the writable open starts from the same damage. What that
        // open leaves behind is deliberately kept for the final check.
        SetFile(kPathUtf8, image);
        OpenAndReadEverything(true);
        // Whatever it became, it opens again cleanly.
        s_log.clear();
        CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(arc) << round;
        ReadView(arc, kIds, kStreams);
        ExeArchiveRelease(arc);
        for (const std::string& line : s_log)
            EXPECT_EQ(line.find("is corrupt"), std::string::npos) << round << ": " << line;
    }
}

TEST_F(ArchiveCommitTest, HostileTrailerLengthsAreCorrupt) {
    // Streams whose CRCs match but whose trailers claim impossible lengths.
    struct Case {
        // `claimed` is the uncompressed length in the trailer and `packed` the number of filler
        // bytes before it. Two claims exceed ARCHIVE_MAX_STREAM_BYTES, 10 is less than the 40
        // bytes stored, and 100 is within the limit, so size alone does not rule it out.
        uint32_t claimed;
        uint32_t packed;
    } cases[] = {{0x7FFFFFFF, 40}, {10, 40}, {0xFFFFFFFF, 8}, {100, 40}};
    for (const Case& c : cases) {
        ImageWriter w;
        w.Reserve(2048);
        Bytes stored(c.packed, 0x77);
        // One little-endian record: length 8, type 0x8001 (STREAM_RECORD_UNCOMPRESSED), then the
        // claimed length. A claim of 100 is stored as 0x64 and three zero bytes.
        const uint8_t trailer[8] = {8,
                                    0,
                                    1,
                                    0x80,
                                    uint8_t(c.claimed),
                                    uint8_t(c.claimed >> 8),
                                    uint8_t(c.claimed >> 16),
                                    uint8_t(c.claimed >> 24)};
        stored.insert(stored.end(), trailer, trailer + 8);
        w.PutBytes(1024, stored.data(), stored.size());
        // The 17 entries take 408 bytes from 512, so the table ends at 920, ahead of the stream at
        // 1024 and the directory at 1536. The stream's entry is 16, the first file index, with
        // flags 3 for used and first stream. Sealing follows once the entries are final.
        w.Descriptor(512, 1, 17);
        w.Entry(512, 16, 1024, uint32_t(stored.size()), 8, 3, 0, 0,
                Crc(stored.data(), stored.size()));
        w.Directory(512, 1536, {{1, 16}});
        w.SealTable(512, 17);
        w.Header(512, 17 * 24, 0);
        SetFile(kPathUtf8, w.image);
        s_log.clear();
        CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, nullptr);
        ASSERT_TRUE(arc);
        // Both signs are required: the damaged stream reads as empty, and the log names the file
        // and stream.
        EXPECT_EQ(ReadView(arc, {1}, {0})[1][0], "");
        ExeArchiveRelease(arc);
        EXPECT_NE(std::find(s_log.begin(), s_log.end(), "File 0x1 stream 0x0 is corrupt"),
                  s_log.end())
            << c.claimed;
    }
}

// --- The file lock around waits ---

struct ThreadExecutor {
    // Guards `queue` and `stop`. It is separate from the file lock, so a request can be submitted
    // whether or not the caller holds that lock.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<ExeIoRequest*> queue;
    bool stop = false;
    std::thread worker;
    // Runs under the file lock right after a completion, before any waiter can take the lock.
    void (*afterComplete)(uint32_t code) = nullptr;

    // Submit is installed as a plain function and receives just the request, so it finds its
    // executor through this slot. One executor can be active at a time.
    static ThreadExecutor*& Current() {
        static ThreadExecutor* e = nullptr;
        return e;
    }
    static void Submit(ExeIoRequest* r) {
        ThreadExecutor* e = Current();
        {
            std::lock_guard<std::mutex> g(e->mutex);
            e->queue.push_back(r);
        }
        e->cv.notify_one();
    }
    void Start() {
        Current() = this;
        // A single worker takes requests from the front, which keeps completions in the order
        // issued, as the archive manager requires. The I/O itself runs without the file lock; the
        // completion runs with it.
        worker = std::thread([this] {
            for (;;) {
                ExeIoRequest* r;
                {
                    std::unique_lock<std::mutex> g(mutex);
                    cv.wait(g, [this] { return stop || !queue.empty(); });
                    // Reached with an empty queue just when stopping, so requests still queued at
                    // Stop are completed before the thread ends.
                    if (queue.empty())
                        return;
                    r = queue.front();
                    queue.pop_front();
                }
                ExeIoPerform(r);
                // Copied first so that the request is not touched again once it has been
                // completed.
                const uint32_t code = r->code;
                ExeLockEnter();
                ExeIoComplete(r);
                if (afterComplete)
                    afterComplete(code);
                ExeLockLeave();
            }
        });
        BaseOsTestChange(&BaseOsProcs::ioSubmit, Submit);
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> g(mutex);
            // Set under the mutex so that the worker cannot test the condition, miss the change
            // and then sleep through the notification.
            stop = true;
        }
        cv.notify_one();
        worker.join();
        BaseOsTestRestore();
        Current() = nullptr;
    }
};

TEST_F(ArchiveCommitTest, LockingAStreamWhileHoldingTheFileLockTwiceDoesNotDeadlock) {
    SetFile(kPathUtf8, m_imageA);
    ThreadExecutor ex;
    ex.Start();
    CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(arc);
    // Held twice before the read is issued, so its completion cannot run until the wait
    // leaves every level.
    ExeLockEnter();
    ExeLockEnter();
    uintptr_t opened = 0;
    ExeArchiveOpenFile(arc, 1, 0, EXE_OPEN_READ, &opened);
    // Certain to be false, not a matter of timing: the worker needs the file lock to complete the
    // read, and this thread holds it.
    EXPECT_FALSE(ExeArchiveIsReadDone(arc, 1, 0));
    uint32_t bytes = 0;
    void* data = ExeArchiveLockFile(arc, 1, 0, &bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), Text('a', 5000));
    ExeFileUnlock(data);
    ExeArchiveCloseFile(arc, 1, 0, &opened);
    // Writes and commits complete on the worker while this thread still holds the lock.
    Write(arc, 7, 0, "seven");
    ExeLockLeave();
    ExeLockLeave();
    ExeArchiveRelease(arc);
    ex.Stop();
    arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, nullptr);
    EXPECT_EQ(ReadView(arc, {7}, {0})[7][0], "seven");
    ExeArchiveRelease(arc);
}

// Arms the hook below for one rewrite; while it is null, completions pass without effect.
CExeArchive* s_hookArchive = nullptr;

void RewriteAfterFirstRead(uint32_t code) {
    if (code == NOTIFY_FILE_READ && s_hookArchive) {
        // Runs on the worker thread, so requests issued by this write are queued and performed
        // after the hook returns.
        Write(s_hookArchive, 1, 0, Text('r', 3000));
        s_hookArchive = nullptr;
    }
}

TEST_F(ArchiveCommitTest, LockFindsTheStreamsNewBufferAfterTheWait) {
    SetFile(kPathUtf8, m_imageA);
    ThreadExecutor ex;
    ex.afterComplete = RewriteAfterFirstRead;
    ex.Start();
    CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(arc);
    ExeLockEnter();
    uintptr_t opened = 0;
    ExeArchiveOpenFile(arc, 1, 0, EXE_OPEN_READ, &opened);
    // Armed after the archive's own opening reads and while the file lock is held, so the stream's
    // read is the one that triggers the rewrite.
    s_hookArchive = arc;
    // The read completes while this thread waits, and the stream is rewritten before the lock
    // comes back: the lock must return the new contents, not the buffer it waited for.
    uint32_t bytes = 0;
    void* data = ExeArchiveLockFile(arc, 1, 0, &bytes);
    // The new text differs from the old in letter and length, 3000 against 5000 bytes, so
    // returning the earlier buffer could not go unnoticed.
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), Text('r', 3000));
    ExeFileUnlock(data);
    ExeArchiveCloseFile(arc, 1, 0, &opened);
    ExeLockLeave();
    ExeArchiveRelease(arc);
    ex.Stop();
}

} // namespace
