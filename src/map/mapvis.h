// The visibility grid: each frame, on a window of 400 x 400 blocks (2 x 2 terrain steps each)
// around the camera, which blocks the camera can see over the terrain and inside the view, and
// on which of them it can see the water. The terrain, props, zones and shore cull by the bit
// pyramids it keeps; the map draws the water only while some water is visible.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

struct MapData;
struct PropsVisBits;
struct ZoneVisBits;

constexpr uint32_t MAP_CX = 400;
constexpr uint32_t MAP_CY = 400;
constexpr uint32_t MAP_CX_DWORDS = (MAP_CX + 31) / 32;
constexpr uint32_t MAP_CHUNK_SIZE = 32; // terrain steps of a map chunk
constexpr uint32_t CAMERA_CHUNK_X = 12;
constexpr uint32_t CAMERA_CHUNK_Y = 12;
constexpr uint32_t BLOCKS_PER_CHUNK_X = 16;
constexpr uint32_t BLOCKS_PER_CHUNK_Y = 16;
constexpr uint32_t MAP_VIS_LEVELS = 5;
constexpr float MAP_VIS_DEFAULT_MARGIN = 240.0f;
constexpr float MAP_VIS_BLOCK_SIZE = 192.0f;

enum : uint32_t {
    MAP_VIS_BLOCK = 0, // the block is visible
    MAP_VIS_WATER = 1, // water is visible on the block
    MAP_VIS_TYPES = 2,
};

// The z range of one block; z grows downwards, so top <= bottom.
struct MapVisCell {
    float top, bottom;
};

// The cells x0 <= column < x1 of one row of a grid that the view may see; {0, 0} means none.
struct MapVisRowRange {
    int32_t x0, x1;
};

struct MapVisLineVertex {
    float x, y, z;
    uint32_t color; // 0xAARRGGBB
};

// The view's cut of the grid for one update: the column ranges inside the view frustum of the
// grid rows firstRow <= row < firstRow + MAP_CY, square cells of MAP_VIS_BLOCK_SIZE.
struct MapVisView {
    int32_t firstRow;
    MapVisRowRange rows[MAP_CY];
};
// The first grid row of the view that an update for this eye culls by.
int32_t MapVisViewFirstRow(const MapData* map, const float eye[3]);
// The map's drawing hands the view before each update, which takes it. An update without one,
// or with one of other rows, has nothing in view.
void MapVisSetView(const MapVisView& view);

// The window's place for the last update, in terrain steps from the map's (x0, y1) corner.
struct MapVisWindow {
    int32_t originX, originY;           // may be negative
    int32_t x0, y0, x1, y1;             // the window clipped to the map
    int32_t cameraX, cameraY;           // the camera's block in the window
    float cornerX, cornerY;             // the window's world corner (x0 + 96 ox, y1 - 96 oy)
    float windowTop, rayStartZ, margin; // starting values of the trace
};

// Sizes the level arrays and fills the fold table; once at start-up (later calls do nothing).
void MapVisInitTables();
// Forgets every cached chunk and the last trace; the margin returns to 240. Every new map.
void MapVisReset();
void MapVisSetMargin(float margin);
// Flips the use of the map's visibility heights (initially on) and resets as MapVisReset.
void MapToggleVisData();

// The per-frame test for an eye and the water's z (the water height negated). `changed` tells
// whether the grid or the trace was redone, `waterVisible` whether any water can be seen.
void MapVisUpdate(const MapData* map, const float eye[3], float waterZ, bool* changed,
                  bool* waterVisible);
void MapVisMarkAllVisible();
// A level's bits: (400 >> level) rows of ((400 >> level) + 31) / 32 words, bit k of a row's
// words the block (or square of blocks) k. `end`, when given, receives the end of the array.
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end);
bool MapVisIsVisible(uint32_t visType, uint32_t level, uint32_t column, uint32_t row);

// The water's z for the test: the environment's water height negated; a map without an
// environment has no water (+infinity).
float MapVisWaterZ(const MapData* map);
// The levels as the zones (all five) and the props (their level) read them.
void MapVisZoneBits(ZoneVisBits* bits);
void MapVisPropsBits(PropsVisBits* bits);

void MapVisGetWindow(MapVisWindow* window);
// The traced bits and the height grid, before the view's culling; for tests and the display.
bool MapVisRawBit(uint32_t visType, uint32_t column, uint32_t row);
MapVisCell MapVisGetCell(uint32_t column, uint32_t row);

// The debug display (map preference 0): an image of the clipped window with the hidden blocks
// darkened, and the outlines of the blocks around the camera. The map's drawing makes their
// models from the last build and keeps them with the display (MapVisGetDebugDrawing); they go
// back through its record when the display is released.
struct MapVisDebugDrawing;
constexpr uint32_t MAP_VIS_DEBUG_DIMS = 256;
void MapVisBuildDebug(const MapData* map);
void MapVisReleaseDebug();
// The builds since the display was last released; 0 when there is nothing to show.
uint32_t MapVisDebugBuilds();
MapVisDebugDrawing* MapVisGetDebugDrawing();
void MapVisSetDebugDrawing(MapVisDebugDrawing* drawing);
// The last debug image (MAP_VIS_DEBUG_DIMS squared texels) and lines, as built.
const uint16_t* MapVisDebugTexels();
const CArray<MapVisLineVertex>& MapVisDebugLines();
