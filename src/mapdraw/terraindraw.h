// The renderer behind the terrain's chunk models, and the image library behind its tile files.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

struct MapGrProgram;
struct MapGrPrograms;
struct MapTerrain;
struct TerrainCircle;
struct TerrainDrawing;
enum TerrainProgramKind : uint32_t;

// Asks the device again about every kind of program material; the drawing's start and stop do
// so, as the next run may draw on another device.
void TerrainDrawResetMaterialChecks();
// What the drawing knows of a kind: bit 0 asks on the next use, bit 1 the last answer was yes.
uint8_t TerrainDrawMaterialCheck(TerrainProgramKind kind);
// A chunk's program material of a kind: each pass's pixel program and, where `vertex` gives one
// of any words, its vertex program, made for the material and let go with it. 0 when a program
// or the material could not be made, or when the device cannot draw that kind, which is asked
// once per kind while the drawing runs.
uintptr_t TerrainDrawProgramMaterial(TerrainProgramKind kind, const MapGrPrograms& layout,
                                     const MapGrProgram* pixel, const MapGrProgram* vertex);
// Appends the render models of the window's built chunks (those visibleRows shows, when
// given), each followed by its debug ridges' model while the terrain's debug flag is on. A
// chunk's model is made at its first draw from the ground the terrain keeps and a material made
// from the chunk's plan (the first of the device's choices the renderer makes, else the layered
// stand-in; where the renderer refuses a new one the model keeps the one it has; a model that
// could not be made is tried again when a part of the chunk moves on), and the ridges at the
// first draw of a chunk's ground; all are kept with the terrain (MapTerrain::drawing) and let
// go when the chunk's model goes.
void TerrainDrawCollect(MapTerrain* terrain, const uint32_t* visibleRows,
                        CArray<uintptr_t>* models);
// The terrain's release slot: closes the chunks' models and materials, the ridges' models and
// the textures the materials named by role.
void TerrainDrawRelease(TerrainDrawing* drawing);
// Fills in the textures the material of the chunk at `chunk` names by role (TerrainTextureRole)
// with the ones the terrain's drawing keeps, made as needed (the colour texture and light map
// from the chunk's installed plan); false when one could not be made.
bool TerrainDrawRoleTextures(MapTerrain* terrain, Coord2u chunk, uint32_t count,
                             const uint8_t* roles, uintptr_t* textures);
// The light map of the chunk holding a sample, made from its newest plan's image (the waiting
// plan's before the installed one's) whether the chunk is drawn or not, and the chunk's texture
// level; 0 and level 0 when there is none, off the terrain and on a server terrain. The drawing
// keeps the handle while the plan lives: a caller that holds it past the next update
// duplicates it.
uintptr_t TerrainGetLightMap(MapTerrain* terrain, uint32_t x, uint32_t y, uint32_t* level);
// The same on the current map's terrain.
uintptr_t MapGetTerrainLightTexture(uint32_t x, uint32_t y, uint32_t* level);
// Gives the device the shader constants the terrain's materials read, as the map last set them;
// at the start of each pass of the map's frame.
void TerrainDrawConstants(const MapTerrain* terrain);
// The drawn triangles under a disc or a convex quad as one position-only geoset, kept by the
// caller with the key of its content; true when the geoset changed (none when nothing lies
// under the shape).
bool TerrainDrawCircleGeometry(MapTerrain* terrain, TerrainCircle circle, uintptr_t* geoset,
                               uint32_t* key);
bool TerrainDrawQuadGeometry(MapTerrain* terrain, const Coord2f quad[4], uintptr_t* geoset,
                             uint32_t* key);
// True when the light map of the chunk under a world point (TerrainGetLightMap's) reads alpha
// 255 there; false off the terrain (NaN too), without a light map and on a server terrain.
bool TerrainIsPointLit(MapTerrain* terrain, float x, float y);
void InstallTerrainImageServices();
void ResetTerrainImageServices();
