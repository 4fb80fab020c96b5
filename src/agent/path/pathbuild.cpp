/*
 * Expands a stored Path chunk by rebuilding its path maps from the map's terrain, collision and
 * props. PathBloatChunk drives the work: PathDataBuild gathers segments, seeds and portals, with
 * PathConvertPoints turning outlines into segments, and PathDataWrite then decomposes them one
 * path map at a time. Segments must arrive grouped by path map, counting up from 0, so the order
 * of gathering decides whether writing succeeds. Records go straight into the output buffer with
 * their lengths filled in afterwards, so a failure can leave a partial chunk there.
 */
#include "agent/path/pathbuild.h"

#include "base/rtl/crc.h"
#include "base/rtl/log.h"
#include "map/collision/collision.h"
#include "map/mapdata.h"
#include "agent/path/pathdata.h"
#include "agent/path/pathflood.h"
#include "agent/path/pathobstacle.h"
#include "map/props/props.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t BUILD_STRIPPED_VERSION = 12;
// The highest index accepted, which still fits the 16-bit path map fields of segments and portals.
constexpr uint32_t BUILD_MAX_PATH_MAPS = 0x7FFF;

// The outline arrays of the collision layer and the props share the outline point's layout.
static_assert(sizeof(PathSegmentPoint) == sizeof(PathBuildPoint));

// Copies the points as raw bytes, so both structs must keep the same field order as well as the
// same size. An empty source is skipped, as its pointer may be null.
void BuildAppendPoints(const PathSegmentPoint* from, uint32_t count,
                       std::vector<PathBuildPoint>* to) {
    const size_t at = to->size();
    to->resize(at + count);
    if (count)
        std::memcpy(static_cast<void*>(to->data() + at), from, size_t(count) * sizeof(*from));
}

// Overwrites four bytes that must already be in the buffer, lowest byte first: 0x0102 becomes 02
// 01 00 00.
void BuildPutU32At(CArray<uint8_t>* out, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*out)[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

// A Bloated record head; the returned offset is where its data begins.
uint32_t BuildBegin(CArray<uint8_t>* out, uint8_t tag) {
    MsWriteU8(out, tag);
    // Placeholder for the data length, which BuildEnd fills in.
    MsWriteU32(out, 0);
    return out->Count();
}

// The length counts the data alone, without tag or length field. For a record starting at offset 0
// the data begins at 5; with 6 bytes of data the buffer holds 11, and 11 - 5 = 6 goes to offset 1.
void BuildEnd(CArray<uint8_t>* out, uint32_t at) {
    BuildPutU32At(out, at - 4, out->Count() - at);
}

// Runs to the end of the buffer, so it must be called before the next record is begun.
uint32_t BuildCrcSince(const CArray<uint8_t>& out, uint32_t at) {
    return CrcCompute(0, out.Ptr() + at, out.Count() - at);
}

} // namespace

// The division truncates towards zero, so 7 becomes 4 and -7 becomes -4. PATH_START_LIMIT keeps
// the cast in range: 131071 / 4 is 32767, the largest int16_t. PathDataBuild checks that limit
// before calling this.
PathBuildSeed PathStartSeed(const Coord2f& start) {
    auto snap = [](float v) {
        const int32_t rounded = MathRoundToInt(v);
        return double(int16_t(rounded / 4) * 4);
    };
    return PathBuildSeed{snap(start.x), snap(start.y), 0, 0};
}

// A segment joins a point to its successor in the array, so the points of an outline must be
// contiguous, with seed entries placed between outlines. On failure, whatever was converted so far
// stays in the output.
bool PathConvertPoints(const PathBuildPoint* points, uint32_t count, PathBuildData* out) {
    std::vector<uint32_t> portalsOf; // portal sources made so far per path map
    for (uint32_t i = 0; i < count; ++i) {
        const PathBuildPoint& p = points[i];
        if (p.pathMap > BUILD_MAX_PATH_MAPS) {
            LogMsg(LOG_ERROR, "Path build: outline point %u names path map %u", i, p.pathMap);
            return false;
        }
        if (p.flags & PATH_POINT_SEED) {
            out->seeds.Add(PathBuildSeed{p.x, p.y, p.pathMap, 0});
            continue;
        }
        if (p.flags & PATH_POINT_LAST)
            continue;
        if (i + 1 == count) {
            LogMsg(LOG_ERROR, "Path build: the last outline point at (%g, %g) leads nowhere",
                   double(p.x), double(p.y));
            return false;
        }
        const PathBuildPoint& q = points[i + 1];
        double ax = p.x, ay = p.y, bx = q.x, by = q.y;
        // Puts the ends into the order PathBuildSegment requires. The swap is remembered because
        // it reverses the direction that the portal sides refer to.
        const bool swapped = ay < by || (ay == by && ax < bx);
        if (swapped) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // Dropped before a portal number is handed out, so a degenerate portal leaves no gap in
        // the numbering and no source without a segment.
        if (ax == bx && ay == by) {
            LogMsg(LOG_DEBUG, "Degenerate pathing segment at (%g, %g)", ax, ay);
            continue;
        }
        int16_t portal = -1;
        if (p.flags & PATH_POINT_PORTAL) {
            if (portalsOf.size() <= p.pathMap)
                portalsOf.resize(p.pathMap + 1, 0);
            // Portal numbers are stored as int16_t with -1 reserved for none, so a path map gets
            // at most 32767 portals, numbered 0 to 32766.
            if (portalsOf[p.pathMap] >= 0x7FFF) {
                LogMsg(LOG_ERROR, "Path build: too many portals in path map %u", p.pathMap);
                return false;
            }
            portal = int16_t(portalsOf[p.pathMap]++);
            // The sides change places with the ends. An outline going from (0, 0) to (0, 10) is
            // stored from (0, 10) down, so its stored-side flag becomes PATH_PORTAL_SIDE_OTHER.
            const uint8_t kept = swapped ? PATH_PORTAL_SIDE_OTHER : PATH_PORTAL_SIDE_STORED;
            const uint8_t other = swapped ? PATH_PORTAL_SIDE_STORED : PATH_PORTAL_SIDE_OTHER;
            uint8_t sides = 0;
            if (p.flags & PATH_POINT_SIDE_STORED)
                sides |= kept;
            if (p.flags & PATH_POINT_SIDE_OTHER)
                sides |= other;
            out->portals.Add(
                PathPortalSource{uint16_t(p.pathMap), p.otherPathMap, p.pairId, sides, 0, {0, 0}});
        }
        out->segments.Add(
            PathBuildSegment{ax, ay, bx, by, bx - ax, by - ay, uint16_t(p.pathMap), portal, 0});
    }
    return true;
}

bool PathDataBuild(const PathBuildInputs& in, CMsProgress* progress, PathBuildData* out) {
    for (uint32_t i = 0; i < in.startCount; ++i) {
        const Coord2f& s = in.starts[i];
        // Written as a negated "less than" so that NaN, which fails every comparison, is refused
        // too.
        if (!(std::fabs(s.x) < PATH_START_LIMIT && std::fabs(s.y) < PATH_START_LIMIT)) {
            LogMsg(LOG_ERROR, "Path build: start point (%g, %g) lies out of range", double(s.x),
                   double(s.y));
            return false;
        }
    }
    if (!in.terrain) {
        LogMsg(LOG_ERROR, "Path build: the map has no terrain to flood");
        return false;
    }
    TerrainDims dims{};
    CArray<float> heights;
    TerrainCopyHeights(in.terrain, &dims, &heights);
    CArray<PathSegmentPoint> collisionPoints;
    CArray<PathPoint2> portalPoints;
    // Collision points go in ahead of the prop points, and that order carries over to the
    // segments, where PathDataWrite insists on ascending path maps.
    CollisionCollectSegments(in.collision, &collisionPoints, &portalPoints);
    std::vector<PathBuildPoint> points;
    BuildAppendPoints(collisionPoints.Ptr(), collisionPoints.Count(), &points);
    if (in.props) {
        BuildAppendPoints(in.props->pathPoints.Ptr(), in.props->pathPoints.Count(), &points);
        for (const Coord2f& p : in.props->portalPoints)
            portalPoints.Add(PathPoint2{p.x, p.y});
    }
    static_assert(sizeof(PathPoint2) == sizeof(Coord2f));
    PathFloodInput flood{};
    // A flag word of 0x1F000001, for example, gives version 31 and a flat map.
    flood.mapVersion = in.mapFlags >> 24;
    flood.flat = (in.mapFlags & 1) != 0;
    flood.width = dims.x;
    flood.height = dims.y;
    flood.heights = heights.Ptr();
    flood.left = in.mapRect[0];
    flood.top = in.mapRect[3];
    flood.starts = in.starts;
    flood.startCount = in.startCount;
    flood.portalPoints = reinterpret_cast<const Coord2f*>(portalPoints.Ptr());
    flood.portalPointCount = portalPoints.Count();
    // The flood adds its segments before the outlines are converted, so they come first in the
    // list, where PathDataWrite expects path map 0. It also lets the check below tell an empty
    // flood from missing outlines.
    if (!PathFloodTerrain(flood, &out->segments))
        return false;
    if (!out->segments.Count()) {
        LogMsg(LOG_ERROR, "Path build: no start point lies on walkable ground");
        return false;
    }
    if (progress)
        progress->Set(0.5f);
    for (uint32_t i = 0; i < in.startCount; ++i)
        out->seeds.Add(PathStartSeed(in.starts[i]));
    if (!PathConvertPoints(points.data(), uint32_t(points.size()), out))
        return false;
    if (in.props)
        for (uint16_t id : in.props->pathProps)
            out->props.Add(id);
    if (progress)
        progress->Set(1.0f);
    return true;
}

// Walks the segments in runs of equal path map and passes each run to PathBuildMap together with
// the seeds and portals of that map. The count is written as 0 and patched after the last run,
// since it is not known earlier.
bool PathDataWrite(uint32_t expected, const PathBuildData& data, CMsProgress* progress,
                   CArray<uint8_t>* out, uint32_t* built) {
    *built = 0;
    const uint32_t countAt = out->Count();
    MsWriteU32(out, 0);
    const uint32_t n = data.segments.Count();
    PathPortalExtents* extents = PathPortalExtentsCreate();
    std::vector<PathBuildSeed> seeds;
    std::vector<PathPortalSource> portals;
    bool ok = true;
    for (uint32_t first = 0; first < n && ok;) {
        const uint32_t map = data.segments[first].pathMap;
        // The count built so far is also the next index due. Runs 0, 1, 2 pass; 0, 2 stops at the
        // second run, and so does a map whose segments are split into two runs, once it comes up
        // again.
        if (map != *built) {
            LogMsg(LOG_ERROR, "Path build: path map %u follows path map %u", map,
                   *built ? *built - 1 : 0);
            ok = false;
            break;
        }
        uint32_t end = first;
        while (end < n && data.segments[end].pathMap == map)
            ++end;
        seeds.clear();
        for (const PathBuildSeed& s : data.seeds)
            if (s.pathMap == map)
                seeds.push_back(s);
        // Filtering keeps the order of the list, so a source's position here equals the portal
        // index its segment carries, as PathConvertPoints numbers them per path map.
        portals.clear();
        for (const PathPortalSource& p : data.portals)
            if (p.pathMap == map)
                portals.push_back(p);
        // Path map 0 takes the whole progress share; the others run with a weight of 0.
        if (progress)
            progress->PushTask(map == 0 ? 1.0f : 0.0f);
        ok = PathBuildMap(map, data.segments.Ptr() + first, end - first, seeds.data(),
                          uint32_t(seeds.size()), out, portals.data(), uint32_t(portals.size()),
                          extents);
        if (progress)
            progress->PopTask();
        if (!ok) {
            LogMsg(LOG_ERROR, "Failed to build path map for map index %d", int(map));
            break;
        }
        ++*built;
        first = end;
    }
    // Shared by the path maps of this call and released here on success and failure alike, which
    // is why the loop breaks instead of returning.
    PathPortalExtentsDestroy(extents);
    if (!ok)
        return false;
    BuildPutU32At(out, countAt, *built);
    // Reached when a prop contributed no segments, for instance because they were all degenerate.
    // More maps than expected is accepted.
    if (*built < expected) {
        LogMsg(LOG_ERROR,
               "This map has %u pathable props but only %u pathing maps were built. This can "
               "happen when there are props that have nothing but degenerate pathing segments. "
               "Check for props that have been placed in ways that would invalidate their "
               "pathing.  For example a horizontal walkable plane that has been rotated making "
               "it vertical would cause this error.Check RovAzod.log for the locations of the "
               "degenerate pathing data.",
               expected, *built);
        return false;
    }
    return true;
}

// Reads the stored chunk and writes the expanded one in step, record by record. The output is
// appended to even when a later record proves bad, so a caller must discard it on false.
bool PathBloatChunk(const MapBloatState& state, uint32_t bytes, const void* data,
                    CMsProgress* progress, CArray<uint8_t>* out) {
    if (!data)
        return false;
    MsReader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    // Combines by XOR the CRCs of the path map and obstacle data, the two records computed here
    // that the stored checksum is compared with.
    uint32_t checksum = 0;
    // Header.
    uint32_t signature, sequence;
    uint8_t version, tag;
    if (!r.U32(&signature) || !r.U8(&version) || !r.U32(&sequence) || signature != PATH_SIGNATURE ||
        version != BUILD_STRIPPED_VERSION)
        return false;
    MsWriteU32(out, PATH_SIGNATURE);
    MsWriteU32(out, PATH_VERSION);
    MsWriteU32(out, sequence);
    // Record 7: the start points, copied.
    uint16_t startCount;
    // Two floats take 8 bytes per point. Checking the total here is what lets the loop below read
    // without testing each result.
    if (!r.U8(&tag) || tag != PATH_RECORD_START_POINTS || !r.U16(&startCount) ||
        r.Left() < size_t(startCount) * 8)
        return false;
    std::vector<Coord2f> starts(startCount);
    uint32_t at = BuildBegin(out, PATH_RECORD_START_POINTS);
    MsWriteU16(out, startCount);
    for (Coord2f& s : starts) {
        r.F32(&s.x);
        r.F32(&s.y);
        MsWriteF32(out, s.x);
        MsWriteF32(out, s.y);
    }
    BuildEnd(out, at);
    // Record 8: the path maps.
    PathBuildInputs in{};
    in.mapFlags = state.params.flags;
    in.mapRect[0] = state.params.x0, in.mapRect[1] = state.params.y0;
    in.mapRect[2] = state.params.x1, in.mapRect[3] = state.params.y1;
    in.starts = starts.data();
    in.startCount = startCount;
    in.terrain = state.terrain;
    in.collision = state.collision;
    in.props = state.props;
    PathBuildData built;
    if (progress)
        progress->PushTask(0.2f);
    const bool gathered = PathDataBuild(in, progress, &built);
    if (progress)
        progress->PopTask();
    if (!gathered)
        return false;
    at = BuildBegin(out, PATH_RECORD_PATH_MAPS);
    uint32_t mapCount = 0;
    if (progress)
        progress->PushTask(0.8f);
    // The prop count is the number of path maps expected, so a prop that yields none fails the
    // expansion.
    const bool written = PathDataWrite(built.props.Count(), built, progress, out, &mapCount);
    if (progress)
        progress->PopTask();
    if (!written)
        return false;
    BuildEnd(out, at);
    // Taken after the record is complete; its length field lies before the data and is not part of
    // the CRC.
    checksum ^= BuildCrcSince(*out, at);
    // Record 12: the prop of every path map built.
    at = BuildBegin(out, PATH_RECORD_PROPS);
    MsWriteU16(out, uint16_t(mapCount));
    for (uint32_t i = 0; i < mapCount; ++i)
        MsWriteU16(out, i < built.props.Count() ? built.props[i] : 0);
    BuildEnd(out, at);
    // Record 13: the obstacle grid, a circle for every placement the zones scatter from level
    // 2 up (placements of no size are skipped).
    std::vector<PathObstacle> circles;
    // Without zones the circle list stays empty, but the grid is still built and its record
    // written.
    if (state.zones) {
        CArray<ZonePlacement> placements;
        if (!ZonesGetPlacements(state.zones, 2, true, &placements))
            return false;
        circles.reserve(placements.Count());
        for (const ZonePlacement& p : placements)
            circles.push_back({p.position.x, p.position.y, p.size});
    }
    PathObstacleGrid grid;
    const float rect[4] = {state.params.x0, state.params.y0, state.params.x1, state.params.y1};
    if (!PathBuildObstacleGrid(rect, circles.data(), uint32_t(circles.size()), &grid))
        return false;
    at = BuildBegin(out, PATH_RECORD_OBSTACLES);
    PathWriteObstacleRecord(grid, out);
    BuildEnd(out, at);
    checksum ^= BuildCrcSince(*out, at);
    // Record 14: the stored checksum and whether the build matches it.
    uint32_t stored;
    uint8_t unused;
    if (!r.U8(&tag) || tag != PATH_RECORD_CHECKSUM || !r.U32(&stored) || !r.U8(&unused))
        return false;
    at = BuildBegin(out, PATH_RECORD_CHECKSUM);
    MsWriteU32(out, stored);
    // A mismatch does not fail the expansion: the stored value is kept and the byte after it is
    // set to 1.
    MsWriteU8(out, stored != checksum ? 1 : 0);
    BuildEnd(out, at);
    // Record 255 ends the chunk.
    if (!r.U8(&tag) || tag != PATH_RECORD_END || r.Left())
        return false;
    // An end record has no data, so its length stays 0.
    BuildEnd(out, BuildBegin(out, PATH_RECORD_END));
    return true;
}
