// What the map front's own files share and no caller outside the map front needs.
#pragma once

#include "base/rtl/array.h"
#include "map/mapdata.h"

#include <cstdint>

// The path map of a prop's layer (0-based), 0 when the layer has none.
uint32_t MapPathFindPropIndex(MapPathObject* path, uint32_t propId, uint32_t layer);
// The prop of a path map (a plane of a point), -1 for the ground or a plane naming no prop.
int32_t MapPropOfPlane(MapData* map, uint32_t plane);
