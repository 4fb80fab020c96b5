// The renderer's front to images in memory and in files: finds an image file's type by
// probing its contents, decodes it (cube maps too), writes an image in the type that a file
// name's extension names, and converts, allocates, mip-maps and scales images. The formats,
// converters, readers and writers are the image library's; this module chooses among them.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

struct ImgHtexJob;

// Decoders: 1 when the data is an image of a known type. Every out may be null; the palette
// can only be asked for together with the bits. A paletted image whose palette is not asked
// for comes out as ARGB 8888 when an entry is translucent, else as RGB 888. Blocks are freed
// with GrImageFree.
// Enters the image library's converters into the renderer's registries; once per process (a
// later call changes nothing). GrRegister calls it.
void GrImageConvRegister();

uint32_t GrImageDecode(uint32_t bytes, const void* data, uint8_t*** bits, uint32_t** palette,
                       uint32_t* format, Coord2u* dims, uint32_t* levels);
uint32_t GrImageLoadFile(const char16_t* fileName, uint8_t*** bits, uint32_t** palette,
                         uint32_t* format, Coord2u* dims, uint32_t* levels);
// DDS cube maps only; the bits are a six-face block.
uint32_t GrImageDecodeCube(uint32_t bytes, const void* data, uint8_t**** bits, uint32_t* format,
                           Coord2u* dims, uint32_t* levels);
// One step of the compressed-texture re-encoder (see ImgHtexBloat) for data that begins with
// "HTEX"; 0 otherwise.
uint32_t GrImageDecodeHtex(uint32_t bytes, const void* data, CArray<uint8_t>* output,
                           ImgHtexJob** job);

// Writers: the file's bytes in the type of the name's extension (htex, httx, dds, bmp, rle,
// dcx, pcx, psd, tga, jpg, raw; case-insensitive); false for any other extension.
bool GrImageEncode(CArray<uint8_t>* fileData, const char16_t* fileName, const uint8_t* const* bits,
                   const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels);
bool GrImageSaveFile(const char16_t* fileName, const uint8_t* const* bits, const uint32_t* palette,
                     uint32_t format, Coord2u dims, uint32_t levels);

// Conversion of whole levels (levels 0: the full chain).
void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, Coord2u dims, uint32_t levels, uint32_t bltFlags);
// Conversion of a rectangle on every level.
void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                Coord2u destPos, Coord2u destDims, const uint8_t* const* sourceBits,
                const uint32_t* sourcePalette, uint32_t sourceFormat, Rect2u sourceRect,
                Coord2u sourceDims, uint32_t levels, uint32_t bltFlags);

uint32_t GrImageCalcLevelCount(Coord2u dims);
uint8_t** GrImageAlloc(uint32_t format, Coord2u dims, uint32_t levels, uint32_t** palette);
void GrImageFree(void* bits);
// Fills levels levelsProvided .. levelsWanted - 1 (0: the full chain) by bicubic halving.
void GrImageGenerateMips(uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                         Coord2u dims, uint32_t levelsProvided, uint32_t levelsWanted,
                         float sharpness);
// Resamples level 0.
void GrImageScale(uint8_t* destLevel, const uint32_t* destPalette, uint32_t destFormat,
                  Coord2u destDims, const uint8_t* sourceLevel, const uint32_t* sourcePalette,
                  uint32_t sourceFormat, Coord2u sourceDims, float sharpness);
