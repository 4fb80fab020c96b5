/*
 * Simplifies a triangle mesh by repeatedly folding one vertex of an edge onto the other. The
 * constructor copies positions and texture coordinates, links triangles to edges and gives the
 * vertices their error quadrics; locking has to follow before the reduction starts. The main loop
 * takes the cheapest edge from a heap, collapses it together with the edges that lie on the same
 * two positions, then reprices and requeues the edges around the surviving vertex. Triangles,
 * edges and vertices refer to each other by index, and dead entries keep their slots so that these
 * indexes stay valid. What is left alive is written out as indexes into the caller's unchanged
 * vertices.
 */
#include "model/meshreduce/meshreduce.h"

#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "gr/vertex.h"
#include "model/meshreduce/meshreduceadj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// The cost of moving a locked vertex. An edge gets this priority when both its ends are locked,
// and the reduction stops on reaching it.
constexpr float INF = std::numeric_limits<float>::infinity();
// Stands for an edge that was not found, a collapse vertex not yet chosen, and an edge that is not
// in the heap.
constexpr uint32_t NONE = UINT32_MAX;

// Sums weighted squared distances to planes, keeping the ten distinct products of a symmetric 4x4
// matrix. For the plane z = 0 with weight 2, c[7] and w are both 2; a point at z = 3 then gives 2
// * 9 = 18, 18 / 2 = 9, and an error of 3.
struct Quadric {
    float c[10] = {};
    float w = 0;

    // The order of the products (aa, ab, ac, ad, bb, bc, bd, cc, cd, dd) must match the one Error
    // reads; the mixed products are stored once and doubled there.
    void AddPlane(float a, float b, float cc, float d, float weight) {
        const float v[10] = {a * a,  a * b, a * cc,  a * d,  b * b,
                             b * cc, b * d, cc * cc, cc * d, d * d};
        for (int i = 0; i < 10; ++i)
            c[i] += weight * v[i];
        w += weight;
    }
    void Add(const Quadric& o) {
        for (int i = 0; i < 10; ++i)
            c[i] += o.c[i];
        w += o.w;
    }
    // Leaves w alone, so a larger factor raises the error instead of cancelling out in the
    // division by w.
    void Scale(float s) {
        for (float& x : c)
            x *= s;
    }
    float Error(const Coord3f& p) const {
        const float x = p.x, y = p.y, z = p.z;
        const float e = x * x * c[0] + 2 * x * y * c[1] + 2 * x * z * c[2] + 2 * x * c[3] +
                        y * y * c[4] + 2 * y * z * c[5] + 2 * y * c[6] + z * z * c[7] +
                        2 * z * c[8] + c[9];
        // Degenerate weights (zero-area faces only) give no error rather than a NaN.
        if (!(w > 0))
            return 0;
        // Rounding can push a sum that should be zero slightly below it; fabs keeps the square
        // root defined.
        return MathSqrt(std::fabs(e) / w);
    }
};

// The same idea for texture coordinates: total weight, weighted sums of x and y, and weighted sum
// of squared lengths. With weight 1 at (0,0) and at (1,0) it holds W 2, U 1, S 1, and r at (1,0)
// is 2 - 2 + 1 = 1, the squared distance to the first point.
struct TexQuadric {
    float W = 0, U = 0, V = 0, S = 0;
    void Add(const TexQuadric& o) {
        W += o.W;
        U += o.U;
        V += o.V;
        S += o.S;
    }
    float Error(const Coord2f& t) const {
        if (!(W > 0))
            return 0;
        const float r = W * (t.x * t.x + t.y * t.y) - 2 * (U * t.x + V * t.y) + S;
        const float e = MathSqrt(std::max(r / W, 0.0f));
        return MathSqrt(W * e * 1.4142135f / 6.2831855f);
    }
};

// A locked vertex is never folded away, though others may fold onto it. A merged one has been
// folded already and owns no triangles; tris lists the live triangles that use the vertex, each
// once.
struct Vertex {
    bool locked = false;
    bool merged = false;
    Coord3f pos;
    Coord2f tex{0, 0};
    Quadric q;
    TexQuadric t;
    int32_t shared = -1; // offset of its shared list record
    std::vector<uint32_t> tris;
};

struct EdgeUse {
    uint32_t tri;
    uint8_t side;
};

// An undirected edge between two vertex indexes. While alive it has at least one use, which code
// reading uses[0] relies on; heapIndex must follow each move inside the heap.
struct Edge {
    uint32_t key;
    bool alive = true;
    uint8_t flags = 0; // 2 boundary, 4 seam
    uint32_t collapseVertex = NONE;
    float priority = 0;
    uint32_t heapIndex = NONE;
    std::vector<EdgeUse> uses;
};

struct Triangle {
    bool alive = true;
    uint16_t v[3];
    uint32_t edge[3];
};

// The smaller index goes into the high half, so both directions give one key: 3 and 7, in either
// order, give 3 * 65536 + 7 = 196615. Indexes must fit in 16 bits.
uint32_t EdgeKey(uint32_t a, uint32_t b) {
    return a < b ? a << 16 | b : b << 16 | a;
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Use it in the order construct, Lock, Reduce, Write. Costs read the locked flags, so a vertex
// locked after Reduce has begun would not be reflected in edges already priced.
class CMeshReduce {
  public:
    CMeshReduce(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                const uint16_t* indices, const MeshAdjacency& adj, float boundaryWeight,
                float seamWeight);
    void Lock(unsigned count, const uint16_t* list) {
        for (unsigned i = 0; i < count; ++i) {
            ASSERT(list[i] < m_verts.size());
            m_verts[list[i]].locked = true;
        }
    }
    void Reduce(bool toError, float maxError, uint64_t maxCollapses);
    void Write(CArray<uint16_t>* out) const {
        for (const Triangle& t : m_tris)
            if (t.alive)
                for (int k = 0; k < 3; ++k)
                    out->Add(t.v[k]);
    }

  private:
    uint32_t FindEdge(uint32_t a, uint32_t b) const {
        const auto it = m_edgeTable.find(EdgeKey(a, b));
        return it == m_edgeTable.end() ? NONE : it->second;
    }
    // A new edge has no use yet, so the caller must add one before it is priced. Adding it can
    // reallocate m_edges, so no Edge reference may be held across this call.
    uint32_t FindOrCreateEdge(uint32_t a, uint32_t b) {
        const uint32_t found = FindEdge(a, b);
        if (found != NONE)
            return found;
        Edge e;
        e.key = EdgeKey(a, b);
        m_edges.push_back(std::move(e));
        m_edgeTable[EdgeKey(a, b)] = uint32_t(m_edges.size() - 1);
        return uint32_t(m_edges.size() - 1);
    }
    // From and To give the ends in the winding order of the using triangle. They read its current
    // vertices, so they follow merges.
    uint32_t From(const EdgeUse& u) const { return m_tris[u.tri].v[u.side]; }
    uint32_t To(const EdgeUse& u) const { return m_tris[u.tri].v[(u.side + 1) % 3]; }
    void RemoveUse(uint32_t edge, uint32_t tri);
    void RemoveTriangle(uint32_t tri);
    float TexArea(const uint16_t v[3]) const;
    bool MoveIsValid(uint32_t v, uint32_t t) const;
    void ComputeCost(uint32_t edge);
    std::vector<uint32_t> SharedOf(uint32_t v) const;
    std::vector<uint32_t> Siblings(uint32_t edge) const;
    void Collapse(uint32_t edge);
    void Merge(uint32_t v, uint32_t t);
    void Queue(uint32_t edge);
    void Unqueue(uint32_t edge);
    void SetPriority(uint32_t edge, float priority);
    void SiftUp(uint32_t i);
    void SiftDown(uint32_t i);
    // Both back references are rewritten after the exchange; without that Unqueue would remove the
    // wrong entry.
    void Swap(uint32_t i, uint32_t j) {
        std::swap(m_heap[i], m_heap[j]);
        m_edges[m_heap[i]].heapIndex = i;
        m_edges[m_heap[j]].heapIndex = j;
    }

    bool m_hasTex;
    std::vector<Vertex> m_verts;
    std::vector<Triangle> m_tris;
    std::vector<Edge> m_edges;
    // Holds live edges only: RemoveUse erases the key when the last use goes, so a later edge
    // between the same vertices gets a new slot.
    std::unordered_map<uint32_t, uint32_t> m_edgeTable;
    // Records laid end to end, each a count followed by that many vertices at one position. In {2,
    // 4, 9, 3, 1, 5, 6} the records start at 0 and 3. The records do not change when vertices
    // merge.
    std::vector<uint16_t> m_shared;
    // A binary heap of edge indexes with the lowest priority at the front.
    std::vector<uint32_t> m_heap;
};

CMeshReduce::CMeshReduce(uint32_t fvf, unsigned vertexCount, const void* vertices,
                         unsigned indexCount, const uint16_t* indices, const MeshAdjacency& adj,
                         float boundaryWeight, float seamWeight)
    : m_hasTex((fvf & GR_FVF_TEXCOORD0) != 0) {
    // Both adjacency arrays hold one entry per triangle side, in the order of the indices.
    ASSERT(indexCount % 3 == 0 && adj.weldedAdjacency.Count() == indexCount &&
           adj.faceAdjacency.Count() == indexCount);
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    // The size of a vertex made of the low format byte alone serves as the offset of texture set
    // 0.
    const uint32_t texOffset = GrFvfGetVertexSize(fvf & 0xFF);
    const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
    m_verts.resize(vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i) {
        std::memcpy(&m_verts[i].pos, bytes + size_t(i) * stride, 12);
        if (m_hasTex)
            std::memcpy(&m_verts[i].tex, bytes + size_t(i) * stride + texOffset, 8);
    }
    // Shared lists.
    m_shared.assign(adj.sharedLists.begin(), adj.sharedLists.end());
    for (size_t at = 0; at < m_shared.size(); at += 1 + m_shared[at]) {
        ASSERT(at + m_shared[at] < m_shared.size());
        for (unsigned k = 1; k <= m_shared[at]; ++k) {
            Vertex& v = m_verts[m_shared[at + k]];
            // A vertex may be in one record at most, since it has room for a single offset.
            ASSERTMSG(v.shared < 0, "v0->shared == NULL");
            v.shared = int32_t(at);
        }
    }
    // Triangles, edges and face quadrics.
    const unsigned triCount = indexCount / 3;
    m_tris.resize(triCount);
    m_edges.reserve(indexCount);
    for (unsigned t = 0; t < triCount; ++t) {
        Triangle& tri = m_tris[t];
        for (int k = 0; k < 3; ++k) {
            ASSERT(indices[3 * t + k] < vertexCount);
            tri.v[k] = indices[3 * t + k];
        }
        for (uint8_t k = 0; k < 3; ++k) {
            const uint32_t e = FindOrCreateEdge(tri.v[k], tri.v[(k + 1) % 3]);
            // No neighbour even when positions are welded means a boundary. A neighbour that
            // differs between the two arrays means a seam: welded 7 with face -1 sets flag 4,
            // while -1 in both sets flag 2 alone.
            if (adj.weldedAdjacency[3 * t + k] == -1)
                m_edges[e].flags |= 2;
            if (adj.faceAdjacency[3 * t + k] != adj.weldedAdjacency[3 * t + k])
                m_edges[e].flags |= 4;
            m_edges[e].uses.push_back({t, k});
            tri.edge[k] = e;
        }
        for (int k = 0; k < 3; ++k) {
            std::vector<uint32_t>& ring = m_verts[tri.v[k]].tris;
            // A triangle that names a vertex twice is listed once. Looking at the last entry is
            // enough because t only rises.
            if (ring.empty() || ring.back() != t)
                ring.push_back(t);
        }
        const Coord3f& p0 = m_verts[tri.v[0]].pos;
        const Coord3f& p1 = m_verts[tri.v[1]].pos;
        const Coord3f& p2 = m_verts[tri.v[2]].pos;
        Coord4f plane;
        MathPlaneFromPoints(&plane, p0, p1, p2);
        const Coord3f n = Cross(Sub(p1, p0), Sub(p2, p0));
        // The cross product is as long as twice the triangle's area, hence the half.
        const float area = 0.5f * float(std::sqrt(double(Dot(n, n))));
        for (int k = 0; k < 3; ++k)
            m_verts[tri.v[k]].q.AddPlane(plane.x, plane.y, plane.z, plane.w, area);
    }
    // This has to run before the boundary and seam planes are added: until then q.w is purely the
    // area of the surrounding faces, which is the weight wanted here.
    if (m_hasTex) {
        for (Vertex& v : m_verts) {
            const float w = v.q.w;
            v.t = {w, w * v.tex.x, w * v.tex.y, w * (v.tex.x * v.tex.x + v.tex.y * v.tex.y)};
        }
    }
    // Planes that hold boundary and seam edges.
    for (Edge& e : m_edges) {
        if (!(e.flags & 6))
            continue;
        // An edge with both flags gets the sum of both weights.
        const float w = ((e.flags & 2) ? boundaryWeight : 0) + ((e.flags & 4) ? seamWeight : 0);
        for (const EdgeUse& u : e.uses) {
            const Triangle& tri = m_tris[u.tri];
            const Coord3f& p0 = m_verts[tri.v[0]].pos;
            Coord3f n = Cross(Sub(m_verts[tri.v[1]].pos, p0), Sub(m_verts[tri.v[2]].pos, p0));
            const float area = 0.5f * float(std::sqrt(double(Dot(n, n))));
            const float r = MathRecipSqrt(Dot(n, n));
            n = {n.x * r, n.y * r, n.z * r};
            const Coord3f& a = m_verts[From(u)].pos;
            // The plane contains the edge and stands upright on the face. For a face in z = 0 with
            // normal (0,0,1) and an edge along x, m is (0,1,0): sliding along the edge costs
            // nothing, leaving it sideways does.
            Coord3f m = Cross(n, Sub(m_verts[To(u)].pos, a));
            MathNormalize3(&m);
            Quadric q;
            q.AddPlane(m.x, m.y, m.z, -Dot(m, a), area);
            q.Scale(w);
            m_verts[From(u)].q.Add(q);
            m_verts[To(u)].q.Add(q);
        }
    }
    // Shared positions share their quadrics.
    for (size_t at = 0; at < m_shared.size(); at += 1 + m_shared[at]) {
        // Sum first, then copy to all members, so that each vertex at a position is charged for
        // the faces on all sides of the seam.
        Quadric q;
        TexQuadric t;
        for (unsigned k = 1; k <= m_shared[at]; ++k) {
            q.Add(m_verts[m_shared[at + k]].q);
            t.Add(m_verts[m_shared[at + k]].t);
        }
        for (unsigned k = 1; k <= m_shared[at]; ++k) {
            m_verts[m_shared[at + k]].q = q;
            m_verts[m_shared[at + k]].t = t;
        }
    }
}

// Area of the triangle in texture space: the side from t0 to t2 as base, times the distance of t1
// from it, halved. For (0,0), (1,0), (0,2) the base is 2 and the distance 1, giving 1. A base of
// zero length gives 0.
float CMeshReduce::TexArea(const uint16_t v[3]) const {
    if (!m_hasTex)
        return 0;
    const Coord2f& t0 = m_verts[v[0]].tex;
    const Coord2f& t1 = m_verts[v[1]].tex;
    const Coord2f& t2 = m_verts[v[2]].tex;
    const float dx = t2.x - t0.x, dy = t2.y - t0.y;
    const float lenSq = dx * dx + dy * dy;
    if (!(lenSq > 0))
        return 0;
    const float len = MathSqrt(lenSq);
    const float r = MathRecipSqrt(lenSq);
    const float kx = dy * r, ky = -dx * r;
    return std::fabs(((kx * t1.x + ky * t1.y) - (kx * t0.x + ky * t0.y)) * len * 0.5f);
}

// Tries moving v onto t without changing anything. It fails if a surviving face would turn over or
// go flat, or if the texture area around v would drop below 60 percent: from 1.0 to 0.5 fails,
// since 0.6 > 0.5. Without texture coordinates both sums are 0 and that test passes.
bool CMeshReduce::MoveIsValid(uint32_t v, uint32_t t) const {
    float areaSum = 0, oldTex = 0, newTex = 0;
    bool valid = true;
    for (uint32_t ti : m_verts[v].tris) {
        const Triangle& tri = m_tris[ti];
        if (!tri.alive)
            continue;
        const Coord3f& p0 = m_verts[tri.v[0]].pos;
        const Coord3f n0 = Cross(Sub(m_verts[tri.v[1]].pos, p0), Sub(m_verts[tri.v[2]].pos, p0));
        areaSum += MathSqrt(Dot(n0, n0));
        oldTex += TexArea(tri.v);
        uint16_t nv[3];
        for (int k = 0; k < 3; ++k)
            nv[k] = tri.v[k] == v ? uint16_t(t) : tri.v[k];
        // A face holding both v and t disappears in the collapse, so its shape is not tested; its
        // old texture area has already been counted.
        if (nv[0] == nv[1] || nv[1] == nv[2] || nv[0] == nv[2])
            continue;
        const Coord3f& q0 = m_verts[nv[0]].pos;
        const Coord3f n1 = Cross(Sub(m_verts[nv[1]].pos, q0), Sub(m_verts[nv[2]].pos, q0));
        if (MathSqrt(Dot(n1, n1)) < 0.001f && areaSum >= 0.001f)
            valid = false;
        if (Dot(n0, n1) < 0.001f)
            valid = false;
        newTex += TexArea(nv);
    }
    return valid && 0.6f * oldTex <= newTex;
}

// Lists the vertices at v's position, v included. Vertices merged earlier are still in it, so
// callers that act on members must check.
std::vector<uint32_t> CMeshReduce::SharedOf(uint32_t v) const {
    const int32_t at = m_verts[v].shared;
    if (at < 0)
        return {v};
    std::vector<uint32_t> list;
    for (unsigned k = 1; k <= m_shared[size_t(at)]; ++k)
        list.push_back(m_shared[size_t(at) + k]);
    return list;
}

// Prices both directions, picks the cheaper one and stores the vertex to fold away; on a tie that
// is b. The edge must have a use.
void CMeshReduce::ComputeCost(uint32_t edge) {
    Edge& e = m_edges[edge];
    const uint32_t a = From(e.uses[0]), b = To(e.uses[0]);
    Quadric q = m_verts[a].q;
    q.Add(m_verts[b].q);
    TexQuadric t = m_verts[a].t;
    t.Add(m_verts[b].t);
    float costA = m_verts[a].locked ? INF : q.Error(m_verts[b].pos) * q.w;
    float costB = m_verts[b].locked ? INF : q.Error(m_verts[a].pos) * q.w;
    if (m_hasTex) {
        costA += t.Error(m_verts[b].tex) * t.W;
        costB += t.Error(m_verts[a].tex) * t.W;
    }
    // Makes the cost a weighted mean of both errors. Position error 2 at weight 3 and texture
    // error 4 at weight 1 give (6 + 4) / 4 = 2.5.
    const float total = t.W + q.w;
    if (total > 0) {
        costA /= total;
        costB /= total;
    }
    uint32_t v, keep;
    float priority;
    if (costB > costA) {
        priority = costA;
        v = a;
        keep = b;
    } else {
        priority = costB;
        v = b;
        keep = a;
    }
    e.collapseVertex = v;
    if (priority != INF) {
        bool valid = MoveIsValid(v, keep);
        // The vertices sharing v's position will move too, so their faces must also survive the
        // move.
        for (uint32_t member : SharedOf(v))
            if (member != v && valid)
                valid = MoveIsValid(member, keep);
        // A bad move is made dearer, not forbidden: 0.5 becomes 2, and it can still be taken when
        // nothing cheaper is left.
        if (!valid)
            priority *= 4;
    }
    SetPriority(edge, priority);
}

// Collects the live edges between any vertex at one end's position and any at the other's,
// including the given edge. Two vertices on each side mean four pairs to look up.
std::vector<uint32_t> CMeshReduce::Siblings(uint32_t edge) const {
    const Edge& e = m_edges[edge];
    const uint32_t a = From(e.uses[0]), b = To(e.uses[0]);
    if (m_verts[a].shared < 0 && m_verts[b].shared < 0)
        return {edge};
    std::vector<uint32_t> out;
    for (uint32_t x : SharedOf(a))
        for (uint32_t y : SharedOf(b)) {
            const uint32_t s = FindEdge(x, y);
            if (s != NONE && std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
        }
    return out;
}

void CMeshReduce::Queue(uint32_t edge) {
    Edge& e = m_edges[edge];
    ASSERTMSG(e.heapIndex == NONE, "!priority->IsLinked()");
    e.heapIndex = uint32_t(m_heap.size());
    m_heap.push_back(edge);
    SiftUp(e.heapIndex);
}

// Fills the gap with the last entry, which may be lower or higher than its new surroundings, so it
// is sifted both ways. SiftDown may move it, so SiftUp asks for its index afresh. Does nothing for
// an edge that is not queued.
void CMeshReduce::Unqueue(uint32_t edge) {
    const uint32_t i = m_edges[edge].heapIndex;
    if (i == NONE)
        return;
    const uint32_t last = uint32_t(m_heap.size() - 1);
    if (i != last)
        Swap(i, last);
    m_heap.pop_back();
    m_edges[edge].heapIndex = NONE;
    if (i < m_heap.size()) {
        const uint32_t moved = m_heap[i];
        SiftDown(i);
        SiftUp(m_edges[moved].heapIndex);
    }
}

// Changing the priority of a queued edge in place would break the heap order, so it is taken out
// and put back. For an unqueued edge just the value is stored, and queuing is left to the caller.
void CMeshReduce::SetPriority(uint32_t edge, float priority) {
    Edge& e = m_edges[edge];
    if (e.heapIndex == NONE) {
        e.priority = priority;
        return;
    }
    if (e.priority == priority)
        return;
    Unqueue(edge);
    e.priority = priority;
    Queue(edge);
}

// The parent of entry 5 is entry 2. The strict comparison leaves equal priorities where they are.
void CMeshReduce::SiftUp(uint32_t i) {
    while (i) {
        const uint32_t parent = (i - 1) / 2;
        if (!(m_edges[m_heap[i]].priority < m_edges[m_heap[parent]].priority))
            break;
        Swap(i, parent);
        i = parent;
    }
}

void CMeshReduce::SiftDown(uint32_t i) {
    const uint32_t n = uint32_t(m_heap.size());
    for (;;) {
        uint32_t best = i;
        for (uint32_t c = 2 * i + 1; c <= 2 * i + 2 && c < n; ++c)
            if (m_edges[m_heap[c]].priority < m_edges[m_heap[best]].priority)
                best = c;
        if (best == i)
            return;
        Swap(i, best);
        i = best;
    }
}

// Taking away the last use kills the edge: it leaves the heap and the table, but its slot remains.
void CMeshReduce::RemoveUse(uint32_t edge, uint32_t tri) {
    Edge& e = m_edges[edge];
    for (size_t k = 0; k < e.uses.size(); ++k)
        if (e.uses[k].tri == tri) {
            e.uses.erase(e.uses.begin() + long(k));
            break;
        }
    if (e.uses.empty() && e.alive) {
        e.alive = false;
        Unqueue(edge);
        m_edgeTable.erase(e.key);
    }
}

void CMeshReduce::RemoveTriangle(uint32_t ti) {
    Triangle& tri = m_tris[ti];
    if (!tri.alive)
        return;
    tri.alive = false;
    for (int k = 0; k < 3; ++k)
        RemoveUse(tri.edge[k], ti);
    for (int k = 0; k < 3; ++k) {
        auto& ring = m_verts[tri.v[k]].tris;
        ring.erase(std::remove(ring.begin(), ring.end(), ti), ring.end());
    }
}

// Does nothing if an earlier sibling's collapse already killed the edge. Removes the triangles on
// the edge, then merges what remains of v into the other end.
void CMeshReduce::Collapse(uint32_t edge) {
    Edge& e = m_edges[edge];
    if (!e.alive)
        return;
    const uint32_t v = e.collapseVertex;
    ASSERTMSG(!m_verts[v].locked, "!v0->locked");
    // The ends must be read now, because removing the triangles empties the use list.
    const uint32_t a = From(e.uses[0]), b = To(e.uses[0]);
    ASSERTMSG(v == a || v == b, "(edge->collapseVertex == edge->euPtr->vuPtr[0]->vPtr) || "
                                "(edge->collapseVertex == edge->euPtr->vuPtr[1]->vPtr)");
    const uint32_t t = v == a ? b : a;
    // A copy, since RemoveTriangle erases from the edge's own list during the loop.
    const std::vector<EdgeUse> uses = e.uses;
    for (const EdgeUse& u : uses)
        RemoveTriangle(u.tri);
    Merge(v, t);
}

// Hands v's remaining triangles and its quadrics to t. A repeated call for the same v does
// nothing, which matters because several sibling edges can share that vertex.
void CMeshReduce::Merge(uint32_t v, uint32_t t) {
    if (v == t || m_verts[v].merged)
        return;
    m_verts[v].merged = true;
    const std::vector<uint32_t> ring = m_verts[v].tris;
    m_verts[v].tris.clear();
    for (uint32_t ti : ring) {
        Triangle& tri = m_tris[ti];
        if (!tri.alive)
            continue;
        for (int k = 0; k < 3; ++k)
            if (tri.v[k] == v)
                tri.v[k] = uint16_t(t);
        if (tri.v[0] == tri.v[1] || tri.v[1] == tri.v[2] || tri.v[0] == tri.v[2]) {
            // Cannot arise from a sibling collapse; dropped rather than kept degenerate.
            tri.alive = false;
            for (int k = 0; k < 3; ++k)
                RemoveUse(tri.edge[k], ti);
            for (int k = 0; k < 3; ++k) {
                auto& r = m_verts[tri.v[k]].tris;
                r.erase(std::remove(r.begin(), r.end(), ti), r.end());
            }
            continue;
        }
        for (uint8_t k = 0; k < 3; ++k) {
            // A side that did not touch v keeps its edge. Folding 4 onto 9 in triangle (4, 2, 7)
            // moves sides 4-2 and 7-4 to edges 9-2 and 7-9, and leaves 2-7 alone.
            const uint32_t want = EdgeKey(tri.v[k], tri.v[(k + 1) % 3]);
            if (m_edges[tri.edge[k]].key == want)
                continue;
            RemoveUse(tri.edge[k], ti);
            const uint32_t ne = FindOrCreateEdge(tri.v[k], tri.v[(k + 1) % 3]);
            m_edges[ne].alive = true;
            m_edges[ne].uses.push_back({ti, k});
            tri.edge[k] = ne;
        }
        m_verts[t].tris.push_back(ti);
    }
    // The planes v stood for stay with t, so error builds up over successive collapses instead of
    // starting anew.
    m_verts[t].q.Add(m_verts[v].q);
    m_verts[t].t.Add(m_verts[v].t);
    std::vector<uint32_t> around;
    for (uint32_t ti : m_verts[t].tris)
        for (int k = 0; k < 3; ++k)
            if (m_tris[ti].alive &&
                std::find(around.begin(), around.end(), m_tris[ti].edge[k]) == around.end())
                around.push_back(m_tris[ti].edge[k]);
    // The quadric of t has changed, so the edges of its triangles need new costs. Those newly
    // made, or taken out of the heap before, are queued here.
    for (uint32_t e : around) {
        if (!m_edges[e].alive)
            continue;
        ComputeCost(e);
        if (m_edges[e].heapIndex == NONE)
            Queue(e);
    }
}

// Runs until the cheapest cost is no longer below maxError, or until maxCollapses is reached,
// depending on toError. Either way it also ends when the heap is empty or just locked moves are
// left.
void CMeshReduce::Reduce(bool toError, float maxError, uint64_t maxCollapses) {
    for (uint32_t e = 0; e < m_edges.size(); ++e) {
        ComputeCost(e);
        if (m_edges[e].heapIndex == NONE)
            Queue(e);
    }
    uint64_t collapses = 0;
    while (!m_heap.empty()) {
        const uint32_t edge = m_heap[0];
        if (toError && !(maxError > m_edges[edge].priority))
            break;
        if (!toError && collapses >= maxCollapses)
            break;
        Unqueue(edge);
        const float priority = m_edges[edge].priority;
        // The heap's front is its minimum, so the edges behind it cannot be collapsed either.
        if (priority == INF)
            break;
        const std::vector<uint32_t> siblings = Siblings(edge);
        float highest = priority;
        for (uint32_t s : siblings)
            if (m_edges[s].priority > highest)
                highest = m_edges[s].priority;
        // The group costs as much as its dearest member. If this edge is at 0.2 and a sibling at
        // 0.7, it goes back in at 0.7, letting cheaper edges elsewhere go first.
        if (highest > priority) {
            m_edges[edge].priority = highest;
            Queue(edge);
            continue;
        }
        // A whole group of siblings counts as one collapse.
        ++collapses;
        const uint32_t v = m_edges[edge].collapseVertex;
        const uint32_t a = From(m_edges[edge].uses[0]), b = To(m_edges[edge].uses[0]);
        const uint32_t t = v == a ? b : a;
        const std::vector<uint32_t> vSide = SharedOf(v), tSide = SharedOf(t);
        for (uint32_t s : siblings) {
            if (!m_edges[s].alive)
                continue;
            const uint32_t sa = From(m_edges[s].uses[0]), sb = To(m_edges[s].uses[0]);
            const bool aOnV = std::find(vSide.begin(), vSide.end(), sa) != vSide.end();
            // Pricing may have chosen opposite directions for the siblings. All must fold away
            // from v's position, or the seam would tear.
            m_edges[s].collapseVertex = aOnV ? sa : sb;
            if (m_verts[m_edges[s].collapseVertex].locked)
                continue;
            Unqueue(s);
            Collapse(s);
        }
        // Vertices at v's position that no sibling edge reached would stay behind, so they are
        // merged as well.
        for (uint32_t member : vSide) {
            if (member == v || m_verts[member].merged || m_verts[member].locked)
                continue;
            std::vector<uint32_t> targets{t};
            for (uint32_t x : tSide)
                if (x != t)
                    targets.push_back(x);
            uint32_t best = t;
            float bestD = INF;
            for (uint32_t x : targets) {
                const float dx = m_verts[x].tex.x - m_verts[member].tex.x;
                const float dy = m_verts[x].tex.y - m_verts[member].tex.y;
                const float d = dx * dx + dy * dy;
                // The nearest texture coordinates win. As t comes first and the test is strict, it
                // wins ties, so it is the target whenever there are no texture coordinates.
                if (d < bestD) {
                    bestD = d;
                    best = x;
                }
            }
            Merge(member, best);
        }
    }
}

} // namespace

void MeshReduceToError(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                       float maxError, float boundaryWeight, float seamWeight,
                       CArray<uint16_t>* outIndices) {
    CMeshReduce reduce(fvf, vertexCount, vertices, indexCount, indices, adjacency, boundaryWeight,
                       seamWeight);
    reduce.Lock(lockedCount, lockedVertices);
    // The collapse limit of 0 is ignored in this mode.
    reduce.Reduce(true, maxError, 0);
    reduce.Write(outIndices);
}

void MeshReduceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                       unsigned targetTriangles, float boundaryWeight, float seamWeight,
                       CArray<uint16_t>* outIndices) {
    // A larger target would wrap around in the unsigned subtraction below.
    ASSERT(targetTriangles <= indexCount / 3);
    CMeshReduce reduce(fvf, vertexCount, vertices, indexCount, indices, adjacency, boundaryWeight,
                       seamWeight);
    reduce.Lock(lockedCount, lockedVertices);
    // Collapsing an edge between two triangles removes both, so going from 100 to 60 allows 20
    // collapses. Division rounds down: from 100 to 99 allows none. A boundary edge has one
    // triangle, so the result can stay above the target.
    reduce.Reduce(false, 0, (indexCount / 3 - targetTriangles) / 2);
    reduce.Write(outIndices);
}
