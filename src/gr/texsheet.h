// Texture sheets: one big 2-D texture cut into rectangles that are handed out one by one, each
// as a texture object on the sheet's single data with its position, so that everything on a
// sheet draws together. A binary space-partition tree packs the rectangles; freeing merges
// free siblings again.
#pragma once

#include "base/rtl/math.h"
#include "gr/texture.h"

using HGrTextureSheet = HANDLE;

constexpr uint32_t GR_KEY_TEXTURE_SHEET = HANDLE_KEY('g', 'r', 't', 's');

// A render-target sheet (ARGB 8888).
HGrTextureSheet GrTextureSheetCreate(Coord2u dims);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
// A texture on a free rectangle of the dims, or null when none fits.
HGrTexture GrTextureSheetAllocTexture(HGrTextureSheet sheet, Coord2u dims, Rect2u* rect);
// Whether a rectangle of the dims would fit now; reserves nothing.
bool GrTextureSheetCanFit(HGrTextureSheet sheet, Coord2u dims);
bool GrTextureSheetIsFull(HGrTextureSheet sheet);

class CIGrTextureSheet;
class CIGrTexture;
CIGrTextureSheet* IGrTextureSheetCreate(Coord2u dims, uint32_t format, uint32_t flags);
// A texture object (one reference for the caller) whose rectangle holds a copy of the image's
// top-left dataDims, or null when it does not fit.
CIGrTexture* IGrTextureSheetAlloc(CIGrTextureSheet* sheet, Coord2u dataDims,
                                  const uint8_t* const* bits, uint32_t format, Coord2u dims,
                                  uint32_t levels, Rect2u* rect);
// Destroys the sheet at once, whatever its reference count; its textures keep working.
void IGrTextureSheetRelease(CIGrTextureSheet* sheet);
