/*
 * Turns a zone's polygon into a tree of its edges and a bitmap of covered squares, and answers
 * from them whether a point, disc, segment or cell lies inside. Adding a zone stores its vertices
 * first, since the tree is built by reading the edges back from the shared vertex array; a
 * computed bitmap comes after the tree, because filling it queries that tree. Zones share the
 * vertex, node and coverage arrays and keep only offsets or indices into them. In the tree a
 * missing front child means inside and a missing back child means outside, and the queries rest on
 * that rule.
 */
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "map/zones/zones.h"

#include <cmath>

namespace {

// Positive in front of the node's line, zero on it. For a node at (0, 0) with direction (1, 0) the
// point (0, -1) gives 1, so with y up the front is to the right of the direction, and an outline
// has to run clockwise to have its interior in front.
float Side(const ZoneBspNode& n, Coord2f p) {
    return (p.x - n.sx) * n.dy - (p.y - n.sy) * n.dx;
}

// The direction carries the length: the piece ends at a + d.
struct Piece {
    Coord2f a, d;
};

// The crossing parameter along the piece of the piece's line with the node's line.
bool Cross(const ZoneBspNode& n, const Piece& piece, float* t) {
    const float denom = piece.d.x * n.dy - piece.d.y * n.dx;
    // Parallel lines have no single crossing. *t is then left unset, so a caller must look at the
    // result before reading it.
    if (denom == 0)
        return false;
    *t = ((n.sx - piece.a.x) * n.dy - (n.sy - piece.a.y) * n.dx) / denom;
    return true;
}

// Hands back an index, as the tree links its nodes by index while the array goes on growing. Both
// children start as -1, the mark for a missing child.
int32_t NewNode(MapZones* z, const Piece& p) {
    z->nodes.Add(ZoneBspNode{p.a.x, p.a.y, p.d.x, p.d.y, -1, -1});
    return int32_t(z->nodes.Count() - 1);
}

// Pushes the edge down from the root until each part of it has become a node. A line that cuts a
// part sends one half to either side, so one edge can end as several nodes; the stack holds the
// halves still to be placed.
void Insert(MapZones* z, int32_t root, const Piece& edge) {
    struct Pending {
        int32_t node;
        Piece piece;
    };
    std::vector<Pending> stack{{root, edge}};
    while (!stack.empty()) {
        Pending item = stack.back();
        stack.pop_back();
        int32_t k = item.node;
        for (;;) {
            // A copy, because NewNode adds to this same array while the fields are still needed.
            // For the same reason the child links are written through z->nodes and not through
            // this copy.
            const ZoneBspNode node = z->nodes[uint32_t(k)];
            float t;
            // The margins at both ends keep an edge that merely touches the line, as adjoining
            // edges do at their shared vertex, from being split into a sliver of almost no length.
            if (Cross(node, item.piece, &t) && t > 0.0001f && t < 0.9999f) {
                const Piece a{item.piece.a, {item.piece.d.x * t, item.piece.d.y * t}};
                const Coord2f mid{item.piece.a.x + item.piece.d.x * t,
                                  item.piece.a.y + item.piece.d.y * t};
                const Piece b{mid, {item.piece.d.x * (1 - t), item.piece.d.y * (1 - t)}};
                // Half a begins at the piece's own start, which the margin keeps off the line, so
                // the side of that point tells which half is in front.
                const bool aFront = Side(node, item.piece.a) > 0;
                const Piece& front = aFront ? a : b;
                const Piece& back = aFront ? b : a;
                if (node.front < 0) {
                    const int32_t n = NewNode(z, front);
                    z->nodes[uint32_t(k)].front = n;
                } else {
                    stack.push_back({node.front, front});
                }
                if (node.back < 0) {
                    const int32_t n = NewNode(z, back);
                    z->nodes[uint32_t(k)].back = n;
                } else {
                    stack.push_back({node.back, back});
                }
                break;
            }
            // An uncut piece may still have an end on the line, so its middle is the better
            // witness for the side. A piece that runs along the line gives 0 and goes to the back.
            const Coord2f mid{item.piece.a.x + item.piece.d.x * 0.5f,
                              item.piece.a.y + item.piece.d.y * 0.5f};
            const bool front = Side(node, mid) > 0;
            const int32_t child = front ? node.front : node.back;
            if (child < 0) {
                const int32_t n = NewNode(z, item.piece);
                if (front)
                    z->nodes[uint32_t(k)].front = n;
                else
                    z->nodes[uint32_t(k)].back = n;
                break;
            }
            k = child;
        }
    }
}

// The remainder closes the outline: with 4 vertices, edge 3 runs from vertex 3 to vertex 0.
Piece Edge(const MapZones* z, const Zone& zone, uint32_t i) {
    const Coord2f a = z->vertices[zone.firstVertex + i];
    const Coord2f b = z->vertices[zone.firstVertex + (i + 1) % zone.vertexCount];
    return Piece{a, {b.x - a.x, b.y - a.y}};
}

// Inserts the edges in a shuffled order, with the closing edge n - 1 kept out of the shuffle and
// put in last. The fixed seed makes the order depend on the vertex count alone, so the same
// polygon gives the same tree each time.
void BuildBsp(MapZones* z, Zone* zone) {
    ASSERTMSG(zone->vertexCount > 2, "zone->vertexCount > 2");
    CRandom random;
    random.SetSeed(0);
    const uint32_t n = zone->vertexCount;
    std::vector<uint32_t> order(n - 1);
    for (uint32_t i = 0; i < n - 1; ++i)
        order[i] = i;
    for (uint32_t i = 0; i < n - 1; ++i)
        std::swap(order[i], order[random.GetUnsigned() % (n - 1)]);
    // Insert starts from an existing node, so the first edge becomes the root directly.
    zone->root = NewNode(z, Edge(z, *zone, order[0]));
    for (uint32_t i = 1; i < n - 1; ++i)
        Insert(z, zone->root, Edge(z, *zone, order[i]));
    Insert(z, zone->root, Edge(z, *zone, n - 1));
}

// Squares are stored row by row from the lowest y, four to a byte, the first in the top two bits:
// index 5 is in byte 1, shifted down by 4. The square must lie within zone.bounds;
// ZoneCellCoverage clips to them before calling.
uint8_t CodeAt(const MapZones* z, const Zone& zone, int32_t x, int32_t y) {
    const int32_t width = zone.bounds[2] - zone.bounds[0];
    const uint32_t index = uint32_t((y - zone.bounds[1]) * width + (x - zone.bounds[0]));
    const uint32_t byte = zone.coverageOffset + index / 4;
    return uint8_t(z->coverage[byte] >> (6 - 2 * (index % 4))) & 3;
}

// Squares per side that a stored coverage may span (the loader refuses wider ones) and the
// largest bitmap an expansion builds.
constexpr double COVERAGE_MAX_SIDE = 0x100000;
constexpr double COVERAGE_MAX_BYTES = 1 << 28;

// False when the polygon's vertices or the map rectangle give no bitmap that can be built.
bool ComputeCoverage(MapZones* z, Zone* zone) {
    // fmin and fmax drop a NaN coordinate. An axis with nothing but NaN keeps its infinities,
    // which the range test below refuses.
    float bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    for (uint32_t i = 0; i < zone->vertexCount; ++i) {
        const Coord2f v = z->vertices[zone->firstVertex + i];
        bx0 = std::fmin(bx0, v.x), by0 = std::fmin(by0, v.y);
        bx1 = std::fmax(bx1, v.x), by1 = std::fmax(by1, v.y);
    }
    bx0 = std::fmax(bx0, z->mapRect[0]), by0 = std::fmax(by0, z->mapRect[1]);
    bx1 = std::fmin(bx1, z->mapRect[2]), by1 = std::fmin(by1, z->mapRect[3]);
    const double sx0 = std::floor(double(bx0) / ZONE_SQUARE),
                 sy0 = std::floor(double(by0) / ZONE_SQUARE);
    const double sx1 = std::ceil(double(bx1) / ZONE_SQUARE),
                 sy1 = std::ceil(double(by1) / ZONE_SQUARE);
    const double side = COVERAGE_MAX_SIDE;
    // Negated "less than" tests, so that NaN is refused too. This has to come before the casts to
    // int32_t, which are undefined for values out of range. The extra 4 squares allow for rounding
    // the width up, and the division by 4 is for four squares in a byte.
    if (!(std::fabs(sx0) < side && std::fabs(sy0) < side && std::fabs(sx1) < side &&
          std::fabs(sy1) < side) ||
        std::fmax(sx1 - sx0 + 4, 0) * std::fmax(sy1 - sy0, 0) / 4 > COVERAGE_MAX_BYTES) {
        LogMsg(LOG_ERROR, "Zones: zone coverage out of range (%f,%f,%f,%f)", double(bx0),
               double(by0), double(bx1), double(by1));
        return false;
    }
    int32_t x0 = int32_t(std::floor(bx0 / ZONE_SQUARE)),
            y0 = int32_t(std::floor(by0 / ZONE_SQUARE));
    int32_t x1 = int32_t(std::ceil(bx1 / ZONE_SQUARE)), y1 = int32_t(std::ceil(by1 / ZONE_SQUARE));
    if (x1 < x0)
        x1 = x0;
    if (y1 < y0)
        y1 = y0;
    // Widths are rounded up to whole bytes: squares 10 to 15 give (5 + 3) / 4 * 4 = 8, so x1
    // becomes 18.
    const int32_t width = (x1 - x0 + 3) / 4 * 4;
    x1 = x0 + width;
    zone->bounds[0] = x0, zone->bounds[1] = y0, zone->bounds[2] = x1, zone->bounds[3] = y1;
    zone->coverageOffset = z->coverage.Count();
    const uint32_t bytes = uint32_t((y1 - y0) * width / 4);
    // A zone outside the map or without area has an empty bitmap.
    if (bytes)
        std::memset(z->coverage.Extend(bytes), 0, bytes);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const float X = ZONE_SQUARE * float(x), Y = ZONE_SQUARE * float(y);
            const Coord2f starts[4] = {{X, Y}, {X, Y + 192}, {X, Y + 192}, {X + 192, Y + 192}};
            const Coord2f dirs[4] = {{192, 0}, {192, 0}, {0, -192}, {0, -192}};
            uint8_t code = 0;
            // A side that is partly inside makes the square a border at once. Otherwise four sides
            // wholly inside make it inside, and failing that a first corner inside still makes it
            // a border.
            bool allInside = true, border = false;
            for (int e = 0; e < 4 && !border; ++e) {
                bool some, all;
                ZoneSegmentTest(z, *zone, starts[e], dirs[e], &some, &all);
                if (some && !all)
                    border = true;
                allInside &= all;
            }
            if (border)
                code = ZONE_COVER_BORDER;
            else if (allInside)
                code = ZONE_COVER_INSIDE;
            else if (ZonePointInside(z, *zone, Coord2f{X, Y}))
                code = ZONE_COVER_BORDER;
            const uint32_t index = uint32_t((y - y0) * width + (x - x0));
            // The OR needs the two bits to be zero, which the memset above provides.
            z->coverage[zone->coverageOffset + index / 4] |= uint8_t(code << (6 - 2 * (index % 4)));
        }
    return true;
}

} // namespace

// A negative coverageOffset asks for the bitmap to be computed. Otherwise the offset and bounds
// describe one already held in z->coverage, and only then is bounds read. On false no zone has
// been added.
bool ZonesAddZone(MapZones* z, uint32_t defId, uint8_t seed, float waterLevel, uint32_t vertexCount,
                  const Coord2f* vertices, int64_t coverageOffset, const int32_t bounds[4]) {
    if (vertexCount < 3)
        return false;
    Zone zone{defId, seed, waterLevel, z->vertices.Count(), vertexCount, -1, 0, {0, 0, 0, 0}};
    z->vertices.AddArray(vertices, vertexCount);
    BuildBsp(z, &zone);
    if (coverageOffset < 0) {
        if (!ComputeCoverage(z, &zone)) {
            // The zone is not stored, so its vertices, the last ones added, are taken off again.
            z->vertices.Truncate(zone.firstVertex);
            return false;
        }
    } else {
        zone.coverageOffset = uint32_t(coverageOffset);
        for (int i = 0; i < 4; ++i)
            zone.bounds[i] = bounds[i];
    }
    z->zones.push_back(zone);
    // The zone must be in the list by now, since the partition is entered by its index.
    ZonesEnterPartition(z, uint32_t(z->zones.size() - 1));
    return true;
}

// Follows one side of each node's line until a child is missing. A point exactly on a line goes to
// the back. The zone's root must be a valid node, as it is read without a test.
bool ZonePointInside(const MapZones* z, const Zone& zone, Coord2f p) {
    int32_t k = zone.root;
    for (;;) {
        const ZoneBspNode& n = z->nodes[uint32_t(k)];
        if (Side(n, p) <= 0) {
            if (n.back < 0)
                return false;
            k = n.back;
        } else {
            if (n.front < 0)
                return true;
            k = n.front;
        }
    }
}

// A disc clear of a node's line follows its centre; one that reaches across the line has to pass
// on both sides. With r = 0 no line is ever reached, and the answer is that of ZonePointInside.
bool ZoneDiscInside(const MapZones* z, const Zone& zone, Coord2f p, float r) {
    std::vector<int32_t> stack{zone.root};
    while (!stack.empty()) {
        int32_t k = stack.back();
        stack.pop_back();
        while (k >= 0) {
            const ZoneBspNode& n = z->nodes[uint32_t(k)];
            // q is the centre's nearest point on the node's endless line, not just on the edge's
            // own length.
            const float t =
                ((p.x - n.sx) * n.dx + (p.y - n.sy) * n.dy) * MathRecip(n.dx * n.dx + n.dy * n.dy);
            const float qx = n.sx + t * n.dx, qy = n.sy + t * n.dy;
            if (r * r > (p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy)) {
                if (n.front < 0 || n.back < 0)
                    return false;
                // The whole disc goes down both sides without being clipped.
                stack.push_back(n.front);
                stack.push_back(n.back);
                break;
            }
            if (Side(n, p) <= 0) {
                if (n.back < 0)
                    return false;
                k = n.back;
            } else {
                k = n.front; // a missing front child ends this walk inside
            }
        }
    }
    return true;
}

// Cuts the segment from s to s + v along the tree. A part that ends inside sets *some, a part that
// ends outside clears *all, so a segment across the outline gives true and false.
void ZoneSegmentTest(const MapZones* z, const Zone& zone, Coord2f s, Coord2f v, bool* some,
                     bool* all) {
    struct Pending {
        int32_t node;
        Piece piece;
    };
    *some = false;
    *all = true;
    std::vector<Pending> stack{{zone.root, {s, v}}};
    while (!stack.empty()) {
        Pending item = stack.back();
        stack.pop_back();
        int32_t k = item.node;
        while (k >= 0) {
            const ZoneBspNode& n = z->nodes[uint32_t(k)];
            const Coord2f end{item.piece.a.x + item.piece.d.x, item.piece.a.y + item.piece.d.y};
            const float e0 = Side(n, item.piece.a), e1 = Side(n, end);
            // Only a strict change of sign cuts the segment. With e0 = 3 and e1 = -1 the cut is at
            // t = 3 / 4.
            if ((e0 < 0 && 0 < e1) || (e1 < 0 && 0 < e0)) {
                const float t = e0 / (e0 - e1);
                const Coord2f mid{item.piece.a.x + item.piece.d.x * t,
                                  item.piece.a.y + item.piece.d.y * t};
                const Piece first{item.piece.a, {mid.x - item.piece.a.x, mid.y - item.piece.a.y}};
                const Piece second{mid, {end.x - mid.x, end.y - mid.y}};
                const Piece& front = e0 > 0 ? first : second;
                const Piece& back = e0 > 0 ? second : first;
                if (n.front < 0)
                    *some = true;
                else
                    stack.push_back({n.front, front});
                if (n.back < 0)
                    *all = false;
                else
                    stack.push_back({n.back, back});
                break;
            }
            if (e0 > 0) {
                if (n.front < 0) {
                    *some = true;
                    break;
                }
                k = n.front;
            } else {
                if (n.back < 0) {
                    *all = false;
                    break;
                }
                k = n.back;
            }
        }
    }
}

// Reduces the squares under a cell to one code. ZonesPopulateCell skips a cell that is outside and
// tests each candidate's disc against the polygon unless the cell is inside.
uint8_t ZoneCellCoverage(const MapZones* z, const Zone& zone, uint32_t level, int32_t cx,
                         int32_t cy) {
    int32_t x0, y0, x1, y1;
    if (level >= 1) {
        // A level-3 cell spans 4 squares a side, so cx = 5 covers squares 20 to 23.
        const int32_t s = 1 << (level - 1);
        x0 = s * cx, y0 = s * cy, x1 = x0 + s, y1 = y0 + s;
    } else {
        // Level-0 cells are half a square wide: cells 6 and 7 both read square 3.
        x0 = cx / 2, y0 = cy / 2, x1 = x0 + 1, y1 = y0 + 1;
    }
    const int32_t cx0 = std::max(x0, zone.bounds[0]), cy0 = std::max(y0, zone.bounds[1]);
    const int32_t cx1 = std::min(x1, zone.bounds[2]), cy1 = std::min(y1, zone.bounds[3]);
    if (cx0 >= cx1 || cy0 >= cy1)
        return ZONE_COVER_OUTSIDE;
    bool inside = false;
    for (int32_t y = cy0; y < cy1; ++y)
        for (int32_t x = cx0; x < cx1; ++x) {
            const uint8_t code = CodeAt(z, zone, x, y);
            if (code == ZONE_COVER_BORDER)
                return ZONE_COVER_BORDER;
            inside |= code == ZONE_COVER_INSIDE;
        }
    if (!inside)
        return ZONE_COVER_OUTSIDE;
    // A cell that sticks out of the bitmap has a part with no code, so it cannot count as wholly
    // inside.
    const bool cut = cx0 != x0 || cy0 != y0 || cx1 != x1 || cy1 != y1;
    return cut ? ZONE_COVER_BORDER : ZONE_COVER_INSIDE;
}
