// The map's drawing (its passes, overlays and debug displays) lives above the renderer and the
// models, in the map drawing library. The map (its first present, the end of a fireworks
// show, the end of its light records and its environment, its shore, its visibility display,
// its water, zones, props and terrain, and its record) and the path display reach it through
// this one record, which the map drawing's start (MapDrawInit, a row of the assembly)
// installs; handles are opaque words (0 for none). The default shows nothing, makes and
// releases nothing and logs once.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

struct CubeMapDrawing;
struct EnvLightsDrawing;
struct EnvOutputDrawing;
struct FireworksDrawing;
struct MapData;
struct MapLightsDrawing;
struct MapVisDebugDrawing;
struct MapOverlaySet;
struct PropsDrawing;
struct ShoreDrawing;
struct SkyDrawing;
struct TerrainDrawing;
struct WaterDrawing;
struct ZonesDrawing;

// Update flags of the map record: bit 1 once the device has been presented.
constexpr uint32_t MAP_UPDATE_PRESENTED = 0x2;

// Installed by `MapDrawInit` (`mapdraw/maprender.cpp`); tests install their own. The default is
// `MAP_NULL_DRAW` in `mapdrawing.cpp`.
struct MapDrawProcs {
    // Shows the frame drawn so far.
    void (*present)();
    // One model of a position-only triangle list in the world transform, in one solid colour.
    uintptr_t (*debugModelCreate)(uint32_t vertexCount, const Coord3f* positions,
                                  uint32_t indexCount, const uint16_t* indices, uint32_t colour);
    void (*close)(uintptr_t handle);
    // Releases what the drawing made for a fireworks show (Fireworks::drawing) when the show
    // ends; the default releases nothing.
    void (*releaseFireworks)(FireworksDrawing* drawing);
    // Releases the renderer's lights of the map's light records (MapLight::drawing) when the
    // records go.
    void (*releaseLights)(MapLightsDrawing* drawing);
    // Releases the strips' models of the shore (MapShore::drawing) when the shore goes.
    void (*releaseShore)(ShoreDrawing* drawing);
    // Releases the sky's and the cloud layers' models (EnvScene::drawing) when the scene goes.
    void (*releaseSky)(SkyDrawing* drawing);
    // Releases the renderer's suns, camera light and their zones (EnvLights::drawing) when the
    // environment goes.
    void (*releaseEnvLights)(EnvLightsDrawing* drawing);
    // Releases the models of the visibility grid's debug display (MapVisGetDebugDrawing) when
    // the display is released.
    void (*releaseVisDebug)(MapVisDebugDrawing* drawing);
    // Releases the map record's overlay list (MapData::overlays), made above the map on first
    // use, when the record goes.
    void (*releaseOverlays)(MapOverlaySet* overlays);
    // Releases the water's textures, materials, programs and model (MapWater::drawing) when
    // the water goes.
    void (*releaseWater)(WaterDrawing* drawing);
    // Releases the ground cover's atlas, geometry and cluster models (MapZones::drawing) when
    // the zones go.
    void (*releaseZones)(ZonesDrawing* drawing);
    // Releases the props' models (MapProps::drawing) when the props go.
    void (*releaseProps)(PropsDrawing* drawing);
    // Releases the chunks' and the debug ridges' models of the terrain (MapTerrain::drawing)
    // when it goes.
    void (*releaseTerrain)(TerrainDrawing* drawing);
    // Releases the cube textures made for a set of cube maps (MapCubeMap::drawing) when it goes.
    void (*releaseCubeMaps)(CubeMapDrawing* drawing);
    // Puts the renderer's fog and haze and the screen effect to rest and releases what the
    // drawing kept of the environment's results (EnvOutput::drawing) as an environment goes;
    // called for every environment, drawn or not (null).
    void (*releaseEnvOutput)(EnvOutputDrawing* drawing);
};
// Null puts the default record back.
void MapDrawInstall(const MapDrawProcs* procs);

// For the debug displays of upper layers (the path display): the installed record's calls.
uintptr_t MapGrDebugModelCreate(uint32_t vertexCount, const Coord3f* positions, uint32_t indexCount,
                                const uint16_t* indices, uint32_t colour);
void MapGrClose(uintptr_t handle);
// For the fireworks show: the installed record's release of the show's drawing.
void MapDrawReleaseFireworks(FireworksDrawing* drawing);
// For the map's lights: the installed record's release of their renderer lights.
void MapDrawReleaseLights(MapLightsDrawing* drawing);
// For the shore: the installed record's release of its strips' models.
void MapDrawReleaseShore(ShoreDrawing* drawing);
// For the sky and the clouds: the installed record's release of their models.
void MapDrawReleaseSky(SkyDrawing* drawing);
// For the environment: the installed record's release of its renderer lights.
void MapDrawReleaseEnvLights(EnvLightsDrawing* drawing);
// For the visibility grid: the installed record's release of its debug display's models.
void MapDrawReleaseVisDebug(MapVisDebugDrawing* drawing);
// For the map record: the installed record's release of its overlay list.
void MapDrawReleaseOverlays(MapOverlaySet* overlays);
// For the water: the installed record's release of its renderer objects.
void MapDrawReleaseWater(WaterDrawing* drawing);
// For the zones: the installed record's release of their ground cover's models.
void MapDrawReleaseZones(ZonesDrawing* drawing);
// For the props: the installed record's release of their models.
void MapDrawReleaseProps(PropsDrawing* drawing);
// For the terrain: the installed record's release of its chunks' and debug ridges' models.
void MapDrawReleaseTerrain(TerrainDrawing* drawing);
// For the cube maps: the installed record's release of their textures.
void MapDrawReleaseCubeMaps(CubeMapDrawing* drawing);
// For the environment as it goes: the installed record's rest of the fog, haze and screen
// effect, and release of its drawing (null when nothing was drawn).
void MapDrawReleaseEnvOutput(EnvOutputDrawing* drawing);
// The map's first update shows the device once (update flag bit 1 remembers it).
void MapGrPresentOnce(MapData* map);
// Appends the path debug display's model, when it is shown.
void MapCollectPathDisplay(MapData* map, CArray<uintptr_t>* models);
