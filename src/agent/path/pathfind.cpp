/*
 * Turns a chain of trapezoids, linked through PathNode::next, into the corner points of a route by
 * pulling a funnel through the windows between neighbours. PathFind walks the chain and narrows
 * the left and right sides seen from the current apex. When the sides cross, or the goal falls
 * outside them, one side's corner becomes the new apex and the walk goes on from there. Funnel
 * holds that state and writes the points. Portal windows crossed since the apex wait in
 * PathState::windows, scratch space emptied at the start and the end, until a corner or the goal
 * fixes the line that crosses them.
 */
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "map/mapdata.h"
#include "agent/path/pathdata_local.h"
#include "agent/path/pathsearch.h"

#include <cstring>
#include <limits>

namespace {

constexpr uint32_t STEP_LIMIT = 3000;

// A possible corner, together with the trapezoid entered through its window, the map in use at
// that point, and the number of portal windows queued when it was recorded. These let the walk go
// back to the corner later.
struct FunnelPoint {
    float x, y;
    uint32_t pathMap;
    const PathTrapezoid* trapezoid;
    uint32_t windowMark;
};

// The cross product with a dead zone, so that nearly parallel directions count as parallel.
float Orient(Coord2f a, Coord2f b) {
    // A zero vector, such as a side not yet set, counts as parallel to everything. Otherwise a
    // positive result means that b lies counterclockwise of a.
    if ((a.x == 0.0f && a.y == 0.0f) || (b.x == 0.0f && b.y == 0.0f))
        return 0.0f;
    const float r = a.x * b.y - b.x * a.y;
    if (r < 0.01f && r > -0.01f)
        return 0.0f;
    if (r >= 1.0f || r <= -1.0f)
        return r;
    // Between 0.01 and 1 the raw product says more about the lengths than the angle, so the sine
    // decides. For (10, 0) and (10, 0.05) the product is 0.5 but the sine is about 0.005, so the
    // result is 0.
    const float ia = MathRecipSqrt(a.x * a.x + a.y * a.y);
    const float ib = MathRecipSqrt(b.x * b.x + b.y * b.y);
    const float unit = (a.x * ia) * (b.y * ib) - (b.x * ib) * (a.y * ia);
    return unit > -0.01f && unit < 0.01f ? 0.0f : r;
}

bool IsIn(const PathTrapezoid* t, const PathPortal* portal) {
    if (!portal)
        return false;
    for (uint32_t i = 0; i < portal->trapezoidCount; ++i)
        if (portal->trapezoids[i] == t)
            return true;
    return false;
}

struct Funnel {
    PathState* s;
    FunnelPoint apex;
    FunnelPoint left, right;
    // Directions from the apex to the two sides. Zero means unset, and an unset side accepts
    // whatever the next window offers.
    Coord2f leftDir{0, 0}, rightDir{0, 0};
    uint32_t pathMap;
    // Infinity equals no finite coordinate, so the first point is not taken for a repeat.
    float lastX = std::numeric_limits<float>::infinity();
    float lastY = std::numeric_limits<float>::infinity();
    uint32_t lastMap = 0xFFFFFFFF;
    AgentPoint* out = nullptr;
    uint32_t maxCount = 0;
    uint32_t count = 0;

    void WriteOne(float x, float y, uint32_t map, const PathTrapezoid* t) {
        if (x == lastX && y == lastY && map == lastMap)
            return;
        if (count == maxCount)
            return;
        lastX = x, lastY = y, lastMap = map;
        const AgentPoint p{x, y, map, reinterpret_cast<uintptr_t>(t)};
        // The same spot with another map or trapezoid replaces the previous entry, so neighbouring
        // output points never share a position.
        if (count && out[count - 1].x == x && out[count - 1].y == y)
            out[count - 1] = p;
        else
            out[count++] = p;
    }

    void Write(const FunnelPoint& x) {
        for (const PathPortalWindow& w : s->windows) {
            float px = w.x, py = w.y;
            const float dx = x.x - apex.x, dy = x.y - apex.y;
            const float denom = w.dx * dy - w.dy * dx;
            if ((w.dx != 0.0f || w.dy != 0.0f) && denom != 0.0f) {
                // u is where the line from the apex to x cuts the window, 0 at its start and 1 at
                // its end. With the apex at (0, 0), x at (10, 10) and a window from (4, 8) with
                // delta (0, -8), denom is 80 and u is 0.5, which gives (4, 4). Values clearly
                // outside the window snap to its nearer end.
                const float u = ((apex.x - w.x) * dy - (apex.y - w.y) * dx) / denom;
                if (u < -0.01f) {
                    px = w.x, py = w.y;
                } else if (u > 1.01f) {
                    px = w.x + w.dx, py = w.y + w.dy;
                } else {
                    px = w.x + u * w.dx, py = w.y + u * w.dy;
                }
            }
            WriteOne(px, py, w.pathMap, w.trapezoid);
        }
        s->windows.Clear();
        WriteOne(x.x, x.y, x.pathMap, x.trapezoid);
    }

    void FixApex(const FunnelPoint& point) {
        // Windows queued after the corner lie beyond it, so the line to the corner does not cross
        // them. Write must run before apex changes, because it cuts the remaining windows with the
        // line from the old apex.
        s->windows.Truncate(point.windowMark < s->windows.Count() ? point.windowMark
                                                                  : s->windows.Count());
        Write(point);
        apex = point;
        apex.windowMark = 0;
        leftDir = rightDir = Coord2f{0, 0};
        pathMap = point.pathMap;
        left = right = apex;
    }
};

} // namespace

// start.extra must point to a trapezoid, since its id picks the first node; a null node there
// gives a count of 0. The start is not written up front, so the output holds portal crossings,
// corners and finally the goal. Points beyond maxCount are dropped.
void PathFind(PathState* s, const AgentPoint& start, const AgentPoint& goal, uint32_t maxCount,
              uint32_t* outCount, AgentPoint* out) {
    ASSERT(outCount && out);
    const PathTrapezoid* startT = reinterpret_cast<const PathTrapezoid*>(start.extra);
    const PathTrapezoid* goalT = reinterpret_cast<const PathTrapezoid*>(goal.extra);
    Funnel f{s, {}, {}, {}, {0, 0}, {0, 0}, start.plane};
    f.out = out;
    f.maxCount = maxCount;
    f.apex = FunnelPoint{start.x, start.y, start.plane, startT, 0};
    f.left = f.right = f.apex;
    s->windows.Clear();
    PathNode* node = s->nodeOf[startT->id];
    uint32_t steps = 0;
    bool reached = false;
    while (node) {
        // Going back to a corner visits nodes again, so the length of the chain does not bound the
        // loop; this count does.
        if (++steps >= STEP_LIMIT) {
            if (!MapIsPlayback()) {
                uint32_t sx, sy, gx, gy;
                std::memcpy(&sx, &start.x, 4);
                std::memcpy(&sy, &start.y, 4);
                std::memcpy(&gx, &goal.x, 4);
                std::memcpy(&gy, &goal.y, 4);
                LogMsg(LOG_INFO, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)",
                       int(s->mapId), sx, sy, int(start.plane), gx, gy, int(goal.plane));
            }
            break;
        }
        const PathTrapezoid* o = reinterpret_cast<const PathTrapezoid*>(node->entry.extra);
        // Reaching the goal's trapezoid ends the walk even if the chain goes on.
        if (node->next && o != goalT) {
            const PathTrapezoid* t =
                reinterpret_cast<const PathTrapezoid*>(node->next->entry.extra);
            Coord2f L, R;
            const PathMap& map = s->data->maps[f.pathMap];
            const PathPortal* rightPair =
                o->portalRight != PATH_PORTAL_NONE && o->portalRight < map.portalCount
                    ? map.portals[o->portalRight].pair
                    : nullptr;
            const PathPortal* leftPair =
                o->portalLeft != PATH_PORTAL_NONE && o->portalLeft < map.portalCount
                    ? map.portals[o->portalLeft].pair
                    : nullptr;
            if (t == o->above[0] || t == o->above[1]) {
                // The window is the overlap of the two touching edges: a top edge from 0 to 10
                // under a bottom edge from 4 to 20 leaves 4 to 10. Going down, left and right
                // trade places.
                const float x0 = o->topLeftX > t->bottomLeftX ? o->topLeftX : t->bottomLeftX;
                const float x1 = o->topRightX < t->bottomRightX ? o->topRightX : t->bottomRightX;
                L = Coord2f{x0, o->topY};
                R = Coord2f{x1, o->topY};
            } else if (t == o->below[0] || t == o->below[1]) {
                const float x0 = o->bottomLeftX > t->topLeftX ? o->bottomLeftX : t->topLeftX;
                const float x1 = o->bottomRightX < t->topRightX ? o->bottomRightX : t->topRightX;
                L = Coord2f{x1, o->bottomY};
                R = Coord2f{x0, o->bottomY};
            } else if (IsIn(t, rightPair) || IsIn(t, leftPair)) {
                const bool right = IsIn(t, rightPair);
                Coord2f upper, lower;
                if (right) {
                    // The shared side runs from the lower of the two tops to the higher of the two
                    // bottoms. If o spans y 0 to 10 and t spans 4 to 14, the window runs from 10
                    // down to 4.
                    upper = o->topY < t->topY ? Coord2f{o->topRightX, o->topY}
                                              : Coord2f{t->topLeftX, t->topY};
                    lower = t->bottomY < o->bottomY ? Coord2f{o->bottomRightX, o->bottomY}
                                                    : Coord2f{t->bottomLeftX, t->bottomY};
                } else {
                    upper = o->topY < t->topY ? Coord2f{o->topLeftX, o->topY}
                                              : Coord2f{t->topRightX, t->topY};
                    lower = t->bottomY < o->bottomY ? Coord2f{o->bottomLeftX, o->bottomY}
                                                    : Coord2f{t->bottomRightX, t->bottomY};
                }
                const PathPortal& portal = map.portals[right ? o->portalRight : o->portalLeft];
                // Set before the candidates are built, so that corners on this window carry the
                // map being entered.
                f.pathMap = uint32_t(portal.otherPathMap);
                s->windows.Add(PathPortalWindow{upper.x, upper.y, lower.x - upper.x,
                                                lower.y - upper.y, f.pathMap,
                                                const_cast<PathTrapezoid*>(t)});
                L = right ? upper : lower;
                R = right ? lower : upper;
            } else {
                if (!MapIsPlayback())
                    LogMsg(LOG_INFO, "Next pathing trapezoid not found");
                break;
            }

            // Funnel step with the window (L, R) into t.
            Coord2f vL{L.x - f.apex.x, L.y - f.apex.y};
            Coord2f vR{R.x - f.apex.x, R.y - f.apex.y};
            // Taken after this step's window was added, so a corner lying on that window keeps it
            // queued.
            const uint32_t mark = s->windows.Count();
            FunnelPoint candLeft = f.left, candRight = f.right;
            // A side moves only if the new end narrows the funnel or stays level with it; an end
            // that would widen it leaves the old corner in place.
            const bool leftMoved = Orient(vL, f.leftDir) >= 0.0f;
            const bool rightMoved = Orient(vR, f.rightDir) <= 0.0f;
            if (leftMoved)
                candLeft = FunnelPoint{L.x, L.y, f.pathMap, t, mark};
            else
                vL = f.leftDir;
            if (rightMoved)
                candRight = FunnelPoint{R.x, R.y, f.pathMap, t, mark};
            else
                vR = f.rightDir;
            const bool hasLeft = f.leftDir.x != 0.0f || f.leftDir.y != 0.0f;
            // A positive result puts the right side counterclockwise of the left: they have
            // crossed, and no straight line from the apex passes all the windows.
            if (hasLeft && Orient(vL, vR) > 0.0f) {
                FunnelPoint apex;
                PathNode* resume = node;
                if (!leftMoved) {
                    // The right side swung past a left corner that stayed put, so the route bends
                    // there. The walk resumes at the trapezoid stored with the corner, as the
                    // windows after it must be measured from the new apex.
                    apex = f.left;
                    resume = s->nodeOf[apex.trapezoid->id];
                } else if (!rightMoved) {
                    apex = f.right;
                    resume = s->nodeOf[apex.trapezoid->id];
                } else {
                    // Both sides moved and crossed. The side whose new end is nearer the apex
                    // supplies its previous corner, and a tie goes to the right.
                    const float dl = (candLeft.x - f.apex.x) * (candLeft.x - f.apex.x) +
                                     (candLeft.y - f.apex.y) * (candLeft.y - f.apex.y);
                    const float dr = (candRight.x - f.apex.x) * (candRight.x - f.apex.x) +
                                     (candRight.y - f.apex.y) * (candRight.y - f.apex.y);
                    apex = dr > dl ? f.left : f.right;
                }
                f.FixApex(apex);
                node = resume;
                continue;
            }
            f.left = candLeft;
            f.right = candRight;
            f.leftDir = vL;
            f.rightDir = vR;
            node = node->next;
            continue;
        }

        // Final step with the goal.
        const Coord2f v{goal.x - f.apex.x, goal.y - f.apex.y};
        // A goal left of the left side is out of direct sight, so that corner is fixed first and
        // the walk repeats from its trapezoid. Unset sides yield 0 and let the goal through.
        if (Orient(v, f.leftDir) < 0.0f) {
            const FunnelPoint apex = f.left;
            f.FixApex(apex);
            node = s->nodeOf[apex.trapezoid->id];
        } else if (Orient(v, f.rightDir) > 0.0f) {
            const FunnelPoint apex = f.right;
            f.FixApex(apex);
            node = s->nodeOf[apex.trapezoid->id];
        } else {
            f.Write(FunnelPoint{goal.x, goal.y, goal.plane, goalT, 0});
            reached = true;
            break;
        }
    }
    s->windows.Clear();
    // Corners that stop short of the goal (a step limit, a missing trapezoid) would read as a
    // whole route: no route instead.
    *outCount = reached ? f.count : 0;
}
