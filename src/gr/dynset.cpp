/*
 * Holds vertex and index arrays that an owner fills between lock and unlock, and copies them out
 * when the back end asks. Owner calls arrive with a handle, which FromHandle turns into a dynamic
 * set. Back-end calls arrive with a numeric id, which FromId turns into the base class, so the
 * virtual methods let other kinds of dynamic geometry use the same entry points. The back end has
 * to read the counts first and pass the same numbers to the output call.
 */
#include "gr/dynset.h"

#include "gr/grdevice.h"
#include "gr/vertex.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

#include <cmath>

namespace {

constexpr float BOUND_LIMIT = 1000000.0f;

// Shared by all dynamic objects. While it is null, objects receive null model transforms even when
// a transform data id is given.
GrDynamicTransformDataProc s_transformDataProc = nullptr;

class CIGrDynaset : public CIGrDynamic {
  public:
    CIGrDynaset(uint32_t fvf, uint32_t transformSlot)
        : CIGrDynamic(transformSlot), m_vertexFvf(fvf), m_vertexSize(GrFvfGetVertexSize(fvf)) {}

    uint32_t GetVertexFvf() override { return m_vertexFvf; }
    uint32_t GetIndexCount() override { return m_index.Count(); }
    uint32_t GetVertexCount() override { return m_vertexCount; }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix*,
                        const GrMatrix*, bool* transformed, void*) override {
        // The copies below are sized by the caller's counts and this set's vertex size, so a
        // mismatch in any of the three would read or write past a buffer.
        ASSERTMSG(destFvf == m_vertexFvf, "vertexFvf == m_vertexFvf");
        ASSERTMSG(indexCount == m_index.Count(), "indexCount == m_index.Count()");
        ASSERTMSG(vertexCount == m_vertexCount, "vertexCount == m_vertexCount");
        // An empty set skips the copy, so neither pointer is used and the destination may be null.
        if (vertexCount)
            MemCopy(destVertices, m_vertex.Ptr(), size_t(vertexCount) * m_vertexSize);
        *transformed = false;
        if (indexCount)
            MemCopy(destIndices, m_index.Ptr(), size_t(indexCount) * sizeof(uint16_t));
    }

    uint32_t m_indicesLocked = 0;
    uint32_t m_verticesLocked = 0;
    CArray<uint16_t> m_index{128};
    // Raw bytes whose count is a high-water mark: after a lock of 10 and then of 4 vertices it
    // still covers 10. The live size is m_vertexCount * m_vertexSize.
    CArray<uint8_t> m_vertex{256};
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexFvf;
    uint32_t m_vertexSize;
};

CIGrDynaset* FromHandle(HGrDynaset dynaset) {
    return IGrIdFromHandleT<CIGrDynaset>(dynaset, GR_KEY_GEOMETRY, DDI_ID_DYNAMIC);
}

CIGrDynamic* FromId(uint32_t id) {
    return IGrIdDerefT<CIGrDynamic>(DDI_ID_DYNAMIC, id);
}

} // namespace

// ---- Base class ----

CIGrDynamic::CIGrDynamic(uint32_t transformSlot) : CIGrIdObject(DDI_ID_DYNAMIC) {
    m_groupTransformCount.Add(1);
    m_groupTransforms.Add(transformSlot);
    // Slots count from 0, so using slot 3 means 4 transforms are needed.
    m_transformCount = transformSlot + 1;
}

CIGrDynamic::CIGrDynamic(uint32_t groupCount, const uint32_t* groupTransformCount,
                         uint32_t transformIndexCount, const uint32_t* groupTransforms)
    : CIGrIdObject(DDI_ID_DYNAMIC) {
    m_groupCount = groupCount ? groupCount : 1;
    m_groupTransformCount.SetCount(m_groupCount);
    for (uint32_t group = 0; group < m_groupCount; ++group) {
        m_groupTransformCount[group] = groupTransformCount ? groupTransformCount[group] : 1;
        ASSERTMSG(m_groupTransformCount[group], "m_groupTransformCount[group]");
    }
    // Each group gets at least one slot, even if the caller's count is smaller. A non-null
    // groupTransforms must therefore hold this many entries: 3 groups with a count of 0 still read
    // three.
    const uint32_t slots = transformIndexCount > m_groupCount ? transformIndexCount : m_groupCount;
    m_groupTransforms.SetCount(slots);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < slots; ++i) {
        m_groupTransforms[i] = groupTransforms ? groupTransforms[i] : 0;
        if (m_groupTransforms[i] > largest)
            largest = m_groupTransforms[i];
    }
    // Sized by the highest slot, not by how many are listed: slots 4, 0, 7, 2 give 8.
    m_transformCount = largest + 1;
    IGrDynamicSetBounds(Coord3f{0, 0, 0}, Coord3f{0, 0, 0});
}

CIGrDynamic::~CIGrDynamic() = default;

void CIGrDynamic::IGrDynamicSetBounds(const Coord3f& min, const Coord3f& max) {
    // A simulation driven past float range (an infinite or NaN corner) counts as out of range.
    const bool finite = std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(min.z) &&
                        std::isfinite(max.x) && std::isfinite(max.y) && std::isfinite(max.z);
    // The finite test is needed because every comparison with NaN is false and would let it
    // through. The limits themselves are accepted: a max.x of exactly 1000000 keeps the bound.
    if (!finite || min.x < -BOUND_LIMIT || min.y < -BOUND_LIMIT || min.z < -BOUND_LIMIT ||
        max.x > BOUND_LIMIT || max.y > BOUND_LIMIT || max.z > BOUND_LIMIT) {
        // Cleared rather than left alone, so the bound of an earlier frame does not linger.
        m_bound = GrBound{};
        return;
    }
    GrBoundFromMinMax(&m_bound, min, max);
}

void CIGrDynamic::IGrDynamicResetBounds() {
    m_bound = GrBound{};
}

// Hands out pointers to the members, not copies, so they are good only as long as this object
// lives.
void CIGrDynamic::IGrDynamicGetGroupTransforms(const CArray<uint32_t>** counts,
                                               const CArray<uint32_t>** slots) const {
    *counts = &m_groupTransformCount;
    *slots = &m_groupTransforms;
}

// The caller provides room for m_groupCount records. No bound is kept per group, so each one
// receives that of the whole object.
void CIGrDynamic::IGrDynamicGetGroupBounds(GrBound* bounds) const {
    for (uint32_t group = 0; group < m_groupCount; ++group)
        bounds[group] = m_bound;
}

// ---- Back end ----

uint32_t IGrDynamicGetVertexFvf(uint32_t id) {
    return FromId(id)->GetVertexFvf();
}

uint32_t IGrDynamicGetIndexCount(uint32_t id) {
    return FromId(id)->GetIndexCount();
}

uint32_t IGrDynamicGetVertexCount(uint32_t id) {
    return FromId(id)->GetVertexCount();
}

void IGrDynamicOutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                              uint32_t indexCount, uint16_t* destIndices, uint32_t id,
                              uint32_t transformDataId, const GrMatrix* transforms,
                              bool* transformed, void* extra) {
    CIGrDynamic* object = FromId(id);
    const GrMatrix* modelTransforms = nullptr;
    if (transformDataId != DDI_INVALID_ID) {
        // Resolved before the procedure is looked at, so the id has to name transform data even
        // while no procedure is set.
        CIGrIdObject* data = IGrIdDeref(DDI_ID_TRANSFORM, transformDataId);
        if (s_transformDataProc)
            modelTransforms = s_transformDataProc(data);
    }
    object->OutputVertices(vertexCount, destVertices, destFvf, indexCount, destIndices, transforms,
                           modelTransforms, transformed, extra);
}

void GrDynamicSetTransformDataProc(GrDynamicTransformDataProc proc) {
    s_transformDataProc = proc;
}

// ---- Dynamic sets ----

HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformSlot) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(new CIGrDynaset(vertexFvf, transformSlot), "HGrDynaset", GR_KEY_GEOMETRY,
                        nullptr, nullptr);
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t vertexCount) {
    CIGrDynaset* set = FromHandle(dynaset);
    ASSERTMSG(!set->m_verticesLocked, "!m_verticesLocked");
    // Multiplied in 64 bits so that the check below can see an overflow: 0x10000000 vertices of 16
    // bytes would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t(vertexCount) * set->m_vertexSize;
    ASSERTMSG(bytes <= 0xFFFFFFFFu, "bytes <= 0xFFFFFFFF");
    set->m_verticesLocked = 1;
    // Takes effect at the lock, so the back end sees the new count before the unlock.
    set->m_vertexCount = vertexCount;
    // Only grows: a shorter lock finds the earlier vertices where they were.
    if (bytes > set->m_vertex.Count())
        set->m_vertex.SetCount(uint32_t(bytes));
    // Fetched after the resize, which may move the array. A pointer from an earlier lock should
    // not be kept.
    return set->m_vertex.Ptr();
}

// The bounds come from the owner; they are not worked out from the vertices.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f& min, const Coord3f& max) {
    CIGrDynaset* set = FromHandle(dynaset);
    ASSERTMSG(set->m_verticesLocked, "m_verticesLocked");
    set->m_verticesLocked = 0;
    set->IGrDynamicSetBounds(min, max);
}

uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t indexCount) {
    CIGrDynaset* set = FromHandle(dynaset);
    ASSERTMSG(!set->m_indicesLocked, "!m_indicesLocked");
    set->m_indicesLocked = 1;
    // Set to the exact count, shrinking too, because GetIndexCount reports the size of this array.
    set->m_index.SetCount(indexCount);
    return set->m_index.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CIGrDynaset* set = FromHandle(dynaset);
    ASSERTMSG(set->m_indicesLocked, "m_indicesLocked");
    set->m_indicesLocked = 0;
}

void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t indexCount, const uint16_t* indices) {
    CIGrDynaset* set = FromHandle(dynaset);
    // With a count of 0 the indices pointer is never read and may be null.
    if (!indexCount) {
        set->m_index.Reallocate(0, 0);
        return;
    }
    set->m_index.Assign(indices, indexCount);
}

void IGrDynamicInstall() {
    // The table stores one procedure type, so a caller must cast each entry back to its real
    // signature before calling it.
    GrServicesRegister(GR_SERVICE_DYNAMIC_GET_VERTEX_FVF,
                       reinterpret_cast<GrServiceProc>(IGrDynamicGetVertexFvf));
    GrServicesRegister(GR_SERVICE_DYNAMIC_GET_INDEX_COUNT,
                       reinterpret_cast<GrServiceProc>(IGrDynamicGetIndexCount));
    GrServicesRegister(GR_SERVICE_DYNAMIC_GET_VERTEX_COUNT,
                       reinterpret_cast<GrServiceProc>(IGrDynamicGetVertexCount));
    GrServicesRegister(GR_SERVICE_DYNAMIC_OUTPUT_VERTICES,
                       reinterpret_cast<GrServiceProc>(IGrDynamicOutputVertices));
}

