#include "map/cubemap/cubemap.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/map.h"
#include "map/chunk/mschunk.h"

namespace {

void CubeNullWarn() {
    static bool s_warned;
    if (!s_warned) {
        s_warned = true;
        LogMissingService("Cube maps: no renderer installed, no cube textures are made");
    }
}
uintptr_t CubeNullImage(uint32_t, const uint8_t*) {
    CubeNullWarn();
    return 0;
}
uintptr_t CubeNullSolid(uint32_t) {
    CubeNullWarn();
    return 0;
}
void CubeNullClose(uintptr_t) {}
const CubeMapGrProcs CUBE_NULL_GR = {
    .createFromImage = CubeNullImage, .createSolid = CubeNullSolid, .close = CubeNullClose};
const CubeMapGrProcs* s_cubeGr = &CUBE_NULL_GR;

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
        e.texture = s_cubeGr->createFromImage(length, r->p);
        if (!e.texture) {
            LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
            e.texture = s_cubeGr->createSolid(CUBEMAP_UNREADABLE_COLOR);
        }
        r->p += length;
        set->entries.Add(e);
    }
    return true;
}

} // namespace

void CubeMapSetGrProcs(const CubeMapGrProcs* procs) {
    s_cubeGr = procs ? procs : &CUBE_NULL_GR;
}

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
    if (!CubeReadEntries(&r, set) || !r.U8(&tag) || tag != 255) {
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}

void CubeMapDestroy(MapCubeMap* set) {
    if (!set)
        return;
    for (uint32_t i = 0; i < set->entries.Count(); ++i)
        if (set->entries[i].texture)
            s_cubeGr->close(set->entries[i].texture);
    if (set->fallback)
        s_cubeGr->close(set->fallback);
    delete set;
}

uintptr_t CubeMapGetForPoint(MapCubeMap* set, const float point[3]) {
    ASSERT(set);
    const CubeMapEntry* best = nullptr;
    double bestDistance = 0;
    for (uint32_t i = 0; i < set->entries.Count(); ++i) {
        const CubeMapEntry& e = set->entries[i];
        const double dx = double(e.x) - point[0], dy = double(e.y) - point[1],
                     dz = double(e.z) - point[2];
        const double d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestDistance || !(bestDistance == bestDistance)) {
            best = &e;
            bestDistance = d;
        }
    }
    if (best)
        return best->texture;
    if (!set->fallbackMade) {
        set->fallbackMade = true;
        set->fallback = s_cubeGr->createSolid(CUBEMAP_FALLBACK_COLOR);
    }
    return set->fallback;
}

uintptr_t CubeMapGetByIndex(const MapCubeMap* set, uint32_t index) {
    if (!set || index != 1 || !set->entries.Count())
        return 0;
    const CubeMapEntry& first = set->entries[0];
    return (first.flags & 1) ? first.texture : 0;
}

uintptr_t MapGetNearestCubeMapTexture(const float point[3]) {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return map->cubeMap ? CubeMapGetForPoint(map->cubeMap, point) : 0;
}
