// Textures from image files: one texture data per file and mip variant, shared by every
// request. Reads start without blocking; the frame step completes them a little at a time
// (each record at most every 10 frames, 64 KiB of file data per frame), and an unreadable
// image shows the placeholder with an error in the log. A missing archive file is polled
// again, as it may still be downloading.
#pragma once

#include "gr/texture.h"

constexpr uint32_t GR_TEXTURE_POLL_FRAMES = 10;
constexpr uint32_t GR_TEXTURE_FRAME_BYTES = 0x10000;

HGrTexture GrTextureCreateFromFile(const char16_t* fileName, uint32_t flags);

// The frame steps of the 2-D and the cube cache.
void IGrTextureFrameUpdate();
void IGrTextureCubeFrameUpdate();
// Records waiting for their data, for tests.
uint32_t IGrTextureFileGetLoadCount(bool cube);
