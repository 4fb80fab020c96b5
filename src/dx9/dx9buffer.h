// Dynamic and cached vertex and index buffers: small requests share 256 KB Direct3D buffers,
// large ones get their own; per-frame data is refilled with discard and no-overwrite locks,
// and buffers left idle are released.
#pragma once

#include "base/rtl/list.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct DxDeviceContext;
struct DxBufferBlock;
struct DxBufferAllocator;

constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr uint32_t BUFFER_GUARD_FREED = 0xDEADBEEF;
constexpr uint32_t DX_BUFFER_BLOCK_BYTES = 0x40000;
constexpr uint32_t DX_BUFFER_SHARED_LIMIT = 2 * DX_BUFFER_BLOCK_BYTES / 3;
constexpr uint32_t DX_BUFFER_IDLE_FRAMES = 600;

struct DxBufferAlloc {
    CLink ringLink;
    DxBufferBlock* buffer; // null once the block was destroyed or compacted
    uint32_t fvf;          // 0 for indices
    uint32_t guardValue;
    uint32_t offset;
    uint32_t reserved; // bytes taken, the alignment in front included
    uint32_t stride;
    uint32_t used;
    CLink freeLink;
    CLink allLink;
};

// What the draw code last bound, so that binds of the same buffer are skipped.
struct DxDrawState {
    ID9VertexBuffer* vertexBuffer;
    ID9IndexBuffer* indexBuffer;
    uint32_t stride;
};

DxBufferAlloc* DxBufferAllocate(DxDeviceContext* context, bool isVertex, uint32_t stride,
                                uint32_t count, bool dynamic);
void* DxBufferLock(DxDeviceContext* context, DxBufferAlloc* alloc);
void DxBufferUnlock(DxBufferAlloc* alloc);
// Freed at the end of the frame, so that draws already issued stay valid.
void DxBufferQueueFree(DxDeviceContext* context, DxBufferAlloc* alloc);
void DxBufferBindVertices(DxDeviceContext* context, DxDrawState* state, DxBufferAlloc* alloc);
void DxBufferBindIndices(DxDeviceContext* context, DxDrawState* state, DxBufferAlloc* alloc);
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
uint32_t DxBufferGetFvf(const DxBufferAlloc* alloc);

// The cached allocations of a geoset id (null when none); the draw code fills them.
DxBufferAlloc* DxBufferGetCachedVertices(DxDeviceContext* context, uint32_t geosetId);
DxBufferAlloc* DxBufferGetCachedIndices(DxDeviceContext* context, uint32_t geosetId);
void DxBufferSetCachedVertices(DxDeviceContext* context, uint32_t geosetId, DxBufferAlloc* alloc,
                               bool software);
void DxBufferSetCachedIndices(DxDeviceContext* context, uint32_t geosetId, DxBufferAlloc* alloc,
                              uint32_t vertexRange);
void DxBufferDropGeosetIndices(DxDeviceContext* context, uint32_t geosetId);
void DxBufferDropGeosetVertices(DxDeviceContext* context, uint32_t geosetId);

// Sorts triangles (three indices each) back to front by one key per triangle: the key of
// item flag 0x20000 is the smallest vertex depth, 0x40000 their sum, 0x80000 the largest.
void DxBufferSortTriangles(uint32_t itemFlags, const float* depths, uint32_t vertexRange,
                           uint32_t indexCount, uint16_t* triangles);

// What the models give the buffers: the transforms that skin a submodel's groups and one
// depth plane per group for sorting triangles. The program installs the renderer's; until
// then both answer null with a log line, and geosets that need them are not drawn.
struct GrMatrix;
struct Coord4f;
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default is
// `s_noModels` in `dx9buffer.cpp`.
struct DxModelServices {
    const GrMatrix* (*submodelTransforms)(uint32_t modelId, uint32_t submodel);
    const Coord4f* (*depthPlanes)(uint32_t transformDataId, uint32_t modelId, uint32_t submodel);
};
void DxBufferSetModelServices(const DxModelServices* services); // null: the failing defaults
const DxModelServices& DxBufferGetModelServices();

// A geoset draw item's buffers: the cached conversion, or one made now. Draw flags 0x80000
// and 0x100000 ask for normals, 0x200000 for a packed tangent frame; item flags 0x20000,
// 0x40000 and 0x80000 for sorted triangles. False when the item cannot be drawn.
bool DxBufferGetGeoset(DxDeviceContext* context, uint32_t drawFlags, uint32_t geosetId,
                       uint32_t modelId, uint32_t submodel, uint32_t transformDataId,
                       uint32_t itemFlags, bool* software, uint32_t* fvf, DxBufferAlloc** vertices,
                       DxBufferAlloc** indices, uint32_t* vertexRange);
// A dynaset draw item's buffers for this frame; *transformed as the dynaset reports it. The
// item flags reach the dynaset's writer (0x2000 halves its colours, 0x20000, 0x40000 and 0x80000
// ask for its primitives back to front).
bool DxBufferBuildDynaset(DxDeviceContext* context, uint32_t dynasetId, uint32_t modelId,
                          uint32_t submodel, uint32_t transformDataId, uint32_t itemFlags,
                          bool* transformed, uint32_t* fvf, DxBufferAlloc** vertices,
                          DxBufferAlloc** indices, uint32_t* vertexCount);

void DxBufferEndFrame(DxDeviceContext* context);
void DxBufferReleaseAll(DxDeviceContext* context);

// Tests: the allocator's frame counter and its blocks in least-recently-used order.
uint32_t DxBufferFrame(const DxDeviceContext* context);
uint32_t DxBufferBlockCount(const DxDeviceContext* context);
void DxBufferBlockInfo(const DxBufferBlock* block, uint32_t* capacity, uint32_t* highWater,
                       uint32_t* live, bool* dynamic);
