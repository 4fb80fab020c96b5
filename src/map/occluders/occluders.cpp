/*
 * Keeps a map's occluders in a flat list and finds those near a point through a tree of their
 * centres. Loading and adding only append to the list and mark the set dirty; the next collect
 * builds the tree, so that call changes the set. Tree nodes refer to occluders and to other nodes
 * by index, which stays valid when either vector grows.
 */
#include "map/occluders/occluders.h"

#include "base/rtl/log.h"
#include "map/chunk/mschunk.h"

#include <cmath>

namespace {

float OccluderDistance(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Walks down without recursion: a tree of sorted centres is a long chain.
void OccludersInsert(MapOccluders* set, int32_t index) {
    if (set->tree.empty())
        set->tree.emplace_back();
    const Coord3f& c = set->occluders[size_t(index)].centre;
    size_t node = 0;
    for (;;) {
        OccluderNode& n = set->tree[node];
        if (n.slot[0] < 0) {
            n.slot[0] = index;
            return;
        }
        if (n.slot[1] < 0) {
            n.slot[1] = index;
            return;
        }
        // With both slots taken, the centre goes below the nearer one: with 0 and 100 in the
        // slots, 90 takes side 1 and raises its radius to at least 10.
        const float d0 = OccluderDistance(c, set->occluders[size_t(n.slot[0])].centre);
        const float d1 = OccluderDistance(c, set->occluders[size_t(n.slot[1])].centre);
        const int side = d0 * d0 < d1 * d1 ? 0 : 1; // ties take side 1
        const float d = side ? d1 : d0;
        // Widened at each level on the way down, so it covers the whole subtree, as the pruning in
        // OccludersCollect needs.
        if (d > n.radius[side])
            n.radius[side] = d;
        if (n.child[side] < 0) {
            const int32_t child = int32_t(set->tree.size());
            n.child[side] = child;
            set->tree.emplace_back(); // invalidates n
        }
        node = size_t(set->tree[node].child[side]);
    }
}

} // namespace

MapOccluders* OccludersCreate() {
    return new MapOccluders;
}

void OccludersDestroy(MapOccluders* set) {
    delete set;
}

void OccludersAdd(MapOccluders* set, uint32_t id, const Coord3f* points, uint32_t count) {
    Occluder o;
    o.id = id;
    o.points.assign(points, points + count);
    for (const Coord3f& p : o.points) {
        o.centre.x += p.x;
        o.centre.y += p.y;
        o.centre.z += p.z;
    }
    // Without points the centre stays at the origin instead of becoming 0 / 0.
    if (count) {
        o.centre.x /= float(count);
        o.centre.y /= float(count);
        o.centre.z /= float(count);
    }
    set->occluders.push_back(std::move(o));
    set->dirty = true;
}

MapOccluders* OccludersLoad(uint32_t bytes, const void* data) {
    if (!data)
        return nullptr;
    MsReader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    uint32_t signature, version;
    uint8_t tag;
    uint16_t count;
    if (!r.U32(&signature) || !r.U32(&version) || signature != OCCLUDERS_SIGNATURE ||
        version != OCCLUDERS_VERSION || !r.U8(&tag) || tag != 0 || !r.U16(&count))
        return nullptr;
    MapOccluders* set = OccludersCreate();
    std::vector<Coord3f> points;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t n;
        uint32_t id;
        // Checks the bytes of all corners at once, 48 for four, so the reads below cannot run
        // short.
        if (!r.U8(&n) || !r.U32(&id) || r.Left() < size_t(n) * 12) {
            OccludersDestroy(set);
            return nullptr;
        }
        points.resize(n);
        for (Coord3f& p : points)
            r.F32(&p.x), r.F32(&p.y), r.F32(&p.z);
        OccludersAdd(set, id, points.data(), n);
    }
    if (!r.U8(&tag) || tag != 255) {
        OccludersDestroy(set);
        return nullptr;
    }
    return set;
}

void OccludersCollect(MapOccluders* set, const Coord3f& point, std::vector<Coord3f>* points,
                      uint32_t* count) {
    *count = 0;
    // Rebuilt in list order, which together with the tie rule fixes the order of the output.
    if (set->dirty) {
        set->tree.clear();
        for (size_t i = 0; i < set->occluders.size(); ++i)
            OccludersInsert(set, int32_t(i));
        set->dirty = false;
    }
    if (set->tree.empty())
        return;
    // Slot 0, its side's subtree, then slot 1 and its subtree, without recursion.
    std::vector<std::pair<int32_t, int>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [node, side] = stack.back();
        stack.pop_back();
        const OccluderNode& n = set->tree[size_t(node)];
        // Pushed before side 0's child, so that child's subtree comes off the stack first.
        if (side == 0)
            stack.emplace_back(node, 1);
        if (n.slot[side] < 0)
            continue;
        const Occluder& o = set->occluders[size_t(n.slot[side])];
        const float d = OccluderDistance(point, o.centre);
        if (d <= OCCLUDERS_RANGE && o.points.size() == OCCLUDER_CORNERS) {
            points->insert(points->end(), o.points.begin(), o.points.end());
            ++*count;
        }
        // A centre below lies at most the radius from this one, so past range plus radius none can
        // be in range: with radius 50 the subtree is skipped once d exceeds 20050. An occluder
        // left out itself still leads to its subtree.
        if (n.child[side] >= 0 && d <= OCCLUDERS_RANGE + n.radius[side])
            stack.emplace_back(n.child[side], 0);
    }
}

void OccludersRequestRendering() {
    LogMsg(LOG_DEBUG, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
