// Two small stores of the item client: the market lists the server sends in batches, and the
// table of archive files asked for on behalf of items, so that each file is requested once and
// the windows learn when an item's files have been handled. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/hash.h"

constexpr uint32_t UI_MSG_ITEM_MARKET = 0x100000F3;      // payload: the list index
constexpr uint32_t UI_MSG_ITEM_MARKET_FILE = 0x10000105; // payload: an item id

constexpr uint32_t ITEM_MARKET_LISTS = 6;
// Most entries a batch may hold before its list is committed; the server's count is not trusted.
constexpr uint32_t ITEM_MARKET_PENDING_MAX = 4096;

struct ItemMarketEntry {
    uint32_t itemId;
    uint32_t value1;
    uint32_t value2;
    uint32_t time; // seconds since 1970
};

// ---- Market ----

struct ItemMarket {
  public:
    ItemMarket() = default;
    ~ItemMarket();
    ItemMarket(const ItemMarket&) = delete;
    ItemMarket& operator=(const ItemMarket&) = delete;

    // Entries past ITEM_MARKET_PENDING_MAX are dropped, with one log line per batch.
    void AddPending(uint32_t itemId, uint32_t value1, uint32_t value2, uint32_t ageSeconds);
    // Replaces list `list` by the pending entries; a list index above 5 is logged and ignored.
    void Commit(uint32_t list, uint32_t value);
    // Drops the first entry of the item from each list that holds one.
    void RemoveItem(uint32_t itemId);
    // Frees every list (each announced) and the pending entries.
    void Clear();

    // Lookups for the windows: false for a list that was never sent.
    bool GetList(uint32_t list, const ItemMarketEntry** entries, uint32_t* count,
                 uint32_t* value) const;
    uint32_t PendingCount() const { return m_pending ? m_pending->Count() : 0; }

  private:
    struct List {
        CArray<ItemMarketEntry>* entries = nullptr; // null: never sent
        uint32_t value = 0;
    };
    CArray<ItemMarketEntry>* m_pending = nullptr;
    bool m_pendingDropped = false; // the batch passed its limit (and that was logged)
    List m_lists[ITEM_MARKET_LISTS];
};

// ---- The item file table ----

// How item files reach the archive: the download layer's calls by default; tests install
// their own to hold the idle callback.
using ItemFileIdleProc = void (*)();
// Only tests install their own. The default, `ITEM_FILE_DEFAULT` in `itmarket.cpp`, calls the real
// services.
struct ItemFileProcs {
    uint32_t (*requestFiles)(uint32_t count, const uint32_t* fileIds, uint32_t flags);
    void (*runWhenIdle)(ItemFileIdleProc proc, uint32_t list);
    void (*cancelByProc)(ItemFileIdleProc proc);
};
void ItemFileInstall(const ItemFileProcs* procs); // null restores the defaults
const ItemFileProcs& ItemFile();

constexpr uint32_t ITEM_FILE_REQUEST_FLAGS = 0x14;
constexpr uint32_t ITEM_FILE_COMPOSITE_FLAGS = 0x10;
constexpr uint32_t ITEM_FILE_IDLE_LIST = 1;
// Most files of one item composite asked for at once.
constexpr uint32_t ITEM_FILE_COMPOSITE_MAX = 256;
// Most items waiting to be announced before the download layer is idle.
constexpr uint32_t ITEM_FILE_PENDING_MAX = 4096;

namespace ItemClient {

class CFileTable {
  public:
    CFileTable();
    ~CFileTable();
    CFileTable(const CFileTable&) = delete;
    CFileTable& operator=(const CFileTable&) = delete;

    // Requests the files not asked for yet; with tracking on, the item is announced once the
    // download layer is idle (items past ITEM_FILE_PENDING_MAX are not, with one log line until
    // then). `idleProc` is the callback that finds this table again.
    void Add(uint32_t itemId, uint32_t count, const uint32_t* fileIds, ItemFileIdleProc idleProc);
    void RequestComposite(uint32_t fileId);
    void OnIdle();
    void Reset(ItemFileIdleProc idleProc);
    void EnableTracking() { m_tracking = true; }

    bool IsTracking() const { return m_tracking; }
    bool IsIdleQueued() const { return m_idleQueued; }
    // 0 or 1 for a known file, -1 for one never asked for.
    int FileState(uint32_t fileId) const;
    uint32_t FileCount() const;
    uint32_t PendingItemCount() const { return m_pendingItems.Count(); }

  private:
    struct FileDef {
        uint32_t fileId; // first word: the hash table's key
        CHashLink link;
        uint32_t loaded;
    };
    CHashTable<FileDef> m_files;
    CBlockAlloc m_fileAlloc;
    CArray<uint32_t> m_scratch{64};
    CArray<uint32_t> m_pendingItems{64};
    bool m_pendingDropped = false; // an item passed the limit (and that was logged)
    bool m_idleQueued = false;
    bool m_tracking = false;
};

} // namespace ItemClient
