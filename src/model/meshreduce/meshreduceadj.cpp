/*
 * Welds vertices by position, files each triangle's directed edges in two hash maps, then looks up
 * the reverse of each edge to name the neighbour. CellOf narrows the weld search to a few cells,
 * and indexMap carries the weld result into the edge steps. Both edge maps must be complete before
 * the lookup starts, because a neighbour may come later in the index list than the triangle asking
 * for it.
 */
#include "model/meshreduce/meshreduceadj.h"

#include "base/rtl/err.h"
#include "base/rtl/math.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// One welded position. pos stays that of the first vertex to join, and later vertices are measured
// against it, so a chain of close vertices cannot drift away.
struct SharedPos {
    Coord3f pos;
    std::vector<uint16_t> vertices; // in join order; listed last first
};

// The weld cell of a vertex: its coordinate sum in cells, clamped so that hostile or huge
// coordinates cannot overflow the conversion.
int64_t CellOf(const Coord3f& p, float cellSize) {
    const double c = double((p.x + p.y + p.z) / cellSize);
    // NaN is unequal to itself. It goes to cell 0, because converting it to an integer would be
    // undefined.
    if (!(c == c))
        return 0;
    if (c >= 2147483647.0)
        return INT32_MAX;
    if (c <= -2147483648.0)
        return INT32_MIN;
    return int64_t(int32_t(c));
}

Coord3f PositionOf(const uint8_t* vertices, unsigned vertexSize, unsigned index) {
    Coord3f p;
    std::memcpy(&p, vertices + size_t(index) * vertexSize, sizeof p);
    return p;
}

} // namespace

int MeshBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, float weldDistance,
                       MeshAdjacency* result) {
    ASSERTMSG(vertexSize >= sizeof(Coord3f), "vertexSize >= sizeof(Coord3f)");
    ASSERTMSG(indexCount % 3 == 0, "indexCount % 3 == 0");
    ASSERTMSG(vertexCount && vertices, "vertexCount && vertex");
    ASSERTMSG(indexCount && indices, "indexCount && index");
    ASSERTMSG(result, "result");
    // 16-bit indices can name no more vertices than this, and it keeps shared position numbers
    // within the 16 bits that the edge keys give them.
    ASSERT(vertexCount <= 65536);
    const uint8_t* verts = static_cast<const uint8_t*>(vertices);
    for (unsigned i = 0; i < indexCount; ++i)
        ASSERTMSG(indices[i] < vertexCount, "index < vertexCount");

    result->faceAdjacency.SetCount(indexCount);
    result->weldedAdjacency.SetCount(indexCount);
    result->sharedLists.Clear();
    const float d2 = weldDistance * weldDistance;
    // Points within d of each other differ by at most sqrt(3) * d, about 1.73 d, in coordinate
    // sum. With cells 10 d wide they lie in the same or adjoining cells, which is why the search
    // below covers cell - 1 to cell + 1.
    const float cellSize = 10.0f * weldDistance;

    // Weld.
    std::vector<SharedPos> shared;
    std::unordered_map<int64_t, std::vector<uint32_t>> cells;
    std::vector<uint32_t> indexMap(vertexCount);
    for (unsigned v = 0; v < vertexCount; ++v) {
        const Coord3f p = PositionOf(verts, vertexSize, v);
        const int64_t cell = CellOf(p, cellSize);
        uint32_t found = UINT32_MAX;
        for (int64_t c = cell - 1; c <= cell + 1 && found == UINT32_MAX; ++c) {
            const auto it = cells.find(c);
            if (it == cells.end())
                continue;
            for (uint32_t s : it->second) {
                const Coord3f& q = shared[s].pos;
                const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                if (dx * dx + dy * dy + dz * dz <= d2) {
                    found = s;
                    break;
                }
            }
        }
        if (found == UINT32_MAX) {
            found = uint32_t(shared.size());
            shared.push_back({p, {}});
            cells[cell].push_back(found);
        }
        shared[found].vertices.push_back(uint16_t(v));
        indexMap[v] = found;
    }

    // Edges: the first triangle of each directed edge, by shared position and by raw index.
    std::unordered_map<uint32_t, int32_t> sharedEdges, rawEdges;
    int nonManifold = 0;
    const unsigned triangles = indexCount / 3;
    for (unsigned t = 0; t < triangles; ++t) {
        for (unsigned k = 0; k < 3; ++k) {
            const uint16_t from = indices[3 * t + k], to = indices[3 * t + (k + 1) % 3];
            // The start goes in the high half and the end in the low half: shared positions 1 and
            // 2 give 0x00010002, and the reverse edge is 0x00020001.
            const uint32_t sharedKey = indexMap[from] << 16 | indexMap[to];
            // emplace keeps the first triangle when a key repeats, so a duplicate edge sets the
            // flag without replacing the neighbour already filed.
            if (!sharedEdges.emplace(sharedKey, int32_t(t)).second)
                nonManifold = 1;
            rawEdges.emplace(uint32_t(from) << 16 | to, int32_t(t));
        }
    }
    for (unsigned t = 0; t < triangles; ++t) {
        for (unsigned k = 0; k < 3; ++k) {
            const uint16_t from = indices[3 * t + k], to = indices[3 * t + (k + 1) % 3];
            const auto w = sharedEdges.find(indexMap[to] << 16 | indexMap[from]);
            result->weldedAdjacency[3 * t + k] = w == sharedEdges.end() ? -1 : w->second;
            const auto f = rawEdges.find(uint32_t(to) << 16 | from);
            result->faceAdjacency[3 * t + k] = f == rawEdges.end() ? -1 : f->second;
        }
    }

    for (const SharedPos& s : shared) {
        if (s.vertices.size() < 2)
            continue;
        result->sharedLists.Add(uint16_t(s.vertices.size()));
        for (size_t i = s.vertices.size(); i-- > 0;)
            result->sharedLists.Add(s.vertices[i]);
    }
    return nonManifold;
}
