// The download front end against a recording file client.
#include "net/download/download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "net/download/dntrack.h"

namespace {

// The tests set the answers (doneTasks, progress, state) and read back calls and mode. Sequences
// count up from 100, so a test's first request is task 100 and its second is task 101.
struct FcRecord {
    std::vector<std::string> calls;
    uint32_t nextSequence = 100;
    std::vector<uint32_t> doneTasks;
    FcProgress progress{};
    EFileCliState state = FILECLI_STATE_CONNECTED;
    uint32_t mode = 0;
};
FcRecord* s_rec;

std::string Ids(const uint32_t* ids, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(ids[i]);
    return s;
}

// The table holds plain function pointers, so these lambdas cannot capture anything and reach the
// running test's record through s_rec.
const DownloadFcProcs RECORDING = {
    .startup = [](HandleRec*, uint32_t) { s_rec->calls.push_back("startup"); },
    .shutdown = [] { s_rec->calls.push_back("shutdown"); },
    .request =
        [](const uint32_t* ids, uint32_t count, uint32_t options) {
            s_rec->calls.push_back("request " + Ids(ids, count) + " opt " +
                                   std::to_string(options));
            return s_rec->nextSequence++;
        },
    .requestProgramFile = [] { return s_rec->nextSequence++; },
    .cancel =
        [](uint32_t sequence) { s_rec->calls.push_back("cancel " + std::to_string(sequence)); },
    .getTaskState =
        [](uint32_t sequence) {
            for (uint32_t done : s_rec->doneTasks)
                if (done == sequence)
                    return FILECLI_STATE_DONE;
            return FILECLI_STATE_CONNECTED;
        },
    .getProgramFileId =
        [](uint32_t* id) {
            *id = 0;
            return FILECLI_STATE_DONE;
        },
    .getProgress =
        [](FcProgress* p) {
            *p = s_rec->progress;
            return s_rec->state;
        },
    .setMode = [](uint32_t mode) { s_rec->mode = mode; },
    .archivePump = [] { return 0u; },
};

class DownloadTest : public testing::Test {
  protected:
    void SetUp() override {
        // s_rec is set before the table goes in, because the recording functions dereference it as
        // soon as one of them is called.
        s_rec = &m_rec;
        DownloadSetFcProcsForTest(&RECORDING);
        DownloadResetForTest();
        DownloadEnable(1);
    }
    void TearDown() override {
        // The reset runs while the recording table and s_rec still stand, so any call it makes
        // lands in this test's record and not in the real client. s_rec goes last for the same
        // reason.
        DownloadResetForTest();
        DownloadSetFcProcsForTest(nullptr);
        s_rec = nullptr;
    }
    FcRecord m_rec;
};

TEST_F(DownloadTest, ADownloadModeBatchesRequestsWithTheSameFlagsIntoOneTask) {
    const uint32_t a[] = {1, 2}, b[] = {3}, c[] = {4}, d[] = {5};
    DownloadSetMode(1);
    EXPECT_EQ(m_rec.mode, 0x40000002u);
    DownloadRequestFiles(2, a, DOWNLOAD_FLAG_HIGH_PRIORITY);
    DownloadRequestFiles(1, b, DOWNLOAD_FLAG_HIGH_PRIORITY);
    // Both requests carry the same flags, so they only collect: 1,2 and 3 wait in one batch and
    // the client has seen nothing yet.
    EXPECT_TRUE(m_rec.calls.empty());
    // Other flags close the batch and start a new one.
    DownloadRequestFiles(1, c, 0);
    DownloadRequestFiles(1, d, 0);
    DownloadSetMode(0);
    EXPECT_EQ(m_rec.mode, 1u);
    // HIGH_PRIORITY becomes option 2 and no flags option 1. The first batch went out when the
    // flags changed, the second when mode 0 ended the collecting.
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"request 1,2,3 opt 2", "request 4,5 opt 1"}));
    EXPECT_TRUE(DownloadIsBusy());

    // In mode 0 a request goes at once; options follow the flags.
    m_rec.calls.clear();
    // The low part of the options is the priority: 0 for low, 1 without a priority flag, 2 for
    // high, which wins when both are given. NO_DEPENDENCIES adds 32 and ALL_FILES adds 64, hence 1
    // + 32 = 33 and 1 + 64 = 65.
    struct Case {
        uint32_t flags;
        const char* call;
    } cases[] = {
        {DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE, "request 9 opt 0"},
        {DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_CANCELABLE,
         "request 9 opt 2"},
        {DOWNLOAD_FLAG_NO_DEPENDENCIES, "request 9 opt 33"},
        {DOWNLOAD_FLAG_ALL_FILES, "request 9 opt 65"},
    };
    const uint32_t nine = 9;
    for (const Case& k : cases) {
        DownloadRequestFiles(1, &nine, k.flags);
        EXPECT_EQ(m_rec.calls.back(), k.call) << k.flags;
    }
    DownloadSetMode(4);
    EXPECT_EQ(m_rec.mode, 0xC0000002u);
    DownloadSetMode(3);
    EXPECT_EQ(m_rec.mode, 1u);
}

// The pending figures count a collected batch and the unfinished records, and the rest of the
// file being received; asking sends nothing.
TEST_F(DownloadTest, PendingFiguresCountTheBatchAndTheUnfinishedFiles) {
    EXPECT_EQ(DownloadGetPendingCount(), 0u);
    EXPECT_EQ(DownloadGetPendingBytes(), 0u);
    const uint32_t ids[] = {1, 2, 3};
    DownloadSetMode(1);
    DownloadRequestFiles(3, ids, 0);
    m_rec.progress.totalFileCount = 5;
    m_rec.progress.bloatIndex = 2;
    m_rec.progress.currentFileBytes = 1000;
    m_rec.progress.currentFileReceived = 400;
    // Three files of the client's figures are unfinished (5 - 2) and three more wait in the batch,
    // which makes 6. Of the current file 1000 - 400 = 600 bytes are left.
    EXPECT_EQ(DownloadGetPendingCount(), 6u);
    EXPECT_EQ(DownloadGetPendingBytes(), 600u);
    EXPECT_TRUE(m_rec.calls.empty());
    // Figures that do not add up read as nothing left, never as a wrapped count.
    m_rec.progress.bloatIndex = 7;
    m_rec.progress.currentFileReceived = 1200;
    // The client's part would be 5 - 7 and counts as 0, so just the three batched files remain.
    // The bytes, 1000 - 1200, read as 0 in the same way.
    EXPECT_EQ(DownloadGetPendingCount(), 3u);
    EXPECT_EQ(DownloadGetPendingBytes(), 0u);
    DownloadSetMode(0);
}

TEST_F(DownloadTest, PausingCancelsUnfinishedRequestsAndResumingSendsThemAgain) {
    const uint32_t a = 1, b = 2;
    DownloadRequestFiles(1, &a, DOWNLOAD_FLAG_CANCELABLE);         // task 100
    DownloadRequestFiles(1, &b, DOWNLOAD_FLAG_CANCELABLE_EXTRA | 1); // task 101, extra list
    EXPECT_EQ(DownloadListCountForTest(false), 1u);
    EXPECT_EQ(DownloadListCountForTest(true), 1u);
    // The extra task is finished before the pause, so pausing must neither cancel it nor keep its
    // record, while task 100 is cancelled and stays listed for the resume.
    m_rec.doneTasks = {101};
    m_rec.calls.clear();
    DownloadSetPaused(true);
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"cancel 100"}));
    EXPECT_EQ(DownloadListCountForTest(false), 1u);
    EXPECT_EQ(DownloadListCountForTest(true), 0u);
    // While paused a cancelable request is kept but not sent.
    const uint32_t c = 3;
    DownloadRequestFiles(1, &c, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_EQ(m_rec.calls.size(), 1u);
    DownloadSetPaused(false);
    // The kept requests go out in the order they were made: first the cancelled one, then the one
    // that was held back during the pause.
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"cancel 100", "request 1 opt 1",
                                                     "request 3 opt 1"}));
}

TEST_F(DownloadTest, IdleProceduresRunOnceWhenEverythingHasArrived) {
    static int s_runs;
    // The counter is static so that a captureless lambda can reach it, and it is set here because
    // a static keeps its value when the test is repeated in one process.
    s_runs = 0;
    // Nothing requested: at once.
    DownloadRunWhenIdle([] { ++s_runs; }, 0);
    EXPECT_EQ(s_runs, 1);

    const uint32_t a = 1;
    DownloadRequestFiles(1, &a, 0);
    DownloadRunWhenIdle([] { ++s_runs; }, 0);
    DownloadRunWhenIdle([] { ++s_runs; }, 0); // a second lambda, a second procedure
    static int s_once;
    s_once = 0;
    auto once = [] { ++s_once; };
    DownloadRunWhenIdle(once, 1);
    // The same procedure is registered twice in the done set and must still run once, as the count
    // of s_once shows at the end.
    DownloadRunWhenIdle(once, 1);
    uint32_t bytes = 0;
    m_rec.progress.totalFileCount = 2;
    m_rec.progress.downloadIndex = 1;
    // One of two files has arrived, so nothing may run yet. Asking for the progress is what
    // triggers the idle check in this test.
    DownloadGetProgress(&bytes);
    EXPECT_EQ(s_runs, 1);
    m_rec.progress.downloadIndex = 2;
    DownloadGetProgress(&bytes);
    // The index has reached the total, so both idle procedures run and the count goes from 1 to 3.
    EXPECT_EQ(s_runs, 3);
    EXPECT_EQ(s_once, 0); // the done set waits for the file client to be done
    EXPECT_FALSE(DownloadIsBusy());
    m_rec.state = FILECLI_STATE_DONE;
    DownloadGetProgress(&bytes);
    EXPECT_EQ(s_once, 1);
    DownloadGetProgress(&bytes);
    EXPECT_EQ(s_once, 1);
}

TEST_F(DownloadTest, DisabledRequestsAreDropped) {
    DownloadEnable(0);
    const uint32_t a = 1;
    // A disabled front end answers 0 and the client sees no call.
    EXPECT_EQ(DownloadRequestFiles(1, &a, 0), 0u);
    EXPECT_TRUE(m_rec.calls.empty());
}

TEST_F(DownloadTest, ABatchIsOpenInEveryModeButZero) {
    EXPECT_FALSE(DownloadIsBatching());
    const struct {
        uint32_t mode;
        bool batching;
    } cases[] = {{1, true}, {0, false}, {2, true}, {3, true}, {4, true}, {0, false}};
    const uint32_t a = 7;
    // Mode 0 appears twice in the table, so leaving a batching mode is checked as well as entering
    // one. The calls are cleared after the mode change, so that what the change itself sends does
    // not count.
    for (const auto& c : cases) {
        DownloadSetMode(c.mode);
        EXPECT_EQ(DownloadIsBatching(), c.batching) << c.mode;
        // What the flag says is what a request does: held back, or sent at once.
        m_rec.calls.clear();
        DownloadRequestFiles(1, &a, DOWNLOAD_FLAG_HIGH_PRIORITY);
        EXPECT_EQ(m_rec.calls.empty(), c.batching) << c.mode;
        // Empties the batch so that the next mode starts with nothing collected.
        DownloadFlushBatch();
    }
}

TEST_F(DownloadTest, TrackingWithoutTheArchiveIsRefusedAndLogged) {
    // No archive is open: the indicator's calls must neither track nor stop the program.
    LogReader* reader = LogOpen(0);
    const uint32_t a = 3;
    DownloadSetMode(1);
    DownloadRequestFiles(1, &a, DOWNLOAD_FLAG_HIGH_PRIORITY);
    DownloadTrack(0, 1);
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
    // The open batch still went out first.
    EXPECT_EQ(m_rec.calls, std::vector<std::string>{"request 3 opt 2"});
    DownloadFlushStats();
    DownloadTrackStop();
    uint32_t severity = 0;
    bool said = false;
    // The reader was opened before the tracking calls, so their message is among the lines read
    // here. Both the severity and the text must match on one line.
    while (const char16_t* text = LogReadNext(reader, &severity)) {
        const std::u16string line(text);
        said = said || (severity == LOG_ERROR && line.find(u"archive is not open") != line.npos);
    }
    LogClose(reader);
    EXPECT_TRUE(said);
}

using DownloadDeathTest = DownloadTest;
TEST_F(DownloadDeathTest, BrokenFlagRulesAreFatal) {
    const uint32_t a = 1;
    // LOW_PRIORITY is refused without CANCELABLE; the batching test uses the pair, which is
    // accepted. The statement runs in a child process, so the fixture's state here is untouched.
    EXPECT_DEATH(DownloadRequestFiles(1, &a, DOWNLOAD_FLAG_LOW_PRIORITY), "LOW_PRIORITY");
    // Modes run from 0 to 4, so 5 is the first value outside the range.
    EXPECT_DEATH(DownloadSetMode(5), "No valid case for switch variable 'mode'");
}

} // namespace
