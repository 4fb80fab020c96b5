// The renderer behind the map's visibility grid (view culling and its debug display) and the
// map's lights.
#pragma once

#include "base/rtl/array.h"
#include "gr/light.h"

#include <cstdint>

struct MapData;
struct MapLight;

// The renderer's omni light of each of the map's light records, in their order; none where the
// renderer made none.
struct MapLightsDrawing {
    CArray<HGrLight> lights{64};
};

// Makes the renderer's light of every record that has none yet; the drawing stays with the
// records. Nothing for no records.
void MapLightsDraw(MapLight* lights);
// Closes the lights and deletes the drawing; the map's drawing record calls it when the
// records go.
void MapLightsDrawRelease(MapLightsDrawing* drawing);

// The models of the visibility grid's debug display, made from its last build and kept with
// the display.
struct MapVisDebugDrawing {
    uintptr_t image = 0, lines = 0;
    uint32_t builds = 0; // the build they show
};

// The debug display's image and line models, made or refreshed when the display was built
// again; nothing while it has nothing to show.
void MapVisAddDebugImage(CArray<uintptr_t>* models);
void MapVisAddDebugLines(CArray<uintptr_t>* models);
// Closes the models and deletes the drawing; the map's drawing record calls it when the
// display is released.
void MapVisDebugDrawRelease(MapVisDebugDrawing* drawing);

// Hands the visibility grid the renderer's current view, culled to the rows that the map's
// next update for the eye takes.
void MapVisDrawView(const MapData* map, const float eye[3]);
