// Modifications of modifiable 2-D textures: colour adjustment, blits and copies from other
// textures, removal of the largest level and unpacking. A modification runs at once when its
// textures have their images and nothing else is pending on them; otherwise it waits as a job
// that keeps the order of requests per texture. A per-frame budget spreads the work over
// frames; a device that needs a texture runs its jobs at once.
#pragma once

#include "base/rtl/math.h"
#include "gr/texture.h"

#include <cstdint>

constexpr uint32_t GR_TEXTURE_MODIFICATION_LIMIT = 60;

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue,
                          float saturation, float luminance);
void GrTextureBlt(HGrTexture dest, Coord2u destPos, HGrTexture source, Rect2u sourceRect,
                  uint32_t levelOffset, uint32_t bltFlags);
void GrTextureCopy(HGrTexture dest, Coord2u destPos, HGrTexture source, uint32_t bltFlags);
void GrTextureRemoveLevel(HGrTexture texture, bool notify);
void GrTextureUnpack(HGrTexture texture, bool variant);
// On: at most 60 units of work per frame; off: no limit.
void GrTextureSetModificationLimit(bool on);

// The job step of the frame; the count of the current frame, for tests.
void IGrTextureJobFrameStep();
uint32_t IGrTextureGetModificationCount();
// Data with jobs waiting, for tests.
uint32_t IGrTextureGetPendingCount();
