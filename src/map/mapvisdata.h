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

// The renderer's lights of the records, kept by the map's drawing: made at the first frame
// drawn after a record is added, released with the lights through the map's drawing record.
struct MapLightsDrawing;

struct MapLight {
    CArray<MapLightRecord> lights{9};
    MapLightsDrawing* drawing = nullptr;
};

// Null when the payload is malformed: a table entry or a record that does not lie inside the
// height data, or a record whose runs do not cover exactly the chunk's 256 blocks.
MapVisData* MapVisDataLoad(const MapParams& params, uint32_t bytes, const void* data);
void MapVisDataApply(const MapVisData* vis, uint32_t cx, uint32_t cy, MapVisCell cells[256]);
void MapVisDataDestroy(MapVisData* vis);

MapLight* MapLightsCreate();
bool MapLightsLoad(MapLight* lights, uint32_t bytes, const void* data);
// Appends the record; returns the record's index.
uint32_t MapLightsAdd(MapLight* lights, const MapLightRecord& record);
void MapLightsDestroy(MapLight* lights);
