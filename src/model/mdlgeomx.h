// Expansion of the compact geometry chunk (3000) into the full geometry chunk (4000): section
// counts move into the full header, geosets get their packed normals, run-coded texture
// coordinates and attribute streams interleaved, and their detail levels are made here by mesh
// reduction.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t MDL_COMPACT_GEOMETRY_HEADER_BYTES = 48;
constexpr uint32_t MDLEXP_GEOSET_MAX_TRIS = 65535;

// 1 on success; a chunk of fewer than 5 bytes is success with nothing written.
int MdlDecompExpandGeometry(const uint8_t* bytes, const uint8_t* end, CArray<uint8_t>* output,
                            uint32_t* classFlags);
int MdlDecompExpandGeoset(const uint8_t** cursor, const uint8_t* end, CArray<uint8_t>* output,
                          uint32_t sectionFlagBit0, float level1Target, float level2Target);
// Packed unit vectors (u16 a, u16 b each) to three floats each. False when a vector's squared
// length is not within 0.14 of 1.
bool MdlDecompDecodeUnitVectors(unsigned count, const uint8_t* packed, Coord3f* out);
// The reduced index lists of detail levels 1 and 2; counts equal to the level before mean the
// level reuses that level's list. False when a reduction breaks the 16-bit index limit or a
// seam entry names no vertex.
bool MdlDecompBuildDetailLevels(float level1Target, float level2Target, unsigned vertexCount,
                                uint32_t grFvf, uint32_t stride, const void* vertices,
                                unsigned indexCount, const uint16_t* indices,
                                CArray<uint16_t>* level1, CArray<uint16_t>* level2,
                                unsigned* level1Count, unsigned* level2Count, unsigned seamCount,
                                const uint8_t* seams);
