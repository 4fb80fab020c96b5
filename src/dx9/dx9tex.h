// Device copies of the renderer's textures: made when first needed in a format the device
// supports, filled level by level, bound to samplers, re-copied where modified, handed out
// as surfaces for render targets and read-backs, kept inside the texture memory budget by
// skipping top mip levels, and rebuilt after a lost device.
#pragma once

#include "gr/grcmd.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct DxDeviceContext;
struct DxTexture;

constexpr uint32_t DX_TEXTURE_NO_FORMAT = 23; // GR_FORMATS
constexpr uint32_t DX_TEX_IDLE_RESTORE_FRAMES = 600;
constexpr uint32_t DX_TEX_HEADROOM = 1048576;

// The Direct3D format of an engine format (0 when it has none).
uint32_t IDxFormatFromEngine(uint32_t format);
uint32_t IDxFormatGetBitCount(uint32_t d3dFormat);
uint32_t IDxSurfaceCalcBytes(const D9SurfaceDesc& desc);

uint32_t DxCmdTextureUpload(DxDeviceContext* context, const DdiCmdTextureUpload* cmd);
uint32_t DxCmdTextureOp(DxDeviceContext* context, const DdiCmdTextureOp* cmd);

void IDxTextureDetectFormats(DxDeviceContext* context);
void IDxTextureDestroy(DxDeviceContext* context, uint32_t id);
// Binds ids[i] (-1 none) to sampler i; sortKey is the draw's texture-set sort key.
void IDxTextureSetSamplers(DxDeviceContext* context, uint32_t count, const int32_t* ids,
                           float sortKey);
void IDxTextureClearSamplers(DxDeviceContext* context);
// 0, 2 lost, 3 recreate, 7 not available or not a render target, 8 no device texture.
uint32_t IDxTextureGetSurface(DxDeviceContext* context, uint32_t id, bool copyRenderTarget,
                              bool requireRenderTarget, uint32_t* format, uint32_t dims[2],
                              ID9Surface** surface);
bool IDxTextureGetDims(DxDeviceContext* context, uint32_t id, uint32_t dims[2]);
void IDxTextureSetSkipLevels(DxDeviceContext* context, uint32_t skip);
void IDxTextureManageBudget(DxDeviceContext* context, uint32_t otherBytes);
void IDxTextureReleaseAll(DxDeviceContext* context, bool all);
void IDxTextureRestore(DxDeviceContext* context);

// Tests: a device copy's state.
struct DxTextureInfo {
    ID9BaseTexture* texture;
    uint32_t format;
    uint32_t pool;
    uint32_t flags;
    uint32_t levels;
    uint32_t skip;
    uint32_t memBytes;
    uint32_t lastFrame;
    float minSortKey;
};
bool IDxTextureGetInfo(DxDeviceContext* context, uint32_t id, DxTextureInfo* info);
// Ids of the device copies, least recently used first.
uint32_t IDxTextureListIds(DxDeviceContext* context, uint32_t* ids, uint32_t max);
