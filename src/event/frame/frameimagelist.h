// Image lists: many equally sized images (icons, portraits) packed on texture pages and named
// by an index. A list is cut from one art file or starts empty and is filled by blits; a second
// texture layer (a mask or an overlay) may be combined with the first in each page's material.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

using HFrameImageList = HANDLE;

constexpr unsigned FRAME_IMAGE_LIST_LAYERS = 2;
constexpr uint32_t FRAME_IMAGE_PAGE_FLAGS = 0x70;
// The renderer's number for ARGB 8888 (DXT1 is its 15, as in the cursor part).
constexpr uint32_t FRAME_GR_FORMAT_ARGB8888 = 0;

HFrameImageList FrameImageListCreate(uint32_t format, uint32_t texOp, uint32_t flags,
                                     Coord2u imgDims, Coord2u artDims, const char16_t* artFilename,
                                     uint32_t imageCount);
HFrameImageList FrameImageListCreateEmpty(uint32_t format, uint32_t texOp, uint32_t flags,
                                          Coord2u imgDims);
void FrameImageListAddLayer(HFrameImageList imgList, uint32_t format, uint32_t texOp,
                            uint32_t flags);
uint32_t FrameImageListNewImage(HFrameImageList imgList);
void FrameImageListRemoveImage(HFrameImageList imgList, uint32_t index);
Coord2f FrameImageListGetImageDims(HFrameImageList imgList);
void FrameImageListSetUserValues(HFrameImageList imgList, uint32_t materialFlags,
                                 uint32_t sortOrder);
// The page material (a new handle, closed by the caller) and the image's texture rect, half a
// texel inside its edges.
HANDLE IFrameImageListGetImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims,
                               Coord2f* texPos);
// A new texture holding the image alone.
HANDLE FrameImageListCopyImageToTexture(HFrameImageList imgList, uint32_t index, Coord2f* texDims,
                                        Coord2f* texPos);
// Blits: flags 0x2 chooses layer 1 as the destination; bit 0 goes to the blit.
void FrameImageListSetImage(HFrameImageList imgList, uint32_t index, HANDLE srcTexture,
                            Coord2u srcPos, uint32_t value, uint32_t flags);
void FrameImageListUpdateImage(HFrameImageList imgList, uint32_t index, Coord2u pos,
                               HANDLE srcTexture, const Rect2u& srcRect, uint32_t value,
                               uint32_t flags);
void FrameImageListCopy(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                        uint32_t srcIndex, uint32_t flags);

// The texel position of an image on its page (y from the page's top) and the page.
Coord2u IFrameImageListImagePos(HFrameImageList imgList, uint32_t index, uint32_t* page);
Coord2u IFrameImageListPageDims(HFrameImageList imgList);
// The page texture of a layer, or null while it has none.
HANDLE IFrameImageListPage(HFrameImageList imgList, unsigned layer, uint32_t page);

// Installs the lists into the frame seams (the frame API's image call).
void FrameImageListInstall();
