/*
 * Walks a line through a uniform grid cell by cell. After Init, StartRay or StartSegment sets the
 * position, direction and remaining distance, and Begin moves an outside start to the world's
 * border and works out the first cell and its four edges. Each Step then finds the edge the line
 * leaves by, moves the position onto it and shifts the edges by one cell. Mode 0 ends with the
 * distance or the grid, mode 1 with a range of cells.
 */
#include "spatial/gridtraverse.h"

#include <cmath>
#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The four edges of a rect, each from its start along its vector.
void RectEdges(CGridTraverse::Edge edges[CGridTraverse::EDGE_COUNT], float x0, float y0, float x1,
               float y1) {
    const float w = x1 - x0, h = y1 - y0;
    edges[CGridTraverse::EDGE_TOP] = {{x0, y1}, {w, 0}};
    edges[CGridTraverse::EDGE_BOTTOM] = {{x1, y0}, {-w, 0}};
    edges[CGridTraverse::EDGE_LEFT] = {{x0, y0}, {0, h}};
    edges[CGridTraverse::EDGE_RIGHT] = {{x1, y1}, {0, -h}};
}

// Where the walk meets an edge: the distance along the walk when the crossing lies on the
// edge and within [0, limit].
bool HitEdge(const Coord2f& pos, const Coord2f& dir, const CGridTraverse::Edge& edge, float limit,
             float* dist) {
    float t, s;
    if (!MathIntersectLines(pos, dir, edge.start, edge.vec, &t, &s))
        return false;
    // Written as a negated test so that a NaN counts as a miss.
    if (!(s >= 0 && s <= 1 && t >= 0 && t <= limit))
        return false;
    *dist = t;
    return true;
}

// A cell index from a world offset, clamped into [0, count]; NaN counts as 0.
uint32_t CellIndex(float offset, float size, unsigned count, bool up) {
    // Rounding down gives a first cell and rounding up an end just past the last: with cells of
    // 10, offsets 12 and 25 give 1 and 3, so cells 1 and 2. The clamp comes before the cast, which
    // is undefined for values out of range.
    const float v = up ? std::ceil(offset / size) : std::floor(offset / size);
    if (!(v > 0))
        return 0;
    return v >= float(count) ? count : uint32_t(v);
}

} // namespace

void CGridTraverse::Init(const Rect2f& world, const Coord2u& counts) {
    ASSERT(counts.x && counts.y);
    m_world = world;
    m_counts = counts;
    m_mode = 0;
    m_cellW = (world.x1 - world.x0) / float(counts.x);
    m_cellH = (world.y1 - world.y0) / float(counts.y);
}

int CGridTraverse::StartRay(const Coord2f& from, const Coord2f& to) {
    m_mode = 0;
    m_pos = from;
    const Coord2f d = {to.x - from.x, to.y - from.y};
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    if (len > 0) {
        m_dir = {d.x / len, d.y / len};
        m_remaining = len;
    } else {
        // A ray of no length still starts in its cell if that lies in the grid; Step then returns
        // 0 at once.
        m_dir = {0, 0};
        m_remaining = 0;
    }
    return Begin();
}

int CGridTraverse::StartSegment(const Coord2f& from, const Coord2f& dir, const Rect2f& b) {
    m_mode = 1;
    m_pos = from;
    m_dir = dir;
    m_remaining = INF;
    const Rect2f& W = m_world;
    m_bounds.x0 = CellIndex(MathMax(b.x0, W.x0) - W.x0, m_cellW, m_counts.x, false);
    // Rows count from the top, so the upper bound y1 gives the first row. In a world 100 high with
    // cells of 10, bounds from 62 to 85 give rows 1 up to but not including 4.
    m_bounds.y0 = CellIndex(W.y1 - MathMin(b.y1, W.y1), m_cellH, m_counts.y, false);
    m_bounds.x1 = CellIndex(MathMin(b.x1, W.x1) - W.x0, m_cellW, m_counts.x, true);
    m_bounds.y1 = CellIndex(W.y1 - MathMax(b.y0, W.y0), m_cellH, m_counts.y, true);
    return Begin();
}

int CGridTraverse::Begin() {
    const Rect2f& W = m_world;
    const bool inside = m_pos.x >= W.x0 && m_pos.x < W.x1 && m_pos.y >= W.y0 && m_pos.y < W.y1;
    if (!inside) {
        if (m_dir.x == 0 && m_dir.y == 0)
            return 0;
        Edge edges[EDGE_COUNT];
        RectEdges(edges, W.x0, W.y0, W.x1, W.y1);
        static const unsigned order[] = {EDGE_TOP, EDGE_BOTTOM, EDGE_RIGHT, EDGE_LEFT};
        // Each hit shortens the limit for the next edge, so the nearest crossing wins. A ray that
        // ends before the grid finds none.
        float best = m_remaining, dist;
        bool found = false;
        for (unsigned k : order) {
            if (HitEdge(m_pos, m_dir, edges[k], best, &dist)) {
                best = dist;
                found = true;
            }
        }
        if (!found)
            return 0;
        m_pos = {m_pos.x + m_dir.x * best, m_pos.y + m_dir.y * best};
        m_remaining -= best;
    }
    // The entry point may sit a rounding step outside the rect.
    const float x = MathMin(MathMax(m_pos.x, W.x0), W.x1);
    const float y = MathMin(MathMax(m_pos.y, W.y0), W.y1);
    m_pos = {x, y};
    m_cx = CellIndex(x - W.x0, m_cellW, m_counts.x, false);
    m_cy = CellIndex(W.y1 - y, m_cellH, m_counts.y, false);
    // A point on the right or bottom border gives the count itself and belongs to the last cell.
    if (m_cx > m_counts.x - 1)
        m_cx = m_counts.x - 1;
    if (m_cy > m_counts.y - 1)
        m_cy = m_counts.y - 1;
    if (m_mode == 1 &&
        !(m_cx >= m_bounds.x0 && m_cx < m_bounds.x1 && m_cy >= m_bounds.y0 && m_cy < m_bounds.y1))
        return 0;
    const float cx0 = m_cellW * float(m_cx) + W.x0;
    const float cy1 = W.y1 - m_cellH * float(m_cy);
    RectEdges(m_edges, cx0, cy1 - m_cellH, cx0 + m_cellW, cy1);
    return 1;
}

bool CGridTraverse::Cross(const Edge& edge) {
    float dist;
    if (!HitEdge(m_pos, m_dir, edge, m_remaining, &dist))
        return false;
    m_pos = {m_pos.x + m_dir.x * dist, m_pos.y + m_dir.y * dist};
    m_remaining -= dist;
    return true;
}

void CGridTraverse::MoveEdges(float dx, float dy) {
    for (Edge& e : m_edges) {
        e.start.x += dx;
        e.start.y += dy;
    }
}

int CGridTraverse::Step() {
    // Only edges facing the direction are tried, so the one just crossed is not hit again at
    // distance 0. Through a corner the vertical move comes first and the sideways one follows in
    // the next Step, which visits the cell between.
    if (m_dir.y > 0 && Cross(m_edges[EDGE_TOP])) {
        --m_cy;
        MoveEdges(0, m_cellH);
    } else if (m_dir.y < 0 && Cross(m_edges[EDGE_BOTTOM])) {
        ++m_cy;
        MoveEdges(0, -m_cellH);
    } else if (m_dir.x > 0 && Cross(m_edges[EDGE_RIGHT])) {
        ++m_cx;
        MoveEdges(m_cellW, 0);
    } else if (m_dir.x < 0 && Cross(m_edges[EDGE_LEFT])) {
        --m_cx;
        MoveEdges(-m_cellW, 0);
    } else {
        return 0;
    }
    if (m_mode == 1)
        return m_cx >= m_bounds.x0 && m_cx < m_bounds.x1 && m_cy >= m_bounds.y0 &&
               m_cy < m_bounds.y1;
    // Moving left or up from index 0 wraps to the largest unsigned value and fails this test as
    // well. After a 0 the cell may lie outside the grid.
    return m_cx < m_counts.x && m_cy < m_counts.y;
}

void CGridTraverse::GetCellRect(Rect2f* out) const {
    // The left edge runs upward, so its start is the cell's lower left corner.
    const Edge& left = m_edges[EDGE_LEFT];
    out->x0 = left.start.x;
    out->y0 = left.start.y;
    out->x1 = left.start.x + m_cellW;
    out->y1 = left.start.y + m_cellH;
}
