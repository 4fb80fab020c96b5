// The build of a map's sight data at expansion: the convex solids of every model placed by the
// props and the zone population, each placement's ground bounds, and the tree that files them,
// written as the expanded Sight chunk that SightLoad reads.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>
#include <vector>

struct MapParams;
struct MapProps;
struct MapZones;
class CMsProgress;

// A placed model as the build takes it; the name stays owned by the caller during the build.
struct SightSourcePlacement {
    const char16_t* fileName;
    Coord3f position, forward, up;
    float scale;
    uint32_t key; // 0xFFFFFFFF for none
};

// What the build asks of the model layer and of the zone population. The default opens no
// model file, builds no matrix and gives no zone placements, each failing and logging once.
// Installed by the assembly (`main/seams_sight.cpp`); tests install their own. The default is
// `s_buildNull` in `sightbuild.cpp`: every call fails and logs once, except `readPlanes`,
// `closeCollision`.
struct SightBuildServices {
    // The model's collision data, or 0 when it has none (the model layer logs why).
    uintptr_t (*openCollision)(const char16_t* fileName);
    // The convex solids: a flag word and a plane count per solid, four floats per plane.
    bool (*readPlanes)(uintptr_t file, CArray<uint32_t>* flags, CArray<uint32_t>* planeCounts,
                       CArray<float>* planes);
    void (*closeCollision)(uintptr_t file);
    // The rows that take model points into the world for a placement; false when unavailable.
    bool (*orientation)(const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                        float scale, float rows[3][4]);
    // Every placement of the whole map's zone population from level 1 up, without those of
    // zero size; false when the population cannot be run.
    bool (*zonePlacements)(MapZones* zones, std::vector<SightSourcePlacement>* out);
};
void SightSetBuildServices(const SightBuildServices* services);
const SightBuildServices& SightBuildDefaults();

// Fewest placements in a leaf before it splits, and the deepest level a placement is passed to.
constexpr uint32_t SIGHT_LEAF_PLACEMENTS = 5;
constexpr uint32_t SIGHT_MAX_DEPTH = 24;
// Solids with more planes than this, or models with more planes in all, give no corners.
constexpr uint32_t SIGHT_MAX_SOLID_PLANES = 64;
constexpr uint32_t SIGHT_MAX_MODEL_PLANES = 4096;

// Writes the three records (tree, placements, models) of the expanded payload for the
// placements over the map rect {x0, y0, x1, y1}. False (logged) when the data would not fit a
// chunk.
bool SightBuild(const float mapRect[4], const std::vector<SightSourcePlacement>& placements,
                CArray<uint8_t>* out);

// Expands the stored Sight chunk (its header) into the full payload, from the props (required)
// and the zones (may be null). False on a wrong header or version, without props, or when the
// zone population cannot be collected.
bool SightBloat(const MapParams& params, uint32_t bytes, const void* data, const MapProps* props,
                MapZones* zones, CMsProgress* progress, CArray<uint8_t>* out);
