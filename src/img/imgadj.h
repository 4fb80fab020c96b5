// Colour adjustment: brightness, contrast, per-channel scale and hue rotation built as one
// 3x4 matrix and applied to every level of an image in its own format (DXT blocks by their
// endpoints, without re-encoding, except DXTL).
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

// Rows give the new blue, green and red; the fourth column is an offset in 8-bit units.
struct ImgAdjMatrix {
    float m[3][4];
};

void ImgAdjMatrixIdentity(ImgAdjMatrix* m);
// m := a x m (a applied after m).
void ImgAdjMatrixConcat(const ImgAdjMatrix& a, ImgAdjMatrix* m);
void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* m);
void ImgAdjMatrixBrightnessContrastRgb(float blueBrightness, float greenBrightness,
                                       float redBrightness, float contrast, ImgAdjMatrix* m);
void ImgAdjMatrixScaleRgb(float blueScale, float greenScale, float redScale, ImgAdjMatrix* m);
void ImgAdjMatrixHueSaturation(float angle, float saturation, float luminance, ImgAdjMatrix* m);

void ImgAdjustColor(uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount,
                    const ImgAdjMatrix* matrix);
