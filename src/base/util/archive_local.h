// The archive manager's state.
#pragma once

#include "base/rtl/array.h"
#include "base/util/archive.h"

#include <set>
#include <utility>

struct ArchiveExtent {
    uint64_t offset;
    uint64_t size; // a multiple of the block size; merged extents may pass 4 GB
};

// A file id in the hash; nodes are linked by index (0 = none, node 0 is never used).
struct ArchiveHashNode {
    uint32_t prevInMft;
    uint32_t nextInMft;
    uint32_t nextInBucket;
    uint32_t fileId;
    uint32_t slot;
    uint32_t mftIndex;
};

struct ArchiveMftRef {
    uint32_t head; // first hash node naming the index
    uint32_t refCount;
};

// Tables larger than this are refused as corrupt rather than allocated; the writer never grows
// a table past it, so that every table it commits can be loaded again.
constexpr uint32_t ARCHIVE_MAX_TABLE_BYTES = 0x40000000;
// Pieces in which a repair reads the file.
constexpr uint32_t ARCHIVE_REPAIR_PIECE = 0x100000;

class CArchiveMgr {
  public:
    // Space.
    uint32_t m_blockSize = ARCHIVE_NEW_BLOCK_SIZE;
    uint64_t m_usedEnd = 0;
    std::set<std::pair<uint64_t, uint64_t>> m_freeByOffset; // (offset, size)
    std::set<std::pair<uint64_t, uint64_t>> m_freeBySize;   // (size, offset)
    CArray<ArchiveExtent> m_pendingFrees;
    CArray<ArchiveExtent> m_committedFrees;

    // Directory.
    CArray<DirRecord> m_dirArray;
    CArray<uint32_t> m_freeSlots;
    CArray<uint32_t> m_buckets;
    uint32_t m_bucketMask = 0;
    CArray<ArchiveHashNode> m_nodes{512};
    uint32_t m_hashUnusedList = 0;
    uint32_t m_hashUnusedCount = 0;
    CArray<ArchiveMftRef> m_mftArray{256};

    // Header and table.
    ArchiveHeader m_header = {};
    CArray<MftEntry> m_entryArray{256};
    CArray<uint32_t> m_freeIndices;
    uint32_t m_sequence = 0;

    // I/O.
    ArchiveIoProcs m_io = {};
    uint64_t m_fileSize = 0;
    bool m_writable = false;
    bool m_readFailed = false;    // a readNow failed during the current load
    bool m_failed = false;        // the file layer failed a request: commit no more
    uint64_t m_diskMftOffset = 0; // the table the header on disk names
    uint32_t m_diskMftBytes = 0;

    // Commit.
    uint32_t m_autoFlush = 1;
    uint32_t m_dirty = 0;
    uint32_t m_writeState = STATE_READY;
};
