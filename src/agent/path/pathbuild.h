// The path build of a map expansion: the walkable boundaries of the ground (from the terrain
// flood) and of every pathable prop (from the collision layer and the props' outlines) are
// gathered into segments, seeds and portals, one trapezoidal decomposition is built per path
// map, and the expanded Path chunk is written around them.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "agent/path/pathdecomp.h"

#include <cstdint>

struct MapBloatState;
struct MapCollision;
struct MapProps;
struct MapTerrain;
class CMsProgress;

// An outline point as the collision layer and the props hand it in.
struct PathBuildPoint {
    float x, y, z; // z is carried, never used
    uint32_t pathMap;
    uint32_t flags;
    uint16_t pairId;
    uint16_t otherPathMap;
};
static_assert(sizeof(PathBuildPoint) == 24);

enum : uint32_t {
    PATH_POINT_SEED = 0x1,        // not on an outline: the flood of its path map starts here
    PATH_POINT_LAST = 0x2,        // last point of an outline: no segment to the next point
    PATH_POINT_PORTAL = 0x4,      // the segment to the next point is a portal
    PATH_POINT_SIDE_STORED = 0x8, // the portal opens on the side of the stored direction
    PATH_POINT_SIDE_OTHER = 0x10, // the portal opens on the other side
};

// Start points must lie strictly within this of the origin.
constexpr float PATH_START_LIMIT = 131071.0f;

struct PathBuildData {
    CArray<PathBuildSegment> segments;
    CArray<PathPortalSource> portals;
    CArray<PathBuildSeed> seeds;
    CArray<uint16_t> props; // prop id per path map, entry 0 not used
};

struct PathBuildInputs {
    uint32_t mapFlags; // the map parameters' flag word: version in the top byte, bit 0 flat
    float mapRect[4];
    const Coord2f* starts;
    uint32_t startCount;
    const MapTerrain* terrain; // required
    const MapCollision* collision;
    const MapProps* props;
};

// Gathers the segments, seeds, portals and prop list. False (one log line) when a start point
// lies out of range, the terrain cannot be flooded or nothing bounds the ground.
bool PathDataBuild(const PathBuildInputs& inputs, CMsProgress* progress, PathBuildData* out);
// Turns outline points into segments, portal sources and seeds, appended to `out`. False (one
// log line) on a path map index beyond 16 bits or a last point that continues past the end.
bool PathConvertPoints(const PathBuildPoint* points, uint32_t count, PathBuildData* out);
// The seed of a start point: rounded, kept to a multiple of 4.
PathBuildSeed PathStartSeed(const Coord2f& start);
// Record 8's data: the path map count, then each path map's records. False (one log line) when
// a path map fails, the path maps are not in order, or fewer are built than `expected`.
bool PathDataWrite(uint32_t expected, const PathBuildData& data, CMsProgress* progress,
                   CArray<uint8_t>* out, uint32_t* built);

// The Path chunk's expansion: the stored chunk in, the expanded chunk with the built path maps
// and obstacle grid out.
bool PathBloatChunk(const MapBloatState& state, uint32_t bytes, const void* data,
                    CMsProgress* progress, CArray<uint8_t>* out);
