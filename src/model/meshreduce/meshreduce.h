// Mesh reduction by edge collapse. The cost of a collapse is a quadric error of the positions
// (area-weighted face planes plus planes that hold boundary and seam edges) and of texture set
// 0; vertices that share a position move together so seams stay closed, and a collapse that
// would flip or flatten a face or squeeze the mapping costs four times as much. The result is
// the list of surviving triangles over the original vertices.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

struct MeshAdjacency;

// Collapses while the cheapest collapse costs less than maxError.
void MeshReduceToError(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                       float maxError, float boundaryWeight, float seamWeight,
                       CArray<uint16_t>* outIndices);
// Makes at most (indexCount / 3 - targetTriangles) / 2 collapses.
void MeshReduceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                       unsigned targetTriangles, float boundaryWeight, float seamWeight,
                       CArray<uint16_t>* outIndices);
