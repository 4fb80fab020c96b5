/*
 * Passes the map's drawing calls on to a replaceable record of function pointers, so map code can
 * present a frame, make debug models and release drawings without calling the renderer directly.
 * Each public function fetches the current record from s_mapDraw when it is called, so an install
 * takes effect from the next call on. Until a record is installed the null record answers: it
 * returns 0 for a model, ignores releases and reports the missing service.
 */
#include "map/mapdrawing.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/mapdata.h"

#include <atomic>

namespace {

std::atomic<bool> s_mapNoDrawLogged;

// The null calls that warn share this one flag, so whichever comes first uses up the single log
// line.
void MapDrawNullWarn() {
    if (UpcallFirstMiss(&s_mapNoDrawLogged))
        LogMissingService("Map: no renderer installed (nothing drawn)");
}
void MapDrawNullPresent() {
    MapDrawNullWarn();
}
// 0 means no handle and MapGrClose ignores it, so a caller can close this result without testing
// it.
uintptr_t MapDrawNullDebugModel(uint32_t, const Coord3f*, uint32_t, const uint16_t*, uint32_t) {
    MapDrawNullWarn();
    return 0;
}
// This record hands out no handle but 0, so there is nothing to close and nothing to report.
void MapDrawNullClose(uintptr_t) {}
void MapDrawNullReleaseFireworks(FireworksDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseLights(MapLightsDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseShore(ShoreDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseSky(SkyDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseEnvLights(EnvLightsDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseVisDebug(MapVisDebugDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseOverlays(MapOverlaySet*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseWater(WaterDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseZones(ZonesDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseProps(PropsDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseTerrain(TerrainDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseCubeMaps(CubeMapDrawing*) {
    MapDrawNullWarn();
}
void MapDrawNullReleaseEnvOutput(EnvOutputDrawing*) {
    MapDrawNullWarn();
}

// Every slot must be filled: the functions below call through the record without testing the
// pointer, and a slot left out here would be null.
constexpr MapDrawProcs MAP_NULL_DRAW = {
    .present = MapDrawNullPresent,
    .debugModelCreate = MapDrawNullDebugModel,
    .close = MapDrawNullClose,
    .releaseFireworks = MapDrawNullReleaseFireworks,
    .releaseLights = MapDrawNullReleaseLights,
    .releaseShore = MapDrawNullReleaseShore,
    .releaseSky = MapDrawNullReleaseSky,
    .releaseEnvLights = MapDrawNullReleaseEnvLights,
    .releaseVisDebug = MapDrawNullReleaseVisDebug,
    .releaseOverlays = MapDrawNullReleaseOverlays,
    .releaseWater = MapDrawNullReleaseWater,
    .releaseZones = MapDrawNullReleaseZones,
    .releaseProps = MapDrawNullReleaseProps,
    .releaseTerrain = MapDrawNullReleaseTerrain,
    .releaseCubeMaps = MapDrawNullReleaseCubeMaps,
    .releaseEnvOutput = MapDrawNullReleaseEnvOutput,
};
// constinit puts the null record in place before dynamic initialisers run, so even a call during
// static start-up finds a record.
constinit CUpcall<MapDrawProcs> s_mapDraw(&MAP_NULL_DRAW);

} // namespace

void MapDrawInstall(const MapDrawProcs* procs) {
    s_mapDraw.Install(procs);
}

uintptr_t MapGrDebugModelCreate(uint32_t vertexCount, const Coord3f* positions, uint32_t indexCount,
                                const uint16_t* indices, uint32_t colour) {
    return s_mapDraw.Get().debugModelCreate(vertexCount, positions, indexCount, indices, colour);
}

void MapGrClose(uintptr_t handle) {
    if (handle)
        s_mapDraw.Get().close(handle);
}

// The null test keeps a show that never drew anything from logging a missing renderer under the
// default record. The releases below do the same, down to the cube maps.
void MapDrawReleaseFireworks(FireworksDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseFireworks(drawing);
}

void MapDrawReleaseLights(MapLightsDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseLights(drawing);
}

void MapDrawReleaseShore(ShoreDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseShore(drawing);
}

void MapDrawReleaseSky(SkyDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseSky(drawing);
}

void MapDrawReleaseEnvLights(EnvLightsDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseEnvLights(drawing);
}

void MapDrawReleaseVisDebug(MapVisDebugDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseVisDebug(drawing);
}

void MapDrawReleaseOverlays(MapOverlaySet* overlays) {
    if (overlays)
        s_mapDraw.Get().releaseOverlays(overlays);
}

void MapDrawReleaseWater(WaterDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseWater(drawing);
}

void MapDrawReleaseZones(ZonesDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseZones(drawing);
}

void MapDrawReleaseProps(PropsDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseProps(drawing);
}

void MapDrawReleaseTerrain(TerrainDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseTerrain(drawing);
}

void MapDrawReleaseCubeMaps(CubeMapDrawing* drawing) {
    if (drawing)
        s_mapDraw.Get().releaseCubeMaps(drawing);
}

// Null is passed on here, unlike in the other releases, because the record must also put fog, haze
// and screen effect to rest for an environment that drew nothing.
void MapDrawReleaseEnvOutput(EnvOutputDrawing* drawing) {
    s_mapDraw.Get().releaseEnvOutput(drawing);
}

void MapGrPresentOnce(MapData* map) {
    if (map->updateFlags & MAP_UPDATE_PRESENTED)
        return;
    s_mapDraw.Get().present();
    // Or-ing keeps the map's other update flags: 0x1 becomes 0x3, and the next call returns early.
    map->updateFlags |= MAP_UPDATE_PRESENTED;
}
