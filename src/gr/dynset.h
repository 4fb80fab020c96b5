// Dynamic geometry: id objects of id type 2 whose vertices change from frame to frame. The
// back end asks such an object for its vertex format and counts, makes room in its own
// per-frame buffers and lets the object write straight into them. The dynamic set is the
// simplest kind: a vertex array and an index array the owner fills between lock and unlock.
#pragma once

#include "gr/bound.h"
#include "gr/idmgr.h"
#include "gr/matrix.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

using HGrDynaset = HANDLE;

// Base of every kind of dynamic geometry.
class CIGrDynamic : public CIGrIdObject {
  public:
    // One group on one transform slot.
    explicit CIGrDynamic(uint32_t transformSlot);
    // groupCount 0 counts as 1. Counts are copied when given (each nonzero), else all 1;
    // max(transformIndexCount, groupCount) slot numbers are copied when given, else zeros.
    CIGrDynamic(uint32_t groupCount, const uint32_t* groupTransformCount,
                uint32_t transformIndexCount, const uint32_t* groupTransforms);
    ~CIGrDynamic() override;

    virtual uint32_t GetDebugId() { return 0; }
    virtual uint32_t GetVertexFvf() = 0;
    // Writes the vertices and indices into the back end's buffers; *transformed tells it the
    // vertices were already moved by the transforms.
    virtual void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                                uint32_t indexCount, uint16_t* destIndices,
                                const GrMatrix* transforms, const GrMatrix* modelTransforms,
                                bool* transformed, void* extra) = 0;
    virtual uint32_t GetIndexCount() { return 0; }
    virtual uint32_t GetVertexCount() = 0;

    // A bound beyond +-1,000,000 on any axis is taken as none (all zero).
    void IGrDynamicSetBounds(const Coord3f& min, const Coord3f& max);
    void IGrDynamicResetBounds();
    void IGrDynamicGetGroupTransforms(const CArray<uint32_t>** counts,
                                      const CArray<uint32_t>** slots) const;
    // m_bound into each of the groupCount records.
    void IGrDynamicGetGroupBounds(GrBound* bounds) const;

    GrBound m_bound = {};
    CArray<uint32_t> m_groupTransformCount;
    CArray<uint32_t> m_groupTransforms;
    uint32_t m_transformCount = 0;
    uint32_t m_groupCount = 1;
};

// Back end, by DDI id of type 2.
uint32_t IGrDynamicGetVertexFvf(uint32_t id);
uint32_t IGrDynamicGetIndexCount(uint32_t id);
uint32_t IGrDynamicGetVertexCount(uint32_t id);
// transformDataId names the transform data (id type 3) whose matrix array goes to the object
// as its model transforms; DDI_INVALID_ID for none.
void IGrDynamicOutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                              uint32_t indexCount, uint16_t* destIndices, uint32_t id,
                              uint32_t transformDataId, const GrMatrix* transforms,
                              bool* transformed, void* extra);

// The model module supplies the matrix array of a transform data object; until it does,
// there is none.
using GrDynamicTransformDataProc = const GrMatrix* (*)(CIGrIdObject* transformData);
void GrDynamicSetTransformDataProc(GrDynamicTransformDataProc proc);

// Dynamic sets; interactive thread only.
HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformSlot);
// vertexCount vertices of the set's format; earlier contents stay where they were.
void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t vertexCount);
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f& min, const Coord3f& max);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t indexCount);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Copies without locking; a count of 0 frees the index array.
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t indexCount, const uint16_t* indices);

// Registers the back end's services (slots 10 to 13); done before main.
void IGrDynamicInstall();
