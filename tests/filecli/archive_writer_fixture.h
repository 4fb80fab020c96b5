// A scratch archive on disk for the file client's archive writer, with helpers that put and
// read entries directly, and expansion procedures that record what the writer hands them.
#pragma once

#include "base/compress/compress.h"
#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "net/filecli/fcarchive.h"
#include "net/filecli/filecli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fcwriter {

using Bytes = std::vector<uint8_t>;

// Data whose first byte says how the recording expansion treats it.
constexpr uint8_t KIND_PLAIN = 'P';
constexpr uint8_t KIND_DEFERRABLE = 'D';
constexpr uint8_t KIND_INTERACTIVE = 'I';

struct Expansion {
    uint32_t fileId;
    bool stepwise; // handed a state pointer
};

// Writes stream `stream` of an archive entry and links more ids to it.
inline void PutEntry(CExeArchive* arc, uint32_t fileId, const Bytes& data,
                     std::initializer_list<uint32_t> links = {}, uint8_t stream = 0) {
    uintptr_t opened = 0;
    ExeArchiveWriteFile(arc, fileId, stream, data.data(), uint32_t(data.size()), 0, &opened);
    ExeArchiveCloseFile(arc, fileId, stream, &opened);
    for (uint32_t id : links)
        ASSERT_TRUE(ExeArchiveLinkFile(arc, id, fileId));
}

// The bytes of a stream; empty when it does not open.
inline Bytes GetEntry(CExeArchive* arc, uint32_t fileId, uint8_t stream = 0) {
    uintptr_t opened = 0;
    if (!ExeArchiveOpenFile(arc, fileId, stream, EXE_OPEN_READ, &opened))
        return Bytes{};
    uint32_t bytes = 0;
    void* data = ExeArchiveLockFile(arc, fileId, stream, &bytes);
    const auto* p = static_cast<const uint8_t*>(data);
    Bytes out(p, p + bytes);
    ExeFileUnlock(data);
    ExeArchiveCloseFile(arc, fileId, stream, &opened);
    return out;
}

// What the recording expansion saw, in order; it writes the data as it is.
struct Recorder {
    static inline std::mutex lock;
    static inline std::vector<Expansion> seen;
    static uint32_t GetFlags(uint32_t bytes, const void* data) {
        const uint8_t kind = bytes ? *static_cast<const uint8_t*>(data) : 0;
        if (kind == KIND_DEFERRABLE)
            return FC_BLOAT_DEFERRABLE;
        if (kind == KIND_INTERACTIVE)
            return FC_BLOAT_INTERACTIVE | FC_BLOAT_DEFERRABLE;
        return 0;
    }
    static void Bloat(uint32_t fileId, uint32_t, const void*, bool* failed, CArray<uint8_t>*,
                      void** state) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back({fileId, state != nullptr});
        *failed = false;
    }
    static std::vector<uint32_t> Ids() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<uint32_t> ids;
        for (const Expansion& e : seen)
            ids.push_back(e.fileId);
        return ids;
    }
};
inline constexpr FcBloatProcs s_recorderProcs = {
    .getFlags = Recorder::GetFlags,
    .bloat = Recorder::Bloat,
};

// A new archive in a fresh folder under /tmp (the folder's name goes to *folder); null when
// either cannot be made.
inline HANDLE OpenScratchArchive(const char* tag, std::string* folder) {
    std::string pattern = std::string("/tmp/qv-") + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return nullptr;
    *folder = pattern;
    const std::string path = *folder + "/data.qva";
    const std::u16string wide(path.begin(), path.end());
    return ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
}

class ArchiveWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_archive = OpenScratchArchive("fcarchive-test", &m_folder);
        ASSERT_NE(m_archive, nullptr);
        m_arc = static_cast<CExeArchive*>(FileGetImpl(m_archive));
        Recorder::seen.clear();
        FcArchiveSetBloatProcs(&s_recorderProcs);
    }
    void TearDown() override {
        // Also drops the requests that refused files made.
        if (m_started)
            FcShutdown();
        FcArchiveSetBloatProcs(nullptr);
        m_arc = nullptr;
        HandleCloseSafe(m_archive);
        EXPECT_EQ(std::system(("rm -rf '" + m_folder + "'").c_str()), 0);
    }

    void Start() {
        FcArchiveStartup(m_archive, nullptr);
        m_started = true;
    }
    // Asks for a file and hands it its data at once, compressed as the server sends it.
    void Arrive(uint32_t priority, uint32_t fileId, const Bytes& data) {
        uint32_t deltaBase = 0, pending = 0;
        ASSERT_EQ(FcArchiveQuery(priority, fileId, fileId, &deltaBase, &pending), 0u);
        Bytes packed(data.size() + 64);
        uint32_t packedBytes = 0;
        CmpCompress(packed.data(), &packedBytes, data.data(), uint32_t(data.size()), nullptr, 0, 0);
        void* copy = MemAlloc(packedBytes, 0, MEM_HERE);
        MemCopy(copy, packed.data(), packedBytes);
        const uint32_t check = FcArchiveCheckValue(fileId, data.data(), uint32_t(data.size()));
        ASSERT_TRUE(FcArchiveQueue(fileId, 0, check, uint32_t(data.size()), packedBytes, copy));
    }

    void Put(uint32_t fileId, const Bytes& data, std::initializer_list<uint32_t> links = {}) {
        PutEntry(m_arc, fileId, data, links);
    }
    Bytes Get(uint32_t fileId, uint8_t stream = 0) { return GetEntry(m_arc, fileId, stream); }
    std::pair<uint32_t, uint32_t> Range(uint32_t id) {
        uint32_t low = 0, high = 0;
        ExeArchiveGetIdRange(m_arc, id, &low, &high);
        return {low, high};
    }

    std::string m_folder;
    HArchive m_archive = nullptr;
    CExeArchive* m_arc = nullptr;
    bool m_started = false;
};

} // namespace fcwriter
