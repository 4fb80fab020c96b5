/*
 * Reads cube map entries from a chunk payload and answers which entry serves a point or an index.
 * Loading copies the images into one byte vector, and each entry refers to its part by offset and
 * length. CubeMapEntryImage turns these back into a pointer, and CubeMapDestroy also hands back
 * what the drawing attached to the set.
 */
#include "map/cubemap/cubemap.h"

#include "base/rtl/err.h"
#include "map/chunk/mschunk.h"
#include "map/mapdrawing.h"

namespace {

// Appends to the set as it goes, so after a false result it holds the entries read so far and the
// caller must destroy it.
bool CubeReadEntries(MsReader* r, MapCubeMap* set) {
    uint16_t count;
    if (!r->U16(&count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length;
        CubeMapEntry e{};
        if (!r->U32(&length) || !r->F32(&e.x) || !r->F32(&e.y) || !r->F32(&e.z) ||
            !r->U32(&e.flags) || r->Left() < length)
            return false;
        // The images are read out of the payload, so together they never outgrow it.
        e.image = uint32_t(set->images.size());
        // An offset stays valid when the vector moves its storage on a later insert, which a
        // pointer would not. Images of 2, 1 and 1 bytes start at 0, 2 and 3.
        e.imageBytes = length;
        set->images.insert(set->images.end(), r->p, r->p + length);
        r->p += length;
        set->entries.Add(e);
    }
    return true;
}

} // namespace

MapCubeMap* CubeMapCreate() {
    return new MapCubeMap;
}

MapCubeMap* CubeMapLoad(uint32_t bytes, const void* data, const char16_t*) {
    if (!data)
        return nullptr;
    MsReader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    uint32_t signature, version;
    uint8_t tag;
    if (!r.U32(&signature) || signature != CUBEMAP_SIGNATURE || !r.U32(&version) ||
        version != CUBEMAP_VERSION || !r.U8(&tag) || tag != 0)
        return nullptr;
    MapCubeMap* set = CubeMapCreate();
    // The closing tag 255 must follow the last image directly, which catches a count that does not
    // match the records.
    if (!CubeReadEntries(&r, set) || !r.U8(&tag) || tag != 255) {
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}

void CubeMapDestroy(MapCubeMap* set) {
    if (!set)
        return;
    MapDrawReleaseCubeMaps(set->drawing);
    delete set;
}

uint32_t CubeMapNearestEntry(const MapCubeMap* set, const float point[3]) {
    ASSERT(set);
    uint32_t best = CUBEMAP_NO_ENTRY;
    double bestDistance = 0;
    for (uint32_t i = 0; i < set->entries.Count(); ++i) {
        const CubeMapEntry& e = set->entries[i];
        const double dx = double(e.x) - point[0], dy = double(e.y) - point[1],
                     dz = double(e.z) - point[2];
        const double d = dx * dx + dy * dy + dz * dz;
        // The last test is true only when the best distance is NaN: such an entry gives way to the
        // next one, since no distance compares less than NaN. The strict comparison keeps the
        // earlier of two equal distances.
        if (best == CUBEMAP_NO_ENTRY || d < bestDistance || !(bestDistance == bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

uint32_t CubeMapIndexEntry(const MapCubeMap* set, uint32_t index) {
    if (!set || index != 1 || !set->entries.Count())
        return CUBEMAP_NO_ENTRY;
    return (set->entries[0].flags & 1) ? 0 : CUBEMAP_NO_ENTRY;
}

const uint8_t* CubeMapEntryImage(const MapCubeMap* set, uint32_t entry, uint32_t* bytes) {
    *bytes = 0;
    if (!set || entry >= set->entries.Count())
        return nullptr;
    const CubeMapEntry& e = set->entries[entry];
    *bytes = e.imageBytes;
    // Points into the set's own storage, so it must not be used after the set is destroyed.
    return set->images.data() + e.image;
}
