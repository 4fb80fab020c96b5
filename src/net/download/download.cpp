/*
 * Stands between the program and the file client: takes file requests, sends them at once or
 * gathers them into a batch, and remembers the cancelable ones so they can be cancelled, or paused
 * and sent again. Batch, lists, flags and waiting procedures share one static record. The byte and
 * status queries do more than read: they flush the batch, pump the archive and, once the counters
 * show all files received, clear the busy flag and run the procedures waiting for that. Callers
 * waiting for idle therefore have to keep polling. Startup opens the archive, and shutdown stops
 * the file client before releasing it.
 */
#include "net/download/download.h"

#include "os/exe/instance.h"
#include "os/install/patch.h"
#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "net/filecli/fcarchive.h"
#include "net/download/dnarchive.h"
#include "net/download/dnpage.h"
#include "net/download/dnstartup.h"
#include "net/download/dntrack.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

namespace {

// ---- Upward: the constant tables ----

std::atomic<bool> s_constLogged;
void LogNoConst() {
    if (!s_constLogged.exchange(true))
        LogMissingService("Download layer: no constant tables installed (no manifests)");
}
const char* NullText(uint32_t) {
    return nullptr;
}
const uint32_t* NullManifest(uint32_t, uint32_t* count) {
    LogNoConst();
    *count = 0;
    return nullptr;
}
uint32_t NullProgramFileId() {
    LogNoConst();
    return 0;
}
constexpr DownloadConstProcs s_nullConst = {
    .getText = NullText,
    .manifestGet = NullManifest,
    .programFileId = NullProgramFileId,
};
constinit CUpcall<DownloadConstProcs> s_const(&s_nullConst);

// ---- Downward: the file client ----

constexpr DownloadFcProcs s_realFc = {
    .startup = FcStartup,
    .shutdown = FcShutdown,
    .request = FcRequest,
    .requestProgramFile = FcRequestProgramFile,
    .cancel = FcCancel,
    .getTaskState = FcGetTaskState,
    .getProgramFileId = FcGetProgramFileId,
    .getProgress = FcGetProgress,
    .setMode = FcSetMode,
    .archivePump = FcArchivePump,
};
const DownloadFcProcs* s_fc = &s_realFc;

// A cancelable request with all that is needed to send it again; sequence is DOWNLOAD_NOT_SENT if
// it was made during a pause.
struct Request {
    std::vector<uint32_t> ids;
    uint32_t flags;
    uint32_t sequence;
};
using RequestList = std::vector<Request>;

struct DownloadState {
    bool enabled;
    bool fcStarted;
    // Set by a sent request and cleared in IdleCheck, so it stays true until somebody polls after
    // the last file arrives.
    bool busy;
    bool paused;
    uint32_t mode;
    std::vector<uint32_t> batch;
    uint32_t batchFlags;
    RequestList cancelable;
    RequestList extra;
    // As a set, it runs a procedure registered twice just once.
    std::set<DownloadProc> downloaded;
    std::set<DownloadProc> done;
};
DownloadState s_dl;

uint32_t Options(uint32_t flags) {
    uint32_t options = (flags & DOWNLOAD_FLAG_HIGH_PRIORITY)  ? 2
                       : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? 0
                                                              : 1;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDENCIES)
        options |= FC_REQUEST_NO_DEPS;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        options |= FC_REQUEST_ALL;
    return options;
}

RequestList* ListFor(uint32_t flags) {
    if (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA)
        return &s_dl.extra;
    if (flags & DOWNLOAD_FLAG_CANCELABLE)
        return &s_dl.cancelable;
    return nullptr;
}

// Sends one request now and records it when it may be cancelled; the sequence of an
// unrecorded request, else 0.
uint32_t Send(uint32_t count, const uint32_t* ids, uint32_t flags) {
    const uint32_t sequence = DownloadQueueFiles(count, ids, flags);
    if (RequestList* list = ListFor(flags)) {
        list->push_back({std::vector<uint32_t>(ids, ids + count), flags, sequence});
        return 0;
    }
    return sequence;
}

bool Unfinished(const Request& r) {
    return r.sequence != DOWNLOAD_NOT_SENT && s_fc->getTaskState(r.sequence) < FILECLI_STATE_DONE;
}

void CancelList(RequestList* list) {
    for (const Request& r : *list)
        if (Unfinished(r))
            s_fc->cancel(r.sequence);
    list->clear();
}

// Runs in descending pointer order, not in order of registration. The procedures have left the
// shared set, so DownloadCancelByProc can no longer stop the ones still to run.
void RunSet(std::set<DownloadProc>* set) {
    // Taken out first: a procedure may register again.
    std::set<DownloadProc> taken;
    taken.swap(*set);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        (*it)();
}

void IdleCheck(EFileCliState state, const FcProgress& progress) {
    if (progress.downloadIndex != progress.totalFileCount)
        return;
    // Cleared before the procedures run: one that sends a request makes it true again, and one
    // that registers another without sending has that run at once.
    s_dl.busy = false;
    RunSet(&s_dl.downloaded);
    if (state != FILECLI_STATE_DONE)
        return;
    // During a pause the lists hold cancelled requests waiting to be resent, so they must survive
    // a finished queue.
    if (!s_dl.paused) {
        s_dl.cancelable.clear();
        s_dl.extra.clear();
    }
    RunSet(&s_dl.done);
}

void RequestManifest(uint32_t kind, uint32_t flags) {
    uint32_t count = 0;
    const uint32_t* ids = s_const.Get().manifestGet(kind, &count);
    if (count)
        DownloadRequestFiles(count, ids, flags);
}

} // namespace

const DownloadConstProcs& DownloadConst() {
    return s_const.Get();
}
void DownloadConstInstall(const DownloadConstProcs* procs) {
    s_const.Install(procs);
}
const DownloadFcProcs& DownloadFc() {
    return *s_fc;
}
void DownloadSetFcProcsForTest(const DownloadFcProcs* procs) {
    s_fc = procs ? procs : &s_realFc;
}

namespace {
bool SingleInstance() {
    char name[64];
    OsWideToNarrow(name, PropGetProductName(), sizeof name);
    OsInstanceCheck check{};
    switch (OsSingleInstanceCheck(name, &check)) {
    case INSTANCE_ONLY:
        return true;
    case INSTANCE_TIMED_OUT:
        DnErrorShow(DnGetText(DN_TEXT_ALREADY_RUNNING));
        break;
    case INSTANCE_NO_LOCK:
        LogMsg(LOG_ERROR, "Cannot check for another copy: %s", check.problem);
        break;
    default:
        LogMsg(LOG_INFO, "Another copy of the program is running");
        break;
    }
    return false;
}
} // namespace

uint32_t DownloadStartup() {
    return DownloadStartupWith(nullptr);
}

// Null selects the built-in check. Failing either step still calls DnArchiveOpen, with 0 in place
// of 1, and returns 0.
uint32_t DownloadStartupWith(bool (*singleInstance)()) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    // The single-instance check comes first: it is what says so when the lock folder cannot
    // be used, and the patch step needs that folder.
    if (!(singleInstance ? singleInstance : SingleInstance)()) {
        DnArchiveOpen(0);
        return 0;
    }
    // A process that has handed over to a patched program ends here.
    if (!OsPatchApply()) {
        DnArchiveOpen(0);
        return 0;
    }
    return DnArchiveOpen(1);
}

// Switching off forgets the recorded requests without cancelling them, so those already sent can
// no longer be cancelled from here.
void DownloadEnable(uint32_t on) {
    s_dl.enabled = on != 0;
    if (!on) {
        s_dl.cancelable.clear();
        s_dl.extra.clear();
    }
}

bool DownloadIsEnabled() {
    return s_dl.enabled;
}

void DownloadShutdown() {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    DownloadCloseWindow();
    // The file client was started with an archive handle, so it stops before the reference to the
    // archive is released.
    DownloadFcStop();
    if (DnArchiveRefCountForTest())
        DnArchiveRelease();
    s_dl.cancelable.clear();
    s_dl.extra.clear();
}

void DownloadFcStop() {
    if (!s_dl.fcStarted)
        return;
    s_dl.fcStarted = false;
    s_fc->shutdown();
}

void DownloadFcStart(HArchive archive, uint32_t hostFlags) {
    s_fc->startup(archive, hostFlags);
    s_dl.fcStarted = true;
}

uint32_t DownloadUpdate() {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    DownloadFlushBatch();
    return s_fc->archivePump();
}

uint32_t DownloadArchiveStep() {
    return s_fc->archivePump();
}

// Sends without recording: Send and DownloadSetPaused keep the returned sequence themselves. Low
// priority is allowed just for cancelable requests, and not while a loading screen is tracked.
uint32_t DownloadQueueFiles(uint32_t count, const uint32_t* ids, uint32_t flags) {
    ASSERTMSG(count && DownloadIsEnabled(), "count && DownloadIsEnabled()");
    ASSERTMSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) ||
                  (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)),
              "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
              "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
    ASSERTMSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive(),
              "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
    if (s_dl.paused && (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)))
        return DOWNLOAD_NOT_SENT;
    const uint32_t sequence = s_fc->request(ids, count, Options(flags));
    s_dl.busy = true;
    return sequence;
}

uint32_t DownloadRequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags) {
    if (!count || !s_dl.enabled)
        return 0;
    // Keeps requests in order: three ids gathered under one set of flags go out before a request
    // with other flags starts a new batch.
    if (!s_dl.batch.empty() && (!s_dl.mode || flags != s_dl.batchFlags))
        DownloadFlushBatch();
    uint32_t result = 0;
    if (s_dl.mode) {
        s_dl.batch.insert(s_dl.batch.end(), ids, ids + count);
        s_dl.batchFlags = flags;
    } else {
        result = Send(count, ids, flags);
    }
    if (flags & DOWNLOAD_FLAG_TRACK)
        DnTrackClearWaiting();
    return result;
}

void DownloadFlushBatch() {
    if (s_dl.batch.empty())
        return;
    std::vector<uint32_t> ids;
    ids.swap(s_dl.batch);
    Send(uint32_t(ids.size()), ids.data(), s_dl.batchFlags);
    if (s_dl.batchFlags & DOWNLOAD_FLAG_TRACK)
        DnTrackClearWaiting();
}

void DownloadCancelAll() {
    // Flushed first so cancelable ids still in the batch get recorded and cancelled too; a batch
    // without those flags is simply sent.
    DownloadFlushBatch();
    CancelList(&s_dl.cancelable);
    CancelList(&s_dl.extra);
}

void DownloadSetPaused(bool paused) {
    // Has to change before the resend below, since DownloadQueueFiles refuses cancelable requests
    // while it is true.
    s_dl.paused = paused;
    for (RequestList* list : {&s_dl.cancelable, &s_dl.extra}) {
        if (paused) {
            // Pausing drops finished requests and cancels the rest but keeps their ids; resuming
            // sends the whole lists again under new sequences.
            std::erase_if(*list, [](const Request& r) {
                if (!Unfinished(r))
                    return true;
                s_fc->cancel(r.sequence);
                return false;
            });
        } else {
            for (Request& r : *list)
                r.sequence = DownloadQueueFiles(uint32_t(r.ids.size()), r.ids.data(), r.flags);
        }
    }
}

void DownloadSetMode(uint32_t mode) {
    // What was gathered goes out under the old mode, and an unknown mode then leaves that mode in
    // force. Every mode but 0 batches requests, 3 included, though it gives the file client the
    // same word as 0.
    DownloadFlushBatch();
    uint32_t word = 0;
    switch (mode) {
    case 0:
    case 3:
        word = 1;
        break;
    case 1:
    case 2:
        word = FC_MODE_DEFER | 2;
        break;
    case 4:
        word = FC_MODE_SMALL_WINDOW | FC_MODE_DEFER | 2;
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'mode'");
        return;
    }
    s_dl.mode = mode;
    s_fc->setMode(word);
}

bool DownloadIsBusy() {
    return s_dl.busy;
}

void DownloadRunWhenIdle(DownloadProc proc, uint32_t whenDone) {
    // Without the flush, batched requests would not have set busy and the procedure could run
    // before they were sent.
    DownloadFlushBatch();
    if (!s_dl.busy) {
        proc();
        return;
    }
    (whenDone ? s_dl.done : s_dl.downloaded).insert(proc);
}

void DownloadCancelByProc(DownloadProc proc) {
    DownloadFlushBatch();
    s_dl.downloaded.erase(proc);
    s_dl.done.erase(proc);
}

// Cancels the earlier extra requests so repeated calls do not pile up. In a batching mode the
// second request's differing flags flush the first, leaving the kind 2 ids in the batch.
void DownloadRequestManifests() {
    CancelList(&s_dl.extra);
    RequestManifest(1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    RequestManifest(2, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

// With flags 0 the request is not recorded, so neither a pause nor DownloadCancelAll touches it.
void DownloadRequestManifestNow() {
    CancelList(&s_dl.extra);
    RequestManifest(1, 0);
}

uint32_t DownloadGetProgress(uint32_t* bytes) {
    // The order matters: batched files are sent and the archive is pumped before the counters are
    // read, so the figures can take both in.
    DownloadFlushBatch();
    s_fc->archivePump();
    FcProgress progress{};
    const EFileCliState state = s_fc->getProgress(&progress);
    *bytes = DnTrackGetBytes(state, progress);
    IdleCheck(state, progress);
    return *bytes;
}

// Batched ids are added because the file client has not been given them yet: 10 files with 7
// finished and 3 batched give 6.
uint32_t DownloadGetPendingCount() {
    FcProgress progress{};
    s_fc->getProgress(&progress);
    const uint32_t unfinished = progress.totalFileCount > progress.bloatIndex
                                    ? progress.totalFileCount - progress.bloatIndex
                                    : 0;
    return unfinished + uint32_t(s_dl.batch.size());
}

uint32_t DownloadGetPendingBytes() {
    FcProgress progress{};
    s_fc->getProgress(&progress);
    return progress.currentFileBytes > progress.currentFileReceived
               ? progress.currentFileBytes - progress.currentFileReceived
               : 0;
}

void DownloadGetStats(uint32_t* signature, uint32_t* percent, uint32_t* phase, uint32_t* bytes,
                      uint32_t* rate, uint32_t* filesLeft) {
    DownloadFlushBatch();
    s_fc->archivePump();
    FcProgress progress{};
    const EFileCliState state = s_fc->getProgress(&progress);
    const DnTrackStatus status = DnTrackGetStatus(state, progress);
    *signature = status.signature;
    *percent = status.percent;
    *phase = status.phase;
    *bytes = status.bytes;
    *rate = status.rate;
    *filesLeft = status.filesLeft;
    // Runs after the outputs are written, so a procedure that starts new tracking does not change
    // the figures returned.
    IdleCheck(state, progress);
}

void DownloadTrack(uint32_t waiting, uint32_t loadingScreen) {
    // Batched requests go out before the tracker takes its starting snapshot.
    DownloadFlushBatch();
    DnTrackStart(waiting, loadingScreen);
}

void DownloadTrackStop() {
    DnTrackStop();
}

bool DownloadIsBatching() {
    return s_dl.mode != 0;
}

void DownloadFlushStats() {
    DownloadTrackStop();
}

bool DownloadIsLoadingScreenActive() {
    return ITrackIsLoadingScreenActive();
}

void DownloadCloseWindow() {
    DnSplashClose();
}

// Leaves fcStarted and the file client table alone, so a started client can still be stopped.
void DownloadResetForTest() {
    s_dl.enabled = s_dl.busy = s_dl.paused = false;
    s_dl.mode = 0;
    s_dl.batch.clear();
    s_dl.batchFlags = 0;
    s_dl.cancelable.clear();
    s_dl.extra.clear();
    s_dl.downloaded.clear();
    s_dl.done.clear();
}

uint32_t DownloadListCountForTest(bool extra) {
    return uint32_t((extra ? s_dl.extra : s_dl.cancelable).size());
}
