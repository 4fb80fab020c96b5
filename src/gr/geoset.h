// Geosets: static indexed triangle lists in one vertex format, with the grouping of their
// vertices into transform groups for skinned geometry. The back end gets no copy: it reads a
// geoset through its DDI id when it first needs it and keeps its buffers until the id is
// invalidated. The data record is immutable once published; replacing the indices builds a
// new one.
#pragma once

#include "gr/bound.h"
#include "gr/idmgr.h"
#include "gr/matrix.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

using HGrGeoset = HANDLE;

// Creation flags: take the caller's block (from MemAlloc) instead of copying it.
constexpr uint32_t GR_GEOSET_OWN_INDICES = 0x1;
constexpr uint32_t GR_GEOSET_OWN_VERTICES = 0x2;

class CIGrGeosetData : public CRefObject {
  public:
    ~CIGrGeosetData() override;

    uint16_t* m_indices = nullptr;
    uint32_t m_indexCount = 0;
    uint32_t m_groupCount = 1;
    uint32_t m_activeVertexCount = 0;
    uint8_t* m_vertices = nullptr;
    CArray<uint32_t> m_groupVertexCount;
    CArray<uint32_t> m_groupTransformCount;
    CArray<uint32_t> m_groupTransforms;
    uint32_t m_vertexFvf = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexSize = 0;
    uint32_t m_transformCount = 0;
};

class CIGrGeoset : public CIGrIdObject {
  public:
    explicit CIGrGeoset(CIGrGeosetData* data);
    ~CIGrGeoset() override;
    // Publishes a finished record in place of the current one (released by the caller).
    void SetData(CIGrGeosetData* data);

    CIGrGeosetData* m_data;
    // The record's counts, read for every submodel queued: kept beside the pointer so that
    // the queue does not have to follow it.
    uint32_t m_indexCount;
    uint32_t m_activeVertexCount;
};

// Public; interactive thread only.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags);
HGrGeoset GrGeosetCreateGroups(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                               const uint32_t* groupTransformCount, uint32_t transformIndexCount,
                               const uint32_t* groupTransforms, uint32_t flags);
HGrGeoset GrGeosetDuplicate(HGrGeoset source, uint32_t indexCount, const uint16_t* indices,
                            uint32_t flags);
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags);

// Internal, for models and the primitive builders.
CIGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                            uint32_t indexCount, const uint16_t* indices, uint32_t flags);
CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset);
uint32_t IGrGeosetGetGroupCount(CIGrGeoset* geoset);
uint32_t IGrGeosetGetId(CIGrGeoset* geoset);
uint32_t IGrGeosetGetIndexCount(CIGrGeoset* geoset);
uint32_t IGrGeosetGetTransformCount(CIGrGeoset* geoset);
uint32_t IGrGeosetGetVertexCount(CIGrGeoset* geoset); // the active vertex count
void IGrGeosetGetGroupTransforms(CIGrGeoset* geoset, const CArray<uint32_t>** counts,
                                 const CArray<uint32_t>** slots);
void IGrGeosetGetGroupBounds(CIGrGeoset* geoset, GrBound* bounds);
// Appends to a merged buffer: the vertices converted (moved by worldMatrix when given, set 0
// of the texture coordinates by textureMatrix when given) and the indices offset.
void IGrGeosetAppend(CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                     uint16_t* destIndices, uint32_t* vertexOffset, uint32_t* indexOffset,
                     const GrMatrix* worldMatrix, const GrMatrix* textureMatrix);
// Writes (u, v) into set texCoord of the geoset's vertices in a merged buffer when the
// geoset lacks that set.
void IGrGeosetFillTexCoord(CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                           uint32_t destStride, const Coord2f& uv, uint32_t texCoord);
void IGrGeosetClearTexCoord(CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                            uint32_t destStride, uint32_t texCoord);

// Back end, by DDI id of type 4.
void IGrGeosetGetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* activeVertexCount);
void IGrGeosetGetVertices(uint32_t id, uint32_t* vertexCount, const void** vertices,
                          uint32_t* vertexFvf);

// Queries (origin, unit direction; dist holds the query length on entry and the nearest hit
// on return; true when it changed). The geoset moves by the current world matrix.
bool GrGeosetIntersectRay(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                          float slope, float* dist);
bool GrGeosetQueryHeight(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                         float radius, float* dist);
// One matrix per group.
bool IGrGeosetIntersectRay(CIGrGeoset* geoset, const GrMatrix* groupMatrices, const Coord3f& origin,
                           const Coord3f& direction, float slope, float* dist);
// Every triangle under a thin ray (radius 0) or a cylinder: its three corners, untransformed,
// in index order.
void GrGeosetGatherTriangles(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                             float radius, CArray<Coord3f>* positions);

void IGrGeosetInstall();
