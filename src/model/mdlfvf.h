// Model-file vertex formats: the 14-bit word that model files use for a vertex layout, its
// conversion to the renderer's format word, the interleaving of separate attribute streams
// into renderer vertices, and two small geometric helpers of the model library.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

enum : uint32_t {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_GROUP = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_DIFFUSE = 0x8,
    MDL_FVF_TEXCOORD0 = 0x10, // set k is 0x10 << k, k = 0..7
    MDL_FVF_TANGENT = 0x1000,
    MDL_FVF_BITANGENT = 0x2000,
};

uint32_t MdlFvfToGrFvf(uint32_t fileFvf);
// The file word of a geoset with these features; the vertex size is returned and stored.
uint32_t MdlFvfBuild(bool hasNormal, bool hasTangent, bool hasBitangent, bool forceGroup,
                     unsigned texCoordCount, unsigned groupCount, uint32_t* outFileFvf,
                     uint32_t* outVertexSize);
// Fills vertexCount vertices of `stride` bytes from packed streams (any stream the format
// lacks may be null). Groups come as run lengths: run i gives group index i.
void MdlFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, unsigned vertexCount,
                      const Coord3f* positions, const Coord3f* normals, const Coord3f* tangents,
                      const Coord3f* bitangents, const Coord2f* const* texCoordStreams,
                      unsigned groupRunCount, const uint32_t* groupRunLengths);
// Whether every texture-coordinate pair of two vertices lies within 1/256.
bool MdlFvfTexCoordsMatch(uint32_t grFvf, uint32_t stride, const void* vertexA,
                          const void* vertexB);
float MdlTriangleArea(const Coord3f& a, const Coord3f& b, const Coord3f& c);
// The impostor distance of a model whose file stores none, from bound slot 0.
float MdlCalcDefaultDistance(float radius, float top);
