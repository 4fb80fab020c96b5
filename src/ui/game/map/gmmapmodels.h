// Renderer models of the world-map pictures, shared by the world-map view and the mission map
// window: one quad, a grid of picture tiles (one submodel per tile) and the fading ring around
// a world's bounds. Interactive thread only; every builder answers null when the renderer
// refuses a part, and releases what it made on the way. The owner sets the world transform
// of the quad and grid models; the ring gets the identity.
#pragma once

#include "base/rtl/math.h"
#include "gr/bound.h" // HGrModel

#include <cstdint>

using HGrMaterial = HANDLE;
using HGrGeoset = HANDLE;

HGrModel GmMapBuildQuadModel(const Rect2f& rect, HGrMaterial material, const Coord2f& uvScale);
// materials holds grid.x * grid.y entries, row-major from the top.
HGrModel GmMapBuildTileGridModel(const Rect2f& rect, Coord2u grid, Coord2u tileTexels,
                                 uint32_t inset, const HGrMaterial* materials);
HGrGeoset GmMapBuildBorderGeoset(const Rect2f& inner, float width, const Rect2f& outer);
// The ring with its own 32 x 32 fade texture and material.
HGrModel GmMapBuildBorderModel(const Rect2f& inner, float width, const Rect2f& outer);
// Replaces the ring's geometry; false (model unchanged) when the geoset cannot be made.
bool GmMapUpdateBorderModel(HGrModel model, const Rect2f& inner, float width, const Rect2f& outer);
