// The shader cache of a device: stored shader records shared by id and reference count, and
// one Direct3D vertex shader per key (a stored program, or a generated one made from a
// lighting key, a vertex format and texture-coordinate words), each with its constant
// bindings. A generated program the device refuses is made again with fewer lights, then
// without haze.
#pragma once

#include "base/rtl/array.h"
#include "platform/d3d9/d3d9.h"

#include <cstddef>
#include <cstdint>

// A stored shader record. Offsets are self-relative (from the field to its target), so a
// record stays valid when copied as a block of size + 8 bytes.
struct DxShaderRecordHeader {
    uint32_t unused;
    uint32_t size;       // bytes after the first 8
    uint32_t tokenCount; // byte code tokens, the version token first
    int32_t tokens;
    uint32_t constCount;
    int32_t registers; // constCount words: count << 16 | first register
    int32_t names;     // constCount offsets of zero-terminated names
};
static_assert(sizeof(DxShaderRecordHeader) == 28);

enum : uint32_t { DX_SHADER_NONE = 0xFFFFFFFFu };

struct DxShaderCache;

DxShaderCache* IDxShaderCacheCreate(ID9Device* device);
void IDxShaderCacheDestroy(DxShaderCache* cache); // null is accepted

// The id of a record's shared copy, with one more reference. record points at the record's
// first byte and must hold size + 8 bytes that IDxShaderRecordCheck accepted.
uint32_t IDxShaderCacheAddData(DxShaderCache* cache, const uint8_t* record);
void IDxShaderCacheReleaseData(DxShaderCache* cache, uint32_t id);

// The vertex shader of a key and its bindings (pairs of constant id and register word), owned
// by the cache. vertexShaderId DX_SHADER_NONE asks for a generated program. Null when even the
// most reduced program is refused, or a stored one is.
ID9VertexShader* IDxShaderCacheGetVertexShader(DxShaderCache* cache,
                                               const CArray<uint32_t>** bindings,
                                               uint32_t vertexShaderId, uint32_t lightKey,
                                               uint32_t fvf, uint32_t texGenCount,
                                               const uint32_t* texGen, uint32_t boneCount);
ID9PixelShader* IDxShaderCacheGetPixelShader(DxShaderCache* cache,
                                             const CArray<uint32_t>** bindings,
                                             uint32_t pixelShaderId);
// Appends the record's bindings, sorted by constant id.
void IDxShaderCacheFillBindings(const uint8_t* record, CArray<uint32_t>* bindings);

// Whether a record of `available` bytes at `record` can be walked safely: its size, tokens
// (ending with the end token, no comment running past them), register words (count >= 1) and
// names lie inside it. Logs nothing.
bool IDxShaderRecordCheck(const uint8_t* record, size_t available);

// For tests: the ids in use and the entries made.
uint32_t IDxShaderCacheDataCount(const DxShaderCache* cache);
uint32_t IDxShaderCacheEntryCount(const DxShaderCache* cache);
