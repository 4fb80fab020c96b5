// The progress tracker's estimate, rate and texts, with a test clock.
#include "net/download/dntrack.h"

#include <gtest/gtest.h>

#include <string>

#include "net/download/download.h"

namespace {

uint32_t s_now;
uint32_t Now() {
    return s_now;
}

class DnTrackTest : public testing::Test {
  protected:
    void SetUp() override {
        s_now = 50000;
        DnTrackSetClockForTest(Now);
        DownloadResetForTest();
        DownloadEnable(1);
    }
    void TearDown() override {
        DnTrackSetClockForTest(nullptr);
        DownloadResetForTest();
    }
};

TEST_F(DnTrackTest, TextsShowKilobytesBelowAThousandAndMegabytesAbove) {
    struct Case {
        uint32_t phase, bytes, rate, filesLeft;
        const char* text;
        const char* files;
    } cases[] = {
        {DN_PHASE_DOWNLOADING, 1500000, 20000, 1, "Downloading 1.4MB (20KB/sec)", "1 file remaining"},
        {DN_PHASE_DOWNLOADING, 1000000, 20000, 0, "Downloading 976KB (20KB/sec)", "0 files remaining"},
        {DN_PHASE_CONNECTING, 0, 0, DN_FILES_UNKNOWN, "Connecting to Halcyra", ""},
        {DN_PHASE_EXPANDING, 0, 0, 7, "Decompressing", "7 files remaining"},
        {DN_PHASE_FAILED, 0, 0, DN_FILES_UNKNOWN, "Download failed!", ""},
    };
    for (const Case& c : cases) {
        DnTrackStatus status{};
        status.phase = c.phase;
        status.bytes = c.bytes;
        status.rate = c.rate;
        status.filesLeft = c.filesLeft;
        char text[65], files[65];
        DnTrackFormat(status, text, files);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(std::string(files), c.files);
    }
}

TEST_F(DnTrackTest, TheBarHoldsBelowTheEndUntilEveryFileIsFinished) {
    FcProgress start{};
    DnTrackStartForTest(start, 0);
    FcProgress p{};
    p.totalFileCount = 10;
    // Nothing downloaded yet: every file to come counts as 15360 bytes plus 131072 once, so
    // 2,000,000 bytes already received move the bar a long way but not to the end.
    p.totalBytes = 2000000;
    const uint32_t early = DnTrackEstimate(p);
    EXPECT_GT(early, 0u);
    EXPECT_LT(early, DN_TRACK_STEPS - 1);
    // Every file received but none finished: the step stays below 4095.
    p.downloadIndex = 10;
    p.bloatIndex = 9;
    p.totalBytes = 900000000;
    s_now += 100000;
    EXPECT_LE(DnTrackEstimate(p), DN_TRACK_STEPS - 1);
    p.bloatIndex = 10;
    EXPECT_EQ(DnTrackEstimate(p), DN_TRACK_STEPS);
    // And stays there.
    p.bloatIndex = 9;
    EXPECT_EQ(DnTrackEstimate(p), DN_TRACK_STEPS);
}

TEST_F(DnTrackTest, WhileWaitingTheBarHoldsStill) {
    FcProgress start{};
    DnTrackStartForTest(start, 1);
    FcProgress p{};
    p.totalFileCount = 4;
    p.totalBytes = 100000;
    EXPECT_EQ(DnTrackEstimate(p), 0u);
    DnTrackClearWaiting();
    EXPECT_GT(DnTrackEstimate(p), 0u);
}

TEST_F(DnTrackTest, StatusReportsPhaseRateAndFilesLeft) {
    FcProgress start{};
    DnTrackStartForTest(start, 0);
    FcProgress p{};
    p.totalFileCount = 5;
    p.downloadIndex = 1;
    p.bloatIndex = 1;
    // Two samples a second apart, 20,000 bytes apart: 20,000 bytes a second.
    p.totalBytes = 10000;
    DnTrackGetStatus(FILECLI_STATE_CONNECTED, p);
    s_now += 1000;
    p.totalBytes = 30000;
    DnTrackStatus s = DnTrackGetStatus(FILECLI_STATE_CONNECTED, p);
    EXPECT_EQ(s.phase, DN_PHASE_DOWNLOADING);
    EXPECT_EQ(s.rate, 20000u);
    EXPECT_EQ(s.bytes, 30000u);
    EXPECT_EQ(s.filesLeft, 4u);
    // Nothing arrives for a long while: the rate decays.
    s_now += 10000;
    s = DnTrackGetStatus(FILECLI_STATE_CONNECTED, p);
    EXPECT_LT(s.rate, 20000u);
    EXPECT_EQ(DnTrackGetStatus(FILECLI_STATE_LOOKUP, p).phase, DN_PHASE_CONNECTING);
    EXPECT_EQ(DnTrackGetStatus(FILECLI_STATE_CONNECT_FAILURE, p).phase, DN_PHASE_FAILED);
    EXPECT_EQ(DnTrackGetStatus(FILECLI_STATE_LOOKUP, p).bytes, 0u);
}

} // namespace
