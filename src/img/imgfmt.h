// The engine's 23 pixel formats: class flags, bit counts, block dims and channel layouts,
// level counts and sizes, single-pixel conversion, and the constant bit-depth table that
// every widening and narrowing of a colour channel in the image library reads.
#pragma once

#include "base/rtl/math.h"

#include <array>
#include <cstdint>

enum : uint32_t {
    GR_FORMAT_ARGB8888 = 0,
    GR_FORMAT_XRGB8888 = 1,
    GR_FORMAT_ARGB4444 = 2,
    GR_FORMAT_ARGB1555 = 3,
    GR_FORMAT_RGB888 = 4,
    GR_FORMAT_RGB565 = 5,
    GR_FORMAT_RGB555 = 6,
    GR_FORMAT_R32F = 7,
    GR_FORMAT_AL88 = 8,
    GR_FORMAT_AL44 = 9,
    GR_FORMAT_AL8 = 10,
    GR_FORMAT_L8 = 11,
    GR_FORMAT_A8 = 12,
    GR_FORMAT_P8 = 13,
    GR_FORMAT_VU88 = 14,
    GR_FORMAT_DXT1 = 15,
    GR_FORMAT_DXT2 = 16,
    GR_FORMAT_DXT3 = 17,
    GR_FORMAT_DXT4 = 18,
    GR_FORMAT_DXT5 = 19,
    GR_FORMAT_DXTA = 20,
    GR_FORMAT_DXTL = 21,
    GR_FORMAT_DXTN = 22,
    GR_FORMATS = 23, // also the answer "no format"
};

enum : uint32_t {
    IMG_FMT_COMPRESSED = 0x1,
    IMG_FMT_PACKED_COLOR = 0x2,
    IMG_FMT_PACKED_LUMINANCE = 0x4,
    IMG_FMT_PALETTED = 0x8,
    IMG_FMT_COLOR = 0x10,
    IMG_FMT_ALPHA = 0x20,
    IMG_FMT_ALPHA_1BIT = 0x40,
    IMG_FMT_ALPHA_GRADED = 0x80,
    IMG_FMT_LUMINANCE = 0x100,
    IMG_FMT_SWIZZLED = 0x200,
    IMG_FMT_BUMP = 0x400,
};

constexpr uint32_t DXT_BLOCK_CX = 4;
constexpr uint32_t DXT_BLOCK_CY = 4;

// Masks of the blue, green, red and alpha channels, in that order.
struct ImgChannelMasks {
    uint32_t mask[4];
};

uint32_t ImgFmtClassify(uint32_t format);
uint32_t ImgFmtGetBitCount(uint32_t format);
uint32_t ImgFmtGetAlphaBits(uint32_t format);
Coord2u ImgFmtGetBlockDims(uint32_t format);
const char16_t* ImgFmtGetName(uint32_t format);
void ImgFmtGetMasks(uint32_t format, ImgChannelMasks* masks);
// GR_FORMATS when no packed format (of the luminance class when asked) has these masks.
uint32_t ImgFmtFindByMasks(const ImgChannelMasks& masks, bool luminance);
// Both formats must be of a packed colour or packed luminance class.
uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value);

uint32_t ImgCalcLevelCount(Coord2u dims);
uint32_t ImgCalcLevelSize(uint32_t bitCount, Coord2u blockDims, Coord2u dims, uint32_t level);
uint32_t ImgFmtCalcLevelSize(uint32_t format, Coord2u dims, uint32_t level);
// The same in 64 bits, for sizes computed from untrusted file dims.
uint64_t ImgCalcLevelSize64(uint32_t bitCount, Coord2u blockDims, Coord2u dims, uint32_t level);

// ---------------------------------------------------------------------------------------
// Bit-depth table: twelve sub-tables indexed by the source value.

enum : uint32_t {
    IMG_PREC_UP_5_4 = 0,   // EQ_UP(5, 4, a)
    IMG_PREC_UP_6_4 = 16,  // EQ_UP(6, 4, a)
    IMG_PREC_UP_8_4 = 32,  // EQ_UP(8, 4, a)
    IMG_PREC_DN_4_5 = 48,  // EQ_DN(4, 5, a)
    IMG_PREC_UP_6_5 = 80,  // EQ_UP(6, 5, a)
    IMG_PREC_UP_8_5 = 112, // EQ_UP(8, 5, a)
    IMG_PREC_DN_4_6 = 144, // EQ_DN(4, 6, a)
    IMG_PREC_DN_5_6 = 208, // EQ_DN(5, 6, a)
    IMG_PREC_UP_8_6 = 272, // EQ_UP(8, 6, a)
    IMG_PREC_DN_4_8 = 336, // EQ_DN(4, 8, a)
    IMG_PREC_DN_5_8 = 592, // EQ_DN(5, 8, a)
    IMG_PREC_DN_6_8 = 848, // EQ_DN(6, 8, a)
    IMG_PREC_ENTRIES = 1104,
};

extern const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable;

// The six conversions the pixel loops use, computed in registers so that the loops vectorise;
// each gives exactly its g_imgPrecTable entry (a test compares every one).
inline uint32_t ImgUp8From4(uint32_t a) {
    return 17 * a;
}
inline uint32_t ImgUp8From5(uint32_t a) {
    return a << 3 | a >> 2;
}
inline uint32_t ImgUp8From6(uint32_t a) {
    return a << 2 | a >> 4;
}
inline uint32_t ImgDn4From8(uint32_t a) {
    return (a - (a >> 4) + 8) >> 4;
}
inline uint32_t ImgDn5From8(uint32_t a) {
    return (a - (a >> 5) + 4) >> 3;
}
inline uint32_t ImgDn6From8(uint32_t a) {
    return (a - (a >> 6) + 2) >> 2;
}
// 8-bit R, G, B to RGB 565.
inline uint32_t ImgPack565(uint32_t r, uint32_t g, uint32_t b) {
    return ImgDn5From8(r) << 11 | ImgDn6From8(g) << 5 | ImgDn5From8(b);
}
// RGB 565 to 0x00RRGGBB.
inline uint32_t ImgUnpack565(uint32_t c) {
    return ImgUp8From5(c >> 11) << 16 | ImgUp8From6((c >> 5) & 0x3F) << 8 | ImgUp8From5(c & 0x1F);
}

// Checks every entry of the table against its rule (also run by a start-up initialiser).
void ImgPrecInit();
