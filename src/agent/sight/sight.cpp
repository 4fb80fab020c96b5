/*
 * Loads a map's sight data, answers line-of-sight queries against it and offers both to the map
 * loader as chunk procedures. SightLoad copies three records into buffers and checks the offsets
 * and indices in them once, so that the query code can follow them without further checks.
 * SightQueryLine walks the tree with SightDescend, which has SightTestNode take the segment into
 * the space of each placement found and clip it against the solids there; the smallest parameter
 * wins. A query writes the stamps and the counter of its MapSight, so two queries on one MapSight
 * must not run at the same time.
 */
#include "agent/sight/sight.h"

#include "base/rtl/err.h"
#include "map/mapdata.h"
#include "agent/sight/sightbuild.h"
#include "map/chunk/mschunk.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

constexpr uint32_t SIGHT_NODE_HEAD = 16; // child 0, child 1, split, count
constexpr uint32_t SIGHT_NO_KEY = 0xFFFFFFFF;

// memcpy is used because an offset in the buffer need not be aligned for a word. There is no
// bounds check, so the caller must have established that four bytes lie at `at`.
uint32_t SightU32(const std::vector<uint8_t>& buf, uint64_t at) {
    uint32_t v;
    std::memcpy(&v, buf.data() + at, 4);
    return v; // the buffers hold little-endian words, as this machine does
}

float SightF32(const std::vector<uint8_t>& buf, uint64_t at) {
    float v;
    std::memcpy(&v, buf.data() + at, 4);
    return v;
}

// The size is subtracted rather than the two arguments added, so a huge `bytes` cannot wrap round.
// The first test makes sure that the subtraction does not go below zero.
bool SightFits(const std::vector<uint8_t>& buf, uint64_t at, uint64_t bytes) {
    return at <= buf.size() && bytes <= buf.size() - at;
}

// Every node lies inside the buffer, names placements that exist and children that lie after
// it, and is reached once, so a query walks a finite tree.
bool SightCheckTree(const SightData& d) {
    if (d.nodes.empty())
        return true;
    // One flag per byte of the buffer, because nodes are named by byte offset.
    std::vector<uint8_t> seen(d.nodes.size(), 0);
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        // The bounds test must come first, since it also keeps the index into `seen` in range.
        if (!SightFits(d.nodes, at, SIGHT_NODE_HEAD) || seen[at])
            return false;
        seen[at] = 1;
        const uint32_t count = SightU32(d.nodes, at + 12);
        // Widened before multiplying: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // pass.
        if (!SightFits(d.nodes, at + SIGHT_NODE_HEAD, uint64_t(count) * 4))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (SightU32(d.nodes, at + SIGHT_NODE_HEAD + 4 * uint64_t(i)) >= d.placements.size())
                return false;
        for (int c = 0; c < 2; ++c) {
            const uint32_t child = SightU32(d.nodes, at + 4 * uint64_t(c));
            // Offset 0 is the root, which can be nobody's child, so it stands for "no child".
            if (child == 0)
                continue;
            // Offsets that strictly grow rule out cycles. Two parents sharing a child still pass
            // here and are caught by `seen`.
            if (child <= at)
                return false;
            stack.push_back(child);
        }
    }
    return true;
}

// Follows each placement to its model, a count and that many solid offsets, and each solid to its
// head of 8 bytes and its planes of 16 bytes. An offset already checked is skipped, so models and
// solids that are shared cost one check.
bool SightCheckModels(const SightData& d) {
    std::unordered_set<uint32_t> models, solids;
    for (const StPlacement& p : d.placements) {
        if (!models.insert(p.modelOffset).second)
            continue;
        if (!SightFits(d.models, p.modelOffset, 4))
            return false;
        const uint32_t count = SightU32(d.models, p.modelOffset);
        if (!SightFits(d.models, uint64_t(p.modelOffset) + 4, uint64_t(count) * 4))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t solid = SightU32(d.models, uint64_t(p.modelOffset) + 4 + 4 * uint64_t(i));
            if (!solids.insert(solid).second)
                continue;
            // The first test has to pass before the plane count in the second can be read.
            if (!SightFits(d.models, solid, 8) ||
                !SightFits(d.models, uint64_t(solid) + 8,
                           uint64_t(SightU32(d.models, uint64_t(solid) + 4)) * 16))
                return false;
        }
    }
    return true;
}

// Copies the data of the next record, which must carry `tag`, and leaves the cursor behind it. The
// copy itself checks no length; MsChunkReadTag has to refuse a record that runs past `end`.
bool SightReadRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                     std::vector<uint8_t>* into) {
    uint32_t bytes;
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, cursor, end, tag, &bytes))
        return false;
    into->assign(*cursor, *cursor + bytes);
    *cursor += bytes;
    return true;
}

struct SightQuery {
    MapSight* sight;
    Coord3f from, to;
    uint32_t mask;
    float radius;
    float distance;
};

// Three rows of four, with the translation in elements 3, 7 and 11.
Coord3f SightTransform(const float m[12], const Coord3f& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// The segment a -> b against the solid whose planes start at `at`; the radius grows the solid.
bool SightClipSolid(const SightData& d, uint64_t at, uint32_t planes, const Coord3f& a,
                    const Coord3f& b, float radius, float* t) {
    float tin = -1.0f, tout = 1.0f;
    bool aOutside = false, bOutside = false;
    for (uint32_t i = 0; i < planes; ++i, at += 16) {
        const float pa = SightF32(d.models, at), pb = SightF32(d.models, at + 4);
        // Values above zero are outside a plane, so taking the radius off moves the plane
        // outwards.
        const float pc = SightF32(d.models, at + 8), pd = SightF32(d.models, at + 12) - radius;
        const float fa = pa * a.x + pb * a.y + pc * a.z + pd;
        const float fb = pa * b.x + pb * b.y + pc * b.z + pd;
        // Both ends are outside the same plane, so the segment cannot touch the convex solid.
        if (fa > 0 && fb > 0)
            return false;
        aOutside |= fa > 0;
        bOutside |= fb > 0;
        if (fa < 0 && fb < 0)
            continue;
        // A plane crossed inwards raises the entry, one crossed outwards lowers the exit. For a
        // box from x = 40 to 60 and a segment from x = 0 to 100, the near face has fa = 40 and fb
        // = -60, so tin = 0.4; the far face has -60 and 40, so tout = 0.6. With radius 5 the near
        // face gives 35 / 100 = 0.35, and tout stays 1. Without a radius, a segment lying in the
        // plane divides by zero, and the infinite result leaves tout as it was.
        if (fa > fb)
            tin = std::max(tin, (fa - 1e-8f) / (fa - fb));
        else if (radius <= 0)
            tout = std::min(tout, (fa + 1e-8f) / (fa - fb));
    }
    if (!aOutside) {
        // A segment that starts inside a solid is not blocked by it, unless it has a radius.
        if (radius <= 0)
            return false;
        *t = 0;
        return true;
    }
    // Entering after leaving means the segment passes the solid by. This is not asked when the end
    // is inside every plane, since the segment then surely reaches the solid.
    if ((tin >= tout && bOutside) || tin <= -1.0f)
        return false;
    *t = std::max(tin, 0.0f);
    return true;
}

void SightTestNode(SightQuery* q, uint32_t node) {
    const SightData& d = *q->sight->data;
    const uint32_t count = SightU32(d.nodes, node + 12);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = SightU32(d.nodes, node + SIGHT_NODE_HEAD + 4 * uint64_t(i));
        // A placement may be filed in several nodes; its stamp lets one query test it once.
        if (q->sight->stamps[index] == q->sight->counter)
            continue;
        q->sight->stamps[index] = q->sight->counter;
        const StPlacement& p = d.placements[index];
        const uint32_t enabled = q->sight->enabled[index];
        // The matrix is affine and so keeps parameters along the segment, which makes t from
        // different models comparable. The radius is applied in model space.
        const Coord3f a = SightTransform(p.matrix, q->from), b = SightTransform(p.matrix, q->to);
        const uint32_t solids = SightU32(d.models, p.modelOffset);
        for (uint32_t s = 0; s < solids; ++s) {
            const uint32_t solid = SightU32(d.models, uint64_t(p.modelOffset) + 4 + 4 * uint64_t(s));
            const uint32_t flags = SightU32(d.models, solid);
            // Bits of the mask other than the two classes have no effect. `enabled` starts at 0,
            // so a solid with either enabled flag does not block until its placement is switched,
            // and one with both flags never blocks.
            if (!(flags & q->mask & 0xC) || ((flags & SIGHT_SOLID_ENABLED_1) && enabled != 1) ||
                ((flags & SIGHT_SOLID_ENABLED_2) && enabled != 2))
                continue;
            float t;
            if (SightClipSolid(d, uint64_t(solid) + 8, SightU32(d.models, uint64_t(solid) + 4), a, b,
                               q->radius, &t))
                q->distance = std::min(q->distance, t);
        }
    }
}

struct SightStep {
    uint32_t node;
    Coord3f a, b;
    uint32_t axis;
    // Governs only the margin used in the descent; SightTestNode uses the query's radius in any
    // case.
    bool withRadius;
};

float SightAxis(const Coord3f& p, uint32_t axis) {
    return axis ? p.y : p.x;
}

// The tree is walked with an explicit stack: the order of the visits does not change the
// nearest distance, and a deep tree cannot exhaust the call stack.
void SightDescend(SightQuery* q) {
    const SightData& d = *q->sight->data;
    // The root is split along x, and the axis alternates from level to level.
    std::vector<SightStep> stack{{0, q->from, q->to, 0, q->radius > 0}};
    while (!stack.empty()) {
        const SightStep s = stack.back();
        stack.pop_back();
        SightTestNode(q, s.node);
        const uint32_t child0 = SightU32(d.nodes, s.node), child1 = SightU32(d.nodes, s.node + 4);
        const float split = SightF32(d.nodes, s.node + 8);
        const float da = SightAxis(s.a, s.axis) - split, db = SightAxis(s.b, s.axis) - split;
        const uint32_t next = s.axis ^ 1;
        const float margin = s.withRadius ? q->radius : 0.0f;
        // With a radius a child is taken alone only when the whole segment lies beyond the
        // margin; near the split the walk goes on without it.
        if (da > margin && db > margin) {
            if (child1)
                stack.push_back({child1, s.a, s.b, next, s.withRadius});
        } else if (da <= -margin && db <= -margin) {
            if (child0)
                stack.push_back({child0, s.a, s.b, next, s.withRadius});
        } else if (da > 0 && db > 0) {
            if (child1)
                stack.push_back({child1, s.a, s.b, next, false});
        } else if (da <= 0 && db <= 0) {
            if (child0)
                stack.push_back({child0, s.a, s.b, next, false});
        } else {
            // The ends lie on different sides, so da - db is not zero. With the split at 3072 and
            // x running from 3000 to 3200, da = -72 and db = 128 give t = 0.36: child 0 gets the
            // part before m, child 1 the part after it. The parts only steer the descent. Solids
            // are tested against the query's whole segment, so distances need no rescaling.
            const float t = da / (da - db);
            const Coord3f m{s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y),
                            s.a.z + t * (s.b.z - s.a.z)};
            if (child0)
                stack.push_back({child0, da < db ? s.a : m, da < db ? m : s.b, next, false});
            if (child1)
                stack.push_back({child1, da < db ? m : s.a, da < db ? s.b : m, next, false});
        }
    }
}

// Takes over `data`, which SightDestroy deletes. Stamps start at 0 and the first query counts up
// to 1, so no placement looks visited beforehand.
MapSight* SightNew(SightData* data) {
    MapSight* s = new MapSight;
    s->data = data;
    s->stamps.assign(data->placements.size(), 0);
    s->enabled.assign(data->placements.size(), 0);
    return s;
}

} // namespace

MapSight* SightCreate(const float rect[4], const float mapRect[4]) {
    SightData* d = new SightData;
    std::copy(rect, rect + 4, d->rect);
    std::copy(mapRect, mapRect + 4, d->mapRect);
    return SightNew(d);
}

MapSight* SightLoad(const float rect[4], const float mapRect[4], uint32_t bytes, const void* data) {
    if (!data && bytes)
        return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    uint32_t signature, version;
    if (!MsReadU32(&p, end, &signature) || !MsReadU32(&p, end, &version) ||
        signature != SIGHT_SIGNATURE || version != SIGHT_VERSION)
        return nullptr;
    SightData* d = new SightData;
    std::copy(rect, rect + 4, d->rect);
    std::copy(mapRect, mapRect + 4, d->mapRect);
    std::vector<uint8_t> placements;
    uint32_t tail;
    // The records must come in this order, closed by the end tag 255. A placement is 56 bytes in
    // the file as in memory, so the bytes can be copied straight into the structures.
    bool ok = SightReadRecord(&p, end, 0, &d->nodes) && SightReadRecord(&p, end, 1, &placements) &&
              placements.size() % sizeof(StPlacement) == 0 &&
              SightReadRecord(&p, end, 2, &d->models) &&
              MsChunkReadTag(MAP_STAGE_BLOATED, &p, end, 255, &tail);
    if (ok) {
        d->placements.resize(placements.size() / sizeof(StPlacement));
        // An empty vector may give a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (!placements.empty())
            std::memcpy(static_cast<void*>(d->placements.data()), placements.data(),
                        placements.size());
        // Has to follow the copying of the placements, because the tree check compares indices
        // with their number and the model check reads their offsets.
        ok = SightCheckTree(*d) && SightCheckModels(*d);
    }
    if (!ok) {
        delete d;
        return nullptr;
    }
    for (uint32_t i = 0; i < d->placements.size(); ++i)
        if (d->placements[i].key != SIGHT_NO_KEY)
            d->keys.emplace(d->placements[i].key, i); // the first placement of a key answers
    return SightNew(d);
}

void SightDestroy(MapSight* sight) {
    if (!sight)
        return;
    delete sight->data;
    delete sight;
}

bool SightQueryLine(MapSight* sight, const Coord3f& from, const Coord3f& to, uint32_t mask,
                    float* distance, float radius) {
    *distance = 1.0f;
    if (sight->data->nodes.empty())
        return false;
    if (++sight->counter == 0) {
        // Stamps would repeat after the counter wraps: start them afresh.
        std::fill(sight->stamps.begin(), sight->stamps.end(), 0);
        sight->counter = 1;
    }
    SightQuery q{sight, from, to, mask ? mask : 8, radius, 1.0f};
    SightDescend(&q);
    *distance = q.distance;
    // A contact at exactly 1, the far end of the segment, does not count as blocking.
    return q.distance < 1.0f;
}

// Reaches only the first placement that carries the key. Unknown keys are ignored, and so is
// 0xFFFFFFFF, which is never entered in the map.
void SightSetPlacementEnabled(MapSight* sight, uint32_t key, uint32_t value) {
    const auto it = sight->data->keys.find(key);
    if (it != sight->data->keys.end())
        sight->enabled[it->second] = value;
}

namespace {

void SightRectsOf(const MapData* map, float rect[4]) {
    rect[0] = map->params.x0;
    rect[1] = map->params.y0;
    rect[2] = map->params.x1;
    rect[3] = map->params.y1;
}

bool SightChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->sight);
    float rect[4];
    SightRectsOf(map, rect);
    map->sight = SightCreate(rect, rect);
    return true;
}

bool SightChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                    const char16_t*, CMsProgress*, MapData* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOATED, "No valid case for switch variable 'stage'");
    ASSERT(!map->sight);
    float rect[4];
    SightRectsOf(map, rect);
    // Refused data leaves a null here, and the false returned reports the failure to the loader.
    map->sight = SightLoad(rect, rect, bytes, data);
    return map->sight != nullptr;
}

bool SightChunkBloat(uint32_t targetStage, uint32_t, uint32_t bytes, const void* data,
                     const char16_t*, MapBloatState* state, CMsProgress* progress,
                     CArray<uint8_t>* out) {
    // Other target stages have no work here: they succeed and leave `out` untouched.
    if (targetStage != MAP_STAGE_BLOATED)
        return true;
    return SightBloat(state->params, bytes, data, state->props, state->zones, progress, out);
}

void SightChunkDestroy(uint32_t, MapData* map) {
    SightDestroy(map->sight);
    // The create and load procedures assert that the pointer is null, so it must not be left
    // behind.
    map->sight = nullptr;
}

const MapChunkProcs SIGHT_CHUNK_PROCS = {
    .create = SightChunkCreate,
    .load = SightChunkLoad,
    .bloat = SightChunkBloat,
    .destroy = SightChunkDestroy,
};

} // namespace

const MapChunkProcs& SightChunkProcs() {
    return SIGHT_CHUNK_PROCS;
}
