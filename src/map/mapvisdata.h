// Visibility heights (how far things on the terrain reach above it, per 16 x 16 blocks of each
// map chunk) and the map's static lights, from the VisData and Light chunks.
#pragma once

#include "base/rtl/array.h"
#include "map/mapdata.h"
#include "map/mapvis.h"

#include <cstdint>

struct MapVisData {
    uint32_t cols, rows;
    float margin;
    CArray<uint8_t> heights;
};

struct MapLightRecord {
    float x, y, z;
    uint8_t color[3];
    float intensity, nearDistance, farDistance;
};

struct MapLight {
    CArray<MapLightRecord> lights{9};
    CArray<uintptr_t> handles{64}; // the renderer's light of each record, 0 when none was made
};

// What the lights ask of the renderer. The default makes no lights and logs once.
struct MapLightGrProcs {
    // An omni light of the colour bytes and intensity, placed and ranged; 0 on failure.
    uintptr_t (*create)(const MapLightRecord& record);
    void (*close)(uintptr_t light);
};
void MapLightsSetGrProcs(const MapLightGrProcs* procs); // null restores the default

// Null when the payload is malformed: a table entry or a record that does not lie inside the
// height data, or a record whose runs do not cover exactly the chunk's 256 blocks.
MapVisData* MapVisDataLoad(const MapParams& params, uint32_t bytes, const void* data);
void MapVisDataApply(const MapVisData* vis, uint32_t cx, uint32_t cy, MapVisCell cells[256]);
void MapVisDataDestroy(MapVisData* vis);

MapLight* MapLightsCreate();
bool MapLightsLoad(MapLight* lights, uint32_t bytes, const void* data);
// Appends the record and its renderer light; returns the record's index.
uint32_t MapLightsAdd(MapLight* lights, const MapLightRecord& record);
void MapLightsDestroy(MapLight* lights);
