// Sight data of a map: the convex solids of placed models, filed in a two-dimensional tree, and
// the line-of-sight test against them. Keyed placements can be switched between states.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

constexpr uint32_t SIGHT_SIGNATURE = 0x53474854;
constexpr uint32_t SIGHT_VERSION = 2;

// Solid flags: blocks only while the placement's enabled value is 1 or 2; blocking classes.
enum : uint32_t {
    SIGHT_SOLID_ENABLED_1 = 0x1,
    SIGHT_SOLID_ENABLED_2 = 0x2,
    SIGHT_SOLID_CLASS_4 = 0x4,
    SIGHT_SOLID_CLASS_8 = 0x8,
};

// A placement: its model's offset in the model buffer, the rows of the matrix that takes world
// points into model space, and its key (0xFFFFFFFF for none).
struct StPlacement {
    uint32_t modelOffset;
    float matrix[12];
    uint32_t key;
};
static_assert(sizeof(StPlacement) == 56);

struct SightData {
    std::vector<uint8_t> nodes;
    std::vector<StPlacement> placements;
    std::vector<uint8_t> models;
    std::unordered_map<uint32_t, uint32_t> keys; // key -> placement index
    float rect[4] = {}, mapRect[4] = {};
};

struct MapSight {
    SightData* data = nullptr;
    std::vector<uint32_t> stamps, enabled;
    uint32_t counter = 0;
};

MapSight* SightCreate(const float rect[4], const float mapRect[4]);
// Null on malformed data: a wrong header, a short or mistagged record, placements not a whole
// number of records, or a tree, model or solid that points outside its buffer or back into it.
MapSight* SightLoad(const float rect[4], const float mapRect[4], uint32_t bytes, const void* data);
void SightDestroy(MapSight* sight);
// True when a solid of the mask's classes (0 means 8) blocks from -> to; `distance` is the
// parameter in [0, 1] of the nearest blocking point, 1.0 when nothing blocks.
bool SightQueryLine(MapSight* sight, const Coord3f& from, const Coord3f& to, uint32_t mask,
                    float* distance, float radius);
void SightSetPlacementEnabled(MapSight* sight, uint32_t key, uint32_t value);

// The Sight chunk's procedures, which the agent layer hands the map loader.
struct MapChunkProcs;
const MapChunkProcs& SightChunkProcs();
