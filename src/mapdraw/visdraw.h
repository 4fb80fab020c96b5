// The renderer behind the map's visibility grid (view culling and its debug display), the
// map's lights and its cube maps.
#pragma once

#include "base/rtl/array.h"
#include "gr/light.h"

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

void InstallMapVisServices();
void ResetMapVisServices();
