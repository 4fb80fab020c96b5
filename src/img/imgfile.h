// Readers and writers of the common image files: TGA, BMP (with its 8-bit run-length form),
// PCX and its multi-page DCX container, PSD, and raw level dumps. Each probe refuses malformed
// files; each reader is called only on data that its probe has just accepted.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

bool ImgTgaRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount);
void ImgTgaReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette);
bool ImgTgaWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output);

bool ImgBmpRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount);
void ImgBmpReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette);
bool ImgBmpWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, bool runLength, CArray<uint8_t>* output);
// 8-bit run-length coding of a packed P 8 level, bottom row first; returns the bytes written
// to dest, or 0 when they would not fit in destBytes.
uint32_t ImgBmpEncodeRle8(uint8_t* dest, uint32_t destBytes, const uint8_t* bits, Coord2u dims);
void ImgBmpDecodeRle8(uint8_t* bits, Coord2u dims, const uint8_t* data, uint32_t length);

bool ImgPcxRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount);
void ImgPcxReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette);
bool ImgPcxWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output);
bool ImgDcxRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount);
void ImgDcxReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette);
bool ImgDcxWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output);

bool ImgPsdRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount);
void ImgPsdReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette);
bool ImgPsdWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output);
bool ImgRawWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output);
