/*
 * Finds routes over ground trapezoids with an A* search that steps across horizontal edges within
 * a path map and through portal pairs between maps. A query locates both ends by walking a map's
 * query graph, then repeatedly expands the open node of lowest f. On reaching the goal it links
 * the chain forward and calls PathFind for the points; otherwise it straightens toward a reached
 * trapezoid that contains the goal, or falls back to PathQueryDir. The walk stack, visit stamps,
 * node table and heap live in PathState, so a state serves one query at a time, and Cleanup must
 * end each search.
 */
#include "agent/path/pathsearch.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "map/mapdata.h"
#include "agent/path/pathdata_local.h"

#include <cmath>
#include <limits>

namespace {

// A locating walk gives up with null at its 50,000th pop, so at most 49,999 popped entries are
// examined, null ones included.
constexpr uint32_t LOCATE_LOOP_LIMIT = 50000;
constexpr float INF = std::numeric_limits<float>::infinity();

// The sign tells the side of the line from a to b. With a (0, 10), b (0, 0) and p (5, 5) the
// result is 50: for a side taken from top to bottom, positive means to its right.
float Cross(float ax, float ay, float bx, float by, float px, float py) {
    // (p.y - a.y)(b.x - a.x) - (b.y - a.y)(p.x - a.x)
    return (py - ay) * (bx - ax) - (by - ay) * (px - ax);
}

// Projects p on the segment and clamps the parameter to 0..1, so beyond an end the end itself is
// closest. A segment of zero length leaves t at 0 and measures to a. The result is a squared
// distance.
float ClosestOnSegmentSq(const Coord2f& p, float ax, float ay, float bx, float by,
                         Coord2f* closest) {
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    float t = 0.0f;
    if (len2 > 0.0f) {
        t = ((p.x - ax) * vx + (p.y - ay) * vy) / len2;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    }
    const float cx = ax + t * vx, cy = ay + t * vy;
    if (closest)
        *closest = Coord2f{cx, cy};
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Writes nothing while MapIsPlayback() holds; outside playback each call logs a line.
void LogOnce(const char* text) {
    if (!MapIsPlayback())
        LogMsg(LOG_INFO, "%s", text);
}

// ---------------------------------------------------------------------------------------------
// The open queue: a binary heap on priority = -f, greatest first.

float Priority(const PathNode* n) {
    return -n->f;
}

// Slots are written here so that heapIndex stays equal to the node's position, which HeapRemove
// needs to find a node without searching. HeapInsert, which appends, sets the index itself.
void HeapSet(PathState* s, uint32_t i, PathNode* n) {
    s->heap[i] = n;
    n->heapIndex = i;
}

void HeapUp(PathState* s, uint32_t i) {
    PathNode* n = s->heap[i];
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        if (!(Priority(s->heap[parent]) < Priority(n)))
            break; // stops below an equal parent
        HeapSet(s, i, s->heap[parent]);
        i = parent;
    }
    HeapSet(s, i, n);
}

void HeapDown(PathState* s, uint32_t i) {
    PathNode* n = s->heap[i];
    const uint32_t count = s->heap.Count();
    for (;;) {
        const uint32_t left = 2 * i + 1;
        if (left >= count)
            break;
        uint32_t child = left;
        // The right child is taken only when strictly greater, so equal children send the hole to
        // the left.
        if (left + 1 < count && Priority(s->heap[left + 1]) > Priority(s->heap[left]))
            child = left + 1;
        if (Priority(s->heap[child]) < Priority(n))
            break; // moves past an equal child
        HeapSet(s, i, s->heap[child]);
        i = child;
    }
    HeapSet(s, i, n);
}

void HeapInsert(PathState* s, PathNode* n) {
    s->heap.Add(n);
    n->heapIndex = s->heap.Count() - 1;
    HeapUp(s, n->heapIndex);
}

// Takes out a node at any position by filling its slot with the last entry. The node must be in
// the heap; its index becomes PATH_NODE_NONE, which Consider reads as not queued.
void HeapRemove(PathState* s, PathNode* n) {
    const uint32_t i = n->heapIndex;
    ASSERT(i < s->heap.Count() && s->heap[i] == n);
    PathNode* last = s->heap.Pop();
    n->heapIndex = PATH_NODE_NONE;
    // The removed node was itself the last entry, so there is no hole to fill.
    if (i == s->heap.Count())
        return;
    HeapSet(s, i, last);
    // The moved entry comes from another branch and may belong above or below this slot. HeapUp
    // may change its position, so HeapDown starts from its current heapIndex rather than from i.
    HeapUp(s, i);
    HeapDown(s, last->heapIndex);
}

// The heap must not be empty; the search loop checks the count first.
PathNode* HeapPop(PathState* s) {
    PathNode* top = s->heap[0];
    HeapRemove(s, top);
    return top;
}

// ---------------------------------------------------------------------------------------------
// Search helpers.

float Dist(float ax, float ay, float bx, float by) {
    const float d2 = (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    return d2 > 0.0f ? MathSqrt(d2) : 0.0f;
}

// Distance from the goal to the nearer of a trapezoid's horizontal edges.
float Heuristic(const Coord2f& g, const PathTrapezoid* t) {
    const float top = Dist(g.x, g.y, Clamp(g.x, t->topLeftX, t->topRightX), t->topY);
    const float bottom = Dist(g.x, g.y, Clamp(g.x, t->bottomLeftX, t->bottomRightX), t->bottomY);
    float h = top < bottom ? top : bottom;
    // At equal distance, trapezoids that span the goal's height get a slight preference. With the
    // goal at y 30 straight between edges at 0 and 100, h is 30 - 0.01 = 29.99; on an edge it
    // falls to -0.01.
    if (g.y >= t->bottomY && g.y <= t->topY)
        h -= 0.01f;
    return h;
}

// Picks where to cross a horizontal edge at height y. If the line from p toward g meets that
// height ahead, the crossing is clamped to the edge: p (0, 0), g (100, 200), y 50 gives s 0.25 and
// x 25, or 40 on an edge from 40 to 80. If the height lies behind, or the line is level, a blend
// weighted nine to one toward p is used.
float HorizontalEntryX(const AgentPoint& p, const AgentPoint& g, float y, float xmin, float xmax) {
    const float s = p.y != g.y ? (y - p.y) / (g.y - p.y) : -1.0f;
    if (s >= 0.0f)
        return Clamp(p.x + s * (g.x - p.x), xmin, xmax);
    return 0.9f * Clamp(p.x, xmin, xmax) + 0.1f * Clamp(g.x, xmin, xmax);
}

float Clamp01(float v) {
    return Clamp(v, 0.0f, 1.0f);
}

// Picks where to cross the shared side from a to b, u running from 0 at a to 1 at b. For a (0,
// 100), b (0, 0), p (-50, 50) and g (50, 30), u is 6000 / 10000 = 0.6 and the entry is (0, 40).
Coord2f PortalEntry(const AgentPoint& p, const AgentPoint& g, Coord2f a, Coord2f b) {
    const Coord2f w{b.x - a.x, b.y - a.y};
    const Coord2f d{g.x - p.x, g.y - p.y};
    // Solve a + u w = p + s d for u.
    const float denom = w.x * d.y - w.y * d.x;
    if (denom != 0.0f) {
        const float u = ((p.x - a.x) * d.y - (p.y - a.y) * d.x) / denom;
        // A crossing past b is capped to b. One before a, like a line parallel to the side, goes
        // on to the projection blend below.
        if (u >= 0.0f) {
            const float k = u < 1.0f ? u : 1.0f;
            return Coord2f{a.x + k * w.x, a.y + k * w.y};
        }
    }
    const float len2 = w.x * w.x + w.y * w.y;
    float uP = 0.0f, uG = 0.0f;
    if (len2 > 0.0f) {
        uP = ((p.x - a.x) * w.x + (p.y - a.y) * w.y) / len2;
        uG = ((g.x - a.x) * w.x + (g.y - a.y) * w.y) / len2;
    }
    // Each projection is clamped before blending, so the result stays on the segment; a side of
    // zero length gives a.
    const float k = 0.9f * Clamp01(uP) + 0.1f * Clamp01(uG);
    return Coord2f{a.x + k * w.x, a.y + k * w.y};
}

struct Search {
    PathState* s;
    AgentPoint goal;
    float maxDistance;
};

// Offers t as the next step after from, entered at entry. The cost so far is the sum of straight
// lines between entry points, and nodeOf holds at most one node per trapezoid.
void Consider(Search* search, PathNode* from, const PathTrapezoid* t, uint32_t pathMap,
              Coord2f entry) {
    PathState* s = search->s;
    PathNode* existing = s->nodeOf[t->id];
    if (existing && existing->closed)
        return;
    const float g = from->g + Dist(entry.x, entry.y, from->entry.x, from->entry.y);
    // A route whose length reaches maxDistance is dropped here, which is what bounds the search
    // when the goal cannot be reached.
    if (!(g < search->maxDistance))
        return;
    const float f = g + Heuristic(Coord2f{search->goal.x, search->goal.y}, t);
    const AgentPoint point{entry.x, entry.y, pathMap, reinterpret_cast<uintptr_t>(t)};
    if (!existing) {
        PathNode* n = static_cast<PathNode*>(s->nodeAlloc.Alloc(sizeof(PathNode), "PathNode"));
        *n = PathNode{0, g, f, PATH_NODE_NONE, point, from, nullptr};
        s->nodeOf[t->id] = n;
        s->nodeList.Add(n);
        HeapInsert(s, n);
        return;
    }
    // Both f values contain the same heuristic for t, so this compares route lengths. On a tie the
    // newer route replaces the older.
    if (existing->f < f)
        return;
    // Changing f while the node is queued would break the heap order, so it is taken out first and
    // inserted again with its new values.
    if (existing->heapIndex != PATH_NODE_NONE)
        HeapRemove(s, existing);
    existing->closed = 0;
    existing->g = g;
    existing->f = f;
    existing->entry = point;
    existing->parent = from;
    HeapInsert(s, existing);
}

// Steps into a neighbour above or below on the same map; a null neighbour is skipped. The crossing
// is limited to the overlap of the facing edges: a top edge from 0 to 100 under a bottom edge from
// 60 to 200 leaves 60 to 100.
void ExpandHorizontal(Search* search, PathNode* node, const PathTrapezoid* o,
                      const PathTrapezoid* t, bool up) {
    if (!t)
        return;
    float y, xmin, xmax;
    if (up) {
        y = t->bottomY;
        xmin = o->topLeftX > t->bottomLeftX ? o->topLeftX : t->bottomLeftX;
        xmax = o->topRightX < t->bottomRightX ? o->topRightX : t->bottomRightX;
    } else {
        y = t->topY;
        xmin = o->bottomLeftX > t->topLeftX ? o->bottomLeftX : t->topLeftX;
        xmax = o->bottomRightX < t->topRightX ? o->bottomRightX : t->topRightX;
    }
    const float x = HorizontalEntryX(node->entry, search->goal, y, xmin, xmax);
    Consider(search, node, t, node->entry.plane, Coord2f{x, y});
}

// Steps through the portal on one side of o into the trapezoids of the paired portal. The index is
// local to the map, so it is looked up through the plane by which the node was entered. A portal
// without a pair, closed, or leading to a disabled map yields nothing.
void ExpandPortal(Search* search, PathNode* node, const PathTrapezoid* o, uint16_t index,
                  bool left) {
    PathState* s = search->s;
    if (index == PATH_PORTAL_NONE)
        return;
    const PathMap& map = s->data->maps[node->entry.plane];
    const PathPortal* portal = &map.portals[index];
    const PathPortal* pair = portal->pair;
    if (!pair || (portal->flags & PATH_PORTAL_FLAG_CLOSED) ||
        (s->mapFlags[uint32_t(portal->otherPathMap)] & PATH_MAP_FLAG_DISABLED))
        return;
    for (uint32_t i = 0; i < pair->trapezoidCount; ++i) {
        const PathTrapezoid* t = pair->trapezoids[i];
        const PathNode* existing = s->nodeOf[t->id];
        if (existing && existing->closed)
            continue;
        // o's side against t's opposite side: the overlap from its upper end a to its lower end b.
        Coord2f a, b;
        // The overlap ends at the lower of the two tops and the higher of the two bottoms. With o
        // from y 0 to 100 and t from 50 to 200, a is at 100 and b at 50.
        if (left) {
            a = o->topY < t->topY ? Coord2f{o->topLeftX, o->topY} : Coord2f{t->topRightX, t->topY};
            b = o->bottomY > t->bottomY ? Coord2f{o->bottomLeftX, o->bottomY}
                                        : Coord2f{t->bottomRightX, t->bottomY};
        } else {
            a = o->topY < t->topY ? Coord2f{o->topRightX, o->topY} : Coord2f{t->topLeftX, t->topY};
            b = o->bottomY > t->bottomY ? Coord2f{o->bottomRightX, o->bottomY}
                                        : Coord2f{t->bottomLeftX, t->bottomY};
        }
        // The two share no height: t from 120 to 200 beside o from 0 to 100 puts b at 120, above
        // a. Touching at a single height still passes.
        if (b.y > a.y)
            continue;
        const Coord2f entry = PortalEntry(node->entry, search->goal, a, b);
        Consider(search, node, t, uint32_t(pair->pathMap), entry);
    }
}

// Clears just the table entries this search filled, found through the trapezoid address in each
// node's entry. The entry must be read before its node is freed, and a skipped call would leave
// old nodes in nodeOf for the next search.
void Cleanup(PathState* s) {
    for (PathNode* n : s->nodeList) {
        s->nodeOf[reinterpret_cast<const PathTrapezoid*>(n->entry.extra)->id] = nullptr;
        s->nodeAlloc.Free(n);
    }
    s->nodeList.Clear();
    s->heap.Clear();
}

} // namespace

// The horizontal edges are outside and the slanted sides inside: a point exactly at topY or
// bottomY fails, one exactly on the left or right side passes.
bool PathTrapezoidContains(const Coord2f& p, const PathTrapezoid* t) {
    if (!(p.y > t->bottomY && p.y < t->topY))
        return false;
    if (Cross(t->topLeftX, t->topY, t->bottomLeftX, t->bottomY, p.x, p.y) < 0.0f)
        return false;
    if (Cross(t->topRightX, t->topY, t->bottomRightX, t->bottomY, p.x, p.y) > 0.0f)
        return false;
    return true;
}

// The result is squared, so callers compare it with squared limits. It is 0 inside and also on the
// horizontal edges that PathTrapezoidContains excludes.
float PathTrapezoidDistance(const Coord2f& p, const PathTrapezoid* t) {
    if (PathTrapezoidContains(p, t))
        return 0.0f;
    float best = ClosestOnSegmentSq(p, t->topLeftX, t->topY, t->topRightX, t->topY, nullptr);
    const float right =
        ClosestOnSegmentSq(p, t->topRightX, t->topY, t->bottomRightX, t->bottomY, nullptr);
    const float bottom =
        ClosestOnSegmentSq(p, t->bottomRightX, t->bottomY, t->bottomLeftX, t->bottomY, nullptr);
    const float left =
        ClosestOnSegmentSq(p, t->bottomLeftX, t->bottomY, t->topLeftX, t->topY, nullptr);
    best = right < best ? right : best;
    best = bottom < best ? bottom : best;
    best = left < best ? left : best;
    return best;
}

// Walks the map's query graph to the first sink and returns its trapezoid without testing the
// point against it. Null comes back for a plane out of range, when the branches end in null nodes,
// or at the loop limit.
const PathTrapezoid* PathFindTrapezoid(PathState* s, const AgentPoint& point) {
    if (point.plane >= s->data->maps.Count())
        return nullptr;
    const PathMap& map = s->data->maps[point.plane];
    s->stack.Clear();
    s->stack.Add(map.root);
    uint32_t taken = 0;
    while (s->stack.Count()) {
        if (++taken >= LOCATE_LOOP_LIMIT) {
            LogOnce("Path: FindTrapezoid loop count exceeded");
            s->stack.Clear();
            return nullptr;
        }
        const PathQueryNode* node = s->stack.Pop();
        if (!node)
            continue;
        switch (node->type) {
        case X_NODE: {
            // Sign of the side of the splitting line: with origin (0, 0), vector (0, 1) and point
            // (5, 3), c is -5, so points to the right of the vector go to first.
            const float c = (point.y - node->x.origin.y) * node->x.vector.x -
                            (point.x - node->x.origin.x) * node->x.vector.y;
            if (c < 0.0f) {
                s->stack.Add(node->x.first);
            } else if (c > 0.0f) {
                s->stack.Add(node->x.second);
            } else {
                // On the line itself either side may hold the point, so both are kept. The stack
                // is last in, first out, so second is tried first and first serves if that branch
                // ends in null.
                s->stack.Add(node->x.first);
                s->stack.Add(node->x.second);
            }
            break;
        }
        case Y_NODE: {
            const Coord2f& q = node->y.point;
            // Points are ordered by y and then by x, so one level with the split point but to its
            // right counts as above.
            if (point.y > q.y || (point.y == q.y && point.x > q.x)) {
                s->stack.Add(node->y.above);
            } else if (point.y < q.y || point.x < q.x) {
                s->stack.Add(node->y.below);
            } else {
                s->stack.Add(node->y.below);
                s->stack.Add(node->y.above);
            }
            break;
        }
        default:
            s->stack.Clear();
            return node->sink.trapezoid;
        }
    }
    return nullptr;
}

// Finds the nearest trapezoid within PATH_BUFFER_DISTANCE by following both branches wherever the
// point is that close to a split. One that contains or touches the point ends the walk at once. At
// the loop limit the result is null even if a candidate was found.
const PathTrapezoid* PathFindBufferTrapezoid(PathState* s, const AgentPoint& point) {
    if (point.plane >= s->data->maps.Count())
        return nullptr;
    const PathMap& map = s->data->maps[point.plane];
    // A fresh stamp marks this walk's visited nodes; wrapping clears the old marks.
    if (++s->stamp == 0) {
        for (uint32_t& stamp : s->visitedStamp)
            stamp = 0;
        s->stamp = 1;
    }
    const Coord2f p{point.x, point.y};
    const PathTrapezoid* best = nullptr;
    // Squared to match PathTrapezoidDistance. The later comparison is strict, so a trapezoid at
    // exactly the buffer distance is not taken.
    float bestDist = PATH_BUFFER_DISTANCE * PATH_BUFFER_DISTANCE;
    s->stack.Clear();
    s->stack.Add(map.root);
    uint32_t taken = 0;
    while (s->stack.Count()) {
        if (++taken >= LOCATE_LOOP_LIMIT) {
            LogOnce("Path: FindBufferTrapezoid loop count exceeded");
            s->stack.Clear();
            return nullptr;
        }
        const PathQueryNode* node = s->stack.Pop();
        // A node may be reached along several branches; the stamp keeps it from being walked
        // twice.
        if (!node || s->visitedStamp[node->id] == s->stamp)
            continue;
        s->visitedStamp[node->id] = s->stamp;
        switch (node->type) {
        case X_NODE: {
            const Coord2f& v = node->x.vector;
            const float c = (p.y - node->x.origin.y) * v.x - (p.x - node->x.origin.x) * v.y;
            const float len2 = v.x * v.x + v.y * v.y;
            // Dividing by the vector's length turns c into a distance in map units, comparable
            // with the buffer. A zero vector gives 0 and so follows both branches.
            const float d = len2 > 0.0f ? c * MathRecipSqrt(len2) : c;
            if (d > PATH_BUFFER_DISTANCE) {
                s->stack.Add(node->x.second);
            } else {
                s->stack.Add(node->x.first);
                if (d >= -PATH_BUFFER_DISTANCE)
                    s->stack.Add(node->x.second);
            }
            break;
        }
        case Y_NODE: {
            const float d = p.y - node->y.point.y;
            if (d > PATH_BUFFER_DISTANCE) {
                s->stack.Add(node->y.above);
            } else {
                s->stack.Add(node->y.below);
                if (d >= -PATH_BUFFER_DISTANCE)
                    s->stack.Add(node->y.above);
            }
            break;
        }
        default: {
            const float d = PathTrapezoidDistance(p, node->sink.trapezoid);
            if (d == 0.0f) {
                s->stack.Clear();
                return node->sink.trapezoid;
            }
            if (d < bestDist) {
                bestDist = d;
                best = node->sink.trapezoid;
            }
            break;
        }
        }
    }
    return best;
}

// Moves a point that no trapezoid claims to the closest edge of the nearest one within the buffer;
// a located point keeps its position. On failure out still holds the input point, with extra 0.
const PathTrapezoid* PathSnapPoint(PathState* s, const AgentPoint& point, AgentPoint* out) {
    *out = AgentPoint{point.x, point.y, point.plane, 0};
    const PathTrapezoid* t = PathFindTrapezoid(s, point);
    if (!t) {
        t = PathFindBufferTrapezoid(s, point);
        if (!t)
            return nullptr;
        const Coord2f p{point.x, point.y};
        Coord2f cand[4];
        float d[4];
        cand[0] = Coord2f{Clamp(p.x, t->topLeftX, t->topRightX), t->topY};
        cand[1] = Coord2f{Clamp(p.x, t->bottomLeftX, t->bottomRightX), t->bottomY};
        float tl = t->topLeftX, tr = t->topRightX, bl = t->bottomLeftX, br = t->bottomRightX;
        // Moves the ends of the slanted sides inward by 0.01, so a snap to a vertical side at x
        // 100 lands at 99.99. Edges narrower than 0.02 are left alone, since their ends would pass
        // each other.
        if (tr - tl >= 0.02f)
            tl += 0.01f, tr -= 0.01f;
        if (br - bl >= 0.02f)
            bl += 0.01f, br -= 0.01f;
        ClosestOnSegmentSq(p, tr, t->topY, br, t->bottomY, &cand[2]);
        ClosestOnSegmentSq(p, tl, t->topY, bl, t->bottomY, &cand[3]);
        for (int i = 2; i < 4; ++i)
            cand[i].y = Clamp(cand[i].y, t->bottomY, t->topY);
        int best = 0;
        for (int i = 0; i < 4; ++i) {
            d[i] = (p.x - cand[i].x) * (p.x - cand[i].x) + (p.y - cand[i].y) * (p.y - cand[i].y);
            // On equal distances the earlier candidate stays: top, bottom, right, then left.
            if (d[i] < d[best])
                best = i;
        }
        out->x = cand[best].x;
        out->y = cand[best].y;
    }
    out->extra = reinterpret_cast<uintptr_t>(t);
    return t;
}

// Writes up to maxCount points toward goal. The count stays 0 when no trapezoid lies within the
// buffer of start.
void PathQueryPath(PathState* s, const AgentPoint& start, const AgentPoint& goal, float maxDistance,
                   uint32_t maxCount, uint32_t* outCount, AgentPoint* out) {
    ASSERT(maxCount && outCount && out);
    *outCount = 0;
    // The start only needs a trapezoid nearby and keeps its own coordinates, while the goal is
    // moved onto the ground. goalT may be null; the search then runs until the heap is empty and
    // uses the fallback.
    const PathTrapezoid* startT = PathFindBufferTrapezoid(s, start);
    if (!startT)
        return;
    AgentPoint goalSnapped;
    const PathTrapezoid* goalT = PathSnapPoint(s, goal, &goalSnapped);
    // Within one trapezoid there is nothing to go around, so the snapped goal is the whole path.
    if (startT == goalT) {
        out[0] = goalSnapped;
        *outCount = 1;
        return;
    }

    Search search{s, goalSnapped, maxDistance};
    const AgentPoint startPoint{start.x, start.y, start.plane, reinterpret_cast<uintptr_t>(startT)};
    PathNode* root = static_cast<PathNode*>(s->nodeAlloc.Alloc(sizeof(PathNode), "PathNode"));
    *root = PathNode{0, 0.0f, 0.0f, PATH_NODE_NONE, startPoint, nullptr, nullptr};
    s->nodeOf[startT->id] = root;
    s->nodeList.Add(root);
    HeapInsert(s, root);

    const Coord2f g{goalSnapped.x, goalSnapped.y};
    const PathTrapezoid* fallback = nullptr;
    uint32_t fallbackMap = 0;
    float fallbackDist = INF;
    bool found = false;
    while (s->heap.Count()) {
        PathNode* node = HeapPop(s);
        // Consider ignores closed nodes, so a trapezoid is expanded at most once in a query.
        node->closed = 1;
        const PathTrapezoid* o = reinterpret_cast<const PathTrapezoid*>(node->entry.extra);
        if (o == goalT) {
            // Parent links lead back to the start; this fills next in the other direction. A chain
            // A, B, C ends with A.next = B, B.next = C and C.next null. The nodes must live until
            // PathFind returns, so Cleanup comes after it.
            PathNode* next = nullptr;
            for (PathNode* n = node; n; n = n->parent) {
                n->next = next;
                next = n;
            }
            goalSnapped.plane = node->entry.plane;
            PathFind(s, startPoint, goalSnapped, maxCount, outCount, out);
            found = true;
            break;
        }
        const float d = PathTrapezoidDistance(g, o);
        // Remembers the expanded trapezoid nearest to the goal, in squared distance, in case goalT
        // is never popped. The first one met wins a tie.
        if (d < fallbackDist) {
            fallbackDist = d;
            fallback = o;
            fallbackMap = node->entry.plane;
        }
        ExpandHorizontal(&search, node, o, o->above[0], true);
        ExpandHorizontal(&search, node, o, o->above[1], true);
        ExpandHorizontal(&search, node, o, o->below[0], false);
        ExpandHorizontal(&search, node, o, o->below[1], false);
        ExpandPortal(&search, node, o, o->portalLeft, true);
        ExpandPortal(&search, node, o, o->portalRight, false);
    }
    if (!found) {
        if (fallback && PathTrapezoidContains(g, fallback)) {
            // The goal lies in a reached trapezoid that the snap did not name: straighten
            // toward it there.
            PathNode* end = s->nodeOf[fallback->id];
            PathNode* next = nullptr;
            for (PathNode* n = end; n; n = n->parent) {
                n->next = next;
                next = n;
            }
            // goalSnapped still names the goal's own plane and trapezoid, or none, so the copy is
            // given those the search did reach.
            AgentPoint target = goalSnapped;
            target.plane = fallbackMap;
            target.extra = reinterpret_cast<uintptr_t>(fallback);
            PathFind(s, startPoint, target, maxCount, outCount, out);
        } else {
            // With no reached trapezoid around the goal, the query becomes a move in the straight
            // direction from start to goal. If the two coincide, the direction stays (0, 0) and no
            // division takes place.
            float dx = goal.x - start.x, dy = goal.y - start.y;
            const float len2 = dx * dx + dy * dy;
            if (len2 > 0.0f) {
                const float inv = MathRecipSqrt(len2);
                dx *= inv;
                dy *= inv;
            }
            // The search nodes are not needed any more, so the table and heap are emptied before
            // PathQueryDir takes over the same state.
            Cleanup(s);
            PathQueryDir(s, start, Coord2f{dx, dy}, maxDistance, true, maxCount, outCount, out);
            return;
        }
    }
    Cleanup(s);
}
