// Zones chunks from map files: a stored chunk expanded and an expanded chunk read, then the zone
// map moved around a camera that the input places, with a filler that stores placements in
// every cell or with the zones' own population over a flat terrain (and the placements of the
// whole map collected), so that hostile definitions, polygons and map rectangles run through
// the zones.
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void FuzzZonesFill(MapZones* z, uint32_t level, int32_t cx, int32_t cy, uintptr_t) {
    if (!level || (cx ^ cy) & 1)
        return;
    ZoneProp p;
    p.mipLevel = uint8_t(level);
    p.position = Coord3f{float(cx) * ZoneCellSize(level), float(cy) * ZoneCellSize(level), 0};
    const bool slots[ZONE_SLOTS_PER_CHUNK] = {true, false, false, false, false};
    ZonesStoreCell(z, level, cx, cy, 1, &p, slots);
    ZoneProp* first;
    uint32_t mask;
    ZonesReadCell(z, level, cx, cy, &first, &mask);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t form = in.U8();
    const float fx = float(in.U8()) / 255.0f, fy = float(in.U8()) / 255.0f;
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    const float rect[4] = {-6144, -6144, 6144, 6144};
    CArray<uint8_t> expanded;
    const uint8_t* chunk = payload;
    uint32_t length = uint32_t(bytes);
    if (form & 1) {
        if (!ZonesExpand(rect, 0, length, payload, &expanded))
            return 0;
        chunk = expanded.Ptr();
        length = expanded.Count();
    }
    const char16_t deps[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0";
    MapZones* z = ZonesCreateFromData(rect, 0, length, chunk, deps);
    if (!z)
        return 0;
    // Form bit 1: the zones' own population, on flat ground.
    MapTerrain* terrain = nullptr;
    if (form & 2) {
        terrain = TerrainCreate(TerrainRect{rect[0], rect[1], rect[2], rect[3]}, 0);
        ZonesSetTerrain(z, reinterpret_cast<uintptr_t>(terrain));
        CArray<ZonePlacement> placements;
        ZonesGetPlacements(z, 1 + (form >> 2) % 4, (form & 16) != 0, &placements);
    } else {
        ZonesSetCellProcs(z, ZoneCellProcs{
                                 .populate = FuzzZonesFill,
                                 .buildCluster = nullptr,
                                 .user = 0,
                             });
    }
    std::vector<uint32_t> found;
    for (int frame = 0; frame < 3; ++frame) {
        const Coord3f camera{-7000 + 14000 * fx + 500.0f * float(frame), 7000 - 14000 * fy, 0};
        ZonesUpdate(z, camera, Coord3f{camera.x + 100, camera.y, 0}, nullptr);
        std::vector<ZonePropStep> props;
        ZonesPrepareRender(z, 0, 0.016f, 1.0f, uint32_t(frame), &props);
        for (const ZonePropStep& p : props)
            ZonesFadeProp(z, p.prop, 0.016f, ZonesPropMayHide(z, p.prop));
        ZonesPrepareRender(z, 1, 0.016f, 1.0f, uint32_t(frame), &props);
        ZonesFindAt(z, Coord2f{camera.x, camera.y}, &found);
        for (const Zone& zone : z->zones) {
            ZoneCellCoverage(z, zone, uint32_t(frame), int32_t(camera.x / 96), 0);
            ZoneDiscInside(z, zone, Coord2f{camera.x, camera.y}, 50);
        }
    }
    ZonesDestroy(z);
    if (terrain)
        TerrainDestroy(terrain);
    return 0;
}
