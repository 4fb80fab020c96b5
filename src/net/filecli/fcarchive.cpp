/*
 * Takes each requested file from "not in the archive" to "written under its file id and base id".
 * FcArchiveQuery makes a record for a file that is not there and names the old version a delta can
 * build on; FcArchiveQueue hands the received bytes to that record. Passes of Process, run by the
 * background timer or by FcArchivePump in the interactive context, step the records through
 * loading, unpacking, expansion and writing. The records sit in one hash table and two priority
 * lists under one lock, which is released around each step. FcArchiveStartup comes first, and the
 * client context must have closed before FcArchiveShutdown, which parks unwritten downloads in the
 * archive for a later query.
 */
#include "net/filecli/fcarchive.h"

#include "base/compress/compress.h"
#include "os/exe/ostimer.h"
#include "base/rtl/bytes.h"
#include "base/rtl/crc.h"
#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "base/util/exefile.h"
#include "base/util/riff.h"
#include "event/event.h"
#include "net/filecli/fcdep.h"
#include "net/filecli/fcsrv.h"
#include "net/filecli/filecli_local.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace {

// The calling thread's event context; none on a thread without a property context.
EventContext* ActiveEventContext() {
    return PropContextGet() ? EventContextGetActive() : nullptr;
}

constexpr unsigned PENDING_SLOTS = 2048;
constexpr uint32_t LIST_CLIENT = 0; // worked by the interactive context
constexpr uint32_t LIST_BG = 1;     // worked by the background timer
constexpr uint32_t LISTS = 2;
// FcArchiveRetireOld leaves entries with a lower id than this alone.
constexpr uint32_t FIRST_RETIRED_ID = 0x2000;
// Limits the rounds OrderVersions makes for each key, so an entry that will not go away cannot
// keep it looping.
constexpr uint32_t MAX_ORDER_STEPS = 64;

// What Process does with a step's answer: NOTHING passes on to the next record, FINISHED removes
// the record and ends the pass, BUSY ends the pass and asks for another, INTERACTIVE moves the
// record to the client list.
enum : uint32_t {
    STEP_NOTHING = 0,
    STEP_FINISHED = 1,
    STEP_BUSY = 2,
    STEP_INTERACTIVE = 3,
};

// The delta base is named to the server by its file id; here the old version lives under the
// old namespace's id.
struct FcArchiveRec {
    uint32_t fileId; // first word: the hash table's key; 0 only in band markers and cursors
    CLink workLink;
    // Picks the band marker the record stands before. It must not change while the record stays
    // where it is: unlink, set it, then link again, as Raise does.
    uint32_t priority;
    CHashLink hashLink;
    uint32_t baseId;
    // The old version's id without FC_OLD_ID, or 0 when the data needs no old version. CloseDelta
    // builds the archive id from it, so an open base is closed before this changes.
    uint32_t deltaBase;
    uintptr_t deltaFileOpened;
    uintptr_t savedFileOpened;
    // Stays 1 after the parked data has been loaded, until Write replaces the entry. Both this and
    // data can therefore be set, and Save then has nothing to write.
    uint32_t savedDataOnDisk;
    uint32_t checkValue;
    uint32_t outputBytes;
    // 0 means that data is already unpacked and outputBytes long.
    uint32_t compressedBytes;
    // The expansion's own state, non-null while it has been begun but not ended.
    void* incrementalBloat;
    CArray<uint8_t>* bloatOut; // the expansion's output while it is in progress
    uint8_t* data;
    // FC_BLOAT_UNKNOWN until the unpacked data has been shown to the expansion's getFlags.
    uint32_t expansionFlags;
    // A step runs without the lock: a download that arrives meanwhile waits here and is taken
    // over once the step is done, instead of changing the record under it.
    bool stepping;
    bool holdsDownload; // what the refusal below reads, kept up to date under the lock
    // One waiting download at most; data is non-null while the place is taken, and the record owns
    // it.
    struct {
        uint32_t deltaBase, checkValue, outputBytes, compressedBytes;
        uint8_t* data;
    } arrival;
};

struct ArchiveState {
    // Link offsets are set before anything can be linked, since the lists and the table find their
    // links inside a record by them.
    ArchiveState() {
        pending.Initialize(LINK_OFFSET(FcArchiveRec, hashLink), PENDING_SLOTS);
        pending.SetMaxSlots(PENDING_SLOTS);
        for (CList<FcArchiveRec>& list : lists)
            list.SetLinkOffset(LINK_OFFSET(FcArchiveRec, workLink));
    }
    std::recursive_mutex lock;
    HArchive archive = nullptr;
    CExeArchive* arc = nullptr;
    EventContext* clientContext = nullptr;
    ExeTimer* timer = nullptr;
    // Records below this priority are not worked in normal passes, and a download arriving for one
    // is parked at once.
    uint32_t minPriority = 0;
    bool defer = false;
    // Held for the length of a pass, so the timer and the pump never step records at the same time
    // although the lock is released in between.
    std::atomic<bool> busy{false};
    CHashTable<FcArchiveRec> pending;
    CList<FcArchiveRec> lists[LISTS];
    // One marker per priority in each list. Records of priority p stand before marker p and behind
    // the marker of the next higher priority.
    FcArchiveRec markers[LISTS][FILECLI_NUM_PRIORITY] = {};
};

ArchiveState& A() {
    static ArchiveState s;
    return s;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Runs `call` with the writer's lock released completely, as archive I/O, rebuilding and the
// calls into the request layer must.
template <class F> auto Unlocked(unsigned depth, F call) {
    // The mutex is recursive, so it must be unlocked as often as this thread holds it. With too
    // small a depth the lock would stay held through the call and block other threads.
    for (unsigned i = 0; i < depth; ++i)
        A().lock.unlock();
    auto result = call();
    for (unsigned i = 0; i < depth; ++i)
        A().lock.lock();
    return result;
}

bool IsMarker(const FcArchiveRec* rec) {
    return rec->fileId == 0;
}

void Wake() {
    // Before startup has made the timer, and after shutdown has deleted it, there is nothing to
    // wake.
    if (A().timer)
        ExeTimerSet(A().timer, 0, 0);
}

// True from the arrival of a download until it is written or given up, in whichever form it
// exists: in memory, parked, being read back or being expanded.
bool HoldsDownload(const FcArchiveRec* rec) {
    return rec->data || rec->savedDataOnDisk || rec->savedFileOpened || rec->incrementalBloat;
}

std::atomic<void (*)(uint32_t)> s_askedAgainHook{nullptr};

// The step has given up the record's copy: a fresh one is asked for at once and can arrive
// before the step ends, when it must wait for the step, not be refused as a second copy.
void AskAgain(FcArchiveRec* rec) {
    {
        Guard guard(A().lock);
        rec->holdsDownload = HoldsDownload(rec);
    }
    FcFileCorrupt(rec->fileId, rec->baseId);
    if (const auto hook = s_askedAgainHook.load())
        hook(rec->fileId);
}

// Just maps get flags here: they must be expanded in the interactive context and may be held back
// while deferring is on.
uint32_t DefaultGetFlags(uint32_t bytes, const void* data) {
    return FcArchiveGetFileType(bytes, data) == FC_FILE_MAP
               ? FC_BLOAT_INTERACTIVE | FC_BLOAT_DEFERRABLE
               : 0;
}

std::atomic<bool> s_noExpansionLogged{false};

// Plain files and containers produce no output, which makes Write store the download as it came.
// The other types set *failed, so Write drops the data and asks for the file again.
void DefaultBloat(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, CArray<uint8_t>*,
                  void**) {
    const uint32_t type = FcArchiveGetFileType(bytes, data);
    switch (type) {
    case FC_FILE_PLAIN:
    case FC_FILE_CONTAINER:
        return;
    case FC_FILE_SERVER_MAP:
    case FC_FILE_INVALID:
        // Content that must never reach a client is refused as a bad download, not a crash.
        LogMsg(LOG_ERROR, "File %#x: %s", fileId,
               type == FC_FILE_SERVER_MAP ? "Server map" : "Invalid riff type");
        break;
    default:
        // No owner installed to expand it: a stored form nothing can read is not written.
        if (!s_noExpansionLogged.exchange(true, std::memory_order_relaxed))
            LogMsg(LOG_ERROR, "File %#x: no expansion for file type %u", fileId, type);
        break;
    }
    *failed = true;
}

constexpr FcBloatProcs s_defaultBloat = {
    .getFlags = DefaultGetFlags,
    .bloat = DefaultBloat,
};
constinit CUpcall<FcBloatProcs> s_bloat(&s_defaultBloat);

const FcBloatProcs& Bloat() {
    return s_bloat.Get();
}

void MoveToOld(CExeArchive* arc, uint32_t id) {
    // The old-namespace id is linked before the current one is deleted, so the content keeps a
    // name throughout.
    ExeArchiveLinkFile(arc, id | FC_OLD_ID, id);
    ExeArchiveDeleteFile(arc, id);
}

void CloseDelta(FcArchiveRec* rec) {
    if (rec->deltaFileOpened)
        ExeArchiveCloseFile(A().arc, rec->deltaBase | FC_OLD_ID, 0, &rec->deltaFileOpened);
}

void CloseStreams(FcArchiveRec* rec) {
    CloseDelta(rec);
    if (rec->savedFileOpened)
        ExeArchiveCloseFile(A().arc, rec->fileId, FC_STREAM_SAVED, &rec->savedFileOpened);
}

void FreeBloatOut(FcArchiveRec* rec) {
    if (rec->bloatOut) {
        // The array was built with placement new in MemAlloc memory, so its destructor runs by
        // hand before the block is freed.
        rec->bloatOut->~CArray<uint8_t>();
        MemFree(rec->bloatOut);
        rec->bloatOut = nullptr;
    }
}

// Linking directly before the marker puts the record behind the others of its priority, so equal
// priorities are worked in the order they came.
void LinkBefore(uint32_t list, FcArchiveRec* rec) {
    A().lists[list].Link(rec, LIST_LINK_BEFORE, &A().markers[list][rec->priority]);
}

uint32_t ListOf(const FcArchiveRec* rec) {
    // The list whose band marker follows the record.
    const CList<FcArchiveRec>& client = A().lists[LIST_CLIENT];
    // Walks the client list alone: a record not found there is taken to be in the background list,
    // so the caller must pass one that is linked.
    for (const FcArchiveRec* r = client.Head(); r; r = client.Next(r))
        if (r == rec)
            return LIST_CLIENT;
    return LIST_BG;
}

// Puts the record's data into stream 255 with its trailer, then frees the data.
void Save(FcArchiveRec* rec) {
    ArchiveState& a = A();
    // If the stream already holds this download, nothing is written and just the memory copy is
    // freed.
    if (rec->data && !rec->savedDataOnDisk) {
        const uint32_t n = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        ASSERTMSG(n, "bytes");
        // Rounds up to whole words: 10 data bytes take 12, and the check value, output size and
        // compressed size follow at offsets 12, 16 and 20. The zeroed buffer gives the padding a
        // fixed value. The delta base is not kept; a later FcArchiveQuery works it out again.
        const uint32_t padded = (n + 3) & ~3u;
        auto* out = static_cast<uint8_t*>(
            MemAlloc(padded + FC_SAVED_TRAILER_BYTES, MEM_FLAG_ZERO, MEM_HERE));
        MemCopy(out, rec->data, n);
        ByteStoreLe32(out + padded, rec->checkValue);
        ByteStoreLe32(out + padded + 4, rec->outputBytes);
        ByteStoreLe32(out + padded + 8, rec->compressedBytes);
        uintptr_t opened = 0;
        ExeArchiveWriteFile(a.arc, rec->fileId, FC_STREAM_SAVED, out,
                            padded + FC_SAVED_TRAILER_BYTES, 0, &opened);
        ExeArchiveCloseFile(a.arc, rec->fileId, FC_STREAM_SAVED, &opened);
        MemFree(out);
        rec->savedDataOnDisk = 1;
    }
    MemFree(rec->data);
    rec->data = nullptr;
}

// Reads the parked data back; false when the stream is unusable.
bool LoadSaved(FcArchiveRec* rec, const uint8_t* p, uint32_t bytes) {
    // At least one data byte must stand before the trailer.
    if (bytes < FC_SAVED_TRAILER_BYTES + 1)
        return false;
    const uint32_t check = ByteLoadLe32(p + bytes - 12);
    const uint32_t output = ByteLoadLe32(p + bytes - 8);
    const uint32_t compressed = ByteLoadLe32(p + bytes - 4);
    const uint32_t n = compressed ? compressed : output;
    // The trailer is read back from the archive: a size no download can have is refused before
    // anything is allocated for it.
    if (!n || n > bytes - FC_SAVED_TRAILER_BYTES || (compressed && compressed > output) ||
        output > FCSRV_MAX_FILE_BYTES)
        return false;
    // The record changes only after the sizes have passed, so a refused stream leaves it as it
    // was.
    rec->checkValue = check;
    rec->outputBytes = output;
    rec->compressedBytes = compressed;
    // The data is copied because the caller unlocks the archive's memory right after this returns.
    rec->data = static_cast<uint8_t*>(MemDup(p, n, 0, MEM_HERE));
    return true;
}

// The base ids that the old table lists and the new one does not lose all their ids.
void DropRemovedBases(CExeArchive* arc, const void* oldTable, uint32_t oldBytes,
                      const void* newTable, uint32_t newBytes) {
    CArray<FcPair> oldPairs(512), newPairs(512);
    // If either table cannot be parsed nothing is deleted, as a base missing from a half-read list
    // would look removed.
    if (FcDepParsePairs(oldBytes, oldTable, &oldPairs) ||
        FcDepParsePairs(newBytes, newTable, &newPairs))
        return;
    auto byBase = [](const FcPair& x, const FcPair& y) { return x.baseId < y.baseId; };
    std::sort(oldPairs.begin(), oldPairs.end(), byBase);
    std::sort(newPairs.begin(), newPairs.end(), byBase);
    unsigned j = 0;
    // Both lists are sorted, so j only moves forward. With old bases 5, 7, 9 and new bases 5, 9,
    // base 5 matches, 7 moves j on to 9 and is dropped, and 9 matches.
    for (const FcPair& old : oldPairs) {
        while (j < newPairs.Count() && newPairs[j].baseId < old.baseId)
            ++j;
        if (j < newPairs.Count() && newPairs[j].baseId == old.baseId)
            continue;
        // The removed base loses its file id and base id in both the current and the old
        // namespace.
        ExeArchiveDeleteFile(arc, old.fileId);
        ExeArchiveDeleteFile(arc, old.baseId);
        ExeArchiveDeleteFile(arc, old.fileId | FC_OLD_ID);
        ExeArchiveDeleteFile(arc, old.baseId | FC_OLD_ID);
    }
}

// Rebuilds the file from the received data (and the old version), then checks it.
bool Decompress(FcArchiveRec* rec) {
    ArchiveState& a = A();
    const void* dict = nullptr;
    uint32_t dictBytes = 0;
    void* locked = nullptr;
    if (rec->deltaBase) {
        // Step has opened the old version and waited for its read before it calls this.
        ASSERTMSG(rec->deltaFileOpened, "deltaFileOpened");
        locked = ExeArchiveLockFile(a.arc, rec->deltaBase | FC_OLD_ID, 0, &dictBytes);
        dict = locked;
    }
    auto* out = static_cast<uint8_t*>(MemAlloc(rec->outputBytes, 0, MEM_HERE));
    bool ok =
        rec->compressedBytes <= rec->outputBytes &&
        CmpDecompress(out, rec->outputBytes, rec->data, rec->compressedBytes, dict, dictBytes);
    // Catches data that unpacks without an error but to the wrong content, such as a delta applied
    // to another old version.
    if (ok && FcArchiveCheckValue(rec->fileId, out, rec->outputBytes) != rec->checkValue) {
        LogMsg(LOG_ERROR, "File %#x: check value mismatch", rec->fileId);
        ok = false;
    }
    // When a table came as a delta, the dictionary is the previous table, so the two can be
    // compared here. This has to happen before the dictionary is unlocked and after the new table
    // has passed its check.
    if (ok && rec->deltaBase &&
        (rec->baseId == FC_BASE_ID_TABLE || rec->baseId == FC_BASE_ID_TABLE_OTHER))
        DropRemovedBases(a.arc, dict, dictBytes, out, rec->outputBytes);
    if (locked)
        ExeFileUnlock(locked);
    CloseDelta(rec);
    rec->deltaBase = 0;
    MemFree(rec->data);
    rec->data = nullptr;
    if (ok) {
        rec->data = out;
        // Marks the data as unpacked, so the next step goes past this stage.
        rec->compressedBytes = 0;
        return true;
    }
    MemFree(out);
    // Cleared before AskAgain, which recomputes holdsDownload: left set, it would make the record
    // refuse the fresh copy.
    rec->savedDataOnDisk = 0;
    AskAgain(rec);
    return false;
}

// 1 written, 0 not yet (an expansion under way, or a failed one).
uint32_t Write(FcArchiveRec* rec, bool defer, bool force) {
    ArchiveState& a = A();
    // Done just once per file. When an expansion is under way the old entry has already been
    // dropped, and the calls that follow only carry the expansion on.
    if (!rec->incrementalBloat) {
        ASSERTMSG(!rec->savedFileOpened, "!savedFileOpened");
        CloseDelta(rec);
        rec->deltaBase = 0;
        rec->savedDataOnDisk = 0;
        // Drops stale content and the parked stream.
        ExeArchiveDeleteFile(a.arc, rec->fileId);
    }
    // Lives in the record and not on the stack, because an expansion in parts adds to it over
    // several steps.
    if (!rec->bloatOut)
        rec->bloatOut = new (MemAlloc(sizeof(CArray<uint8_t>), 0, MEM_HERE)) CArray<uint8_t>(4096);
    bool failed = false;
    // A null state means the expansion must finish in this one call. Parts are allowed while
    // deferring, or when an expansion already begun has to go on.
    void** state = rec->incrementalBloat || defer ? &rec->incrementalBloat : nullptr;
    Bloat().bloat(rec->fileId, rec->outputBytes, rec->data, &failed, rec->bloatOut, state);
    while (rec->incrementalBloat) {
        // Without force each part is its own step, and returning 0 makes Step answer busy so that
        // the pass is repeated. With force the loop runs the expansion to its end.
        if (!force)
            return 0;
        Bloat().bloat(rec->fileId, rec->outputBytes, rec->data, &failed, rec->bloatOut,
                      &rec->incrementalBloat);
    }
    // The expansion refused the content, so all of it is given up before a new copy is asked for.
    // The record stays in its list to receive that copy.
    if (failed) {
        FreeBloatOut(rec);
        MemFree(rec->data);
        rec->data = nullptr;
        rec->savedDataOnDisk = 0;
        AskAgain(rec);
        return 0;
    }
    // The expansion itself reports output that does not begin with the download.
    const CArray<uint8_t>& newData = *rec->bloatOut;
    // No output means that the file is stored exactly as downloaded.
    const void* content = newData.Count() ? newData.Ptr() : rec->data;
    const uint32_t contentBytes = newData.Count() ? newData.Count() : rec->outputBytes;
    // Content that would not compress (most often packed already) is stored as it is without
    // the coder's pass over it, as the archive would store what the coder cannot shrink.
    const uint32_t writeFlags =
        CmpLooksIncompressible(content, contentBytes) ? uint32_t(EXE_WRITE_STORED) : 0;
    uintptr_t opened = 0;
    ExeArchiveWriteFile(a.arc, rec->fileId, 0, content, contentBytes, writeFlags, &opened);
    ExeArchiveCloseFile(a.arc, rec->fileId, 0, &opened);

    // The old version goes: every id of the old namespace still reachable by the base.
    uint32_t low, high;
    // Each round removes the highest id and asks for the range again. It ends when no range is
    // left, when the highest id is not above the new file's, or when a delete fails.
    while (ExeArchiveGetIdRange(a.arc, rec->baseId | FC_OLD_ID, &low, &high) && high > rec->fileId)
        if (!ExeArchiveDeleteFile(a.arc, high))
            break;
    // The base id becomes a second name of the new entry. FcArchiveQuery later recognises the file
    // by finding exactly these two ids as the ends of its range.
    if (rec->baseId != rec->fileId) {
        bool linked = ExeArchiveLinkFile(a.arc, rec->baseId, rec->fileId);
        if (!linked) {
            // The base still names another entry: the new version takes it.
            ExeArchiveDeleteFile(a.arc, rec->baseId);
            linked = ExeArchiveLinkFile(a.arc, rec->baseId, rec->fileId);
        }
        ASSERTMSG(linked, "result");
    }
    if (rec->baseId == FC_BASE_ID_TABLE || rec->baseId == FC_BASE_ID_TABLE_OTHER) {
        // A table that passed its check value can still be unusable (expanded, or not a
        // table): it is dropped and fetched again like a corrupt file, never a crash.
        uint32_t error = newData.Count() ? 1 : 0;
        if (!error && rec->baseId == FC_BASE_ID_TABLE)
            error = FcOnTable(rec->baseId, rec->outputBytes, rec->data);
        if (error) {
            LogMsg(LOG_ERROR, "Dependency table %#x (base %#x) unusable: error %u", rec->fileId,
                   rec->baseId, error);
            // Both names are deleted, or the next FcArchiveQuery would find the file in place and
            // never fetch it again.
            ExeArchiveDeleteFile(a.arc, rec->baseId);
            ExeArchiveDeleteFile(a.arc, rec->fileId);
            FreeBloatOut(rec);
            MemFree(rec->data);
            rec->data = nullptr;
            AskAgain(rec);
            return 0;
        }
    }
    FreeBloatOut(rec);
    return 1;
}

// Goes as far as it can in one call: load the parked data, unpack it, ask for the flags, expand
// and write. Where it has to wait it returns, and the next call goes on from what the record's
// fields say. It runs without the lock, with stepping set to keep other threads off the record.
uint32_t Step(FcArchiveRec* rec, bool defer, bool force) {
    ArchiveState& a = A();
    // When forced, a download not yet being expanded is parked instead of written. One whose
    // expansion has begun must be run to its end, because Write has already deleted its parked
    // stream.
    if (force && !rec->incrementalBloat) {
        Save(rec);
        return STEP_FINISHED;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        if (!rec->savedFileOpened && !ExeArchiveOpenFile(a.arc, rec->fileId, FC_STREAM_SAVED,
                                                         EXE_OPEN_READ, &rec->savedFileOpened)) {
            // Without a stream the record is back to waiting for a download, and the pass goes on
            // to others.
            rec->savedDataOnDisk = 0;
            return STEP_NOTHING;
        }
        // The read may still be under way; answering busy has the pass repeated instead of
        // blocking this thread.
        if (!ExeArchiveIsReadDone(a.arc, rec->fileId, FC_STREAM_SAVED))
            return STEP_BUSY;
        uint32_t bytes = 0;
        void* p = ExeArchiveLockFile(a.arc, rec->fileId, FC_STREAM_SAVED, &bytes);
        const bool ok = LoadSaved(rec, static_cast<const uint8_t*>(p), bytes);
        ExeFileUnlock(p);
        ExeArchiveCloseFile(a.arc, rec->fileId, FC_STREAM_SAVED, &rec->savedFileOpened);
        if (!ok) {
            LogMsg(LOG_ERROR, "File %#x: parked download unreadable", rec->fileId);
            // The unusable stream is forgotten and deleted, so neither this record nor a later
            // query takes it for a pending download.
            rec->savedDataOnDisk = 0;
            ExeArchiveDeleteFile(a.arc, rec->fileId);
            AskAgain(rec);
            return STEP_NOTHING;
        }
    }
    // A compressed size other than 0 means that the data is still packed.
    if (rec->compressedBytes && rec->data) {
        if (rec->deltaBase) {
            // If the old version cannot be opened, unpacking goes on without it, and Decompress
            // decides whether the result stands. If it can, its read must be done before it serves
            // as the dictionary.
            if (!rec->deltaFileOpened && !ExeArchiveOpenFile(a.arc, rec->deltaBase | FC_OLD_ID, 0,
                                                             EXE_OPEN_READ, &rec->deltaFileOpened))
                rec->deltaBase = 0;
            else if (!ExeArchiveIsReadDone(a.arc, rec->deltaBase | FC_OLD_ID, 0))
                return STEP_BUSY;
        }
        if (!Decompress(rec))
            return STEP_NOTHING;
    }
    // Still waiting for FcArchiveQueue.
    if (!rec->data)
        return STEP_NOTHING;
    if (rec->expansionFlags == FC_BLOAT_UNKNOWN)
        rec->expansionFlags = Bloat().getFlags(rec->outputBytes, rec->data);
    if (rec->expansionFlags & FC_BLOAT_INTERACTIVE) {
        // With no interactive context left to expand it, the download is parked until a later
        // query finds it.
        if (!a.clientContext) {
            Save(rec);
            return STEP_FINISHED;
        }
        // Reached from the timer: Process moves the record to the client list, where FcArchivePump
        // picks it up with its unpacked data and known flags.
        if (ActiveEventContext() != a.clientContext)
            return STEP_INTERACTIVE;
    }
    // The data stays in memory, and once deferring is off a later pass writes it.
    if (defer && (rec->expansionFlags & FC_BLOAT_DEFERRABLE))
        return STEP_NOTHING;
    return Write(rec, defer, force) ? STEP_FINISHED : STEP_BUSY;
}

// Releases all that the record owns, including a download that arrived during its last step and
// was never taken over. The lock is held, and the record must not be used afterwards.
void Finish(FcArchiveRec* rec) {
    CloseStreams(rec);
    FreeBloatOut(rec);
    MemFree(rec->arrival.data);
    MemFree(rec->data);
    A().pending.Remove(rec);
    rec->~FcArchiveRec();
    MemFree(rec);
}

// Hands a download to its record (the lock held, no step running on it); false, the data
// freed, when the record cannot take it.
bool Receive(FcArchiveRec* rec, uint32_t deltaBase, uint32_t checkValue, uint32_t outputBytes,
             uint32_t compressedBytes, void* data) {
    ArchiveState& a = A();
    // A file that nobody waits for (or that arrived twice) is refused, not queued.
    if (rec->data || rec->savedDataOnDisk || rec->savedFileOpened || rec->incrementalBloat ||
        !rec->workLink.IsLinked()) {
        MemFree(data);
        return false;
    }
    // The base the server really used replaces the one offered. The old one is closed first, while
    // its id is still known.
    if (deltaBase != rec->deltaBase) {
        CloseDelta(rec);
        rec->deltaBase = deltaBase;
    }
    // Opened early so that its read can be under way before the first step. The result is not
    // checked, because Step tries again if the base is not open.
    if (rec->deltaBase && !rec->deltaFileOpened)
        ExeArchiveOpenFile(a.arc, rec->deltaBase | FC_OLD_ID, 0, EXE_OPEN_READ,
                           &rec->deltaFileOpened);
    rec->checkValue = checkValue;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = static_cast<uint8_t*>(data);
    rec->holdsDownload = true;
    // Data of a low priority goes to disk and is freed at once rather than held in memory until
    // the mode changes.
    if (rec->priority < a.minPriority)
        Save(rec);
    else
        Wake();
    return true;
}

// Steps the record with the lock released, then takes over a download that arrived meanwhile.
uint32_t StepUnlocked(FcArchiveRec* rec, bool defer, bool force, unsigned depth) {
    rec->stepping = true;
    const uint32_t step = Unlocked(depth, [&] { return Step(rec, defer, force); });
    rec->stepping = false;
    rec->holdsDownload = HoldsDownload(rec);
    // The place is emptied before Receive takes over the data, so that it cannot be freed a second
    // time. After a finished step the record is about to go, and Finish frees the arrival instead.
    if (rec->arrival.data && step != STEP_FINISHED) {
        auto arrival = rec->arrival;
        rec->arrival.data = nullptr;
        Receive(rec, arrival.deltaBase, arrival.checkValue, arrival.outputBytes,
                arrival.compressedBytes, arrival.data);
    }
    return step;
}

bool Deferrable(const FcArchiveRec* rec) {
    // Unknown flags count as not deferrable, so a record gets the step that finds them out.
    return rec->expansionFlags != FC_BLOAT_UNKNOWN && (rec->expansionFlags & FC_BLOAT_DEFERRABLE);
}

// One pass over a list, highest priority first; the lock is released around each step.
uint32_t Process(uint32_t listIndex, bool force, unsigned depth) {
    ArchiveState& a = A();
    CList<FcArchiveRec>& list = a.lists[listIndex];
    // A stack record with file id 0, so other code walking the list takes it for a marker. It
    // keeps the place while the lock is released and the list changes, and must be unlinked before
    // this returns.
    FcArchiveRec cursor{};
    list.LinkHead(&cursor);
    uint32_t result = 0;
    for (;;) {
        FcArchiveRec* rec = list.Next(&cursor);
        while (rec && IsMarker(rec)) {
            list.Unlink(&cursor);
            list.Link(&cursor, LIST_LINK_AFTER, rec);
            rec = list.Next(&cursor);
        }
        if (!rec)
            break;
        // The list runs from high to low priority, so records behind one that is below the minimum
        // are below it too, and the pass can end here.
        if (!force && ((a.defer && Deferrable(rec)) || rec->priority < a.minPriority))
            break;
        // The cursor moves past the record before the step, so that the record can then be freed
        // or moved to the other list without losing the place.
        list.Unlink(&cursor);
        list.Link(&cursor, LIST_LINK_AFTER, rec);
        const bool defer = a.defer && !force;
        uint32_t step = StepUnlocked(rec, defer, force, depth);
        if (step == STEP_NOTHING) {
            // A record still waiting for its data (or one whose request was cancelled) must
            // not hold up the records behind it.
            if (!force)
                continue;
            step = STEP_FINISHED;
        }
        if (step == STEP_FINISHED) {
            Finish(rec);
            // Any nonzero result asks the caller for another pass, and bit 0 says that a record
            // was finished. So 3 is finished, 2 is busy and 0 means nothing was left to do.
            result = 3;
            break;
        }
        if (step == STEP_BUSY) {
            result = 2;
            break;
        }
        ASSERTMSG(step == STEP_INTERACTIVE, "No valid case for switch variable 'state'");
        ASSERTMSG(listIndex == LIST_BG, "thread == THREAD_BG");
        // The record keeps its priority and joins the matching band of the client list.
        list.Unlink(rec);
        LinkBefore(LIST_CLIENT, rec);
    }
    list.Unlink(&cursor);
    return result;
}

int32_t OnTimer(uintptr_t) {
    ArchiveState& a = A();
    // The pump is in the middle of a pass, so this one gives way and asks to be run again shortly.
    if (a.busy.exchange(true))
        return 1;
    uint32_t result;
    bool defer;
    {
        Guard guard(a.lock);
        result = Process(LIST_BG, false, 1);
        defer = a.defer; // set under the lock by FcArchiveSetMode
    }
    // Cleared before FcRunPending, so that pass is over by the time the request layer runs. The
    // lock has been released by then too.
    a.busy = false;
    FcRunPending(result & 1);
    // With nothing left to do the timer rests until Wake sets it.
    if (!result)
        return EXE_TIMER_UNSCHEDULED;
    return defer ? 1 : 0;
}

void OnQuit(const EventHdr*, const void*) {
    ArchiveState& a = A();
    Guard guard(a.lock);
    CList<FcArchiveRec>& list = a.lists[LIST_CLIENT];
    for (;;) {
        // Starts from the head each time, because the list may have changed while the step ran
        // without the lock.
        FcArchiveRec* rec = list.Head();
        while (rec && IsMarker(rec))
            rec = list.Next(rec);
        if (!rec)
            break;
        const uint32_t step = StepUnlocked(rec, false, true, 1);
        // A busy answer means that the expansion failed and its data was dropped, so the same
        // record is taken again and then finishes through Save. Any other answer ends the record.
        if (step != STEP_BUSY) {
            list.Unlink(rec);
            Finish(rec);
        }
    }
    // From here on interactive files are parked, and FcArchiveShutdown may run.
    a.clientContext = nullptr;
}

// Moves every version of the base out of the way of the new one and answers the old version
// to rebuild from, 0 when none is kept.
uint32_t OrderVersions(CExeArchive* arc, uint32_t fileId, uint32_t baseId) {
    uint32_t deltaBase = 0;
    // Take base 100 and new file 120, with the archive holding ids 100 to 110. The first key moves
    // both ids to the old namespace and then finds nothing more. The second finds the moved entry,
    // whose highest id without the flag is 110, and the answer is 110.
    for (uint32_t key : {baseId, baseId | FC_OLD_ID}) {
        for (uint32_t steps = 0; steps < MAX_ORDER_STEPS; ++steps) {
            uint32_t low, high;
            if (!ExeArchiveGetIdRange(arc, key, &low, &high))
                break;
            // Ids below the base or above the wanted file cannot serve as an earlier version and
            // are deleted, after which the range is read again.
            if ((low & ~FC_OLD_ID) < baseId) {
                ExeArchiveDeleteFile(arc, low);
                continue;
            }
            if ((high & ~FC_OLD_ID) > fileId) {
                ExeArchiveDeleteFile(arc, high);
                continue;
            }
            bool moved = false;
            const uint32_t ids[2] = {low, high};
            for (uint32_t k = 0; k < (low == high ? 1u : 2u); ++k) {
                if (!(ids[k] & FC_OLD_ID) && ids[k] != fileId) {
                    MoveToOld(arc, ids[k]);
                    moved = true;
                }
            }
            if (moved)
                continue;
            if ((low & FC_OLD_ID) && !ExeArchiveFileExists(arc, high, 0)) {
                ExeArchiveDeleteFile(arc, high);
                continue;
            }
            if (low & FC_OLD_ID) {
                // The highest id names the version. If that is not older than the wanted file the
                // lowest id is tried, and if neither is older this entry gives no delta base.
                uint32_t candidate = high & ~FC_OLD_ID;
                if (candidate >= fileId)
                    candidate = low & ~FC_OLD_ID;
                if (candidate < fileId)
                    deltaBase = candidate;
            }
            break;
        }
    }
    return deltaBase;
}

bool Raise(FcArchiveRec* rec, uint32_t priority) {
    ArchiveState& a = A();
    if (rec->priority >= priority) {
        ASSERTMSG(rec->workLink.IsLinked(), "rec->workLink.IsLinked()");
        return false;
    }
    CArray<FcPair> pairs(512);
    pairs.Add(FcPair{rec->fileId, rec->baseId});
    FcDepExpand(&pairs, false);
    // Added once more so that the loop reaches the file itself whatever FcDepExpand leaves in the
    // list. A repeat does no harm, as a record already at the priority is skipped.
    pairs.Add(FcPair{rec->fileId, rec->baseId});
    for (const FcPair& pair : pairs) {
        FcArchiveRec* r = a.pending.Find(pair.fileId);
        if (!r || r->priority >= priority)
            continue;
        // The files this one depends on are raised with it. The list is looked up before
        // unlinking, and the priority is set before LinkBefore, which chooses the marker by it.
        const uint32_t list = ListOf(r);
        a.lists[list].Unlink(r);
        r->priority = priority;
        LinkBefore(list, r);
    }
    return true;
}

} // namespace

// A RIFF type decides first, and one not listed is invalid. Anything else is a texture by its
// first four bytes, with the length tested before they are read, or a plain file.
uint32_t FcArchiveGetFileType(uint32_t bytes, const void* data) {
    const uint32_t riff = RiffGetType(bytes, data);
    if (riff) {
        switch (riff) {
        case 1:
            return FC_FILE_SERVER_MAP;
        case 2:
            return FC_FILE_MODEL;
        case 3:
            return FC_FILE_MAP;
        case 5:
            return FC_FILE_MODEL2;
        case 8:
            return FC_FILE_CONTAINER;
        default:
            return FC_FILE_INVALID;
        }
    }
    if (bytes >= 4 && MemCmp(data, "HTEX", 4) == 0)
        return FC_FILE_TEXTURE;
    if (bytes >= 4 && MemCmp(data, "HTTX", 4) == 0)
        return FC_FILE_TERRAIN_TEXTURE;
    return FC_FILE_PLAIN;
}

void FcArchiveSetBloatProcs(const FcBloatProcs* procs) {
    s_bloat.Install(procs);
    // Putting the default back lets its "no expansion" message be logged once more.
    if (!procs)
        s_noExpansionLogged.store(false, std::memory_order_relaxed);
}

uint32_t FcArchiveCheckValue(uint32_t fileId, const void* data, uint32_t bytes) {
    uint8_t id[4];
    ByteStoreLe32(id, fileId);
    // The CRC of the content is continued over the id in little-endian order, so the right content
    // under the wrong file id fails as well.
    return CrcCompute(CrcCompute(0, data, bytes), id, 4);
}

void FcArchiveRegisterContext() {
    ArchiveState& a = A();
    EventContext* context = ActiveEventContext();
    if (!context)
        return;
    Guard guard(a.lock);
    // The calling context becomes the one that works the client list, and its close event has to
    // reach OnQuit to release it again.
    a.clientContext = context;
    EventRegisterHandler(EVENT_CLOSE, OnQuit, 0);
}

void FcArchiveStartup(HArchive archive, PropContext* context) {
    ArchiveState& a = A();
    {
        Guard guard(a.lock);
        a.archive = archive;
        a.arc = static_cast<CExeArchive*>(FileGetImpl(archive));
        for (uint32_t list = 0; list < LISTS; ++list) {
            for (uint32_t p = 0; p < FILECLI_NUM_PRIORITY; ++p) {
                FcArchiveRec* marker = &a.markers[list][p];
                marker->priority = p;
                a.lists[list].LinkHead(marker); // ends up as 2, 1, 0
            }
        }
    }
    // Created last, when the archive and the markers are in place for the first pass.
    ExeTimerCreate(&a.timer, OnTimer, 0, 0, context);
}

void FcArchiveShutdown() {
    ArchiveState& a = A();
    ASSERTMSG(!a.clientContext, "!s_clientContext");
    if (a.timer) {
        // Waits for a running OnTimer to end, so that no other pass competes with the forced ones
        // below.
        ExeTimerDelete(a.timer, EXE_TIMER_DELETE_WAIT);
        a.timer = nullptr;
    }
    Guard guard(a.lock);
    // Each forced pass finishes one record or reports it busy, so repeating until 0 empties the
    // list.
    while (Process(LIST_BG, true, 1)) {
    }
    while (Process(LIST_CLIENT, true, 1)) {
    }
    ASSERTMSG(!a.pending.Head(), "!s_pending.Head()");
    // The markers are members and would stay linked; taking them out lets a later startup link
    // them again.
    for (CList<FcArchiveRec>& list : a.lists)
        list.UnlinkAll();
    a.archive = nullptr;
    a.arc = nullptr;
    a.minPriority = 0;
    a.defer = false;
}

// Answers 1 when the file is already in the archive. Otherwise it answers 0, with the old version
// to name in the request and, in pending, whether a download is already at hand so that none need
// be sent.
uint32_t FcArchiveQuery(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* deltaBase,
                        uint32_t* pending) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERTMSG(int32_t(fileId) > 0, "(int) fileId > 0");
    ASSERTMSG(int32_t(baseId) > 0, "(int) baseId > 0");
    *deltaBase = 0;
    *pending = 0;
    ArchiveState& a = A();
    Guard guard(a.lock);
    if (!a.arc)
        return 0;
    if (FcArchiveRec* rec = a.pending.Find(fileId)) {
        if (Raise(rec, priority))
            Wake();
        // A record being stepped is changed without the lock: only what is kept under the
        // lock is read. A step that gives its copy up marks the file corrupt, so a new
        // request would name no delta base anyway.
        if (rec->stepping) {
            *pending = rec->holdsDownload || rec->arrival.data ? 1 : 0;
            return 0;
        }
        *deltaBase = rec->deltaBase;
        *pending = rec->data ? 1 : rec->savedDataOnDisk;
        return 0;
    }
    uint32_t low, high;
    // The entry must have the base as its lowest id and the file as its highest; the file existing
    // under some other base does not count.
    if (ExeArchiveFileExists(a.arc, fileId, 0) &&
        ExeArchiveGetIdRange(a.arc, fileId, &low, &high) && low == baseId && high == fileId)
        return 1;
    auto* rec = new (MemAlloc(sizeof(FcArchiveRec), MEM_FLAG_ZERO, MEM_HERE)) FcArchiveRec{};
    rec->fileId = fileId;
    rec->baseId = baseId;
    rec->priority = priority;
    rec->expansionFlags = FC_BLOAT_UNKNOWN;
    rec->deltaBase = OrderVersions(a.arc, fileId, baseId);
    a.pending.Add(rec, HashKey32(&fileId));
    // New records start in the background list, and move to the client list once their flags turn
    // out to need it.
    LinkBefore(LIST_BG, rec);
    *deltaBase = rec->deltaBase;
    if (ExeArchiveFileExists(a.arc, fileId, FC_STREAM_SAVED)) {
        // An earlier run parked this download, so it is taken up from the stream instead of being
        // fetched again.
        rec->savedDataOnDisk = 1;
        rec->holdsDownload = true;
        *pending = 1;
        if (priority >= a.minPriority)
            Wake();
    }
    return 0;
}

// Takes ownership of data in every case: true means that the record holds it, false that it has
// been freed.
bool FcArchiveQueue(uint32_t fileId, uint32_t deltaBase, uint32_t checkValue, uint32_t outputBytes,
                    uint32_t compressedBytes, void* data) {
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(!data || outputBytes, "outputBytes");
    ASSERTMSG(!data || compressedBytes, "compressedBytes");
    ArchiveState& a = A();
    Guard guard(a.lock);
    FcArchiveRec* rec = a.arc ? a.pending.Find(fileId) : nullptr;
    if (!rec) {
        MemFree(data);
        return false;
    }
    // The step is using the record without the lock, so the download waits in arrival until
    // StepUnlocked hands it over. A second copy is refused.
    if (rec->stepping) {
        if (rec->holdsDownload || rec->arrival.data) {
            MemFree(data);
            return false;
        }
        rec->arrival = {deltaBase, checkValue, outputBytes, compressedBytes,
                        static_cast<uint8_t*>(data)};
        return true;
    }
    return Receive(rec, deltaBase, checkValue, outputBytes, compressedBytes, data);
}

void FcArchiveLowerAll() {
    ArchiveState& a = A();
    Guard guard(a.lock);
    for (uint32_t list = 0; list < LISTS; ++list) {
        for (FcArchiveRec* r = a.lists[list].Head(); r; r = a.lists[list].Next(r))
            if (!IsMarker(r))
                r->priority = 0;
        // With every record at 0, the higher markers must stand in front of them all. Marker 1 and
        // then marker 2 go to the head, giving 2, 1, the records in their old order, and 0.
        for (uint32_t p : {1u, 2u}) {
            a.lists[list].Unlink(&a.markers[list][p]);
            a.lists[list].LinkHead(&a.markers[list][p]);
        }
    }
}

void FcArchiveSetMode(uint32_t minPriority, bool defer) {
    ArchiveState& a = A();
    Guard guard(a.lock);
    // Ignored before startup and after shutdown, when there is no timer.
    if (!a.timer)
        return;
    a.minPriority = minPriority;
    a.defer = defer;
    // Records that the old mode held back may be due now.
    Wake();
}

void FcArchiveRetireOld() {
    ArchiveState& a = A();
    Guard guard(a.lock);
    if (!a.arc)
        return;
    // Flushing is held off while many entries change, and is turned on again at the end.
    ExeArchiveSetAutoFlush(a.arc, 0);
    CArray<FcPair> pairs(512);
    FcDepCollectAll(&pairs);
    std::sort(pairs.begin(), pairs.end(),
              [](const FcPair& x, const FcPair& y) { return x.baseId < y.baseId; });
    CArray<ArchiveFileRecord> files(512);
    ExeArchiveGetFiles(a.arc, &files);
    std::sort(files.begin(), files.end(),
              [](const ArchiveFileRecord& x, const ArchiveFileRecord& y) {
                  return x.lowestFileId < y.lowestFileId;
              });
    unsigned j = 0;
    uint32_t previous = 0;
    for (const ArchiveFileRecord& file : files) {
        const uint32_t low = file.lowestFileId;
        // The files are sorted by lowest id, so streams of one entry are neighbours and comparing
        // with the previous id is enough.
        if (low == previous)
            continue; // another stream of the same entry
        previous = low;
        if ((low & FC_OLD_ID) || low < FIRST_RETIRED_ID)
            continue;
        while (j < pairs.Count() && pairs[j].baseId < low)
            ++j;
        // If the archive holds base 0x3000 as file 0x3010 and the tables name 0x3020, both ids
        // move to the old namespace, where OrderVersions can offer 0x3010 as delta base. A base
        // the tables do not name is left in place.
        if (j < pairs.Count() && pairs[j].baseId == low && pairs[j].fileId != file.highestFileId) {
            MoveToOld(a.arc, low);
            if (file.highestFileId != low)
                MoveToOld(a.arc, file.highestFileId);
        }
    }
    ExeArchiveSetAutoFlush(a.arc, 1);
}

uint32_t FcArchivePump() {
    ArchiveState& a = A();
    if (!a.arc)
        return 0;
    ASSERTMSG(a.clientContext, "s_clientContext");
    // Must be called from the context that registered, since files are expanded on the calling
    // thread.
    ASSERTMSG(a.clientContext == ActiveEventContext(), "s_clientContext == ActiveEventContext()");
    // The timer is in a pass; the pump answers 0 rather than wait for it.
    if (a.busy.exchange(true))
        return 0;
    uint32_t result;
    {
        Guard guard(a.lock);
        result = Process(LIST_CLIENT, false, 1);
    }
    a.busy = false;
    FcRunPending(result & 1);
    return result & 1;
}

void FcArchiveRunForTest() {
    ArchiveState& a = A();
    for (;;) {
        // Spins until a timer pass has ended, then runs background passes on the calling thread
        // until one finds nothing to do.
        while (a.busy.exchange(true)) {
        }
        uint32_t result;
        {
            Guard guard(a.lock);
            result = Process(LIST_BG, false, 1);
        }
        a.busy = false;
        FcRunPending(result & 1);
        if (!result)
            return;
    }
}

void FcArchiveSetAskedAgainHookForTest(void (*hook)(uint32_t fileId)) {
    s_askedAgainHook.store(hook);
}

uint32_t FcArchivePendingCountForTest() {
    ArchiveState& a = A();
    Guard guard(a.lock);
    uint32_t n = 0;
    // Markers and cursors are linked in the lists and never in this table, so just real records
    // are counted.
    for (FcArchiveRec* r = a.pending.Head(); r; r = a.pending.Next(r))
        ++n;
    return n;
}
