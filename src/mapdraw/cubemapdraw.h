// The cube textures of the map's cube maps: made from an entry's image the first time the entry
// is asked for, a white cube for an image the renderer cannot read, and one grey cube for a
// set without entries; kept with the set until it goes.
#pragma once

#include "gr/cubetex.h"

#include <cstdint>
#include <vector>

struct MapCubeMap;

struct CubeMapDrawing {
    std::vector<HGrTextureCube> textures; // by entry, null until made (or when none could be)
    std::vector<bool> made;               // by entry: made once, whatever came of it
    HGrTextureCube fallback = nullptr;
    bool fallbackMade = false;
};

// The cube texture of the entry nearest to the point (the first of equally near ones), or the
// grey fallback for a set without entries; not duplicated, 0 when none could be made.
uintptr_t CubeMapGetForPoint(MapCubeMap* set, const float point[3]);
// A duplicate of the cube texture handed out by index, which the caller closes: only index 1
// gives one, the first entry's when it may be handed out; 0 for every other case and for a
// null set.
uintptr_t CubeMapGetByIndex(MapCubeMap* set, uint32_t index);
// The current map's nearest cube texture, as above; 0 without a current map or cube maps.
// Shiny terrain chunks take it (TerrainSetCubeLookup).
uintptr_t MapGetNearestCubeMapTexture(const float point[3]);
// The current map's cube texture by index, duplicated as above; there must be a current map.
uintptr_t MapGetCubeMapTexture(uint32_t index);
// Closes the textures and deletes the drawing; the map's drawing record calls it when the set
// goes.
void CubeMapDrawRelease(CubeMapDrawing* drawing);
