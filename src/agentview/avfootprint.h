// Footprints: small textured quads laid flat under a walking character's foot, cut along the
// terrain's triangles so that each piece lies on one triangle, and kept in the geometry of a
// square ground chunk. They do not fade: a chunk holds a fixed number of footprint vertices and
// overwrites its oldest footprints when it runs out, the number of chunks is capped too, and
// only the chunks around the camera are drawn. Interactive context only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "map/mappoint.h"

#include <cstdint>
#include <vector>

using HANDLE = struct HandleRec*;

constexpr float AV_FOOTPRINT_CHUNK_SIZE = 3072.0f;
constexpr uint32_t AV_FOOTPRINT_CHUNK_VERTICES = 512;
constexpr uint32_t AV_FOOTPRINT_CHUNKS = 256;
constexpr float AV_FOOTPRINT_TERRAIN_CELL = 96.0f;
constexpr float AV_FOOTPRINT_MIN_SPACING = 3.0f;

// One footprint vertex as built; the frame vectors are written only in advanced mode.
struct AvFootprintVertex {
    Coord3f position;
    Coord3f normal;
    Coord3f tangent;
    Coord3f bitangent;
    float u, v;
};

// A footprint quad cut along the terrain grid: its vertices and 16-bit indices counted from 0.
struct AvFootprintMesh {
    std::vector<AvFootprintVertex> vertices;
    std::vector<uint16_t> indices;
};

// Terrain altitude at (x, y) on plane 0.
using AvFootprintAltitude = float (*)(float x, float y);

// The map queries footprints make; the default record asks the current map.
// Only tests install their own. The default, `MAP_PROCS` in `avfootprint.cpp`, calls the real
// services.
struct AvFootprintMapProcs {
    bool (*rect)(float rect[4]); // {x0, y0, x1, y1}; false without a map
    uint32_t (*surface)(const AgentPoint& point);
    void (*normal)(const AgentPoint& point, float normal[3]);
    AvFootprintAltitude altitude;
};
// Null puts the default record back.
void AvFootprintInstall(const AvFootprintMapProcs* procs);

// Builds the quad of a foot at `foot` facing `forward` on ground of normal `normal`; foot index
// 0..3 picks the texture column (1 and 3 mirrored), `row` the texture row, `flip` the second of
// the two columns.
void AvFootprintBuildQuad(const Coord3f& foot, const Coord3f& forward, const Coord3f& normal,
                          float scale, uint32_t footIndex, uint32_t row, bool flip,
                          AvFootprintAltitude altitude, AvFootprintMesh* out);

// The texture row and normal scale of a surface kind.
void AvFootprintSurfaceRow(uint32_t surface, bool advanced, uint32_t* row, float* scale);

void AvFootprintInitArt();
void AvFootprintFree();
// Lays one footprint at the foot over the ground point; facing is (x, y).
void AvFootprintAdd(const AgentPoint& ground, const Coord3f& foot, const float facing[2],
                    float scale, uint32_t footIndex);
// Appends the renderer models of the chunks around the camera eye.
void AvFootprintDraw(CArray<HANDLE>* models);

// The own character's trail over the current map: one 16-bit word per cell of
// AV_FOOTPRINT_GRID_CELL game units, row-major from the map rectangle's lower-left corner (row 0
// at its smallest y), as the world map reads it. A cell it walked through holds
// AV_FOOTPRINT_GRID_MARK with the first step's place in it: x in bits 0-5 and y in bits 6-11,
// in 63rds of the cell from its lower-left corner.
constexpr float AV_FOOTPRINT_GRID_CELL = 1152.0f;
constexpr uint16_t AV_FOOTPRINT_GRID_MARK = 0x8000;
// A map rectangle that would need more cells than this has no trail.
constexpr uint32_t AV_FOOTPRINT_GRID_MAX_CELLS = 1u << 20;
void AvFootprintTrackOwn(float x, float y);
// The trail's cells (null when there is none) and its width and height in cells.
const uint16_t* AvGetFootprintGrid(uint32_t size[2]);

// True when the device draws the footprints with their ground frame.
bool AvFootprintIsAdvanced();
// For tests: the chunks, a chunk's vertices and indices in use and its footprints.
uint32_t AvFootprintChunkCount();
bool AvFootprintChunkInfo(float x, float y, uint32_t* vertices, uint32_t* indices,
                          uint32_t* footprints);
// For tests: a copy of the chunk's vertex slots and the indices in use; false without a chunk.
bool AvFootprintChunkMesh(float x, float y, AvFootprintMesh* out);
