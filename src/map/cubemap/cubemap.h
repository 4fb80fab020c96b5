// Cube maps: environment cube textures sampled at points of the map (the CubeMap chunk). Shiny
// props and terrain take the texture nearest to them; the front can ask for the first one.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t CUBEMAP_SIGNATURE = 0x45425543; // "CUBE"
constexpr uint32_t CUBEMAP_VERSION = 2;
constexpr uint32_t CUBEMAP_FALLBACK_COLOR = 0xFF808080;
constexpr uint32_t CUBEMAP_UNREADABLE_COLOR = 0xFFFFFFFF;

struct CubeMapEntry {
    float x, y, z;
    uintptr_t texture; // the renderer's cube texture, 0 when none was made
    uint32_t flags;    // bit 0: may be handed out by index
};

struct MapCubeMap {
    CArray<CubeMapEntry> entries{12};
    uintptr_t fallback = 0;
    bool fallbackMade = false;
};

// What the cube maps ask of the renderer. The default makes no textures and logs once.
// Installed by `MapDrawInit` (`mapdraw/visdraw.cpp`); tests install their own. The default is
// `CUBE_NULL_GR` in `cubemap.cpp`.
struct CubeMapGrProcs {
    // A cube texture from the bytes of a cube image file; 0 when the image cannot be read.
    uintptr_t (*createFromImage)(uint32_t bytes, const uint8_t* data);
    uintptr_t (*createSolid)(uint32_t color); // 0xAARRGGBB
    void (*close)(uintptr_t texture);
};
void CubeMapSetGrProcs(const CubeMapGrProcs* procs); // null restores the default

MapCubeMap* CubeMapCreate();
// Null when malformed: a wrong header or version, a short record, an image longer than the
// data left, a wrong tag. An image the renderer cannot read becomes a white cube.
MapCubeMap* CubeMapLoad(uint32_t bytes, const void* data, const char16_t* dependencies);
void CubeMapDestroy(MapCubeMap* set);
// The texture of the entry nearest to the point (the first of equally near ones), or the grey
// fallback, made once. Not duplicated.
uintptr_t CubeMapGetForPoint(MapCubeMap* set, const float point[3]);
// The first entry's texture for index 1 when that entry may be handed out by index; 0 for every
// other case. Not duplicated: the map's drawing hands out a duplicate (MapGetCubeMapTexture).
uintptr_t CubeMapGetByIndex(const MapCubeMap* set, uint32_t index);

// The current map's cube texture nearest to the point (the map front); not duplicated.
uintptr_t MapGetNearestCubeMapTexture(const float point[3]);
