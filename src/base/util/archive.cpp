/*
 * Keeps many numbered files, each a chain of streams, inside one archive made of a header, data
 * runs, a directory of ids and a table of entries. Opening loads table and directory into memory,
 * and falls back to a scan and check of the file or, if writable, to a new archive. Changes go to
 * newly allocated space and become durable through a commit driven by I/O completions: directory
 * and table are written and flushed, then the header is pointed at them and synced. Space that is
 * given up becomes reusable after a commit has been synced.
 */
#include "base/util/archive.h"

#include "base/rtl/bytes.h"
#include "base/rtl/crc.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/util/archive_local.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Records

void ArchiveHeaderEncode(const ArchiveHeader& h, uint8_t b[32]) {
    // Fields are stored one by one in little-endian order, so the layout does not depend on struct
    // padding or on the host. WriteHeaderTail later relies on the table's place and the flags
    // filling bytes 16 to 31.
    ByteStoreLe32(b + 0, h.signature);
    ByteStoreLe32(b + 4, h.headerBytes);
    ByteStoreLe32(b + 8, h.blockSize);
    ByteStoreLe32(b + 12, h.headerCrc);
    ByteStoreLe64(b + 16, h.mftOffset);
    ByteStoreLe32(b + 24, h.mftBytes);
    ByteStoreLe32(b + 28, h.flags);
}

void ArchiveHeaderDecode(const uint8_t b[32], ArchiveHeader* h) {
    h->signature = ByteLoadLe32(b + 0);
    h->headerBytes = ByteLoadLe32(b + 4);
    h->blockSize = ByteLoadLe32(b + 8);
    h->headerCrc = ByteLoadLe32(b + 12);
    h->mftOffset = ByteLoadLe64(b + 16);
    h->mftBytes = ByteLoadLe32(b + 24);
    h->flags = ByteLoadLe32(b + 28);
}

// Covers bytes 0 to 11: signature, header size and block size. The table's place and the flags lie
// outside it, so a commit can rewrite them without a new CRC.
uint32_t ArchiveHeaderCalcCrc(const ArchiveHeader& h) {
    uint8_t b[32];
    ArchiveHeaderEncode(h, b);
    return CrcCompute(0, b, 12);
}

// The block size must be a nonzero power of two because RoundUp masks with blockSize - 1: 512 &
// 511 is 0 and passes, 768 & 767 is 512 and is refused. The signature includes the program id, so
// an archive made under another id is refused as well.
bool ArchiveHeaderIsValid(const ArchiveHeader& h) {
    return h.signature == ARCHIVE_SIGNATURE_BASE + GetProgramId() &&
           h.headerBytes >= ARCHIVE_HEADER_BYTES && h.blockSize &&
           !(h.blockSize & (h.blockSize - 1)) && h.blockSize <= ARCHIVE_MAX_BLOCK_SIZE &&
           h.headerCrc == ArchiveHeaderCalcCrc(h);
}

void MftEntryEncode(const MftEntry& e, uint8_t b[24]) {
    ByteStoreLe64(b + 0, e.offset);
    ByteStoreLe32(b + 8, e.size);
    ByteStoreLe16(b + 12, e.extraBytes);
    b[14] = e.flags;
    b[15] = e.stream;
    ByteStoreLe32(b + 16, e.nextStream);
    ByteStoreLe32(b + 20, e.crc);
}

// Decodes without checks; LoadMft vets offsets, sizes and chain links before they are used.
void MftEntryDecode(const uint8_t b[24], MftEntry* e) {
    e->offset = ByteLoadLe64(b + 0);
    e->size = ByteLoadLe32(b + 8);
    e->extraBytes = ByteLoadLe16(b + 12);
    e->flags = b[14];
    e->stream = b[15];
    e->nextStream = ByteLoadLe32(b + 16);
    e->crc = ByteLoadLe32(b + 20);
}

// The descriptor takes the 24 bytes of table slot 0. That slot is no real entry, which leaves
// index 0 free to mean "none" in chains and lookups.
void MftDescriptorEncode(const MftDescriptor& d, uint8_t b[24]) {
    ByteStoreLe32(b + 0, d.signature);
    ByteStoreLe32(b + 4, d.sequence);
    ByteStoreLe32(b + 8, d.reserved);
    ByteStoreLe32(b + 12, d.count);
    ByteStoreLe64(b + 16, d.reserved2);
}

void MftDescriptorDecode(const uint8_t b[24], MftDescriptor* d) {
    d->signature = ByteLoadLe32(b + 0);
    d->sequence = ByteLoadLe32(b + 4);
    d->reserved = ByteLoadLe32(b + 8);
    d->count = ByteLoadLe32(b + 12);
    d->reserved2 = ByteLoadLe64(b + 16);
}

void DirRecordEncode(const DirRecord& r, uint8_t b[8]) {
    ByteStoreLe32(b + 0, r.fileId);
    ByteStoreLe32(b + 4, r.mftIndex);
}

void DirRecordDecode(const uint8_t b[8], DirRecord* r) {
    r->fileId = ByteLoadLe32(b + 0);
    r->mftIndex = ByteLoadLe32(b + 4);
}

// With 24-byte entries this covers bytes 0 to 71 and then 96 to the end. Entry 3 is left out
// because the result is stored in its own crc field.
uint32_t MftCalcChecksum(const uint8_t* mft, size_t bytes) {
    ASSERT(bytes >= MFT_MIN_BYTES);
    const size_t entry3 = INDEX_MFT * MFT_ENTRY_BYTES;
    const uint32_t crc = CrcCompute(0, mft, entry3);
    return CrcCompute(crc, mft + entry3 + MFT_ENTRY_BYTES, bytes - entry3 - MFT_ENTRY_BYTES);
}

// Walks the records in the last extraBytes of a stream. Each starts with a 16-bit length that
// counts its own header, then a 16-bit type. An 8-byte size record holding 4000 yields 4000;
// without one the output stays 0. The output has meaning just when the result is true, since a bad
// record may follow a good one.
bool ArchiveParseTrailer(const uint8_t* stored, uint32_t storedBytes, uint32_t extraBytes,
                         uint32_t* uncompressedBytes) {
    *uncompressedBytes = 0;
    if (extraBytes > storedBytes)
        return false;
    const uint8_t* p = stored + (storedBytes - extraBytes);
    uint32_t left = extraBytes;
    while (left >= sizeof(StreamRecord)) {
        const uint32_t bytes = ByteLoadLe16(p);
        const uint16_t type = ByteLoadLe16(p + 2);
        // A record shorter than its own header would never advance.
        if (bytes < sizeof(StreamRecord) || bytes > left)
            return false;
        if (type == STREAM_RECORD_UNCOMPRESSED) {
            if (bytes != 8)
                return false;
            *uncompressedBytes = ByteLoadLe32(p + 4);
        } else if (type & STREAM_RECORD_REQUIRED) {
            // An unknown type is refused if it carries the required bit; otherwise its length is
            // enough to step over it.
            return false;
        }
        p += bytes;
        left -= bytes;
    }
    // Left-over bytes too few for a record header mean that the lengths do not add up to the
    // trailer.
    return left == 0;
}

// ---------------------------------------------------------------------------------------------
// Manager

namespace {

bool IsReservedEntry(const MftEntry& e) {
    return (e.flags & 3) == 3 && !e.extraBytes && !e.stream && !e.nextStream;
}

// Works because blockSize is a power of two: 600 with 512-byte blocks gives (600 + 511) & ~511 =
// 1024, and an exact multiple stays as it is. The 64-bit sum keeps sizes near 4 GB from wrapping.
uint64_t RoundUp(uint64_t value, uint32_t blockSize) {
    return (value + blockSize - 1) & ~uint64_t(blockSize - 1);
}

// --- Space ---

void FreeSetInsert(CArchiveMgr* m, uint64_t offset, uint64_t size) {
    // Both sets hold the same runs, by offset for merging neighbours and by size for finding a
    // fit. They must change together, or Allocate could hand out a run that is no longer free.
    m->m_freeByOffset.insert({offset, size});
    m->m_freeBySize.insert({size, offset});
}

void FreeSetRemove(CArchiveMgr* m, uint64_t offset, uint64_t size) {
    m->m_freeByOffset.erase({offset, size});
    m->m_freeBySize.erase({size, offset});
}

void SpaceReset(CArchiveMgr* m) {
    m->m_freeByOffset.clear();
    m->m_freeBySize.clear();
    m->m_pendingFrees.Clear();
    m->m_committedFrees.Clear();
    m->m_usedEnd = 0;
}

// Queues the run without making it reusable: the table on disk may still name it, and overwriting
// it before a newer table is committed would damage what the next open loads. The size is rounded
// because Allocate took whole blocks.
void FreeRun(CArchiveMgr* m, uint64_t offset, uint32_t size) {
    if (!size)
        return;
    m->m_pendingFrees.Add({offset, RoundUp(size, m->m_blockSize)});
}

// Merges each run with its free neighbours, so that no two free runs touch and none touches
// m_usedEnd. With free runs {512, 512} and {2048, 512} and a used end of 4096, releasing {1024,
// 1024} first gives {512, 1536} and then {512, 2048}.
void ReleaseCommittedFrees(CArchiveMgr* m) {
    for (const ArchiveExtent& ext : m->m_committedFrees) {
        uint64_t offset = ext.offset;
        uint64_t size = ext.size;
        if (offset + size < m->m_usedEnd) {
            auto next = m->m_freeByOffset.lower_bound({offset, 0});
            if (next != m->m_freeByOffset.begin()) {
                auto prev = std::prev(next);
                if (prev->first + prev->second == offset) {
                    const auto found = *prev;
                    FreeSetRemove(m, found.first, found.second);
                    offset = found.first;
                    size += found.second;
                }
            }
            next = m->m_freeByOffset.lower_bound({offset + size, 0});
            if (next != m->m_freeByOffset.end() && next->first == offset + size) {
                const auto found = *next;
                FreeSetRemove(m, found.first, found.second);
                size += found.second;
            }
            FreeSetInsert(m, offset, size);
        } else {
            // The run reaches the end of the used space, so the end moves back and no free run is
            // kept. From a used end of 4096, releasing {3584, 512} gives 3584, and a free run
            // {3072, 512} that now touches it gives 3072. One look back is enough, since free runs
            // never touch each other.
            m->m_usedEnd = offset;
            if (!m->m_freeByOffset.empty()) {
                const auto last = *std::prev(m->m_freeByOffset.end());
                if (last.first + last.second == m->m_usedEnd) {
                    FreeSetRemove(m, last.first, last.second);
                    m->m_usedEnd = last.first;
                }
            }
        }
    }
    m->m_committedFrees.Clear();
}

// Gives the entry a new place and queues its old one. Moving instead of overwriting keeps the
// committed copy intact. A size of 0 takes no space and gets offset 0.
void Allocate(CArchiveMgr* m, uint32_t index, uint32_t size, uint32_t extraBytes, uint32_t crc) {
    MftEntry& e = m->m_entryArray[index];
    FreeRun(m, e.offset, e.size);
    uint64_t offset = 0;
    if (size) {
        const uint64_t rounded = RoundUp(size, m->m_blockSize);
        // Pairs sort by size and then offset, so this finds the smallest run that is large enough,
        // and the lowest one among equals. For 600 bytes in 512-byte blocks, a run of 2048 gives
        // up its first 1024 and the other 1024 go back.
        auto fit = m->m_freeBySize.lower_bound({rounded, 0});
        if (fit != m->m_freeBySize.end()) {
            const uint64_t fitSize = fit->first;
            offset = fit->second;
            FreeSetRemove(m, offset, fitSize);
            if (fitSize > rounded)
                FreeSetInsert(m, offset + rounded, fitSize - rounded);
        } else {
            offset = m->m_usedEnd;
            m->m_usedEnd += rounded;
        }
    }
    e.offset = offset;
    e.size = size;
    e.extraBytes = uint16_t(extraBytes);
    e.crc = crc;
    // The header must be the first allocation after SpaceReset, or it would not land at offset 0.
    if (index == INDEX_HEADER)
        ASSERT(offset == 0 && crc == 0);
}

// --- Hash of file ids ---

uint32_t HashBucketCount(uint32_t records) {
    // Gives the largest power of two not above records + 512, capped by the loop limit: 0 records
    // give 512 buckets, 1000 give 1024. The power of two is needed because a bucket is picked by
    // masking the id.
    uint32_t buckets = 16;
    while (buckets * 2 <= records + 512u && buckets < 0x40000000)
        buckets *= 2;
    return buckets;
}

void HashRebucket(CArchiveMgr* m, uint32_t buckets) {
    CArray<uint32_t> inUse;
    // The node numbers are gathered first because the reinsertion overwrites the very links that
    // are followed here. Nodes keep their numbers, so the per-index lists stay valid.
    for (uint32_t b = 0; b < m->m_buckets.Count(); ++b)
        for (uint32_t n = m->m_buckets[b]; n; n = m->m_nodes[n].nextInBucket)
            inUse.Add(n);
    m->m_buckets.SetCount(buckets);
    MemZero(m->m_buckets.Ptr(), size_t(buckets) * sizeof(uint32_t));
    m->m_bucketMask = buckets - 1;
    // Reinsert oldest-first so that each chain keeps its order.
    for (uint32_t i = inUse.Count(); i-- > 0;) {
        ArchiveHashNode& node = m->m_nodes[inUse[i]];
        uint32_t& head = m->m_buckets[node.fileId & m->m_bucketMask];
        node.nextInBucket = head;
        head = inUse[i];
    }
}

// Sizes the buckets for `records` ids and makes sure spare nodes exist.
void HashReserve(CArchiveMgr* m, uint32_t records) {
    const uint32_t buckets = HashBucketCount(records);
    if (buckets != m->m_buckets.Count())
        HashRebucket(m, buckets);
    const uint32_t inPool = m->m_nodes.Count() ? m->m_nodes.Count() - 1 : 0;
    // For 0 records there are 512 buckets, and 512 + 256 rounds up to a pool of 1024 nodes. Node 0
    // is added on top as a placeholder, so that 0 can end a chain.
    uint32_t want = std::max(records, buckets) + 256;
    want = (want + 511) & ~511u;
    if (!m->m_nodes.Count())
        m->m_nodes.Add(ArchiveHashNode{});
    // One block for the whole pool rather than a growth step per few nodes.
    if (inPool < want)
        m->m_nodes.SetCount(m->m_nodes.Count() + (want - inPool), m->m_nodes.Count());
    for (uint32_t n = inPool; n < want; ++n) {
        const uint32_t index = m->m_nodes.Add(ArchiveHashNode{});
        m->m_nodes[index].nextInBucket = m->m_hashUnusedList;
        m->m_hashUnusedList = index;
        ++m->m_hashUnusedCount;
    }
}

// m_entryArray must already hold the new table, because m_mftArray takes its size from it. With
// the buckets cleared, HashReserve builds them anew.
void HashReset(CArchiveMgr* m, uint32_t records) {
    m->m_buckets.Clear();
    m->m_nodes.Clear();
    m->m_hashUnusedList = 0;
    m->m_hashUnusedCount = 0;
    m->m_dirArray.Clear();
    m->m_freeSlots.Clear();
    HashReserve(m, records);
    m->m_mftArray.SetCount(m->m_entryArray.Count());
    MemZero(m->m_mftArray.Ptr(), m->m_mftArray.Bytes());
}

uint32_t HashFind(CArchiveMgr* m, uint32_t fileId) {
    if (!m->m_buckets.Count())
        return 0;
    for (uint32_t n = m->m_buckets[fileId & m->m_bucketMask]; n; n = m->m_nodes[n].nextInBucket)
        if (m->m_nodes[n].fileId == fileId)
            return n;
    return 0;
}

// Ids in use are the pool without its placeholder node 0 and without the spare nodes.
uint32_t IdCount(const CArchiveMgr* m) {
    return m->m_nodes.Count() ? m->m_nodes.Count() - 1 - m->m_hashUnusedCount : 0;
}

// New elements are zeroed, which reads as "no id names this index".
void MftArrayCover(CArchiveMgr* m, uint32_t index) {
    if (index >= m->m_mftArray.Count()) {
        const uint32_t old = m->m_mftArray.Count();
        m->m_mftArray.SetCount(index + 1);
        MemZero(m->m_mftArray.Ptr() + old, (index + 1 - old) * sizeof(ArchiveMftRef));
    }
}

// Links the id into the hash and at the head of its index's list; the slot is the caller's.
void HashLink(CArchiveMgr* m, uint32_t fileId, uint32_t mftIndex, uint32_t slot) {
    // This may move the nodes and rebuild the buckets, so it must come before references into
    // either are taken. With all 1024 nodes in use it asks for 1025 records, which makes a pool of
    // 1536.
    if (!m->m_hashUnusedList)
        HashReserve(m, IdCount(m) + 1);
    const uint32_t n = m->m_hashUnusedList;
    ArchiveHashNode& node = m->m_nodes[n];
    m->m_hashUnusedList = node.nextInBucket;
    --m->m_hashUnusedCount;
    node.fileId = fileId;
    node.slot = slot;
    node.mftIndex = mftIndex;
    uint32_t& head = m->m_buckets[fileId & m->m_bucketMask];
    node.nextInBucket = head;
    head = n;
    MftArrayCover(m, mftIndex);
    ArchiveMftRef& ref = m->m_mftArray[mftIndex];
    node.prevInMft = 0;
    node.nextInMft = ref.head;
    if (ref.head)
        m->m_nodes[ref.head].prevInMft = n;
    ref.head = n;
    ++ref.refCount;
}

void AddId(CArchiveMgr* m, uint32_t fileId, uint32_t mftIndex) {
    // A second node for the same id would hide the first from HashFind, so callers remove the old
    // one beforehand.
    ASSERT(!HashFind(m, fileId));
    uint32_t slot;
    if (m->m_freeSlots.Count()) {
        slot = m->m_freeSlots.Pop();
    } else {
        ASSERTMSG(m->m_dirArray.Count() < ARCHIVE_MAX_TABLE_BYTES / DIR_RECORD_BYTES,
                  "archive directory full");
        slot = m->m_dirArray.Add(DirRecord{});
    }
    m->m_dirArray[slot] = {fileId, mftIndex};
    HashLink(m, fileId, mftIndex, slot);
}

void ZeroSlot(CArchiveMgr* m, uint32_t slot) {
    m->m_dirArray[slot] = {0, 0};
    // Just this slot is cut off, even if the one before it is empty too: that one is on the free
    // list and must stay inside the array. Clearing slot 4 and then 5 of six leaves five slots,
    // with 4 listed.
    if (slot == m->m_dirArray.Count() - 1)
        m->m_dirArray.Truncate(slot);
    else
        m->m_freeSlots.Add(slot);
}

// Removes the id; returns its MFT index and whether that was the index's last id.
uint32_t RemoveNode(CArchiveMgr* m, uint32_t n, bool* lastId) {
    // Undoes HashLink: takes the node out of its bucket, clears its directory slot, unlinks it
    // from its index's list and returns it to the spare nodes. The file's entries stay, so a
    // caller that is told this was the last id must deal with the chain.
    ArchiveHashNode& node = m->m_nodes[n];
    uint32_t* link = &m->m_buckets[node.fileId & m->m_bucketMask];
    while (*link != n)
        link = &m->m_nodes[*link].nextInBucket;
    *link = node.nextInBucket;
    ZeroSlot(m, node.slot);
    ArchiveMftRef& ref = m->m_mftArray[node.mftIndex];
    if (node.prevInMft)
        m->m_nodes[node.prevInMft].nextInMft = node.nextInMft;
    else
        ref.head = node.nextInMft;
    if (node.nextInMft)
        m->m_nodes[node.nextInMft].prevInMft = node.prevInMft;
    --ref.refCount;
    *lastId = ref.refCount == 0;
    // Read before the node is wiped on the next line.
    const uint32_t index = node.mftIndex;
    node = ArchiveHashNode{};
    node.nextInBucket = m->m_hashUnusedList;
    m->m_hashUnusedList = n;
    ++m->m_hashUnusedCount;
    return index;
}

// --- Entries and chains ---

void ReleaseIndex(CArchiveMgr* m, uint32_t index) {
    // Wipes the offset and size, so the entry's space must have been queued with FreeRun before.
    // As in ZeroSlot, just the last index shortens the array, which keeps the listed free indices
    // in range.
    m->m_entryArray[index] = MftEntry{};
    if (index == m->m_entryArray.Count() - 1)
        m->m_entryArray.Truncate(index);
    else
        m->m_freeIndices.Add(index);
}

// Frees the space and the index of each entry from `first` on. Ids are not touched here, so none
// may still name the chain.
void FreeChain(CArchiveMgr* m, uint32_t first) {
    uint32_t index = first;
    uint32_t steps = 0;
    while (index) {
        ASSERT(index >= INDEX_FIRST_FILE && index < m->m_entryArray.Count());
        ASSERT(++steps <= m->m_entryArray.Count());
        MftEntry& e = m->m_entryArray[index];
        // The link has to be saved, because ReleaseIndex clears the entry.
        const uint32_t next = e.nextStream;
        FreeRun(m, e.offset, e.size);
        ReleaseIndex(m, index);
        index = next;
    }
}

// With `first` 0 this starts a new chain; otherwise the entry goes right behind the head. The head
// must keep its place because ids refer to a file by the head's index: adding 25 to 20, 21 gives
// 20, 25, 21.
uint32_t NewStreamEntry(CArchiveMgr* m, uint32_t first, uint8_t stream) {
    uint32_t index;
    if (m->m_freeIndices.Count()) {
        index = m->m_freeIndices.Pop();
    } else {
        ASSERTMSG(m->m_entryArray.Count() < ARCHIVE_MAX_TABLE_BYTES / MFT_ENTRY_BYTES,
                  "archive table full");
        index = m->m_entryArray.Add(MftEntry{});
        ASSERT(index >= INDEX_FIRST_FILE);
    }
    MftEntry& e = m->m_entryArray[index];
    e = MftEntry{};
    e.flags = first ? FLAG_ENTRY_USED : FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    e.stream = stream;
    if (first) {
        for (uint32_t i = first; i; i = m->m_entryArray[i].nextStream)
            ASSERTMSG(m->m_entryArray[i].stream != stream, "stream number already in the chain");
        MftEntry& head = m->m_entryArray[first];
        e.nextStream = head.nextStream;
        head.nextStream = index;
    }
    MftArrayCover(m, index);
    return index;
}

uint32_t FindInChain(CArchiveMgr* m, uint32_t first, uint8_t stream) {
    for (uint32_t i = first; i; i = m->m_entryArray[i].nextStream)
        if (m->m_entryArray[i].stream == stream)
            return i;
    return 0;
}

// Removes every id naming `index` and frees its chain.
void DropFile(CArchiveMgr* m, uint32_t index) {
    bool last = false;
    while (index < m->m_mftArray.Count() && m->m_mftArray[index].head)
        RemoveNode(m, m->m_mftArray[index].head, &last);
    FreeChain(m, index);
}

// --- I/O ---

void WriteHeaderTail(CArchiveMgr* m) {
    // Writes bytes 16 to 31, the table's place and the flags. The first half was written by Create
    // and is covered by the CRC, so it is left alone.
    uint8_t b[32];
    ArchiveHeaderEncode(m->m_header, b);
    m->m_io.write(m->m_io.user, 16, b + 16, 16);
}

bool ReadNow(CArchiveMgr* m, uint64_t offset, void* dest, uint32_t bytes) {
    if (!bytes)
        return true;
    if (!m->m_io.readNow(m->m_io.user, offset, dest, bytes)) {
        // Stays set, and tells a disk that cannot be read from content that is damaged. After a
        // read failure ArchiveMgrOpen gives up instead of repairing or creating an archive over
        // data that may be good.
        m->m_readFailed = true;
        return false;
    }
    return true;
}

// A failed commit leaves the table that the header names in place and asks for a verify at
// the next open; nothing is committed after it.
void AbortCommits(CArchiveMgr* m) {
    // The header goes back to the last table place that was sent to disk, not the one being
    // committed. A read-only archive may have no writeNow, hence the test below.
    m->m_writeState = STATE_READY;
    m->m_header.mftOffset = m->m_diskMftOffset;
    m->m_header.mftBytes = m->m_diskMftBytes;
    m->m_header.flags |= HEADER_FLAG_MODIFYING | HEADER_FLAG_REPAIR;
    uint8_t b[32];
    ArchiveHeaderEncode(m->m_header, b);
    if (m->m_io.writeNow)
        m->m_io.writeNow(m->m_io.user, 16, b + 16, 16);
    LogMsg(LOG_ERROR, "Archive write failed; changes are no longer committed");
}

void SetDirty(CArchiveMgr* m) {
    m->m_dirty = 1;
    if (m->m_failed)
        return;
    // The mark goes out before the first change. During a commit the header already carries it, so
    // m_dirty alone is set, and the sync completion sees it.
    if (m->m_writeState == STATE_READY && !(m->m_header.flags & HEADER_FLAG_MODIFYING)) {
        m->m_header.flags |= HEADER_FLAG_MODIFYING;
        WriteHeaderTail(m);
    }
}

// First half of a commit: writes directory and table, then asks for a flush. The header on disk
// still names the old table; ArchiveMgrOnIoComplete switches it once the flush is done. m_dirty is
// cleared at the start so that changes made during the commit are noticed.
void Flush(CArchiveMgr* m) {
    ASSERT(m->m_dirty && m->m_writeState == STATE_READY &&
           (m->m_header.flags & HEADER_FLAG_MODIFYING));
    if (m->m_failed)
        return;
    m->m_dirty = 0;
    // These runs become reusable when this commit is synced. They are handed over before the
    // Allocate calls below, so the old directory and table go into the next batch and stay
    // untouched for one commit more.
    for (const ArchiveExtent& ext : m->m_pendingFrees)
        m->m_committedFrees.Add(ext);
    m->m_pendingFrees.Clear();

    // Directory.
    const uint32_t records = m->m_dirArray.Count();
    CArray<uint8_t> dir;
    dir.SetCount(records * DIR_RECORD_BYTES);
    for (uint32_t i = 0; i < records; ++i)
        DirRecordEncode(m->m_dirArray[i], dir.Ptr() + i * DIR_RECORD_BYTES);
    // The directory is placed before the table is encoded, because the table records its offset,
    // size and CRC.
    Allocate(m, INDEX_DIRECTORY, dir.Count(), 0, CrcCompute(0, dir.Ptr(), dir.Count()));
    if (records)
        m->m_io.write(m->m_io.user, m->m_entryArray[INDEX_DIRECTORY].offset, dir.Ptr(),
                      dir.Count());

    // Table: entry 3 is placed first; the checksum leaves it out.
    if (++m->m_sequence == 0)
        m->m_sequence = 1;
    const uint32_t count = m->m_entryArray.Count();
    const uint32_t bytes = count * MFT_ENTRY_BYTES;
    Allocate(m, INDEX_MFT, bytes, 0, 0);
    CArray<uint8_t> mft;
    mft.SetCount(bytes);
    const MftDescriptor desc = {MFT_SIGNATURE, m->m_sequence, 0, count, 0};
    MftDescriptorEncode(desc, mft.Ptr());
    for (uint32_t i = 1; i < count; ++i)
        MftEntryEncode(m->m_entryArray[i], mft.Ptr() + i * MFT_ENTRY_BYTES);
    // The checksum needs all other entries in their final form, so entry 3 is encoded a second
    // time afterwards to carry it.
    m->m_entryArray[INDEX_MFT].crc = MftCalcChecksum(mft.Ptr(), bytes);
    MftEntryEncode(m->m_entryArray[INDEX_MFT], mft.Ptr() + INDEX_MFT * MFT_ENTRY_BYTES);
    m->m_io.write(m->m_io.user, m->m_entryArray[INDEX_MFT].offset, mft.Ptr(), bytes);

    // Changed in memory here; bytes naming the new table go to disk after the flush completes.
    m->m_header.mftOffset = m->m_entryArray[INDEX_MFT].offset;
    m->m_header.mftBytes = bytes;
    m->m_writeState = STATE_WAIT_FLUSH;
    m->m_io.flush(m->m_io.user);
}

void FlushIfReady(CArchiveMgr* m) {
    if (m->m_writeState == STATE_READY && m->m_autoFlush && m->m_dirty && !m->m_failed)
        Flush(m);
}

// --- Loading ---

// Loads the table at (offset, bytes): entries, free indices and space.
bool LoadMft(CArchiveMgr* m, uint64_t offset, uint32_t bytes, uint32_t* sequence) {
    if (bytes % MFT_ENTRY_BYTES || bytes < MFT_MIN_BYTES || bytes > ARCHIVE_MAX_TABLE_BYTES)
        return false;
    // Testing the offset first keeps the subtraction from wrapping, and comparing with the
    // remainder avoids an overflowing sum.
    if (offset > m->m_fileSize || bytes > m->m_fileSize - offset)
        return false;
    if (offset % m->m_blockSize)
        return false;
    const uint32_t count = bytes / MFT_ENTRY_BYTES;
    CArray<uint8_t> raw;
    raw.SetCount(bytes);
    // Reading the start alone first refuses a wrong candidate cheaply, which matters when Repair
    // tries many places.
    if (!ReadNow(m, offset, raw.Ptr(), MFT_MIN_BYTES))
        return false;
    MftDescriptor desc;
    MftDescriptorDecode(raw.Ptr(), &desc);
    if (desc.signature != MFT_SIGNATURE || desc.reserved || desc.count != count)
        return false;
    MftEntry reserved[4];
    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i) {
        MftEntryDecode(raw.Ptr() + i * MFT_ENTRY_BYTES, &reserved[i]);
        if (!IsReservedEntry(reserved[i]))
            return false;
    }
    if (reserved[INDEX_HEADER].offset || reserved[INDEX_HEADER].size != ARCHIVE_HEADER_BYTES)
        return false;
    // A table must name its own place and size. A copy of one that sits elsewhere, such as inside
    // a file's data, is refused.
    if (reserved[INDEX_MFT].offset != offset || reserved[INDEX_MFT].size != bytes)
        return false;
    if (!ReadNow(m, offset + MFT_MIN_BYTES, raw.Ptr() + MFT_MIN_BYTES, bytes - MFT_MIN_BYTES))
        return false;
    if (MftCalcChecksum(raw.Ptr(), bytes) != reserved[INDEX_MFT].crc)
        return false;

    // From here on the loaded state is replaced, so a later failure leaves it half filled. The
    // caller must load another table or start anew.
    m->m_entryArray.SetCount(count);
    m->m_entryArray[0] = MftEntry{};
    for (uint32_t i = 1; i < count; ++i)
        MftEntryDecode(raw.Ptr() + i * MFT_ENTRY_BYTES, &m->m_entryArray[i]);
    raw.Clear();

    for (uint32_t i = 1; i < count; ++i) {
        const MftEntry& e = m->m_entryArray[i];
        if (!e.size)
            continue;
        if (e.offset % m->m_blockSize || e.offset > m->m_fileSize ||
            e.size > m->m_fileSize - e.offset || e.extraBytes > e.size)
            return false;
    }

    // Chains: each used entry belongs to exactly one chain that starts at a first entry, and
    // carries a stream number unique in it. Anything else (cycles, shared tails, orphans)
    // would let one file free another's space.
    CArray<uint8_t> visited;
    visited.SetCount(count);
    MemZero(visited.Ptr(), count);
    m->m_freeIndices.Clear();
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry& e = m->m_entryArray[i];
        if (!(e.flags & FLAG_ENTRY_USED) || !(e.flags & FLAG_FIRST_STREAM))
            continue;
        if (visited[i])
            return false;
        // One bit for each of the 256 stream numbers: stream 10 is bit 2 of byte 1, as 10 >> 3 is
        // 1 and 10 & 7 is 2.
        uint8_t streams[32] = {};
        for (uint32_t j = i; j;) {
            if (j < INDEX_FIRST_FILE || j >= count || visited[j])
                return false;
            const MftEntry& link = m->m_entryArray[j];
            if (!(link.flags & FLAG_ENTRY_USED) || (j != i && (link.flags & FLAG_FIRST_STREAM)))
                return false;
            if (streams[link.stream >> 3] & (1 << (link.stream & 7)))
                return false;
            streams[link.stream >> 3] |= uint8_t(1 << (link.stream & 7));
            visited[j] = 1;
            j = link.nextStream;
        }
    }
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry& e = m->m_entryArray[i];
        if (e.flags & FLAG_ENTRY_USED) {
            if (!visited[i])
                return false;
        } else {
            m->m_freeIndices.Add(i);
        }
    }

    // Space: runs in offset order must not overlap; the gaps are free.
    CArray<ArchiveExtent> runs;
    for (uint32_t i = 1; i < count; ++i)
        if (m->m_entryArray[i].size)
            runs.Add({m->m_entryArray[i].offset, m->m_entryArray[i].size});
    std::sort(runs.begin(), runs.end(),
              [](const ArchiveExtent& a, const ArchiveExtent& b) { return a.offset < b.offset; });
    SpaceReset(m);
    // With 512-byte blocks, the 32-byte header moves the used end to 512. If the next run starts
    // at 2048, the gap {512, 1536} is free. Each gap ends where a run begins, so the release below
    // puts them all in the free sets and leaves the used end alone.
    for (const ArchiveExtent& run : runs) {
        if (run.offset < m->m_usedEnd)
            return false;
        if (run.offset > m->m_usedEnd)
            m->m_committedFrees.Add({m->m_usedEnd, run.offset - m->m_usedEnd});
        m->m_usedEnd = RoundUp(run.offset + run.size, m->m_blockSize);
    }
    ReleaseCommittedFrees(m);
    m->m_sequence = desc.sequence;
    *sequence = desc.sequence;
    return true;
}

bool AnyFileUsed(const CArchiveMgr* m) {
    for (uint32_t i = INDEX_FIRST_FILE; i < m->m_entryArray.Count(); ++i)
        if (m->m_entryArray[i].flags & FLAG_ENTRY_USED)
            return true;
    return false;
}

bool LoadDirectory(CArchiveMgr* m) {
    const MftEntry dirEntry = m->m_entryArray[INDEX_DIRECTORY];
    // Flush writes no directory when there are no records, so a table without files is complete by
    // itself.
    if (!AnyFileUsed(m)) {
        HashReset(m, 0);
        return true;
    }
    if (!dirEntry.size || dirEntry.extraBytes || dirEntry.size % DIR_RECORD_BYTES ||
        dirEntry.size > ARCHIVE_MAX_TABLE_BYTES)
        return false;
    CArray<uint8_t> raw;
    raw.SetCount(dirEntry.size);
    if (!ReadNow(m, dirEntry.offset, raw.Ptr(), dirEntry.size))
        return false;
    if (CrcCompute(0, raw.Ptr(), dirEntry.size) != dirEntry.crc)
        return false;
    const uint32_t records = dirEntry.size / DIR_RECORD_BYTES;
    HashReset(m, records);
    m->m_dirArray.SetCount(records);
    for (uint32_t i = 0; i < records; ++i)
        DirRecordDecode(raw.Ptr() + i * DIR_RECORD_BYTES, &m->m_dirArray[i]);
    raw.Clear();

    const uint32_t count = m->m_entryArray.Count();
    // Every id that a record names counts for the duplicate check, also when its index lies
    // past the table and the record is dropped below: an id named twice fails the load
    // whichever record comes first.
    CArray<uint32_t> named;
    for (uint32_t i = 0; i < records; ++i) {
        const DirRecord r = m->m_dirArray[i];
        if (r.fileId == FILE_ID_UNUSED)
            continue;
        if (!r.mftIndex || (r.mftIndex & 0x80000000))
            continue; // ignored; its slot is cleared below
        if (HashFind(m, r.fileId))
            return false;
        named.Add(r.fileId);
        if (r.mftIndex >= count)
            continue;
        HashLink(m, r.fileId, r.mftIndex, i);
    }
    std::sort(named.begin(), named.end());
    for (uint32_t i = 1; i < named.Count(); ++i)
        if (named[i] == named[i - 1])
            return false;
    // Records that name nothing are cleared so that their slots are reused and their ids can
    // never appear twice.
    for (uint32_t i = records; i-- > 0;) {
        const DirRecord r = m->m_dirArray[i];
        const bool ignored = !r.mftIndex || (r.mftIndex & 0x80000000);
        if (r.fileId != FILE_ID_UNUSED && r.mftIndex >= count && !ignored)
            LogMsg(LOG_ERROR, "Entry %u exists in directory but not mft", r.mftIndex);
        if (r.fileId == FILE_ID_UNUSED || ignored || r.mftIndex >= count)
            m->m_dirArray[i] = {0, 0};
    }
    while (m->m_dirArray.Count() && !m->m_dirArray.Top()->fileId)
        m->m_dirArray.Truncate(m->m_dirArray.Count() - 1);
    m->m_freeSlots.Clear();
    for (uint32_t i = 0; i < m->m_dirArray.Count(); ++i)
        if (!m->m_dirArray[i].fileId)
            m->m_freeSlots.Add(i);

    // Cross-check the ids against the table's first entries: ids naming no file go first,
    // then files named by no id are freed (which may shorten the table).
    for (uint32_t i = 1; i < m->m_mftArray.Count(); ++i) {
        if (!m->m_mftArray[i].refCount)
            continue;
        const MftEntry& e = m->m_entryArray[i];
        // An id may name just the head of a chain. Ids that point at a reserved entry, an unused
        // one or a later stream are removed. Nothing has shortened the table yet, so m_mftArray
        // and m_entryArray still match in length here.
        if (i >= INDEX_FIRST_FILE && (e.flags & FLAG_ENTRY_USED) && (e.flags & FLAG_FIRST_STREAM))
            continue;
        LogMsg(LOG_ERROR, "Entry %u exists in directory but not mft", i);
        bool last = false;
        while (m->m_mftArray[i].head)
            RemoveNode(m, m->m_mftArray[i].head, &last);
    }
    for (uint32_t i = INDEX_FIRST_FILE; i < m->m_entryArray.Count(); ++i) {
        const MftEntry& e = m->m_entryArray[i];
        if ((e.flags & FLAG_ENTRY_USED) && (e.flags & FLAG_FIRST_STREAM) &&
            !m->m_mftArray[i].refCount) {
            LogMsg(LOG_ERROR, "Entry %u exists in mft but not directory", i);
            FreeChain(m, i);
        }
    }
    return true;
}

bool LoadTable(CArchiveMgr* m, uint64_t offset, uint32_t bytes, uint32_t* sequence) {
    return LoadMft(m, offset, bytes, sequence) && LoadDirectory(m);
}

// The first entry of the chain that holds each used entry (0 for the others).
void MapChainOwners(CArchiveMgr* m, CArray<uint32_t>* owner) {
    const uint32_t count = m->m_entryArray.Count();
    owner->SetCount(count);
    MemZero(owner->Ptr(), owner->Bytes());
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry& e = m->m_entryArray[i];
        // LoadMft has shown that chains do not loop or share entries, so this ends and gives each
        // used entry one owner. The chain 20, 25, 21 sets all three to 20.
        if ((e.flags & FLAG_ENTRY_USED) && (e.flags & FLAG_FIRST_STREAM))
            for (uint32_t j = i; j; j = m->m_entryArray[j].nextStream)
                (*owner)[j] = i;
    }
}

// Works in up to two passes: if no table is loaded, it scans the file for the newest one that
// loads, then it checks each stream and drops files that are damaged. False means a read failed or
// no table was found. Changes stay in memory; the caller commits them.
bool Repair(CArchiveMgr* m, bool tableLoaded, ArchiveProgressProc progress) {
    LogMsg(LOG_INFO, "Repairing corrupt archive");
    static_assert(ARCHIVE_REPAIR_PIECE % ARCHIVE_MAX_BLOCK_SIZE == 0);
    const uint32_t megabytes =
        uint32_t((m->m_fileSize + ARCHIVE_REPAIR_PIECE - 1) / ARCHIVE_REPAIR_PIECE);
    const uint32_t scanSteps = tableLoaded ? 0 : megabytes;
    const uint32_t verifySteps = std::max(megabytes, 10u);
    const uint32_t total = scanSteps + verifySteps;
    uint32_t step = 0;
    // Every read below is at most a piece and at most the file: a small archive gets a small
    // buffer.
    const uint32_t pieceBytes =
        uint32_t(std::max<uint64_t>(std::min<uint64_t>(ARCHIVE_REPAIR_PIECE, m->m_fileSize), 1));
    uint8_t* piece = static_cast<uint8_t*>(MemAlloc(pieceBytes, 0, MEM_HERE));

    if (!tableLoaded) {
        bool haveBest = false;
        uint32_t bestSequence = 0;
        uint64_t bestOffset = 0;
        uint32_t bestBytes = 0;
        bool bestIsLast = false;
        for (uint64_t at = 0; at < m->m_fileSize; at += ARCHIVE_REPAIR_PIECE) {
            if (progress)
                progress(step, total);
            ++step;
            const uint32_t bytes = uint32_t(std::min<uint64_t>(pieceBytes, m->m_fileSize - at));
            if (!ReadNow(m, at, piece, bytes))
                break;
            // Tables start on block boundaries. A piece is a multiple of the largest block size,
            // so position 0 of each piece is a boundary too and no table start is stepped over.
            for (uint32_t pos = 0; pos + MFT_ENTRY_BYTES <= bytes; pos += m->m_blockSize) {
                MftDescriptor desc;
                MftDescriptorDecode(piece + pos, &desc);
                if (desc.signature != MFT_SIGNATURE || desc.reserved ||
                    desc.count < INDEX_FIRST_FILE ||
                    desc.count > ARCHIVE_MAX_TABLE_BYTES / MFT_ENTRY_BYTES)
                    continue;
                uint32_t sequence = 0;
                const uint32_t tableBytes = desc.count * MFT_ENTRY_BYTES;
                // Each attempt overwrites the manager's state, whether it succeeds or not.
                // bestIsLast tells whether the best table is still the one in memory.
                const bool loaded = LoadTable(m, at + pos, tableBytes, &sequence);
                if (m->m_readFailed)
                    break;
                bestIsLast = false;
                if (!loaded)
                    continue;
                // The signed difference keeps the order across a wrap: 1 - 0xFFFFFFFF is 2, so 1
                // counts as newer. A best sequence of 0 gives way to any table that loads.
                if (!haveBest || bestSequence == 0 || int32_t(sequence - bestSequence) > 0) {
                    haveBest = true;
                    bestSequence = sequence;
                    bestOffset = at + pos;
                    bestBytes = tableBytes;
                    bestIsLast = true;
                }
            }
            if (m->m_readFailed)
                break;
        }
        if (m->m_readFailed || !haveBest) {
            MemFree(piece);
            return false;
        }
        // A later candidate has replaced the best table in memory, so it is loaded again.
        if (!bestIsLast) {
            uint32_t sequence;
            if (!LoadTable(m, bestOffset, bestBytes, &sequence)) {
                MemFree(piece);
                return false;
            }
        }
        m->m_header.mftOffset = bestOffset;
        m->m_header.mftBytes = bestBytes;
    }

    // Every stream must match its CRC; a file with one bad stream is dropped whole. Dropping a
    // file only frees entries, so the owners found up front stay right for the rest.
    CArray<uint32_t> owner;
    MapChainOwners(m, &owner);
    uint32_t verified = 0;
    const uint32_t count = m->m_entryArray.Count();
    for (uint32_t i = INDEX_FIRST_FILE; i < m->m_entryArray.Count(); ++i) {
        // Spreads the progress steps over the table by index. With 100 entries and 10 steps, six
        // have been reported at entry 50, since 5 * 65536 / 10 equals 50 * 65536 / 100.
        while (verified < verifySteps &&
               uint64_t(i) * 65536 / count >= uint64_t(verified) * 65536 / verifySteps) {
            if (progress)
                progress(step, total);
            ++step;
            ++verified;
        }
        // A copy, because DropFile below clears entries and may shorten the array. Other entries
        // of a dropped chain then show up as unused and are skipped, and the loop reads the count
        // afresh each time.
        const MftEntry e = m->m_entryArray[i];
        if (!(e.flags & FLAG_ENTRY_USED))
            continue;
        uint32_t crc = 0;
        for (uint32_t done = 0; done < e.size;) {
            const uint32_t bytes = std::min(pieceBytes, e.size - done);
            if (!ReadNow(m, e.offset + done, piece, bytes)) {
                MemFree(piece);
                return false;
            }
            crc = CrcCompute(crc, piece, bytes);
            done += bytes;
        }
        // A stream whose trailer does not parse would read as corrupt on every later open
        // although its CRC matches: it counts as corrupt here too.
        bool good = crc == e.crc;
        if (good && e.extraBytes) {
            CArray<uint8_t> trailer;
            trailer.SetCount(e.extraBytes);
            if (!ReadNow(m, e.offset + e.size - e.extraBytes, trailer.Ptr(), e.extraBytes)) {
                MemFree(piece);
                return false;
            }
            uint32_t uncompressed = 0;
            // The payload may not exceed the size it claims to unpack to: 1008 stored bytes with
            // an 8-byte trailer hold 1000, so a claim of 900 fails. A result of 0 means there is
            // no such record.
            good = ArchiveParseTrailer(trailer.Ptr(), e.extraBytes, e.extraBytes, &uncompressed) &&
                   (!uncompressed || (uncompressed <= ARCHIVE_MAX_STREAM_BYTES &&
                                      e.size - e.extraBytes <= uncompressed));
        }
        if (!good) {
            ASSERT(owner[i]);
            DropFile(m, owner[i]);
        }
    }
    MemFree(piece);
    if (progress)
        progress(total, total);
    return true;
}

// Starts an empty archive, replacing whatever a failed load left behind. The header goes out
// first, naming no table; the Flush at the end writes one, and its completions make the header
// point to it.
bool Create(CArchiveMgr* m) {
    m->m_blockSize = ARCHIVE_NEW_BLOCK_SIZE;
    m->m_entryArray.SetCount(INDEX_FIRST_FILE);
    MemZero(m->m_entryArray.Ptr(), m->m_entryArray.Bytes());
    m->m_freeIndices.Clear();
    m->m_sequence = 0;
    m->m_entryArray[INDEX_HEADER].flags = 3;
    m->m_entryArray[INDEX_MFT].flags = 3;
    m->m_entryArray[INDEX_DIRECTORY].flags = 3;
    SpaceReset(m);
    ArchiveHeader& h = m->m_header;
    h = {};
    h.signature = ARCHIVE_SIGNATURE_BASE + GetProgramId();
    h.headerBytes = ARCHIVE_HEADER_BYTES;
    h.blockSize = ARCHIVE_NEW_BLOCK_SIZE;
    h.headerCrc = ArchiveHeaderCalcCrc(h);
    h.flags = HEADER_FLAG_MODIFYING;
    // Must follow SpaceReset at once so that the header gets offset 0. It takes up a whole block.
    Allocate(m, INDEX_HEADER, ARCHIVE_HEADER_BYTES, 0, 0);
    uint8_t b[32];
    ArchiveHeaderEncode(h, b);
    // Writes all 32 bytes, as later header writes cover just the second half.
    if (!m->m_io.writeNow(m->m_io.user, 0, b, sizeof(b)))
        return false;
    m->m_diskMftOffset = 0;
    m->m_diskMftBytes = 0;
    HashReset(m, 0);
    m->m_dirty = 1;
    Flush(m);
    return true;
}

} // namespace

// Tries the table that the header names, then Repair, then, if writable, Create. A file with no
// valid header goes straight to Create. Returns null if none of them works, and also after a
// failed read, so that an unreadable archive is not overwritten.
CArchiveMgr* ArchiveMgrOpen(uint64_t fileSize, bool writable, const ArchiveIoProcs& procs,
                            ArchiveProgressProc progress) {
    ASSERT(procs.readNow && procs.readBuffer);
    ASSERT(!writable || (procs.write && procs.writeNow && procs.flush && procs.sync));
    CArchiveMgr* m = new (MemAlloc(sizeof(CArchiveMgr), 0, MEM_HERE)) CArchiveMgr;
    m->m_io = procs;
    m->m_fileSize = fileSize;
    m->m_writable = writable;

    bool loaded = false;
    bool headerValid = false;
    if (fileSize >= ARCHIVE_HEADER_BYTES) {
        uint8_t b[32];
        if (ReadNow(m, 0, b, sizeof(b))) {
            ArchiveHeaderDecode(b, &m->m_header);
            headerValid = ArchiveHeaderIsValid(m->m_header);
        }
    }
    if (headerValid) {
        ArchiveHeader& h = m->m_header;
        m->m_blockSize = h.blockSize;
        // A table that lies outside the file, or a repair mark, asks for the stream check even if
        // the table loads. The modifying mark alone does not, as commits switch the header to a
        // table that has already been flushed.
        const bool needVerify = h.mftOffset > fileSize || h.mftBytes > fileSize - h.mftOffset ||
                                (h.flags & HEADER_FLAG_REPAIR);
        h.flags &= ~(HEADER_FLAG_MODIFYING | HEADER_FLAG_REPAIR);
        m->m_diskMftOffset = h.mftOffset;
        m->m_diskMftBytes = h.mftBytes;
        bool tableLoaded = false;
        uint32_t sequence;
        // A size of 0 means the header names no table yet; Repair then scans for one.
        if (h.mftBytes)
            tableLoaded = LoadTable(m, h.mftOffset, h.mftBytes, &sequence);
        if (tableLoaded && !needVerify) {
            loaded = true;
        } else if (!m->m_readFailed) {
            loaded = Repair(m, tableLoaded, progress);
            if (loaded) {
                m->m_diskMftOffset = h.mftOffset;
                m->m_diskMftBytes = h.mftBytes;
                if (writable) {
                    // Commits the repaired state at once, whatever m_autoFlush says. A read-only
                    // archive keeps the repair in memory.
                    SetDirty(m);
                    Flush(m);
                }
            }
        }
    } else {
        m->m_blockSize = ARCHIVE_NEW_BLOCK_SIZE;
    }
    if (!loaded && writable && !m->m_readFailed)
        loaded = Create(m);
    if (!loaded) {
        m->~CArchiveMgr();
        MemFree(m);
        return nullptr;
    }
    return m;
}

uint64_t ArchiveMgrDestroy(CArchiveMgr* m) {
    // Saved before the manager is destroyed. Nothing is committed here, so pending changes must
    // have been flushed before.
    const uint64_t usedEnd = m->m_usedEnd;
    m->~CArchiveMgr();
    MemFree(m);
    return usedEnd;
}

void ArchiveMgrOnIoError(CArchiveMgr* m) {
    if (m->m_failed)
        return;
    m->m_failed = true;
    // In a commit the next completion aborts it; otherwise mark the header at once.
    if (m->m_writeState == STATE_READY)
        AbortCommits(m);
}

bool ArchiveMgrHasFailed(const CArchiveMgr* m) {
    return m->m_failed;
}

// Second half of a commit. The flush completion lets the header name the new table, since that
// table is now on disk; the sync completion frees the old space and ends the commit. Calls that do
// not fit the current state are ignored.
void ArchiveMgrOnIoComplete(CArchiveMgr* m, uint32_t code) {
    if (code == NOTIFY_FILE_FLUSH && m->m_writeState == STATE_WAIT_FLUSH) {
        if (m->m_failed) {
            AbortCommits(m);
            return;
        }
        WriteHeaderTail(m);
        m->m_diskMftOffset = m->m_header.mftOffset;
        m->m_diskMftBytes = m->m_header.mftBytes;
        m->m_writeState = STATE_WAIT_SYNC;
        // The completion of this second flush arrives in STATE_WAIT_SYNC and matches neither
        // branch, so the sync is what moves the commit on.
        m->m_io.flush(m->m_io.user);
        m->m_io.sync(m->m_io.user);
    } else if (code == NOTIFY_FILE_SYNC && m->m_writeState == STATE_WAIT_SYNC) {
        if (m->m_failed) {
            // The new header may not have reached the disk: the old table's space stays
            // reserved, and the next open verifies whichever table the header names.
            AbortCommits(m);
            return;
        }
        // The header on disk now names the new table, so space that just older tables used may be
        // overwritten.
        ReleaseCommittedFrees(m);
        m->m_writeState = STATE_READY;
        // Changes made during the commit need another one. Without m_autoFlush they wait, and the
        // header keeps its modifying mark.
        if (m->m_dirty) {
            if (m->m_autoFlush)
                Flush(m);
        } else {
            m->m_header.flags &= ~HEADER_FLAG_MODIFYING;
            WriteHeaderTail(m);
        }
    }
}

uint32_t ArchiveMgrFindStream(CArchiveMgr* m, uint32_t fileId, uint8_t stream) {
    ASSERT(fileId != FILE_ID_UNUSED);
    const uint32_t n = HashFind(m, fileId);
    return n ? FindInChain(m, m->m_nodes[n].mftIndex, stream) : 0;
}

bool ArchiveMgrGetStream(CArchiveMgr* m, uint32_t fileId, uint8_t stream, uint32_t* index,
                         uint32_t* size, uint32_t* extraBytes) {
    const uint32_t i = ArchiveMgrFindStream(m, fileId, stream);
    *index = i;
    *size = i ? m->m_entryArray[i].size : 0;
    *extraBytes = i ? m->m_entryArray[i].extraBytes : 0;
    return i != 0;
}

// Returns the CRC kept in the table without checking the data, so the caller has to compare it
// once the read is done. An empty stream starts no read.
uint32_t ArchiveMgrRead(CArchiveMgr* m, uint32_t index, void* dest) {
    ASSERT(index >= INDEX_FIRST_FILE && index < m->m_entryArray.Count());
    const MftEntry& e = m->m_entryArray[index];
    ASSERT(e.flags & FLAG_ENTRY_USED);
    if (e.size)
        m->m_io.readBuffer(m->m_io.user, e.offset, dest, e.size);
    return e.crc;
}

// The size includes the trailer of extraBytes, and the CRC covers both. Data goes to a new place
// even when the stream exists, so the committed version survives until the next commit.
uint32_t ArchiveMgrWrite(CArchiveMgr* m, uint32_t fileId, uint8_t stream, const void* data,
                         uint32_t size, uint32_t extraBytes) {
    ASSERT(fileId != FILE_ID_UNUSED && m->m_io.write);
    ASSERT(extraBytes <= size && extraBytes <= 0xFFFF);
    // Comes before the data write so that the header is marked as modified first.
    if (!m->m_dirty)
        SetDirty(m);
    uint32_t first;
    const uint32_t n = HashFind(m, fileId);
    uint32_t index = 0;
    if (n) {
        first = m->m_nodes[n].mftIndex;
        index = FindInChain(m, first, stream);
        if (!index)
            index = NewStreamEntry(m, first, stream);
    } else {
        first = NewStreamEntry(m, 0, stream);
        AddId(m, fileId, first);
        index = first;
    }
    Allocate(m, index, size, extraBytes, CrcCompute(0, data, size));
    if (size)
        m->m_io.write(m->m_io.user, m->m_entryArray[index].offset, data, size);
    FlushIfReady(m);
    return index;
}

bool ArchiveMgrLink(CArchiveMgr* m, uint32_t newFileId, uint32_t existingFileId) {
    ASSERT(newFileId != FILE_ID_UNUSED && existingFileId != FILE_ID_UNUSED);
    const uint32_t existing = HashFind(m, existingFileId);
    if (!existing)
        return false;
    if (newFileId == existingFileId)
        return true;
    // Taken before the removal below, which may clear the new id's old node. If that id was the
    // last one of another file, that file is freed as well.
    const uint32_t index = m->m_nodes[existing].mftIndex;
    if (const uint32_t old = HashFind(m, newFileId)) {
        bool last = false;
        const uint32_t oldIndex = RemoveNode(m, old, &last);
        if (last && oldIndex != index)
            FreeChain(m, oldIndex);
    }
    AddId(m, newFileId, index);
    if (!m->m_dirty)
        SetDirty(m);
    FlushIfReady(m);
    return true;
}

bool ArchiveMgrDelete(CArchiveMgr* m, uint32_t fileId) {
    ASSERT(fileId != FILE_ID_UNUSED);
    const uint32_t n = HashFind(m, fileId);
    if (!n)
        return false;
    bool last = false;
    const uint32_t index = RemoveNode(m, n, &last);
    // The streams go away with the last id; while other ids name the file, just this one is
    // removed.
    if (last)
        FreeChain(m, index);
    if (!m->m_dirty)
        SetDirty(m);
    FlushIfReady(m);
    return true;
}

bool ArchiveMgrGetIdRange(CArchiveMgr* m, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    *lowest = 0;
    *highest = 0;
    const uint32_t n = HashFind(m, fileId);
    if (!n)
        return false;
    const uint32_t index = m->m_nodes[n].mftIndex;
    uint32_t lo = 0xFFFFFFFF, hi = 0;
    // Follows the list of all ids that share the file. It holds at least the id that was found, so
    // lo and hi end up as real ids.
    for (uint32_t i = m->m_mftArray[index].head; i; i = m->m_nodes[i].nextInMft) {
        lo = std::min(lo, m->m_nodes[i].fileId);
        hi = std::max(hi, m->m_nodes[i].fileId);
    }
    *lowest = lo;
    *highest = hi;
    return true;
}

void ArchiveMgrGetIds(CArchiveMgr* m, uint32_t fileId, CArray<uint32_t>* ids) {
    const uint32_t n = HashFind(m, fileId);
    if (!n)
        return;
    for (uint32_t i = m->m_mftArray[m->m_nodes[n].mftIndex].head; i; i = m->m_nodes[i].nextInMft)
        ids->Add(m->m_nodes[i].fileId);
}

void ArchiveMgrSetAutoFlush(CArchiveMgr* m, uint32_t value) {
    m->m_autoFlush = value;
    // Commits pending changes at once for any value, 0 included; the value governs later changes.
    // During a commit, the sync completion looks at it instead.
    if (m->m_dirty && m->m_writeState == STATE_READY && !m->m_failed && m->m_io.flush)
        Flush(m);
}

void ArchiveMgrGetFiles(CArchiveMgr* m, CArray<ArchiveFileRecord>* records) {
    CArray<uint8_t> seen;
    seen.SetCount(m->m_entryArray.Count());
    MemZero(seen.Ptr(), seen.Count());
    for (uint32_t b = 0; b < m->m_buckets.Count(); ++b) {
        for (uint32_t n = m->m_buckets[b]; n; n = m->m_nodes[n].nextInBucket) {
            const uint32_t first = m->m_nodes[n].mftIndex;
            // A file with several ids turns up once per id in the buckets, and this keeps its
            // streams from being listed again.
            if (seen[first])
                continue;
            seen[first] = 1;
            uint32_t lowest, highest;
            ArchiveMgrGetIdRange(m, m->m_nodes[n].fileId, &lowest, &highest);
            for (uint32_t i = first; i; i = m->m_entryArray[i].nextStream) {
                const MftEntry& e = m->m_entryArray[i];
                ArchiveFileRecord r = {};
                r.offset = e.offset;
                r.bytes = e.size + e.extraBytes;
                r.stream = e.stream;
                r.lowestFileId = lowest;
                r.highestFileId = highest;
                records->Add(r);
            }
        }
    }
}

void ArchiveMgrGetStreams(CArchiveMgr* m, uint32_t fileId, CArray<uint8_t>* streams) {
    const uint32_t n = HashFind(m, fileId);
    if (!n)
        return;
    // The head comes first, then streams added later ahead of those added earlier, because
    // NewStreamEntry inserts right behind the head.
    for (uint32_t i = m->m_nodes[n].mftIndex; i; i = m->m_entryArray[i].nextStream)
        streams->Add(m->m_entryArray[i].stream);
}

void ArchiveMgrRequestRepair(CArchiveMgr* m) {
    if (m->m_failed || !m->m_io.write)
        return;
    // Makes the next open check every stream. The mark stays in the in-memory header, so header
    // writes of later commits keep it; while a commit runs it is left to such a write.
    m->m_header.flags |= HEADER_FLAG_REPAIR;
    if (m->m_writeState == STATE_READY)
        WriteHeaderTail(m);
}

uint32_t ArchiveMgrGetWriteState(const CArchiveMgr* m) {
    return m->m_writeState;
}

bool ArchiveMgrIsDirty(const CArchiveMgr* m) {
    return m->m_dirty != 0;
}
