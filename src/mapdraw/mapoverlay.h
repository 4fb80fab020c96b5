// Map overlays: decals laid on the ground of the current map (selection circles, target rings,
// area marks) that follow the terrain or a prop's walkable surface under a point, with texture
// layers that pulse in opacity and size and spin. The map collects them for drawing each frame.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "map/mapdrawing.h"
#include "map/mappoint.h"

#include <cstdint>
#include <vector>

using HMapOverlay = HANDLE;

constexpr uint32_t MAP_OVERLAY_PARAMS = 7;

// Layer flags.
enum : uint32_t {
    MAP_OVERLAY_OPACITY_PULSE = 0x1,
    MAP_OVERLAY_SECOND_OP = 0x2,
    MAP_OVERLAY_SIZE_PULSE = 0x4,
    MAP_OVERLAY_STAGE_FLAG = 0x8,
    MAP_OVERLAY_SPIN = 0x10,
};

// Layer parameters, by index.
enum : uint32_t {
    MAP_OVERLAY_PULSE_DEPTH = 0,
    MAP_OVERLAY_PULSE_PHASE = 1,
    MAP_OVERLAY_PULSE_FREQUENCY = 2,
    MAP_OVERLAY_SIZE_DEPTH = 3,
    MAP_OVERLAY_SIZE_PHASE = 4,
    MAP_OVERLAY_SIZE_FREQUENCY = 5,
    MAP_OVERLAY_SPIN_RATE = 6,
};

struct MapOverlayParam {
    uint32_t layerIndex;
    uint32_t param;
    float value;
};

// A layer's texture placement: ground points are taken relative to the centre, turned by the
// direction (rows (dy, -dx) and (dx, dy)), scaled and moved by (0.5, 0.5).
struct MapOverlayTexture {
    Coord2f scale, direction, centre;
};

// The renderer and the prop surfaces behind the overlays, as handles in uintptr_t (0 for
// none): MapDrawInit installs the renderer's, a test its own. The default makes nothing and
// logs once, so overlays stay without models.
// Installed by `MapDrawInit` (`mapoverlaygr.cpp`); tests install their own. The default is
// `s_overlayNull` in `mapoverlay.cpp`.
struct MapOverlayGrServices {
    // One material layer per overlay layer: texture, stage flags, texture operation and
    // coordinate set (the layer's texture transform slot; coordinates come from positions).
    uintptr_t (*materialCreate)(uint32_t layers, const uintptr_t* textures,
                                const uint32_t* stageFlags, const uint32_t* ops,
                                const int32_t* coordSets);
    // A model of the geoset drawn with the material; neither is taken over.
    uintptr_t (*modelCreate)(uintptr_t geoset, uintptr_t material);
    // The model draws the geoset (not taken over) in place of its own, keeping its material,
    // colour and transforms; false when it cannot take it now (the overlay makes a new model).
    bool (*modelSetGeoset)(uintptr_t model, uintptr_t geoset);
    void (*modelSetMaterial)(uintptr_t model, uintptr_t material);
    // The first submodel's colour, 0xAARRGGBB.
    void (*modelSetColor)(uintptr_t model, uint32_t color);
    void (*modelSetWorldTransform)(uintptr_t model, const float rows[3][4]);
    void (*modelSetTextureTransform)(uintptr_t model, uint32_t slot,
                                     const MapOverlayTexture& texture);
    uintptr_t (*duplicate)(uintptr_t handle);
    void (*close)(uintptr_t handle);
    // The collision surface of the prop layer that a point on a prop plane stands on, within
    // the radius, in *geoset (replaced when *changed). False when the plane's prop has no model.
    bool (*propGeometry)(const AgentPoint& point, float radius, uintptr_t* geoset, uint32_t* key,
                         bool* changed);
};
void MapOverlaySetGrServices(const MapOverlayGrServices* services); // null restores the default
const MapOverlayGrServices& MapOverlayDefaults();
// The record over the renderer and the map's prop surfaces.
const MapOverlayGrServices& MapOverlayRenderer();

struct MapData;
struct MapOverlay;

// The map's overlays: the animation time, the overlays in creation order, the rebuild flag and
// the map's camera at the last collection (a camera move rebuilds every overlay). Overlays
// still listed when the map goes leave the list (their handles must be closed first; a listed
// overlay is a leak of the caller's, reported).
struct MapOverlaySet {
    ~MapOverlaySet();
    double time = 0;
    std::vector<MapOverlay*> overlays;
    uint32_t rebuild = 0;
    float camera[9] = {};
};

// The map's list, made on first use and deleted with the map record (the map's drawing record
// calls MapOverlayListDestroy).
MapOverlaySet* MapOverlayListOf(MapData* map);
void MapOverlayListDestroy(MapOverlaySet* list);
// Every overlay rebuilds at the next collection, as after a camera move.
void MapOverlaysSetRebuild(MapData* map);
// For MapRender while render flag bit 0 is set: advances the time, rebuilds what is out of date
// over the map's terrain, animates the layers and appends the models of the enabled, visible
// overlays.
void MapOverlaysCollect(MapOverlaySet* list, MapData* map, float seconds,
                        CArray<uintptr_t>* renderModels);

// Overlays of a map; the forms without a map use the current one. Textures are duplicated;
// the caller keeps its own.
HMapOverlay MapOverlayCreateRect(MapData* map, const Rect2f& rect, uint32_t layerCount,
                                 const uintptr_t* textures, const uint32_t* layerFlags);
HMapOverlay MapOverlayCreate(MapData* map, float size, uint32_t layerCount,
                             const uintptr_t* textures, const uint32_t* layerFlags);
HMapOverlay MapOverlayCreateRect(const Rect2f& rect, uint32_t layerCount, const uintptr_t* textures,
                                 const uint32_t* layerFlags);
HMapOverlay MapOverlayCreate(float size, uint32_t layerCount, const uintptr_t* textures,
                             const uint32_t* layerFlags);
void MapOverlaySetPosition(HMapOverlay overlay, const AgentPoint& point, const Coord2f& direction);
void MapOverlaySetRect(HMapOverlay overlay, const Rect2f& rect);
void MapOverlaySetSize(HMapOverlay overlay, float size);
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetColor(HMapOverlay overlay, uint32_t color); // 0xAARRGGBB
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params);
void MapOverlaySetLayer(HMapOverlay overlay, uint32_t layerIndex, uintptr_t texture);
// A duplicate of the layer's texture handle; the caller closes it.
uintptr_t MapOverlayGetLayer(HMapOverlay overlay, uint32_t layerIndex);
void MapOverlayDisable(HMapOverlay overlay);
void MapOverlayEnable(HMapOverlay overlay);

// What tests read back.
struct MapOverlayState {
    uint32_t color;
    uint32_t flags; // 1 sized, 2 out of date, 4 disabled
    float radius;
    Rect2f rect;
    Coord2f textureScale;
    float inverseScale;
    uintptr_t model, material;
};
MapOverlayState MapOverlayGetState(HMapOverlay overlay);
// The opacity factor and the size factor of a layer at a time.
float MapOverlayOpacityFactor(float depth, float phase, float frequency, double time);
float MapOverlaySizeFactor(float depth, float phase, float frequency, double time);
