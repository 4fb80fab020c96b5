// Walks the cells of a uniform grid that a line crosses, in order, one cell per step: the
// path-finding and terrain line queries visit only the cells along a ray or a segment. Rows
// count down from the grid's top edge. Beside it, the 2-D point-set helpers over arrays.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

class CGridTraverse {
  public:
    enum : unsigned { EDGE_TOP, EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT, EDGE_COUNT };
    struct Edge {
        Coord2f start;
        Coord2f vec;
    };

    void Init(const Rect2f& world, const Coord2u& counts);
    // A bounded walk from `from` to `to`; 0 when the segment never enters the grid.
    int StartRay(const Coord2f& from, const Coord2f& to);
    // An unbounded walk along `dir` from `from`, limited to the cells under `bounds`; 0 when
    // the start cell lies outside them or the line misses the grid.
    int StartSegment(const Coord2f& from, const Coord2f& dir, const Rect2f& bounds);
    // Moves to the next cell crossed; 0 when the walk is over.
    int Step();
    void GetCellRect(Rect2f* out) const;

    // The current cell: column from the left edge, row from the top edge.
    uint32_t m_cx = 0;
    uint32_t m_cy = 0;

  private:
    int Begin();
    bool Cross(const Edge& edge);
    void MoveEdges(float dx, float dy);

    unsigned m_mode = 0;
    Rect2u m_bounds = {0, 0, 0, 0};
    float m_remaining = 0;
    Coord2u m_counts = {0, 0};
    Rect2f m_world = {0, 0, 0, 0};
    Coord2f m_pos = {0, 0};
    Coord2f m_dir = {0, 0};
    Edge m_edges[EDGE_COUNT] = {};
    float m_cellW = 0;
    float m_cellH = 0;
};

inline bool MathPointInPolygon(const Coord2f& point, const CArray<Coord2f>& polygon) {
    return MathPointInPolygon(point, polygon.Ptr(), polygon.Count());
}
inline void MathVec2Average(const CArray<Coord2f>& points, Coord2f* centre, float* maxDistSq) {
    MathVec2Average(points.Ptr(), points.Count(), centre, maxDistSq);
}
