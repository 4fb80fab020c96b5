// Chunk level of detail: which boxes of a chunk are split for the camera, a triangulation of the
// leaf boxes without T-junctions inside the chunk or across its sides, and the index list.
//
// The triangulation lives in the split set's triangle bitmap over the chunk's triangle bintree
// (bit t: triangle t is split). Splitting a triangle splits the triangle across its hypotenuse
// too; across a chunk side that partner belongs to the neighbour, so it is recorded in the
// chunk's side list and sent to the neighbour after all triangulations of the pass.
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "map/terrain/trn_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct TrnLodState {
    float detailReciprocal = 1.0f;
};
TrnLodState s_trnLod;

constexpr uint8_t TRN_SIDE_BIT[TRN_DIRECTIONS] = {1, 2, 4, 8};

float TrnMetric(const float p[3], const float camera[3], float k) {
    const float dx = p[0] - camera[0], dy = p[1] - camera[1], dz = p[2] - camera[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The table root, like the reciprocals: the split sizes follow its steps.
    return (MathSqrt(d2) + 1e-13f * (d2 * d2)) * k;
}

void TrnSetTriangleSplit(TrnBoxTree* tree, uint32_t t) {
    tree->map[TRN_TRIANGLE_MAP_AT + t / 8] |= uint8_t(1u << (t % 8));
}

// The neighbour's chunk coordinate in a direction, false on the grid's edge.
bool TrnNeighbourCoord(const MapTerrain* t, Coord2u c, uint32_t d, Coord2u* out) {
    const Coord2u dims = t->runtime->grid.dims;
    switch (d) {
    case TRN_LEFT:
        if (!c.x)
            return false;
        *out = Coord2u{c.x - 1, c.y};
        return true;
    case TRN_RIGHT:
        if (c.x + 1 >= dims.x)
            return false;
        *out = Coord2u{c.x + 1, c.y};
        return true;
    case TRN_TOP:
        if (!c.y)
            return false;
        *out = Coord2u{c.x, c.y - 1};
        return true;
    default:
        ASSERTMSG(d < TRN_DIRECTIONS, "direction < DIRECTIONS");
        if (c.y + 1 >= dims.y)
            return false;
        *out = Coord2u{c.x, c.y + 1};
        return true;
    }
}

TrnChunk* TrnBuiltNeighbour(const MapTerrain* t, const TrnChunk* c, uint32_t d) {
    Coord2u n;
    if (!TrnNeighbourCoord(t, c->coord, d, &n))
        return nullptr;
    TrnChunk* chunk = TrnGridGet(&t->runtime->grid, n);
    return chunk && chunk->IsBuilt() ? chunk : nullptr;
}

void TrnSplitTriangle(MapTerrain* t, TrnChunk* c, uint32_t tri);

void TrnMakePresent(MapTerrain* t, TrnChunk* c, uint32_t tri) {
    if (!TrnTriangleIsPresent(&c->Current(), tri))
        TrnSplitTriangle(t, c, TrnTriangleParent(tri));
}

void TrnSplitTriangle(MapTerrain* t, TrnChunk* c, uint32_t tri) {
    TrnBoxTree* tree = &c->Current();
    if (TrnTriangleIsSplit(tree, tri))
        return;
    ASSERTMSG(tri < TRN_TRIANGLES / 2 - 1, "triangle has children");
    TrnMakePresent(t, c, tri);
    TrnSetTriangleSplit(tree, tri);
    const TrnTables& tables = TrnGetTables();
    const uint32_t partner = tables.triangle[tri].neighbour;
    const uint32_t side = TrnTriangleBorderSide(tri);
    if (side == TRN_DIRECTIONS) {
        TrnSplitTriangle(t, c, partner);
        return;
    }
    Coord2u across;
    if (!TrnNeighbourCoord(t, c->coord, side, &across))
        return; // the grid's edge: nothing to match
    c->side[side].Add(uint16_t(partner));
    if (TrnChunk* n = TrnGridGet(&t->runtime->grid, across); n && n->IsBuilt())
        n->edge |= TRN_SIDE_BIT[side ^ 1];
    if (!(c->splitsToBeSent & TRN_SIDE_BIT[side])) {
        c->splitsToBeSent |= TRN_SIDE_BIT[side];
        t->runtime->update.edges.Add(TrnEdge{c->coord.x, c->coord.y, side});
    }
}

void TrnEmit(const TrnBoxTree* tree, uint32_t tri, CArray<uint16_t>* out) {
    const TrnTables& tables = TrnGetTables();
    if (TrnTriangleIsSplit(tree, tri)) {
        TrnEmit(tree, 2 * tri + 2, out);
        TrnEmit(tree, 2 * tri + 3, out);
        return;
    }
    out->AddArray(tables.triangle[tri].vertex, 3);
}

} // namespace

float TrnDetailReciprocal() {
    return s_trnLod.detailReciprocal;
}

void TerrainSetDetailFactor(MapTerrain* terrain, float factor) {
    if (!(factor >= 0.1f))
        factor = 0.1f;
    s_trnLod.detailReciprocal = MathRecip(factor);
    if (terrain) {
        ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
        terrain->runtime->update.flags |= TRN_UPDATE_CAMERA_MOVED;
    }
}

TrnSplitResult TerrainComputeSplits(TrnChunk* c, const float camera[3]) {
    const TrnTables& tables = TrnGetTables();
    const float k = MathRecip(s_trnLod.detailReciprocal * 5000.0f);
    const float x1 = c->x0 + TRN_CHUNK_EXTENT, y1 = c->top - TRN_CHUNK_EXTENT;
    const float p00[3] = {c->x0, c->top, c->corner[0]};
    const float p10[3] = {x1, c->top, c->corner[1]};
    const float p11[3] = {x1, y1, c->corner[3]};
    const float p01[3] = {c->x0, y1, c->corner[2]};
    const float m00 = TrnMetric(p00, camera, k), m10 = TrnMetric(p10, camera, k);
    const float m11 = TrnMetric(p11, camera, k), m01 = TrnMetric(p01, camera, k);

    TrnBoxTree* cur = &c->Current();
    const TrnBoxTree* prev = &c->Previous();
    // The leaf list moved to the previous set with the copy before this.
    cur->count = 1;
    cur->signature = 0;
    std::memset(cur->map, 0, TRN_TRIANGLE_MAP_AT);
    cur->map[0] = 255;
    TrnSplitResult result{0, false};

    uint16_t stack[TRN_SPLIT_BOXES];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        const uint32_t i = stack[--top];
        const TrnBoxInfo& box = tables.box[i];
        const uint32_t s = box.side;
        ASSERTMSG(s >= 2, "boxSize >= 2");
        const float u = float(box.x) / 32.0f, v = float(box.y) / 32.0f;
        const float mt = m00 + u * (m10 - m00);
        const float mb = m01 + u * (m11 - m01);
        const float m = mt + v * (mb - mt);
        // Outside data can make the metric NaN or huge: both count as far away. From 16 on
        // every n asks for at least the whole chunk, so 64 stands for all of them and keeps the
        // power-of-two search below from overflowing.
        const float scaled = m * 0.6666667f;
        const uint32_t n = scaled >= 0 && scaled < 64.0f ? uint32_t(scaled) : 64;
        uint32_t w = 1;
        while (w * 2 <= 2 * n + 1)
            w *= 2;
        if (w > s)
            w = s;
        if (w < s) {
            uint32_t j = i;
            for (uint32_t size = s; size > w; size /= 2)
                j = 4 * j + 1;
            while (w < s) {
                const uint32_t parent = (j - 1) / 4;
                const int e = c->error[parent];
                bool flat = true;
                for (uint32_t q = 0; q < 4; ++q) {
                    const int sibling = w == 1 ? 0 : c->error[j + q];
                    flat = flat && e - sibling >= 0 && e - sibling <= 6;
                }
                if (!flat)
                    break;
                w *= 2;
                j = parent;
            }
        }
        if (w == s && c->error[i] > 40)
            w = s / 2;
        if (w < s) {
            if (!TrnBoxTreeIsSplit(cur, i)) {
                TrnBoxTreeSplit(cur, i);
                if (!TrnBoxTreeIsSplit(prev, i))
                    result.edgeMask |= box.borderMask;
            }
            if (s > 2)
                for (uint32_t q = 4; q > 0; --q)
                    stack[top++] = uint16_t(4 * i + q);
        } else if (TrnBoxTreeIsSplit(prev, i)) {
            result.edgeMask |= box.borderMask;
        }
    }
    result.changed = cur->count != prev->count || cur->signature != prev->signature;
    return result;
}

void TerrainPredecimateChunk(MapTerrain* t, TrnChunk* c, const float camera[3]) {
    TrnChainBuffer* chain = &t->runtime->grid.chain;
    TrnBoxTreeCopy(&c->Previous(), &c->Current(), chain);
    TrnSplitResult r;
    if (c->Test(CHUNK_FLAG_FULL_DETAIL)) {
        const uint32_t before = c->Previous().signature;
        TrnBoxTreeSetFull(&c->Current());
        r.changed = c->Current().signature != before;
        r.edgeMask = r.changed ? 15 : 0;
    } else {
        r = TerrainComputeSplits(c, camera);
    }
    if (c->Test(CHUNK_FLAG_NEW_GEOSET)) {
        c->flags &= ~CHUNK_FLAG_NEW_GEOSET;
        r.changed = true;
    }
    if (c->Test(CHUNK_FLAG_UNTRIANGULATED))
        r.edgeMask = 15;
    TrnUpdateState& u = t->runtime->update;
    if (r.changed) {
        c->active = c->current ^ 1;
        TrnAddToList(c, CHUNK_FLAG_AWAITING_TRIANGULATION, &u.triangulation);
    } else {
        TrnBoxTreeCopy(&c->Current(), &c->Previous(), chain);
        c->active = c->current;
    }
    for (uint32_t d = 0; d < TRN_DIRECTIONS; ++d)
        if (r.edgeMask & TRN_SIDE_BIT[d])
            if (TrnChunk* n = TrnBuiltNeighbour(t, c, d))
                TrnAddToList(n, CHUNK_FLAG_AWAITING_TRIANGULATION, &u.triangulation);
}

void TerrainTriangulateChunk(MapTerrain* t, TrnChunk* c) {
    ASSERTMSG(c->Test(CHUNK_FLAG_AWAITING_TRIANGULATION),
              "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    TrnChainBuffer* chain = &t->runtime->grid.chain;
    TrnBoxTree* tree = &c->Current();
    TrnBoxTreeBuildLeafList(tree, chain);
    CArray<uint16_t> old[TRN_DIRECTIONS];
    for (uint32_t d = 0; d < TRN_DIRECTIONS; ++d) {
        old[d].AddArray(c->side[d].Ptr(), c->side[d].Count());
        c->side[d].Clear();
        if (TrnChunk* n = TrnBuiltNeighbour(t, c, d))
            n->edge &= uint8_t(~TRN_SIDE_BIT[d ^ 1]);
    }
    std::memset(tree->map + TRN_TRIANGLE_MAP_AT, 0, TRN_BOX_MAP_BYTES - TRN_TRIANGLE_MAP_AT);
    CArray<uint16_t> leaves;
    TrnBoxTreeGetLeaves(tree, chain, &leaves);
    const TrnTables& tables = TrnGetTables();
    for (uint16_t b : leaves)
        for (uint16_t tri : tables.box[b].triangle)
            TrnMakePresent(t, c, tri);
    TrnUpdateState& u = t->runtime->update;
    for (uint32_t d = 0; d < TRN_DIRECTIONS; ++d) {
        TrnChunk* n = TrnBuiltNeighbour(t, c, d);
        if (!n)
            continue;
        // A neighbour that holds splits for this chunk sends them again once every chunk of
        // the pass is triangulated.
        if (n->side[d ^ 1].Count() && !(n->splitsToBeSent & TRN_SIDE_BIT[d ^ 1])) {
            n->splitsToBeSent |= TRN_SIDE_BIT[d ^ 1];
            u.edges.Add(TrnEdge{n->coord.x, n->coord.y, d ^ 1});
        }
        if (n->Test(CHUNK_FLAG_AWAITING_TRIANGULATION))
            continue;
        // A neighbour that relied on splits which are gone is triangulated again.
        bool lost = c->side[d].Count() < old[d].Count();
        for (uint32_t i = 0; !lost && i < old[d].Count(); ++i)
            lost = std::find(c->side[d].begin(), c->side[d].end(), old[d][i]) == c->side[d].end();
        if (lost)
            TrnAddToList(n, CHUNK_FLAG_AWAITING_TRIANGULATION, &u.triangulation);
    }
    c->flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED);
    c->active = c->current;
    TrnBoxTree* prev = &c->Previous();
    if (prev->chain) {
        TrnChainRelease(chain, prev->chain);
        prev->chain = 0;
        prev->leafCount = 0;
    }
}

void TerrainSendSplits(MapTerrain* t, TrnChunk* sender, uint32_t direction) {
    ASSERTMSG(direction < TRN_DIRECTIONS, "direction < DIRECTIONS");
    sender->splitsToBeSent &= uint8_t(~TRN_SIDE_BIT[direction]);
    TrnChunk* receiver = TrnBuiltNeighbour(t, sender, direction);
    if (!receiver)
        return;
    // The receiver's splits may append to the sender's list (they echo back): walk a copy.
    CArray<uint16_t> list;
    list.AddArray(sender->side[direction].Ptr(), sender->side[direction].Count());
    for (uint16_t tri : list)
        TrnSplitTriangle(t, receiver, tri);
}

void TerrainModelChunk(TrnChunk* c) {
    ASSERTMSG(c->Test(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    ASSERTMSG(!c->indices, "!m_indexBuffer.indices");
    c->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    if (c->Test(CHUNK_FLAG_HIGH_DETAIL)) {
        c->indexCount = TRN_HIGH_INDICES;
        return;
    }
    const TrnTables& tables = TrnGetTables();
    const TrnBoxTree* tree = &c->Current();
    // Leaf boxes in path order, each box's triangles depth first.
    CArray<uint16_t> out(1024);
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        const uint32_t b = stack[--top];
        if (TrnBoxTreeIsSplit(tree, b)) {
            uint32_t order[4];
            uint32_t child = 4 * b + 1 + tables.box[b].entry;
            for (uint32_t i = 0; i < 4; ++i) {
                order[i] = child;
                child = tables.box[child].successor;
            }
            for (uint32_t i = 4; i > 0; --i)
                stack[top++] = uint16_t(order[i - 1]);
            continue;
        }
        for (uint16_t tri : tables.box[b].triangle)
            TrnEmit(tree, tri, &out);
    }
    uint16_t highest = 0;
    for (uint16_t i : out)
        highest = i > highest ? i : highest;
    c->indices = new uint16_t[out.Count() ? out.Count() : 1];
    std::memcpy(c->indices, out.Ptr(), out.Bytes());
    c->indexCount = out.Count();
    c->verticesUsed = out.Count() ? highest + 1u : 1u;
}
