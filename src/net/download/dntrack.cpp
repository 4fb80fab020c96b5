/*
 * Measures download progress as differences from a snapshot of the file client's counters, held
 * with the other tracking state in one static record. Starting takes the snapshot and stops the
 * archive's automatic directory writes; stopping turns them on again. In between, with downloads
 * enabled, a status call feeds fresh counters to the estimate, which moves the bar forward but not
 * back, and to a ring of samples that gives the rate. Both depend on being polled.
 */
#include "net/download/dntrack.h"

#include "os/clock.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "net/download/dnarchive.h"
#include "net/download/dnpage.h"
#include "net/download/download.h"

namespace {

constexpr uint32_t FLAG_WAITING = 0x1;
constexpr uint32_t FLAG_LOADING_SCREEN = 0x2;
constexpr uint32_t RATE_SAMPLES = 8;
constexpr uint32_t FLUSH_MS = 5000;

struct RateSample {
    uint32_t bytes;
    uint32_t time;
};

struct TrackState {
    uint32_t flags;
    FcProgress start;
    uint32_t lastFinished;
    uint32_t lastTime;
    uint32_t skipped;
    // Received bytes already spent on steps; it stays at or below the bytes received since the
    // start.
    uint32_t consumed;
    uint32_t step;
    uint32_t lastFlush;
    RateSample rate[RATE_SAMPLES];
    uint32_t newest;
    uint32_t next;
    bool archive; // the archive's directory writing was switched off
};
TrackState s_track;
uint32_t (*s_now)() = TimeGetMs;

void Begin(const FcProgress& snapshot, uint32_t waiting, uint32_t loadingScreen) {
    s_track = {};
    s_track.flags = (waiting ? FLAG_WAITING : 0) | (loadingScreen ? FLAG_LOADING_SCREEN : 0);
    s_track.start = snapshot;
    s_track.lastFinished = snapshot.bloatIndex;
    s_track.lastTime = s_now();
    s_track.lastFlush = s_track.lastTime;
    // The last slot is still zero, so the first byte count above 0 passes as growth and goes into
    // slot 0.
    s_track.newest = RATE_SAMPLES - 1;
    s_track.next = 0;
}

} // namespace

bool DnTrackStart(uint32_t waiting, uint32_t loadingScreen) {
    if (!DnArchiveIsOpen()) {
        LogMsg(LOG_ERROR, "Download tracking not started: the data archive is not open");
        return false;
    }
    DnArchiveSetAutoFlush(0);
    // Pumped before the snapshot, so whatever this changes in the counters belongs to the
    // baseline.
    DownloadFc().archivePump();
    FcProgress snapshot{};
    DownloadFc().getProgress(&snapshot);
    Begin(snapshot, waiting, loadingScreen);
    s_track.archive = true;
    return true;
}

void DnTrackStartForTest(const FcProgress& snapshot, uint32_t waiting) {
    Begin(snapshot, waiting, 0);
}

void DnTrackStop() {
    const bool archive = s_track.archive;
    s_track.flags = 0;
    s_track.archive = false;
    // The archive may have gone at shutdown while a window still tracked.
    if (archive && DnArchiveIsOpen())
        DnArchiveSetAutoFlush(1);
}

void DnTrackClearWaiting() {
    s_track.flags &= ~FLAG_WAITING;
}

bool ITrackIsLoadingScreenActive() {
    return (s_track.flags & FLAG_LOADING_SCREEN) != 0;
}

uint32_t DnTrackGetBytes(EFileCliState state, const FcProgress& progress) {
    if (state != FILECLI_STATE_CONNECTED && state != FILECLI_STATE_DONE)
        return 0;
    return progress.totalBytes - s_track.start.totalBytes;
}

uint32_t DnTrackEstimate(const FcProgress& p) {
    TrackState& t = s_track;
    const FcProgress& s = t.start;
    // Returns before lastTime is updated, so files finished during the wait are later weighed
    // against its whole length.
    if ((t.flags & FLAG_WAITING) || p.resolving)
        return t.step;
    // Reaching 4096 sticks until the next start, even if more files are added. An empty list, 0 of
    // 0, also counts as finished.
    if (p.bloatIndex == p.totalFileCount)
        t.step = DN_TRACK_STEPS;
    if (t.step == DN_TRACK_STEPS)
        return t.step;

    const uint32_t bytes = p.totalBytes - s.totalBytes;
    const uint32_t n = (p.downloadIndex - p.foundPresent) - (s.downloadIndex - s.foundPresent);
    uint32_t average = DN_TRACK_AVERAGE_FILE;
    if (n) {
        // Fewer than 32 files weigh n/32 against the default: 8 files averaging 23360 give 15360 +
        // 8000 * 8 / 32 = 17360. An average under the default wraps the subtraction, and adding 32
        // * 15360 wraps it back.
        average = (bytes - p.currentFileReceived) / n;
        if (n < 32)
            average = ((average - DN_TRACK_AVERAGE_FILE) * n + 32 * DN_TRACK_AVERAGE_FILE) / 32;
    }
    const uint32_t downloadingFile =
        p.downloadIndex != p.totalFileCount && p.currentFileBytes ? 1 : 0;
    ASSERTMSG(p.downloadIndex + downloadingFile <= p.totalFileCount,
              "progress.downloadIndex + downloadingFile <= progress.totalFileCount");
    const uint32_t remaining = p.totalFileCount - p.downloadIndex - downloadingFile;
    const uint32_t toCome = remaining * average + (remaining ? DN_TRACK_FILE_OVERHEAD : 0) +
                            p.currentFileBytes - p.currentFileReceived;

    const uint32_t now = s_now();
    const uint32_t finished = p.bloatIndex - t.lastFinished;
    // One finish per 10 ms is let through to the ceiling below: 50 files in 200 ms add 30 to
    // skipped.
    const uint32_t ticks = (now - t.lastTime) / 10;
    if (finished > ticks)
        t.skipped += finished - ticks;
    t.lastFinished = p.bloatIndex;
    t.lastTime = now;

    // The ceiling lets the bar run about one file ahead of the finished ones: 4 of 10 done, none
    // skipped, gives (5 * 4096 + 5) / 10 = 2048.
    const uint32_t k = p.bloatIndex - t.skipped - s.bloatIndex;
    const uint32_t m = (p.totalFileCount - p.bloatIndex) + k;
    const uint32_t ceiling = m ? ((k + 1) * DN_TRACK_STEPS + m / 2) / m : DN_TRACK_STEPS;

    // Each step costs an equal share, rounded up, of the bytes unspent and to come, recomputed
    // every time so a changed estimate reprices just the steps ahead. With 2,000,000 received and
    // 284,672 to come the first costs 558. Step 4096 is kept for the finished case above.
    while (t.step < DN_TRACK_STEPS - 1) {
        const uint32_t left = bytes - t.consumed + toCome;
        const uint32_t steps = DN_TRACK_STEPS - 1 - t.step;
        const uint32_t share = (left + steps - 1) / steps;
        if (bytes - t.consumed < share || t.step >= ceiling)
            break;
        ++t.step;
        t.consumed += share;
    }
    return t.step;
}

DnTrackStatus DnTrackGetStatus(EFileCliState state, const FcProgress& p) {
    TrackState& t = s_track;
    DnTrackStatus status = {0, 0, 0, DN_PHASE_FINISHED, 0, 0, DN_FILES_UNKNOWN};
    const bool waiting = (t.flags & FLAG_WAITING) != 0;
    if (!DownloadIsEnabled()) {
        status.percent = status.signature = waiting ? 0 : 100;
        status.step = waiting ? 0 : DN_TRACK_STEPS;
        return status;
    }
    const uint32_t now = s_now();
    if (now - t.lastFlush >= FLUSH_MS) {
        t.lastFlush = now;
        if (t.archive && DnArchiveIsOpen())
            DnArchiveSetAutoFlush(0);
    }
    status.step = DnTrackEstimate(p);
    status.percent = status.step * 100 / DN_TRACK_STEPS;

    const uint32_t x = p.totalBytes - t.start.totalBytes;
    // Polls that bring no new bytes add no sample. Stored byte counts are above 0, which lets 0
    // mark an empty slot below.
    if (x > t.rate[t.newest].bytes) {
        t.newest = t.next;
        t.rate[t.newest] = {x, now};
        t.next = (t.next + 1) % RATE_SAMPLES;
    }
    uint32_t byteSum = 0, timeSum = 0, count = 0;
    for (uint32_t i = t.next; i != t.newest; i = (i + 1) % RATE_SAMPLES) {
        const RateSample& older = t.rate[i];
        const RateSample& newer = t.rate[(i + 1) % RATE_SAMPLES];
        if (!older.bytes)
            continue;
        byteSum += newer.bytes - older.bytes;
        timeSum += newer.time - older.time;
        ++count;
    }
    if (count) {
        // The rate decays while nothing arrives.
        const uint32_t a = 2 * timeSum / count;
        // Silence counts beyond twice the mean gap: 20,000 bytes over one 1000 ms gap, asked
        // 10,000 ms later, adds 8000 ms and gives 2222 bytes a second.
        if (now - t.rate[t.newest].time > a)
            timeSum += now - a - t.rate[t.newest].time;
    }
    const uint32_t rate = timeSum ? (byteSum * 1000 + timeSum / 2) / timeSum : 0;

    switch (state) {
    case FILECLI_STATE_LOOKUP:
    case FILECLI_STATE_CONNECTING:
        status.phase = DN_PHASE_CONNECTING;
        break;
    case FILECLI_STATE_CONNECTED:
    case FILECLI_STATE_DONE:
        status.bytes = x;
        status.rate = rate;
        // With both counters at the total but the step held by waiting or resolving, the phase
        // reads as connecting.
        if (p.downloadIndex != p.totalFileCount)
            status.phase = DN_PHASE_DOWNLOADING;
        else if (p.bloatIndex != p.totalFileCount)
            status.phase = DN_PHASE_EXPANDING;
        else
            status.phase = status.step == DN_TRACK_STEPS ? DN_PHASE_FINISHED : DN_PHASE_CONNECTING;
        status.filesLeft =
            waiting || p.resolving ? DN_FILES_UNKNOWN : p.totalFileCount - p.bloatIndex;
        break;
    case FILECLI_STATE_CONNECT_FAILURE:
        status.phase = DN_PHASE_FAILED;
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'state'");
        break;
    }
    // The top seven bits equal the percentage, as 819200 is 100 * 8192, and the phase starts at
    // bit 22. The rest is added on top and can carry, so different statuses may share a signature.
    status.signature = ((status.step * 819200u) & 0xFE000000u) + status.phase * 4194304u +
                       status.bytes + status.rate + status.filesLeft;
    return status;
}

void DnTrackFormat(const DnTrackStatus& status, char phaseText[65], char filesText[65]) {
    static constexpr uint32_t PHASE_TEXT[] = {DN_TEXT_CONNECTING, DN_TEXT_CONNECTING, 0,
                                              DN_TEXT_DECOMPRESSING, DN_TEXT_LOADING,
                                              DN_TEXT_FAILED};
    if (status.phase == DN_PHASE_DOWNLOADING) {
        // A megabyte here is 1000 of the 1024-byte units: 1,500,000 bytes are 1464 KB, shown as
        // 1.4.
        const uint32_t kb = status.bytes / 1024;
        const uint32_t rateKb = (status.rate + 512) / 1024;
        if (kb < 1000)
            StrPrintf(phaseText, 65, DnGetText(DN_TEXT_DOWNLOADING_KB), kb, rateKb);
        else
            StrPrintf(phaseText, 65, DnGetText(DN_TEXT_DOWNLOADING_MB), kb / 1000, (kb / 100) % 10,
                      rateKb);
    } else {
        StrCopy(phaseText, DnGetText(PHASE_TEXT[status.phase < 6 ? status.phase : 0]), 65);
    }
    if (status.filesLeft == DN_FILES_UNKNOWN)
        filesText[0] = 0;
    else
        StrPrintf(filesText, 65,
                  DnGetText(status.filesLeft == 1 ? DN_TEXT_FILE_REMAINING : DN_TEXT_FILES_REMAINING),
                  status.filesLeft);
}

void DnTrackSetClockForTest(uint32_t (*now)()) {
    s_now = now ? now : TimeGetMs;
}
