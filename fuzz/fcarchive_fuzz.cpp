// The file client's archive writer: hostile downloads (compressed against nothing or against an
// old version kept in the archive, with any check value and sizes) and hostile parked streams
// left by an earlier run, queued at any priority, lowered, deferred, worked, retired and finally
// forced out at shutdown, on an in-memory archive.
#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "fuzz_input.h"
#include "net/filecli/fcarchive.h"
#include "net/filecli/filecli.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t MAX_DATA = 2048;

void PutStream(CExeArchive* arc, uint32_t fileId, uint8_t stream, const uint8_t* p, size_t n) {
    uintptr_t opened = 0;
    ExeArchiveWriteFile(arc, fileId, stream, p, uint32_t(n), 0, &opened);
    ExeArchiveCloseFile(arc, fileId, stream, &opened);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        ExeDiskInstall(&archtest::MemDiskProcs());
        return true;
    }();
    (void)s_ready;
    archtest::Disk().Reset();
    HArchive archive =
        ArchiveOpen(u"/mem/fcarchive.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return 0;
    auto* arc = static_cast<CExeArchive*>(FileGetImpl(archive));
    FcArchiveStartup(archive, nullptr);
    qvfuzz::Input in(data, size);
    for (unsigned ops = 0; in.Left() && ops < 64; ++ops) {
        const uint32_t op = in.U8() % 7;
        const uint32_t fileId = 0x3000 + in.U8();
        // One version of a base is asked for at a time, as the request layer does with one
        // dependency table; old versions of it may lie in the archive.
        const uint32_t baseId = fileId;
        const uint32_t priority = in.U8() % FILECLI_NUM_PRIORITY;
        uint32_t deltaBase = 0, pending = 0;
        size_t n = 0;
        switch (op) {
        case 0: { // a parked stream left by an earlier run, then the request that finds it
            const uint8_t* p = in.Take(in.U16() % MAX_DATA, &n);
            PutStream(arc, fileId, FC_STREAM_SAVED, p, n);
            FcArchiveQuery(priority, fileId, baseId, &deltaBase, &pending);
            break;
        }
        case 1: { // a download of any sizes and check value
            const uint32_t outputBytes = in.U16() + 1;
            const uint32_t check = in.U32();
            const bool againstOld = in.U8() & 1;
            const uint8_t* p = in.Take(in.U16() % MAX_DATA + 1, &n);
            if (!n || FcArchiveQuery(priority, fileId, baseId, &deltaBase, &pending) || pending)
                break;
            void* copy = MemAlloc(n, 0, MEM_HERE);
            MemCopy(copy, p, n);
            FcArchiveQueue(fileId, againstOld ? deltaBase : 0, check, outputBytes, uint32_t(n),
                           copy);
            break;
        }
        case 2: { // an old version of the base, kept as a delta base
            const uint8_t* p = in.Take(in.U16() % MAX_DATA, &n);
            PutStream(arc, fileId | FC_OLD_ID, 0, p, n);
            break;
        }
        case 3:
            FcArchiveLowerAll();
            break;
        case 4:
            FcArchiveSetMode(priority + (fileId & 1), fileId & 2);
            break;
        case 5:
            FcArchiveRunForTest();
            break;
        default:
            FcArchiveRetireOld();
            break;
        }
    }
    FcArchiveSetMode(0, false);
    FcArchiveRunForTest();
    // Also ends the archive writer, forcing what is left into parked streams, and drops the
    // requests that refused files made.
    FcShutdown();
    HandleClose(archive);
    return 0;
}
