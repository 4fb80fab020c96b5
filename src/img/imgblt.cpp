/*
 * Copies image rectangles by looking up a converter for the destination format, source format and
 * operation, and running it on the mip levels. Without a direct converter, a level goes through an
 * ARGB8888 buffer in two passes. ImgBltLevels converts whole levels, while ImgBlt tracks its
 * rectangle in blocks as it halves from level to level. Blocks fully inside are converted from the
 * source; those covered in part, and levels where the two images no longer line up, are reduced
 * from the destination's level above, so levels must run in ascending order.
 */
#include "img/imgblt.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgblt_local.h"
#include "img/imgfmt.h"
#include "img/imgmip.h"
#include "img/imgpal.h"

namespace {

struct Registry {
    // Null marks a key without a converter. The entries point into the key lists, so those lists
    // must outlive the registry.
    const ImgBltConverter* table[GR_FORMATS][GR_FORMATS][IMG_BLT_OPERATIONS];
    uint32_t count;
};

const Registry& GetRegistry() {
    static const Registry s_registry = [] {
        Registry r = {};
        for (const ImgBltKeyList list : {ImgConvPixelKeys(), ImgConvDxtKeys()}) {
            for (uint32_t i = 0; i < list.count; ++i) {
                const ImgBltConverter& c = list.keys[i];
                // Two converters for one key would make the result depend on list order, and count
                // would exceed the number of filled slots.
                ASSERT(!r.table[c.destFormat][c.sourceFormat][c.operation]);
                r.table[c.destFormat][c.sourceFormat][c.operation] = &c;
                ++r.count;
            }
        }
        return r;
    }();
    return s_registry;
}

// Registered before the program's main code runs, as the other image tables are.
const bool s_registered = (GetRegistry(), true);

// A null two means a single pass and no buffer. inverse is set just for a paletted destination.
// The blit that fills these pointers also frees them, after its last level.
struct Passes {
    const ImgBltConverter* one;
    const ImgBltConverter* two;
    uint8_t* buffer;
    uint8_t* inverse;
};

// Runs the pass or passes on one rectangle.
void RunPasses(const Passes& p, uint8_t* dest, const uint32_t* destPalette, int32_t destPitch,
               const uint8_t* source, const uint32_t* sourcePalette, int32_t sourcePitch,
               Coord2u dims) {
    if (!p.two) {
        p.one->convert(dest, destPalette, p.inverse, destPitch, source, sourcePalette, sourcePitch,
                       &dims);
        return;
    }
    // The buffer is packed to the current rectangle, so one allocation made for level 0 serves the
    // smaller levels too. It holds ARGB8888, hence no palette on that side of either pass.
    const int32_t bufferPitch = int32_t(dims.x * 4);
    p.one->convert(p.buffer, nullptr, nullptr, bufferPitch, source, sourcePalette, sourcePitch,
                   &dims);
    p.two->convert(dest, destPalette, p.inverse, destPitch, p.buffer, nullptr, bufferPitch, &dims);
}

// One axis of the level walk: starts as exact fractions, the destination end rounded both ways.
struct Axis {
    uint64_t d, dn, dd; // destination start d + dn / dd, in blocks
    uint64_t s, sn, sd; // source start
    // An end at block 5 halves to ef = 2 and ec = 3: block 2 is half covered, so it is rebuilt,
    // not converted.
    uint64_t ef, ec;    // destination end, rounded down and up
    uint32_t ldest, lsource;
};

uint32_t ImgMinU(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// Halves w + n / den without losing the remainder: 5 becomes 2 + 1/2, then 1 + 1/4. The low bit of
// w moves into the fraction, so it must be read before the shift. The fraction stays below 1.
void HalveStart(uint64_t* w, uint64_t* n, uint64_t* den) {
    if (*w & 1) {
        *n += *den;
        *den *= 2;
    } else if (*n > 0) {
        *den *= 2;
    }
    *w >>= 1;
}

// Tells whether both starts have the same fraction of a pixel on this level; if not, source pixels
// no longer map one to one onto destination pixels. With 1x1 blocks, starts 1 and 0 halve to 1/2
// and 0 and fail. Cross-multiplying by the denominators keeps the comparison in integers.
bool InPhase(const Axis& a, uint32_t destBlock, uint32_t sourceBlock) {
    const uint64_t p = a.dd * a.sd;
    if (((a.dn << a.ldest) * a.sd) % p != ((a.sn << a.lsource) * a.dd) % p)
        return false;
    // Whole pixels are not enough for blocks: with 4x4 blocks on both sides, starts 1/2 and 0
    // differ by two whole pixels, yet no block boundary matches. This compares the fractions in
    // units of the smaller block.
    if (destBlock > 1 || sourceBlock > 1) {
        const uint32_t ls = a.lsource < a.ldest ? a.ldest - a.lsource : 0;
        const uint32_t ld = a.ldest < a.lsource ? a.lsource - a.ldest : 0;
        if (((a.dn * a.sd) << ls) % p != ((a.sn * a.dd) << ld) % p)
            return false;
    }
    return true;
}

// First whole destination block and the matching source block of one axis.
void FirstWhole(const Axis& ax, uint64_t* a, uint64_t* b) {
    *a = ax.d + (ax.dn > 0);
    // The part of a block skipped by rounding the start up, as a numerator over dd: 1 + 1/4 rounds
    // to 2 and skips 3/4.
    const uint64_t fa = ax.dn > 0 ? ax.dd - ax.dn : 0;
    *b = ax.s + (ax.sn > 0);
    const uint64_t fb = ax.sn > 0 ? ax.sd - ax.sn : 0;
    const int64_t den = int64_t(ax.sd * ax.dd);
    if (ax.lsource < ax.ldest) {
        // Larger destination blocks skip more pixels, so the source start must advance by the
        // difference, counted in source blocks. For 4-pixel destination blocks at 0 + 1/2 and
        // source pixels at 2, fa = 1 and num / den = 4 / 2, so b goes from 2 to 4. InPhase has
        // made this division exact.
        const int64_t num = int64_t((fa * ax.sd) << (ax.ldest - ax.lsource)) - int64_t(fb * ax.dd);
        if (num > 0)
            *b += uint64_t(num / den);
    } else if (ax.ldest < ax.lsource) {
        const int64_t num = int64_t((fb * ax.dd) << (ax.lsource - ax.ldest)) - int64_t(fa * ax.sd);
        if (num > 0)
            *a += uint64_t(num / den);
    }
}

} // namespace

const ImgBltConverter* ImgBltFindConverter(uint32_t destFormat, uint32_t sourceFormat,
                                           uint32_t operation) {
    (void)s_registered;
    // Both preserve flags together make operation 6, which has no slot in the table.
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS || operation >= IMG_BLT_OPERATIONS)
        return nullptr;
    return GetRegistry().table[destFormat][sourceFormat][operation];
}

uint32_t ImgBltConverterCount() {
    return GetRegistry().count;
}

namespace {

// One converter, or the pair through ARGB8888; false when a needed one is missing.
bool LookUpPasses(uint32_t destFormat, uint32_t sourceFormat, uint32_t operation,
                  bool palettesEqual, const ImgBltConverter** passOne,
                  const ImgBltConverter** passTwo) {
    *passTwo = nullptr;
    // Equal formats with different palettes skip the direct lookup unless blending, since the same
    // index may mean another colour; they go through ARGB8888. The first of two passes then uses
    // operation 0, and the requested operation applies in the second, where the real destination
    // is written.
    if (destFormat != sourceFormat || (operation & GR_BLT_BLEND) || palettesEqual) {
        *passOne = ImgBltFindConverter(destFormat, sourceFormat, operation);
        if (*passOne)
            return true;
    }
    *passOne = ImgBltFindConverter(GR_FORMAT_ARGB8888, sourceFormat, 0);
    *passTwo = ImgBltFindConverter(destFormat, GR_FORMAT_ARGB8888, operation);
    return *passOne && *passTwo;
}

} // namespace

void ImgBltFindPasses(uint32_t destFormat, uint32_t sourceFormat, uint32_t operation,
                      bool palettesEqual, const ImgBltConverter** passOne,
                      const ImgBltConverter** passTwo) {
    if (LookUpPasses(destFormat, sourceFormat, operation, palettesEqual, passOne, passTwo))
        return;
    // The two asserts tell which half of the ARGB8888 route is missing; ImgBltCanConvert runs the
    // same search and returns false instead.
    ASSERTMSG(*passOne, "*passOne");
    ASSERTMSG(*passTwo, "*passTwo");
}

bool ImgBltCanConvert(uint32_t destFormat, uint32_t sourceFormat, uint32_t operation,
                      bool palettesEqual) {
    const ImgBltConverter *one = nullptr, *two = nullptr;
    return LookUpPasses(destFormat, sourceFormat, operation, palettesEqual, &one, &two);
}

void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches) {
    const Coord2u block = ImgFmtGetBlockDims(format);
    const uint32_t bits = ImgFmtGetBitCount(format);
    for (uint32_t level = 0; level < levels; ++level) {
        // Shifting a 32-bit value by 32 or more is undefined, so such levels take width 1
        // directly.
        uint32_t w = level < 32 ? width >> level : 0;
        if (!w)
            w = 1;
        // The pitch spans a row of blocks: width 2 with 4x4 blocks at 4 bits per pixel rounds up
        // to 4 and gives 4 * 4 * 4 / 8 = 8 bytes.
        pitches[level] = MathNextMultiplePow2(w, block.x) * block.y * bits / 8;
    }
}

void ImgBltLevels(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                  const uint32_t* destPitches, const uint8_t* const* sourceBits,
                  const uint32_t* sourcePalette, uint32_t sourceFormat,
                  const uint32_t* sourcePitches, Coord2u dims, uint32_t levels, uint32_t bltFlags,
                  uint32_t* passCount) {
    // A palette passed for a format without one is dropped, so two such formats compare as having
    // equal palettes below. The comparison is by address, not by content.
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
        ASSERT(destPalette);
    else
        destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
        ASSERT(sourcePalette);
    else
        sourcePalette = nullptr;
    ASSERT(levels < MAX_LEVEL_COUNT);
    uint32_t destDefault[MAX_LEVEL_COUNT], sourceDefault[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, dims.x, levels, destDefault);
        destPitches = destDefault;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, dims.x, levels, sourceDefault);
        sourcePitches = sourceDefault;
    }
    Passes p = {};
    ImgBltFindPasses(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette, &p.one,
                     &p.two);
    // Sized for level 0, the largest, and reused for the rest.
    if (p.two)
        p.buffer =
            static_cast<uint8_t*>(MemRealloc(nullptr, size_t(dims.x) * dims.y * 4, 0, MEM_HERE));
    if (destPalette)
        p.inverse = ImgPalMakeInverse(destPalette);
    for (uint32_t level = 0; level < levels; ++level) {
        ASSERTMSG(destBits[level], "destBits[level]");
        ASSERTMSG(sourceBits[level], "sourceBits[level]");
        // On small levels of a block format these dims can fall below one block, so the converters
        // must accept that here; ImgBlt hands them whole destination blocks.
        Coord2u ld = {dims.x >> level, dims.y >> level};
        if (!ld.x)
            ld.x = 1;
        if (!ld.y)
            ld.y = 1;
        RunPasses(p, destBits[level], destPalette, int32_t(destPitches[level]), sourceBits[level],
                  sourcePalette, int32_t(sourcePitches[level]), ld);
    }
    if (p.inverse)
        ImgPalFreeInverse(p.inverse);
    MemFree(p.buffer);
    if (passCount)
        *passCount = p.two ? 2 : 1;
}

void ImgBltRebuildRect(uint8_t* const* destBits, uint32_t destFormat, Coord2u destDims,
                       const uint32_t* destPitches, Coord2u blockDims, uint32_t bytesPerBlock,
                       Rect2u rect, uint32_t level) {
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(rect.x1 > rect.x0);
    ASSERT(rect.y1 > rect.y0);
    // The pixels come from level - 1, which must already hold its final content.
    ASSERT(level);
    uint8_t* src = destBits[level - 1] +
                   2 * (size_t(rect.x0) * bytesPerBlock + size_t(rect.y0) * destPitches[level - 1]);
    uint64_t sw = 2 * uint64_t(rect.x1 - rect.x0) * blockDims.x;
    uint64_t sh = 2 * uint64_t(rect.y1 - rect.y0) * blockDims.y;
    // A block can reach past the edge of a small level. For an 8-pixel-wide image at level 2, one
    // 4-pixel block asks for 8 source pixels, but 8 << 1 exceeds 8, so sw becomes 4, the width of
    // level 1.
    if ((sw << (level - 1)) > destDims.x)
        sw = (destDims.x >> (level - 1)) ? (destDims.x >> (level - 1)) : 1;
    if ((sh << (level - 1)) > destDims.y)
        sh = (destDims.y >> (level - 1)) ? (destDims.y >> (level - 1)) : 1;
    uint8_t* target =
        destBits[level] + size_t(rect.x0) * bytesPerBlock + size_t(rect.y0) * destPitches[level];
    uint8_t* levels[2] = {src, target};
    const uint32_t pitches[2] = {destPitches[level - 1], destPitches[level]};
    const Coord2u dims = {uint32_t(sw), uint32_t(sh)};
    ImgMipGenerate(levels, destFormat, &dims, pitches, 1, 2);
}

void ImgBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            Coord2u destPos, Coord2u destDims, const uint32_t* destPitches,
            const uint8_t* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
            Rect2u sourceRect, Coord2u sourceDims, const uint32_t* sourcePitches, uint32_t levels,
            uint32_t bltFlags, uint32_t* passCount) {
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
        ASSERT(destPalette);
    else
        destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
        ASSERT(sourcePalette);
    else
        sourcePalette = nullptr;
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    ASSERT(destPos.x <= destDims.x);
    ASSERT(destPos.y <= destDims.y);
    ASSERT(sourceRect.x0 <= sourceDims.x);
    ASSERT(sourceRect.y0 <= sourceDims.y);
    ASSERT(sourceRect.x1 >= sourceRect.x0);
    ASSERT(sourceRect.y1 >= sourceRect.y0);
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) ||
           (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));
    const Coord2u destBlock = ImgFmtGetBlockDims(destFormat);
    const Coord2u sourceBlock = ImgFmtGetBlockDims(sourceFormat);
    const uint32_t destBlockMaskX = destBlock.x - 1, destBlockMaskY = destBlock.y - 1;
    const uint32_t sourceBlockMaskX = sourceBlock.x - 1, sourceBlockMaskY = sourceBlock.y - 1;
    ASSERT(!(destDims.x & destBlockMaskX));
    ASSERT(!(destDims.y & destBlockMaskY));
    ASSERT(!(sourceDims.x & sourceBlockMaskX));
    ASSERT(!(sourceDims.y & sourceBlockMaskY));

    // Clips the size to the room right of and below destPos. The clipped edges must still fall on
    // block boundaries, as asserted next.
    const uint32_t w = ImgMinU(sourceRect.x1 - sourceRect.x0, destDims.x - destPos.x);
    const uint32_t h = ImgMinU(sourceRect.y1 - sourceRect.y0, destDims.y - destPos.y);
    const Rect2u destRect = {destPos.x, destPos.y, destPos.x + w, destPos.y + h};
    ASSERT(levels);
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceRect.x0 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y0 & sourceBlockMaskY));
    ASSERT(!(sourceRect.x1 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y1 & sourceBlockMaskY));
    ASSERT(levels < MAX_LEVEL_COUNT);

    Passes p = {};
    ImgBltFindPasses(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette, &p.one,
                     &p.two);
    if (p.two)
        p.buffer = static_cast<uint8_t*>(MemRealloc(nullptr, size_t(w) * h * 4, 0, MEM_HERE));
    uint32_t destDefault[MAX_LEVEL_COUNT], sourceDefault[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, destDims.x, levels, destDefault);
        destPitches = destDefault;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, sourceDims.x, levels, sourceDefault);
        sourcePitches = sourceDefault;
    }
    if (destPalette)
        p.inverse = ImgPalMakeInverse(destPalette);

    const uint32_t ldx = MathHighBitPos(destBlock.x), ldy = MathHighBitPos(destBlock.y);
    const uint32_t lsx = MathHighBitPos(sourceBlock.x), lsy = MathHighBitPos(sourceBlock.y);
    // Bytes per block: 4 bits per pixel in 4x4 blocks give (4 << 4) >> 3 = 8.
    const uint32_t destBytes = (ImgFmtGetBitCount(destFormat) << (ldx + ldy)) >> 3;
    const uint32_t sourceBytes = (ImgFmtGetBitCount(sourceFormat) << (lsx + lsy)) >> 3;
    // Level 0 starts on whole blocks, so the fractions are 0 / 1 and both rounded ends agree.
    Axis ax = {destRect.x0 >> ldx, 0,   1,  sourceRect.x0 >> lsx, 0, 1, destRect.x1 >> ldx,
               destRect.x1 >> ldx, ldx, lsx};
    Axis ay = {destRect.y0 >> ldy, 0,   1,  sourceRect.y0 >> lsy, 0, 1, destRect.y1 >> ldy,
               destRect.y1 >> ldy, ldy, lsy};

    auto rebuild = [&](uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, uint32_t level) {
        // Empty strips are common in the calls below, and ImgBltRebuildRect asserts against them.
        if (x1 > x0 && y1 > y0)
            ImgBltRebuildRect(destBits, destFormat, destDims, destPitches, destBlock, destBytes,
                              {uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)}, level);
    };

    uint32_t level = 0;
    for (;;) {
        uint64_t a, b, ayy, by;
        FirstWhole(ax, &a, &b);
        FirstWhole(ay, &ayy, &by);
        // No block lies wholly inside, so this level is left to the rebuild loop below. On level 0
        // the starts are whole, so this means an empty rectangle, which the assert rejects.
        if (a >= ax.ef || ayy >= ay.ef) {
            ASSERT(level);
            break;
        }
        ASSERTMSG(destBits[level], "destBits[level]");
        ASSERTMSG(sourceBits[level], "sourceBits[level]");
        uint8_t* d = destBits[level] + a * destBytes + ayy * destPitches[level];
        const uint8_t* s = sourceBits[level] + b * sourceBytes + by * sourcePitches[level];
        const Coord2u dims = {uint32_t((ax.ef - a) * destBlock.x),
                              uint32_t((ay.ef - ayy) * destBlock.y)};
        RunPasses(p, d, destPalette, int32_t(destPitches[level]), s, sourcePalette,
                  int32_t(sourcePitches[level]), dims);
        // Rebuilds the partly covered frame: top and bottom strips at full width, then left and
        // right between them, so corners are done once. With start 2 + 1/2 and end 6, block 2 is
        // rebuilt and 3 to 5 are converted. Level 0 has no frame.
        if (level) {
            rebuild(ax.d, ay.d, ax.ec, ayy, level);
            rebuild(ax.d, ay.ef, ax.ec, ay.ec, level);
            rebuild(ax.d, ayy, a, ay.ef, level);
            rebuild(ax.ef, ayy, ax.ec, ay.ef, level);
        }
        if (++level == levels)
            break;
        for (Axis* axis : {&ax, &ay}) {
            HalveStart(&axis->d, &axis->dn, &axis->dd);
            HalveStart(&axis->s, &axis->sn, &axis->sd);
            axis->ef >>= 1;
            axis->ec = (axis->ec + 1) >> 1;
        }
        // level is already advanced and both axes halved for it, so the rebuild loop can take over
        // at exactly this level.
        if (ax.d >= ax.ef || ay.d >= ay.ef || !InPhase(ax, destBlock.x, sourceBlock.x) ||
            !InPhase(ay, destBlock.y, sourceBlock.y))
            break;
    }
    // From here the destination alone is the input, so just the outward-rounded bounds matter:
    // blocks 1 to 2 become 0 to 1, which covers the half-touched block 0. After a full walk level
    // equals levels and nothing runs.
    for (; level < levels; ++level) {
        rebuild(ax.d, ay.d, ax.ec, ay.ec, level);
        ax.d >>= 1;
        ay.d >>= 1;
        ax.ec = (ax.ec + 1) >> 1;
        ay.ec = (ay.ec + 1) >> 1;
    }
    if (p.inverse)
        ImgPalFreeInverse(p.inverse);
    MemFree(p.buffer);
    if (passCount)
        *passCount = p.two ? 2 : 1;
}
