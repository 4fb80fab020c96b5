/*
 * Supplies the props expansion with collision outlines read from model files. The reader checks
 * that an archived file exists, loads its collision data, and decodes the little-endian records
 * into vertices and one radius. The install and reset functions set and clear the record through
 * which the props code reaches it.
 */
#include "main/seams_props.h"

#include "base/rtl/bytes.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "map/props/props.h"
#include "model/mdlcollide.h"

namespace {

// The outline vertices (16-byte path points) and the radius of the first bound of kind 0, else
// of the last bound, of a model's collision data.
PropOutlineResult PropSeamReadOutline(const std::u16string& fileName,
                                      std::vector<PropOutlineVertex>* vertices, float* radius) {
    *radius = 0;
    uint8_t stream = 0;
    // Only names that are archive references get this check, which tells a missing file from a
    // model without collision data; ordinary paths go straight to the loader.
    if (const uint32_t fileId = ExtractArchiveFileId(fileName.c_str(), &stream)) {
        if (!FileHasDefaultArchive() || !ArchiveFileExists(nullptr, fileId, stream)) {
            LogMsg(LOG_ERROR, "Prop FileExists: %08x", fileId);
            return PROP_OUTLINE_MISSING_FILE;
        }
    }
    uint32_t error = 0;
    HFile file = ModelLoadCollisionData(fileName.c_str(), &error);
    if (!file)
        return PROP_OUTLINE_NONE;
    uint32_t classValue = 0, classFlags = 0;
    CArray<uint8_t> points, bounds;
    const bool read = ModelReadCollisionData(file, &classValue, &classFlags, &points, &bounds);
    HandleClose(file);
    if (!read)
        return PROP_OUTLINE_NONE;
    // A trailing piece shorter than 16 bytes is ignored: 40 bytes give two vertices. They are
    // appended, so the caller clears the vector first if it wants only these.
    for (uint32_t at = 0; at + 16 <= points.Count(); at += 16) {
        const uint8_t* p = points.Ptr() + at;
        PropOutlineVertex v;
        v.pathMap = p[0];
        v.flags = p[1];
        v.pair = p[2];
        v.otherPathMap = p[3];
        v.x = ByteLoadLeF32(p + 4);
        v.y = ByteLoadLeF32(p + 8);
        v.z = ByteLoadLeF32(p + 12);
        vertices->push_back(v);
    }
    bool found = false;
    // Kinds 2, 0, 0 with radii 99, 25, 7 stop at 25; kinds 2, 1 with radii 99, 4 end with 4.
    // Without bounds the radius stays 0.
    for (uint32_t at = 0; !found && at + 16 <= bounds.Count(); at += 16) {
        *radius = ByteLoadLeF32(bounds.Ptr() + at + 4);
        found = ByteLoadLe32(bounds.Ptr() + at) == 0;
    }
    return PROP_OUTLINE_READ;
}

const PropBloatServices s_propBloatSeam = {.readOutline = PropSeamReadOutline};

} // namespace

void InstallPropBloatServices() {
    PropsSetBloatServices(&s_propBloatSeam);
}
void ResetPropBloatServices() {
    PropsSetBloatServices(nullptr);
}
const PropBloatServices& PropBloatSeam() {
    return s_propBloatSeam;
}
