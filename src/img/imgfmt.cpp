/*
 * Describes the pixel formats in a table indexed by format id and answers questions about them:
 * flags, bit counts, block dims, channel masks and level sizes. Single pixels are converted by
 * unpacking each channel to a byte and packing it again at the target's width. Conversions between
 * channel widths have their own lookup table, built from the EqUp and EqDn formulas and compared
 * with them again during startup. The flag words exist twice, and a compile-time check keeps the
 * copies equal.
 */
#include "img/imgfmt.h"

#include "base/rtl/err.h"

#include <array>

namespace {

// bits counts per texel even for block formats, so DXT1's 4 bits make 64 per 4 x 4 block.
// Luminance sits in the red slot of layout. Where hasLayout is false the widths are zeros and
// carry no meaning.
struct FormatInfo {
    const char16_t* name;
    uint32_t flags;
    uint32_t bits;
    uint32_t alphaBits;
    uint8_t layout[4]; // channel widths, blue, green, red, alpha from bit 0 upward
    bool hasLayout;
};

// Rows are looked up by format id, so their order must follow the GR_FORMAT values. A new or moved
// row needs the same change in s_flagWords.
constexpr FormatInfo s_formats[GR_FORMATS] = {
    {u"ARGB 8888", 0xB2, 32, 8, {8, 8, 8, 8}, true},
    {u"XRGB 8888", 0x12, 32, 8, {8, 8, 8, 0}, true},
    {u"ARGB 4444", 0xB2, 16, 4, {4, 4, 4, 4}, true},
    {u"ARGB 1555", 0x72, 16, 1, {5, 5, 5, 1}, true},
    {u"RGB 888", 0x12, 24, 0, {8, 8, 8, 0}, true},
    {u"RGB 565", 0x12, 16, 0, {5, 6, 5, 0}, true},
    {u"RGB 555", 0x12, 16, 0, {5, 5, 5, 0}, true},
    {u"R 32F", 0x100, 32, 0, {0, 0, 32, 0}, true},
    {u"AL 88", 0x1A4, 16, 8, {0, 0, 8, 8}, true},
    {u"AL 44", 0x1A4, 8, 4, {0, 0, 4, 4}, true},
    {u"AL 8", 0x1A4, 8, 8, {0, 0, 8, 0}, true},
    {u"L 8", 0x104, 8, 0, {0, 0, 8, 0}, true},
    {u"A 8", 0xA2, 8, 8, {0, 0, 0, 8}, true},
    {u"P 8", 0x78, 8, 1, {0, 0, 0, 0}, false},
    {u"VU 88", 0x400, 16, 0, {0, 0, 0, 0}, false},
    {u"DXT1", 0x71, 4, 1, {0, 0, 0, 0}, false},
    {u"DXT2", 0xB1, 8, 4, {0, 0, 0, 0}, false},
    {u"DXT3", 0xB1, 8, 4, {0, 0, 0, 0}, false},
    {u"DXT4", 0xB1, 8, 4, {0, 0, 0, 0}, false},
    {u"DXT5", 0xB1, 8, 4, {0, 0, 0, 0}, false},
    {u"DXTA", 0xA1, 4, 4, {0, 0, 0, 0}, false},
    {u"DXTL", 0x11, 8, 0, {0, 0, 0, 0}, false},
    {u"DXTN", 0x201, 8, 0, {0, 0, 0, 0}, false},
};

// Copies the top bits of the value into the low bits it gains, so zero stays zero and full stays
// full. From 5 to 8 bits, 31 gives 248 + 7 = 255 and 16 gives 128 + 4 = 132. A pair not listed
// falls through to the 8 from 6 formula.
constexpr uint32_t EqUp(uint32_t to, uint32_t from, uint32_t a) {
    // Bit replication.
    if (to == 5 && from == 4)
        return 2 * a + a / 8;
    if (to == 6 && from == 4)
        return 4 * a + a / 4;
    if (to == 8 && from == 4)
        return 17 * a;
    if (to == 6 && from == 5)
        return 2 * a + a / 16;
    if (to == 8 && from == 5)
        return 8 * a + a / 4;
    return 4 * a + a / 16; // 8 from 6
}

// Rounds to nearest after subtracting the value's own top bits, which keeps the maximum in range.
// From 8 to 4 bits, 255 gives (255 - 15 + 8) >> 4 = 15; without the subtraction it would be 16,
// too big for the field. Widened values come back unchanged: 8 widens to 136, and (136 - 8 + 8) >>
// 4 is 8 again.
constexpr uint32_t EqDn(uint32_t to, uint32_t from, uint32_t a) {
    if (to == 4 && from == 5)
        return (a - a / 16 + 1) >> 1;
    if (to == 4 && from == 6)
        return (a - a / 16 + 2) >> 2;
    if (to == 5 && from == 6)
        return (a - a / 32 + 1) >> 1;
    if (to == 4 && from == 8)
        return (a - a / 16 + 8) >> 4;
    if (to == 5 && from == 8)
        return (a - a / 32 + 4) >> 3;
    return (a - a / 64 + 2) >> 2; // 6 from 8
}

// One run of 1 << from entries in the shared table, starting at offset and indexed by the source
// value. text is the message shown when an entry fails its check.
struct SubTable {
    bool up;
    uint32_t to, from, offset;
    const char* text;
};

constexpr SubTable s_subTables[] = {
    {true, 5, 4, IMG_PREC_UP_5_4, "g_imgPrecTable[offset] == EQ_UP(5, 4, a)"},
    {true, 6, 4, IMG_PREC_UP_6_4, "g_imgPrecTable[offset] == EQ_UP(6, 4, a)"},
    {true, 8, 4, IMG_PREC_UP_8_4, "g_imgPrecTable[offset] == EQ_UP(8, 4, a)"},
    {false, 4, 5, IMG_PREC_DN_4_5, "g_imgPrecTable[offset] == EQ_DN(4, 5, a)"},
    {true, 6, 5, IMG_PREC_UP_6_5, "g_imgPrecTable[offset] == EQ_UP(6, 5, a)"},
    {true, 8, 5, IMG_PREC_UP_8_5, "g_imgPrecTable[offset] == EQ_UP(8, 5, a)"},
    {false, 4, 6, IMG_PREC_DN_4_6, "g_imgPrecTable[offset] == EQ_DN(4, 6, a)"},
    {false, 5, 6, IMG_PREC_DN_5_6, "g_imgPrecTable[offset] == EQ_DN(5, 6, a)"},
    {true, 8, 6, IMG_PREC_UP_8_6, "g_imgPrecTable[offset] == EQ_UP(8, 6, a)"},
    {false, 4, 8, IMG_PREC_DN_4_8, "g_imgPrecTable[offset] == EQ_DN(4, 8, a)"},
    {false, 5, 8, IMG_PREC_DN_5_8, "g_imgPrecTable[offset] == EQ_DN(5, 8, a)"},
    {false, 6, 8, IMG_PREC_DN_6_8, "g_imgPrecTable[offset] == EQ_DN(6, 8, a)"},
};

constexpr std::array<uint32_t, IMG_PREC_ENTRIES> MakePrecTable() {
    std::array<uint32_t, IMG_PREC_ENTRIES> t{};
    // The runs must not overlap, or a later one would overwrite entries of an earlier one.
    // ImgPrecInit would then find values that differ from the formula.
    for (const SubTable& s : s_subTables) {
        const uint32_t entries = 1u << s.from;
        for (uint32_t a = 0; a < entries; ++a)
            t[s.offset + a] = s.up ? EqUp(s.to, s.from, a) : EqDn(s.to, s.from, a);
    }
    return t;
}

// Widens one channel field of n bits to a byte.
uint32_t WidenField(uint32_t field, uint32_t n) {
    switch (n) {
    // An absent channel reads as full, which makes formats without alpha opaque.
    case 0:
        return 255;
    case 1:
        return field ? 255 : 0;
    case 4:
        return ImgUp8From4(field);
    case 5:
        return ImgUp8From5(field);
    case 6:
        return ImgUp8From6(field);
    default:
        return field & 0xFF;
    }
}

uint32_t NarrowByte(uint32_t byte, uint32_t n) {
    switch (n) {
    // The single bit is set from 128 upward.
    case 1:
        return byte >> 7;
    case 4:
        return ImgDn4From8(byte);
    case 5:
        return ImgDn5From8(byte);
    case 6:
        return ImgDn6From8(byte);
    default:
        return byte;
    }
}

constexpr uint32_t s_flagWords[GR_FORMATS] = {0xB2,  0x12,  0xB2,  0x72,  0x12, 0x12, 0x12,  0x100,
                                              0x1A4, 0x1A4, 0x1A4, 0x104, 0xA2, 0x78, 0x400, 0x71,
                                              0xB1,  0xB1,  0xB1,  0xB1,  0xA1, 0x11, 0x201};

constexpr bool FlagsAgree() {
    for (uint32_t f = 0; f < GR_FORMATS; ++f)
        if (s_flagWords[f] != s_formats[f].flags)
            return false;
    return true;
}
static_assert(FlagsAgree());

// Runs the table check during static initialization. g_imgPrecTable is defined further down but is
// already filled, because its initializer is a constant expression and is evaluated before any
// dynamic initialization. Making MakePrecTable non-constexpr would break that order.
const bool s_precChecked = (ImgPrecInit(), true);

} // namespace

extern const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable = MakePrecTable();

void ImgPrecInit() {
    (void)s_precChecked;
    for (const SubTable& s : s_subTables) {
        const uint32_t entries = 1u << s.from;
        for (uint32_t a = 0; a < entries; ++a) {
            const uint32_t offset = s.offset + a;
            const uint32_t want = s.up ? EqUp(s.to, s.from, a) : EqDn(s.to, s.from, a);
            ASSERTMSG(g_imgPrecTable[offset] == want, s.text);
        }
    }
}

uint32_t ImgFmtClassify(uint32_t format) {
    // GR_FORMATS itself, which ImgFmtFindByMasks returns for no match, is out of range here and
    // must be filtered out by the caller.
    ASSERT(format < GR_FORMATS);
    return s_formats[format].flags;
}

uint32_t ImgFmtGetBitCount(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].bits;
}

uint32_t ImgFmtGetAlphaBits(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].alphaBits;
}

Coord2u ImgFmtGetBlockDims(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    if (s_formats[format].flags & IMG_FMT_COMPRESSED)
        return {DXT_BLOCK_CX, DXT_BLOCK_CY};
    // A 1 x 1 block lets callers round and divide by block dims without a separate case for
    // uncompressed formats.
    return {1, 1};
}

const char16_t* ImgFmtGetName(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].name;
}

void ImgFmtGetMasks(uint32_t format, ImgChannelMasks* masks) {
    ASSERT(format < GR_FORMATS);
    // One byte serves as both luminance and alpha. The layout cannot express that, since its
    // fields follow one another without overlap.
    if (format == GR_FORMAT_AL8) {
        *masks = {{0, 0, 0xFF, 0xFF}};
        return;
    }
    if (format == GR_FORMAT_VU88) {
        *masks = {{0, 0xFF00, 0xFF, 0}};
        return;
    }
    const FormatInfo& info = s_formats[format];
    uint32_t shift = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t n = info.hasLayout ? info.layout[c] : 0;
        // A 32-bit channel is handled apart because shifting 1u by 32 is undefined. For RGB 565
        // the loop yields blue 0x1F, green 0x7E0, red 0xF800 and alpha 0; formats without a layout
        // get four zero masks.
        masks->mask[c] = n == 32 ? 0xFFFFFFFFu : (n ? ((1u << n) - 1) << shift : 0);
        shift += n;
    }
}

uint32_t ImgFmtFindByMasks(const ImgChannelMasks& masks, bool luminance) {
    const uint32_t need = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    // The lowest matching id wins. XRGB 8888 and RGB 888 have equal flags and masks, so a search
    // never returns RGB 888; the caller has to tell them apart by bit count.
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        if (!(s_formats[f].flags & need))
            continue;
        ImgChannelMasks m;
        ImgFmtGetMasks(f, &m);
        if (m.mask[0] == masks.mask[0] && m.mask[1] == masks.mask[1] &&
            m.mask[2] == masks.mask[2] && m.mask[3] == masks.mask[3])
            return f;
    }
    return GR_FORMATS;
}

uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    const uint32_t* s_flags = s_flagWords;
    ASSERTMSG(s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE),
              "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    ASSERTMSG(s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE),
              "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    // Unpack into bytes: blue, green, red, alpha.
    const FormatInfo& src = s_formats[sourceFormat];
    uint32_t bytes[4];
    uint32_t shift = 0;
    // Fields are taken from bit 0 upward, with shift summing the widths already passed. RGB 565
    // value 0xF800 unpacks to blue 0, green 0, red 255 and alpha 255, which packs into ARGB 8888
    // as 0xFFFF0000.
    for (int c = 0; c < 4; ++c) {
        const uint32_t n = src.layout[c];
        const uint32_t field = n >= 32 ? value : (value >> shift) & ((1u << n) - 1);
        bytes[c] = WidenField(field, n);
        shift += n;
    }
    // The layout gives AL 8 no alpha field, so the loop left alpha at 255; the shared byte
    // replaces it.
    if (sourceFormat == GR_FORMAT_AL8)
        bytes[3] = bytes[2];
    const bool destLum = s_flags[destFormat] & IMG_FMT_PACKED_LUMINANCE;
    const bool srcLum = s_flags[sourceFormat] & IMG_FMT_PACKED_LUMINANCE;
    // Blue and green have no field in a luminance source and were widened to 255, so they must be
    // overwritten with the luminance. The other way round, luminance is the plain truncated
    // average: pure red gives 255 / 3 = 85.
    if (!destLum && srcLum) {
        bytes[0] = bytes[1] = bytes[2];
    } else if (destLum && !srcLum) {
        bytes[0] = bytes[1] = bytes[2] = (bytes[0] + bytes[1] + bytes[2]) / 3;
    }
    const FormatInfo& dst = s_formats[destFormat];
    uint32_t result = 0;
    shift = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t n = dst.layout[c];
        if (n)
            result |= NarrowByte(bytes[c], n) << shift;
        shift += n;
    }
    return result;
}

uint32_t ImgCalcLevelCount(Coord2u dims) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    const uint32_t m = dims.x > dims.y ? dims.x : dims.y;
    const uint32_t p = MathHighBitPos(m);
    uint32_t count = p + 1;
    // Sizes from one and a half times a power of two upward get one more level, as if rounded to
    // the next power. 5 gives 3 levels and 6 gives 4, whose sizes are 6, 3, 1 and 1 again. The p
    // >= 1 test keeps the shift count from going below zero when m is 1.
    if (!MathIsPow2(m) && p >= 1 && (m >> (p - 1)) & 1)
        ++count;
    return count;
}

uint64_t ImgCalcLevelSize64(uint32_t bitCount, Coord2u blockDims, Coord2u dims, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, so such levels become 0 here and are
    // then raised to 1 like any other side that has shrunk away.
    uint32_t w = level < 32 ? dims.x >> level : 0;
    uint32_t h = level < 32 ? dims.y >> level : 0;
    if (!w)
        w = 1;
    if (!h)
        h = 1;
    // Rounds up to whole blocks, which works only for power of two block dims. Widening before the
    // complement keeps the mask's upper 32 bits set. DXT1 at 10 x 10, level 1, is 5 x 5, rounded
    // to 8 x 8: 4 * 64 / 8 = 32 bytes.
    const uint64_t rw = (uint64_t(w) + blockDims.x - 1) & ~uint64_t(blockDims.x - 1);
    const uint64_t rh = (uint64_t(h) + blockDims.y - 1) & ~uint64_t(blockDims.y - 1);
    return uint64_t(bitCount) * rw * rh / 8;
}

uint32_t ImgCalcLevelSize(uint32_t bitCount, Coord2u blockDims, Coord2u dims, uint32_t level) {
    ASSERTMSG(blockDims.x && blockDims.y, "multiple");
    ASSERTMSG(MathIsPow2(blockDims.x) && MathIsPow2(blockDims.y), "MathIsPow2(multiple)");
    // Only the low 32 bits are kept, so sizes from 4 GiB upward need ImgCalcLevelSize64: 32768 x
    // 32768 at 32 bits is 2^32 bytes and yields 0 here.
    return uint32_t(ImgCalcLevelSize64(bitCount, blockDims, dims, level));
}

uint32_t ImgFmtCalcLevelSize(uint32_t format, Coord2u dims, uint32_t level) {
    return ImgCalcLevelSize(ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format), dims, level);
}
