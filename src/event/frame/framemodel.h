// Frame models: the flat quads behind the frame API's layer calls (images, art files,
// nine-slice art, outlines), in the frame's content coordinates with y growing upward, on
// render layer 6. Art textures are loaded once per file name and kept until the cache is
// cleared.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameModel;

constexpr uint32_t FRAME_MODEL_RENDER_LAYER = 6;
constexpr uint32_t FRAME_MODEL_DEBUG_ID = 0x66726D65; // "frme"
constexpr uint32_t FRAME_ART_TEXTURE_FLAGS = 0x30;

HANDLE IFrameArtMaterial(const char16_t* artFilename, uint32_t texOp, uint32_t flags);
FrameModel* IFrameQuadModel(const Rect2f& rect, Coord2f uv0, Coord2f uv1, HANDLE material);
FrameModel* IFrameArtModel(const Rect2f& rect, const char16_t* artFilename, Coord2u artDims,
                           Coord2u imgPos, Coord2u imgDims, uint32_t texOp, uint32_t flags);
FrameModel* IFrameArtGridModel(const Rect2f& rect, const Rect2f& insets,
                               const char16_t* artFilename, Coord2u artDims, uint32_t texOp,
                               uint32_t flags);
FrameModel* IFrameOutlineModel(const Rect2f& rect, uint32_t color, uint32_t mask);
void IFrameArtCacheClear();
unsigned IFrameArtCacheCount();

// Installs the models into the frame seams (the frame API's quad, art and cache calls).
void FrameModelInstall();
