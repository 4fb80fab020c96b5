/*
 * Turns compact cloth records into full ones, one after another from a single reader. For each
 * record the arrays are taken and checked, and the mesh is reduced and its vertices renumbered so
 * that those the reduced mesh keeps come before those it drops. The distance constraints are built
 * on the new numbering, so they must follow that step. The reduced mesh is optional: when it is
 * unusable the record is still written, with flag 0x2 set and no transition data. A separate flood
 * fill from the locked vertices decides whether a mesh hangs together.
 */
#include "model/mdlcloth.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "gr/vertex.h"
#include "model/mdlfvf.h"
#include "model/mdlread.h"
#include "model/meshreduce/meshreduce.h"
#include "model/meshreduce/meshreduceadj.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Entry i of lengths belongs to pairs[2i] and pairs[2i + 1], so pairs is twice as long.
struct Constraints {
    std::vector<uint16_t> pairs;
    std::vector<float> lengths;
};

// The position is the first 12 bytes of a vertex; copying it out avoids any alignment demand on
// the byte array.
Coord3f PosOf(const std::vector<uint8_t>& verts, unsigned stride, unsigned i) {
    Coord3f p;
    std::memcpy(&p, verts.data() + size_t(i) * stride, 12);
    return p;
}

// The unique undirected edges of the mesh in order of first appearance (with the bending
// edges across each edge when asked), less those between two locked vertices.
bool BuildConstraints(const std::vector<uint8_t>& verts, unsigned stride, unsigned vertexCount,
                      const std::vector<uint16_t>& indices, bool bend, unsigned lockCount,
                      Constraints* out) {
    out->pairs.clear();
    out->lengths.clear();
    if (indices.empty())
        return true;
    MeshAdjacency adj;
    MeshBuildAdjacency(stride, vertexCount, verts.data(), unsigned(indices.size()), indices.data(),
                       0.1f, &adj);
    // The set only rejects repeats; the vector keeps the order, since walking an unordered set
    // would give no dependable output order.
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> edges;
    auto add = [&](uint32_t a, uint32_t b) {
        // The smaller index goes in the high half, so 2-5 and 5-2 both become 0x00020005 and count
        // as one edge.
        const uint32_t key = a < b ? a << 16 | b : b << 16 | a;
        if (seen.insert(key).second)
            edges.push_back(key);
    };
    for (size_t t = 0; t < indices.size() / 3; ++t) {
        const uint16_t* tri = &indices[3 * t];
        for (int k = 0; k < 3; ++k)
            add(tri[k], tri[(k + 1) % 3]);
        if (!bend)
            continue;
        for (int k = 0; k < 3; ++k) {
            // The neighbouring triangle across edge k of triangle t; a negative entry means there
            // is none.
            const int32_t n = adj.weldedAdjacency[unsigned(3 * t + k)];
            if (n < 0)
                continue;
            const uint16_t e0 = tri[k], e1 = tri[(k + 1) % 3];
            const uint16_t* other = &indices[3 * size_t(n)];
            auto holds = [&](uint16_t v) {
                return other[0] == v || other[1] == v || other[2] == v;
            };
            // The far corners are found below by excluding e0 and e1, which works only if the
            // neighbour uses these same two vertex indices.
            if (!holds(e0) || !holds(e1))
                continue;
            // The corners opposite the shared edge: for triangles 0, 1, 2 and 2, 1, 3 the shared
            // edge is 1-2, so c = 0 and f = 3. The second triangle finds the same pair again, and
            // the set drops it.
            uint16_t c = 0, f = 0;
            for (int j = 0; j < 3; ++j)
                if (tri[j] != e0 && tri[j] != e1) {
                    c = tri[j];
                    break;
                }
            for (int j = 0; j < 3; ++j)
                if (other[j] != e0 && other[j] != e1) {
                    f = other[j];
                    break;
                }
            // Two triangles over the same three vertices have the same far corner; adding it would
            // make a zero-length edge and refuse the whole cloth.
            if (c != f)
                add(c, f);
        }
    }
    for (uint32_t key : edges) {
        const uint32_t a = key >> 16, b = key & 0xFFFF;
        // Skipped before the length test, so two locked vertices at the same place do not cause a
        // refusal.
        if (a < lockCount && b < lockCount)
            continue;
        const Coord3f pa = PosOf(verts, stride, a), pb = PosOf(verts, stride, b);
        const float dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
        const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A zero-length or non-finite constraint cannot be simulated: the data is refused.
        if (!(dist > 1e-3f && dist < HUGE_VALF))
            return false;
        out->pairs.push_back(uint16_t(a));
        out->pairs.push_back(uint16_t(b));
        out->lengths.push_back(dist);
    }
    // The record stores this count in 16 bits, so a larger one is refused instead of being cut
    // short.
    return out->lengths.size() <= 0xFFFF;
}

// A zero size returns without touching data, which may then be null, as with an empty vector.
void Put(CArray<uint8_t>* out, const void* data, size_t bytes) {
    if (bytes)
        std::memcpy(out->Extend(unsigned(bytes)), data, bytes);
}
void Put16(CArray<uint8_t>* out, uint32_t v) {
    MdlStore16(out->Extend(2), uint16_t(v));
}
void Put32(CArray<uint8_t>* out, uint32_t v) {
    MdlStore32(out->Extend(4), v);
}
void PutF32(CArray<uint8_t>* out, float f) {
    MdlStoreF32(out->Extend(4), f);
}

// Expands the record at the reader's position. Every check that can fail comes before the first
// write, so a refused record appends nothing of its own.
bool ExpandOne(MdlReader* r, CArray<uint8_t>* output) {
    const uint8_t* h = r->Take(MDL_CLOTH_COMPACT_HEAD_BYTES);
    if (!h)
        return false;
    const uint32_t a = MdlLoad32(h), b = MdlLoad32(h + 4);
    uint8_t flags = h[12];
    const uint8_t bend = h[18], t = h[19];
    const uint32_t v = MdlLoad16(h + 20), p = MdlLoad32(h + 22), l = MdlLoad16(h + 26);
    const uint32_t q = h[28], n = MdlLoad16(h + 29);
    // The per-vertex words cover all vertices when flag 0x40 is set, otherwise only the locked
    // ones.
    const uint32_t m = (flags & 0x40) ? v : l;
    if (t > 8 || l > v || !v || !p || p % 3)
        return false;
    const unsigned stride = 12 + 8 * t;
    // The arrays lie in the record in this order. Each is taken only if the one before succeeded,
    // so testing the last pointer covers them all.
    const uint8_t* arrA = r->Take(a, 4);
    const uint8_t* arrB = arrA ? r->Take(b, 4) : nullptr;
    const uint8_t* words = arrB ? r->Take(m, 4) : nullptr;
    const uint8_t* vertBytes = words ? r->Take(v, stride) : nullptr;
    const uint8_t* idxBytes = vertBytes ? r->Take(p, 2) : nullptr;
    const uint8_t* qRecs = idxBytes ? r->Take(q, 36) : nullptr;
    const uint8_t* weightRecs = qRecs ? r->Take(n, 3) : nullptr;
    if (!weightRecs)
        return false;
    // With every vertex locked there is nothing to reduce, and flag 0x2 skips the transition mesh.
    if (v == l)
        flags |= 0x2;
    std::vector<uint8_t> verts(vertBytes, vertBytes + size_t(v) * stride);
    std::vector<uint16_t> indices(p);
    for (uint32_t i = 0; i < p; ++i) {
        indices[i] = MdlLoad16(idxBytes + 2 * i);
        // Checked before the indices reach the adjacency and reduction code or are used to address
        // vertices.
        if (indices[i] >= v)
            return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t wv = MdlLoad16(weightRecs + 3 * i);
        // Only free vertices may carry a weight; this also keeps the subtraction of l below from
        // wrapping.
        if (wv < l || wv >= v)
            return false;
    }
    std::vector<uint32_t> perVertex(m);
    for (uint32_t i = 0; i < m; ++i)
        perVertex[i] = MdlLoad32(words + 4 * i);
    // One weight per free vertex, zero where no record names it, or no array at all when there are
    // no weight records. A vertex named twice keeps the later value.
    std::vector<float> weights(n ? v - l : 0, 0.0f);

    std::vector<uint16_t> transition;
    std::vector<float> bary;
    std::vector<uint16_t> baryIdx;
    uint32_t w = 0;
    if (flags & 0x2) {
        // The stored byte maps 0..255 to 0..1, so 51 becomes 0.2.
        for (uint32_t i = 0; i < n; ++i)
            weights[MdlLoad16(weightRecs + 3 * i) - l] = float(weightRecs[3 * i + 2]) / 255.0f;
    } else {
        MeshAdjacency adj;
        MeshBuildAdjacency(stride, v, verts.data(), p, indices.data(), 0.1f, &adj);
        std::vector<uint16_t> locked(l);
        for (uint32_t i = 0; i < l; ++i)
            locked[i] = uint16_t(i);
        CArray<uint16_t> reduced;
        // The argument p / 6 is half the triangle count: 96 indices are 32 triangles, giving 16.
        MeshReduceToCount(GR_FVF_POSITION | GR_FVF_TEXCOORDS(t), v, verts.data(), p, indices.data(),
                          l, locked.data(), adj, p / 6, 100, 100, &reduced);
        // New order: locked in place, then the transition mesh's vertices, then the rest.
        std::vector<uint32_t> newOf(v, UINT32_MAX);
        // Free vertices are numbered from l upwards. With l = 2, v = 5 and a reduced mesh 0, 4, 1,
        // old vertex 4 becomes 2, and the remaining 2 and 3 become 3 and 4 in the order the index
        // list meets them.
        uint32_t next = l;
        for (uint32_t i = 0; i < l; ++i)
            newOf[i] = i;
        for (uint16_t x : reduced)
            if (newOf[x] == UINT32_MAX)
                newOf[x] = next++;
        for (uint16_t x : indices)
            if (newOf[x] == UINT32_MAX)
                newOf[x] = next++;
        if (next != v)
            return false; // a free vertex that no triangle uses
        std::vector<uint8_t> moved(verts.size());
        // From here the vertices, both index lists, the words and the weights must all move to the
        // new numbering together, or they would describe different vertices.
        for (uint32_t i = 0; i < v; ++i)
            std::memcpy(&moved[size_t(newOf[i]) * stride], &verts[size_t(i) * stride], stride);
        verts.swap(moved);
        for (uint16_t& x : indices)
            x = uint16_t(newOf[x]);
        for (uint16_t x : reduced)
            transition.push_back(uint16_t(newOf[x]));
        std::vector<uint32_t> words2(m);
        // Stays in range when only the locked vertices have words, because those keep their own
        // index.
        for (uint32_t i = 0; i < m; ++i)
            words2[newOf[i]] = perVertex[i];
        perVertex.swap(words2);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t wv = MdlLoad16(weightRecs + 3 * i);
            // A free vertex never gets a new index below l, so the slot is not negative.
            weights[newOf[wv] - l] = float(weightRecs[3 * i + 2]) / 255.0f;
        }
        // w ends one past the highest vertex the transition mesh uses; the vertices from w to v -
        // 1 are the dropped ones.
        for (uint16_t x : transition)
            if (uint32_t(x) + 1 > w)
                w = uint32_t(x) + 1;
        // Embed each dropped vertex in the nearest transition triangle.
        for (uint32_t x = w; x < v && !transition.empty(); ++x) {
            const Coord3f qp = PosOf(verts, stride, x);
            float best = std::numeric_limits<float>::infinity();
            // Stands if no triangle gives a comparable distance: all the weight on the first
            // corner of the first triangle.
            float bestB[3] = {1, 0, 0};
            const uint16_t* bestTri = &transition[0];
            for (size_t tr = 0; tr + 2 < transition.size(); tr += 3) {
                const Coord3f p0 = PosOf(verts, stride, transition[tr]);
                const Coord3f p1 = PosOf(verts, stride, transition[tr + 1]);
                const Coord3f p2 = PosOf(verts, stride, transition[tr + 2]);
                const float a0 = MdlTriangleArea(qp, p1, p2), a1 = MdlTriangleArea(qp, p2, p0),
                            a2 = MdlTriangleArea(qp, p0, p1);
                // Dividing by the total makes the three weights add up to 1. If the total is zero
                // they become NaN, the comparison with best is false, and the triangle is passed
                // over.
                const float area = a2 + (a0 + a1);
                const float b0 = a0 / area, b1 = a1 / area, b2 = a2 / area;
                const float px = b0 * p0.x + b1 * p1.x + b2 * p2.x;
                const float py = b0 * p0.y + b1 * p1.y + b2 * p2.y;
                const float pz = b0 * p0.z + b1 * p1.z + b2 * p2.z;
                // The squared distance from the vertex to the point its weights reproduce. It is
                // near zero when the vertex lies in the triangle, and on a tie the earlier
                // triangle stays.
                const float d = (px - qp.x) * (px - qp.x) + (py - qp.y) * (py - qp.y) +
                                (pz - qp.z) * (pz - qp.z);
                if (d < best) {
                    best = d;
                    bestB[0] = b0;
                    bestB[1] = b1;
                    bestB[2] = b2;
                    bestTri = &transition[tr];
                }
            }
            bary.insert(bary.end(), bestB, bestB + 3);
            baryIdx.insert(baryIdx.end(), bestTri, bestTri + 3);
        }
    }

    Constraints full, trans;
    // A bad constraint in the full mesh refuses the record, while one in the transition mesh only
    // drops that mesh.
    if (!BuildConstraints(verts, stride, v, indices, bend != 0, l, &full))
        return false;
    if (!(flags & 0x2)) {
        // Passing w as the vertex count is enough, since the transition mesh uses no index beyond
        // it.
        bool ok = !transition.empty() &&
                  BuildConstraints(verts, stride, w, transition, bend != 0, l, &trans) &&
                  MdlClothValidate(w, unsigned(transition.size()), transition.data(), l);
        if (!ok) {
            // Everything derived from the transition mesh goes together, and flag 0x2 tells a
            // reader that no embedding follows. The new vertex order can stay, because all the
            // arrays already follow it.
            transition.clear();
            trans = {};
            bary.clear();
            baryIdx.clear();
            w = 0;
            flags |= 0x2;
        }
    }

    // The full header takes 46 bytes against 31: the lock count and q widen to 32 bits, the weight
    // count replaces n, and two constraint counts, w and the transition index count are added.
    Put32(output, a);
    Put32(output, b);
    Put32(output, MdlLoad32(h + 8));
    output->Add(flags);
    Put(output, h + 13, 5);
    output->Add(bend);
    output->Add(t);
    Put16(output, v);
    Put32(output, p);
    Put32(output, l);
    Put32(output, q);
    Put16(output, uint32_t(weights.size()));
    Put16(output, uint32_t(full.lengths.size()));
    Put16(output, uint32_t(trans.lengths.size()));
    Put16(output, w);
    Put32(output, uint32_t(transition.size()));
    // The arrays carry no sizes of their own; a reader derives them from the header, so this order
    // is part of the format.
    Put(output, arrA, size_t(a) * 4);
    Put(output, arrB, size_t(b) * 4);
    for (uint32_t x : perVertex)
        Put32(output, x);
    Put(output, verts.data(), verts.size());
    for (uint16_t x : indices)
        Put16(output, x);
    Put(output, qRecs, size_t(q) * 36);
    for (float x : weights)
        PutF32(output, x);
    for (const Constraints* c : {&full, &trans}) {
        for (uint16_t x : c->pairs)
            Put16(output, x);
        for (float x : c->lengths)
            PutF32(output, x);
    }
    for (uint16_t x : transition)
        Put16(output, x);
    // Three weights and three indices for each vertex from w to v - 1, with no stored count; flag
    // 0x2 means there are none.
    for (float x : bary)
        PutF32(output, x);
    for (uint16_t x : baryIdx)
        Put16(output, x);
    return true;
}

} // namespace

int MdlDecompExpandCloths(const uint8_t* data, uint32_t bytes, uint32_t clothCount,
                          CArray<uint8_t>* output) {
    MdlReader r(data, bytes);
    // Rejects a count whose headers alone could not fit before any record is expanded.
    if (!r.Has(clothCount, MDL_CLOTH_COMPACT_HEAD_BYTES))
        return 0;
    for (uint32_t i = 0; i < clothCount; ++i)
        if (!ExpandOne(&r, output))
            return 0;
    // Leftover bytes count as failure too. Records expanded before a failure remain in output, so
    // the caller must go by the result.
    return r.AtEnd() ? 1 : 0;
}

// Flood fills along edges from each locked vertex and fails if an edge is never reached. An index
// out of range or a locked vertex in no triangle fails as well.
int MdlClothValidate(unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                     unsigned lockCount) {
    if (!indexCount || !indices || indexCount % 3 || !lockCount)
        return 0;
    // Sized by the larger count so that the loop over the locked vertices stays in range.
    std::vector<uint8_t> present(vertexCount > lockCount ? vertexCount : lockCount, 0);
    for (unsigned i = 0; i < indexCount; ++i) {
        if (indices[i] >= present.size())
            return 0;
        present[indices[i]] = 1;
    }
    for (unsigned i = 0; i < lockCount; ++i)
        if (!present[i])
            return 0;
    struct EdgeRec {
        uint16_t a, b;
        bool marked;
    };
    std::vector<EdgeRec> edges;
    std::unordered_map<uint32_t, uint32_t> byKey;
    std::vector<std::vector<uint32_t>> ofVertex(present.size());
    for (unsigned t = 0; t + 2 < indexCount; t += 3)
        for (int k = 0; k < 3; ++k) {
            const uint16_t a = indices[t + k], b = indices[t + (k + 1) % 3];
            const uint32_t key = a < b ? uint32_t(a) << 16 | b : uint32_t(b) << 16 | a;
            // An edge shared by two triangles is recorded once, under its order-free key.
            if (byKey.emplace(key, uint32_t(edges.size())).second) {
                ofVertex[a].push_back(uint32_t(edges.size()));
                ofVertex[b].push_back(uint32_t(edges.size()));
                edges.push_back({a, b, false});
            }
        }
    std::vector<uint8_t> visited(present.size(), 0);
    std::vector<uint32_t> stack;
    // The visited marks carry over between starting vertices, so each connected part is walked
    // only once.
    for (unsigned lv = 0; lv < lockCount; ++lv) {
        stack.push_back(lv);
        while (!stack.empty()) {
            const uint32_t x = stack.back();
            stack.pop_back();
            // A vertex can be pushed once per edge leading to it; only the first visit counts.
            if (visited[x])
                continue;
            visited[x] = 1;
            for (uint32_t e : ofVertex[x]) {
                if (edges[e].marked)
                    continue;
                edges[e].marked = true;
                stack.push_back(edges[e].a == x ? edges[e].b : edges[e].a);
            }
        }
    }
    // The first unreached edge in triangle order is the one reported.
    for (const EdgeRec& e : edges)
        if (!e.marked) {
            LogMsg(LOG_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.",
                   unsigned(e.a), unsigned(e.b));
            return 0;
        }
    return 1;
}
