// Shared pieces of the converter routines.
#pragma once

#include "img/imgblt.h"
#include "img/imgfmt.h"

#include <cstdint>

struct ImgBltKeyList {
    const ImgBltConverter* keys;
    uint32_t count;
};

// The converter lists of the converter modules.
ImgBltKeyList ImgConvPixelKeys();
ImgBltKeyList ImgConvDxtKeys();

// Luminance of an ARGB 8888 colour; grey v gives v.
inline uint32_t ImgLuminance(uint32_t argb) {
    return (14443 * ((argb >> 16) & 0xFF) + 46649 * ((argb >> 8) & 0xFF) + 4701 * (argb & 0xFF)) >>
           16;
}
// Blend weight 0..15 of an 8-bit alpha.
inline uint32_t ImgBlendWeight(uint32_t alpha) {
    return (15 * alpha + 128) / 255;
}
// g_alphaBlendTable[k][s] + g_alphaBlendTable[15 - k][d], computed in registers: of the two
// rows one is (v * j + 8) / 15 with j below 8 and the other v minus that.
inline uint32_t ImgBlend(uint32_t k, uint32_t s, uint32_t d) {
    const bool low = k < 8;
    const uint32_t j = low ? k : 15 - k;
    const uint32_t whole = low ? d : s, part = low ? s : d;
    return whole - (whole * j + 8) / 15 + (part * j + 8) / 15;
}
// Channel-wise blend of two ARGB colours with weight k (colour only, alpha byte 0).
inline uint32_t ImgBlendRgb(uint32_t k, uint32_t s, uint32_t d) {
    return ImgBlend(k, (s >> 16) & 0xFF, (d >> 16) & 0xFF) << 16 |
           ImgBlend(k, (s >> 8) & 0xFF, (d >> 8) & 0xFF) << 8 | ImgBlend(k, s & 0xFF, d & 0xFF);
}
// Premultiplied source term plus blended destination, saturating per channel.
uint32_t ImgBlendSaturate(uint32_t a, uint32_t b);

inline uint32_t ImgMax(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

// Inverse-palette index of an ARGB colour.
inline uint8_t ImgPalIndex(const uint8_t* inverse, uint32_t argb) {
    if ((argb >> 24) < 128)
        return inverse[65536];
    return inverse[ImgPack565((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF)];
}
