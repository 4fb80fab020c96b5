/*
 * Finds the ground that can be reached from a set of start points on a height grid and turns its
 * outline into segments for the path build. Each grid cell is split into two triangles, which are
 * first classed by slope and then marked around starts and portals. Each start floods across
 * neighbouring triangles; the flood's boundary edges are joined into closed chains, simplified and
 * added as segments. The grid's flags are shared by all starts, so ground taken by one flood is
 * not flooded again. Marking must follow classifying, since it overrides blocked cells.
 */
#include "agent/path/pathflood.h"

#include "base/rtl/log.h"
#include "base/rtl/random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float FLOOD_RIGHT_ANGLE = 1.5707964f;
constexpr double FLOOD_CELL = PATH_FLOOD_CELL;
// Heights above this at all three corners block a triangle.
constexpr float FLOOD_DEEP = 40.0f;
// Terrain of more samples a side than this is refused: the grid and the edge table would not fit.
constexpr uint32_t FLOOD_MAX_SIDE = 8192;
constexpr uint64_t FLOOD_MAX_CELLS = uint64_t(1) << 24;
// Simplification limits: distance of a dropped point to its chord, their sum, and how many
// ends in a row may be rejected before the run stops.
constexpr double FLOOD_MAX_DIST_SQ = 18496.0; // 136 units
constexpr double FLOOD_MAX_DIST_SUM = 300.0;
constexpr int FLOOD_MAX_REJECTS = 7;
// Marks the triangles of the flood being traced; cleared once its outline is taken.
constexpr uint32_t FLOOD_THIS_ROUND = 0x100;

// Angles in radians, to match FloodSlope. The older versions use 30, 35 and 15 degrees, the others
// 40, 45 and 10.
struct FloodThresholds {
    float walkable, blocked, step;
};

FloodThresholds FloodThresholdsFor(uint32_t version) {
    if (version < 2)
        return {0.5235988f, 0.6108653f, 0.2617994f};
    return {0.69813174f, 0.7853982f, 0.17453294f};
}

struct FloodPoint {
    double x, y;
    uint32_t flags;
};

// A boundary edge, directed so that its flooded triangle lies on its right.
struct FloodEdge {
    uint32_t from, to; // corner indexes
    uint32_t flags;    // the flooded triangle's flags
    int32_t next;      // next edge leaving the same corner
    bool used;
};

// Holds plain pointers to the grid and the input, so both must outlive it. round lists the
// triangles taken by the latest flood and is what the outline is traced from.
struct FloodState {
    PathFloodGrid* grid;
    const PathFloodInput* in;
    FloodThresholds limits;
    std::vector<uint32_t> queue, round;
};

// Slope angle of the triangle through three corners spaced one cell apart: the angle between
// its normal and the vertical.
float FloodSlope(double ax, double ay, double az, double bx, double by, double bz, double cx,
                 double cy, double cz) {
    // The normal is the cross product of two sides. Taking the absolute value of nz makes the
    // winding irrelevant and keeps the angle between 0 and a right angle; a rise of half a cell
    // over one cell gives atan(0.5), about 0.46.
    const double ux = bx - ax, uy = by - ay, uz = bz - az;
    const double vx = cx - ax, vy = cy - ay, vz = cz - az;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return float(std::atan2(std::sqrt(nx * nx + ny * ny), std::fabs(nz)));
}

uint32_t FloodClassifyTri(const FloodState& s, float first, float angle, bool allDeep) {
    // On flat maps the slope and depth tests apply only when the triangle's first corner is below
    // zero.
    if (s.in->flat && first >= 0)
        return 0;
    if (allDeep || angle > s.limits.blocked)
        return PATH_TRI_BLOCKED;
    if (angle > s.limits.walkable)
        return PATH_TRI_STEEP;
    return 0;
}

void FloodClassify(FloodState* s) {
    PathFloodGrid& g = *s->grid;
    const PathFloodInput& in = *s->in;
    for (uint32_t r = 0; r < g.rows; ++r)
        for (uint32_t c = 0; c < g.cols; ++c) {
            // The grid has a border one cell wide around the samples, so cell (1, 1) has sample
            // (0, 0) as its top left corner. The diagonal runs from top right to bottom left:
            // triangle 0 holds the top left corner, triangle 1 the bottom right.
            PathFloodTri* t = &g.tris[(r * g.cols + c) * 2];
            if (r == 0 || c == 0 || r + 1 == g.rows || c + 1 == g.cols) {
                t[0] = t[1] = {FLOOD_RIGHT_ANGLE, PATH_TRI_BLOCKED};
                continue;
            }
            // The last interior column and row have no samples of their own.
            if (c == in.width || r == in.height)
                continue;
            auto h = [&in](uint32_t x, uint32_t y) { return in.heights[size_t(y) * in.width + x]; };
            const float tl = h(c - 1, r - 1), tr = h(c, r - 1), bl = h(c - 1, r), br = h(c, r);
            const double d = FLOOD_CELL;
            const float a0 = FloodSlope(0, 0, tl, d, 0, tr, 0, -d, bl);
            const float a1 = FloodSlope(d, -d, br, 0, -d, bl, d, 0, tr);
            t[0] = {a0, FloodClassifyTri(*s, tl, a0,
                                         tl > FLOOD_DEEP && tr > FLOOD_DEEP && bl > FLOOD_DEEP)};
            t[1] = {a1, FloodClassifyTri(*s, br, a1,
                                         br > FLOOD_DEEP && bl > FLOOD_DEEP && tr > FLOOD_DEEP)};
        }
    // The last interior column and row take over their neighbours' triangles. The column goes
    // first, because the row copy then picks up the finished value for the shared corner cell.
    for (uint32_t r = 1; r + 1 < g.rows; ++r) {
        const uint32_t c = g.cols - 2;
        if (c > 1) {
            g.tris[(r * g.cols + c) * 2] = g.tris[(r * g.cols + c - 1) * 2];
            g.tris[(r * g.cols + c) * 2 + 1] = g.tris[(r * g.cols + c - 1) * 2 + 1];
        }
    }
    const uint32_t last = g.rows - 2;
    if (last > 1)
        for (uint32_t c = 1; c + 1 < g.cols; ++c) {
            g.tris[(last * g.cols + c) * 2] = g.tris[((last - 1) * g.cols + c) * 2];
            g.tris[(last * g.cols + c) * 2 + 1] = g.tris[((last - 1) * g.cols + c) * 2 + 1];
        }
}

// The cell of a world point; false outside the grid.
bool FloodCellOf(const FloodState& s, double x, double y, int64_t* col, int64_t* row, double* fx,
                 double* fy) {
    // The origin lies one cell outside the terrain because of the border, and rows count downward
    // while y grows upward. The point (left, top) gives 1 and 1, so it falls in cell (1, 1).
    const double ox = (x - (double(s.in->left) - FLOOD_CELL)) / FLOOD_CELL;
    const double oy = ((double(s.in->top) + FLOOD_CELL) - y) / FLOOD_CELL;
    // Written as a negated test so that NaN coordinates are refused as well, before the conversion
    // to integers.
    if (!(ox >= 0 && oy >= 0 && ox < double(s.grid->cols) && oy < double(s.grid->rows)))
        return false;
    *col = int64_t(ox);
    *row = int64_t(oy);
    *fx = ox - double(*col);
    *fy = oy - double(*row);
    return true;
}

void FloodMarkCell(FloodState* s, int64_t col, int64_t row) {
    PathFloodGrid& g = *s->grid;
    for (int64_t r = std::max<int64_t>(row - 2, 0); r <= std::min<int64_t>(row + 2, g.rows - 1);
         ++r)
        for (int64_t c = std::max<int64_t>(col - 2, 0); c <= std::min<int64_t>(col + 2, g.cols - 1);
             ++c)
            for (int k = 0; k < 2; ++k)
                g.tris[size_t((r * g.cols + c) * 2 + k)].flags |= PATH_TRI_NEAR;
    // An assignment, not an OR: the cell loses its blocked and steep flags, so a start or a portal
    // is open to the flood whatever its slope. The stored angle stays and still counts in the step
    // test for steep neighbours.
    for (int k = 0; k < 2; ++k)
        g.tris[size_t((row * g.cols + col) * 2 + k)].flags = PATH_TRI_ANCHOR | PATH_TRI_NEAR;
}

// Calls `visit` for the cells along the segment, sampled a quarter cell apart (and both ends).
template <typename F>
void FloodWalkCells(const FloodState& s, double ax, double ay, double bx, double by, F visit) {
    const double length = std::hypot(bx - ax, by - ay);
    // A segment one cell long gets 4 steps and so 5 samples. With zero length there is a single
    // sample at the first end.
    const double steps = std::ceil(length / (FLOOD_CELL * 0.25));
    if (!(steps < 1e6))
        return; // not finite or absurdly long: the caller checked the ends
    int64_t lastCol = -1, lastRow = -1;
    for (double i = 0; i <= steps; ++i) {
        const double f = steps > 0 ? i / steps : 0;
        int64_t col, row;
        double fx, fy;
        if (!FloodCellOf(s, ax + (bx - ax) * f, ay + (by - ay) * f, &col, &row, &fx, &fy))
            continue;
        // Several samples usually fall into one cell; only a change of cell calls visit again.
        if (col == lastCol && row == lastRow)
            continue;
        lastCol = col, lastRow = row;
        if (!visit(col, row))
            return;
    }
}

void FloodMark(FloodState* s) {
    const PathFloodInput& in = *s->in;
    for (uint32_t i = 0; i < in.startCount; ++i) {
        int64_t col, row;
        double fx, fy;
        if (FloodCellOf(*s, in.starts[i].x, in.starts[i].y, &col, &row, &fx, &fy))
            FloodMarkCell(s, col, row);
    }
    // Portal points are read in pairs, each pair being one segment; an odd point at the end is
    // ignored.
    for (uint32_t i = 0; i + 1 < in.portalPointCount; i += 2) {
        const Coord2f a = in.portalPoints[i], b = in.portalPoints[i + 1];
        FloodWalkCells(*s, a.x, a.y, b.x, b.y, [s](int64_t col, int64_t row) {
            FloodMarkCell(s, col, row);
            return true;
        });
    }
}

// Triangle ids are (cell * 2 + tri); -1 beyond the grid.
int64_t FloodNeighbour(const PathFloodGrid& g, uint32_t id, int side) {
    // Side 0 is the diagonal, 1 the vertical side and 2 the horizontal one. Across any side lies a
    // triangle of the other kind. With 10 columns, id 47 is triangle 1 of column 3, row 2; side 1
    // leads to id 48 in column 4, side 2 to id 66 in row 3.
    const uint32_t cell = id / 2, tri = id % 2;
    const int64_t c = cell % g.cols, r = cell / g.cols;
    if (side == 0)
        return int64_t(id ^ 1);
    int64_t nc = c, nr = r;
    if (side == 1)
        nc += tri ? 1 : -1;
    else
        nr += tri ? 1 : -1;
    if (nc < 0 || nr < 0 || nc >= int64_t(g.cols) || nr >= int64_t(g.rows))
        return -1;
    return (nr * g.cols + nc) * 2 + (tri ^ 1);
}

void FloodFrom(FloodState* s, uint32_t startId) {
    PathFloodGrid& g = *s->grid;
    s->round.clear();
    if (g.tris[startId].flags & PATH_TRI_BLOCKED)
        return;
    std::vector<uint32_t>& q = s->queue;
    q.assign(1, startId);
    for (size_t head = 0; head < q.size(); ++head) {
        const uint32_t id = q[head];
        PathFloodTri& t = g.tris[id];
        // A triangle can be queued by several neighbours before its turn comes, so the flag is
        // tested again here. A start on ground that is already flooded therefore leaves round
        // empty.
        if (t.flags & PATH_TRI_FLOODED)
            continue;
        t.flags |= PATH_TRI_FLOODED | FLOOD_THIS_ROUND;
        s->round.push_back(id);
        for (int side = 0; side < 3; ++side) {
            const int64_t n = FloodNeighbour(g, id, side);
            if (n < 0)
                continue;
            const PathFloodTri& o = g.tris[size_t(n)];
            if (o.flags & (PATH_TRI_BLOCKED | PATH_TRI_FLOODED))
                continue;
            // Steep ground is entered only from ground of similar slope. With a step of 0.1745, a
            // triangle at 0.72 is reached from one at 0.60 but not from one at 0.50. Going from
            // 0.72 to 0.50 is allowed, since the test looks only at the triangle being entered.
            if ((o.flags & PATH_TRI_STEEP) && std::fabs(o.angle - t.angle) >= s->limits.step)
                continue;
            q.push_back(uint32_t(n));
        }
    }
    q.clear();
}

void FloodEndRound(const FloodState& s) {
    for (uint32_t id : s.round)
        s.grid->tris[id].flags &= ~FLOOD_THIS_ROUND;
}

bool FloodStart(const FloodState& s, const Coord2f& p, uint32_t* id) {
    int64_t col, row;
    double fx, fy;
    if (!FloodCellOf(s, p.x, p.y, &col, &row, &fx, &fy))
        return false;
    *id = uint32_t((row * s.grid->cols + col) * 2 + (fx + fy > 1 ? 1 : 0));
    return true;
}

// The boundary edges of this round's triangles, each directed clockwise around its triangle
// (world y grows upward), so that the flooded side is on the right. A triangle flooded by an
// earlier start counts as outside: a later flood may run down into an earlier area that could
// not climb up to it, and its outline must still close along that line.
void FloodTraceEdges(const FloodState& s, std::vector<FloodEdge>* edges,
                     std::vector<int32_t>* head) {
    const PathFloodGrid& g = *s.grid;
    const uint32_t stride = g.cols + 1;
    for (uint32_t id : s.round) {
        const uint32_t cell = id / 2, tri = id % 2;
        const uint32_t c = cell % g.cols, r = cell / g.cols;
        // Corners are numbered on a lattice with one more column and row than the cells, so
        // neighbouring cells name a shared corner by the same index.
        const uint32_t tl = r * stride + c, tr = tl + 1, bl = tl + stride, br = bl + 1;
        // Per side (diagonal, vertical, horizontal) the directed edge.
        const uint32_t ends[2][3][2] = {{{tr, bl}, {bl, tl}, {tl, tr}},
                                        {{bl, tr}, {tr, br}, {br, bl}}};
        for (int side = 0; side < 3; ++side) {
            const int64_t n = FloodNeighbour(g, id, side);
            if (n >= 0 && (g.tris[size_t(n)].flags & FLOOD_THIS_ROUND))
                continue;
            const uint32_t from = ends[tri][side][0];
            edges->push_back({from, ends[tri][side][1], g.tris[id].flags & ~FLOOD_THIS_ROUND,
                              (*head)[from], false});
            (*head)[from] = int32_t(edges->size() - 1);
        }
    }
    // The marks may go only after all triangles are done, because the loop tells inside from
    // outside by them.
    FloodEndRound(s);
}

FloodPoint FloodCorner(const FloodState& s, uint32_t corner, uint32_t flags) {
    const uint32_t stride = s.grid->cols + 1;
    const double col = double(corner % stride), row = double(corner / stride);
    // Corner column 1 and row 1 sit at (left, top); the subtracted 1 is the border cell.
    return {double(s.in->left) + FLOOD_CELL * (col - 1), double(s.in->top) - FLOOD_CELL * (row - 1),
            flags};
}

// Closed chains of corners: from each unused edge, follow the boundary, taking at a corner
// with several ways on the one that turns hardest to the right, until the start comes back.
void FloodChains(const FloodState& s, std::vector<FloodEdge>* edges, std::vector<int32_t>* head,
                 std::vector<std::vector<FloodPoint>>* chains) {
    const uint32_t stride = s.grid->cols + 1;
    auto dir = [stride](uint32_t a, uint32_t b, double* dx, double* dy) {
        *dx = double(int64_t(b % stride) - int64_t(a % stride));
        *dy = -double(int64_t(b / stride) - int64_t(a / stride));
    };
    for (size_t first = 0; first < edges->size(); ++first) {
        if ((*edges)[first].used)
            continue;
        std::vector<FloodPoint> chain;
        size_t e = first;
        const uint32_t start = (*edges)[first].from;
        for (;;) {
            FloodEdge& edge = (*edges)[e];
            edge.used = true;
            chain.push_back(FloodCorner(s, edge.from, edge.flags));
            // The start corner is not repeated at the end, so later steps must wrap from the last
            // point to the first.
            if (edge.to == start)
                break;
            double ix, iy;
            dir(edge.from, edge.to, &ix, &iy);
            int32_t best = -1;
            double bestTurn = 0;
            for (int32_t k = (*head)[edge.to]; k >= 0; k = (*edges)[size_t(k)].next) {
                if ((*edges)[size_t(k)].used)
                    continue;
                double ox, oy;
                dir((*edges)[size_t(k)].from, (*edges)[size_t(k)].to, &ox, &oy);
                // The signed angle from the incoming to the outgoing direction, negative for a
                // right turn. Coming in eastward, a way south gives -pi/2 and a way north pi/2, so
                // south wins. Keeping to the right splits patches that touch at one corner into
                // separate outlines.
                const double turn = std::atan2(ix * oy - iy * ox, ix * ox + iy * oy);
                if (best < 0 || turn < bestTurn)
                    best = k, bestTurn = turn;
            }
            if (best < 0)
                break; // an open end cannot happen on a closed boundary; keep what was found
            e = size_t(best);
        }
        chains->push_back(std::move(chain));
    }
    // Both tables are reused for the next start, so they must be emptied here; old links would
    // point to edges that no longer exist.
    head->assign(head->size(), -1);
    edges->clear();
}

double FloodDistSq(const FloodPoint& a, const FloodPoint& e, const FloodPoint& p) {
    const double dx = e.x - a.x, dy = e.y - a.y;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    // Clamping measures to the segment, not to the endless line. From (0, 0) to (10, 0), the point
    // (13, 4) projects to 1.3, is held at 1, and gets 9 + 16 = 25.
    t = std::clamp(t, 0.0, 1.0);
    const double qx = a.x + t * dx - p.x, qy = a.y + t * dy - p.y;
    return qx * qx + qy * qy;
}

bool FloodChordCrossesAnchor(const FloodState& s, const FloodPoint& a, const FloodPoint& e) {
    bool crosses = false;
    FloodWalkCells(s, a.x, a.y, e.x, e.y, [&s, &crosses](int64_t col, int64_t row) {
        const size_t at = size_t((row * s.grid->cols + col) * 2);
        // Either triangle of a cell is enough, and the walk stops at the first hit, so a later
        // cell cannot reset the result.
        crosses = ((s.grid->tris[at].flags | s.grid->tris[at + 1].flags) & PATH_TRI_ANCHOR) != 0;
        return !crosses;
    });
    return crosses;
}

// May the points strictly between a and e be replaced by the chord a -> e?
bool FloodChordAccepts(const FloodState& s, const std::vector<FloodPoint>& p, size_t a, size_t e) {
    const FloodPoint& A = p[a];
    // e may equal the number of points, which stands for the first point and closes the outline.
    const FloodPoint& E = p[e % p.size()];
    if (A.x == E.x && A.y == E.y)
        return false;
    double sum = 0;
    bool near = false;
    for (size_t i = a + 1; i < e; ++i) {
        const FloodPoint& I = p[i];
        // The flooded side is on the right, so a dropped point must lie on the chord or to its
        // left. The chord then cuts off flooded ground instead of taking in ground outside.
        if ((E.x - A.x) * (I.y - A.y) - (E.y - A.y) * (I.x - A.x) < 0)
            return false;
        const double d2 = FloodDistSq(A, E, I);
        if (d2 > FLOOD_MAX_DIST_SQ)
            return false;
        // The sum limits long runs of modest offsets: three points 110 units off pass one by one,
        // but their total of 330 is refused.
        sum += std::sqrt(d2);
        if (sum > FLOOD_MAX_DIST_SUM)
            return false;
        near = near || (I.flags & PATH_TRI_NEAR);
    }
    // Walking the chord's cells is the costly test, so it runs only when a dropped point came from
    // a triangle near an anchor. Such a chord must not pass through an anchor cell.
    return !near || !FloodChordCrossesAnchor(s, A, E);
}

// Straightening, corner easing and rounding of one closed chain; false when too little is left.
bool FloodSimplify(const FloodState& s, std::vector<FloodPoint>* chain) {
    std::vector<FloodPoint>& p = *chain;
    const size_t n = p.size();
    if (n <= 2)
        return false;
    // The chain is walked as a polyline that ends back at its first point (index n).
    std::vector<FloodPoint> kept{p[0]};
    for (size_t a = 0; a < n;) {
        // The farthest accepted end wins, and a refused end does not stop the search, since a
        // later one may fit again. The next edge itself is the fallback, so each pass moves
        // forward by at least one point.
        size_t best = a + 1;
        int rejects = 0;
        for (size_t e = a + 2; e <= n && rejects < FLOOD_MAX_REJECTS; ++e) {
            if (FloodChordAccepts(s, p, a, e)) {
                best = e;
                rejects = 0;
            } else {
                ++rejects;
            }
        }
        // Reaching n means the outline is closed, and its first point is already in the list.
        if (best < n)
            kept.push_back(p[best]);
        a = best;
    }
    p.swap(kept);
    const size_t m = p.size();
    if (m > 3)
        for (size_t i = 1; i < m; ++i) {
            FloodPoint& P = p[i];
            const FloodPoint& A = p[i - 1];
            const FloodPoint& B = p[(i + 1) % m];
            const double ax = A.x - P.x, ay = A.y - P.y, bx = B.x - P.x, by = B.y - P.y;
            const double d = ax * bx + ay * by;
            const double la = ax * ax + ay * ay, lb = bx * bx + by * by;
            if (!(d > 0) || !(la > 0) || !(lb > 0))
                continue;
            // q is the squared cosine of the corner's angle, and d > 0 has already ruled out
            // angles of 90 degrees or more. Corners under 30 degrees are eased in any case, those
            // up to about 45 only if the shorter arm is at most 136 units.
            const double q = d * d / (la * lb);
            if (q > 0.75 || (q > 0.4999999 && std::min(la, lb) <= FLOOD_MAX_DIST_SQ)) {
                // Moves the corner along its longer arm to the foot of the perpendicular from the
                // other end, which makes it a right angle. With P at (0, 0), A at (100, 0) and B
                // at (40, 30), d / la is 0.4 and P moves to (40, 0).
                if (lb < la)
                    P.x += d / la * ax, P.y += d / la * ay;
                else
                    P.x += d / lb * bx, P.y += d / lb * by;
            }
        }
    kept.clear();
    for (FloodPoint q : p) {
        q.x = std::round(q.x);
        q.y = std::round(q.y);
        // Rounding can make neighbours coincide, so repeats are dropped here, and those across the
        // closing edge just below.
        if (kept.empty() || kept.back().x != q.x || kept.back().y != q.y)
            kept.push_back(q);
    }
    while (kept.size() > 1 && kept.back().x == kept[0].x && kept.back().y == kept[0].y)
        kept.pop_back();
    p.swap(kept);
    return p.size() > 3;
}

void FloodAddSegments(const std::vector<FloodPoint>& p, CArray<PathBuildSegment>* out) {
    for (size_t i = 0; i < p.size(); ++i) {
        double ax = p[i].x, ay = p[i].y;
        double bx = p[(i + 1) % p.size()].x, by = p[(i + 1) % p.size()].y;
        if (ax == bx && ay == by)
            continue;
        // Segments are stored from the upper end to the lower, and level ones from right to left,
        // so their y delta is never positive. An edge from (0, 0) to (10, 5) is stored from (10,
        // 5) with delta (-10, -5).
        if (ay < by || (ay == by && ax < bx)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        out->Add(PathBuildSegment{ax, ay, bx, by, bx - ax, by - ay, 0, -1, 0});
    }
}

bool FloodSetUp(const PathFloodInput& in, PathFloodGrid* grid, FloodState* s) {
    // The sides are checked before the product. The cell limit includes the border: 4094 x 4094
    // samples make exactly 4096 x 4096 cells and still pass. At least two samples a side are
    // needed for one cell with real heights.
    if (in.width < 2 || in.height < 2 || in.width > FLOOD_MAX_SIDE || in.height > FLOOD_MAX_SIDE ||
        uint64_t(in.width + 2) * uint64_t(in.height + 2) > FLOOD_MAX_CELLS || !in.heights ||
        !std::isfinite(in.left) || !std::isfinite(in.top)) {
        LogMsg(LOG_ERROR, "Path build: terrain of %u x %u samples cannot be flooded", in.width,
               in.height);
        return false;
    }
    grid->cols = in.width + 2;
    grid->rows = in.height + 2;
    grid->tris.SetCount(grid->cols * grid->rows * 2);
    // The grid may come from the caller with old contents, and the marking step ORs into the
    // flags, so they have to start at zero.
    for (PathFloodTri& t : grid->tris)
        t = {0, 0};
    s->grid = grid;
    s->in = &in;
    s->limits = FloodThresholdsFor(in.mapVersion);
    FloodClassify(s);
    FloodMark(s);
    return true;
}

} // namespace

void PathShuffleSegments(PathBuildSegment* segments, uint32_t count) {
    CRandom random(0);
    // With a count of zero the loop body does not run, so the modulo never divides by zero.
    for (uint32_t i = count; i-- > 0;)
        std::swap(segments[i], segments[random.GetUnsigned() % count]);
}

bool PathFloodClassify(const PathFloodInput& input, PathFloodGrid* grid) {
    FloodState s;
    if (!FloodSetUp(input, grid, &s))
        return false;
    for (uint32_t i = 0; i < input.startCount; ++i) {
        uint32_t id;
        if (FloodStart(s, input.starts[i], &id)) {
            FloodFrom(&s, id);
            // No outline is traced here, so the round marks are cleared directly and do not stay
            // in the caller's grid.
            FloodEndRound(s);
        }
    }
    return true;
}

// Returns false only for refused terrain; starts outside the grid are skipped, and a result
// without segments still counts as success.
bool PathFloodTerrain(const PathFloodInput& input, CArray<PathBuildSegment>* segments) {
    PathFloodGrid grid;
    FloodState s;
    if (!FloodSetUp(input, &grid, &s))
        return false;
    std::vector<FloodEdge> edges;
    // One list head for each lattice corner, with -1 for an empty list.
    std::vector<int32_t> head(size_t(grid.cols + 1) * (grid.rows + 1), -1);
    std::vector<std::vector<FloodPoint>> chains;
    for (uint32_t i = 0; i < input.startCount; ++i) {
        uint32_t id;
        if (!FloodStart(s, input.starts[i], &id))
            continue;
        FloodFrom(&s, id);
        FloodTraceEdges(s, &edges, &head);
        chains.clear();
        FloodChains(s, &edges, &head, &chains);
        for (std::vector<FloodPoint>& chain : chains)
            if (FloodSimplify(s, &chain))
                FloodAddSegments(chain, segments);
    }
    // The shuffle covers the whole array, including segments the caller had put in before the
    // call.
    if (segments->Count())
        PathShuffleSegments(segments->Ptr(), segments->Count());
    return true;
}
