// Stored model containers: the expansion of a compact container into its full form, as the
// download pipeline runs it (the streams are written to an archive on an in-memory disk), then
// the parsers of the full chunks it wrote.
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "base/util/riff.h"
#include "model/mdlbloat.h"
#include "model/mdlfile.h"
#include "fuzz_input.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Expands a stored container under one fixed file id, reads the resulting stream back through the
// archive and runs the full-form parsers on it. The archive is opened on the first input and kept
// for later ones. The expansion's results are not checked here: a stream that cannot be opened is
// skipped.
constexpr uint32_t MODEL_ID = 0x345;

HArchive s_archive = nullptr;

void ParseFull(const uint8_t* data, uint32_t bytes) {
    HRiff riff = RiffOpen(0, bytes, data);
    if (!riff)
        return;
    uint32_t namesBytes = 0, geoBytes = 0, skelBytes = 0;
    MdlNameList names;
    // Names come first because their count is an argument of the geometry parser; without a names
    // chunk the list stays as constructed.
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
        // This reads the chunk's bytes again, so it has to run before the unlock.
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
        // The container is opened directly on the locked bytes, so the lock is held until
        // ParseFull has closed it.
        ParseFull(static_cast<const uint8_t*>(data), bytes);
        FileUnlock(f, data);
    }
    HandleClose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!s_archive) {
        // The in-memory disk has to be installed before the archive path that lies on it is
        // opened.
        ExeDiskInstall(&archtest::MemDiskProcs());
        s_archive = ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        FileSetDefaultArchive(s_archive);
    }
    qvfuzz::Input in(data, size);
    const uint32_t arg = in.U8();
    size_t bytes = 0;
    const uint8_t* rest = in.Rest(&bytes);
    // An exact-size copy, so that reads past the container's end can be caught.
    const std::vector<uint8_t> container(rest, rest + bytes);
    static const uint8_t s_none = 0;
    const uint8_t* p = container.empty() ? &s_none : container.data();
    const uint32_t count = uint32_t(container.size());
    if (arg & 1) {
        // Step by step: a type-5 model needs a second call.
        ModelBloatState* state = nullptr;
        ModelBloatFile(MODEL_ID, count, p, &state);
        // Made only when the first call leaves a state behind, and handed that same state to
        // continue from.
        if (state)
            ModelBloatFile(MODEL_ID, count, p, &state);
    } else {
        ModelBloatFile(MODEL_ID, count, p, nullptr);
    }
    ReadStream(2);
    // Without this, an input whose expansion writes nothing could parse the stream of the input
    // before it.
    ArchiveDeleteFile(s_archive, MODEL_ID);
    return 0;
}
