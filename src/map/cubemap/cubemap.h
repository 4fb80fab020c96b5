// Cube maps: environment cube images sampled at points of the map (the CubeMap chunk). Shiny
// props and terrain take the texture of the entry nearest to them; the front can ask for the
// first one. The map keeps each entry's place and its image file's bytes; the map's drawing
// makes the cube textures from them when they are first asked for (CubeMapDrawing).
#pragma once

#include "base/rtl/array.h"

#include <cstdint>
#include <vector>

constexpr uint32_t CUBEMAP_SIGNATURE = 0x45425543; // "CUBE"
constexpr uint32_t CUBEMAP_VERSION = 2;
constexpr uint32_t CUBEMAP_FALLBACK_COLOR = 0xFF808080;
constexpr uint32_t CUBEMAP_UNREADABLE_COLOR = 0xFFFFFFFF;
// No entry: a set without entries, or an index that hands none out.
constexpr uint32_t CUBEMAP_NO_ENTRY = UINT32_MAX;

struct CubeMapEntry {
    float x, y, z;
    uint32_t flags;      // bit 0: may be handed out by index
    uint32_t image;      // where its image file starts in MapCubeMap::images
    uint32_t imageBytes; // and its length
};

struct CubeMapDrawing;

struct MapCubeMap {
    CArray<CubeMapEntry> entries{12};
    // The entries' image files one after the other, as the payload held them: never more than
    // the chunk's own bytes.
    std::vector<uint8_t> images;
    // The textures the map's drawing made for the entries and the fallback; released through
    // the map's drawing record when the set goes.
    CubeMapDrawing* drawing = nullptr;
};

MapCubeMap* CubeMapCreate();
// Null when malformed: a wrong header or version, a short record, an image longer than the
// data left, a wrong tag. Images are kept as read; whether the renderer can read one is the
// drawing's question.
MapCubeMap* CubeMapLoad(uint32_t bytes, const void* data, const char16_t* dependencies);
// Frees the set; what the drawing made for it goes back through the map's drawing record.
void CubeMapDestroy(MapCubeMap* set);
// The entry nearest to the point in 3-D (the first of equally near ones); CUBEMAP_NO_ENTRY
// for a set without entries.
uint32_t CubeMapNearestEntry(const MapCubeMap* set, const float point[3]);
// The entry handed out by index: only index 1 gives one, the first entry, when it may be
// handed out; CUBEMAP_NO_ENTRY for every other case and for a null set.
uint32_t CubeMapIndexEntry(const MapCubeMap* set, uint32_t index);
// The entry's image file bytes; null (and 0) for an entry the set lacks.
const uint8_t* CubeMapEntryImage(const MapCubeMap* set, uint32_t entry, uint32_t* bytes);
