/*
 * Turns a list of placed models into the three byte records of a sight chunk. SightBloat checks
 * the stored header and gathers placements from props and zones; SightBuild then reads the models,
 * derives each placement's ground bounds from the corners of its solids, files the placements in a
 * tree that halves x and y in turn, and writes the records. One SightBuilder carries the state
 * between these steps, and its parts refer to each other by index because its vectors grow. The
 * writers must run in order: placements store model offsets, and the tree stores placement
 * indices.
 */
#include "agent/sight/sightbuild.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "map/mapdata.h"
#include "map/props/props.h"
#include "agent/sight/sight.h"
#include "map/zones/zones.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

// One flag per service, so that a missing model layer and a missing zone population are each
// reported, but not again for every model or placement.
std::atomic<bool> s_buildNoModel{false}, s_buildNoMatrix{false}, s_buildNoZones{false};

uintptr_t SightBuildNullOpen(const char16_t*) {
    if (UpcallFirstMiss(&s_buildNoModel))
        LogMissingService("Sight: no model layer to read collision data");
    return 0;
}
bool SightBuildNullPlanes(uintptr_t, CArray<uint32_t>*, CArray<uint32_t>*, CArray<float>*) {
    return false;
}
void SightBuildNullClose(uintptr_t) {}
bool SightBuildNullOrientation(const Coord3f&, const Coord3f&, const Coord3f&, float, float[3][4]) {
    if (UpcallFirstMiss(&s_buildNoMatrix))
        LogMissingService("Sight: no model layer to place models");
    return false;
}
bool SightBuildNullZones(MapZones*, std::vector<SightSourcePlacement>*) {
    if (UpcallFirstMiss(&s_buildNoZones))
        LogMissingService("Sight: no zone population to collect placements from");
    return false;
}

// readPlanes and closeCollision can stay silent here: openCollision gives 0, and
// SightBuildReadSolids returns on 0 before it reaches them.
constexpr SightBuildServices s_buildNull = {
    .openCollision = SightBuildNullOpen,
    .readPlanes = SightBuildNullPlanes,
    .closeCollision = SightBuildNullClose,
    .orientation = SightBuildNullOrientation,
    .zonePlacements = SightBuildNullZones,
};
constinit CUpcall<SightBuildServices> s_buildSeam(&s_buildNull);

// Marks an offset or index as not written yet. The model and placement writers also use it to tell
// whether an entry met again in another leaf is already in the buffer.
constexpr uint32_t SIGHT_BUILD_UNSET = 0xFFFFFFFF;
// 4 bytes of model offset, 12 floats of inverse rows (48) and 4 bytes of key.
// SightBuildWritePlacements divides by this to number the records, so it must match what that
// function writes.
constexpr uint32_t SIGHT_BUILD_PLACEMENT_BYTES = 56;

struct SightBuildSolid {
    uint32_t flags;
    std::vector<Coord4f> planes;
};

struct SightBuildModel {
    // Borrowed from the first placement that named the model; it must stay valid as long as the
    // builder.
    const char16_t* fileName;
    std::vector<SightBuildSolid> solids;
    std::vector<Coord3f> corners;
    // Set even when the corner search fails, so a bad model is searched and logged once, not once
    // per placement.
    bool cornersDone = false;
    uint32_t byteOffset = SIGHT_BUILD_UNSET;
};

struct SightBuildPlacement {
    uint32_t model;
    float rows[3][4];
    uint32_t key;
    // The order lets an axis pick its range: bounds[axis] is the low end and bounds[axis + 2] the
    // high end. Node rects use the same layout.
    float bounds[4]; // x0, y0, x1, y1
    uint32_t index = SIGHT_BUILD_UNSET;
};

struct SightBuildNode {
    // Either both are -1 (a leaf) or both are set, since SightBuildSplit creates them as a pair.
    int32_t children[2] = {-1, -1};
    uint32_t byteOffset = SIGHT_BUILD_UNSET;
    uint32_t axis; // 0 splits x, 1 splits y
    float split;
    float rect[4];
    // Indices into SightBuilder::placements. Inner nodes can hold entries too: those too large to
    // be passed down.
    std::vector<uint32_t> placements;
};

struct SightBuilder {
    std::vector<SightBuildModel> models;
    // A multimap because different names may share a hash; SightBuildFindModel compares the names
    // themselves.
    std::unordered_multimap<uint32_t, uint32_t> modelsByName; // StrHashI -> model
    std::vector<SightBuildPlacement> placements;
    std::vector<SightBuildNode> nodes;
    // A placement filed in three leaves counts three times. A split takes its node's entries off
    // again before they are refiled.
    uint64_t filed = 0;   // placement entries held by the nodes
    bool tooMany = false; // the entries passed their budget; the build fails
};

// Solids are filed in every leaf they cross: coincident long thin placements can each cross
// thousands, so the entries get a budget well above what real placements need.
uint64_t SightBuildFiledBudget(size_t placements) {
    // For 400 placements this allows 25,600 + 1,048,576 = 1,074,176 entries.
    return 64 * uint64_t(placements) + (uint64_t{1} << 20);
}

// Reads the model's solids; a model without readable, consistent planes keeps none.
void SightBuildReadSolids(SightBuildModel* model) {
    const SightBuildServices& svc = s_buildSeam.Get();
    const uintptr_t file = svc.openCollision(model->fileName);
    if (!file)
        return;
    CArray<uint32_t> flags(16), counts(16);
    CArray<float> planes(64);
    const bool read = svc.readPlanes(file, &flags, &counts, &planes);
    // Closed before the result is looked at, so a failed read does not leave the file open.
    svc.closeCollision(file);
    if (!read)
        return;
    // Summed in 64 bits so that large counts cannot wrap round and match the plane array by
    // accident.
    uint64_t total = 0;
    for (uint32_t c : counts)
        total += c;
    // The loop below indexes flags and planes without further checks and relies on this: one flag
    // word per count, and four floats per counted plane.
    if (flags.Count() != counts.Count() || total * 4 != planes.Count()) {
        LogMsg(LOG_ERROR, u"Sight: model '%s' has inconsistent solids", model->fileName);
        return;
    }
    uint32_t at = 0;
    for (uint32_t s = 0; s < counts.Count(); ++s) {
        SightBuildSolid solid{flags[s] & (SIGHT_SOLID_ENABLED_1 | SIGHT_SOLID_ENABLED_2 |
                                          SIGHT_SOLID_CLASS_4 | SIGHT_SOLID_CLASS_8),
                              {}};
        for (uint32_t p = 0; p < counts[s]; ++p, at += 4)
            solid.planes.push_back({planes[at], planes[at + 1], planes[at + 2], planes[at + 3]});
        model->solids.push_back(std::move(solid));
    }
}

// Finds a model by name without regard to case, or adds and reads it. A model that turns out to
// have no solids stays in the list, so its file is not opened again for the next placement.
uint32_t SightBuildFindModel(SightBuilder* b, const char16_t* fileName) {
    const uint32_t hash = StrHashI(fileName);
    const auto range = b->modelsByName.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (!StrCmpI(b->models[it->second].fileName, fileName))
            return it->second;
    const uint32_t index = uint32_t(b->models.size());
    b->models.push_back({fileName, {}, {}});
    b->modelsByName.emplace(hash, index);
    SightBuildReadSolids(&b->models.back());
    return index;
}

// Zero on the plane and negative on the inner side: a point is in a solid when this is at most 0
// for all of its planes.
float SightBuildPlaneValue(const Coord4f& p, const Coord3f& v) {
    return p.x * v.x + p.y * v.y + p.z * v.z + p.w;
}

// The corners of every solid: the meeting points of three of its planes that lie inside all of
// them. A solid without a corner (or with too many planes to search) leaves the model without
// any, so that its placements are dropped.
void SightBuildCorners(SightBuildModel* m) {
    m->cornersDone = true;
    uint64_t total = 0;
    for (const SightBuildSolid& s : m->solids)
        total += s.planes.size();
    // The search below tries every triple of a solid's planes and tests each result against all of
    // them, so the cost grows with the fourth power of the plane count. 64 planes already give
    // 41,664 triples.
    if (total > SIGHT_MAX_MODEL_PLANES) {
        LogMsg(LOG_ERROR, u"Sight: model '%s' has too many planes", m->fileName);
        return;
    }
    // Collected locally and handed to the model at the very end, so each early return leaves
    // m->corners empty.
    std::vector<Coord3f> corners;
    for (const SightBuildSolid& s : m->solids) {
        const size_t n = s.planes.size();
        if (n > SIGHT_MAX_SOLID_PLANES) {
            LogMsg(LOG_ERROR, u"Sight: model '%s' has too many planes", m->fileName);
            return;
        }
        const size_t before = corners.size();
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                for (size_t k = j + 1; k < n; ++k) {
                    const Coord4f &a = s.planes[i], &b = s.planes[j], &c = s.planes[k];
                    // Cramer's rule on the rows (a, b, c) with right-hand side -d.
                    const float det = a.x * (b.y * c.z - b.z * c.y) -
                                      a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
                    // Parallel or nearly parallel planes have no usable meeting point. Written as
                    // a negation so that a NaN determinant is skipped as well.
                    if (!(std::fabs(det) >= 0.01f))
                        continue;
                    const float ra = -a.w, rb = -b.w, rc = -c.w;
                    const Coord3f v = {(ra * (b.y * c.z - b.z * c.y) - a.y * (rb * c.z - b.z * rc) +
                                        a.z * (rb * c.y - b.y * rc)) /
                                           det,
                                       (a.x * (rb * c.z - b.z * rc) - ra * (b.x * c.z - b.z * c.x) +
                                        a.z * (b.x * rc - rb * c.x)) /
                                           det,
                                       (a.x * (b.y * rc - rb * c.y) - a.y * (b.x * rc - rb * c.x) +
                                        ra * (b.x * c.y - b.y * c.x)) /
                                           det};
                    bool inside = true;
                    // The tolerance is needed because rounding can put a corner slightly outside
                    // the very planes it was computed from. A box has 20 triples, of which the 8
                    // with one plane from each pair of opposite sides give its corners. Where more
                    // than three planes meet, the same corner is stored several times, which does
                    // not change the bounds.
                    for (const Coord4f& p : s.planes)
                        if (!(SightBuildPlaneValue(p, v) <= 0.01f)) {
                            inside = false;
                            break;
                        }
                    if (inside)
                        corners.push_back(v);
                }
        if (corners.size() == before)
            return;
    }
    m->corners = std::move(corners);
}

// The fourth column is the translation; the other three turn and scale.
Coord3f SightBuildTransform(const float r[3][4], const Coord3f& p) {
    return {r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3],
            r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3],
            r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3]};
}

// Adds the placement with its world bounds, or drops it when the model has no solids, no
// orientation can be had or no corners were found. The survivors are numbered without gaps, so
// these indices differ from those of the caller's list.
void SightBuildAddPlacement(SightBuilder* b, const SightSourcePlacement& src) {
    const uint32_t modelIndex = SightBuildFindModel(b, src.fileName ? src.fileName : u"");
    // This reference holds because no model is added in the rest of the function.
    SightBuildModel& model = b->models[modelIndex];
    if (model.solids.empty())
        return;
    SightBuildPlacement p{modelIndex, {}, src.key, {}};
    if (!s_buildSeam.Get().orientation(src.position, src.forward, src.up, src.scale, p.rows))
        return;
    if (!model.cornersDone)
        SightBuildCorners(&model);
    if (model.corners.empty())
        return;
    // Starts as an inverted, empty range, so the first corner sets all four sides.
    const float inf = std::numeric_limits<float>::infinity();
    p.bounds[0] = p.bounds[1] = inf;
    p.bounds[2] = p.bounds[3] = -inf;
    // The solids are convex, so their corners alone give the extremes. Height is left out because
    // the tree divides the ground only. A 20-unit box placed unscaled and unturned at (100, 100)
    // gets 90, 90, 110, 110.
    for (const Coord3f& c : model.corners) {
        const Coord3f w = SightBuildTransform(p.rows, c);
        p.bounds[0] = std::min(p.bounds[0], w.x);
        p.bounds[1] = std::min(p.bounds[1], w.y);
        p.bounds[2] = std::max(p.bounds[2], w.x);
        p.bounds[3] = std::max(p.bounds[3], w.y);
    }
    b->placements.push_back(p);
}

// Returns an index, as a pointer would be lost when the vector next grows. The split lies midway:
// a rect from 0 to 1024 is split at 512.
uint32_t SightBuildNewNode(SightBuilder* b, uint32_t axis, const float rect[4]) {
    SightBuildNode n;
    n.axis = axis;
    n.split = axis == 0 ? (rect[0] + rect[2]) / 2 : (rect[1] + rect[3]) / 2;
    std::copy(rect, rect + 4, n.rect);
    b->nodes.push_back(std::move(n));
    return uint32_t(b->nodes.size() - 1);
}

void SightBuildInsert(SightBuilder* b, uint32_t node, uint32_t placement, uint32_t depth);

// Hands a placement to the children its bounds reach. The node must already have both children.
void SightBuildPassOn(SightBuilder* b, uint32_t node, uint32_t placement, uint32_t depth) {
    const SightBuildNode& n = b->nodes[node];
    const float* pb = b->placements[placement].bounds;
    const float lo = pb[n.axis], hi = pb[n.axis + 2], split = n.split;
    // All that is needed from the node is copied here: the first insert below may split a child
    // and grow the node vector, after which n would dangle.
    const int32_t child0 = n.children[0], child1 = n.children[1];
    // Bounds that merely touch the split go to one side. With a split at 512, 512..532 goes to
    // child 1, 492..512 to child 0 and 502..522 to both. Flat bounds lying exactly on the split go
    // to child 1.
    if (split <= lo) {
        SightBuildInsert(b, uint32_t(child1), placement, depth + 1);
        return;
    }
    SightBuildInsert(b, uint32_t(child0), placement, depth + 1);
    if (!(split >= hi))
        SightBuildInsert(b, uint32_t(child1), placement, depth + 1);
}

// Makes a leaf into an inner node and passes all its entries down, even ones that SightBuildInsert
// would have kept here as too large. Where a large placement ends up therefore depends on the
// order of insertion.
void SightBuildSplit(SightBuilder* b, uint32_t node, uint32_t depth) {
    const uint32_t axis = b->nodes[node].axis;
    const float split = b->nodes[node].split;
    float r0[4], r1[4];
    // The rect is copied out first because SightBuildNewNode may move the nodes; for the same
    // reason the node is looked up by index again after it.
    std::copy(b->nodes[node].rect, b->nodes[node].rect + 4, r0);
    std::copy(r0, r0 + 4, r1);
    // The lower half ends at the split and the upper one starts there: {0, 0, 1024, 1024} on axis
    // 0 gives {0, 0, 512, 1024} and {512, 0, 1024, 1024}.
    r0[axis + 2] = split;
    r1[axis] = split;
    const uint32_t c0 = SightBuildNewNode(b, axis ^ 1, r0);
    const uint32_t c1 = SightBuildNewNode(b, axis ^ 1, r1);
    b->nodes[node].children[0] = int32_t(c0);
    b->nodes[node].children[1] = int32_t(c1);
    // Moved out before the entries are passed on, since those calls can grow the node vector and
    // move the list.
    const std::vector<uint32_t> held = std::move(b->nodes[node].placements);
    b->nodes[node].placements.clear();
    // These entries are counted again where they land.
    b->filed -= held.size();
    for (uint32_t p : held)
        SightBuildPassOn(b, node, p, depth);
}

// Bounds that are flat in x or y have area 0, so they pass the quarter test in SightBuildInsert
// however small the node is.
float SightBuildArea(const float r[4]) {
    return (r[2] - r[0]) * (r[3] - r[1]);
}

// Files the placement in this node or sends it down. It goes down when the node is split already
// or is a full leaf, its area is at most a quarter of the node's, and the depth allows it. The
// sixth small placement in a leaf thus triggers the split; a large one stays, even if the leaf
// then exceeds five.
void SightBuildInsert(SightBuilder* b, uint32_t node, uint32_t placement, uint32_t depth) {
    // Once the budget is passed, all pending recursion ends here quickly; SightBuild checks the
    // flag afterwards.
    if (b->tooMany)
        return;
    const SightBuildNode& n = b->nodes[node];
    const bool hasChildren = n.children[0] >= 0;
    // The depth limit keeps coincident or flat placements from splitting without end.
    if ((hasChildren || n.placements.size() >= SIGHT_LEAF_PLACEMENTS) &&
        SightBuildArea(b->placements[placement].bounds) <= SightBuildArea(n.rect) / 4 &&
        depth < SIGHT_MAX_DEPTH) {
        // The split may move the nodes, so n must not be used after it; hasChildren was read
        // beforehand.
        if (!hasChildren)
            SightBuildSplit(b, node, depth);
        SightBuildPassOn(b, node, placement, depth);
        return;
    }
    if (++b->filed > SightBuildFiledBudget(b->placements.size())) {
        b->tooMany = true;
        return;
    }
    b->nodes[node].placements.push_back(placement);
}

// Visits nodes in pre-order, child 1 before child 0.
template <class Visit> void SightBuildWalk(SightBuilder* b, Visit visit) {
    // Starts at node 0, so the root must exist. The visitor must not add nodes, as it is given a
    // reference into the vector.
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        visit(b->nodes[node]);
        const int32_t* c = b->nodes[node].children;
        // Child 0 is pushed first, so child 1 is on top of the stack and comes next.
        if (c[0] >= 0)
            stack.push_back(uint32_t(c[0]));
        if (c[1] >= 0)
            stack.push_back(uint32_t(c[1]));
    }
}

// The inverse of the rows, which take model points into the world; rows that cannot be
// inverted are kept as they are.
void SightBuildInverse(const float r[3][4], float out[12]) {
    const float det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                      r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                      r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (!(det > 1e-8f)) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                out[i * 4 + k] = r[i][k];
        return;
    }
    float m[3][3];
    // The matrix of cofactors, transposed and divided by the determinant.
    m[0][0] = (r[1][1] * r[2][2] - r[1][2] * r[2][1]) / det;
    m[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) / det;
    m[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) / det;
    m[1][0] = (r[1][2] * r[2][0] - r[1][0] * r[2][2]) / det;
    m[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) / det;
    m[1][2] = (r[0][2] * r[1][0] - r[0][0] * r[1][2]) / det;
    m[2][0] = (r[1][0] * r[2][1] - r[1][1] * r[2][0]) / det;
    m[2][1] = (r[0][1] * r[2][0] - r[0][0] * r[2][1]) / det;
    m[2][2] = (r[0][0] * r[1][1] - r[0][1] * r[1][0]) / det;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            out[i * 4 + k] = m[i][k];
        // The inverse translation is the old one taken through the inverse matrix and negated. For
        // scale 2 without a turn at (300, 100, 0), the diagonal is 0.5 and this column is -150,
        // -50, 0, so the world point (320, 100, 0) becomes (10, 0, 0).
        out[i * 4 + 3] = -(m[i][0] * r[0][3] + m[i][1] * r[1][3] + m[i][2] * r[2][3]);
    }
}

// The sizes the three buffers will have, so that a build too large for a chunk is refused
// before anything is written.
uint64_t SightBuildSize(SightBuilder* b) {
    uint64_t bytes = 0;
    // Separate marks, because setting byteOffset or index here would make the writers skip
    // everything.
    std::vector<uint8_t> modelSeen(b->models.size(), 0), placementSeen(b->placements.size(), 0);
    SightBuildWalk(b, [&](const SightBuildNode& n) {
        // Two child offsets, the split and the entry count, then one index per entry.
        bytes += 16 + 4 * uint64_t(n.placements.size());
        for (uint32_t p : n.placements) {
            if (placementSeen[p])
                continue;
            placementSeen[p] = 1;
            bytes += SIGHT_BUILD_PLACEMENT_BYTES;
            const uint32_t m = b->placements[p].model;
            if (modelSeen[m])
                continue;
            // Shared models count once, as they are written once.
            modelSeen[m] = 1;
            bytes += 4;
            // Per solid, 4 bytes in the offset table plus 8 for its flags and plane count; per
            // plane, four floats.
            for (const SightBuildSolid& s : b->models[m].solids)
                bytes += 12 + 16 * uint64_t(s.planes.size());
        }
    });
    return bytes;
}

// Writes each model when the walk first meets it and notes its offset for
// SightBuildWritePlacements. Offsets count from the start of this buffer, not of the chunk.
void SightBuildWriteModels(SightBuilder* b, CArray<uint8_t>* buf) {
    SightBuildWalk(b, [&](const SightBuildNode& n) {
        for (uint32_t p : n.placements) {
            SightBuildModel& m = b->models[b->placements[p].model];
            if (m.byteOffset != SIGHT_BUILD_UNSET)
                continue;
            m.byteOffset = buf->Count();
            MsWriteU32(buf, uint32_t(m.solids.size()));
            const uint32_t table = buf->Count();
            // Room for one offset per solid, filled in below as each solid's position becomes
            // known. For a first model with one solid, the count is at 0, the table at 4 and the
            // solid at 8, so the table holds 8.
            buf->Extend(4 * uint32_t(m.solids.size()));
            for (uint32_t s = 0; s < m.solids.size(); ++s) {
                const uint32_t at = buf->Count();
                // Stored low byte first, whatever the byte order of the machine.
                for (int k = 0; k < 4; ++k)
                    (*buf)[table + 4 * s + uint32_t(k)] = uint8_t(at >> (8 * k));
                MsWriteU32(buf, m.solids[s].flags);
                MsWriteU32(buf, uint32_t(m.solids[s].planes.size()));
                for (const Coord4f& pl : m.solids[s].planes) {
                    MsWriteF32(buf, pl.x);
                    MsWriteF32(buf, pl.y);
                    MsWriteF32(buf, pl.z);
                    MsWriteF32(buf, pl.w);
                }
            }
        }
    });
}

// Needs the model offsets, so it runs after SightBuildWriteModels. A placement filed in several
// leaves gets one record.
void SightBuildWritePlacements(SightBuilder* b, CArray<uint8_t>* buf) {
    SightBuildWalk(b, [&](const SightBuildNode& n) {
        for (uint32_t index : n.placements) {
            SightBuildPlacement& p = b->placements[index];
            if (p.index != SIGHT_BUILD_UNSET)
                continue;
            // The buffer holds whole records only, so this is the number of the next one. It
            // follows the order of the walk, not that of b->placements.
            p.index = buf->Count() / SIGHT_BUILD_PLACEMENT_BYTES;
            MsWriteU32(buf, b->models[p.model].byteOffset);
            float inverse[12];
            SightBuildInverse(p.rows, inverse);
            for (float f : inverse)
                MsWriteF32(buf, f);
            MsWriteU32(buf, p.key);
        }
    });
}

// Takes two walks: a parent is written before its children, so their offsets are unknown when its
// first two words are written as 0, and the second walk fills them in.
void SightBuildWriteTree(SightBuilder* b, CArray<uint8_t>* buf) {
    SightBuildWalk(b, [&](SightBuildNode& n) {
        n.byteOffset = buf->Count();
        MsWriteU32(buf, 0);
        MsWriteU32(buf, 0);
        MsWriteF32(buf, n.split);
        MsWriteU32(buf, uint32_t(n.placements.size()));
        // The record number given by SightBuildWritePlacements, which must have run before.
        for (uint32_t p : n.placements)
            MsWriteU32(buf, b->placements[p].index);
    });
    SightBuildWalk(b, [&](const SightBuildNode& n) {
        for (int c = 0; c < 2; ++c) {
            // 0 can stand for no child because offset 0 is the root, which is no node's child.
            const uint32_t child =
                n.children[c] < 0 ? 0 : b->nodes[size_t(n.children[c])].byteOffset;
            for (int k = 0; k < 4; ++k)
                (*buf)[n.byteOffset + 4 * uint32_t(c) + uint32_t(k)] = uint8_t(child >> (8 * k));
        }
    });
}

void SightBuildRecord(uint32_t tag, const CArray<uint8_t>& data, CArray<uint8_t>* out) {
    uint32_t at;
    MsChunkWriteTag(MAP_STAGE_BLOATED, tag, data.Count(), &at, out);
    out->AddArray(data.Ptr(), data.Count());
}

} // namespace

// Null brings the defaults back.
void SightSetBuildServices(const SightBuildServices* services) {
    s_buildSeam.Install(services);
}
const SightBuildServices& SightBuildDefaults() {
    return s_buildSeam.Null();
}

bool SightBuild(const float mapRect[4], const std::vector<SightSourcePlacement>& placements,
                CArray<uint8_t>* out) {
    SightBuilder b;
    // All placements are added before the first insert, so the budget, which depends on their
    // number, stays fixed while the tree grows.
    for (const SightSourcePlacement& p : placements)
        SightBuildAddPlacement(&b, p);
    // The root is made even without placements. An empty build is then one 16-byte node and three
    // 5-byte record headers, 31 bytes in all.
    SightBuildNewNode(&b, 0, mapRect);
    for (uint32_t i = 0; i < b.placements.size(); ++i)
        SightBuildInsert(&b, 0, i, 0);
    // Every record's length is a u32, and the chunk as a whole must stay well inside one.
    if (b.tooMany || SightBuildSize(&b) > 0x40000000) {
        LogMsg(LOG_ERROR, "Sight: the built data is too large (%u placements)",
               unsigned(b.placements.size()));
        return false;
    }
    // The records are built in separate buffers because the tree comes first in the output but is
    // the last that can be written.
    CArray<uint8_t> models(4096), placed(4096), tree(4096);
    SightBuildWriteModels(&b, &models);
    SightBuildWritePlacements(&b, &placed);
    SightBuildWriteTree(&b, &tree);
    SightBuildRecord(0, tree, out);
    SightBuildRecord(1, placed, out);
    SightBuildRecord(2, models, out);
    return true;
}

bool SightBloat(const MapParams& params, uint32_t bytes, const void* data, const MapProps* props,
                MapZones* zones, CMsProgress*, CArray<uint8_t>* out) {
    if (!data && bytes)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    uint32_t signature, version;
    if (!MsReadU32(&p, end, &signature) || !MsReadU32(&p, end, &version) ||
        signature != SIGHT_SIGNATURE || version != SIGHT_VERSION)
        return false;
    if (!props) {
        LogMsg(LOG_ERROR, "Sight: the expansion has no props to build from");
        return false;
    }
    std::vector<PropSightPlacement> propPlacements;
    PropsGetSightPlacements(props, &propPlacements);
    std::vector<SightSourcePlacement> sources;
    // Props with this flag do not block sight and are left out.
    for (const PropSightPlacement& pp : propPlacements)
        if (!(pp.flags & 0x80))
            sources.push_back({pp.fileName, pp.position, pp.forward, pp.up, pp.scale, pp.key});
    // The service is not called without zones, so such a map expands even when no zone population
    // is installed.
    if (zones && !zones->zones.empty()) {
        std::vector<SightSourcePlacement> zonePlacements;
        // A failed collection fails the whole expansion; sight data without the zone models would
        // let lines through them.
        if (!s_buildSeam.Get().zonePlacements(zones, &zonePlacements))
            return false;
        for (SightSourcePlacement z : zonePlacements) {
            // Zone placements all face +y whatever direction they came with, and carry no key, so
            // they cannot be enabled or disabled by one.
            z.forward = {0, 1, 0};
            z.key = 0xFFFFFFFF;
            sources.push_back(z);
        }
    }
    // Written before the build, so out already holds these 8 bytes if SightBuild fails; callers
    // must not use out after a false return.
    MsWriteU32(out, signature);
    MsWriteU32(out, version);
    const float rect[4] = {params.x0, params.y0, params.x1, params.y1};
    if (!SightBuild(rect, sources, out))
        return false;
    // The stored chunk must have its end tag after the header. This is checked after the build, so
    // here too false can come with data already in out.
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 255, nullptr))
        return false;
    uint32_t at;
    // The closing tag, with length 0, ends the list of records.
    MsChunkWriteTag(MAP_STAGE_BLOATED, 255, 0, &at, out);
    return true;
}
