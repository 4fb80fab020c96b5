// Model files: the expansion of a stored (compact) model container into its full form, as the
// download pipeline runs it, then the parsers of the full chunks it wrote; and each parser and
// expander on its own, so that hostile full chunks reach them too.
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/services/exefile.h"
#include "base/services/file.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlcloth.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlgeomx.h"
#include "fuzz_input.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t MODEL_ID = 0x345;

HArchive s_archive = nullptr;

void ParseFull(const uint8_t* data, uint32_t bytes) {
    HRiff riff = RiffOpen(0, bytes, data);
    if (!riff)
        return;
    uint32_t namesBytes = 0, geoBytes = 0, skelBytes = 0;
    MdlNameList names;
    if (const void* list = RiffChunkLock(riff, MODEL_CHUNK_TEXTURE_NAMES, &namesBytes)) {
        MdlNameListParse(list, namesBytes, &names);
        RiffChunkUnlock(riff, MODEL_CHUNK_TEXTURE_NAMES);
    }
    if (const void* geo = RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &geoBytes)) {
        MdlGeometryFile out;
        MdlParseGeometry(geo, geoBytes, names.Count(), &out);
        RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
    }
    if (const void* skel = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &skelBytes)) {
        MdlSkeletonFile out;
        if (MdlParseSkeleton(skel, skelBytes, &out) == MDL_LOAD_OK)
            MdlSkeletonIsAnimated(skel, out);
        RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
    }
    HandleClose(riff);
}

void ReadStream(uint8_t stream) {
    HFile f = FileOpenById(nullptr, MODEL_ID, stream, FILE_OPEN_READ, nullptr);
    if (!f)
        return;
    uint32_t bytes = 0;
    void* data = FileLock(f, &bytes);
    if (data) {
        ParseFull(static_cast<const uint8_t*>(data), bytes);
        FileUnlock(f, data);
    }
    HandleClose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!s_archive) {
        ExeSetDiskProcs(&archtest::MemDiskProcs());
        s_archive = ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        FileSetDefaultArchive(s_archive);
    }
    qvfuzz::Input in(data, size);
    const uint32_t mode = in.U8();
    const uint32_t arg = in.U8();
    size_t bytes = 0;
    const uint8_t* rest = in.Rest(&bytes);
    // A copy of exactly the chunk's size, so the parsers' reads past it are caught.
    const std::vector<uint8_t> chunk(rest, rest + bytes);
    static const uint8_t s_none = 0;
    const uint8_t* p = chunk.empty() ? &s_none : chunk.data();
    const uint32_t count = uint32_t(chunk.size());
    // The expansion writes compressed streams to the archive, which costs a hundred parses: one
    // mode value in 32 takes that path, the others go to the parsers.
    switch (mode % 32 < 8 ? mode % 32 : 1 + mode % 32 % 7) {
    case 0: {
        if (arg & 1) {
            ModelBloatState* state = nullptr;
            ModelBloatFile(MODEL_ID, count, p, &state);
            if (state)
                ModelBloatFile(MODEL_ID, count, p, &state);
        } else {
            ModelBloatFile(MODEL_ID, count, p, nullptr);
        }
        ReadStream(2);
        ArchiveDeleteFile(s_archive, MODEL_ID);
        break;
    }
    case 1:
    case 2: {
        MdlGeometryFile out;
        MdlParseGeometry(p, count, arg, &out);
        break;
    }
    case 3:
    case 4: {
        MdlSkeletonFile out;
        if (MdlParseSkeleton(p, count, &out) == MDL_LOAD_OK)
            MdlSkeletonIsAnimated(p, out);
        break;
    }
    case 5: {
        CArray<uint8_t> full;
        uint32_t classFlags = 0;
        if (MdlDecompExpandGeometry(p, p + count, &full, &classFlags)) {
            MdlGeometryFile out;
            MdlParseGeometry(full.Ptr(), full.Count(), arg, &out);
        }
        break;
    }
    default: {
        CArray<uint8_t> full;
        MdlDecompExpandCloths(p, count, arg & 7, &full);
        break;
    }
    }
    return 0;
}
