// Cloth unpacking: a compact cloth stores only its mesh, its locked vertices and per-vertex
// data. Expansion adds what the simulation needs: distance constraints (with bending edges on
// request), a reduced transition mesh with the vertex order it needs, the barycentric
// embedding of the vertices that mesh drops, and a check that the reduced mesh hangs from a
// locked vertex everywhere.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t MDL_CLOTH_COMPACT_HEAD_BYTES = 31;
constexpr uint32_t MDL_CLOTH_FULL_HEAD_BYTES = 46;

// Converts clothCount compact records that fill exactly `bytes` and appends the full records.
// 0 when a record is malformed (counts past the data, an index past the vertices, a weight on
// a locked vertex, an unused free vertex, a degenerate constraint); nothing useful is written
// then.
int MdlDecompExpandCloths(const uint8_t* data, uint32_t bytes, uint32_t clothCount,
                          CArray<uint8_t>* output);
// Whether every edge of the mesh is reachable from a locked vertex (0 .. lockCount - 1).
int MdlClothValidate(unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                     unsigned lockCount);
