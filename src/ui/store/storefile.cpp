/*
 * Keeps one entry per requested file id in a hash table and takes it from download request to open
 * handle to a single ready announcement. Nothing here waits: a request or drawn frame polls once
 * and returns, so a file moves on only when someone asks again. Lookup issues the download when it
 * makes the entry, and Poll does the rest. Download, archive and broadcast calls go through
 * s_fileProcs, and entries with their handles persist until StoreFileDiscardAll.
 */
#include "ui/store/storefile.h"

#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/util/file.h"
#include "event/frame/frame.h"
#include "const/consttext.h"
#include "net/download/download.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace storefile {

struct Entry {
    uint32_t fileId; // first word: the table's key
    HANDLE file = nullptr;
    uint32_t read = 0; // 1 once announced
    CHashLink link;
};

void DefRequestDownload(uint32_t fileId, uint32_t flags) {
    DownloadRequestFiles(1, &fileId, flags);
}
HANDLE DefOpen(uint32_t fileId) {
    return FileOpenById(fileId, FILE_OPEN_READ, nullptr);
}
void DefClose(HANDLE file) {
    HandleClose(file);
}
void DefBroadcast(uint32_t msg, void* p1) {
    FrameBroadcastMsg(msg, p1, nullptr);
}
constexpr StoreFileProcs FILE_DEFAULTS{
    .RequestDownload = DefRequestDownload,
    .Open = DefOpen,
    .IsReadDone = FileIsReadDone,
    .Close = DefClose,
    .Broadcast = DefBroadcast,
};
StoreFileProcs s_fileProcs = FILE_DEFAULTS;

struct Cache {
    Cache() { table.Initialize(offsetof(Entry, link)); }
    CHashTable<Entry> table;
    uint32_t count = 0;
};
Cache& TheCache() {
    static Cache s_cache;
    return s_cache;
}

// An id the archive cannot name is never asked for: it would become no path.
bool IsFileId(uint32_t fileId) {
    return fileId && fileId <= FILE_MAX_ENCODED_ID;
}

// The entry of a file id, made (and its download asked for) on first sight.
Entry* Lookup(uint32_t fileId) {
    Cache& cache = TheCache();
    if (Entry* e = cache.table.Find(fileId))
        return e;
    s_fileProcs.RequestDownload(fileId, STORE_FILE_DOWNLOAD_FLAGS);
    Entry* e = new (MemAlloc(sizeof(Entry), 0, MEM_HERE)) Entry{fileId, nullptr, 0, {}};
    cache.table.Add(e, HashKey32(&fileId));
    ++cache.count;
    return e;
}

// Opens and polls a file; true once it is readable, announcing it the first time.
bool Poll(Entry* e, bool closeWhenRead) {
    // An announced file answers at once, so closeWhenRead counts only on the call that announces:
    // a handle left open by a prefetch stays open until the discard.
    if (e->read)
        return true;
    if (!e->file && !(e->file = s_fileProcs.Open(e->fileId)))
        return false; // the next call tries again
    if (!s_fileProcs.IsReadDone(e->file))
        return false;
    // Set before the broadcast so that a handler asking for the same file gets true instead of a
    // second announcement.
    e->read = 1;
    s_fileProcs.Broadcast(STORE_MSG_FILE_READY, reinterpret_cast<void*>(uintptr_t(e->fileId)));
    if (closeWhenRead) {
        s_fileProcs.Close(e->file);
        e->file = nullptr;
    }
    return true;
}

} // namespace storefile

void StoreFileInstall(const StoreFileProcs* procs) {
    // The struct is copied, so the caller's need not outlive the call. Open handles go to
    // whichever Close is installed later, so discard before swapping.
    storefile::s_fileProcs = procs ? *procs : storefile::FILE_DEFAULTS;
}

uint32_t StoreFileRequest(uint32_t fileId, bool closeWhenRead) {
    if (!storefile::IsFileId(fileId))
        return 0;
    return storefile::Poll(storefile::Lookup(fileId), closeWhenRead) ? 1 : 0;
}

void StorePrefetchCategory(uint32_t category) {
    const StoreCartProcs& svc = StoreCartSvc();
    uint32_t first = 0, end = 0;
    if (!StoreCategoryRun(category, &first, &end))
        return;
    const uint32_t wanted = StoreEditionOf(svc.GcGetHomeTerritory(), svc.TextGetLanguage());
    for (uint32_t pos = first; pos < end; ++pos) {
        const ConstStoreItem* record = svc.ConstStoreGetSorted(pos);
        if (!record)
            continue;
        const uint32_t edition = StoreItemEdition(*record);
        // Edition 0 marks a record shown in every edition: with wanted 1, records of edition 0 and
        // 1 pass and 3 is skipped.
        if (edition != wanted && edition != 0)
            continue;
        for (uint32_t fileId : record->file)
            if (storefile::IsFileId(fileId))
                storefile::Poll(storefile::Lookup(fileId), false);
    }
}

void StoreOnDrawBegin(uint32_t state) {
    if (state == STORE_STATE_START) {
        StorePrefetchCategory(0);
        StorePrefetchCategory(1);
    } else if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST) {
        // Needs the two store states to be consecutive: the first gives category 0, the next 1.
        StorePrefetchCategory(state - STORE_STATE_STORE_START);
    }
}

void StoreFileDiscardAll() {
    storefile::Cache& cache = storefile::TheCache();
    while (storefile::Entry* e = cache.table.Head()) {
        if (e->file)
            storefile::s_fileProcs.Close(e->file);
        // Unlink before the destructor runs, while the link is still intact. Placement new in
        // MemAlloc memory calls for ~Entry and MemFree rather than delete.
        cache.table.Remove(e);
        e->~Entry();
        MemFree(e);
    }
    cache.count = 0;
}

uint32_t StoreFileCount() {
    return storefile::TheCache().count;
}
