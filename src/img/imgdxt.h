// One 4x4 block of the DXT formats: 16 ARGB 8888 texels (row-major) to a colour block, an
// explicit or interpolated alpha block or both, and back. The colour encoder fits endpoints
// in a scaled YCbCr space and refines them by single-step trials.
#pragma once

#include <cstdint>

// alphaEnc: 0 none, 1 one-bit (DXT1), 2 explicit 4-bit, 3 interpolated.
// alphaMode: 0 straight, 1 premultiplied, 2 scaled by the largest channel, 3 alpha only.
enum : uint32_t {
    DXT_ALPHA_ENC_NONE = 0,
    DXT_ALPHA_ENC_1BIT = 1,
    DXT_ALPHA_ENC_EXPLICIT = 2,
    DXT_ALPHA_ENC_INTERP = 3,
};
enum : uint32_t {
    DXT_ALPHA_MODE_STRAIGHT = 0,
    DXT_ALPHA_MODE_PREMULT = 1,
    DXT_ALPHA_MODE_SCALED = 2,
    DXT_ALPHA_MODE_ONLY = 3,
};

// words: up to 4 u32 (alpha block first); texels are overwritten with what was encoded.
void ImgDxtEncodeBlock(uint32_t* words, uint32_t* resultCount, uint32_t* texels, uint32_t alphaEnc,
                       uint32_t alphaMode);
void ImgDxtDecodeBlock(uint32_t* texels, const uint8_t* block, uint32_t alphaEnc,
                       uint32_t alphaMode);

// A texel is opaque when its alpha is at least threshold.
void ImgDxtEncodeColor(uint16_t* endpoints, uint32_t* indices, const uint32_t* texels,
                       uint32_t threshold);
void ImgDxtEncodeAlpha4(uint8_t* block, const uint32_t* texels);
void ImgDxtEncodeAlpha8(uint8_t* block, const uint32_t* texels);
// Replace only the alpha byte of each texel.
void ImgDxtDecodeAlpha4(uint32_t* texels, const uint8_t* block);
void ImgDxtDecodeAlpha8(uint32_t* texels, const uint8_t* block);
// The eight alpha values of an interpolated alpha block.
void ImgDxtAlpha8Values(uint32_t* values, uint32_t alpha0, uint32_t alpha1);
// The four colours (0xAARRGGBB, alpha 255) of a colour block; c3 of a three-colour block is
// the average, its alpha set to 0 when oneBitAlpha.
void ImgDxtColorValues(uint32_t* colors, uint32_t endpoint0, uint32_t endpoint1, bool oneBitAlpha);

// A colour block (8 bytes) of one colour, as near to colour (alpha ignored) as possible.
void ImgDxtEncodeSolidColor(uint8_t* block, uint32_t color, bool allowThreeColour);
// The interpolated alpha block {alpha, alpha, all indices 0}.
void ImgDxtEncodeSolidAlpha(uint8_t* block, uint32_t alpha);

// Scaled YCbCr of a colour, each in 0 .. 0xFFFFFF, and back (clamped to bytes).
struct ImgDxtYcc {
    uint32_t y, cb, cr;
};
ImgDxtYcc ImgDxtToYcc(uint32_t r, uint32_t g, uint32_t b);
// 0x00RRGGBB of a YCbCr triple (any values up to 2^32 - 1).
uint32_t ImgDxtFromYcc(uint64_t y, uint64_t cb, uint64_t cr);
