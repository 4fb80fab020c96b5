// 2-D textures: the images that materials, the frame system, fonts and maps draw with. A
// handle names a texture object; the object shows a texture data, which holds the engine's own
// copy of the image and the DDI id under which the back end keeps its device copy. Data are
// shared by content and copied on write; the back end is told of changes by invalidation
// (a whole rebuild) or by dirty rectangles (merged per texture until the next flush).
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

using HGrTexture = HANDLE;

enum : uint32_t {
    GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1, // creation only: take over the caller's block
    GR_TEXTURE_BLIT_SOURCE = 0x2,
    GR_TEXTURE_CURSOR = 0x4, // 32x32 only
    GR_TEXTURE_REDUCE_LESS = 0x8,
    GR_TEXTURE_NO_REDUCE = 0x10,
    GR_TEXTURE_NO_MIPS = 0x20,
    GR_TEXTURE_ENABLE_MODIFICATION = 0x40,
    GR_TEXTURE_FORCE_MIP_LEVELS = 0x100,
    GR_TEXTURE_HIGH_PRIORITY = 0x200,
    DDI_TEXTURE_RENDER_TARGET = 0x10000,
    DDI_TEXTURE_TRANSFER_DEVICE = 0x20000,
};

enum : uint32_t {
    DDI_TEXTURE_2D = 0,
    DDI_TEXTURE_CUBE = 2,
};

constexpr uint32_t GR_CURSOR_DIM = 32;

HGrTexture GrTextureCreate(uint8_t** bits, uint32_t format, Coord2u dims, uint32_t levels,
                           uint32_t flags);
HGrTexture GrTextureCreateEmpty(uint32_t format, Coord2u dims, uint32_t levels, uint32_t flags);
HGrTexture GrTextureCreateRenderTarget(Coord2u dims, bool opaque);
HGrTexture GrTextureCreateRenderTargetEx(Coord2u dims, uint32_t format, bool highPriority);
void GrTextureResizeRenderTarget(HGrTexture texture, Coord2u dims, uint32_t format);
// A second handle: on a new object sharing the data when the texture is modifiable, else on
// the same object.
HGrTexture GrTextureClone(HGrTexture texture);
// Alpha 0-255 of the texel under (u, v) in 0..1 of a DXT5 level (255 for other formats).
uint32_t GrTextureSampleAlpha(HGrTexture texture, Coord2f point, uint32_t level);

// The back end's services (renderer services slots 30 to 37), by DDI id.
void DdiTextureFreeBits(uint32_t id);
void DdiTextureBlt(uint32_t id, void* destLevel, uint32_t destFormat, uint32_t destPitch,
                   uint32_t level);
void IGrTextureCopyBits(uint32_t id, uint8_t* const* destBits, uint32_t destFormat, Coord2u destPos,
                        Coord2u destDims, const uint32_t* destPitches, Rect2u sourceRect,
                        uint32_t levels);
void DdiTextureGetUploadInfo(uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags);
bool DdiTextureGetFallbackFormat(uint32_t id, uint32_t attempt, uint32_t* format,
                                 uint32_t* bitsPerPixel);
uint32_t DdiTextureGetType(uint32_t id);
bool DdiTextureIsValid(uint32_t id);

// Dirty rectangles become texture-operation commands; the device calls it before a flush.
void IGrTextureFlushDirtyRects();
// Installs the texture services and the device's texture hooks (done before main; tests that
// reset the hooks call it again).
void IGrTextureInstall();
// Live 2-D texture data.
uint32_t IGrTextureGetCount();
