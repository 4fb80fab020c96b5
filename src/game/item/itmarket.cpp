/*
 * Keeps the market lists and the table of requested item files, each with a bounded waiting queue
 * in front of it. Market entries gather in one pending array until Commit hands that array to a
 * list and announces the list's index. File requests go out through a replaceable table of
 * download calls; with tracking on, the item ids wait until OnIdle posts them and marks the known
 * files as handled. Both queues log once when full, and the flag that silences further lines is
 * cleared when the queue is committed, drained or reset.
 */
#include "game/item/itmarket.h"

#include <new>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "net/download/download.h"
#include "game/item/itcli_local.h"
#include "game/svc/svc.h"

namespace {

constexpr unsigned MARKET_GROWTH = 16;
constexpr unsigned FILE_TABLE_SLOTS = 8;

constexpr ItemFileProcs ITEM_FILE_DEFAULT = {
    .requestFiles = DownloadRequestFiles,
    .runWhenIdle = DownloadRunWhenIdle,
    .cancelByProc = DownloadCancelByProc,
};
// constinit has the table set up at compile time, so ItemFile works even when it is called from
// another file's static initializer.
constinit CUpcall<ItemFileProcs> s_itemFile(&ITEM_FILE_DEFAULT);

CArray<ItemMarketEntry>* NewMarketArray() {
    return new CArray<ItemMarketEntry>(MARKET_GROWTH);
}

} // namespace

void ItemFileInstall(const ItemFileProcs* procs) {
    s_itemFile.Install(procs);
}

const ItemFileProcs& ItemFile() {
    return s_itemFile.Get();
}

// ---------------------------------------------------------------------------------------------
// Market

ItemMarket::~ItemMarket() {
    // The market owns the pending array and the array of each list. Unlike Clear, destruction
    // posts nothing to the windows.
    delete m_pending;
    for (List& list : m_lists)
        delete list.entries;
}

void ItemMarket::AddPending(uint32_t itemId, uint32_t value1, uint32_t value2,
                            uint32_t ageSeconds) {
    // The array is created on the first entry of a batch, because Commit gives the previous one
    // away.
    if (!m_pending)
        m_pending = NewMarketArray();
    if (m_pending->Count() >= ITEM_MARKET_PENDING_MAX) {
        if (!m_pendingDropped)
            LogMsg(LOG_ERROR,
                   "ItemCli: more than %u market entries in one batch; the rest are dropped",
                   ITEM_MARKET_PENDING_MAX);
        m_pendingDropped = true;
        return;
    }
    // The age is turned into an absolute time on arrival, so it stays right however late the batch
    // is committed. With the clock at 1767225600 and an age of 30, the stored time is 1767225570.
    m_pending->Add({itemId, value1, value2, uint32_t(TimeGetUnix()) - ageSeconds});
}

void ItemMarket::Commit(uint32_t list, uint32_t value) {
    if (list >= ITEM_MARKET_LISTS) {
        LogMsg(LOG_ERROR, "ItemCli: market list %u does not exist, ignored", list);
        return;
    }
    // The index is checked before anything changes, so a commit to a bad list leaves the pending
    // entries waiting for the next valid one.
    List& target = m_lists[list];
    m_pendingDropped = false;
    if (m_pending && m_pending->Count()) {
        // The pending entries, storage and all, become the list.
        delete target.entries;
        // Ownership moves without copying. Clearing m_pending afterwards keeps the array from
        // being freed twice and makes the next AddPending start a new one.
        target.entries = m_pending;
        m_pending = nullptr;
    } else if (target.entries) {
        // An empty batch leaves an empty array in place of null, so GetList still returns true
        // with a count of 0. Null is kept for lists that were never sent.
        target.entries->Clear();
    } else {
        target.entries = NewMarketArray();
    }
    target.value = value;
    // Posted after entries and value are both set, so a window that reads the list in response
    // sees the new state.
    SvcPostUiValue(UI_MSG_ITEM_MARKET, list);
}

void ItemMarket::RemoveItem(uint32_t itemId) {
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        CArray<ItemMarketEntry>* entries = m_lists[list].entries;
        if (!entries)
            continue;
        for (unsigned i = 0; i < entries->Count(); ++i) {
            if ((*entries)[i].itemId != itemId)
                continue;
            // The last entry fills the gap, so the order of a list is not kept. The break makes it
            // fine that the moved entry at index i is not looked at: one entry per list is removed
            // and one notice posted.
            entries->RemoveAtUnordered(i);
            SvcPostUiValue(UI_MSG_ITEM_MARKET, list);
            break;
        }
    }
}

void ItemMarket::Clear() {
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (!m_lists[list].entries)
            continue;
        delete m_lists[list].entries;
        // The list returns to the never-sent state before its notice goes out, so GetList already
        // answers false to whoever reacts to it.
        m_lists[list] = List{};
        SvcPostUiValue(UI_MSG_ITEM_MARKET, list);
    }
    delete m_pending;
    m_pending = nullptr;
    m_pendingDropped = false;
}

// The outputs are zeroed before the check, so they are defined on failure too. The returned
// pointer is borrowed from the list and must not be kept across a later Commit, RemoveItem or
// Clear.
bool ItemMarket::GetList(uint32_t list, const ItemMarketEntry** entries, uint32_t* count,
                         uint32_t* value) const {
    *entries = nullptr;
    *count = 0;
    *value = 0;
    if (list >= ITEM_MARKET_LISTS || !m_lists[list].entries)
        return false;
    *entries = m_lists[list].entries->Ptr();
    *count = m_lists[list].entries->Count();
    *value = m_lists[list].value;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The item file table

namespace ItemClient {

CFileTable::CFileTable() {
    // The hash links live inside FileDef itself, so the table needs the offset of that member.
    m_files.Initialize(offsetof(FileDef, link), FILE_TABLE_SLOTS);
}

CFileTable::~CFileTable() {
    // The table lets go of its entries before the allocator that holds their memory is emptied.
    m_files.Clear();
    m_fileAlloc.FreeAll();
}

void CFileTable::Add(uint32_t itemId, uint32_t count, const uint32_t* fileIds,
                     ItemFileIdleProc idleProc) {
    bool added = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are added as the loop runs, so an id repeated within one call is also skipped
        // the second time.
        if (m_files.Find(fileIds[i]))
            continue;
        auto* def = static_cast<FileDef*>(m_fileAlloc.Alloc(sizeof(FileDef), "ItemFileDef"));
        new (def) FileDef{fileIds[i], {}, 0};
        m_files.Add(def, HashKey32(&def->fileId));
        added = true;
    }
    if (!added)
        return;
    // One new file is enough to request the whole array, known ids included. With 101 known and
    // 102 new, both are asked for again.
    ItemFile().requestFiles(count, fileIds, ITEM_FILE_REQUEST_FLAGS);
    if (!m_tracking)
        return;
    if (m_pendingItems.Count() >= ITEM_FILE_PENDING_MAX) {
        if (!m_pendingDropped)
            LogMsg(LOG_ERROR,
                   "ItemCli: more than %u items wait for their files; the rest are not announced",
                   ITEM_FILE_PENDING_MAX);
        m_pendingDropped = true;
        return;
    }
    // An item is queued once per call that brought a new file, so one id can wait, and be
    // announced, more than once.
    m_pendingItems.Add(itemId);
    if (!m_idleQueued) {
        // Set first: the download layer may run the callback at once.
        m_idleQueued = true;
        ItemFile().runWhenIdle(idleProc, ITEM_FILE_IDLE_LIST);
    }
}

void CFileTable::RequestComposite(uint32_t fileId) {
    // The count is raised to the full 256 first so the callback has room to write, and is cut to
    // the reported number afterwards. That number is clamped in case it exceeds the room given.
    m_scratch.SetCount(ITEM_FILE_COMPOSITE_MAX, ITEM_FILE_COMPOSITE_MAX);
    uint32_t count = ItemCliGetViewProcs().compositeGetManifestFiles(
        fileId, ITEM_FILE_COMPOSITE_MAX, m_scratch.Ptr());
    if (count > ITEM_FILE_COMPOSITE_MAX)
        count = ITEM_FILE_COMPOSITE_MAX;
    m_scratch.SetCount(ITEM_FILE_COMPOSITE_MAX, count);
    if (!count)
        return;
    // These files are requested without being entered in the table, so FileState does not know
    // them and no item is announced for them.
    ItemFile().requestFiles(m_scratch.Count(), m_scratch.Ptr(), ITEM_FILE_COMPOSITE_FLAGS);
}

void CFileTable::OnIdle() {
    if (m_tracking)
        for (uint32_t itemId : m_pendingItems)
            SvcPostUiValue(UI_MSG_ITEM_MARKET_FILE, itemId);
    // Idle is taken as the end of the requests made so far: every file in the table is marked,
    // including those asked for while tracking was off.
    for (FileDef* def = m_files.Head(); def; def = m_files.Next(def))
        def->loaded = 1;
    // Allows the next tracked Add to queue the callback again.
    m_idleQueued = false;
    m_pendingItems.Clear();
    m_pendingDropped = false;
}

// The callback has to be the one given to Add, because the queued call is withdrawn by its
// procedure. Tracking is switched off as well and must be enabled anew.
void CFileTable::Reset(ItemFileIdleProc idleProc) {
    while (FileDef* def = m_files.Head()) {
        m_files.Remove(def);
        m_fileAlloc.Free(def);
    }
    m_tracking = false;
    if (m_idleQueued) {
        ItemFile().cancelByProc(idleProc);
        m_idleQueued = false;
    }
    m_pendingItems.Reallocate(0, 0);
    m_pendingDropped = false;
}

int CFileTable::FileState(uint32_t fileId) const {
    const FileDef* def = m_files.Find(fileId);
    return def ? int(def->loaded) : -1;
}

uint32_t CFileTable::FileCount() const {
    uint32_t count = 0;
    for (const FileDef* def = m_files.Head(); def; def = m_files.Next(def))
        ++count;
    return count;
}

} // namespace ItemClient
