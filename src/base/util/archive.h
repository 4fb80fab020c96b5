// The data archive: one file holding a small file system of streams named by 32-bit file ids.
// This header fixes the bytes of that file (header, master file table, hash directory, stream
// trailer) and declares the archive manager, the in-memory directory of one open archive that
// allocates space and commits changes so that a crash leaves either the old or the new table.
// The manager performs no I/O itself: its owner hands it the I/O procedures.
#pragma once

#include "base/util/file.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Format

// Temporary ids, under which a file is assembled before it is linked to its real ids.
constexpr uint32_t FILE_ID_TEMPORARY = 0x80000000;

constexpr uint32_t ARCHIVE_SIGNATURE_BASE = 0x1A434832; // plus the program id: '3' 'H' 'C' 0x1A
constexpr uint32_t ARCHIVE_HEADER_BYTES = 32;
constexpr uint32_t ARCHIVE_NEW_BLOCK_SIZE = 512;
constexpr uint32_t ARCHIVE_MAX_BLOCK_SIZE = 65536;

enum : uint32_t {
    HEADER_FLAG_MODIFYING = 0x1, // a directory change is in progress
    HEADER_FLAG_REPAIR = 0x2,    // corrupt stream data was seen: verify at the next open
};

enum : uint8_t {
    FLAG_ENTRY_USED = 0x1,
    FLAG_FIRST_STREAM = 0x2,
};

enum : uint32_t {
    INDEX_DESCRIPTOR = 0,
    INDEX_HEADER = 1,
    INDEX_DIRECTORY = 2,
    INDEX_MFT = 3,
    INDEX_FIRST_FILE = 16,
};

constexpr uint32_t MFT_SIGNATURE = 0x1A74664D; // 'M' 'f' 't' 0x1A
constexpr uint32_t MFT_ENTRY_BYTES = 24;
constexpr uint32_t MFT_MIN_BYTES = INDEX_FIRST_FILE * MFT_ENTRY_BYTES; // 384
constexpr uint32_t DIR_RECORD_BYTES = 8;

constexpr uint16_t STREAM_RECORD_UNCOMPRESSED = 0x8001;
constexpr uint16_t STREAM_RECORD_REQUIRED = 0x8000; // a reader must understand the record
constexpr uint32_t STREAM_TRAILER_BYTES = 8;        // the one trailer the system writes
// Streams, stored or decoded, larger than this are corrupt rather than allocated.
constexpr uint32_t ARCHIVE_MAX_STREAM_BYTES = 0x40000000;

// Bytes 0-15 are written once; bytes 16-31 are rewritten as one 16-byte write.
struct ArchiveHeader {
    uint32_t signature;
    uint32_t headerBytes;
    uint32_t blockSize;
    uint32_t headerCrc; // CRC-32 of bytes 0-11
    uint64_t mftOffset;
    uint32_t mftBytes;
    uint32_t flags;
};
static_assert(sizeof(ArchiveHeader) == 32);

struct MftEntry {
    uint64_t offset;
    uint32_t size; // stored bytes, trailer included
    uint16_t extraBytes;
    uint8_t flags;
    uint8_t stream;
    uint32_t nextStream;
    uint32_t crc;
};
static_assert(sizeof(MftEntry) == 24);

// Entry 0 of the table.
struct MftDescriptor {
    uint32_t signature;
    uint32_t sequence; // commit counter; never 0 once written
    uint32_t reserved;
    uint32_t count;
    uint64_t reserved2;
};
static_assert(sizeof(MftDescriptor) == 24);

struct DirRecord {
    uint32_t fileId;
    uint32_t mftIndex;
};
static_assert(sizeof(DirRecord) == 8);

// Trailer record header; the body follows.
struct StreamRecord {
    uint16_t bytes;
    uint16_t type;
};
static_assert(sizeof(StreamRecord) == 4);

// Explicit little-endian forms of the stored records.
void ArchiveHeaderEncode(const ArchiveHeader& header, uint8_t bytes[32]);
void ArchiveHeaderDecode(const uint8_t bytes[32], ArchiveHeader* header);
uint32_t ArchiveHeaderCalcCrc(const ArchiveHeader& header);
// The signature, headerBytes, block size and CRC of a decoded header.
bool ArchiveHeaderIsValid(const ArchiveHeader& header);
void MftEntryEncode(const MftEntry& entry, uint8_t bytes[24]);
void MftEntryDecode(const uint8_t bytes[24], MftEntry* entry);
void MftDescriptorEncode(const MftDescriptor& desc, uint8_t bytes[24]);
void MftDescriptorDecode(const uint8_t bytes[24], MftDescriptor* desc);
void DirRecordEncode(const DirRecord& record, uint8_t bytes[8]);
void DirRecordDecode(const uint8_t bytes[8], DirRecord* record);
// CRC-32 of a whole encoded table except entry 3, which holds the result.
uint32_t MftCalcChecksum(const uint8_t* mft, size_t bytes);

// Parses the trailer at the end of `stored`: the uncompressed length (0 = stored as it is) or
// false when the trailer is malformed. Never reads outside the given bytes.
bool ArchiveParseTrailer(const uint8_t* stored, uint32_t storedBytes, uint32_t extraBytes,
                         uint32_t* uncompressedBytes);

// ---------------------------------------------------------------------------------------------
// Archive manager

// Notify codes of the file layer's requests.
enum : uint32_t {
    NOTIFY_FILE_FLUSH = 0,
    NOTIFY_FILE_READ = 1,
    NOTIFY_FILE_SYNC = 2,
    NOTIFY_FILE_WRITE = 3,
};

// What the owner of a manager does for it. The asynchronous ones complete later through
// ArchiveMgrOnIoComplete (and ArchiveMgrOnIoError when the file layer reports a failure), in
// the order issued. The Now forms return false on an I/O error. flush, sync, write and writeNow
// are null for a read-only archive.
struct ArchiveIoProcs {
    void (*flush)(void* user);
    void (*readBuffer)(void* user, uint64_t offset, void* dest, uint32_t bytes);
    bool (*readNow)(void* user, uint64_t offset, void* dest, uint32_t bytes);
    void (*sync)(void* user);
    void (*write)(void* user, uint64_t offset, const void* data, uint32_t bytes);
    bool (*writeNow)(void* user, uint64_t offset, const void* data, uint32_t bytes);
    void* user;
};

struct ArchiveFileRecord {
    uint64_t offset;
    uint32_t bytes; // the entry's size plus its extraBytes
    uint8_t stream;
    uint8_t copyFlags;
    uint16_t reserved;
    uint32_t lowestFileId;
    uint32_t highestFileId;
};

enum : uint32_t {
    STATE_READY = 0,
    STATE_WAIT_FLUSH = 1,
    STATE_WAIT_SYNC = 2,
};

class CArchiveMgr;
template <class T> class CArray;

// Every call is made with the global file lock held.
// Loads the archive; when that fails and the file is writable, creates a new one in it. Null
// when neither works, or when the file layer reported a read error (a readable archive is never
// replaced because the disk failed to deliver it).
CArchiveMgr* ArchiveMgrOpen(uint64_t fileSize, bool writable, const ArchiveIoProcs& procs,
                            ArchiveProgressProc progress);
// Returns the used end, then frees everything. Writes nothing.
uint64_t ArchiveMgrDestroy(CArchiveMgr* mgr);
void ArchiveMgrOnIoComplete(CArchiveMgr* mgr, uint32_t code);
// The file layer failed a request of this archive: the commit in flight is abandoned, the
// header asks for a repair, and nothing more is committed during this session.
void ArchiveMgrOnIoError(CArchiveMgr* mgr);
bool ArchiveMgrHasFailed(const CArchiveMgr* mgr);
uint32_t ArchiveMgrFindStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream);
bool ArchiveMgrGetStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* index,
                         uint32_t* size, uint32_t* extraBytes);
uint32_t ArchiveMgrRead(CArchiveMgr* mgr, uint32_t index, void* dest);
uint32_t ArchiveMgrWrite(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, const void* data,
                         uint32_t size, uint32_t extraBytes);
bool ArchiveMgrLink(CArchiveMgr* mgr, uint32_t newFileId, uint32_t existingFileId);
bool ArchiveMgrDelete(CArchiveMgr* mgr, uint32_t fileId);
bool ArchiveMgrGetIdRange(CArchiveMgr* mgr, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
// Appends every id that names the file of `fileId` (none when the id is unknown).
void ArchiveMgrGetIds(CArchiveMgr* mgr, uint32_t fileId, CArray<uint32_t>* ids);
void ArchiveMgrSetAutoFlush(CArchiveMgr* mgr, uint32_t value);
void ArchiveMgrGetFiles(CArchiveMgr* mgr, CArray<ArchiveFileRecord>* records);
// Appends the stream numbers of the file that the id names, in chain order.
void ArchiveMgrGetStreams(CArchiveMgr* mgr, uint32_t fileId, CArray<uint8_t>* streams);
void ArchiveMgrRequestRepair(CArchiveMgr* mgr);
uint32_t ArchiveMgrGetWriteState(const CArchiveMgr* mgr);
bool ArchiveMgrIsDirty(const CArchiveMgr* mgr);
