// The path data's debug display and the map front's record of agent-layer calls.
#include "agent/path/pathfront.h"

#include "base/rtl/log.h"
#include "map/mapdrawing.h"
#include "map/mapquery.h"
#include "agent/path/pathdata_local.h"
#include "agent/sight/sight.h"

#include <cmath>

namespace {

constexpr uint32_t PATH_DISPLAY_SIDES = 16;
constexpr float PATH_DISPLAY_HALF_HEIGHT = 100.0f;
constexpr float PATH_DISPLAY_REFERENCE_Z = 10.0f;

// Collects quads into lists owned by the caller. full stays set once a quad has been refused, so
// one check at the end is enough.
struct PathDisplayMesh {
    std::vector<Coord3f>* positions;
    std::vector<uint16_t>* indices;
    bool full = false;

    // A quad of corners a, b, c, d in order; false once 16-bit indices cannot reach it.
    void Quad(const Coord3f& a, const Coord3f& b, const Coord3f& c, const Coord3f& d) {
        const size_t base = positions->size();
        // Base 65532 still fits, as its last vertex is 65535; at 65536 the quad is refused.
        // Without this the casts below would wrap and join unrelated vertices.
        if (base + 4 > 0x10000) {
            full = true;
            return;
        }
        positions->insert(positions->end(), {a, b, c, d});
        const uint16_t i = uint16_t(base);
        // Two triangles sharing the diagonal from a to c: base 4 gives 4, 5, 6 and 4, 6, 7.
        indices->insert(indices->end(),
                        {i, uint16_t(i + 1), uint16_t(i + 2), i, uint16_t(i + 2), uint16_t(i + 3)});
    }
};

float PathDisplayAltitude(float x, float y) {
    return MapGetAltitude(AgentPoint{x, y, 0, 0}, PATH_DISPLAY_REFERENCE_Z);
}

// Takes the altitude at both ends and reaches 100 to either side of it, so the wall follows the
// slope between its ends but not bumps along the way.
void PathDisplayWall(PathDisplayMesh* mesh, float x0, float y0, float x1, float y1) {
    const float a0 = PathDisplayAltitude(x0, y0), a1 = PathDisplayAltitude(x1, y1);
    const float h = PATH_DISPLAY_HALF_HEIGHT;
    mesh->Quad({x0, y0, a0 - h}, {x1, y1, a1 - h}, {x1, y1, a1 + h}, {x0, y0, a0 + h});
}

// Draws the obstacle's circle as 16 flat sides without caps, spanning z from altitude - 100 to
// altitude. The altitude is taken once at the centre, so the shape stays level on a slope.
void PathDisplayCylinder(PathDisplayMesh* mesh, const PathObstacle& o) {
    const float altitude = PathDisplayAltitude(o.x, o.y);
    const float top = altitude - PATH_DISPLAY_HALF_HEIGHT;
    for (uint32_t i = 0; i < PATH_DISPLAY_SIDES; ++i) {
        // Each side covers 22.5 degrees; side 4 starts at a quarter turn, at (o.x, o.y + radius).
        const float a0 = 6.2831853f * float(i) / PATH_DISPLAY_SIDES;
        const float a1 = 6.2831853f * float(i + 1) / PATH_DISPLAY_SIDES;
        const float x0 = o.x + o.radius * std::cos(a0), y0 = o.y + o.radius * std::sin(a0);
        const float x1 = o.x + o.radius * std::cos(a1), y1 = o.y + o.radius * std::sin(a1);
        mesh->Quad({x0, y0, top}, {x1, y1, top}, {x1, y1, altitude}, {x0, y0, altitude});
    }
}

// Judges by the portal index alone, not by the state of the map behind it. A side whose ends
// coincide is left out because its wall would have no width.
bool PathDisplaySideIsBarrier(uint16_t portal, float topX, float topY, float bottomX,
                              float bottomY) {
    return portal == PATH_PORTAL_NONE && (topX != bottomX || topY != bottomY);
}

// ---- The map front's record ----

bool PathFrontSightLine(MapSight* sight, const Coord3f& from, const Coord3f& to, uint32_t mask,
                        float* distance, float radius) {
    return SightQueryLine(sight, from, to, mask, distance, radius);
}

// MapFrontInstall is given the address of this table, which has static storage and so outlives any
// caller.
const MapFrontServices s_pathMapFront = {
    .getProp = PathGetProp,
    .toggleDisplay = PathToggleDisplay,
    .collectDisplayModels = PathCollectDisplayModels,
    .sightQueryLine = PathFrontSightLine,
    .sightSetEnabled = SightSetPlacementEnabled,
};

} // namespace

void PathRegisterMapFront() {
    MapFrontInstall(&s_pathMapFront);
}

void PathUnregisterMapFront() {
    MapFrontInstall(nullptr);
}

// Builds walls and obstacles for map 0 alone. False means that the 16-bit indices ran out, and the
// lists then hold just the part that fitted. Without path maps the lists are empty and the result
// is true.
bool PathBuildDisplayGeometry(const MapPathObject* path, std::vector<Coord3f>* positions,
                              std::vector<uint16_t>* indices) {
    positions->clear();
    indices->clear();
    PathDisplayMesh mesh{positions, indices};
    const PathState* s = path->state;
    if (!PathGetMapCount(s))
        return true;
    const PathMap* ground = PathGetMap(s, 0);
    for (uint32_t i = 0; i < ground->trapezoidCount; ++i) {
        const PathTrapezoid& t = ground->trapezoids[i];
        if (PathDisplaySideIsBarrier(t.portalLeft, t.topLeftX, t.topY, t.bottomLeftX, t.bottomY))
            PathDisplayWall(&mesh, t.topLeftX, t.topY, t.bottomLeftX, t.bottomY);
        if (PathDisplaySideIsBarrier(t.portalRight, t.topRightX, t.topY, t.bottomRightX, t.bottomY))
            PathDisplayWall(&mesh, t.topRightX, t.topY, t.bottomRightX, t.bottomY);
        // A horizontal edge gets a wall if it has no neighbour at all; one that is partly covered
        // by a neighbour gets none.
        if (!t.above[0] && !t.above[1])
            PathDisplayWall(&mesh, t.topLeftX, t.topY, t.topRightX, t.topY);
        if (!t.below[0] && !t.below[1])
            PathDisplayWall(&mesh, t.bottomLeftX, t.bottomY, t.bottomRightX, t.bottomY);
    }
    const PathObstacleGrid* grid = PathGetObstacleGrid(s);
    // The grid may be null, which the loop condition checks before it reads the count.
    for (uint32_t i = 0; grid && i < grid->obstacles.Count(); ++i)
        PathDisplayCylinder(&mesh, grid->obstacles[i]);
    return !mesh.full;
}

void PathToggleDisplay(MapPathObject* path, uint32_t colour) {
    // A handle of 0 stands for no model. It is reset after closing, so the next call builds the
    // geometry again and PathCollectDisplayModels does not hand out a closed model.
    if (path->display) {
        MapGrClose(path->display);
        path->display = 0;
        return;
    }
    if (!PathGetMapCount(path->state))
        return;
    std::vector<Coord3f> positions;
    std::vector<uint16_t> indices;
    if (!PathBuildDisplayGeometry(path, &positions, &indices)) {
        LogMsg(LOG_ERROR, "PathToggleDisplay: the path map is too large to display");
        return;
    }
    // Nothing to draw leaves the handle at 0, so the next toggle tries again instead of closing
    // something.
    if (indices.empty())
        return;
    path->display = MapGrDebugModelCreate(uint32_t(positions.size()), positions.data(),
                                          uint32_t(indices.size()), indices.data(), colour);
}

void PathCollectDisplayModels(MapPathObject* path, CArray<uintptr_t>* models) {
    if (path->display)
        models->Add(path->display);
}
