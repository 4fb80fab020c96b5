// Builds expanded Path chunks byte by byte: path maps of trapezoids with their point-location
// structure and portals, and grid maps whose free cells are the trapezoids.
#pragma once

#include "tests/map/map_writer.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace maptest {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t XI = 0x00000000, YI = 0x40000000, SI = 0x80000000;

struct PTrap {
    uint32_t above[2] = {NONE, NONE};
    uint32_t below[2] = {NONE, NONE};
    uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
    float topY, bottomY, topLeftX, topRightX, bottomLeftX, bottomRightX;
};

struct PXNode {
    uint32_t a, b, first, second;
};

struct PYNode {
    uint32_t point, above, below;
};

struct PPortal {
    uint16_t count, first, other, pairId;
    uint8_t flags = 0;
};

struct PMap {
    std::vector<std::pair<float, float>> seeds;
    std::vector<std::pair<float, float>> points;
    std::vector<PTrap> traps;
    uint8_t rootType = 2;
    std::vector<PXNode> xNodes;
    std::vector<PYNode> yNodes;
    std::vector<uint32_t> sinks;
    std::vector<uint32_t> portalTraps;
    std::vector<PPortal> portals;

    uint32_t Point(float x, float y) {
        points.emplace_back(x, y);
        return uint32_t(points.size() - 1);
    }
};

struct PObstacles {
    uint16_t cellsX = 0, cellsY = 0;
    std::vector<std::pair<uint8_t, uint16_t>> cells;
    std::vector<std::array<float, 3>> circles;
};

struct PathChunkOptions {
    uint32_t version = 12;
    uint32_t sequence = 1;
    std::vector<uint16_t> props;
    PObstacles obstacles;
    uint8_t mismatch = 0;
    bool end = true;
};

// A stored Path chunk: the start points and the checksum of the built path data; by default one
// that no build gives, so that expansion builds the path maps and records the mismatch.
inline std::string StrippedPath(const std::vector<std::pair<float, float>>& starts,
                                uint32_t checksum = 0x1234) {
    Writer w;
    w.U32(0xEEFE704C).U8(12).U32(7);
    w.U8(7).U16(uint32_t(starts.size()));
    for (const auto& [x, y] : starts)
        w.F32(x).F32(y);
    w.U8(14).U32(checksum).U8(0);
    w.U8(255);
    return w.Str();
}

inline std::string PathChunk(const std::vector<PMap>& maps, const PathChunkOptions& o = {}) {
    Writer w;
    w.U32(0xEEFE704C).U32(o.version).U32(o.sequence);
    size_t at = w.Begin(7);
    w.U16(1).F32(0).F32(0);
    w.End(at);
    at = w.Begin(8);
    w.U32(uint32_t(maps.size()));
    for (const PMap& m : maps) {
        size_t r = w.Begin(0);
        for (size_t n : {m.seeds.size(), m.points.size(), m.traps.size(), m.xNodes.size(),
                         m.yNodes.size(), m.sinks.size(), m.portals.size(), m.portalTraps.size()})
            w.U32(uint32_t(n));
        w.End(r);
        r = w.Begin(11);
        for (auto& s : m.seeds)
            w.F32(s.first).F32(s.second);
        w.End(r);
        r = w.Begin(1);
        for (auto& p : m.points)
            w.F32(p.first).F32(p.second);
        w.End(r);
        r = w.Begin(2);
        for (const PTrap& t : m.traps) {
            w.U32(t.above[0]).U32(t.above[1]).U32(t.below[0]).U32(t.below[1]);
            w.U16(t.portalLeft).U16(t.portalRight);
            w.F32(t.topY).F32(t.bottomY).F32(t.topLeftX).F32(t.topRightX);
            w.F32(t.bottomLeftX).F32(t.bottomRightX);
        }
        w.End(r);
        r = w.Begin(3);
        w.U8(m.rootType);
        w.End(r);
        r = w.Begin(4);
        for (const PXNode& n : m.xNodes)
            w.U32(n.a).U32(n.b).U32(n.first).U32(n.second);
        w.End(r);
        r = w.Begin(5);
        for (const PYNode& n : m.yNodes)
            w.U32(n.point).U32(n.above).U32(n.below);
        w.End(r);
        r = w.Begin(6);
        for (uint32_t s : m.sinks)
            w.U32(s);
        w.End(r);
        r = w.Begin(10);
        for (uint32_t t : m.portalTraps)
            w.U32(t);
        w.End(r);
        r = w.Begin(9);
        for (const PPortal& p : m.portals)
            w.U16(p.count).U16(p.first).U16(p.other).U16(p.pairId).U8(p.flags);
        w.End(r);
    }
    w.End(at);
    at = w.Begin(12);
    w.U16(uint32_t(o.props.size()));
    for (uint16_t p : o.props)
        w.U16(p);
    w.End(at);
    at = w.Begin(13);
    w.U16(o.obstacles.cellsX).U16(o.obstacles.cellsY).U16(uint32_t(o.obstacles.circles.size()));
    for (auto& c : o.obstacles.cells)
        w.U8(c.first).U16(c.second);
    for (auto& c : o.obstacles.circles)
        w.F32(c[0]).F32(c[1]).F32(c[2]);
    w.End(at);
    at = w.Begin(14);
    w.U32(0x12345678).U8(o.mismatch);
    w.End(at);
    if (o.end) {
        at = w.Begin(255);
        w.End(at);
    }
    return w.Str();
}

// A Path chunk around record 8's data as built: the path map count, then each map's records.
inline std::string PathChunkOfBuiltMaps(const Bytes& record8) {
    Writer w;
    w.U32(0xEEFE704C).U32(12).U32(1);
    size_t at = w.Begin(7);
    w.U16(1).F32(0).F32(0);
    w.End(at);
    at = w.Begin(8);
    w.Raw(record8);
    w.End(at);
    at = w.Begin(12);
    w.U16(0);
    w.End(at);
    at = w.Begin(13);
    w.U16(0).U16(0).U16(0);
    w.End(at);
    at = w.Begin(14);
    w.U32(0x12345678).U8(0);
    w.End(at);
    w.End(w.Begin(255));
    return w.Str();
}

// A Path chunk around the records of one built path map (record 8's body after its count).
inline std::string PathChunkOfBuiltMap(const Bytes& records) {
    Writer w;
    w.U32(1).Raw(records);
    return PathChunkOfBuiltMaps(w.b);
}

// A grid of w x h square cells of side `cell` from (x0, y0), rows counted upward. Each row's
// maximal runs of free cells are its trapezoids, linked to the overlapping runs of the rows above
// and below; rows hold at most one blocked stretch each, so that a run meets at most two runs
// across an edge. The point-location structure splits rows with y nodes, then each row at its
// run ends with x nodes; blocked stretches and the outside end in no sink.
struct Grid {
    int w, h;
    float cell, x0, y0;
    std::vector<uint8_t> blocked; // row-major from the bottom row
    std::vector<int> trapOf;      // cell -> trapezoid index or -1

    bool Blocked(int c, int r) const { return blocked[size_t(r) * w + c] != 0; }
};

inline PMap GridMap(Grid* g) {
    PMap m;
    g->trapOf.assign(size_t(g->w) * g->h, -1);
    struct Run {
        int c0, c1, trap;
    };
    std::vector<std::vector<Run>> runs(size_t(g->h));
    for (int r = 0; r < g->h; ++r)
        for (int c = 0; c < g->w;) {
            if (g->Blocked(c, r)) {
                ++c;
                continue;
            }
            int e = c;
            while (e < g->w && !g->Blocked(e, r))
                ++e;
            PTrap t;
            t.bottomY = g->y0 + float(r) * g->cell;
            t.topY = t.bottomY + g->cell;
            t.topLeftX = t.bottomLeftX = g->x0 + float(c) * g->cell;
            t.topRightX = t.bottomRightX = g->x0 + float(e) * g->cell;
            runs[size_t(r)].push_back({c, e, int(m.traps.size())});
            for (int k = c; k < e; ++k)
                g->trapOf[size_t(r) * g->w + k] = int(m.traps.size());
            m.traps.push_back(t);
            c = e;
        }
    for (int r = 0; r + 1 < g->h; ++r)
        for (const Run& lo : runs[size_t(r)])
            for (const Run& hi : runs[size_t(r + 1)])
                if (hi.c0 < lo.c1 && lo.c0 < hi.c1) {
                    uint32_t* above = m.traps[size_t(lo.trap)].above;
                    uint32_t* below = m.traps[size_t(hi.trap)].below;
                    (above[0] == NONE ? above[0] : above[1]) = uint32_t(hi.trap);
                    (below[0] == NONE ? below[0] : below[1]) = uint32_t(lo.trap);
                }
    // Nodes in pre-order, so that the root is the first node of its kind.
    const float left = g->x0, right = g->x0 + float(g->w) * g->cell;
    std::function<uint32_t(int, size_t, size_t)> cuts;
    std::vector<std::pair<float, uint32_t>> pieces; // x where a piece starts, its sink
    cuts = [&](int r, size_t p0, size_t p1) -> uint32_t {
        if (p1 - p0 == 1)
            return pieces[p0].second;
        const size_t pm = (p0 + p1) / 2;
        const float x = pieces[pm].first;
        const uint32_t index = uint32_t(m.xNodes.size());
        m.xNodes.push_back({m.Point(x, g->y0 + float(r + 1) * g->cell),
                            m.Point(x, g->y0 + float(r) * g->cell), NONE, NONE});
        const uint32_t first = cuts(r, p0, pm);
        const uint32_t second = cuts(r, pm, p1);
        m.xNodes[index].first = first;
        m.xNodes[index].second = second;
        return XI + index;
    };
    auto row = [&](int r) -> uint32_t {
        pieces.clear();
        pieces.push_back({-1e30f, NONE});
        float x = left;
        for (const Run& run : runs[size_t(r)]) {
            const float a = g->x0 + float(run.c0) * g->cell;
            if (a > x)
                pieces.push_back({x, NONE});
            m.sinks.push_back(uint32_t(run.trap));
            pieces.push_back({a, SI + uint32_t(m.sinks.size() - 1)});
            x = g->x0 + float(run.c1) * g->cell;
        }
        if (x < right)
            pieces.push_back({x, NONE});
        pieces.push_back({right, NONE});
        return cuts(r, 0, pieces.size());
    };
    std::function<uint32_t(int, int)> rows = [&](int r0, int r1) -> uint32_t {
        if (r1 - r0 == 1)
            return row(r0);
        const int rm = (r0 + r1) / 2;
        const uint32_t index = uint32_t(m.yNodes.size());
        m.yNodes.push_back({m.Point(left - 1.0f, g->y0 + float(rm) * g->cell), NONE, NONE});
        const uint32_t above = rows(rm, r1);
        const uint32_t below = rows(r0, rm);
        m.yNodes[index].above = above;
        m.yNodes[index].below = below;
        return YI + index;
    };
    // Bounds first: above the top and below the bottom row lies nothing.
    m.yNodes.push_back({m.Point(left - 1.0f, g->y0 + float(g->h) * g->cell), NONE, NONE});
    m.yNodes.push_back({m.Point(left - 1.0f, g->y0), NONE, NONE});
    m.yNodes[0].below = YI + 1;
    m.yNodes[1].above = rows(0, g->h);
    m.rootType = 1;
    return m;
}

} // namespace maptest
