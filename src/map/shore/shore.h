// Shore lines: chains of points where water meets land, along which the map shows animated
// wave strips. The map keeps the chains, the window of cells around the camera that has
// strips, the waves' clock and their colour; the map's drawing builds the strips of the cells
// in the window and plays their waves.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SHORE_SIGNATURE = 0x53484F52; // "ROHS"
constexpr uint32_t SHORE_VERSION = 3;
constexpr float SHORE_CELL_SIZE = 3072.0f;
constexpr int32_t SHORE_GRID_DIMS = 11;
constexpr int32_t SHORE_WINDOW_REACH = 5; // cells on either side of the camera's cell

struct ShoreChain {
    float frequency = 0; // waves per second; 0 none
    Rect2f bounds{};
    float height = 0;
    bool loop = false;
    float alpha = 1; // opacity of the strip's shore edge
    std::u16string m_texture;
    std::vector<Coord2f> points;
};

// A window or cell rect of map cells, end exclusive.
struct ShoreCellRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the drawing keeps with the shore (the strips' models of the window's cells): made above
// the map at the first draw, released with the shore through the map's drawing record.
struct ShoreDrawing;

struct MapShore {
    std::vector<ShoreChain> chains;
    Coord3f camera{};
    ShoreCellRect window;
    Coord2i mapCells{0, 0};
    float time = 0;
    // The water altitude at the eye at the last update: a negative one lowers the strips.
    float heightOffset = 0;
    Coord3f sunDirection{0, 0, 0};
    uint8_t color[3] = {255, 255, 255}; // blue, green, red
    // The colour as the last update found it: the waves take the light of the frame before.
    uint8_t waveColor[3] = {255, 255, 255};
    Rect2f mapRect{};
    ShoreDrawing* drawing = nullptr;
};

MapShore* ShoreCreate(const float mapRect[4]);
// Null on a wrong header or version, a chain without points, an alpha outside [0, 1], a texture
// index outside the dependency names, or data that runs past the end. `deps` is a list of
// zero-terminated names closed by an empty one (or null).
MapShore* ShoreLoad(const float mapRect[4], uint32_t bytes, const void* data, const char16_t* deps);
void ShoreDestroy(MapShore* shore);

// `heightOffset` is the water altitude at the eye: a negative one lowers the strips.
void ShoreUpdate(MapShore* shore, float seconds, float heightOffset, const Coord3f& camera);
void ShoreUpdatePosition(MapShore* shore, const Coord3f& camera);
// Colour bytes in memory order of a 0xAARRGGBB word (blue, green, red).
void ShoreSetLight(MapShore* shore, const Coord3f& sunDirection, const uint8_t diffuse[3],
                   float diffuseScale, const uint8_t ambient[3], float ambientScale);

// The world rect of map cell (x, y).
Rect2f ShoreCellWorldRect(const MapShore* shore, int32_t x, int32_t y);
// The chains whose bounds overlap map cell (x, y), in their order.
void ShoreCellChains(MapShore* shore, int32_t x, int32_t y, std::vector<ShoreChain*>* chains);
// Whether the visibility rows let map cell (x, y) be seen: 25 rows of 32-bit masks centred on
// the camera's chunk (bit 12 of row 12); null counts every cell as visible.
bool ShoreCellVisible(const MapShore* shore, int32_t x, int32_t y, const uint32_t* visibleRows);
