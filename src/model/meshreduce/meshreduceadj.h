// Triangle adjacency of an indexed mesh: vertices that lie within a weld distance become one
// shared position, and every edge of every triangle learns the triangle across it, once by
// raw vertex index and once by shared position. Mesh reduction and the expansion of compact
// geosets and cloths build on it.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

struct MeshAdjacency {
    // Per index (triangle t, edge k = 3t + k): the triangle with the same edge reversed, or -1.
    CArray<int32_t> faceAdjacency;
    CArray<int32_t> weldedAdjacency;
    // Records {count, count vertex numbers} of each shared position of two or more vertices.
    CArray<uint16_t> sharedLists;
};

// 1 when a directed edge between shared positions occurs in more than one triangle (the
// welded mesh is not a consistently wound two-manifold), else 0. Indices must name vertices.
int MeshBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, float weldDistance,
                       MeshAdjacency* result);
