// The game's control art, named by archive file id: grids cut in thirds, plain stretched art
// and tinted art on a frame's content layers.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameModel;

// The texture operation and texture flags an art is drawn with.
struct UiArtTex {
    uint32_t op;
    uint32_t flags;
};
constexpr UiArtTex UI_ART_TEX{7, 0}; // the usual ones

// Puts the art of fileId (artDims pixels) over rect on a content layer, as a 3 x 3 grid with
// insets of a third of the art, or stretched whole.
void UiCtlArtGrid(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  UiArtTex tex, unsigned layer);
void UiCtlArtPlain(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                   UiArtTex tex, unsigned layer);
// The part of the art at offset, size pixels, stretched over rect.
void UiCtlArtPart(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  Coord2u offset, Coord2u size, UiArtTex tex, unsigned layer);
// The grid with every vertex tinted by color (0xAARRGGBB).
void UiCtlArtGridTinted(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                        UiArtTex tex, unsigned layer, uint32_t color);
// An image list cut from the art of fileId; null when it cannot be made.
HANDLE UiCtlArtImageList(uint32_t format, uint32_t texOp, uint32_t flags, Coord2u imageDims,
                         Coord2u artDims, uint32_t fileId, uint32_t imageCount);
