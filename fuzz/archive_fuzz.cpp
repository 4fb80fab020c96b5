// Data archive images on an in-memory disk: opened for reading and read through, then opened
// for writing (which repairs what it must) and changed, as the program does with a damaged
// archive it finds on disk.
#include "base/rtl/array.h"
#include "base/util/archive.h"
#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr const char16_t* kPath = u"/mem/fuzz.qv";
constexpr const char* kPathUtf8 = "/mem/fuzz.qv";

void ReadEverything(CExeArchive* arc) {
    CArray<ArchiveFileRecord> records;
    ExeArchiveGetFiles(arc, &records);
    // Ids near those a small archive uses, the temporary range and the edges of the id space.
    static const uint32_t s_ids[] = {
        1, 2, 3, 4, 5, 6, 7, 8, 16, 255, 0x7FFFFFFF, FILE_ID_TEMPORARY | 1, 0xFFFFFFFF};
    for (uint32_t id : s_ids)
        for (uint32_t stream = 0; stream < 16; ++stream) {
            if (!ExeArchiveFileExists(arc, id, uint8_t(stream)))
                continue;
            uintptr_t opened = 0;
            ExeArchiveOpenFile(arc, id, uint8_t(stream), EXE_OPEN_READ, &opened);
            uint32_t bytes = 0;
            void* data = ExeArchiveLockFile(arc, id, uint8_t(stream), &bytes);
            ExeFileUnlock(data);
            ExeArchiveCloseFile(arc, id, uint8_t(stream), &opened);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        ExeDiskInstall(&archtest::MemDiskProcs());
        return true;
    }();
    (void)s_ready;
    const archtest::Bytes image(data, data + size);
    archtest::Disk().Reset();
    archtest::SetFile(kPathUtf8, image);
    if (CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, nullptr)) {
        ReadEverything(arc);
        ExeArchiveRelease(arc);
    }
    archtest::SetFile(kPathUtf8, image);
    if (CExeArchive* arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, nullptr)) {
        ReadEverything(arc);
        uintptr_t opened = 0;
        static const char s_text[] = "written after opening";
        // Stored or compressed, by the length of the image: the compressor sets up tables of
        // its own on every call, which cost more than the rest of a run (it has its own target).
        ExeArchiveWriteFile(arc, 2, 0, s_text, sizeof(s_text),
                            (size & 1) ? 0u : uint32_t(EXE_WRITE_STORED), &opened);
        ExeArchiveCloseFile(arc, 2, 0, &opened);
        ExeArchiveDeleteFile(arc, 1);
        ExeArchiveRelease(arc);
    }
    return 0;
}
