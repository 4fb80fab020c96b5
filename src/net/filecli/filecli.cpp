/*
 * Fetches files from a server on behalf of queued tasks and signals each requester when its task
 * has nothing left to wait for. A request becomes a task in a priority list; once the dependency
 * table is loaded, its base ids turn into reference-counted file records that tasks and the sent
 * list share. Schedule sends requests for those records, server upcalls pass the replies on to the
 * archive queue, and CheckDone drops satisfied files and completes tasks. All of this lives in one
 * state object behind one recursive lock. FcStartup must run before requests can be served, and
 * FcShutdown stops the connection before it tears the state down.
 */
#include "net/filecli/filecli.h"

#include "os/exe/ostimer.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "event/event.h"
#include "event/recording.h"
#include "net/filecli/fcarchive.h"
#include "net/filecli/fcdep.h"
#include "net/filecli/fcsrv.h"
#include "net/filecli/filecli_local.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

// The calling thread's event context; none on a thread without a property context.
EventContext* ActiveEventContext() {
    return PropContextGet() ? EventContextGetActive() : nullptr;
}

constexpr unsigned FILE_SLOTS = 2048;
constexpr uint32_t MAX_OUTSTANDING = 32;
// Passed to CheckDone as a lower bound so large that it is cut to each task's file count, which
// makes the check cover the whole list.
constexpr uint32_t ALL_FILES = 0xFFFFFFFF;

enum : uint32_t {
    TASK_NO_DEPS = 0x1,
    TASK_POST = 0x2,
    TASK_ALL = 0x4,
};

enum : uint32_t {
    FILE_RECEIVED = 0x80000000, // counted as received
    FILE_CORRUPT = 0x40000000,  // was found corrupt once
};

// STATE_SERVER follows the connection and is cleared when it is lost, while the other bits stay
// set until FcShutdown.
enum : uint32_t {
    STATE_SERVER = 0x01,
    STATE_HAD_SERVER = 0x02,
    STATE_REQUESTED = 0x04,
    STATE_LOADER = 0x08,
    STATE_TABLE = 0x10,
};

// One record per file id, shared by the tasks that want the file and by the sent list, each
// holding its own reference. The last Release frees it.
struct FcFileRec {
    uint32_t fileId; // first word: the hash table's key; 0 only for a cancel marker
    std::atomic<uint32_t> refs;
    CHashLink hashLink;
    CLink reqLink;
    uint32_t baseId;
    // Base named in the latest request; OnFileReceived queues the reply with this same value.
    uint32_t deltaBase;
    uint32_t flags;
};

// A task is unresolved while baseIds has entries; resolving fills files and empties baseIds.
struct FcTask {
    CLink link;
    uint32_t priority;
    uint32_t sequence;
    // Index of the next file Schedule will look at. It goes back to 0 when sent requests are lost
    // or cancelled, so that the files are considered again.
    uint32_t cursor;
    EventContext* eventContext;
    PropContext* propContext;
    uint32_t options;
    CArray<uint32_t> baseIds{64};
    CArray<FcFileRec*> files{64};
};

struct ReqState {
    ReqState() {
        files.Initialize(LINK_OFFSET(FcFileRec, hashLink), FILE_SLOTS);
        files.SetMaxSlots(FILE_SLOTS);
        tasks.SetLinkOffset(LINK_OFFSET(FcTask, link));
        sent.SetLinkOffset(LINK_OFFSET(FcFileRec, reqLink));
    }
    // Recursive, so that a call coming back into this layer on the thread that already holds it
    // does not deadlock.
    std::recursive_mutex lock;
    CList<FcTask> tasks;
    CHashTable<FcFileRec> files;
    CList<FcFileRec> sent;
    // Counts only real files in the sent list; cancel markers are linked there but left out.
    uint32_t sentCount = 0;
    HArchive archive = nullptr;
    PropContext* propContext = nullptr;
    uint32_t programFileId = 0;
    uint32_t tableFileId = 0;
    uint32_t helloWord = 0;
    ExeTimer* loadTimer = nullptr;
    uint32_t state = 0;
    // Records created under a file id. Each such record later adds one to downloadIndex (received,
    // already pending or given up) and one to bloatIndex (freed), so the three agree when nothing
    // is left.
    uint32_t indexTotal = 0;
    uint32_t downloadIndex = 0;
    uint32_t foundPresent = 0;
    uint32_t bloatIndex = 0;
};

ReqState& R() {
    static ReqState s;
    return s;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// The task list, the file records and the sent list die with their property context.
void OnContextDestroy(uintptr_t);
std::atomic<bool> s_slotRegistered{false};

CExeArchive* Arc() {
    return R().archive ? static_cast<CExeArchive*>(FileGetImpl(R().archive)) : nullptr;
}

FcFileRec* FindFile(uint32_t fileId) {
    return R().files.Find(fileId);
}

// The new record has no references yet, so the caller must add one. A file id of 0 gives a cancel
// marker, which stays out of the hash table and the totals.
FcFileRec* NewFile(uint32_t fileId, uint32_t baseId) {
    ReqState& r = R();
    auto* rec = new (MemAlloc(sizeof(FcFileRec), MEM_FLAG_ZERO, MEM_HERE)) FcFileRec{};
    rec->fileId = fileId;
    rec->baseId = baseId;
    if (fileId) {
        r.files.Add(rec, HashKey32(&fileId));
        ++r.indexTotal;
    }
    return rec;
}

void Release(FcFileRec* rec) {
    ReqState& r = R();
    const uint32_t previous = rec->refs.fetch_sub(1);
    ASSERTMSG(previous, "prevCount");
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (previous != 1)
        return;
    ASSERTMSG(!rec->reqLink.IsLinked(), "!reqLink.IsLinked()");
    if (rec->fileId) {
        r.files.Remove(rec);
        ++r.bloatIndex;
        // A file given up before it arrived still counts as finished, otherwise the totals would
        // never meet. With 3 records created, 2 received and 1 cancelled, downloadIndex and
        // bloatIndex both end at 3.
        if (!(rec->flags & FILE_RECEIVED)) {
            ++r.downloadIndex;
            ++r.foundPresent;
        }
    }
    rec->~FcFileRec();
    MemFree(rec);
}

// The list takes its own reference, so a record outlives the tasks that wanted it while a reply is
// still due. The server layer is told it is busy only on the step from 0 to 1.
void SentAdd(FcFileRec* rec) {
    ReqState& r = R();
    ++rec->refs;
    r.sent.LinkTail(rec);
    if (rec->fileId && ++r.sentCount == 1)
        FcSrvSetBusy(true);
}

void SentRemove(FcFileRec* rec) {
    ReqState& r = R();
    // Unlinking comes before Release, which asserts that a record being freed is no longer linked.
    r.sent.Unlink(rec);
    if (rec->fileId && --r.sentCount == 0)
        FcSrvSetBusy(false);
    Release(rec);
}

void SentReleaseAll() {
    while (FcFileRec* rec = R().sent.Head())
        SentRemove(rec);
}

// Sequence numbers are counted per property context, so two contexts can use the same number and
// both fields must match.
FcTask* TaskFind(uint32_t sequence) {
    PropContext* context = PropContextGet();
    for (FcTask* t = R().tasks.Head(); t; t = R().tasks.Next(t))
        if (t->sequence == sequence && t->propContext == context)
            return t;
    return nullptr;
}

FcTask* TaskCreate(uint32_t priority) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    uint32_t sequence = uint32_t(PropContextGetSlot(PROP_SLOT_FILECLI)) + 1;
    // After wrapping, 0 is skipped because FcGetTaskState takes 0 to mean the whole task list.
    if (!sequence)
        sequence = 1;
    ASSERTMSG(!TaskFind(sequence), "!TaskFind(sequence)");
    PropSetDefaultSlot(PROP_SLOT_FILECLI, sequence);
    auto* task = new (MemAlloc(sizeof(FcTask), MEM_FLAG_ZERO, MEM_HERE)) FcTask{};
    task->priority = priority;
    task->sequence = sequence;
    // Captured now because the task may complete on another thread, while the signal has to reach
    // the requester.
    task->eventContext = ActiveEventContext();
    task->propContext = PropContextGet();
    return task;
}

// The task must already be unlinked from the list. Files nobody else refers to are freed along
// with it.
void TaskDestroy(FcTask* task) {
    for (FcFileRec* rec : task->files)
        Release(rec);
    task->~FcTask();
    MemFree(task);
}

void TaskLinkByPriority(FcTask* task) {
    CList<FcTask>& tasks = R().tasks;
    ASSERTMSG(!task->link.IsLinked(), "!task->link.IsLinked()");
    FcTask* before = tasks.Head();
    // Larger numbers come first and equal ones keep their arrival order. With 3, 1, 1 in the list,
    // a new 2 goes right after the 3 and a new 1 goes to the end.
    while (before && before->priority >= task->priority)
        before = tasks.Next(before);
    ASSERTMSG(before != task, "link != task");
    if (before)
        tasks.Link(task, LIST_LINK_BEFORE, before);
    else
        tasks.LinkTail(task);
}

void TaskAddFiles(FcTask* task, uint32_t count, const FcPair* pairs) {
    ReqState& r = R();
    for (uint32_t i = 0; i < count; ++i) {
        const FcPair& pair = pairs[i];
        if (!pair.fileId)
            continue;
        uint32_t deltaBase, pending;
        // A true result means this task has nothing to fetch for the file, so no record is made.
        if (FcArchiveQuery(task->priority, pair.fileId, pair.baseId, &deltaBase, &pending))
            continue;
        FcFileRec* rec = FindFile(pair.fileId);
        if (!rec) {
            rec = NewFile(pair.fileId, pair.baseId);
            // The archive already has data on the way for this file, so a new record counts as
            // received from the start and Release will not count it a second time.
            if (pending) {
                rec->flags |= FILE_RECEIVED;
                ++r.downloadIndex;
                ++r.foundPresent;
            }
        }
        // One reference per list entry, so a pair given twice is also released twice.
        ++rec->refs;
        task->files.Add(rec);
    }
}

// Returns false only while base ids are waiting for the dependency table. Tasks from RequestSingle
// carry no base ids and pass at once, which lets the table itself be fetched.
bool TaskResolve(FcTask* task) {
    if (!task->baseIds.Count())
        return true;
    if (!(R().state & STATE_TABLE))
        return false;
    CArray<FcPair> pairs(512);
    // Here the base ids serve only to mark the task as unresolved; their values are not used.
    if (task->options & TASK_ALL) {
        FcDepCollectAll(&pairs);
    } else {
        for (uint32_t id : task->baseIds) {
            ASSERTMSG(id, "task->baseIds[i]");
            // The pair starts without a file id; one that still has 0 after FcDepExpand is skipped
            // by TaskAddFiles.
            pairs.Add(FcPair{0, id});
        }
    }
    FcDepExpand(&pairs, (task->options & TASK_NO_DEPS) != 0);
    TaskAddFiles(task, pairs.Count(), pairs.Ptr());
    task->baseIds.Clear();
    return true;
}

uint32_t RequestSingle(uint32_t fileId, uint32_t baseId) {
    FcTask* task = TaskCreate(2);
    // Placed at the head whatever the other priorities are, because Schedule stops at the first
    // task it cannot resolve. A table request queued behind such a task would never be sent.
    R().tasks.LinkHead(task);
    const FcPair pair{fileId, baseId};
    TaskAddFiles(task, 1, &pair);
    return task->sequence;
}

// Walks the tasks in priority order and sends what the limit on outstanding requests allows. Each
// cursor remembers where to go on, so the function can be called after any change. The lock must
// be held.
void Schedule() {
    ReqState& r = R();
    if (!(r.state & STATE_SERVER))
        return;
    FcSrvRequest packet[FCSRV_MAX_REQUESTS];
    uint32_t n = 0;
    for (FcTask* task = r.tasks.Head(); task; task = r.tasks.Next(task)) {
        // Later tasks wait too, so they cannot use up the request limit ahead of this one.
        if (!TaskResolve(task))
            break;
        bool full = false;
        for (; task->cursor < task->files.Count(); ++task->cursor) {
            FcFileRec* rec = task->files[task->cursor];
            uint32_t deltaBase, pending;
            if (FcArchiveQuery(task->priority, rec->fileId, rec->baseId, &deltaBase, &pending) ||
                pending || rec->reqLink.IsLinked())
                continue;
            // Packets go out full: a new one starts only when 16 entries fit.
            if (r.sentCount >= MAX_OUTSTANDING ||
                (!n && MAX_OUTSTANDING - r.sentCount < FCSRV_MAX_REQUESTS)) {
                // The cursor stays on this file for the next call. With 17 requests outstanding
                // only 15 places are free, so no packet is started; with 16 one may start, and
                // filling it brings the count to exactly 32.
                full = true;
                break;
            }
            // After a corrupt copy the file is requested with base 0 instead of the base the
            // archive suggests.
            rec->deltaBase = (rec->flags & FILE_CORRUPT) ? 0 : deltaBase;
            // Raises sentCount, which the limit test above reads for the next file.
            SentAdd(rec);
            packet[n++] = FcSrvRequest{rec->fileId, rec->deltaBase};
            if (n == FCSRV_MAX_REQUESTS) {
                FcSrvSendRequests(n, packet);
                n = 0;
            }
        }
        if (full)
            break;
    }
    // The tasks ran out before the packet was full, so the rest goes out short.
    if (n)
        FcSrvSendRequests(n, packet);
}

// Drops files the archive reports as satisfied and finishes tasks whose list becomes empty. Only
// files before the cursor are checked, or the first "least" files if that is more: with 10 files,
// cursor 3 and least 0, just the first 3 are looked at.
void CheckDone(uint32_t least) {
    ReqState& r = R();
    FcTask* next;
    for (FcTask* task = r.tasks.Head(); task; task = next) {
        // Read first, since the task may be destroyed below.
        next = r.tasks.Next(task);
        // An unresolved task has no files yet and would otherwise look finished.
        if (task->baseIds.Count())
            continue;
        uint32_t bound = task->cursor > least ? task->cursor : least;
        if (bound > task->files.Count())
            bound = task->files.Count();
        for (uint32_t i = 0; i < bound;) {
            FcFileRec* rec = task->files[i];
            uint32_t deltaBase, pending;
            if (!FcArchiveQuery(task->priority, rec->fileId, rec->baseId, &deltaBase, &pending)) {
                ++i;
                continue;
            }
            // The index is not advanced, because its slot may now hold another file. Bound and
            // cursor shrink with the list so that no file is skipped.
            task->files.RemoveAt(i);
            --bound;
            if (task->cursor > i)
                --task->cursor;
            Release(rec);
        }
        if (task->files.Count())
            continue;
        // Null when the requester's thread had no property context; such a task ends without a
        // signal.
        if (task->eventContext) {
            EventContextSignal(task->eventContext, task->sequence);
            if (task->options & TASK_POST)
                EventContextPost(task->eventContext, 0, 0, &task->sequence, 4);
        }
        r.tasks.Unlink(task);
        TaskDestroy(task);
    }
}

// Loads a table into an empty dependency table; on success the versions it no longer names
// become old ones.
uint32_t LoadTable(uint32_t bytes, const void* data) {
    FcDepClear();
    const uint32_t error = FcDepLoad(bytes, data);
    // Leaves before old versions are retired, as a table that failed to load cannot tell which
    // ones are still named.
    if (error)
        return error;
    FcArchiveRetireOld();
    R().state |= STATE_TABLE;
    return 0;
}

// Runs once per startup, after the first server contact and the first request. It loads the stored
// dependency table or requests it, then gives waiting tasks a chance to proceed.
int32_t LoadTableTimer(uintptr_t) {
    ReqState& r = R();
    Guard guard(r.lock);
    CExeArchive* arc = Arc();
    if (r.tableFileId && arc) {
        uint32_t error = 0;
        if (ExeArchiveFileExists(arc, r.tableFileId, 0)) {
            uintptr_t opened = 0;
            uint32_t bytes = 0;
            if (ExeArchiveOpenFile(arc, r.tableFileId, 0, EXE_OPEN_READ, &opened)) {
                void* data = ExeArchiveLockFile(arc, r.tableFileId, 0, &bytes);
                error = LoadTable(bytes, data);
                ExeFileUnlock(data);
                ExeArchiveCloseFile(arc, r.tableFileId, 0, &opened);
            } else {
                // A table that exists but cannot be opened takes the same path as a corrupt one.
                error = FCDEP_ERROR_SHORT;
            }
        } else {
            RequestSingle(r.tableFileId, FC_BASE_ID_TABLE);
        }
        if (error) {
            // A stored table that cannot be loaded is dropped and fetched again.
            LogMsg(LOG_ERROR, "Dependency table %#x corrupt (%u): fetched again", r.tableFileId,
                   error);
            // Deleted before the new request, because TaskAddFiles drops a file that the archive
            // reports as satisfied.
            ExeArchiveDeleteFile(arc, FC_BASE_ID_TABLE);
            ExeArchiveDeleteFile(arc, r.tableFileId);
            RequestSingle(r.tableFileId, FC_BASE_ID_TABLE);
        }
    }
    Schedule();
    CheckDone(0);
    return EXE_TIMER_UNSCHEDULED;
}

// Creates the load timer once a server has been seen and a request made, in either order. A
// request before the connection gives 0x04, OnServer makes it 0x07, and the timer's own bit then
// makes it 0x0F, which prevents a second timer. The lock must be held.
void SetState(uint32_t bits) {
    ReqState& r = R();
    r.state |= bits;
    if ((r.state & (STATE_HAD_SERVER | STATE_REQUESTED)) == (STATE_HAD_SERVER | STATE_REQUESTED) &&
        !(r.state & STATE_LOADER)) {
        r.state |= STATE_LOADER;
        ExeTimerCreate(&r.loadTimer, LoadTableTimer, 0, 0, r.propContext);
    }
}

// A program file id of 0 reports that the server is gone; any other value reports a connection.
void OnServer(uint32_t programFileId, uint32_t tableFileId, uint32_t helloWord) {
    ReqState& r = R();
    Guard guard(r.lock);
    if (programFileId) {
        // The ids from the first connection are kept across reconnects until shutdown. They are
        // stored before SetState because the timer it may create reads tableFileId.
        if (!r.programFileId) {
            r.programFileId = programFileId;
            r.tableFileId = tableFileId;
            r.helloWord = helloWord;
        }
        SetState(STATE_SERVER | STATE_HAD_SERVER);
        Schedule();
        CheckDone(0);
        return;
    }
    r.state &= ~STATE_SERVER;
    // Replies to the sent requests will not come, so the cursors restart and the sent list is
    // emptied; the next connection asks again for what is still missing.
    for (FcTask* t = r.tasks.Head(); t; t = r.tasks.Next(t))
        t->cursor = 0;
    SentReleaseAll();
}

void OnCancelReply(uint32_t fileId) {
    ReqState& r = R();
    Guard guard(r.lock);
    FcFileRec* at = r.sent.Head();
    // The search ends at the first cancel marker, since requests behind it were made after the
    // cancel.
    while (at && at->fileId && at->fileId != fileId)
        at = r.sent.Next(at);
    if (at && at->fileId == fileId) {
        // Everything after the last file the server still sends, up to the marker, is off.
        FcFileRec* rec = r.sent.Next(at);
        // With A, B, C, marker, D in the list, a reply naming B removes C and the marker. A, B and
        // D remain outstanding.
        while (rec) {
            // Read before SentRemove, which may free the record.
            FcFileRec* next = r.sent.Next(rec);
            const bool marker = !rec->fileId;
            SentRemove(rec);
            if (marker)
                break;
            rec = next;
        }
    } else {
        // The named file was not found ahead of the marker, so every request up to and including
        // the marker is dropped; later ones stay.
        while (FcFileRec* rec = r.sent.Head()) {
            const bool marker = !rec->fileId;
            SentRemove(rec);
            if (marker)
                break;
        }
    }
    // Lets the next Schedule ask again for dropped files that a task still wants. Files still in
    // the sent list are skipped there.
    for (FcTask* t = r.tasks.Head(); t; t = r.tasks.Next(t))
        t->cursor = 0;
}

uint32_t OnFileReceived(uint32_t fileId, uint32_t checkValue, uint32_t outputBytes,
                        uint32_t compressedBytes, void* data) {
    ASSERTMSG(data, "data");
    ASSERTMSG(outputBytes, "outputBytes");
    ASSERTMSG(compressedBytes, "compressedBytes");
    ReqState& r = R();
    Guard guard(r.lock);
    FcFileRec* rec = FindFile(fileId);
    // The record can be gone by now, for example after a cancel, so the buffer is freed here.
    if (!rec) {
        MemFree(data);
        return 0;
    }
    if (!FcArchiveQueue(fileId, rec->deltaBase, checkValue, outputBytes, compressedBytes, data))
        return 0;
    // A file fetched again after corruption is counted only once.
    if (!(rec->flags & FILE_RECEIVED)) {
        rec->flags |= FILE_RECEIVED;
        ++r.downloadIndex;
    }
    // This may free the record, so it must not be used afterwards.
    if (rec->reqLink.IsLinked())
        SentRemove(rec);
    // The removed entry may have made room for more requests. CheckDone follows because it looks
    // only at files the cursor has passed.
    Schedule();
    CheckDone(0);
    return 1;
}

const FcSrvUpcalls s_upcalls = {
    .onServer = OnServer,
    .onCancelReply = OnCancelReply,
    .onFileReceived = OnFileReceived,
};

void OnContextDestroy(uintptr_t) {
    ReqState& r = R();
    Guard guard(r.lock);
    // Relies on being run with the dying context active. Only that context's tasks go; files
    // already sent keep their records through the sent list's reference.
    PropContext* dying = PropContextGet();
    FcTask* next;
    for (FcTask* t = r.tasks.Head(); t; t = next) {
        next = r.tasks.Next(t);
        if (t->propContext == dying) {
            r.tasks.Unlink(t);
            TaskDestroy(t);
        }
    }
}

} // namespace

// The first report marks the record so that the next request uses base 0; a repeated one also
// makes the server layer drop its current connection. Either way the file is requested again ahead
// of the other tasks.
void FcFileCorrupt(uint32_t fileId, uint32_t baseId) {
    ReqState& r = R();
    Guard guard(r.lock);
    FcFileRec* rec = FindFile(fileId);
    if (rec && (rec->flags & FILE_CORRUPT))
        FcSrvDropCurrent();
    else if (rec)
        rec->flags |= FILE_CORRUPT;
    RequestSingle(fileId, baseId);
    // The record may have just been created by RequestSingle. It is marked before Schedule runs,
    // so that even its first request uses base 0.
    if (!rec && (rec = FindFile(fileId)))
        rec->flags |= FILE_CORRUPT;
    Schedule();
    CheckDone(0);
}

// Returns 0 or the load error. Waiting tasks are not resolved here but by the next Schedule, for
// instance through FcRunPending.
uint32_t FcOnTable(uint32_t baseId, uint32_t bytes, const void* data) {
    ASSERTMSG(baseId == FC_BASE_ID_TABLE, "No valid case for switch variable 'baseId'");
    Guard guard(R().lock);
    return LoadTable(bytes, data);
}

void FcRunPending(bool check) {
    Guard guard(R().lock);
    Schedule();
    if (check)
        CheckDone(0);
}

void FcRegister() {
    // The exchange lets only the first call register the procedure, even when threads race.
    if (!s_slotRegistered.exchange(true))
        PropRegisterDestroyProc(PROP_SLOT_FILECLI, OnContextDestroy);
}

void FcStartup(HandleRec* archive, uint32_t hostFlags) {
    ReqState& r = R();
    FcArchiveRegisterContext();
    {
        Guard guard(r.lock);
        r.archive = archive;
        r.propContext = PropContextCreate(0);
    }
    // The server layer starts last, since its upcalls can create the load timer and use the
    // archive, which must both find their state in place.
    FcArchiveStartup(archive, r.propContext);
    FcSrvStartup(hostFlags, &s_upcalls, r.propContext);
}

void FcShutdown() {
    ReqState& r = R();
    // The connection calls into this layer until it has stopped, so the lock is not held.
    FcSrvShutdown();
    if (r.loadTimer) {
        // Waits for a running callback to end. The lock must not be held here, because
        // LoadTableTimer takes it. No new timer can come from OnServer, as the connection has
        // already stopped.
        ExeTimerDelete(r.loadTimer, EXE_TIMER_DELETE_WAIT);
        r.loadTimer = nullptr;
    }
    FcArchiveShutdown();
    Guard guard(r.lock);
    SentReleaseAll();
    while (FcTask* t = r.tasks.Head()) {
        r.tasks.Unlink(t);
        TaskDestroy(t);
    }
    if (r.propContext) {
        PropContextDestroy(r.propContext);
        r.propContext = nullptr;
    }
    r.archive = nullptr;
    r.programFileId = r.tableFileId = r.helloWord = 0;
    // Also clears the loader bit, so a later startup can create its timer again.
    r.state = 0;
    // Reset only after the releases above, which still change these counters.
    r.indexTotal = r.downloadIndex = r.foundPresent = r.bloatIndex = 0;
    FcDepClear();
}

uint32_t FcRequest(const uint32_t* baseIds, uint32_t count, uint32_t options) {
    ReqState& r = R();
    Guard guard(r.lock);
    SetState(STATE_REQUESTED);
    FcTask* task = TaskCreate(options & FC_REQUEST_PRIORITY_MASK);
    if (options & FC_REQUEST_POST)
        task->options |= TASK_POST;
    if (options & FC_REQUEST_NO_DEPS)
        task->options |= TASK_NO_DEPS;
    if (options & FC_REQUEST_ALL)
        task->options |= TASK_ALL;
    TaskLinkByPriority(task);
    task->baseIds.AddArray(baseIds, count);
    // Copied because CheckDone may finish and destroy the task before this function returns.
    const uint32_t sequence = task->sequence;
    Schedule();
    CheckDone(0);
    return sequence;
}

uint32_t FcRequestProgramFile() {
    ReqState& r = R();
    Guard guard(r.lock);
    // The id is known only after the first server contact; FcGetProgramFileId tells whether it has
    // arrived.
    ASSERTMSG(r.programFileId, "s_programFileId");
    const uint32_t sequence = RequestSingle(r.programFileId, FC_BASE_ID_PROGRAM);
    Schedule();
    CheckDone(0);
    return sequence;
}

void FcCancel(uint32_t sequence) {
    ReqState& r = R();
    Guard guard(r.lock);
    if (FcTask* task = TaskFind(sequence)) {
        r.tasks.Unlink(task);
        TaskDestroy(task);
    }
    // The server is told to cancel only when no task is left, as the remaining ones may share the
    // outstanding files.
    if (!r.tasks.Head()) {
        // The marker separates requests made before the cancel from later ones, which
        // OnCancelReply must leave alone.
        SentAdd(NewFile(0, 0));
        FcSrvSendCancel();
    }
    FcArchiveLowerAll();
    // Also checks files beyond the cursors, which may have been reset to 0.
    CheckDone(ALL_FILES);
}

EFileCliState FcGetTaskState(uint32_t sequence) {
    ReqState& r = R();
    Guard guard(r.lock);
    // Sequence 0 asks about all tasks of all contexts. Any other number is looked up in the
    // calling context, and one that is not found counts as done.
    if (!sequence ? !r.tasks.Head() : !TaskFind(sequence))
        return FILECLI_STATE_DONE;
    return FcSrvGetState();
}

EFileCliState FcGetProgramFileId(uint32_t* fileId) {
    ReqState& r = R();
    Guard guard(r.lock);
    *fileId = r.programFileId;
    return r.programFileId ? FILECLI_STATE_DONE : FcSrvGetState();
}

EFileCliState FcGetProgress(FcProgress* progress) {
    ReqState& r = R();
    Guard guard(r.lock);
    *progress = FcProgress{};
    FcSrvGetProgress(progress);
    progress->downloadIndex = r.downloadIndex;
    progress->foundPresent = r.foundPresent;
    progress->bloatIndex = r.bloatIndex;
    progress->totalFileCount = r.indexTotal;
    progress->resolving = r.programFileId ? 0 : 1;
    // One task still waiting for the dependency table is enough to report resolving, because its
    // files are not in the totals yet.
    for (FcTask* t = r.tasks.Head(); t; t = r.tasks.Next(t))
        if (t->baseIds.Count())
            progress->resolving = 1;
    // Nothing is queued and every record has been freed, so the counters must agree.
    if (r.programFileId && !r.tasks.Head() && !r.files.Head()) {
        ASSERTMSG(progress->downloadIndex == r.indexTotal,
                  "progress->downloadIndex == s_indexTotal");
        ASSERTMSG(progress->bloatIndex == r.indexTotal, "progress->bloatIndex == s_indexTotal");
        return FILECLI_STATE_DONE;
    }
    return FcSrvGetState();
}

void FcSetMode(uint32_t mode) {
    FcArchiveSetMode(mode & FC_MODE_MIN_PRIORITY_MASK, (mode & FC_MODE_DEFER) != 0);
    FcSrvSetMode((mode & FC_MODE_SMALL_WINDOW) ? 1 : 0);
}

uint32_t FcGetPort() {
    return FcSrvGetPort();
}

uint32_t FcStateBitsForTest() {
    Guard guard(R().lock);
    return R().state;
}

uint32_t FcFileRecordCountForTest() {
    Guard guard(R().lock);
    uint32_t n = 0;
    // Cancel markers are not in the hash table and so are not counted.
    for (FcFileRec* f = R().files.Head(); f; f = R().files.Next(f))
        ++n;
    return n;
}

uint32_t FcSentCountForTest() {
    Guard guard(R().lock);
    return R().sentCount;
}
