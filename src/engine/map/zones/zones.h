// The zones of a map: polygons that scatter placed models by their definitions. This holds the
// zone list with each polygon's edge tree and coverage bitmap, the definitions and the
// ground-cover list, and the Zones chunk in its stored and expanded forms.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t ZONES_SIGNATURE = 0x59220320;
constexpr uint32_t ZONES_VERSION = 10;
constexpr uint32_t ZONE_MAX_VERTICES = 100;
constexpr float ZONE_SQUARE = 192.0f;

enum : uint8_t {
    ZONE_COVER_OUTSIDE = 0,
    ZONE_COVER_BORDER = 1,
    ZONE_COVER_INSIDE = 3,
};

struct ZoneBspNode {
    float sx, sy, dx, dy;
    int32_t front, back;
};

struct Zone {
    uint32_t defId;
    uint8_t seed;
    float waterLevel;
    uint32_t firstVertex;
    uint32_t vertexCount;
    int32_t root;
    uint32_t coverageOffset;
    int32_t bounds[4]; // x0, y0, x1, y1 in squares
};

struct ZoneDef {
    uint32_t id;
    uint32_t layerCount;
    uint32_t modelCount;
    std::vector<uint8_t> values; // the layer and model values as stored (25 n + 8 m bytes)
    std::vector<std::u16string> models;
    uint32_t refCount = 0;
};

struct ZoneCover {
    std::u16string name;
    uint32_t cluster;
    uint8_t sizeCode;
};

struct MapZones {
    float mapRect[4] = {};
    uint32_t mapFlags = 0;
    std::vector<ZoneDef> defs;
    std::vector<std::u16string> names; // every model name the definitions consumed, in order
    std::vector<ZoneCover> cover;
    std::vector<Zone> zones;
    CArray<Coord2f> vertices;
    CArray<ZoneBspNode> nodes;
    CArray<uint8_t> coverage;
};

MapZones* ZonesCreate(const float mapRect[4], uint32_t mapFlags);
void ZonesDestroy(MapZones* zones);
// Adds a zone; a coverage offset of -1 computes the coverage. False for fewer than 3 vertices
// or a coverage that cannot be computed (vertices not finite, a bitmap out of range).
bool ZonesAddZone(MapZones* zones, uint32_t defId, uint8_t seed, float waterLevel,
                  uint32_t vertexCount, const Coord2f* vertices, int64_t coverageOffset,
                  const int32_t bounds[4]);

uint8_t ZoneCellCoverage(const MapZones* zones, const Zone& zone, uint32_t level, int32_t cx,
                         int32_t cy);
bool ZonePointInside(const MapZones* zones, const Zone& zone, Coord2f p);
bool ZoneDiscInside(const MapZones* zones, const Zone& zone, Coord2f p, float radius);
void ZoneSegmentTest(const MapZones* zones, const Zone& zone, Coord2f start, Coord2f direction,
                     bool* some, bool* all);

// The chunk: the expanded form read into a zones object (null when malformed), and the stored
// form expanded into `out`. `deps` is the chunk's dependency list (names closed by an empty one).
MapZones* ZonesCreateFromData(const float mapRect[4], uint32_t mapFlags, uint32_t bytes,
                              const void* data, const char16_t* deps);
bool ZonesExpand(const float mapRect[4], uint32_t mapFlags, uint32_t bytes, const void* data,
                 CArray<uint8_t>* out);
