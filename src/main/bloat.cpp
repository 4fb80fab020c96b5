#include "main/bloat.h"

#include "base/rtl/log.h"
#include "gr/teximage.h"
#include "map/map.h"
#include "model/mdlbloat.h"

#include <cstring>

namespace {

uint32_t GetFlags(uint32_t bytes, const void* data) {
    return FcArchiveGetFileType(bytes, data) == FC_FILE_MAP
               ? FC_BLOAT_INTERACTIVE | FC_BLOAT_DEFERRABLE
               : 0;
}

void Bloat(uint32_t fileId, uint32_t bytes, const void* data, bool* failed,
           CArray<uint8_t>* newData, void** state) {
    const uint32_t type = FcArchiveGetFileType(bytes, data);
    bool ok = true;
    switch (type) {
    case FC_FILE_PLAIN:
    case FC_FILE_CONTAINER:
        return;
    case FC_FILE_TEXTURE: {
        auto** job = reinterpret_cast<ImgHtexJob**>(state);
        const uint32_t result = GrImageDecodeHtex(bytes, data, newData, job);
        if (job && *job)
            return; // more steps follow
        ok = result != 0;
        break;
    }
    case FC_FILE_MODEL:
    case FC_FILE_MODEL2: {
        auto** model = reinterpret_cast<ModelBloatState**>(state);
        ok = ModelBloatFile(fileId, bytes, data, model) != 0;
        if (model && *model)
            return;
        break;
    }
    case FC_FILE_MAP:
        // The map writes its expanded form into stream 1 itself; stream 0 keeps the download.
        ok = MapBloatFile(fileId, bytes, data, nullptr, 0);
        break;
    case FC_FILE_TERRAIN_TEXTURE:
        ok = MapBloatTerrainTexture(bytes, data, newData);
        // The tile reader says nothing of a bad image; the file is fetched again.
        if (!ok)
            LogMsg(LOG_ERROR, "File %#x: terrain texture could not be expanded", fileId);
        break;
    default:
        // Content that must never reach a client is refused as a bad download, not a crash.
        LogMsg(LOG_ERROR, "File %#x: %s", fileId,
               type == FC_FILE_SERVER_MAP ? "Server map" : "Invalid riff type");
        ok = false;
        break;
    }
    if (!ok) {
        *failed = true;
        return;
    }
    const uint32_t out = newData->Count();
    if (out && (out < bytes || std::memcmp(newData->Ptr(), data, bytes) != 0))
        LogMsg(LOG_ERROR, "Bloating mismatch %#x type %u", fileId, type);
}

constexpr FcBloatProcs s_procs = {
    .getFlags = GetFlags,
    .bloat = Bloat,
};

} // namespace

const FcBloatProcs* MainBloatProcs() {
    return &s_procs;
}
