// Static box and triangle tables of a chunk, the chain elements that hold leaf lists, and the
// box trees.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/terrain/trn_local.h"

#include <cstring>

namespace {

// The one shared instance, filled by TerrainInit. TrnTriangleBorderSide and TrnCollectLeaves read
// it directly without testing built, so TerrainInit must have run before either is reached.
TrnTables s_trnTables;

// Adds up the box counts of the coarser levels, 1 + 4 + 16 and so on. Level 2 gives (16 - 1) / 3 =
// 5, so its 16 boxes are 5 to 20.
constexpr uint32_t TrnLevelFirst(uint32_t level) {
    return ((1u << (2 * level)) - 1) / 3;
}

// The child number at (cx, cy) inside its parent: 0 top-left, 1 top-right, 2 bottom-left.
constexpr uint32_t TrnChildAt(uint32_t cx, uint32_t cy) {
    return cy * 2 + cx;
}

// Derives each box from its parent. Box b has parent (b - 1) / 4 and children 4b + 1 to 4b + 4, so
// going up in index guarantees that the parent is complete before it is read.
void TrnBuildBoxes(TrnTables* t) {
    TrnBoxInfo& root = t->box[0];
    root = TrnBoxInfo{};
    root.side = 32;
    root.borderMask = 15;
    for (uint32_t b = 1; b < TRN_BOXES; ++b) {
        const uint32_t p = (b - 1) / 4, k = (b - 1) % 4;
        const TrnBoxInfo& pb = t->box[p];
        TrnBoxInfo& box = t->box[b];
        box = TrnBoxInfo{};
        const uint32_t m = pb.side / 2u;
        box.side = uint8_t(m);
        box.level = uint8_t(pb.level + 1);
        box.x = uint8_t(pb.x + (k & 1) * m);
        box.y = uint8_t(pb.y + (k >> 1) * m);
        // A box of side m covers 4 * m * m consecutive values, so siblings are spaced by that
        // amount. Box 4 (k = 3, m = 16) starts at 3 * 1024 = 3072.
        box.morton = uint16_t(pb.morton + k * m * m * 4);
        // Finds a neighbour under another parent: the parent's neighbour in that direction, then
        // its child on the facing side. With 0 as the root's neighbours, box 1 gets child(0, 1) =
        // 2 on its left, so neighbours wrap round to the opposite side of the chunk.
        auto child = [](uint32_t parent, uint32_t n) { return uint16_t(4 * parent + 1 + n); };
        // Bits 1, 2, 4 and 8 stand for the left, right, top and bottom chunk edge. A child keeps
        // only the bits of its two outer sides, so a bit survives only while the box still touches
        // that edge.
        const uint8_t pm = pb.borderMask;
        switch (k) {
        case 0:
            box.neighbour[TRN_LEFT] = child(pb.neighbour[TRN_LEFT], 1);
            box.neighbour[TRN_RIGHT] = uint16_t(b + 1);
            box.neighbour[TRN_TOP] = child(pb.neighbour[TRN_TOP], 2);
            box.neighbour[TRN_BOTTOM] = uint16_t(b + 2);
            box.borderMask = pm & 5;
            break;
        case 1:
            box.neighbour[TRN_LEFT] = uint16_t(b - 1);
            box.neighbour[TRN_RIGHT] = child(pb.neighbour[TRN_RIGHT], 0);
            box.neighbour[TRN_TOP] = child(pb.neighbour[TRN_TOP], 3);
            box.neighbour[TRN_BOTTOM] = uint16_t(b + 2);
            box.borderMask = pm & 6;
            break;
        case 2:
            box.neighbour[TRN_LEFT] = child(pb.neighbour[TRN_LEFT], 3);
            box.neighbour[TRN_RIGHT] = uint16_t(b + 1);
            box.neighbour[TRN_TOP] = uint16_t(b - 2);
            box.neighbour[TRN_BOTTOM] = child(pb.neighbour[TRN_BOTTOM], 0);
            box.borderMask = pm & 9;
            break;
        default:
            box.neighbour[TRN_LEFT] = uint16_t(b - 1);
            box.neighbour[TRN_RIGHT] = child(pb.neighbour[TRN_RIGHT], 2);
            box.neighbour[TRN_TOP] = uint16_t(b - 2);
            box.neighbour[TRN_BOTTOM] = child(pb.neighbour[TRN_BOTTOM], 1);
            box.borderMask = pm & 10;
            break;
        }
    }
}

// Closed paths through each level in which consecutive boxes share an edge; each box's
// children are visited along a U from its entry child to the child facing its successor.
void TrnBuildLodTables(TrnTables* t) {
    t->box[0].entry = 0;
    const uint16_t level1[4] = {2, 4, 1, 3}; // successors of boxes 1..4
    const uint8_t entry1[4] = {2, 2, 1, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        t->box[1 + i].successor = level1[i];
        t->box[1 + i].entry = entry1[i];
    }
    // Each pass reads the finished path of one level and writes the successors of the next finer
    // one, so levels must go from coarse to fine.
    for (uint32_t level = 1; level < 5; ++level) {
        const uint32_t count = 1u << (2 * level);
        uint32_t b = TrnLevelFirst(level);
        // The walk starts from this entry and finally writes the first box's entry again. Each box
        // and each crossing flips one bit of the child number, so it comes back as 2 and the path
        // closes.
        t->box[b].entry = 2;
        for (uint32_t n = 0; n < count; ++n) {
            TrnBoxInfo& box = t->box[b];
            const uint32_t s = box.successor;
            const TrnBoxInfo& next = t->box[s];
            const uint32_t e = box.entry;
            const bool horizontal = next.y == box.y;
            uint32_t end;
            if (horizontal) {
                const uint32_t wantX = next.x > box.x ? 1 : 0;
                // The end child must touch the side shared with the next box and be a direct
                // neighbour of the entry child. If the entry already lies on that side, the step
                // runs along it, otherwise across. Box 1 with entry 2 and box 2 to its right gives
                // end 3.
                end = (e & 1) == wantX ? e ^ 2 : e ^ 1;
            } else {
                const uint32_t wantY = next.y > box.y ? 1 : 0;
                end = (e >> 1) == wantY ? e ^ 1 : e ^ 2;
            }
            // The remaining two children are put between entry and end to form the U. For entry 2
            // and end 3 the order is 2, 0, 1, 3.
            const uint32_t other = end == (e ^ 1) ? e ^ 2 : e ^ 1;
            const uint32_t diagonal = e ^ 3;
            const uint32_t first = 4 * b + 1;
            t->box[first + e].successor = uint16_t(first + other);
            t->box[first + other].successor = uint16_t(first + diagonal);
            t->box[first + diagonal].successor = uint16_t(first + end);
            // Crossing the shared edge flips only the x bit or only the y bit, which names the
            // touching child of the next box. From box 1 to box 2, end 3 becomes child 2, so box 8
            // leads to box 11.
            t->box[first + end].successor = uint16_t(4 * s + 1 + (end ^ (horizontal ? 1 : 2)));
            t->box[s].entry = uint8_t(end ^ (horizontal ? 1 : 2));
            b = s;
        }
    }
}

struct TrnPoint {
    uint8_t x, y;
};

// Halves two root triangles repeatedly at the midpoint of the longest edge. Vertex 0 is the
// right-angle corner and vertices 1 and 2 span the longest edge; neighbour is the triangle across
// that edge. Needs the boxes built first, because it stores triangle numbers in them.
void TrnBuildTriangles(TrnTables* t) {
    static TrnPoint s_pos[TRN_TRIANGLES][3];
    const TrnPoint roots[5] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}};
    const uint16_t rootTriangles[2][3] = {{1, 2, 0}, {3, 0, 2}};
    const uint8_t orientations[8][2] = {{4, 5}, {6, 7}, {7, 4}, {5, 6},
                                        {0, 2}, {3, 0}, {1, 3}, {2, 1}};
    for (uint32_t i = 0; i < 2; ++i) {
        TrnTriangleInfo& tri = t->triangle[i];
        tri = TrnTriangleInfo{};
        for (uint32_t v = 0; v < 3; ++v)
            s_pos[i][v] = roots[rootTriangles[i][v]];
        tri.neighbour = uint16_t(i ^ 1);
        tri.orientation = uint8_t(i);
        tri.border = 1;
        tri.side = 32;
    }
    for (uint32_t i = 2; i < TRN_TRIANGLES; ++i) {
        const uint32_t p = TrnTriangleParent(i);
        const uint32_t c = i & 1; // 0 for the first child
        TrnTriangleInfo& tri = t->triangle[i];
        const TrnTriangleInfo& pt = t->triangle[p];
        tri = TrnTriangleInfo{};
        tri.depth = uint8_t(pt.depth + 1);
        const TrnPoint r = s_pos[p][0], a = s_pos[p][1], b = s_pos[p][2];
        const TrnPoint m{uint8_t((a.x + b.x) / 2), uint8_t((a.y + b.y) / 2)};
        const bool even = (tri.depth % 2) == 0;
        // Both shapes keep the parent's winding. Switching the order with depth places the second
        // child of one triangle next to the first child of its sibling, which the i - 1 and i + 1
        // neighbour rules below depend on.
        const bool firstShape = even ? c == 0 : c == 1; // (m, r, a) or (m, b, r)
        s_pos[i][0] = m;
        s_pos[i][1] = firstShape ? r : b;
        s_pos[i][2] = firstShape ? a : r;
        tri.orientation = orientations[pt.orientation][c];
        tri.side = uint8_t(tri.depth < 2 ? 32 : 32 >> (tri.depth / 2));
        if (i < 6) {
            // The four triangles around the centre have their longest edges on the chunk's sides,
            // so they pair with the opposite side: left 2 with right 4, top 3 with bottom 5.
            const uint16_t given[4] = {4, 5, 2, 3};
            tri.neighbour = given[i - 2];
            tri.border = 1;
            continue;
        }
        const uint32_t g = TrnTriangleParent(p);
        // The grandchildren of g are 4g + 6 to 4g + 9. The middle two share an edge inside g; the
        // outer two meet the outer grandchildren of g's neighbour. For g = 0, triangle 9 gets 4 *
        // 1 + 6 = 10.
        const bool tEven = (i % 2) == 0, pEven = (p % 2) == 0;
        if (tEven && pEven)
            tri.neighbour = uint16_t(4 * t->triangle[g].neighbour + 9);
        else if (tEven)
            tri.neighbour = uint16_t(i - 1);
        else if (pEven)
            tri.neighbour = uint16_t(i + 1);
        else
            tri.neighbour = uint16_t(4 * t->triangle[g].neighbour + 6);
        // At odd depths the inner pair's longest edge lies inside the chunk, which clears the
        // flag. Even depths only pass the parent's flag on, since there a leg, not the longest
        // edge, may touch the chunk side.
        tri.border = (tEven != pEven && !even) ? 0 : pt.border;
    }
    // Vertex numbers: the five root vertices, then each new midpoint in triangle order.
    std::memset(t->vertexAt, 0xFF, sizeof t->vertexAt);
    uint16_t next = 0;
    for (const TrnPoint& p : roots) {
        t->vertexAt[p.y * 33 + p.x] = next;
        t->vertexX[next] = p.x;
        t->vertexY[next] = p.y;
        ++next;
    }
    // Starts at 6 because triangles 2 to 5 all have the centre as midpoint, already numbered as a
    // root vertex. Two triangles sharing a longest edge yield the same midpoint, hence the 0xFFFF
    // test.
    for (uint32_t i = 6; i < TRN_TRIANGLES; ++i) {
        const TrnPoint m = s_pos[i][0];
        uint16_t& at = t->vertexAt[m.y * 33 + m.x];
        if (at == 0xFFFF) {
            at = next;
            t->vertexX[next] = m.x;
            t->vertexY[next] = m.y;
            ++next;
        }
    }
    ASSERTMSG(next == TRN_VERTICES, "every grid point numbered once");
    for (uint32_t i = 0; i < TRN_TRIANGLES; ++i)
        for (uint32_t v = 0; v < 3; ++v)
            t->triangle[i].vertex[v] = t->vertexAt[s_pos[i][v].y * 33 + s_pos[i][v].x];
    // Origins of the boxes the triangles belong to, and each box's two triangles.
    for (uint32_t i = 0; i < TRN_TRIANGLES; ++i) {
        TrnTriangleInfo& tri = t->triangle[i];
        // Odd depths are halves of a box triangle and take the parent's origin, already set
        // because parents have lower numbers. Even depths have axis-aligned legs, so their
        // smallest coordinates are the box corner.
        if (tri.depth % 2) {
            tri.originX = t->triangle[TrnTriangleParent(i)].originX;
            tri.originY = t->triangle[TrnTriangleParent(i)].originY;
            continue;
        }
        uint8_t x = 32, y = 32;
        for (const TrnPoint& p : s_pos[i]) {
            x = p.x < x ? p.x : x;
            y = p.y < y ? p.y : y;
        }
        tri.originX = x;
        tri.originY = y;
        const uint32_t level = tri.depth / 2u, side = 32u >> level;
        // Example: (8, 16) at level 2 takes child 2, then child 1, so the index is 2 * 4 + 1 = 9
        // and the box is 5 + 9 = 14.
        const uint32_t box = TrnLevelFirst(level) + [&] {
            // Index of the box at (x, y) within its level: follow the child numbers down.
            uint32_t index = 0;
            for (uint32_t l = 0; l < level; ++l) {
                const uint32_t half = 16u >> l;
                index = index * 4 + TrnChildAt((x / half) & 1, (y / half) & 1);
            }
            return index;
        }();
        (void)side;
        // Whichever way the diagonal runs, one triangle has a leg on the box's left side and so
        // two vertices there; it goes to slot 0, the other to slot 1.
        uint32_t onLeft = 0;
        for (const TrnPoint& p : s_pos[i])
            onLeft += p.x == x;
        TrnBoxInfo& b = t->box[box];
        b.triangle[onLeft == 2 ? 0 : 1] = uint16_t(i);
    }
    for (uint32_t i = 0; i < TRN_SIDE_SAMPLES; ++i) {
        // Maps sample 0 to 1/2048, sample 16 to 0.5 and sample 32 to 2047/2048, keeping both ends
        // just inside 0 to 1.
        const float t0 = 1.0f / 2048.0f, t32 = 2047.0f / 2048.0f;
        float f = 0;
        for (uint32_t s = 0; s < i; ++s)
            f += 0.03125f;
        t->lightmap[i] = t0 + f * (t32 - t0);
    }
}

} // namespace

// Box indices inside a level are not the Morton rank: a level's boxes are numbered through
// their parents (4p + 1 + k), which is what the child-number walk above reproduces.

const TrnTables& TrnGetTables() {
    if (!s_trnTables.built) // interactive thread only, like every terrain call
        TerrainInit();
    return s_trnTables;
}

void TerrainInit() {
    if (s_trnTables.built)
        return;
    // The boxes come first: that step resets every box record, which would wipe the path and
    // triangle fields, and the later steps read its positions.
    TrnBuildBoxes(&s_trnTables);
    TrnBuildLodTables(&s_trnTables);
    TrnBuildTriangles(&s_trnTables);
    s_trnTables.built = true;
}

// Tests whether the longest edge, vertices 1 to 2, lies on a chunk side, and returns
// TRN_DIRECTIONS if not. Triangle 2 runs from (0, 32) to (0, 0) and gives TRN_LEFT.
uint32_t TrnTriangleBorderSide(uint32_t triangle) {
    const TrnTables& t = s_trnTables;
    const TrnTriangleInfo& tri = t.triangle[triangle];
    const uint32_t a = tri.vertex[1], b = tri.vertex[2];
    const uint8_t ax = t.vertexX[a], ay = t.vertexY[a], bx = t.vertexX[b], by = t.vertexY[b];
    if (ax == bx && ax == 0)
        return TRN_LEFT;
    if (ax == bx && ax == 32)
        return TRN_RIGHT;
    if (ay == by && ay == 0)
        return TRN_TOP;
    if (ay == by && ay == 32)
        return TRN_BOTTOM;
    return TRN_DIRECTIONS;
}

// ---- Chain elements ----

void TrnChainInit(TrnChainBuffer* buffer) {
    buffer->elements.Clear();
    // Element 0 is a placeholder that is never handed out, so index 0 can mean end of chain, empty
    // free list or no list.
    buffer->elements.Add(TrnChainElement{});
    buffer->freeHead = 0;
}

// Stores the values 16 to an element and returns the head index, or 0 for an empty list or a full
// buffer. The count is not stored, so the caller must keep it to know how much of the last element
// is valid.
uint16_t TrnChainStore(TrnChainBuffer* buffer, const uint16_t* values, uint32_t count) {
    const uint32_t elements = (count + 15) / 16;
    uint16_t taken[80];
    ASSERTMSG(elements <= 80, "leaf list too long");
    uint32_t free = 0;
    for (uint16_t e = buffer->freeHead; e && free < elements; e = buffer->elements[e].next)
        ++free;
    // Checked before anything is taken, so a refusal leaves the buffer unchanged. The limit keeps
    // every index within 16 bits.
    if (buffer->elements.Count() + (elements - free) >= 65535) {
        // Very rough ground everywhere in a wide window can split every box of every chunk:
        // the list then stays unstored and is read from the box map instead.
        static bool s_warned;
        if (!s_warned) {
            s_warned = true;
            LogMsg(LOG_ERROR, "Terrain: leaf list buffer full");
        }
        return 0;
    }
    for (uint32_t i = 0; i < elements; ++i) {
        uint16_t index;
        if (buffer->freeHead) {
            index = buffer->freeHead;
            buffer->freeHead = buffer->elements[index].next;
        } else {
            index = uint16_t(buffer->elements.Add(TrnChainElement{}));
        }
        // Each element points to the one taken before it, so the chain runs backwards through
        // taken. With 40 values, taken[2] is the head with values 0 to 15, and taken[0] ends the
        // chain with the last 8.
        buffer->elements[index].next = i ? taken[i - 1] : 0;
        taken[i] = index;
    }
    // The head (the last element taken) holds the first values.
    for (uint32_t i = 0; i < elements; ++i) {
        TrnChainElement& e = buffer->elements[taken[elements - 1 - i]];
        const uint32_t n = count - 16 * i < 16 ? count - 16 * i : 16;
        std::memcpy(e.values, values + 16 * i, n * sizeof(uint16_t));
    }
    return elements ? taken[elements - 1] : 0;
}

void TrnChainRelease(TrnChainBuffer* buffer, uint16_t head) {
    while (head) {
        // Must be read before the link is redirected into the free list, or the rest of the chain
        // would be lost.
        const uint16_t next = buffer->elements[head].next;
        buffer->elements[head].next = buffer->freeHead;
        buffer->freeHead = head;
        head = next;
    }
}

// ---- Box trees ----

void TrnBoxTreeReset(TrnBoxTree* tree, TrnChainBuffer* buffer) {
    if (tree->chain)
        TrnChainRelease(buffer, tree->chain);
    tree->count = 1;
    tree->leafCount = 0;
    tree->chain = 0;
    tree->signature = 0;
    std::memset(tree->map, 0, sizeof tree->map);
    tree->map[0] = 255;
}

// Marks every box present, giving 32 * 32 = 1024 leaves. The stored leaf list is not touched, so
// it has to be rebuilt to match.
void TrnBoxTreeSetFull(TrnBoxTree* tree) {
    std::memset(tree->map, 255, sizeof tree->map);
    tree->count = 1024;
    tree->signature = 0xFFFFFFFFu;
}

// Box b is bit b - 1, counted from map[1]; the root needs no bit. Box 14 is bit 13, found in
// map[2] at bit 5.
bool TrnBoxTreeHas(const TrnBoxTree* tree, uint32_t box) {
    if (box == 0)
        return true;
    return (tree->map[(box - 1) / 8 + 1] >> ((box - 1) % 8)) & 1;
}

// A split sets all four child bits together, so testing the first child is enough. The range test
// comes first because boxes at the finest level have no children in the map.
bool TrnBoxTreeIsSplit(const TrnBoxTree* tree, uint32_t box) {
    return box < TRN_SPLIT_BOXES && TrnBoxTreeHas(tree, 4 * box + 1);
}

void TrnBoxTreeSplit(TrnBoxTree* tree, uint32_t box) {
    ASSERTMSG(box < TRN_SPLIT_BOXES && TrnBoxTreeHas(tree, box), "box present and splittable");
    const uint32_t bit = 4 * box; // children 4b+1..4b+4 are bits 4b..4b+3: one aligned nibble
    tree->map[bit / 8 + 1] |= uint8_t(0xF << (bit % 8));
    // One leaf becomes four. The box must still be a leaf: splitting it again would leave the map
    // alone but raise the count.
    tree->count += 3;
    // The running count is mixed in, so the signature depends on the order of splits as well as on
    // which boxes were split.
    tree->signature += (box ^ tree->count) | (box << 16);
}

// Climbs to the nearest present ancestor and never descends, so a present box is returned even if
// it is split. With only the root split, box 14 yields box 3.
uint32_t TrnBoxTreeFindLeaf(const TrnBoxTree* tree, uint32_t box) {
    while (box && !TrnBoxTreeHas(tree, box))
        box = (box - 1) / 4;
    return box;
}

namespace {

void TrnCollectLeaves(const TrnBoxTree* tree, uint32_t box, uint16_t* out, uint32_t* n) {
    if (!TrnBoxTreeIsSplit(tree, box)) {
        out[(*n)++] = uint16_t(box);
        return;
    }
    const TrnTables& t = s_trnTables;
    // Starts at the entry child and takes exactly four steps, because the fourth child's successor
    // belongs to the next box. With only the root split, the order is 1, 2, 4, 3.
    uint32_t child = 4 * box + 1 + t.box[box].entry;
    for (int i = 0; i < 4; ++i) {
        TrnCollectLeaves(tree, child, out, n);
        child = t.box[child].successor;
    }
}

} // namespace

void TrnBoxTreeBuildLeafList(TrnBoxTree* tree, TrnChainBuffer* buffer) {
    uint16_t leaves[1024];
    uint32_t n = 0;
    TrnCollectLeaves(tree, 0, leaves, &n);
    if (tree->chain)
        TrnChainRelease(buffer, tree->chain);
    tree->leafCount = n;
    for (uint32_t i = 0; i < 4; ++i)
        tree->first[i] = i < n ? leaves[i] : 0;
    // The first four leaves sit in the tree and only the rest use the buffer. If the buffer is
    // full, chain stays 0 while leafCount exceeds 4, which TrnBoxTreeGetLeaves recognises.
    tree->chain = n > 4 ? TrnChainStore(buffer, leaves + 4, n - 4) : 0;
}

void TrnBoxTreeGetLeaves(const TrnBoxTree* tree, const TrnChainBuffer* buffer,
                         CArray<uint16_t>* out) {
    out->Clear();
    // The list did not fit when it was built, so it is collected again from the map, in the same
    // order.
    if (tree->leafCount > 4 && !tree->chain) {
        uint16_t leaves[1024];
        uint32_t n = 0;
        TrnCollectLeaves(tree, 0, leaves, &n);
        out->AddArray(leaves, n);
        return;
    }
    for (uint32_t i = 0; i < tree->leafCount && i < 4; ++i)
        out->Add(tree->first[i]);
    uint32_t left = tree->leafCount > 4 ? tree->leafCount - 4 : 0;
    for (uint16_t e = tree->chain; e && left; e = buffer->elements[e].next) {
        const uint32_t n = left < 16 ? left : 16;
        out->AddArray(buffer->elements[e].values, n);
        left -= n;
    }
}

// Hands the leaf chain over instead of duplicating it, so each chain keeps one owner. The source
// keeps its map, count and signature but must rebuild its leaf list. Both trees must use this
// buffer.
void TrnBoxTreeCopy(TrnBoxTree* to, TrnBoxTree* from, TrnChainBuffer* buffer) {
    // Without this test, copying a tree onto itself would release its own chain and empty its
    // list.
    if (to == from)
        return;
    if (to->chain)
        TrnChainRelease(buffer, to->chain);
    to->count = from->count;
    to->signature = from->signature;
    std::memcpy(to->map, from->map, sizeof to->map);
    to->leafCount = from->leafCount;
    std::memcpy(to->first, from->first, sizeof to->first);
    to->chain = from->chain;
    from->leafCount = 0;
    from->chain = 0;
}
