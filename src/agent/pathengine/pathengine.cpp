/*
 * Answers altitude, path and directional-walk queries for a map through an outside navigation
 * library loaded at run time. Creation loads the library, calls its entry and builds the agent
 * shape; loading then adds a mesh and prepares it for that shape, which has to happen before a
 * query. The queries round their points to integers and locate them on the mesh. Without a mesh or
 * a located start they report altitude 0 or no points.
 */
#include "agent/pathengine/pathengine.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "platform/extlib/navlib.h"

#include <cmath>
#include <cstdlib>

namespace {

class PeErrorHandler final : public INavErrorHandler {
  public:
    int Handle(const char* type, const char* description, const char* const*) override {
        LogMsg(LOG_ERROR, "Path error (%s): %s", type ? type : "", description ? description : "");
        return 0;
    }
};

// The agent shape, in mesh units.
constexpr int32_t PE_SHAPE[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};
constexpr int32_t PE_LOCATE_Z = 50000;

// Clearing the pointer keeps PeIsLoaded from accepting a deleted mesh. A set mesh implies a live
// engine, so the engine is not checked.
void PeForgetMesh(MapPathEngine* pe) {
    if (pe->mesh) {
        pe->engine->DeleteAllMeshes();
        pe->mesh = nullptr;
    }
}

// Callers check both values with PeCoordFits first, since the rounded results must fit 32 bits. A
// returned cell of -1 means no place on the mesh was found.
NavPosition PeLocate(MapPathEngine* pe, float x, float y) {
    return pe->mesh->Locate(MathRoundToInt(x), MathRoundToInt(y), PE_LOCATE_Z);
}

// The side of the edge a -> a + e on which (x, y) lies strictly.
bool PeBeyondEdge(int64_t x, int64_t y, int64_t ax, int64_t ay, int64_t ex, int64_t ey) {
    // For the edge (0,0) -> (10,0), the point (5,-3) gives 0 > -30 and lies beyond; (5,3) and
    // points on the edge do not.
    return (x - ax) * ey > (y - ay) * ex;
}

// One unit back across the edge: along x for an edge nearer the y axis, else along y.
void PeNudge(int64_t ex, int64_t ey, float* x, float* y) {
    // The signs must match PeBeyondEdge: with e = (10,0) the far side is below the edge, so y
    // gains 1.
    if (std::llabs(ex) < std::llabs(ey))
        *x += ey < 1 ? 1.0f : -1.0f;
    else
        *y += ex < 0 ? -1.0f : 1.0f;
}

bool PeCoordFits(float v) {
    return v > -2.0e9f && v < 2.0e9f; // also false for NaN
}

} // namespace

// Never returns null: if the library or its entry is missing, the object comes back without an
// engine, and PeLoad tests for that.
MapPathEngine* PeCreate() {
    MapPathEngine* pe = new MapPathEngine;
    pe->module = ExtLibLoad(PE_MODULE_NAME);
    if (!pe->module)
        return pe;
    pe->entry = ExtLibGetProc(pe->module, PE_ENTRY_ORDINAL);
    if (!pe->entry) {
        ExtLibFree(pe->module);
        pe->module = nullptr;
        return pe;
    }
    pe->handler = new PeErrorHandler;
    pe->engine = reinterpret_cast<NavEntryProc>(pe->entry)(pe->handler);
    if (pe->engine)
        pe->shape = pe->engine->NewShape(6, PE_SHAPE);
    return pe;
}

// Null means the data was missing or rejected. No bytes, or no library, gives an object without a
// mesh, on which the queries return their empty results.
MapPathEngine* PeLoad(uint32_t bytes, const void* data) {
    MapPathEngine* pe = PeCreate();
    if (!bytes)
        return pe;
    if (!data) {
        PeDestroy(pe);
        return nullptr;
    }
    if (!pe->engine) {
        LogMsg(LOG_INFO,
               "Path: the outside path-finding library (%s) is not available; the map's "
               "own path data answers",
               PE_MODULE_NAME);
        return pe;
    }
    PeForgetMesh(pe);
    pe->mesh = pe->engine->LoadMesh("tok", data, bytes, nullptr);
    if (!pe->mesh) {
        PeDestroy(pe);
        return nullptr;
    }
    pe->mesh->PrepareCollision(pe->shape, nullptr);
    pe->mesh->PreparePaths(pe->shape, nullptr);
    return pe;
}

void PeDestroy(MapPathEngine* pe) {
    if (!pe)
        return;
    // The engine's code lives in the module, so the meshes go first and the library is freed last.
    if (pe->engine)
        pe->engine->DeleteAllMeshes();
    delete pe->handler;
    ExtLibFree(pe->module);
    delete pe;
}

bool PeIsLoaded(const MapPathEngine* pe) {
    return pe && pe->mesh;
}

void PeQueryAltitude(MapPathEngine* pe, const AgentPoint& point, float* altitude) {
    *altitude = 0;
    if (!PeIsLoaded(pe) || !PeCoordFits(point.x) || !PeCoordFits(point.y))
        return;
    const NavPosition p = PeLocate(pe, point.x, point.y);
    if (p.cell != -1)
        *altitude = -pe->mesh->Height(p);
}

void PeQueryPath(MapPathEngine* pe, const AgentPoint& start, const AgentPoint& goal, bool smooth,
                 float, uint32_t maxCount, uint32_t* count, AgentPoint* out) {
    *count = 0;
    if (!PeIsLoaded(pe) || !PeCoordFits(start.x) || !PeCoordFits(start.y) || !PeCoordFits(goal.x) ||
        !PeCoordFits(goal.y))
        return;
    const NavPosition a = PeLocate(pe, start.x, start.y), b = PeLocate(pe, goal.x, goal.y);
    if (a.cell == -1 || b.cell == -1)
        return;
    INavPath* path = pe->mesh->ShortestPath(pe->shape, nullptr, a, b);
    if (!path)
        return;
    if (smooth) {
        // If smoothing yields nothing, the unsmoothed path is kept.
        if (INavPath* smoothed = pe->mesh->SmoothPath(pe->shape, path, 0, 0, 0, 20, 0.3f, 0.4f)) {
            path->Destroy();
            path = smoothed;
        }
    }
    const uint32_t size = path->Size();
    const NavPosition* positions = size ? path->Positions() : nullptr;
    // A longer path is cut to its first maxCount points, so the last one written may fall short of
    // the goal.
    const uint32_t n = positions ? (size < maxCount ? size : maxCount) : 0;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = {float(positions[i].x), float(positions[i].y), 0, 0};
    *count = n;
    path->Destroy();
}

// The length of direction is the distance to walk. At most two points are written: the contact or
// free end, then the end of one slide.
void PeQueryPathDir(MapPathEngine* pe, const AgentPoint& start, const float direction[2],
                    bool stopAtContact, uint32_t maxCount, uint32_t* count, AgentPoint* out) {
    *count = 0;
    if (!PeIsLoaded(pe) || !PeCoordFits(start.x) || !PeCoordFits(start.y))
        return;
    NavPosition p = PeLocate(pe, start.x, start.y);
    if (p.cell == -1)
        return;
    float dx = direction[0], dy = direction[1];
    auto append = [&](int64_t x, int64_t y) {
        if (*count < maxCount)
            out[(*count)++] = {float(x), float(y), 0, 0};
    };
    for (int moves = 0; moves < 2; ++moves) {
        const float fx = float(p.x) + dx, fy = float(p.y) + dy;
        if (!PeCoordFits(fx) || !PeCoordFits(fy))
            return;
        const int32_t tx = MathRoundToInt(fx), ty = MathRoundToInt(fy);
        int32_t cell = -1;
        INavCollision* hit = pe->mesh->FirstCollision(pe->shape, nullptr, p, tx, ty, &cell);
        if (!hit) {
            append(tx, ty);
            return;
        }
        int32_t edge[4] = {};
        hit->BlockingEdge(edge);
        hit->Destroy();
        const int64_t ax = edge[0], ay = edge[1];
        const int64_t ex = int64_t(edge[2]) - ax, ey = int64_t(edge[3]) - ay;
        const int64_t mx = int64_t(tx) - p.x, my = int64_t(ty) - p.y;
        const int64_t cross = ex * my - ey * mx;
        int64_t cx = p.x, cy = p.y;
        if (cross != 0) {
            // Intersects the movement line with the edge line. From (0,0) moving (100,100) against
            // (200,50) -> (0,50), cross is -20000 and s is 0.75, giving (50,50). A zero cross
            // means parallel lines, and the point stays at p.
            const double s = double(mx * (ay - p.y) - my * (ax - p.x)) / double(cross);
            const double x = double(ax) + double(ex) * s, y = double(ay) + double(ey) * s;
            // Nearly parallel lines can meet too far away for 32-bit coordinates.
            if (!(std::fabs(x) < 2.0e9 && std::fabs(y) < 2.0e9))
                return;
            cx = int64_t(x);
            cy = int64_t(y);
        }
        // Dropping the fractions can put the contact just across the edge, so it is moved back one
        // unit.
        if (PeBeyondEdge(cx, cy, ax, ay, ex, ey)) {
            float nx = 0, ny = 0;
            PeNudge(ex, ey, &nx, &ny);
            cx += int64_t(nx);
            cy += int64_t(ny);
        }
        append(cx, cy);
        if (stopAtContact || moves == 1)
            return;
        // Slide: the direction projected onto the edge. A degenerate edge gives nothing to
        // slide along.
        const double len2 = double(ex) * double(ex) + double(ey) * double(ey);
        if (len2 == 0)
            return;
        p = pe->mesh->Locate(int32_t(cx), int32_t(cy), PE_LOCATE_Z);
        // In the example above along is -0.5, so (100,100) becomes a slide of (100,0).
        const double along = (double(ex) * dx + double(ey) * dy) / len2;
        dx = float(double(ex) * along);
        dy = float(double(ey) * along);
        if (!PeCoordFits(dx) || !PeCoordFits(dy))
            return;
        // Rounding can also carry the slide's end across the edge; the nudge then adjusts the
        // direction, not the position.
        if (PeBeyondEdge(int64_t(p.x) + MathRoundToInt(dx), int64_t(p.y) + MathRoundToInt(dy), ax,
                         ay, ex, ey))
            PeNudge(ex, ey, &dx, &dy);
    }
}
