// Drawing the current map: the water's reflection pass, the collection of a frame's renderer
// models in their fixed order, a still of the map for the loading screen, and the path tile
// debug texture. The renderer's calls go through one record: MapDrawInit installs the
// renderer's, a test its own.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "map/mapdrawing.h"

#include <cstdint>

// Render flags of the map record.
constexpr uint32_t MAP_RENDER_OVERLAYS = 0x1;
constexpr uint32_t MAP_RENDER_WATER = 0x2;

// The renderer's calls the map front makes; handles travel as uintptr_t (0 for none). The null
// draws nothing, makes nothing (0) and logs once.
// Installed by `MapDrawInit` (`maprendergr.cpp`); tests install their own. The default is
// `MAP_NULL_GR` in `maprender.cpp`.
struct MapGrProcs {
    void (*viewPush)();
    void (*viewPop)();
    // The view transform as a look-at; `up` is a unit vector.
    void (*viewLookAt)(const Coord3f& eye, const Coord3f& target, const Coord3f& up);
    // The ray through the centre of the screen under the current view.
    void (*screenCentreRay)(Coord3f* origin, Coord3f* direction);
    // Four corners per occluder, for the culling of the following bindings.
    void (*setOccluders)(uint32_t count, const Coord3f* corners);
    // Binds the current view and world transforms to the models.
    void (*bindView)(uint32_t count, const uintptr_t* models);
    void (*setActiveLightZone)(uint32_t count, const uintptr_t* models);
    // 0 is the back buffer.
    void (*setRenderTarget)(uintptr_t texture);
    void (*clear)(uint32_t flags, uint32_t colour);
    void (*renderModels)(uint32_t count, const uintptr_t* models);
    void (*flush)();
    // An RGB 565 texture of one level.
    uintptr_t (*textureCreate565)(uint32_t width, uint32_t height, const uint16_t* texels);
    // One model of a position-only triangle list in the world transform, in one solid colour.
    uintptr_t (*debugModelCreate)(uint32_t vertexCount, const Coord3f* positions,
                                  uint32_t indexCount, const uint16_t* indices, uint32_t colour);
    void (*close)(uintptr_t handle);
    // Shows the frame drawn so far.
    void (*present)();
};
// Null puts the default record back.
void MapGrInstall(const MapGrProcs* procs);
// The record over the renderer itself, which MapDrawInit installs.
const MapGrProcs& MapGrRenderer();
// The map's record of its drawing (the present, the path display's models), over the record
// installed here.
const MapDrawProcs& MapRenderDrawing();

// The current map's update for a camera (MapUpdate), its visibility grid culled by the
// renderer's current view.
void MapRenderUpdate(float seconds, const float eye[3], const float target[3], const float up[3],
                     float viewDir[3]);
void MapPrepareReflection(float seconds, uint32_t extraCount, const uintptr_t* extra);
// Appends the frame's models; `extra` (or null) receives the props drawn a second time and is
// bound to the view with the rest. A clear flag asked for needs the colour.
void MapRender(float seconds, CArray<uintptr_t>* models, CArray<uintptr_t>* extra, uint32_t* clear,
               uint32_t* clearColor);
// Renders one still of the map for the camera, into the texture or, without one, through the
// screen post-processing; the map's own camera is restored afterwards.
void MapRenderSnapshot(const float eye[3], const float target[3], const float up[3],
                       uintptr_t texture);
// Shows the path tile map over the terrain, or hides it when it is shown. False when there is
// nothing to show or the texture cannot be made (the display stays off).
bool MapCreatePathTileTexture();
// The path tile map scaled into a width x height RGB 565 image (both powers of two, at least the
// tile map's size): red where the tiles are blocked.
void MapPathTileImage(const uint8_t* tiles, uint32_t tilesX, uint32_t tilesY, uint32_t width,
                      uint32_t height, uint16_t* texels);
