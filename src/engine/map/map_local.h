// What the map front's own files share and no caller outside the map front needs.
#pragma once

#include "base/rtl/array.h"
#include "engine/map/mapdata.h"

#include <cstdint>

// The path map of a prop's layer (0-based), 0 when the layer has none.
uint32_t MapPathFindPropIndex(MapPathObject* path, uint32_t propId, uint32_t layer);
// Appends the path debug display's model, when it is shown.
void MapCollectPathDisplay(MapData* map, CArray<uintptr_t>* models);
