#include "agent/path/pathdecomp.h"

#include "base/rtl/log.h"
#include "agent/path/pathdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

constexpr double DECOMP_INF = std::numeric_limits<double>::infinity();
constexpr int32_t DECOMP_NONE = -1;
// A vertex closer than this to a segment's line lies on it (crossings made by the index).
constexpr double DECOMP_ON_LINE = 1e-6;

struct DecompVertex {
    double x, y;
};

struct DecompSeg {
    int32_t upper, lower; // vertex indexes: upper has the greater (y, x)
    int32_t portal = -1;  // index within the path map, -1 none
};

struct DecompTrap {
    int32_t left = DECOMP_NONE, right = DECOMP_NONE; // segments
    int32_t bottom = DECOMP_NONE, top = DECOMP_NONE; // vertices; none = unbounded
    int32_t above[2] = {DECOMP_NONE, DECOMP_NONE};
    int32_t below[2] = {DECOMP_NONE, DECOMP_NONE};
    bool kept = false;
    int32_t bypass = DECOMP_NONE; // a removed sliver: the trapezoid that takes its place
    uint16_t portalLeft = PATH_PORTAL_NONE, portalRight = PATH_PORTAL_NONE;
};

struct DecompNode {
    uint8_t type;    // X_NODE, Y_NODE, SINK_NODE
    int32_t a, b;    // x node: the segment's first and second vertex; y node: a = vertex;
                     // sink: a = trapezoid
    int32_t c[2];    // x node: first, second; y node: above, below
    uint32_t number; // by kind, in the written order
    bool numbered;
};

struct DecompBuild {
    std::vector<DecompVertex> verts;
    std::vector<DecompSeg> segs;
    std::vector<DecompTrap> traps;
    std::vector<DecompNode> nodes;
    std::vector<int32_t> slabRoots; // per slab, the root of its x nodes (or its one sink)
    std::vector<int32_t> sinkOf;    // per trapezoid
    // Per node, for the slab trees: the segments below it (0 for a sink).
    std::vector<uint32_t> treeSize;
};

bool DecompLess(const DecompVertex& a, const DecompVertex& b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// Cross product of the segment's upward direction with (v - lower), in distance units:
// negative when v lies right of the segment, positive when left.
double DecompSide(const DecompBuild& d, int32_t seg, const DecompVertex& v) {
    const DecompVertex& lo = d.verts[size_t(d.segs[size_t(seg)].lower)];
    const DecompVertex& up = d.verts[size_t(d.segs[size_t(seg)].upper)];
    const double dx = up.x - lo.x, dy = up.y - lo.y;
    const double c = dx * (v.y - lo.y) - dy * (v.x - lo.x);
    return c / std::sqrt(dx * dx + dy * dy);
}

double DecompXAt(const DecompBuild& d, int32_t seg, int32_t vertex, double unbounded) {
    if (seg == DECOMP_NONE)
        return unbounded;
    if (vertex == DECOMP_NONE)
        return DECOMP_INF * (unbounded < 0 ? -1.0 : 1.0);
    const DecompVertex& lo = d.verts[size_t(d.segs[size_t(seg)].lower)];
    const DecompVertex& up = d.verts[size_t(d.segs[size_t(seg)].upper)];
    const DecompVertex& v = d.verts[size_t(vertex)];
    if (v.y == lo.y && (up.y != lo.y || v.x <= lo.x))
        return lo.x;
    if (v.y == up.y && (up.y != lo.y || v.x >= up.x))
        return up.x;
    if (up.y == lo.y) // a horizontal bound at the height of one of its inner points
        return v.x;
    return lo.x + (v.y - lo.y) * (up.x - lo.x) / (up.y - lo.y);
}

int32_t DecompVertexOf(std::unordered_map<uint64_t, int32_t>* keys,
                       std::vector<DecompVertex>* verts, double x, double y) {
    const int64_t kx = int64_t(x / PATH_VERTEX_GRID), ky = int64_t(y / PATH_VERTEX_GRID);
    const uint64_t key = (uint64_t(kx) * 0x9E3779B97F4A7C15ull) ^ uint64_t(ky);
    // The mixed key can collide: keep looking until the cell itself matches.
    for (uint64_t k = key;; ++k) {
        auto it = keys->find(k);
        if (it == keys->end()) {
            keys->emplace(k, int32_t(verts->size()));
            verts->push_back({x, y});
            return int32_t(verts->size() - 1);
        }
        const DecompVertex& v = (*verts)[size_t(it->second)];
        if (int64_t(v.x / PATH_VERTEX_GRID) == kx && int64_t(v.y / PATH_VERTEX_GRID) == ky)
            return it->second;
    }
}

// Replaces `from` among the two slots by `to` (none: removed), keeping the slots packed.
void DecompRelink(int32_t* slots, int32_t from, int32_t to) {
    for (int k = 0; k < 2; ++k)
        if (slots[k] == from)
            slots[k] = to;
    if (slots[0] == slots[1])
        slots[1] = DECOMP_NONE;
    if (slots[0] == DECOMP_NONE) {
        slots[0] = slots[1];
        slots[1] = DECOMP_NONE;
    }
}

// Zero-height trapezoids with a single neighbour on each side carry no area: their
// neighbours are joined and point location falls through to the one below.
void DecompBypassSlivers(DecompBuild* d) {
    for (bool removed = true; removed;) {
        removed = false;
        for (size_t k = 0; k < d->traps.size(); ++k) {
            DecompTrap& t = d->traps[k];
            if (!t.kept || t.top == DECOMP_NONE || t.bottom == DECOMP_NONE ||
                d->verts[size_t(t.top)].y != d->verts[size_t(t.bottom)].y ||
                t.above[1] != DECOMP_NONE || t.below[1] != DECOMP_NONE ||
                (t.left != DECOMP_NONE && d->segs[size_t(t.left)].portal >= 0) ||
                (t.right != DECOMP_NONE && d->segs[size_t(t.right)].portal >= 0))
                continue;
            const int32_t up = t.above[0], down = t.below[0];
            if (up != DECOMP_NONE)
                DecompRelink(d->traps[size_t(up)].below, int32_t(k), down);
            if (down != DECOMP_NONE)
                DecompRelink(d->traps[size_t(down)].above, int32_t(k), up);
            t.kept = false;
            t.bypass = down;
            removed = true;
        }
    }
}

void DecompLink(int32_t* slots, int32_t trap) {
    if (slots[0] == trap || slots[1] == trap)
        return;
    (slots[0] == DECOMP_NONE ? slots[0] : slots[1]) = trap;
}

int32_t DecompAddNode(DecompBuild* d, uint8_t type, int32_t a, int32_t b, int32_t c0, int32_t c1) {
    d->nodes.push_back({type, a, b, {c0, c1}, 0, false});
    d->treeSize.push_back(0);
    return int32_t(d->nodes.size() - 1);
}

// ---- The slab trees ----
// Each slab's x nodes form a treap over its segments left to right, whose empty children are
// the sinks of the gaps between them. A segment's priority is a hash of its index, so a
// slab's tree depends only on its segments and gaps, and the next slab's tree is the last one
// with the few segments at the new vertex replaced: it copies O(log n) nodes and shares the
// rest, which keeps the whole structure within n log n.

uint32_t DecompPriority(int32_t seg) {
    uint32_t h = uint32_t(seg) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return h;
}

bool DecompIsSink(const DecompBuild& d, int32_t node) {
    return d.nodes[size_t(node)].type == SINK_NODE;
}

// The segment an x node tests, by the node's slot in segs (kept beside its vertices).
struct DecompTreap {
    DecompBuild* d;
    std::vector<int32_t> segOf; // per node: the x node's segment
    struct Step {
        int32_t node;
        bool left; // the walk went on into the node's first child
    };
    std::vector<Step> path;

    uint32_t Size(int32_t n) const { return d->treeSize[size_t(n)]; }
    bool Above(int32_t a, int32_t b) const { // a's priority outranks b's
        const int32_t sa = segOf[size_t(a)], sb = segOf[size_t(b)];
        const uint32_t pa = DecompPriority(sa), pb = DecompPriority(sb);
        return pa > pb || (pa == pb && sa > sb);
    }
    int32_t Make(int32_t seg, int32_t left, int32_t right) {
        const DecompSeg& s = d->segs[size_t(seg)];
        const int32_t n = DecompAddNode(d, X_NODE, s.upper, s.lower, left, right);
        d->treeSize[size_t(n)] = Size(left) + Size(right) + 1;
        if (segOf.size() < d->nodes.size())
            segOf.resize(d->nodes.size() + d->nodes.size() / 2 + 16, DECOMP_NONE);
        segOf[size_t(n)] = seg;
        return n;
    }
    int32_t With(int32_t n, int32_t left, int32_t right) {
        const DecompNode& x = d->nodes[size_t(n)];
        if (x.c[0] == left && x.c[1] == right)
            return n;
        return Make(segOf[size_t(n)], left, right);
    }
    // The first `count` segments, and the rest; the gap between them ends both. Walked with
    // a path, not recursion: a map made to defeat the priorities makes a deep tree, which
    // must cost time, not the stack.
    void Split(int32_t n, uint32_t count, int32_t* first, int32_t* rest) {
        path.clear();
        while (!DecompIsSink(*d, n)) {
            const int32_t left = d->nodes[size_t(n)].c[0];
            const bool goLeft = count <= Size(left);
            path.push_back({n, goLeft});
            if (goLeft) {
                n = left;
            } else {
                count -= Size(left) + 1;
                n = d->nodes[size_t(n)].c[1];
            }
        }
        int32_t a = n, b = n;
        for (size_t k = path.size(); k-- > 0;) {
            const int32_t at = path[k].node;
            const int32_t left = d->nodes[size_t(at)].c[0], right = d->nodes[size_t(at)].c[1];
            if (path[k].left)
                b = With(at, b, right);
            else
                a = With(at, left, a);
        }
        *first = a;
        *rest = b;
    }
    // a's segments then b's; where they meet, the gap of a (keepFirst) or of b.
    int32_t Join(int32_t a, int32_t b, bool keepFirst) {
        path.clear();
        int32_t joined;
        for (;;) {
            const bool sinkA = DecompIsSink(*d, a), sinkB = DecompIsSink(*d, b);
            if (sinkA && sinkB) {
                joined = keepFirst ? a : b;
                break;
            }
            if (sinkA && !keepFirst) {
                joined = b;
                break;
            }
            if (sinkB && keepFirst) {
                joined = a;
                break;
            }
            if (sinkB || (!sinkA && Above(a, b))) {
                path.push_back({a, false}); // a stays on top; b joins its right side
                a = d->nodes[size_t(a)].c[1];
            } else {
                path.push_back({b, true}); // b stays on top; a joins its left side
                b = d->nodes[size_t(b)].c[0];
            }
        }
        for (size_t k = path.size(); k-- > 0;) {
            const int32_t at = path[k].node;
            const int32_t left = d->nodes[size_t(at)].c[0], right = d->nodes[size_t(at)].c[1];
            joined = path[k].left ? With(at, joined, right) : With(at, left, joined);
        }
        return joined;
    }
    // A tree of segs[k] with gap sinks gaps[k] .. gaps[k + 1] between and beside them.
    int32_t Build(const int32_t* segs, const int32_t* gaps, size_t count) {
        int32_t t = d->sinkOf[size_t(gaps[0])];
        for (size_t k = 0; k < count; ++k) {
            const int32_t one = Make(segs[k], d->sinkOf[size_t(gaps[k])],
                                     d->sinkOf[size_t(gaps[k + 1])]);
            t = Join(t, one, false);
        }
        return t;
    }
};

int32_t DecompNewTrap(DecompBuild* d, int32_t left, int32_t right, int32_t bottom) {
    DecompTrap t;
    t.left = left;
    t.right = right;
    t.bottom = bottom;
    d->traps.push_back(t);
    d->sinkOf.push_back(DecompAddNode(d, SINK_NODE, int32_t(d->traps.size() - 1), 0, DECOMP_NONE,
                                      DECOMP_NONE));
    return int32_t(d->traps.size() - 1);
}

// The sweep upward over the vertices: every vertex closes the trapezoids that touch it and
// opens new ones above it, so each trapezoid meets at most two neighbours across an edge.
void DecompSweep(DecompBuild* d, const std::vector<std::vector<int32_t>>& starting) {
    std::vector<int32_t> act, gaps{DecompNewTrap(d, DECOMP_NONE, DECOMP_NONE, DECOMP_NONE)};
    DecompTreap treap{d, {}, {}};
    int32_t tree = d->sinkOf[size_t(gaps[0])];
    d->slabRoots.push_back(tree);
    std::vector<int32_t> born;
    for (int32_t r = 0; r < int32_t(d->verts.size()); ++r) {
        const DecompVertex& v = d->verts[size_t(r)];
        size_t i = 0;
        while (i < act.size() && d->segs[size_t(act[i])].upper != r &&
               DecompSide(*d, act[i], v) < -DECOMP_ON_LINE)
            ++i;
        size_t j = i;
        while (j < act.size() &&
               (d->segs[size_t(act[j])].upper == r || DecompSide(*d, act[j], v) <= DECOMP_ON_LINE))
            ++j;
        // Segments passing through the vertex go on above it.
        born.assign(starting[size_t(r)].begin(), starting[size_t(r)].end());
        for (size_t k = i; k < j; ++k)
            if (d->segs[size_t(act[k])].upper != r)
                born.push_back(act[k]);
        std::sort(born.begin(), born.end(), [d](int32_t s1, int32_t s2) {
            const DecompSeg& a = d->segs[size_t(s1)];
            const DecompSeg& b = d->segs[size_t(s2)];
            const double ax = d->verts[size_t(a.upper)].x - d->verts[size_t(a.lower)].x;
            const double ay = d->verts[size_t(a.upper)].y - d->verts[size_t(a.lower)].y;
            const double bx = d->verts[size_t(b.upper)].x - d->verts[size_t(b.lower)].x;
            const double by = d->verts[size_t(b.upper)].y - d->verts[size_t(b.lower)].y;
            return bx * ay - by * ax > 0; // a turns left of b: a lies further left
        });
        std::vector<int32_t> closed(gaps.begin() + long(i), gaps.begin() + long(j) + 1);
        for (int32_t t : closed)
            d->traps[size_t(t)].top = r;
        std::vector<int32_t> opened;
        for (size_t k = 0; k <= born.size(); ++k) {
            const int32_t left = k == 0 ? (i ? act[i - 1] : DECOMP_NONE) : born[k - 1];
            const int32_t right =
                k == born.size() ? (j < act.size() ? act[j] : DECOMP_NONE) : born[k];
            opened.push_back(DecompNewTrap(d, left, right, r));
        }
        DecompLink(d->traps[size_t(closed.front())].above, opened.front());
        DecompLink(d->traps[size_t(closed.back())].above, opened.back());
        DecompLink(d->traps[size_t(opened.front())].below, closed.front());
        DecompLink(d->traps[size_t(opened.back())].below, closed.back());
        act.erase(act.begin() + long(i), act.begin() + long(j));
        act.insert(act.begin() + long(i), born.begin(), born.end());
        gaps.erase(gaps.begin() + long(i), gaps.begin() + long(j) + 1);
        gaps.insert(gaps.begin() + long(i), opened.begin(), opened.end());
        int32_t before, rest, closing, after;
        treap.Split(tree, uint32_t(i), &before, &rest);
        treap.Split(rest, uint32_t(j - i), &closing, &after);
        const int32_t made = treap.Build(born.data(), opened.data(), born.size());
        tree = treap.Join(treap.Join(before, made, false), after, true);
        d->slabRoots.push_back(tree);
    }
}


// Slabs lo..hi, where slab s lies between vertex s - 1 and vertex s.
int32_t DecompTree(DecompBuild* d, uint32_t lo, uint32_t hi) {
    if (lo == hi)
        return d->slabRoots[lo];
    const uint32_t r = (lo + hi) / 2;
    const int32_t above = DecompTree(d, r + 1, hi);
    const int32_t below = DecompTree(d, lo, r);
    return DecompAddNode(d, Y_NODE, int32_t(r), 0, above, below);
}

int32_t DecompLocate(const DecompBuild& d, int32_t node, double x, double y) {
    while (node != DECOMP_NONE) {
        const DecompNode& n = d.nodes[size_t(node)];
        if (n.type == SINK_NODE)
            return n.a;
        if (n.type == Y_NODE) {
            const DecompVertex& v = d.verts[size_t(n.a)];
            node = (y > v.y || (y == v.y && v.x <= x)) ? n.c[0] : n.c[1];
        } else {
            const DecompVertex& p = d.verts[size_t(n.a)];
            const DecompVertex& q = d.verts[size_t(n.b)];
            const double c = (y - p.y) * (q.x - p.x) - (x - p.x) * (q.y - p.y);
            node = c <= 0 ? n.c[0] : n.c[1];
        }
    }
    return DECOMP_NONE;
}

void DecompPutU32(CArray<uint8_t>* out, uint32_t v) {
    uint8_t* p = out->Extend(4);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void DecompPutU16(CArray<uint8_t>* out, uint32_t v) {
    uint8_t* p = out->Extend(2);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void DecompPutF32(CArray<uint8_t>* out, double v) {
    const float f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    DecompPutU32(out, bits);
}

unsigned DecompBegin(CArray<uint8_t>* out, uint8_t tag) {
    out->Add(tag);
    DecompPutU32(out, 0);
    return out->Count();
}

void DecompEnd(CArray<uint8_t>* out, unsigned at) {
    const uint32_t length = out->Count() - at;
    for (int i = 0; i < 4; ++i)
        (*out)[at - 4 + unsigned(i)] = uint8_t(length >> (8 * i));
}

struct DecompExtent {
    double top, bottom, topX, bottomX;
};

struct DecompPortalRecord {
    uint32_t count, first;
    uint16_t other, pairId;
    uint8_t flags;
};

// Within 0.01 counts as the same height.
constexpr double DECOMP_Y_SLACK = 0.01;

// The spans of a segment: a portal segment of a later path map is cut where the extent of
// the earlier side of its portal begins and ends, so that its trapezoids split there.
void DecompSpans(const PathBuildSegment& s, const DecompExtent* extent,
                 std::vector<PathBuildSegment>* spans) {
    spans->assign(1, s);
    if (!extent)
        return;
    for (double y : {extent->top, extent->bottom}) {
        PathBuildSegment& last = spans->back();
        if (!(y < last.y0 - DECOMP_Y_SLACK && y > last.y1 + DECOMP_Y_SLACK))
            continue;
        const double x = last.x0 + (y - last.y0) * last.dx / last.dy;
        PathBuildSegment lower = last;
        last.x1 = x, last.y1 = y;
        last.dx = x - last.x0, last.dy = y - last.y0;
        lower.x0 = x, lower.y0 = y;
        lower.dx = lower.x1 - x, lower.dy = lower.y1 - y;
        spans->push_back(lower);
    }
}

// Highest top first; on equal tops a flat trapezoid (kept because a portal bounds it) comes
// before the one below it, so that the run down the portal stays unbroken; then by top x.
struct DecompTopOrder {
    const DecompBuild* d;
    bool operator()(int32_t a, int32_t b) const {
        const DecompTrap& ta = d->traps[size_t(a)];
        const DecompTrap& tb = d->traps[size_t(b)];
        const DecompVertex& va = d->verts[size_t(ta.top)];
        const DecompVertex& vb = d->verts[size_t(tb.top)];
        if (va.y != vb.y)
            return va.y > vb.y;
        const double ba = d->verts[size_t(ta.bottom)].y, bb = d->verts[size_t(tb.bottom)].y;
        if (ba != bb)
            return ba > bb;
        return va.x < vb.x;
    }
};

// Attaches the portals to the trapezoids along them and lays out records 9 and 10. False (one
// log line) when a portal cannot be resolved.
bool DecompResolvePortals(DecompBuild* d, uint32_t pathMap, const PathPortalSource* portals,
                          uint32_t portalCount, PathPortalExtents* extents,
                          const std::vector<uint32_t>& trapNumber, std::vector<uint32_t>* list,
                          std::vector<DecompPortalRecord>* records);

} // namespace

struct PathPortalExtents {
    std::unordered_map<uint32_t, DecompExtent> byKey;
};

PathPortalExtents* PathPortalExtentsCreate() {
    return new PathPortalExtents;
}

void PathPortalExtentsDestroy(PathPortalExtents* extents) {
    delete extents;
}

namespace {

const DecompExtent* DecompExtentOf(const PathPortalExtents* extents, uint32_t pathMap,
                                   const PathPortalSource* portals, uint32_t portalCount,
                                   int32_t portal) {
    if (!extents || !pathMap || portal < 0 || uint32_t(portal) >= portalCount)
        return nullptr;
    const PathPortalSource& p = portals[portal];
    const auto it = extents->byKey.find(uint32_t(p.otherPathMap) << 16 | p.pairId);
    return it == extents->byKey.end() ? nullptr : &it->second;
}

bool DecompResolvePortals(DecompBuild* d, uint32_t pathMap, const PathPortalSource* portals,
                          uint32_t portalCount, PathPortalExtents* extents,
                          const std::vector<uint32_t>& trapNumber, std::vector<uint32_t>* list,
                          std::vector<DecompPortalRecord>* records) {
    // Per portal the trapezoids with it as their left side, and as their right side.
    std::vector<std::vector<int32_t>> onLeft(portalCount), onRight(portalCount);
    for (size_t k = 0; k < d->traps.size(); ++k) {
        DecompTrap& t = d->traps[k];
        if (!t.kept)
            continue;
        const double top = d->verts[size_t(t.top)].y, bottom = d->verts[size_t(t.bottom)].y;
        for (int side = 0; side < 2; ++side) {
            const int32_t seg = side ? t.right : t.left;
            const int32_t portal = d->segs[size_t(seg)].portal;
            if (portal < 0)
                continue;
            const DecompExtent* e = DecompExtentOf(extents, pathMap, portals, portalCount, portal);
            if (e && (top <= e->bottom + DECOMP_Y_SLACK || bottom >= e->top - DECOMP_Y_SLACK))
                continue; // wholly outside the earlier side's reach: a plain wall here
            (side ? t.portalRight : t.portalLeft) = uint16_t(portal);
            (side ? onRight : onLeft)[size_t(portal)].push_back(int32_t(k));
        }
    }
    records->assign(portalCount, {});
    std::vector<std::vector<int32_t>> members(portalCount);
    for (uint32_t p = 0; p < portalCount; ++p) {
        const PathPortalSource& src = portals[p];
        DecompPortalRecord& rec = (*records)[p];
        rec.other = src.otherPathMap;
        rec.pairId = src.pairId;
        rec.flags = src.sides;
        std::vector<int32_t>& left = onLeft[p];
        std::vector<int32_t>& right = onRight[p];
        if (!left.empty() && !right.empty()) {
            if (src.otherPathMap != pathMap) {
                const DecompTrap& t = d->traps[size_t(right.front())];
                LogMsg(LOG_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)",
                       DecompXAt(*d, t.left, t.top, -DECOMP_INF), d->verts[size_t(t.top)].y);
                return false;
            }
            // Two sides inside one path map: the trapezoids right of the portal (it is their
            // left side) get a copy of their own, so that each side can be crossed alone.
            const uint32_t copy = uint32_t(records->size());
            if (copy >= PATH_PORTAL_NONE) {
                LogMsg(LOG_ERROR, "Path build: too many portals in path map %u", pathMap);
                return false;
            }
            DecompPortalRecord second = rec;
            const uint8_t sides = src.sides & 3;
            if (sides == PATH_PORTAL_SIDE_STORED)
                second.flags = PATH_PORTAL_FLAG_CLOSED;
            if (sides == PATH_PORTAL_SIDE_OTHER)
                rec.flags = PATH_PORTAL_FLAG_CLOSED;
            for (int32_t t : left)
                d->traps[size_t(t)].portalLeft = uint16_t(copy);
            records->push_back(second);
            members.push_back(std::move(left));
            members[p] = std::move(right);
            std::sort(members[p].begin(), members[p].end(), DecompTopOrder{d});
            std::sort(members.back().begin(), members.back().end(), DecompTopOrder{d});
            continue;
        }
        std::vector<int32_t>& side = left.empty() ? right : left;
        std::sort(side.begin(), side.end(), DecompTopOrder{d});
        // Only the first run of trapezoids that follow each other down the portal stays.
        size_t run = side.empty() ? 0 : 1;
        while (run < side.size() &&
               std::fabs(d->verts[size_t(d->traps[size_t(side[run])].top)].y -
                         d->verts[size_t(d->traps[size_t(side[run - 1])].bottom)].y) <=
                   DECOMP_Y_SLACK)
            ++run;
        side.resize(run);
        if (run && src.otherPathMap != pathMap && extents) {
            const DecompTrap& first = d->traps[size_t(side.front())];
            const DecompTrap& last = d->traps[size_t(side.back())];
            const bool isLeft = &side == &left;
            const int32_t seg = isLeft ? first.left : first.right;
            const int32_t lastSeg = isLeft ? last.left : last.right;
            const double inf = isLeft ? -DECOMP_INF : DECOMP_INF;
            extents->byKey.emplace(pathMap << 16 | src.pairId,
                                   DecompExtent{d->verts[size_t(first.top)].y,
                                                d->verts[size_t(last.bottom)].y,
                                                DecompXAt(*d, seg, first.top, inf),
                                                DecompXAt(*d, lastSeg, last.bottom, inf)});
        }
        members[p] = std::move(side);
    }
    for (size_t p = 0; p < records->size(); ++p) {
        DecompPortalRecord& rec = (*records)[p];
        rec.first = uint32_t(list->size());
        rec.count = uint32_t(members[p].size());
        if (rec.count >= PATH_PORTAL_MAX_TRAPEZOIDS || list->size() + rec.count > 0xFFFF) {
            LogMsg(LOG_ERROR, "Path build: portal %u of path map %u holds %u trapezoids",
                   uint32_t(p), pathMap, rec.count);
            return false;
        }
        for (int32_t t : members[p])
            list->push_back(trapNumber[size_t(t)]);
    }
    return true;
}

} // namespace

bool PathBuildMap(uint32_t pathMap, const PathBuildSegment* segments, uint32_t segmentCount,
                  const PathBuildSeed* seeds, uint32_t seedCount, CArray<uint8_t>* out,
                  const PathPortalSource* portals, uint32_t portalCount,
                  PathPortalExtents* extents) {
    if (!portals)
        portalCount = 0;
    if (portalCount >= PATH_PORTAL_NONE) {
        LogMsg(LOG_ERROR, "Path build: %u portals in path map %u", portalCount, pathMap);
        return false;
    }
    DecompBuild d;
    std::unordered_map<uint64_t, int32_t> keys;
    std::vector<DecompSeg> raw;
    // Cut every segment where it meets the earlier ones; stretches lying on earlier segments go.
    PathBsp* index = PathBspCreate(pathMap);
    CArray<PathSplitParam> splits;
    std::vector<PathBuildSegment> spans;
    for (uint32_t n = 0; n < segmentCount; ++n) {
        const int32_t portal = segments[n].portal >= 0 && uint32_t(segments[n].portal) < portalCount
                                   ? segments[n].portal
                                   : -1;
        if (segments[n].portal != portal) {
            LogMsg(LOG_ERROR, "Path build: segment %u names portal %d of %u", n,
                   int(segments[n].portal), portalCount);
            PathBspDestroy(index);
            return false;
        }
        const DecompExtent* extent = DecompExtentOf(extents, pathMap, portals, portalCount, portal);
        DecompSpans(segments[n], extent, &spans);
        for (const PathBuildSegment& s : spans) {
            PathBuildSegment copy;
            if (PathBspInsert(index, s, &copy, &splits) != PATH_BSP_INSERTED)
                continue;
            for (unsigned k = 0; k + 1 < splits.Count(); ++k) {
                if (splits[k].flags & PATH_SPLIT_COVERED)
                    continue;
                const double t0 = splits[k].t, t1 = splits[k + 1].t;
                const int32_t a = DecompVertexOf(&keys, &d.verts, s.x0 + t0 * (s.x1 - s.x0),
                                                 s.y0 + t0 * (s.y1 - s.y0));
                const int32_t b = DecompVertexOf(&keys, &d.verts, s.x0 + t1 * (s.x1 - s.x0),
                                                 s.y0 + t1 * (s.y1 - s.y0));
                if (a != b)
                    raw.push_back({a, b, portal});
            }
        }
    }
    PathBspDestroy(index);
    // Rank the vertices by (y, x) and orient every segment upward; drop repeats.
    std::vector<int32_t> order(d.verts.size()), rank(d.verts.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = int32_t(k);
    std::sort(order.begin(), order.end(), [&d](int32_t a, int32_t b) {
        return DecompLess(d.verts[size_t(a)], d.verts[size_t(b)]);
    });
    std::vector<DecompVertex> sorted(d.verts.size());
    for (size_t k = 0; k < order.size(); ++k) {
        rank[size_t(order[k])] = int32_t(k);
        sorted[k] = d.verts[size_t(order[k])];
    }
    d.verts.swap(sorted);
    for (DecompSeg& s : raw) {
        const int32_t a = rank[size_t(s.upper)], b = rank[size_t(s.lower)];
        s.upper = std::max(a, b);
        s.lower = std::min(a, b);
    }
    // Of repeated segments the first inserted stays (with its portal).
    std::stable_sort(raw.begin(), raw.end(), [](const DecompSeg& a, const DecompSeg& b) {
        return a.lower < b.lower || (a.lower == b.lower && a.upper < b.upper);
    });
    std::vector<std::vector<int32_t>> starting(d.verts.size());
    for (size_t k = 0; k < raw.size(); ++k) {
        if (k && raw[k].lower == raw[k - 1].lower && raw[k].upper == raw[k - 1].upper)
            continue;
        starting[size_t(raw[k].lower)].push_back(int32_t(d.segs.size()));
        d.segs.push_back(raw[k]);
    }
    if (d.segs.empty()) {
        LogMsg(LOG_ERROR, "Path build: no segments in path map %u", pathMap);
        return false;
    }
    DecompSweep(&d, starting);

    // The point-location structure: one sink per trapezoid (made with it), y nodes over the
    // vertices above the slab trees of the sweep.
    int32_t root = DecompTree(&d, 0, uint32_t(d.slabRoots.size() - 1));

    // Keep what the seeds reach.
    std::vector<int32_t> stack;
    for (uint32_t k = 0; k < seedCount; ++k) {
        const int32_t t = DecompLocate(d, root, seeds[k].x, seeds[k].y);
        if (t != DECOMP_NONE)
            stack.push_back(t);
    }
    while (!stack.empty()) {
        DecompTrap& t = d.traps[size_t(stack.back())];
        stack.pop_back();
        if (t.kept)
            continue;
        t.kept = true;
        for (int32_t n : {t.above[0], t.above[1], t.below[0], t.below[1]})
            if (n != DECOMP_NONE && !d.traps[size_t(n)].kept)
                stack.push_back(n);
    }
    DecompBypassSlivers(&d);
    std::vector<uint32_t> trapNumber(d.traps.size(), PATH_NODE_NONE);
    uint32_t trapCount = 0;
    for (size_t t = 0; t < d.traps.size(); ++t) {
        const DecompTrap& tr = d.traps[t];
        if (!tr.kept)
            continue;
        if (tr.left == DECOMP_NONE || tr.right == DECOMP_NONE || tr.top == DECOMP_NONE ||
            tr.bottom == DECOMP_NONE) {
            LogMsg(LOG_ERROR, "Failure: Infinite trapezoid bounds");
            return false;
        }
        trapNumber[t] = trapCount++;
    }
    if (!trapCount) {
        LogMsg(LOG_ERROR, "Path build: no seed of path map %u lies in an area", pathMap);
        return false;
    }
    std::vector<uint32_t> portalList;
    std::vector<DecompPortalRecord> portalRecords;
    if (!DecompResolvePortals(&d, pathMap, portals, portalCount, extents, trapNumber, &portalList,
                              &portalRecords))
        return false;
    // Nodes are made children first, so one pass forward clears what leads to removed areas.
    for (DecompNode& n : d.nodes) {
        if (n.type == SINK_NODE)
            continue;
        for (int32_t& c : n.c) {
            if (c == DECOMP_NONE)
                continue;
            const DecompNode& child = d.nodes[size_t(c)];
            if (child.type == SINK_NODE) {
                int32_t t = child.a;
                while (t != DECOMP_NONE && !d.traps[size_t(t)].kept)
                    t = d.traps[size_t(t)].bypass;
                c = t == DECOMP_NONE ? DECOMP_NONE : d.sinkOf[size_t(t)];
            } else if (child.c[0] == DECOMP_NONE && child.c[1] == DECOMP_NONE) {
                c = DECOMP_NONE;
            }
        }
    }
    // Number the nodes depth first from the root, by kind.
    uint32_t counts[3] = {};
    std::vector<int32_t> listed[3];
    stack.assign(1, root);
    while (!stack.empty()) {
        DecompNode& n = d.nodes[size_t(stack.back())];
        const int32_t self = stack.back();
        stack.pop_back();
        if (n.numbered)
            continue;
        n.numbered = true;
        n.number = counts[n.type]++;
        listed[n.type].push_back(self);
        if (n.type != SINK_NODE)
            for (int32_t c : n.c)
                if (c != DECOMP_NONE)
                    stack.push_back(c);
    }
    auto ref = [&d](int32_t node) -> uint32_t {
        if (node == DECOMP_NONE)
            return PATH_NODE_NONE;
        const DecompNode& n = d.nodes[size_t(node)];
        const uint32_t base[3] = {FIRST_X_NODE_INDEX, FIRST_Y_NODE_INDEX, FIRST_SINK_NODE_INDEX};
        return base[n.type] + n.number;
    };

    // The ten records, in one block: grown a step at a time, a large map's records would be
    // copied into fresh pages over and over.
    size_t kept = 0;
    for (const DecompTrap& t : d.traps)
        kept += t.kept ? 1 : 0;
    const size_t bytes = 10 * 5 + 8 * 4 + 8 * (size_t(seedCount) + d.verts.size()) + 44 * kept + 1 +
                         16 * listed[X_NODE].size() + 12 * listed[Y_NODE].size() +
                         4 * (listed[SINK_NODE].size() + portalList.size()) +
                         9 * portalRecords.size();
    if (out->Count() + bytes <= UINT32_MAX)
        out->SetCount(out->Count() + unsigned(bytes), out->Count());
    unsigned at = DecompBegin(out, PATH_RECORD_COUNTS);
    for (size_t n :
         {size_t(seedCount), d.verts.size(), size_t(trapCount), listed[X_NODE].size(),
          listed[Y_NODE].size(), listed[SINK_NODE].size(), portalRecords.size(), portalList.size()})
        DecompPutU32(out, uint32_t(n));
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_SEEDS);
    for (uint32_t k = 0; k < seedCount; ++k) {
        DecompPutF32(out, seeds[k].x);
        DecompPutF32(out, seeds[k].y);
    }
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_POINTS);
    for (const DecompVertex& v : d.verts) {
        DecompPutF32(out, v.x);
        DecompPutF32(out, v.y);
    }
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_TRAPEZOIDS);
    auto trapRef = [&trapNumber](int32_t t) {
        return t == DECOMP_NONE ? PATH_NODE_NONE : trapNumber[size_t(t)];
    };
    for (const DecompTrap& t : d.traps) {
        if (!t.kept)
            continue;
        for (int32_t n : {t.above[0], t.above[1], t.below[0], t.below[1]})
            DecompPutU32(out, trapRef(n));
        DecompPutU16(out, t.portalLeft);
        DecompPutU16(out, t.portalRight);
        const double topLeft = DecompXAt(d, t.left, t.top, -DECOMP_INF);
        const double bottomLeft = DecompXAt(d, t.left, t.bottom, -DECOMP_INF);
        DecompPutF32(out, d.verts[size_t(t.top)].y);
        DecompPutF32(out, d.verts[size_t(t.bottom)].y);
        DecompPutF32(out, topLeft);
        DecompPutF32(out, std::max(topLeft, DecompXAt(d, t.right, t.top, DECOMP_INF)));
        DecompPutF32(out, bottomLeft);
        DecompPutF32(out, std::max(bottomLeft, DecompXAt(d, t.right, t.bottom, DECOMP_INF)));
    }
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_ROOT);
    out->Add(d.nodes[size_t(root)].type);
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_X_NODES);
    for (int32_t k : listed[X_NODE]) {
        const DecompNode& n = d.nodes[size_t(k)];
        DecompPutU32(out, uint32_t(n.a));
        DecompPutU32(out, uint32_t(n.b));
        DecompPutU32(out, ref(n.c[0]));
        DecompPutU32(out, ref(n.c[1]));
    }
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_Y_NODES);
    for (int32_t k : listed[Y_NODE]) {
        const DecompNode& n = d.nodes[size_t(k)];
        DecompPutU32(out, uint32_t(n.a));
        DecompPutU32(out, ref(n.c[0]));
        DecompPutU32(out, ref(n.c[1]));
    }
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_SINK_NODES);
    for (int32_t k : listed[SINK_NODE])
        DecompPutU32(out, trapNumber[size_t(d.nodes[size_t(k)].a)]);
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_PORTAL_TRAPEZOIDS);
    for (uint32_t t : portalList)
        DecompPutU32(out, t);
    DecompEnd(out, at);
    at = DecompBegin(out, PATH_RECORD_PORTALS);
    for (const DecompPortalRecord& p : portalRecords) {
        DecompPutU16(out, p.count);
        DecompPutU16(out, p.first);
        DecompPutU16(out, p.other);
        DecompPutU16(out, p.pairId);
        out->Add(p.flags);
    }
    DecompEnd(out, at);
    return true;
}
