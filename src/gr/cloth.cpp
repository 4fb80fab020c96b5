/*
 * Simulates cloth as points joined by distance constraints, in up to two detail levels. Creation
 * checks and copies the mesh; constraints, a coarser level and colliders are then attached through
 * the handle. Each update carries the points on from their last two positions, then repeatedly
 * applies constraints, colliders and locked positions, and finally refreshes bounds and normals.
 * Points start in the space they were given in and move to the space of the submodel's transforms
 * when a pending reset is handled. The anchor, the transform in the first slot, supplies the
 * scale, the teleport check and the motion that drags on the cloth.
 */
#include "gr/cloth_local.h"

#include "gr/effectmath.h"
#include "gr/model.h"
#include "gr/vertex.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace fx;

namespace {

// Compared with a squared distance; a move of exactly 40 is not yet a teleport.
constexpr float TELEPORT_DISTANCE_SQ = 1600; // 40 units
// Tied to the factor 30 that GrClothUpdate uses to turn anchor movement into speed; the two must
// change together.
constexpr float STEP_SQ = 0.0011111113f;     // (1/30) squared

uint32_t s_clothEnable = 1;

// A submodel's transforms and the model's debug id; null (logged) for a submodel the model
// lacks, as indices come from model files.
const GrMatrix* ModelTransforms(CIGrModel* model, uint32_t submodel, uint32_t* count,
                                uint32_t* debugId) {
    *count = 0;
    // The caller treats null as nothing to simulate and skips the step.
    if (submodel >= model->m_submodel.Count()) {
        LogMsg(LOG_ERROR, "Cloth: submodel %u of a model with %u", submodel,
               model->m_submodel.Count());
        return nullptr;
    }
    *debugId = model->m_debugId;
    unsigned n = 0;
    const GrMatrix* transforms = IGrModelGetSubmodelTransforms(model, submodel, &n);
    *count = n;
    return transforms;
}

Coord3f Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

Coord3f Apply(const GrMatrix& m, const Coord3f& p) {
    Coord3f out;
    m.TransformPoint(&out, p);
    return out;
}

// The first-order length approximation: pushes a point at distance sqrt(lengthSq) from the
// centre out towards radius r.
Coord3f Push(const Coord3f& centre, const Coord3f& d, float lengthSq, float r) {
    // Avoids a square root by taking (r^2 + length^2) / (2r) for the length, close when the point
    // is near the surface. With r 2 and length 1 that is 1.25, so the point lands at 1.6 instead
    // of 2, and later iterations bring it closer. The estimate is never below the true length, so
    // the push does not overshoot beyond rounding. Callers only come here with the point inside
    // the radius, so r is not 0. A point exactly at the centre has no direction and stays there.
    return Add(centre, Mul(d, r / ((r * r + lengthSq) / (2 * r) + 1e-8f)));
}

// An empty list fits, and its pointer is then not read.
bool IndicesFit(uint32_t count, const uint16_t* indices, uint32_t limit) {
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= limit)
            return false;
    return true;
}

} // namespace

CIGrCloth* IGrClothFromHandle(HGrCloth cloth) {
    auto* dynamic = IGrIdFromHandleT<CIGrDynamic>(cloth, GR_KEY_GEOMETRY, DDI_ID_DYNAMIC);
    // The handle lookup only establishes a dynamic geometry object; the cast yields null for one
    // that is not a cloth.
    auto* ptr = dynamic_cast<CIGrCloth*>(dynamic);
    ASSERTMSG(ptr, "clothPtr");
    return ptr;
}

void GrClothEnable(uint32_t on) {
    s_clothEnable = on;
}

uint32_t CIGrCloth::GetIndexCount() {
    // The index list already holds the back triangles, so unlike the vertex count it is not
    // doubled. Missing slots report an empty mesh until a later update finds them again.
    return s_clothEnable && !m_slotsMissing ? m_cps[m_lodLevel].ib.Count() : 0;
}

uint32_t CIGrCloth::GetVertexCount() {
    if (!s_clothEnable || m_slotsMissing)
        return 0;
    const uint32_t n = m_cps[m_lodLevel].count;
    return m_doubleSided ? 2 * n : n;
}

// Fills one level's points, triangles and locked rest positions. The stride counts floats, not
// bytes, and count must be at least m_numLockedVerts because the locked vertices are the first
// ones. Constraints are left as they are.
void CIGrCloth::BuildLevel(uint32_t level, uint32_t count, const float* positions, uint32_t stride,
                           uint32_t indexCount, const uint16_t* indices) {
    IGrClothLevel& l = m_cps[level];
    l.count = count;
    l.current.SetCount(count);
    l.previous.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = positions + size_t(i) * stride;
        l.current[i] = {p[0], p[1], p[2]};
    }
    l.ib.SetCount(0);
    l.ib.AddArray(indices, indexCount);
    // The back side uses a second copy of the vertices, count places further on, with reversed
    // winding: with count 100, triangle 0 1 2 adds 102 101 100. All front triangles stay ahead of
    // the back ones, which the normal pass relies on.
    if (m_doubleSided)
        for (uint32_t t = 0; t + 2 < indexCount; t += 3) {
            l.ib.Add(uint16_t(indices[t + 2] + count));
            l.ib.Add(uint16_t(indices[t + 1] + count));
            l.ib.Add(uint16_t(indices[t] + count));
        }
    l.lockedRest.SetCount(0);
    // Copied from the points just filled, so it must follow that loop. These stay in rest space,
    // while current is moved by the simulation.
    l.lockedRest.AddArray(l.current.Ptr(), m_numLockedVerts);
    l.lockedWork.SetCount(m_numLockedVerts);
    for (uint32_t i = 0; i < count; ++i)
        l.previous[i] = l.current[i];
}

// Covers every level, not just the active one, so a later switch of detail finds lengths at the
// same scale.
void CIGrCloth::ScaleRestLengths(float factor) {
    for (IGrClothLevel& l : m_cps)
        for (IGrClothConstraint& c : l.constraints)
            c.restLength *= factor;
}

HGrCloth GrClothCreate(uint32_t texCount, uint32_t vertexCount, const float* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                       const uint32_t* lockedSlots, uint32_t groupCount,
                       const uint32_t* groupTransformCount, uint32_t transformIndexCount,
                       const uint32_t* groupTransforms, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    // Model files give every count and index here. Twice the vertices must stay addressable by
    // 16-bit indices (the back side of a double-sided cloth).
    const uint32_t limit = (flags & GR_CLOTH_DOUBLE_SIDED) ? 32768 : 65536;
    // The order matters: IndicesFit reads the list, so the null check has to come first. For a
    // double-sided cloth the limit makes the highest back index 32767 + 32768 = 65535, the last
    // that fits.
    if (!vertices || !vertexCount || vertexCount > limit || lockedCount > vertexCount ||
        texCount < 1 || texCount > 4 || indexCount % 3 || (indexCount && !indices) ||
        !IndicesFit(indexCount, indices, vertexCount)) {
        LogMsg(LOG_ERROR, "Cloth refused: %u vertices, %u indices, %u locked, %u texture sets",
               vertexCount, indexCount, lockedCount, texCount);
        return nullptr;
    }
    auto* cloth =
        new CIGrCloth(groupCount, groupTransformCount, transformIndexCount, groupTransforms);
    cloth->m_flags = flags;
    cloth->m_doubleSided = flags & GR_CLOTH_DOUBLE_SIDED;
    cloth->m_texCount = texCount;
    cloth->m_fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(texCount);
    cloth->m_numLockedVerts = lockedCount;
    // Each vertex is a position followed by one pair of floats per texture set, so two sets make 7
    // floats.
    const uint32_t stride = 3 + 2 * texCount;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const float* v = vertices + size_t(i) * stride;
        cloth->m_restPositions.Add(Coord3f{v[0], v[1], v[2]});
        cloth->m_texCoords.AddArray(v + 3, 2 * texCount);
    }
    // A soft-locked cloth needs a slot for every vertex, others only for the locked ones. Without
    // a slot list they all use slot 0.
    const uint32_t slots = (flags & GR_CLOTH_SOFT_LOCK) ? vertexCount : lockedCount;
    for (uint32_t i = 0; i < slots; ++i)
        cloth->m_vertGroups.Add(lockedSlots ? lockedSlots[i] : 0);
    // GrClothUpdate reads the first slot unconditionally, so the list must not be empty even when
    // nothing is locked.
    if (!cloth->m_vertGroups.Count())
        cloth->m_vertGroups.Add(0); // the anchor
    cloth->m_anchor.SetIdentity();
    cloth->m_anchorPrev.SetIdentity();
    // BuildLevel reads m_doubleSided and m_numLockedVerts, so both must be set by now.
    cloth->BuildLevel(0, vertexCount, vertices, stride, indexCount, indices);
    cloth->m_normals.SetCount(vertexCount);
    cloth->m_normalsPrev.SetCount(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        cloth->m_normals[i] = cloth->m_normalsPrev[i] = Coord3f{0, 0, 0};
    return HandleCreate(cloth, "HGrCloth", GR_KEY_GEOMETRY, nullptr, nullptr);
}

bool GrClothSetConstraints(HGrCloth handle, uint32_t level, uint32_t count,
                           const uint16_t* indexPairs, const float* restLengths) {
    CIGrCloth* cloth = IGrClothFromHandle(handle);
    if (!cloth || level >= cloth->m_numLodLevels || (count && (!indexPairs || !restLengths))) {
        LogMsg(LOG_ERROR, "Cloth constraints refused for level %u", level);
        return false;
    }
    IGrClothLevel& l = cloth->m_cps[level];
    // The solver indexes the points with these unchecked, so this is where a bad pair has to be
    // stopped.
    if (!IndicesFit(2 * count, indexPairs, l.count)) {
        LogMsg(LOG_ERROR, "Cloth constraints refused: an index is past the %u vertices", l.count);
        return false;
    }
    // A new set replaces the old one; nothing is merged.
    l.constraints.SetCount(0);
    for (uint32_t i = 0; i < count; ++i)
        l.constraints.Add(
            IGrClothConstraint{indexPairs[2 * i], indexPairs[2 * i + 1], restLengths[i]});
    // The solver moves points in place, so each constraint sees the results of earlier ones and
    // the order affects the outcome. Sorting makes it independent of the order in which distinct
    // pairs were given.
    std::sort(l.constraints.begin(), l.constraints.end(),
              [](const IGrClothConstraint& a, const IGrClothConstraint& b) {
                  return a.index0 != b.index0 ? a.index0 < b.index0 : a.index1 < b.index1;
              });
    return true;
}

bool GrClothAddLod(HGrCloth handle, uint32_t vertexCount, uint32_t indexCount,
                   const uint16_t* indices, const float* weights, const uint16_t* weightIndices) {
    CIGrCloth* cloth = IGrClothFromHandle(handle);
    if (!cloth)
        return false;
    const uint32_t full = cloth->m_cps[0].count;
    const uint32_t extra = full > vertexCount ? full - vertexCount : 0;
    // The coarse level must keep all locked vertices and can be added only once. Each of the extra
    // vertices that only the full level has needs three weights and three indices, which must name
    // coarse vertices.
    if (vertexCount < cloth->m_numLockedVerts || vertexCount > full || cloth->m_numLodLevels != 1 ||
        indexCount % 3 || (indexCount && !indices) ||
        !IndicesFit(indexCount, indices, vertexCount) || (extra && (!weights || !weightIndices)) ||
        (extra && !IndicesFit(3 * extra, weightIndices, vertexCount))) {
        LogMsg(LOG_ERROR, "Cloth detail level refused: %u of %u vertices, %u indices", vertexCount,
               full, indexCount);
        return false;
    }
    // Level 1 starts from the level-0 positions given at creation.
    cloth->BuildLevel(1, vertexCount, &cloth->m_restPositions[0].x, 3, indexCount, indices);
    cloth->m_refine.SetCount(0);
    // Entry i describes full-level vertex vertexCount + i, the order GrClothSetLod relies on when
    // it rebuilds them.
    for (uint32_t i = 0; i < extra; ++i) {
        IGrClothRefine r;
        for (int k = 0; k < 3; ++k) {
            r.weight[k] = weights[3 * i + uint32_t(k)];
            r.index[k] = weightIndices[3 * i + uint32_t(k)];
        }
        cloth->m_refine.Add(r);
    }
    cloth->m_numLodLevels = 2;
    return true;
}

void GrClothSetSoftLock(HGrCloth handle, uint32_t count, const float* weights) {
    CIGrCloth* cloth = IGrClothFromHandle(handle);
    if (!cloth)
        return;
    // The loader passes the model file's count: a mismatch is refused, not fatal.
    const uint32_t expected = cloth->m_cps[0].count - cloth->m_numLockedVerts;
    // Weights cover only the vertices after the locked ones: 100 vertices with 10 locked need 90.
    // The slot list must also reach every vertex, which creation arranges when given the soft lock
    // flag.
    if (count != expected || !weights || cloth->m_vertGroups.Count() < cloth->m_cps[0].count) {
        LogMsg(LOG_ERROR, "Cloth soft lock refused: %u weights for %u free vertices", count,
               expected);
        return;
    }
    cloth->m_softLock.SetCount(0);
    cloth->m_softLock.AddArray(weights, count);
    cloth->m_flags |= GR_CLOTH_SOFT_LOCK;
}

void GrClothAddCollider(HGrCloth handle, uint32_t type, uint32_t transformSlot,
                        const Coord3f& point, const Coord3f& direction, float radius) {
    CIGrCloth* cloth = IGrClothFromHandle(handle);
    if (!cloth)
        return;
    // Keeps unknown types away from the switch in GrClothUpdate, which asserts on them. The slot
    // is checked there too, since no transforms are at hand here.
    if (type > GR_CLOTH_COLLIDER_SPHERE) {
        LogMsg(LOG_ERROR, "Cloth collider refused: type %u", type);
        return;
    }
    cloth->m_colliders.Add(IGrClothCollider{type, transformSlot, point, direction, radius});
}

void GrClothSetLod(HGrCloth handle, uint32_t level) {
    CIGrCloth* cloth = IGrClothFromHandle(handle);
    if (!cloth)
        return;
    // Too high a level falls back to the coarsest one present, so asking for level 1 of a cloth
    // without one does nothing.
    if (level > cloth->m_numLodLevels - 1)
        level = cloth->m_numLodLevels - 1;
    if (level == cloth->m_lodLevel)
        return;
    IGrClothLevel& from = cloth->m_cps[cloth->m_lodLevel];
    IGrClothLevel& to = cloth->m_cps[level];
    // The normals belong to the active level only, so they are resized and cleared; they stay zero
    // until the next step computes them.
    cloth->m_normals.SetCount(to.count);
    cloth->m_normalsPrev.SetCount(to.count);
    for (uint32_t i = 0; i < to.count; ++i)
        cloth->m_normals[i] = cloth->m_normalsPrev[i] = Coord3f{0, 0, 0};
    const uint32_t shared = from.count < to.count ? from.count : to.count;
    // Both levels number their common vertices alike. Copying both positions carries the motion
    // across the switch.
    for (uint32_t i = 0; i < shared; ++i) {
        to.current[i] = from.current[i];
        to.previous[i] = from.previous[i];
    }
    if (level == 0) {
        ASSERTMSG(cloth->m_lodLevel == 1, "newLod == 0 && m_lodLevel == 1");
        // Places the vertices that the coarse level lacks at the weighted sum of three coarse
        // ones. Weights 0.5, 0.5 and 0 give the midpoint of the first two. Equal current and
        // previous positions start them without speed.
        for (uint32_t i = 0; i < cloth->m_refine.Count() && from.count + i < to.count; ++i) {
            const IGrClothRefine& r = cloth->m_refine[i];
            Coord3f p = {0, 0, 0};
            for (int k = 0; k < 3; ++k)
                p = Add(p, Mul(from.current[r.index[k]], r.weight[k]));
            to.current[from.count + i] = to.previous[from.count + i] = p;
        }
    }
    cloth->m_lodLevel = level;
}

void GrClothUpdate(HGrCloth handle, float elapsed, uint32_t iterations, HGrModel model,
                   uint32_t submodel, const Coord3f& windIn, float inertia) {
    CIGrCloth* cloth = IGrClothFromHandle(handle);
    // A pending reset may go ahead with no elapsed time, so a new cloth can be placed at once.
    if (!cloth || !s_clothEnable || (elapsed < 1e-8f && !cloth->m_resetPending))
        return;
    // Counts down to the next fixed step. A call runs one step at most, and most of the work below
    // is skipped while time remains.
    cloth->m_accumulator -= elapsed;
    if (cloth->m_accumulator > 0)
        return;
    cloth->m_accumulator += GR_CLOTH_STEP;
    // Time beyond one further step is dropped, so a long frame does not leave a backlog to catch
    // up on.
    if (cloth->m_accumulator < 0)
        cloth->m_accumulator = 0;
    // Keeps the division by inertia below finite.
    if (inertia == 0)
        inertia = 1e-8f;
    CIGrModel* modelPtr = model ? IGrModelFromHandle(model) : nullptr;
    uint32_t transformCount = 0, debugId = 0;
    const GrMatrix* transforms =
        modelPtr ? ModelTransforms(modelPtr, submodel, &transformCount, &debugId) : nullptr;
    if (!transforms)
        return;
    cloth->m_debugId = debugId;
    // Slots come from the model file: one past the model's transforms stops the cloth.
    uint32_t needed = 0;
    // Finds the highest slot used by vertices or colliders once, so the loops below can index
    // transforms without checking.
    for (uint32_t slot : cloth->m_vertGroups)
        needed = slot + 1 > needed ? slot + 1 : needed;
    for (const IGrClothCollider& c : cloth->m_colliders)
        needed = c.transformSlot + 1 > needed ? c.transformSlot + 1 : needed;
    // Decided afresh at each step, so the cloth returns when the model has enough transforms
    // again.
    cloth->m_slotsMissing = needed > transformCount;
    if (cloth->m_slotsMissing) {
        LogMsg(LOG_ERROR, "Cloth needs transform slot %u of a submodel with %u", needed - 1,
               transformCount);
        return;
    }
    IGrClothLevel& l = cloth->m_cps[cloth->m_lodLevel];
    const uint32_t n = l.count;
    const GrMatrix& a = transforms[cloth->m_vertGroups[0]];
    bool teleport = false;
    // Here previous still holds the positions in rest space; the anchor moves them to where the
    // model stands.
    if (cloth->m_resetPending) {
        cloth->m_anchor = cloth->m_anchorPrev = a;
        cloth->m_anchorScale = a.GetMaxScale();
        if (cloth->m_anchorScale != 1)
            cloth->ScaleRestLengths(cloth->m_anchorScale);
        for (uint32_t i = 0; i < n; ++i)
            l.current[i] = l.previous[i] = Apply(a, l.previous[i]);
        cloth->m_resetPending = 0;
        teleport = true;
    }
    // After a reset the anchor already equals a, so the jump is zero and the two cases do not add
    // up.
    const Coord3f jump = Sub(Translation(a), Translation(cloth->m_anchor));
    if (Dot(jump, jump) > TELEPORT_DISTANCE_SQ) {
        // Shifts the whole cloth along with the anchor and drops its speed, which would otherwise
        // stretch it across the gap.
        for (uint32_t i = 0; i < n; ++i)
            l.current[i] = l.previous[i] = Add(l.previous[i], jump);
        teleport = true;
    }
    // Has to come before m_anchor is overwritten. After a teleport both are equal, so no motion is
    // seen.
    cloth->m_anchorPrev = teleport ? a : cloth->m_anchor;
    cloth->m_anchor = a;
    const float scale = a.GetMaxScale();
    // The stored lengths already include the old scale, so only the ratio is applied: going from 2
    // to 3 multiplies them by 1.5.
    if (std::fabs(scale - cloth->m_anchorScale) > 1e-8f) {
        cloth->ScaleRestLengths(scale / cloth->m_anchorScale);
        cloth->m_anchorScale = scale;
    }
    Coord3f wind = windIn;
    if (!teleport) {
        const Coord3f d = Sub(Translation(cloth->m_anchor), Translation(cloth->m_anchorPrev));
        // Anchor movement acts as wind from the opposite side: 0.1 in one step is a speed of 3,
        // and with inertia 2 it takes 1.5 off the wind. Greater inertia weakens the effect.
        if (Length(d) > 1e-8f)
            wind = Sub(wind, Mul(Mul(d, 30), 1 / inertia));
    }
    // The difference between the last two positions stands in for velocity, and wind acts as an
    // acceleration. A point going from 0.9 to 1.0 moves on to 1.1 in still air. Locked points move
    // too but are put back below.
    for (uint32_t i = 0; i < n; ++i) {
        const Coord3f next = Add(Sub(Mul(l.current[i], 2), l.previous[i]), Mul(wind, STEP_SQ));
        l.previous[i] = l.current[i];
        l.current[i] = next;
    }
    const uint32_t locked = cloth->m_numLockedVerts < n ? cloth->m_numLockedVerts : n;
    // Worked out once per step, as the transforms do not change between iterations.
    for (uint32_t i = 0; i < locked; ++i)
        l.lockedWork[i] = Apply(transforms[cloth->m_vertGroups[i]], l.lockedRest[i]);

    // More iterations bring the constraints closer to their rest lengths. Locked vertices are also
    // pinned inside this loop, so they need at least one.
    for (uint32_t it = 0; it < iterations; ++it) {
        for (const IGrClothConstraint& c : l.constraints) {
            Coord3f& p0 = l.current[c.index0];
            Coord3f& p1 = l.current[c.index1];
            const Coord3f d = Sub(p1, p0);
            const float r = c.restLength;
            const float f = r * r + Dot(d, d);
            // The same root-free length estimate as in Push. With rest length 1 and true distance
            // 2 it gives 2.5.
            const float length = f * MathRecip(2 * r);
            float g = 2 * r * MathRecip(f);
            // g is about 1 / length, capped at 1 so that short constraints are corrected more
            // gently.
            g = g < 1 ? g : 1;
            // Positive when stretched, negative when squeezed, and halved because both ends move.
            // For the distance of 2 above, s is 0.4 * 1.5 * 0.5 = 0.3, so each end moves 0.6 and
            // the distance becomes 0.8; repeated passes settle it.
            const float s = g * (length - r) * 0.5f;
            p0 = Add(p0, Mul(d, s));
            p1 = Sub(p1, Mul(d, s));
        }
        for (const IGrClothCollider& c : cloth->m_colliders) {
            const GrMatrix& m = transforms[c.transformSlot];
            const Coord3f centre = Apply(m, c.point);
            Coord3f axis;
            m.TransformVector(&axis, c.direction);
            MathNormalize3(&axis);
            // The radius follows the largest scale of the collider's transform, so an unevenly
            // scaled one stays round.
            const float r = c.radius * m.GetMaxScale();
            // Locked vertices come first and are skipped, since their transforms alone decide
            // where they are.
            for (uint32_t i = locked; i < n; ++i) {
                Coord3f& p = l.current[i];
                switch (c.type) {
                case GR_CLOTH_COLLIDER_CAPSULE: {
                    const Coord3f v = Sub(p, centre);
                    const float t = Dot(v, axis);
                    // The shape starts at centre and runs along the axis with no far end or
                    // rounded cap. Points behind the start are left alone; the break leaves only
                    // the switch.
                    if (t < 0)
                        break;
                    const Coord3f q = Sub(v, Mul(axis, t));
                    const float qq = Dot(q, q);
                    if (qq < r * r)
                        p = Push(Add(centre, Mul(axis, t)), q, qq, r);
                    break;
                }
                case GR_CLOTH_COLLIDER_PLANE: {
                    const float np = Dot(axis, p), nc = Dot(axis, centre);
                    // Points on the negative side move along the unit normal exactly onto the
                    // plane: np 1 and nc 3 give a move of 2.
                    if (np < nc)
                        p = Add(p, Mul(axis, nc - np));
                    break;
                }
                case GR_CLOTH_COLLIDER_SPHERE: {
                    const Coord3f d = Sub(p, centre);
                    const float dd = Dot(d, d);
                    if (dd < r * r)
                        p = Push(centre, d, dd, r);
                    break;
                }
                default:
                    ASSERTMSG(false, "No valid case for switch variable 'curr->type'");
                    break;
                }
            }
        }
        // Last in each iteration, so whatever constraints did to locked vertices is undone and the
        // next pass pulls from their exact places.
        for (uint32_t i = 0; i < locked; ++i)
            l.current[i] = l.lockedWork[i];
    }
    // The corrections above moved current only; without this the next step would read them as
    // speed.
    if (teleport)
        for (uint32_t i = 0; i < n; ++i)
            l.previous[i] = l.current[i];

    constexpr float INF = std::numeric_limits<float>::infinity();
    // Reversed infinities let the first vertex set both corners. fmin and fmax pass over a NaN
    // coordinate in favour of a number.
    Coord3f lo = {INF, INF, INF}, hi = {-INF, -INF, -INF};
    for (uint32_t i = 0; i < n; ++i) {
        const Coord3f& p = l.current[i];
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    Coord3f localLo, localHi;
    cloth->m_anchor.InverseTransformPoint(&localLo, lo);
    cloth->m_anchor.InverseTransformPoint(&localHi, hi);
    cloth->IGrDynamicSetBounds(localLo, localHi);

    // Normals of the front triangles, kept with the last step's for blending.
    ASSERTMSG(cloth->m_normals.Count() == cloth->m_normalsPrev.Count(), "a.Count() == b.Count()");
    for (uint32_t i = 0; i < cloth->m_normals.Count(); ++i) {
        cloth->m_normalsPrev[i] = cloth->m_normals[i];
        cloth->m_normals[i] = Coord3f{0, 0, 0};
    }
    // The back triangles fill the second half of the list and are left out, since m_normals has
    // one entry per front vertex.
    const uint32_t front = cloth->m_doubleSided ? l.ib.Count() / 2 : l.ib.Count();
    for (uint32_t t = 0; t + 2 < front; t += 3) {
        const uint16_t i0 = l.ib[t], i1 = l.ib[t + 1], i2 = l.ib[t + 2];
        // Left at its full length, twice the triangle's area, so larger triangles weigh more in
        // the sum at each vertex.
        const Coord3f nrm =
            Cross(Sub(l.current[i1], l.current[i0]), Sub(l.current[i2], l.current[i0]));
        for (uint16_t i : {i0, i1, i2})
            cloth->m_normals[i] = Add(cloth->m_normals[i], nrm);
    }
    if (cloth->m_flags & GR_CLOTH_NORMALIZE) {
        for (Coord3f& nrm : cloth->m_normals) {
            const float lengthSq = Dot(nrm, nrm);
            uint32_t bits;
            std::memcpy(&bits, &lengthSq, 4);
            // Negating and halving the float's bits gives a first guess at 1 / sqrt(lengthSq): 4
            // gives 0.5, and 2 gives 0.75 where the true value is about 0.707.
            bits = (0u - bits - 0x41800000u) >> 1;
            float y;
            std::memcpy(&y, &bits, 4);
            // One correction step brings that 0.75 to about 0.706. For a zero normal y is large
            // but finite, so the product stays zero.
            y = y * (1.47f - 0.47f * lengthSq * y * y);
            nrm = Mul(nrm, y);
        }
    }
}
