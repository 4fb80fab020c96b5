#include "agent/path/pathbsp.h"

#include "base/rtl/blockalloc.h"
#include "base/rtl/log.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

struct BspNode {
    double x0, y0, x1, y1, dx, dy;
    uint32_t portal;
    uint32_t unused;
    BspNode* child[2]; // negative cross product side, positive side
};

// A node still to visit with the stretch of the new segment that reaches its region.
struct BspVisit {
    BspNode* node;
    double ta, tb;
};

struct BspRange {
    double low, high;
};

constexpr double BSP_CLIP_SLACK = 1e-9;

double BspCross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

} // namespace

struct PathBsp {
    uint32_t pathMap = 0;
    BspNode* root = nullptr;
    CBlockAlloc nodeAlloc;
    CArray<BspRange> ranges{16};
    CArray<BspVisit> stack{64};
    CArray<BspNode**> slots{64};
};

PathBsp* PathBspCreate(uint32_t pathMap) {
    PathBsp* index = new PathBsp;
    index->pathMap = pathMap;
    return index;
}

void PathBspDestroy(PathBsp* index) {
    delete index;
}

bool PathBuildSegmentValid(const PathBuildSegment& s) {
    for (double v : {s.x0, s.y0, s.x1, s.y1})
        if (!std::isfinite(v) || std::fabs(v) > PATH_BUILD_COORD_LIMIT)
            return false;
    return !(s.x0 == s.x1 && s.y0 == s.y1);
}

namespace {

// Enters [low, high] in the sorted list, merging overlapping intervals.
void BspAddRange(CArray<BspRange>* ranges, double low, double high) {
    unsigned i = 0;
    while (i < ranges->Count() && (*ranges)[i].high < low)
        ++i;
    BspRange merged{low, high};
    while (i < ranges->Count() && (*ranges)[i].low <= merged.high) {
        merged.low = std::min(merged.low, (*ranges)[i].low);
        merged.high = std::max(merged.high, (*ranges)[i].high);
        ranges->RemoveAt(i);
    }
    ranges->InsertAt(i, merged);
}

bool BspCovered(const CArray<BspRange>& ranges, double a, double b) {
    for (const BspRange& r : ranges)
        if (r.low <= a && r.high >= b)
            return true;
    return false;
}

void BspAddSplit(CArray<PathSplitParam>* out, double t, uint32_t flags) {
    out->Add(PathSplitParam{t, flags, 0});
}

} // namespace

PathBspResult PathBspInsert(PathBsp* index, const PathBuildSegment& seg, PathBuildSegment* outCopy,
                            CArray<PathSplitParam>* out) {
    out->Clear();
    if (!PathBuildSegmentValid(seg)) {
        LogMsg(LOG_ERROR, "Path build: invalid segment (%g, %g)-(%g, %g) in path map %u", seg.x0,
               seg.y0, seg.x1, seg.y1, index->pathMap);
        return PATH_BSP_INVALID;
    }
    const double ox = seg.x0, oy = seg.y0;
    const double vx = seg.x1 - seg.x0, vy = seg.y1 - seg.y0;
    index->ranges.Clear();
    BspAddSplit(out, 0.0, PATH_SPLIT_NEW_VERTEX);
    BspAddSplit(out, 1.0, PATH_SPLIT_NEW_VERTEX);
    index->slots.Clear();
    index->stack.Clear();
    if (!index->root) {
        index->slots.Add(&index->root);
    } else {
        index->stack.Add(BspVisit{index->root, 0.0, 1.0});
    }
    const bool byY = std::fabs(vy) >= std::fabs(vx);
    while (index->stack.Count()) {
        const BspVisit visit = index->stack.Pop();
        BspNode* n = visit.node;
        const double ax = n->x0, ay = n->y0, wx = n->dx, wy = n->dy;
        const double d = BspCross(vx, vy, wx, wy);
        const double c0 = BspCross(wx, wy, ox - ax, oy - ay);
        const double ca = BspCross(wx, wy, ox + visit.ta * vx - ax, oy + visit.ta * vy - ay);
        const double cb = BspCross(wx, wy, ox + visit.tb * vx - ax, oy + visit.tb * vy - ay);
        if (d == 0.0) {
            if (c0 == 0.0) {
                // Collinear: shared end points keep their vertex, overlaps are covered.
                if ((ox == n->x0 && oy == n->y0) || (ox == n->x1 && oy == n->y1))
                    (*out)[0].flags &= ~PATH_SPLIT_NEW_VERTEX;
                if ((seg.x1 == n->x0 && seg.y1 == n->y0) || (seg.x1 == n->x1 && seg.y1 == n->y1))
                    (*out)[1].flags &= ~PATH_SPLIT_NEW_VERTEX;
                const double ta = byY ? (n->y0 - oy) / vy : (n->x0 - ox) / vx;
                const double tb = byY ? (n->y1 - oy) / vy : (n->x1 - ox) / vx;
                for (double t : {ta, tb})
                    if (t > 0.0 && t < 1.0)
                        BspAddSplit(out, t, 0);
                const double low = std::max(0.0, std::min(ta, tb));
                const double high = std::min(1.0, std::max(ta, tb));
                if (low < 1.0 && high > 0.0 && low < high)
                    BspAddRange(&index->ranges, low, high);
            }
        } else {
            const double t = BspCross(ax - ox, ay - oy, wx, wy) / d;
            const double s = BspCross(ax - ox, ay - oy, vx, vy) / d;
            const bool sEnd = s == 0.0 || s == 1.0;
            if (t > 0.0 && t < 1.0) {
                if (sEnd)
                    BspAddSplit(out, t, 0);
                else if (s > 0.0 && s < 1.0)
                    BspAddSplit(out, t, PATH_SPLIT_NEW_VERTEX);
            } else if ((t == 0.0 || t == 1.0) && sEnd) {
                (*out)[t == 0.0 ? 0 : 1].flags &= ~PATH_SPLIT_NEW_VERTEX;
            }
        }
        // Only the stretch of the new segment on each side goes down that side, so a long
        // segment is not carried into regions it never reaches.
        double range[2][2] = {{visit.ta, visit.tb}, {visit.ta, visit.tb}};
        const bool toFirst = !(ca > 0.0 && cb > 0.0);
        const bool toSecond = !(ca < 0.0 && cb < 0.0);
        if ((ca < 0.0 && cb > 0.0) || (ca > 0.0 && cb < 0.0)) {
            const double tc = visit.ta + (visit.tb - visit.ta) * (ca / (ca - cb));
            const int taFirst = ca < 0.0 ? 1 : 0; // the side holding ta
            range[0][taFirst ? 1 : 0] = taFirst ? std::min(visit.tb, tc + BSP_CLIP_SLACK)
                                                : std::max(visit.ta, tc - BSP_CLIP_SLACK);
            range[1][taFirst ? 0 : 1] = taFirst ? std::max(visit.ta, tc - BSP_CLIP_SLACK)
                                                : std::min(visit.tb, tc + BSP_CLIP_SLACK);
        }
        // The stretch is searched on every side it touches but stored only where some length
        // of it lies: a stretch on the node's own line goes to the first side, one that only
        // touches the line at an end to the side of its body. Storing it on both would double the
        // leaves with each segment along one line or through one shared end point; every later
        // segment that meets the stretch still reaches the side it is stored on.
        const bool onLine = ca == 0.0 && cb == 0.0;
        const bool storeFirst = onLine || ca < 0.0 || cb < 0.0;
        const bool storeSecond = ca > 0.0 || cb > 0.0;
        for (int side = 1; side >= 0; --side) {
            if (!(side ? toSecond : toFirst))
                continue;
            if (n->child[side])
                index->stack.Add(BspVisit{n->child[side], range[side][0], range[side][1]});
            else if (side ? storeSecond : storeFirst)
                index->slots.Add(&n->child[side]);
        }
    }
    if (BspCovered(index->ranges, 0.0, 1.0)) {
        out->Clear();
        return PATH_BSP_COVERED;
    }
    std::stable_sort(out->begin(), out->end(),
                     [](const PathSplitParam& a, const PathSplitParam& b) { return a.t < b.t; });
    // Equal parameters are one point; it needs a new vertex only when no entry says it exists.
    unsigned kept = 0;
    for (unsigned i = 0; i < out->Count(); ++i) {
        if (kept && (*out)[kept - 1].t == (*out)[i].t) {
            (*out)[kept - 1].flags &= (*out)[i].flags;
            continue;
        }
        (*out)[kept++] = (*out)[i];
    }
    out->Truncate(kept);
    for (unsigned i = 0; i + 1 < out->Count(); ++i)
        if (BspCovered(index->ranges, (*out)[i].t, (*out)[i + 1].t))
            (*out)[i].flags |= PATH_SPLIT_COVERED;
    // Covered stretches at the ends are trimmed away.
    while (out->Count() > 1 && ((*out)[0].flags & PATH_SPLIT_COVERED))
        out->RemoveAt(0);
    while (out->Count() > 1 && ((*out)[out->Count() - 2].flags & PATH_SPLIT_COVERED))
        out->Pop();
    const double t0 = (*out)[0].t, t1 = (*out)[out->Count() - 1].t;
    *outCopy = seg;
    if (t0 > 0.0) {
        outCopy->x0 = ox + t0 * vx;
        outCopy->y0 = oy + t0 * vy;
    }
    if (t1 < 1.0) {
        outCopy->x1 = ox + t1 * vx;
        outCopy->y1 = oy + t1 * vy;
    }
    outCopy->dx = outCopy->x1 - outCopy->x0;
    outCopy->dy = outCopy->y1 - outCopy->y0;
    for (BspNode** slot : index->slots) {
        BspNode* n = new (index->nodeAlloc.Alloc(sizeof(BspNode), "BspNode")) BspNode{};
        n->x0 = outCopy->x0;
        n->y0 = outCopy->y0;
        n->x1 = outCopy->x1;
        n->y1 = outCopy->y1;
        n->dx = outCopy->dx;
        n->dy = outCopy->dy;
        n->portal = seg.portal >= 0 ? 1 : 0;
        *slot = n;
    }
    return PATH_BSP_INSERTED;
}
