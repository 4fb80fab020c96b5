/*
 * Walks a point from a start position along a direction for a given distance across linked
 * trapezoids, and returns the points where its course bends, changes plane or ends. PathQueryDir
 * snaps the start, then alternates two passes over one shared Walk: Straight follows the ray until
 * the distance is spent or a barrier stops it, and Slide follows that barrier until the ray is
 * free, the distance is spent or a corner holds the walk. Slide relies on the barrier that
 * Straight has set. Both append points through Write, and the count reaches the caller only if no
 * pass fails.
 */
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "map/mapdata.h"
#include "agent/path/pathdata_local.h"
#include "agent/path/pathsearch.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The numbers run clockwise around a trapezoid, and the code computes with them modulo EDGES: +1
// is the next edge clockwise, +3 the one before, +2 the opposite one. Reordering them would break
// the edge choice in Straight and Slide.
enum : uint32_t { EDGE_TOP = 0, EDGE_RIGHT = 1, EDGE_BOTTOM = 2, EDGE_LEFT = 3, EDGE_NONE = 4 };
constexpr uint32_t EDGES = 4;
// Caps the trapezoid moves of one Straight, the barrier changes of one Slide and the number of
// passes, so looping path data ends in a failed walk instead of an endless loop.
constexpr uint32_t WALK_LIMIT = 500;
constexpr uint32_t CORNER_TEST_LIMIT = 20;
constexpr float INF = std::numeric_limits<float>::infinity();

// A point on the edge is origin + u * vector, with u from 0 to 1.
struct Edge {
    Coord2f origin, vector;
};

// A stretch of a trapezoid's outline that cannot be crossed: a whole edge, or the part of a
// horizontal edge outside its windows. start and end follow the clockwise order of the edges, and
// towardEnd tells whether the slide goes that way.
struct Barrier {
    Coord2f start, end;
    uint32_t edge;
    uint32_t pathMap;
    const PathTrapezoid* trapezoid;
    bool towardEnd;
};

// Each edge starts where the one before it ends, going clockwise with y upwards, so the inside
// lies to the right of each vector. Slide's cross product test depends on this.
void TrapezoidEdges(const PathTrapezoid* t, Edge edges[EDGES]) {
    const Coord2f tl{t->topLeftX, t->topY}, tr{t->topRightX, t->topY};
    const Coord2f br{t->bottomRightX, t->bottomY}, bl{t->bottomLeftX, t->bottomY};
    edges[EDGE_TOP] = Edge{tl, {tr.x - tl.x, 0.0f}};
    edges[EDGE_RIGHT] = Edge{tr, {br.x - tr.x, br.y - tr.y}};
    edges[EDGE_BOTTOM] = Edge{br, {bl.x - br.x, 0.0f}};
    edges[EDGE_LEFT] = Edge{bl, {tl.x - bl.x, tl.y - bl.y}};
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Returns zero for a zero vector without calling MathSqrt, so callers test the length before
// dividing by it.
float Len(float x, float y) {
    const float d2 = x * x + y * y;
    return d2 > 0.0f ? MathSqrt(d2) : 0.0f;
}

// The tolerance holds for each axis separately, so two points 0.01 apart in both x and y still
// count as the same corner.
bool Near(Coord2f a, Coord2f b) {
    return std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f;
}

// The x range of the window from an edge of o (top when `up`) into the neighbour n.
void Window(const PathTrapezoid* o, const PathTrapezoid* n, bool up, float* x0, float* x1) {
    if (up) {
        *x0 = o->topLeftX > n->bottomLeftX ? o->topLeftX : n->bottomLeftX;
        *x1 = o->topRightX < n->bottomRightX ? o->topRightX : n->bottomRightX;
    } else {
        *x0 = o->bottomLeftX > n->topLeftX ? o->bottomLeftX : n->topLeftX;
        *x1 = o->bottomRightX < n->topRightX ? o->bottomRightX : n->topRightX;
    }
}

struct Walk {
    PathState* s;
    float x, y;
    uint32_t pathMap;
    const PathTrapezoid* t;
    Coord2f d;
    // Distance still to go, counted in lengths of d and shared by both passes. It equals map units
    // only when d has length one.
    float remaining;
    // The edge through which the previous trapezoid was left, numbered as in that trapezoid, or
    // EDGE_NONE when the pass did not come through an edge.
    uint32_t entered = EDGE_NONE;
    Edge edges[EDGES] = {};
    Barrier barrier{};
    AgentPoint* out = nullptr;
    uint32_t maxCount = 0;
    uint32_t count = 0;
    bool limitHit = false;
    uint32_t limitValue = 0;

    void Write() {
        // Once the array is full further points are dropped, but the walk goes on and can still
        // succeed, so the caller then gets the first maxCount points without the end point.
        if (count == maxCount)
            return;
        const AgentPoint p{x, y, pathMap, reinterpret_cast<uintptr_t>(t)};
        // Two events at one position give one point. If the plane differs the later one replaces
        // the earlier, so the point names the plane the walk continues on; otherwise the first one
        // stays with its trapezoid.
        if (count && out[count - 1].x == x && out[count - 1].y == y) {
            if (out[count - 1].plane != pathMap)
                out[count - 1] = p;
            return;
        }
        out[count++] = p;
    }

    // exitEdge is the edge of the trapezoid being left, not of next. The edge table must be
    // rebuilt here because Straight intersects against edges and not against t.
    void Enter(uint32_t map, const PathTrapezoid* next, uint32_t exitEdge) {
        pathMap = map;
        t = next;
        entered = exitEdge;
        TrapezoidEdges(t, edges);
    }

    bool OtherMapOpen(const PathPortal* portal) const {
        return portal->pair &&
               !(s->mapFlags[uint32_t(portal->otherPathMap)] & PATH_MAP_FLAG_DISABLED);
    }

    // Null means that the side blocks: it has no portal, its index is out of range, the portal has
    // no pair, or the map behind it is flagged as disabled.
    const PathPortal* SidePortal(const PathTrapezoid* o, uint32_t map, bool left) const {
        const PathMap& m = s->data->maps[map];
        const uint16_t index = left ? o->portalLeft : o->portalRight;
        if (index == PATH_PORTAL_NONE || index >= m.portalCount)
            return nullptr;
        const PathPortal* portal = &m.portals[index];
        return OtherMapOpen(portal) ? portal : nullptr;
    }

    // The trapezoid of the pair's run whose opposite side (right side when `left`) the point
    // projects onto.
    const PathTrapezoid* AcrossPortal(const PathPortal* portal, Coord2f p, bool left) const {
        const PathPortal* pair = portal->pair;
        // The first trapezoid that fits wins, so a point on the joint of two neighbours goes to
        // the earlier one in the run. Null makes Straight treat the side as a barrier although it
        // has a portal.
        for (uint32_t i = 0; i < pair->trapezoidCount; ++i) {
            const PathTrapezoid* n = pair->trapezoids[i];
            const Coord2f a = left ? Coord2f{n->topRightX, n->topY} : Coord2f{n->topLeftX, n->topY};
            const Coord2f b =
                left ? Coord2f{n->bottomRightX, n->bottomY} : Coord2f{n->bottomLeftX, n->bottomY};
            const float vx = b.x - a.x, vy = b.y - a.y;
            const float len2 = vx * vx + vy * vy;
            // Position of p along the side, 0 at the top and 1 at the bottom, with a slack of one
            // hundredth of the side's length. A side of no length gives 0 and is accepted at once.
            const float u = len2 > 0.0f ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0.0f;
            if (u >= -0.01f && u <= 1.01f)
                return n;
        }
        return nullptr;
    }

    void SetBarrier(Coord2f start, Coord2f end, uint32_t edge) {
        barrier = Barrier{start, end, edge, pathMap, t, false};
        const float ux = end.x - start.x, uy = end.y - start.y;
        // The sign of the dot product picks the end that lies along the direction. A direction
        // square to the barrier gives 0 and slides toward start.
        barrier.towardEnd = ux * d.x + uy * d.y > 0.0f;
    }

    // The blocking piece of a horizontal edge at x, or false when x lies in a window into a
    // neighbour (returned through `next`).
    bool HorizontalPiece(const PathTrapezoid* o, bool top, float px, Coord2f* a, Coord2f* b,
                         const PathTrapezoid** next, bool preferRight) const {
        const PathTrapezoid* const* n = top ? o->above : o->below;
        const float y = top ? o->topY : o->bottomY;
        const float lo = top ? o->topLeftX : o->bottomLeftX;
        const float hi = top ? o->topRightX : o->bottomRightX;
        float w0 = 0, w1 = 0, v0 = 0, v1 = 0;
        // The neighbour slots are filled from the first one, and with two neighbours the tests
        // below rely on the left one being first.
        const int count = n[0] ? (n[1] ? 2 : 1) : 0;
        if (count >= 1)
            Window(o, n[0], top, &w0, &w1);
        if (count == 2)
            Window(o, n[1], top, &v0, &v1);
        *next = nullptr;
        // With an edge from 0 to 100 and windows 20 to 40 and 60 to 80, x = 10 gives the piece 0
        // to 20, x = 50 gives 40 to 60, x = 90 gives 80 to 100, and x = 30 returns the first
        // neighbour. Without neighbours the whole edge blocks.
        float p0 = lo, p1 = hi; // the blocking piece, in increasing x
        if (count == 0) {
        } else if (px < w0) {
            p1 = w0;
        } else if (count == 1 && px > w1) {
            p0 = w1;
        } else if (count == 1) {
            *next = n[0];
            return false;
        } else if (px <= w1 && px >= v0) {
            // On the corner shared by both windows: the neighbour on the direction's side.
            *next = preferRight ? n[1] : n[0];
            return false;
        } else if (px <= w1) {
            *next = n[0];
            return false;
        } else if (px < v0) {
            p0 = w1, p1 = v0;
        } else if (px <= v1) {
            *next = n[1];
            return false;
        } else {
            p0 = v1;
        }
        // Pieces run along the boundary: left to right on top, right to left on the bottom.
        if (top) {
            *a = Coord2f{p0, y}, *b = Coord2f{p1, y};
        } else {
            *a = Coord2f{p1, y}, *b = Coord2f{p0, y};
        }
        return true;
    }

    // Records which limit stopped the walk, so that LogWalk can report it, and returns false to
    // let the caller leave in one statement.
    bool Fail(uint32_t limit) {
        limitHit = true;
        limitValue = limit;
        return false;
    }

    // Walks straight until the distance is used up (true, remaining 0) or a barrier is met
    // (true, barrier set). False when the walk cannot go on.
    bool Straight(bool* hitBarrier) {
        *hitBarrier = false;
        for (uint32_t moves = 0;; ++moves) {
            if (moves > WALK_LIMIT)
                return Fail(WALK_LIMIT);
            // Exit edge: the farthest crossing of the ray within the edge's extent.
            const uint32_t order[3] = {d.y > 0.0f ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
            // The opposite edge of the new trapezoid is the one just crossed: leaving through left
            // (3) skips right (1). Testing it again could send the walk straight back.
            const uint32_t skip = entered == EDGE_NONE ? EDGE_NONE : (entered + 2) % EDGES;
            float bestR = -INF;
            uint32_t tied[3];
            uint32_t tiedCount = 0;
            float outsideBest = INF;
            uint32_t outsideEdge = EDGE_NONE;
            float outsideR = 0.0f;
            for (uint32_t e : order) {
                if (e == skip)
                    continue;
                const Edge& edge = edges[e];
                // Solves position + r * d = origin + u * vector with cross products. In a square
                // from 0 to 10, from (5, 5) along (0.6, 0.8), the top edge gives denom 8, u =
                // 0.875 and r = 6.25, which is the point (8.75, 10). Zero means the ray is
                // parallel to the edge.
                const float denom = edge.vector.x * d.y - edge.vector.y * d.x;
                if (denom == 0.0f)
                    continue;
                const float qx = x - edge.origin.x, qy = y - edge.origin.y;
                const float u = (qx * d.y - qy * d.x) / denom;
                const float r = (qx * edge.vector.y - qy * edge.vector.x) / denom;
                // The slack is a fraction of the edge, so on an edge 1000 long a crossing may lie
                // one unit past its end. The clamping further down brings it back.
                if (u >= -0.001f && u <= 1.001f) {
                    // Crossings within 0.01 of the best one count as tied, which happens when the
                    // ray leaves near a corner. A clearly farther one, 5.02 against 5.00, starts
                    // the list anew.
                    if (r > bestR + 0.01f) {
                        bestR = r;
                        tied[0] = e;
                        tiedCount = 1;
                    } else if (r >= bestR - 0.01f) {
                        tied[tiedCount++] = e;
                    }
                } else {
                    // Remembers the edge missed by the least, so a ray that rounding lets slip
                    // past the corners still finds an exit.
                    const float outside = u < -0.001f ? -0.001f - u : u - 1.001f;
                    if (outside < outsideBest) {
                        outsideBest = outside;
                        outsideEdge = e;
                        outsideR = r;
                    }
                }
            }
            uint32_t exitEdge = EDGE_NONE;
            float r = bestR;
            if (tiedCount == 0) {
                exitEdge = outsideEdge;
                r = outsideR;
            } else if (tiedCount == 1) {
                exitEdge = tied[0];
            } else {
                const bool flat = t->topY == t->bottomY;
                const bool nearTop = std::fabs(t->topY - y) <= std::fabs(y - t->bottomY);
                const float cy = nearTop ? t->topY : t->bottomY;
                const float lx = nearTop ? t->topLeftX : t->bottomLeftX;
                const float rx = nearTop ? t->topRightX : t->bottomRightX;
                // The corner nearest to the current position is used to settle the tie, not the
                // computed crossing.
                const Coord2f corner{std::fabs(x - lx) <= std::fabs(x - rx) ? lx : rx, cy};
                float bestDot = -INF;
                for (uint32_t i = 0; i < tiedCount; ++i) {
                    const uint32_t e = tied[i];
                    // With no height the sides have no length and hence no direction to compare,
                    // so the horizontal edges decide.
                    if (flat && (e == EDGE_LEFT || e == EDGE_RIGHT))
                        continue;
                    Coord2f a = edges[e].origin;
                    Coord2f b{a.x + edges[e].vector.x, a.y + edges[e].vector.y};
                    // Turns the edge so that it leads away from the corner. The edge whose
                    // direction then agrees best with d wins: at the top right corner of a
                    // rectangle with d = (0.6, 0.8), top scores -0.6 and right -0.8, so the walk
                    // leaves through the top.
                    if (Near(b, corner))
                        std::swap(a, b);
                    const float len = Len(b.x - a.x, b.y - a.y);
                    const float dot =
                        len > 0.0f ? ((b.x - a.x) * d.x + (b.y - a.y) * d.y) / len : -INF;
                    if (dot > bestDot) {
                        bestDot = dot;
                        exitEdge = e;
                    }
                }
            }
            if (exitEdge == EDGE_NONE)
                return false;

            float ex = x + r * d.x, ey = y + r * d.y;
            bool clamped = false;
            const Edge& edge = edges[exitEdge];
            if (exitEdge == EDGE_TOP || exitEdge == EDGE_BOTTOM) {
                const float lo = exitEdge == EDGE_TOP ? t->topLeftX : t->bottomLeftX;
                const float hi = exitEdge == EDGE_TOP ? t->topRightX : t->bottomRightX;
                const float cx = Clamp(ex, lo, hi);
                clamped = cx != ex;
                ex = cx;
                // Takes the edge's own y instead of the computed one, so rounding does not build
                // up from trapezoid to trapezoid.
                ey = edge.origin.y;
            } else {
                const Coord2f top = exitEdge == EDGE_LEFT ? Coord2f{t->topLeftX, t->topY}
                                                          : Coord2f{t->topRightX, t->topY};
                const Coord2f bottom = exitEdge == EDGE_LEFT ? Coord2f{t->bottomLeftX, t->bottomY}
                                                             : Coord2f{t->bottomRightX, t->bottomY};
                // A crossing beyond the ends of a side is moved to the nearer corner, since the
                // point must stay on the trapezoid's outline.
                if (ey > t->topY) {
                    ex = top.x, ey = top.y, clamped = true;
                } else if (ey < t->bottomY) {
                    ex = bottom.x, ey = bottom.y, clamped = true;
                }
            }
            // r no longer fits once the point has been moved, so the distance is measured again. A
            // crossing slightly behind the position counts as zero; a negative value would
            // lengthen the walk.
            float dist = clamped ? Len(ex - x, ey - y) : r;
            if (dist < 0.0f)
                dist = 0.0f;
            // The walk ends inside this trapezoid. If the distance is used up exactly on the edge,
            // the edge is still handled below.
            if (remaining < dist) {
                x += remaining * d.x;
                y += remaining * d.y;
                remaining = 0.0f;
                const float* rect = s->mapRect;
                // An end point more than 1024 outside the map rectangle is not recorded, yet the
                // pass still succeeds, so the result may hold earlier points or none.
                if (x >= rect[0] - 1024.0f && x <= rect[2] + 1024.0f && y >= rect[1] - 1024.0f &&
                    y <= rect[3] + 1024.0f)
                    Write();
                return true;
            }
            x = ex, y = ey;
            remaining -= dist;

            if (exitEdge == EDGE_TOP || exitEdge == EDGE_BOTTOM) {
                Coord2f a, b;
                const PathTrapezoid* next;
                if (HorizontalPiece(t, exitEdge == EDGE_TOP, x, &a, &b, &next, d.x > 0.0f)) {
                    SetBarrier(a, b, exitEdge);
                    Write();
                    *hitBarrier = true;
                    return true;
                }
                // Crossing a window keeps both direction and plane, so no point is written.
                Enter(pathMap, next, exitEdge);
                continue;
            }
            const bool left = exitEdge == EDGE_LEFT;
            const PathPortal* portal = SidePortal(t, pathMap, left);
            const PathTrapezoid* next =
                portal ? AcrossPortal(portal, Coord2f{x, y}, left) : nullptr;
            if (next) {
                Enter(uint32_t(portal->pair->pathMap), next, exitEdge);
                // Written after Enter so that the point carries the new plane and trapezoid.
                Write();
                continue;
            }
            const Coord2f a = edge.origin;
            SetBarrier(a, Coord2f{a.x + edge.vector.x, a.y + edge.vector.y}, exitEdge);
            Write();
            *hitBarrier = true;
            return true;
        }
    }

    // The blocking piece of edge e of trapezoid o that touches the corner, or the neighbour
    // into which the corner leads through e.
    enum TestResult { TEST_BARRIER, TEST_NEIGHBOUR, TEST_NOTHING };
    TestResult TestEdge(const PathTrapezoid* o, uint32_t map, uint32_t e, Coord2f corner,
                        Barrier* found, const PathTrapezoid** next, uint32_t* nextMap) const {
        Edge edges2[EDGES];
        TrapezoidEdges(o, edges2);
        const Edge& edge = edges2[e];
        const Coord2f a = edge.origin;
        const Coord2f b{a.x + edge.vector.x, a.y + edge.vector.y};
        *nextMap = map;
        if (e == EDGE_TOP || e == EDGE_BOTTOM) {
            const bool top = e == EDGE_TOP;
            const float lo = top ? o->topLeftX : o->bottomLeftX;
            const float hi = top ? o->topRightX : o->bottomRightX;
            if (std::fabs(corner.y - a.y) > 0.01f || corner.x < lo - 0.01f || corner.x > hi + 0.01f)
                return TEST_NOTHING;
            Coord2f pa, pb;
            // At a window's end the piece beyond it is what touches the corner, so probe on the
            // side the slide is heading.
            const bool ahead = top == barrier.towardEnd;
            // The step of 0.02 is larger than Near's tolerance, so the probe clearly leaves the
            // corner; the clamp keeps it on the edge.
            const float probe = Clamp(corner.x + (ahead ? 0.02f : -0.02f), lo, hi);
            if (HorizontalPiece(o, top, probe, &pa, &pb, next, ahead)) {
                // The piece found must touch the corner, or it belongs to another part of the edge
                // and the slide cannot continue on it.
                if (Near(pa, corner) || Near(pb, corner)) {
                    *found = Barrier{pa, pb, e, map, o, barrier.towardEnd};
                    return TEST_BARRIER;
                }
                return TEST_NOTHING;
            }
            return TEST_NEIGHBOUR;
        }
        const bool left = e == EDGE_LEFT;
        if (!Near(a, corner) && !Near(b, corner)) {
            // Corners in the middle of a side happen only along portals.
        }
        const PathPortal* portal = SidePortal(o, map, left);
        // The portal goes before the barrier test, because the same side may block at one place
        // and lead on at another.
        if (portal) {
            const PathTrapezoid* n = AcrossPortal(portal, corner, left);
            if (n) {
                *next = n;
                *nextMap = uint32_t(portal->pair->pathMap);
                return TEST_NEIGHBOUR;
            }
        }
        if (Near(a, corner) || Near(b, corner)) {
            *found = Barrier{a, b, e, map, o, barrier.towardEnd};
            return TEST_BARRIER;
        }
        return TEST_NOTHING;
    }

    // One sliding pass; false when the walk fails.
    bool Slide() {
        for (uint32_t changes = 0;; ++changes) {
            if (changes > WALK_LIMIT)
                return Fail(WALK_LIMIT);
            const Coord2f target = barrier.towardEnd ? barrier.end : barrier.start;
            const float toCorner = Len(target.x - x, target.y - y);
            // The corner is out of reach, so the point moves the fraction remaining / toCorner of
            // the way: with 5 left and 20 to the corner, a quarter. Sliding costs the full
            // distance moved, whatever the angle to d.
            if (toCorner > remaining) {
                const float k = toCorner > 0.0f ? remaining / toCorner : 0.0f;
                x += (target.x - x) * k;
                y += (target.y - y) * k;
                remaining = 0.0f;
                pathMap = barrier.pathMap;
                t = barrier.trapezoid;
                Write();
                return true;
            }
            x = target.x, y = target.y;
            remaining -= toCorner;
            const Coord2f corner{x, y};

            // The barrier that continues around the corner.
            const PathTrapezoid* o = barrier.trapezoid;
            uint32_t map = barrier.pathMap;
            uint32_t e =
                barrier.towardEnd ? (barrier.edge + 1) % EDGES : (barrier.edge + 3) % EDGES;
            // A piece that ends inside its edge continues through that edge's window first.
            const Coord2f edgeEnd = barrier.towardEnd ? barrier.end : barrier.start;
            {
                Edge own[EDGES];
                TrapezoidEdges(o, own);
                const Edge& edge = own[barrier.edge];
                const Coord2f cornerOfEdge =
                    barrier.towardEnd
                        ? Coord2f{edge.origin.x + edge.vector.x, edge.origin.y + edge.vector.y}
                        : edge.origin;
                // The piece ends at a window and not at the edge's corner, so the same edge is
                // tested first; the probe then falls into the window and yields the neighbour.
                if (!Near(edgeEnd, cornerOfEdge))
                    e = barrier.edge;
            }
            Barrier found{};
            bool haveBarrier = false;
            uint32_t zeroSkips = 0;
            for (uint32_t tests = 0; !haveBarrier; ++tests) {
                if (tests > CORNER_TEST_LIMIT)
                    return Fail(CORNER_TEST_LIMIT);
                const PathTrapezoid* next = nullptr;
                uint32_t nextMap = map;
                const TestResult result = TestEdge(o, map, e, corner, &found, &next, &nextMap);
                if (result == TEST_BARRIER) {
                    // A piece of no length has no direction to slide along, so the search moves on
                    // to the next edge around the corner.
                    if (Near(found.start, found.end)) {
                        if (++zeroSkips > WALK_LIMIT)
                            return Fail(WALK_LIMIT);
                        e = barrier.towardEnd ? (e + 1) % EDGES : (e + 3) % EDGES;
                        continue;
                    }
                    haveBarrier = true;
                } else if (result == TEST_NEIGHBOUR) {
                    // Entered through the opposite edge; the table gives the edge to test.
                    const uint32_t through = e;
                    o = next;
                    map = nextMap;
                    // This is the edge after the entry edge in the slide's sense. Going clockwise
                    // through top (0), the neighbour is entered by its bottom (2) and its left
                    // side (3) comes next.
                    e = barrier.towardEnd ? (through + 3) % EDGES : (through + 1) % EDGES;
                } else {
                    e = barrier.towardEnd ? (e + 1) % EDGES : (e + 3) % EDGES;
                }
            }

            const float ux = found.end.x - found.start.x, uy = found.end.y - found.start.y;
            const float len = Len(ux, uy);
            const float nx = len > 0.0f ? ux / len : 0.0f, ny = len > 0.0f ? uy / len : 0.0f;
            const float side = barrier.towardEnd ? 1.0f : -1.0f;
            // A negative cross product means that d points to the inside, away from the new
            // barrier: (0.6, -0.8) against a top edge gives -0.8. The slide then ends and Straight
            // takes over, with no edge skipped. A change of map also ends it, whatever the angle.
            if (nx * d.y - ny * d.x < 0.0f || found.pathMap != barrier.pathMap) {
                pathMap = found.pathMap;
                t = found.trapezoid;
                entered = EDGE_NONE;
                TrapezoidEdges(t, edges);
                Write();
                return true;
            }
            // Following the new barrier would lead back against d, so the corner holds the walk.
            // Sliding right along a top edge with d = (0.6, 0.8) stops at the right side, where
            // the dot product is -0.8. The distance left is given up.
            if ((nx * d.x + ny * d.y) * side < 0.0f) {
                remaining = 0.0f;
                pathMap = found.pathMap;
                t = found.trapezoid;
                Write();
                return true;
            }
            const float ox = barrier.end.x - barrier.start.x, oy = barrier.end.y - barrier.start.y;
            // The cross product is compared with 0.01 times both lengths, so bends under about
            // 0.57 degrees count as straight and add no point.
            const bool collinear = std::fabs(ox * uy - oy * ux) <= 0.01f * (len * Len(ox, oy));
            barrier = found;
            if (!collinear) {
                pathMap = barrier.pathMap;
                t = barrier.trapezoid;
                Write();
            }
        }
    }
};

// Reports one failed walk per run and none during playback. The floats are printed as their raw
// bits, so the exact input can be restored from the log, which decimal rounding could prevent.
void LogWalk(const Walk& w, const AgentPoint& start, Coord2f dir) {
    static bool s_logged;
    if (s_logged || MapIsPlayback())
        return;
    s_logged = true;
    uint32_t sx, sy, dx, dy;
    std::memcpy(&sx, &start.x, 4);
    std::memcpy(&sy, &start.y, 4);
    std::memcpy(&dx, &dir.x, 4);
    std::memcpy(&dy, &dir.y, 4);
    LogMsg(LOG_INFO, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", int(w.s->mapId),
           sx, sy, int(start.plane), dx, dy, int(w.limitValue));
}

} // namespace

// Any failure leaves outCount at zero, even if points have already been put into out. With
// singleStep the walk ends at the first barrier instead of sliding along it.
void PathQueryDir(PathState* s, const AgentPoint& start, const Coord2f& direction, float distance,
                  bool singleStep, uint32_t maxCount, uint32_t* outCount, AgentPoint* out) {
    ASSERT(outCount && out);
    *outCount = 0;
    AgentPoint snapped;
    const PathTrapezoid* t = PathSnapPoint(s, start, &snapped);
    if (!t)
        return;
    Coord2f d = direction;
    // Keeps both components away from zero while the length stays very near one. Straight needs
    // this, as it divides by cross products with d and picks top or bottom by the sign of d.y.
    if (std::fabs(d.y) < 0.001f)
        d = Coord2f{d.x < 0.0f ? -0.99999899f : 0.99999899f, 0.001f};
    else if (std::fabs(d.x) < 0.001f)
        d = Coord2f{0.001f, d.y < 0.0f ? -0.99999899f : 0.99999899f};
    // The first seven members are set by position, so their order in Walk must not change.
    Walk w{s, snapped.x, snapped.y, snapped.plane, t, d, distance};
    w.out = out;
    w.maxCount = maxCount;
    TrapezoidEdges(t, w.edges);

    bool hit;
    const PathTrapezoid* passStart = t;
    if (!w.Straight(&hit)) {
        // Straight can also fail because it finds no exit edge; that case is not logged.
        if (w.limitHit)
            LogWalk(w, start, direction);
        return;
    }
    if (!singleStep) {
        for (uint32_t passes = 0; hit && w.remaining > 0.0f; ++passes) {
            if (passes >= WALK_LIMIT) {
                w.limitHit = true;
                w.limitValue = WALK_LIMIT;
                LogWalk(w, start, direction);
                return;
            }
            // Slide fails only by reaching a limit, so limitValue is set here without a test.
            if (!w.Slide()) {
                LogWalk(w, start, direction);
                return;
            }
            if (w.remaining <= 0.0f)
                break;
            // Coming free in the trapezoid where the last straight pass began would let the walk
            // circle, so it ends here and keeps its points.
            if (w.t == passStart)
                break;
            passStart = w.t;
            if (!w.Straight(&hit)) {
                if (w.limitHit)
                    LogWalk(w, start, direction);
                return;
            }
        }
    }
    *outCount = w.count;
}

// rect holds the lowest x and y, then the highest x and y, as Straight's check of the end point
// reads them. The id is used for the log line.
void PathSetMapInfo(PathState* state, const float rect[4], uint32_t mapId) {
    for (int i = 0; i < 4; ++i)
        state->mapRect[i] = rect[i];
    state->mapId = mapId;
}
