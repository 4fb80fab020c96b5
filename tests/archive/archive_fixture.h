// Test fixtures for the data archive: an in-memory disk that injects faults and keeps what a
// crash would leave, request executors that the test drives, an archive image writer that
// lays out records by hand (independent of the archive code), and a model of what an archive
// should hold.
#pragma once

#include "base/util/exefile.h"

#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace archtest {

using Bytes = std::vector<uint8_t>;

inline uint32_t Crc(const void* data, size_t bytes) {
    return uint32_t(crc32(0, static_cast<const Bytes::value_type*>(data), uInt(bytes)));
}

// ---------------------------------------------------------------------------------------------
// In-memory disk

struct PendingOp {
    bool truncate;
    uint64_t offset; // or the new size
    Bytes data;
};

struct MemFile {
    Bytes data;
    Bytes durable; // what survives a crash whatever happens to the pending operations
    std::vector<PendingOp> pending;
};

// What the disk held at the crash step: the durable image and the operations not yet synced,
// any subset of which may have reached the disk.
struct CrashPoint {
    bool taken = false;
    Bytes durable;
    std::vector<PendingOp> pending;

    Bytes Image(uint64_t subsetMask) const {
        Bytes image = durable;
        for (size_t i = 0; i < pending.size(); ++i) {
            if (i < 64 && !(subsetMask >> i & 1))
                continue;
            const PendingOp& op = pending[i];
            if (op.truncate) {
                image.resize(op.offset);
            } else {
                if (image.size() < op.offset + op.data.size())
                    image.resize(op.offset + op.data.size());
                std::memcpy(image.data() + op.offset, op.data.data(), op.data.size());
            }
        }
        return image;
    }
};

struct MemDisk {
    std::mutex mutex;
    std::map<std::string, MemFile> files;
    std::vector<std::string> handles; // handle - 1 -> path
    int mutations = 0;                // writes, syncs and truncates so far
    int failAt = -1;                  // this mutation fails
    int crashAt = -1;                 // the disk is captured before this mutation
    int failReadAt = -1;              // this read fails
    int reads = 0;
    CrashPoint crash;
    bool captureAll = false;          // keep a crash point before every mutation
    std::vector<CrashPoint> captured; // indexed by mutation step
    bool readOnlyOpen = false;
    uint64_t openedSize = 0; // when larger, the size an open reports (a sparse tail)

    void Reset() {
        std::lock_guard<std::mutex> g(mutex);
        files.clear();
        handles.clear();
        mutations = 0;
        failAt = crashAt = failReadAt = -1;
        reads = 0;
        crash = CrashPoint{};
        captureAll = false;
        openedSize = 0;
        captured.clear();
        readOnlyOpen = false;
    }
    // Returns true when this mutation must fail.
    bool Mutate(MemFile& f) {
        const int step = mutations++;
        if (step == crashAt && !crash.taken) {
            crash.taken = true;
            crash.durable = f.durable;
            crash.pending = f.pending;
        }
        if (captureAll)
            captured.push_back({true, f.durable, f.pending});
        return step == failAt;
    }
};

inline MemDisk& Disk() {
    static MemDisk disk;
    return disk;
}

inline uintptr_t MemOpen(const char* path, uint32_t mode, uint32_t* error, uint64_t* size,
                         uint64_t* time) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    auto it = d.files.find(path);
    if (it == d.files.end()) {
        if (!(mode & EXE_DISK_WRITE)) {
            *error = FILE_ERROR_NOT_FOUND;
            return 0;
        }
        it = d.files.emplace(path, MemFile{}).first;
    }
    const bool readOnly = d.readOnlyOpen || (mode & EXE_DISK_READ_ONLY);
    *error = readOnly ? FILE_ERROR_ACCESS : FILE_SUCCESS;
    if (readOnly && (mode & EXE_DISK_WRITE))
        return 0;
    *size = std::max<uint64_t>(it->second.data.size(), d.openedSize);
    *time = 0x01D0000000000000ull;
    d.handles.push_back(path);
    return d.handles.size();
}

inline MemFile& FileOf(uintptr_t h) {
    MemDisk& d = Disk();
    return d.files[d.handles.at(h - 1)];
}

inline bool MemRead(uintptr_t h, uint64_t offset, void* data, uint32_t bytes) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    if (d.reads++ == d.failReadAt)
        return false;
    MemFile& f = FileOf(h);
    if (offset > f.data.size() || bytes > f.data.size() - offset)
        return false;
    std::memcpy(data, f.data.data() + offset, bytes);
    return true;
}

inline bool MemWrite(uintptr_t h, uint64_t offset, const void* data, uint32_t bytes) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    MemFile& f = FileOf(h);
    if (d.Mutate(f))
        return false;
    if (f.data.size() < offset + bytes)
        f.data.resize(offset + bytes);
    std::memcpy(f.data.data() + offset, data, bytes);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    f.pending.push_back({false, offset, Bytes(p, p + bytes)});
    return true;
}

inline bool MemSync(uintptr_t h) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    MemFile& f = FileOf(h);
    if (d.Mutate(f))
        return false;
    f.durable = f.data;
    f.pending.clear();
    return true;
}

inline bool MemTruncate(uintptr_t h, uint64_t size) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    MemFile& f = FileOf(h);
    if (d.Mutate(f))
        return false;
    f.data.resize(size);
    f.pending.push_back({true, size, {}});
    return true;
}

inline void MemClose(uintptr_t) {}

inline uint32_t MemRemove(const char* path) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    return d.files.erase(path) ? FILE_SUCCESS : FILE_ERROR_NOT_FOUND;
}

inline const ExeDiskProcs& MemDiskProcs() {
    static const ExeDiskProcs procs = {
        .open = MemOpen,
        .read = MemRead,
        .write = MemWrite,
        .sync = MemSync,
        .truncate = MemTruncate,
        .close = MemClose,
        .remove = MemRemove,
    };
    return procs;
}

// Puts a durable file on the in-memory disk.
inline void SetFile(const std::string& path, const Bytes& image) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    MemFile& f = d.files[path];
    f.data = image;
    f.durable = image;
    f.pending.clear();
}

inline Bytes GetFile(const std::string& path) {
    MemDisk& d = Disk();
    std::lock_guard<std::mutex> g(d.mutex);
    return d.files[path].data;
}

// ---------------------------------------------------------------------------------------------
// Executor driven by the test: requests wait until the test performs them, in order.

struct ManualExecutor {
    std::mutex mutex;
    std::deque<ExeIoRequest*> queue;

    static ManualExecutor& Get() {
        static ManualExecutor e;
        return e;
    }
    static void Submit(ExeIoRequest* r) {
        ManualExecutor& e = Get();
        std::lock_guard<std::mutex> g(e.mutex);
        e.queue.push_back(r);
    }
    size_t Pending() {
        std::lock_guard<std::mutex> g(mutex);
        return queue.size();
    }
    // Performs and completes the oldest request; false when none is queued.
    bool RunOne() {
        ExeIoRequest* r;
        {
            std::lock_guard<std::mutex> g(mutex);
            if (queue.empty())
                return false;
            r = queue.front();
            queue.pop_front();
        }
        ExeIoPerform(r);
        ExeIoComplete(r);
        return true;
    }
    void RunAll() {
        while (RunOne()) {
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Image writer: lays out records at given places, little-endian, with zlib's CRC-32.

struct ImageWriter {
    Bytes image;

    void Reserve(uint64_t size) {
        if (image.size() < size)
            image.resize(size);
    }
    void Put8(uint64_t at, uint8_t v) {
        Reserve(at + 1);
        image[at] = v;
    }
    void Put16(uint64_t at, uint16_t v) {
        Put8(at, uint8_t(v));
        Put8(at + 1, uint8_t(v >> 8));
    }
    void Put32(uint64_t at, uint32_t v) {
        Put16(at, uint16_t(v));
        Put16(at + 2, uint16_t(v >> 16));
    }
    void Put64(uint64_t at, uint64_t v) {
        Put32(at, uint32_t(v));
        Put32(at + 4, uint32_t(v >> 32));
    }
    void PutBytes(uint64_t at, const void* data, size_t bytes) {
        Reserve(at + bytes);
        std::memcpy(image.data() + at, data, bytes);
    }
    void Header(uint64_t mftOffset, uint32_t mftBytes, uint32_t flags, uint32_t blockSize = 512) {
        Put32(0, 0x1A434833); // '3' 'H' 'C' 0x1A
        Put32(4, 32);
        Put32(8, blockSize);
        Put32(12, Crc(image.data(), 12));
        Put64(16, mftOffset);
        Put32(24, mftBytes);
        Put32(28, flags);
    }
    void Descriptor(uint64_t mft, uint32_t sequence, uint32_t count) {
        Put32(mft + 0, 0x1A74664D);
        Put32(mft + 4, sequence);
        Put32(mft + 8, 0);
        Put32(mft + 12, count);
        Put64(mft + 16, 0);
        Reserve(mft + uint64_t(count) * 24);
    }
    void Entry(uint64_t mft, uint32_t index, uint64_t offset, uint32_t size, uint16_t extra,
               uint8_t flags, uint8_t stream, uint32_t next, uint32_t crc) {
        const uint64_t at = mft + uint64_t(index) * 24;
        Put64(at, offset);
        Put32(at + 8, size);
        Put16(at + 12, extra);
        Put8(at + 14, flags);
        Put8(at + 15, stream);
        Put32(at + 16, next);
        Put32(at + 20, crc);
    }
    // Entries 1 and 3 of a table of `count` entries at `mft`, and its checksum.
    void SealTable(uint64_t mft, uint32_t count) {
        Entry(mft, 1, 0, 32, 0, 3, 0, 0, 0);
        const uint32_t bytes = count * 24;
        uLong crc = crc32(0, image.data() + mft, 72);
        crc = crc32(crc, image.data() + mft + 96, bytes - 96);
        Entry(mft, 3, mft, bytes, 0, 3, 0, 0, uint32_t(crc));
    }
    // A directory of (id, index) records at `at`, and entry 2 of the table at `mft` naming it.
    void Directory(uint64_t mft, uint64_t at,
                   const std::vector<std::pair<uint32_t, uint32_t>>& recs) {
        for (size_t i = 0; i < recs.size(); ++i) {
            Put32(at + i * 8, recs[i].first);
            Put32(at + i * 8 + 4, recs[i].second);
        }
        const uint32_t bytes = uint32_t(recs.size() * 8);
        Entry(mft, 2, bytes ? at : 0, bytes, 0, 3, 0, 0, bytes ? Crc(image.data() + at, bytes) : 0);
    }
};

// ---------------------------------------------------------------------------------------------
// Model of an archive's contents

struct Model {
    std::map<uint32_t, uint32_t> ids;                         // id -> file key
    std::map<uint32_t, std::map<uint8_t, std::string>> files; // key -> stream -> data
    uint32_t nextKey = 1;

    void Write(uint32_t id, uint8_t stream, const std::string& data) {
        auto it = ids.find(id);
        if (it == ids.end())
            it = ids.emplace(id, nextKey++).first;
        files[it->second][stream] = data;
    }
    void Drop(uint32_t id) {
        const uint32_t key = ids.at(id);
        ids.erase(id);
        for (const auto& [other, k] : ids)
            if (k == key)
                return;
        files.erase(key);
    }
    bool Link(uint32_t newId, uint32_t existing) {
        auto it = ids.find(existing);
        if (it == ids.end())
            return false;
        if (newId == existing)
            return true;
        const uint32_t key = it->second;
        if (ids.count(newId))
            Drop(newId);
        ids[newId] = key;
        return true;
    }
    bool Delete(uint32_t id) {
        if (!ids.count(id))
            return false;
        Drop(id);
        return true;
    }
    // Canonical form: id -> stream -> data, with linked ids repeated.
    std::map<uint32_t, std::map<uint8_t, std::string>> View() const {
        std::map<uint32_t, std::map<uint8_t, std::string>> view;
        for (const auto& [id, key] : ids)
            view[id] = files.at(key);
        return view;
    }
};

using View = std::map<uint32_t, std::map<uint8_t, std::string>>;

// Reads what an archive holds for the given ids and streams.
inline View ReadView(CExeArchive* arc, const std::vector<uint32_t>& idUniverse,
                     const std::vector<uint8_t>& streams) {
    View view;
    for (uint32_t id : idUniverse) {
        for (uint8_t s : streams) {
            if (!ExeArchiveFileExists(arc, id, s))
                continue;
            uintptr_t opened = 0;
            ExeArchiveOpenFile(arc, id, s, EXE_OPEN_READ, &opened);
            uint32_t bytes = 0;
            void* data = ExeArchiveLockFile(arc, id, s, &bytes);
            view[id][s] = std::string(static_cast<const char*>(data), bytes);
            ExeFileUnlock(data);
            ExeArchiveCloseFile(arc, id, s, &opened);
        }
    }
    return view;
}

inline std::string RandomData(std::mt19937& rng, uint32_t maxBytes) {
    std::uniform_int_distribution<uint32_t> len(0, maxBytes);
    const uint32_t n = len(rng);
    std::string s(n, '\0');
    const bool compressible = rng() & 1;
    for (uint32_t i = 0; i < n; ++i)
        s[i] = compressible ? char('a' + (i / 7 + rng() % 2) % 5) : char(rng());
    return s;
}

} // namespace archtest
