// The blit engine: copies or composites a rectangle of one image into another of the same or
// another format, on every mip level, through converter routines keyed by (destination
// format, source format, operation). Conversions without a converter of their own pass
// through ARGB 8888 in two passes.
#pragma once

#include "base/rtl/math.h"

#include <array>
#include <cstdint>

enum : uint32_t {
    GR_BLT_BLEND = 1,
    GR_BLT_PRESERVE_DEST_ALPHA = 2,
    GR_BLT_PRESERVE_DEST_RGB = 4,
};
constexpr uint32_t IMG_BLT_OPERATIONS = 6;
constexpr uint32_t MAX_LEVEL_COUNT = 13;

// One rectangle: dims in destination pixels; pitches are bytes per row (of blocks).
using ImgBltConvertProc = void (*)(uint8_t* dest, const uint32_t* destPalette,
                                   const uint8_t* destInverse, int32_t destPitch,
                                   const uint8_t* source, const uint32_t* sourcePalette,
                                   int32_t sourcePitch, const Coord2u* dims);

struct ImgBltConverter {
    ImgBltConvertProc convert;
    uint32_t destFormat;
    uint32_t sourceFormat;
    uint32_t operation;
};

const ImgBltConverter* ImgBltFindConverter(uint32_t destFormat, uint32_t sourceFormat,
                                           uint32_t operation);
// The number of registered keys (154).
uint32_t ImgBltConverterCount();
void ImgBltFindPasses(uint32_t destFormat, uint32_t sourceFormat, uint32_t operation,
                      bool palettesEqual, const ImgBltConverter** passOne,
                      const ImgBltConverter** passTwo);
// Whether ImgBltFindPasses finds one converter or a pair through ARGB8888 for these formats
// and operation: a blit without them cannot run.
bool ImgBltCanConvert(uint32_t destFormat, uint32_t sourceFormat, uint32_t operation,
                      bool palettesEqual);
void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches);

void ImgBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            Coord2u destPos, Coord2u destDims, const uint32_t* destPitches,
            const uint8_t* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
            Rect2u sourceRect, Coord2u sourceDims, const uint32_t* sourcePitches, uint32_t levels,
            uint32_t bltFlags, uint32_t* passCount);
void ImgBltLevels(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                  const uint32_t* destPitches, const uint8_t* const* sourceBits,
                  const uint32_t* sourcePalette, uint32_t sourceFormat,
                  const uint32_t* sourcePitches, Coord2u dims, uint32_t levels, uint32_t bltFlags,
                  uint32_t* passCount);
// Rebuilds rect (in blocks of `level`) from level - 1 with the mip reducers.
void ImgBltRebuildRect(uint8_t* const* destBits, uint32_t destFormat, Coord2u destDims,
                       const uint32_t* destPitches, Coord2u blockDims, uint32_t bytesPerBlock,
                       Rect2u rect, uint32_t level);

// Constant tables of the converters.
extern const std::array<std::array<uint32_t, 256>, 16> g_alphaBlendTable;
extern const std::array<uint32_t, 16> g_alphaExpandTable;
void ImgBltTablesInit();
