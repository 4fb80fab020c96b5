// Converters between the uncompressed formats: same-format copies, conversions to and from
// the ARGB 8888 hub, three direct pairs, and the blends.
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "base/rtl/mem.h"
#include "img/imgblt_local.h"

#include <cstring>

namespace {

// Turns rows of pixels from one uncompressed format into another, or mixes them onto pixels
// already there. Small accessor structs widen a stored pixel to one ARGB 8888 word and narrow it
// again; row templates pair two of them, while hand-written loops cover a few same-format blends
// and direct pairs. All the row functions share one signature, so palettes and inverse tables are
// passed even where they are ignored. The s_keys table ties each function to its destination,
// source and operation, and ImgConvPixelKeys hands that table out. The shared state is constant:
// two lookup tables, checked during static initialisation.
constexpr std::array<std::array<uint32_t, 256>, 16> MakeBlendTable() {
    std::array<std::array<uint32_t, 256>, 16> t{};
    // Half of the weights are computed and the other half derived from them, so rows k and 15 - k
    // add up to exactly v. Rounding both halves separately could make a blend of two equal colours
    // drift by one.
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t v = 0; v < 256; ++v) {
            // Adding 8 before dividing by 15 rounds instead of truncating. For k = 4 and v = 200
            // this is 808 / 15 = 53, and row 11 then gets 200 - 53 = 147.
            t[k][v] = (v * k + 8) / 15;
            // For k = 0 the computed row is all zeros, which makes row 15 the identity: full
            // weight returns v unchanged.
            t[15 - k][v] = v - t[k][v];
        }
    return t;
}

// Multiplying by 0x11000000 repeats a 4-bit alpha in both nibbles of the top byte: 5 gives
// 0x55000000 and 15 gives 0xFF000000, the largest product, which still fits in 32 bits.
constexpr std::array<uint32_t, 16> MakeExpandTable() {
    std::array<uint32_t, 16> t{};
    for (uint32_t k = 0; k < 16; ++k)
        t[k] = 0x11000000u * k;
    return t;
}

} // namespace

// The initialisers are constant expressions, so both tables hold their values before any dynamic
// initialiser runs, including the check behind s_tablesChecked. The extern keyword gives these
// const objects external linkage.
extern const std::array<std::array<uint32_t, 256>, 16> g_alphaBlendTable = MakeBlendTable();
extern const std::array<uint32_t, 16> g_alphaExpandTable = MakeExpandTable();

// Fills nothing in: it recomputes each entry of both constant tables and asserts that it matches.
// A change to the formulas in MakeBlendTable or MakeExpandTable has to be made here as well.
void ImgBltTablesInit() {
    for (uint32_t alpha = 0; alpha < 8; ++alpha)
        for (uint32_t value = 0; value < 256; ++value) {
            ASSERTMSG(g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf,
                      "g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf");
            ASSERTMSG(g_alphaBlendTable[0xf - alpha][value] ==
                          value - g_alphaBlendTable[alpha][value],
                      "g_alphaBlendTable[0xf - alpha][value] == value - "
                      "g_alphaBlendTable[alpha][value]");
        }
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        ASSERTMSG(g_alphaExpandTable[alpha] == 0x11000000 * alpha,
                  "g_alphaExpandTable[alpha] == 0x11000000 * alpha");
}

// Adds two 0x00RRGGBB colours channel by channel, holding each sum at 255. For example 0x80F010 +
// 0x902005 gives 0xFFFF15: red and green both reach 0x110 and are capped, blue is 0x15.
uint32_t ImgBlendSaturate(uint32_t a, uint32_t b) {
    // The top byte must be clear in both inputs, because the loop stops at bit 24 and would
    // silently drop an alpha.
    ASSERTMSG(!(a & ~0xffffffu), "!(a & ~0xffffff)");
    ASSERTMSG(!(b & ~0xffffffu), "!(b & ~0xffffff)");
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        // Each channel is isolated before it is added, so a sum of up to 510 cannot carry into its
        // neighbour; the cap then brings it back to eight bits.
        const uint32_t v = ((a >> s) & 0xFF) + ((b >> s) & 0xFF);
        out |= (v > 255 ? 255 : v) << s;
    }
    return out;
}

namespace {

// The comma expression runs the table check once while this unit's statics are initialised, and
// then yields true.
const bool s_tablesChecked = (ImgBltTablesInit(), true);

// Whole-word loads and stores, which the vectoriser turns into wide ones.
uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    // Going through memcpy avoids both the alignment and the aliasing rules, so p may be any byte
    // address.
    std::memcpy(&v, p, 2);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Pixels are stored low byte first, so a big-endian host has to swap to get the same field
    // positions.
    v = __builtin_bswap16(v);
#endif
    return v;
}
void Store16(uint8_t* p, uint32_t v) {
    // Only the low 16 bits are kept; callers must have packed their fields below bit 16.
    uint16_t w = uint16_t(v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap16(w);
#endif
    std::memcpy(p, &w, 2);
}
uint32_t Load32(const uint8_t* p) {
    return ByteLoadLe32(p);
}
void Store32(uint8_t* p, uint32_t v) {
    ByteStoreLe32(p, v);
}

// ---------------------------------------------------------------------------------------
// Per-format pixel access: Read gives ARGB 8888, Write stores an ARGB 8888 colour.

struct PxArgb8888 {
    static constexpr uint32_t BYTES = 4;
    // The extra pointer is the palette in Read and the inverse palette table in Write. PxP8 alone
    // uses them; the other accessors take them unnamed so that the row templates can call every
    // format in the same way.
    static uint32_t Read(const uint8_t* p, const uint32_t*) { return Load32(p); }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) { Store32(p, c); }
};
struct PxXrgb8888 {
    static constexpr uint32_t BYTES = 4;
    // The unused byte of the stored word may hold anything, so it is overwritten with full alpha.
    static uint32_t Read(const uint8_t* p, const uint32_t*) { return Load32(p) | 0xFF000000u; }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) { Store32(p, c); }
};
struct PxArgb4444 {
    static constexpr uint32_t BYTES = 2;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        const uint32_t v = Load16(p);
        // The nibbles run alpha, red, green, blue from the top. Each is widened separately and
        // moved to its own byte of the ARGB word.
        return ImgUp8From4(v >> 12) << 24 | ImgUp8From4((v >> 8) & 0xF) << 16 |
               ImgUp8From4((v >> 4) & 0xF) << 8 | ImgUp8From4(v & 0xF);
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        Store16(p, ImgDn4From8(c >> 24) << 12 | ImgDn4From8((c >> 16) & 0xFF) << 8 |
                       ImgDn4From8((c >> 8) & 0xFF) << 4 | ImgDn4From8(c & 0xFF));
    }
};
struct PxArgb1555 {
    static constexpr uint32_t BYTES = 2;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        const uint32_t v = Load16(p);
        // The single alpha bit becomes 0 or 0xFF, with nothing between.
        return (v & 0x8000 ? 0xFF000000u : 0) | ImgUp8From5((v >> 10) & 0x1F) << 16 |
               ImgUp8From5((v >> 5) & 0x1F) << 8 | ImgUp8From5(v & 0x1F);
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        // Taking the top bit of the colour thresholds alpha at 128: 127 stores a clear bit and 128
        // a set one.
        Store16(p, (c >> 31) << 15 | ImgDn5From8((c >> 16) & 0xFF) << 10 |
                       ImgDn5From8((c >> 8) & 0xFF) << 5 | ImgDn5From8(c & 0xFF));
    }
};
struct PxRgb888 {
    static constexpr uint32_t BYTES = 3;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        // The bytes lie in the order blue, green, red. They are read one at a time because a
        // four-byte load would run past the last pixel of the row.
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        // Three single-byte stores leave the first byte of the next pixel untouched.
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
    }
};
struct PxRgb565 {
    static constexpr uint32_t BYTES = 2;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        return 0xFF000000u | ImgUnpack565(Load16(p));
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        Store16(p, ImgPack565((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    }
};
struct PxRgb555 {
    static constexpr uint32_t BYTES = 2;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        const uint32_t v = Load16(p);
        // Bit 15 carries no information in this format, so it is masked away and the pixel is
        // reported opaque.
        return 0xFF000000u | ImgUp8From5((v >> 10) & 0x1F) << 16 |
               ImgUp8From5((v >> 5) & 0x1F) << 8 | ImgUp8From5(v & 0x1F);
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        // The colour's alpha is dropped and nothing is placed in bit 15.
        Store16(p, ImgDn5From8((c >> 16) & 0xFF) << 10 | ImgDn5From8((c >> 8) & 0xFF) << 5 |
                       ImgDn5From8(c & 0xFF));
    }
};
struct PxR32f {
    // There is no Write here, since R32F occurs in s_keys only as a source for ARGB 8888 and in
    // its own plain copy.
    static constexpr uint32_t BYTES = 4;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        float v;
        std::memcpy(&v, p, 4);
        // The range 0..1 is scaled to 0..255 and later floored, so 0.5 becomes 127.5, then 127,
        // and reads as 0xFF7F7F7F.
        v *= 255.0f;
        // Values outside 0..1 are clamped rather than handed to the floor's range check.
        uint32_t l;
        // Written as a negated comparison so that a NaN, which fails every ordered comparison,
        // lands here with the negatives and gives black.
        if (!(v >= 0))
            l = 0;
        else if (v > 0x3FFFFF)
            l = 0xFF;
        else
            l = MathFloorToUnsigned(v) & 0xFF;
        return 0xFF000000u | l * 0x010101u;
    }
};
struct PxAl88 {
    static constexpr uint32_t BYTES = 2;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        // Luminance is the first byte and alpha the second. Multiplying by 0x010101 copies the
        // luminance into all three colour channels, so 0x40 becomes 0x404040.
        return uint32_t(p[1]) << 24 | uint32_t(p[0]) * 0x010101u;
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        p[0] = uint8_t(ImgLuminance(c));
        p[1] = uint8_t(c >> 24);
    }
};
struct PxAl44 {
    static constexpr uint32_t BYTES = 1;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        // The high nibble is alpha and the low nibble luminance; both are widened before the grey
        // is spread over the channels.
        return ImgUp8From4(p[0] >> 4) << 24 | ImgUp8From4(p[0] & 0xF) * 0x010101u;
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        p[0] = uint8_t(ImgDn4From8(c >> 24) << 4 | ImgDn4From8(ImgLuminance(c)));
    }
};
struct PxAl8 {
    static constexpr uint32_t BYTES = 1;
    // One byte serves as both alpha and luminance, so 0x80 reads as 0x80808080.
    static uint32_t Read(const uint8_t* p, const uint32_t*) { return uint32_t(p[0]) * 0x01010101u; }
    // Only the luminance of the colour is stored; its alpha is lost, and a later Read will report
    // the luminance in its place.
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) { p[0] = uint8_t(ImgLuminance(c)); }
};
struct PxL8 {
    static constexpr uint32_t BYTES = 1;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        return 0xFF000000u | uint32_t(p[0]) * 0x010101u;
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) { p[0] = uint8_t(ImgLuminance(c)); }
};
struct PxA8 {
    static constexpr uint32_t BYTES = 1;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        // A pure alpha format has no colour of its own, so it reads as white: 0x40 gives
        // 0x40FFFFFF.
        return uint32_t(p[0]) << 24 | 0xFFFFFF;
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) { p[0] = uint8_t(c >> 24); }
};
struct PxP8 {
    static constexpr uint32_t BYTES = 1;
    // The index is a full byte with no range check, so the palette must have 256 entries.
    static uint32_t Read(const uint8_t* p, const uint32_t* palette) { return palette[p[0]]; }
    static void Write(uint8_t* p, uint32_t c, const uint8_t* inverse) {
        // The index comes from the inverse table, so a caller with a P8 destination must supply
        // one that belongs to the destination palette.
        p[0] = ImgPalIndex(inverse, c);
    }
};
struct PxVu88 {
    static constexpr uint32_t BYTES = 2;
    static uint32_t Read(const uint8_t* p, const uint32_t*) {
        // The two signed components are biased by 128 into red and green: -128 becomes 0, 0
        // becomes 128 and 127 becomes 255. The cast to uint8_t must come before the shift, or the
        // carry would spill into the next channel. Blue and alpha are fixed at 0xFF.
        return 0xFF0000FFu | uint32_t(uint8_t(p[0] + 128)) << 16 |
               uint32_t(uint8_t(p[1] + 128)) << 8;
    }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) {
        // Removing the bias wraps modulo 256 and restores the signed byte, so 0 is stored as 0x80.
        // Blue and alpha are discarded.
        p[0] = uint8_t(((c >> 16) & 0xFF) - 128);
        p[1] = uint8_t(((c >> 8) & 0xFF) - 128);
    }
};

// ---------------------------------------------------------------------------------------
// Row walkers.

// The sizes are read once: a byte store could alias *dims, which would keep the compiler from
// vectorising the row loop.
template <class D, class S>
void ConvertRows(uint8_t* dest, const uint32_t*, const uint8_t* destInverse, int32_t destPitch,
                 const uint8_t* source, const uint32_t* sourcePalette, int32_t sourcePitch,
                 const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            D::Write(dest + size_t(x) * D::BYTES,
                     S::Read(source + size_t(x) * S::BYTES, sourcePalette), destInverse);
        // Pitches are signed byte counts from one row start to the next, so rows may also run
        // upwards in memory. Bytes between the end of a row and the next start are never written.
        dest += destPitch;
        source += sourcePitch;
    }
}

// Same-format copy of rows of `bytes` bytes per pixel (or per block column for block formats).
template <uint32_t BYTES, uint32_t BLOCK>
void CopyRows(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
              const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    size_t rowBytes;
    uint32_t rows;
    if (BLOCK == 1) {
        // Offsets and sizes are widened to size_t before multiplying, so a large width does not
        // overflow 32 bits.
        rowBytes = size_t(dims->x) * BYTES;
        rows = dims->y;
    } else {
        // BYTES is bytes per 4x4 block: a row of blocks is the width rounded up to 4, times
        // a quarter of the block.
        rowBytes = size_t((dims->x + 3) & ~3u) * (BYTES / 4);
        // From here on a row means a row of blocks, and the pitches must step by block rows too. A
        // height of 7 gives 2.
        rows = (dims->y + 3) / 4;
    }
    if (!rowBytes || !rows)
        return;
    // When both images are tightly packed, one copy covers them all. A negative pitch turns into a
    // huge size_t and fails this test, so it correctly falls through to the loop.
    if (size_t(destPitch) == rowBytes && size_t(sourcePitch) == rowBytes) {
        MemCopy(dest, source, rowBytes * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y) {
        MemCopy(dest, source, rowBytes);
        dest += destPitch;
        source += sourcePitch;
    }
}

// Blend of an ARGB 8888 source over a destination read and written through D: colour blended
// by the source alpha, alpha the larger of the two.
template <class D>
void BlendArgbOnto(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse,
                   int32_t destPitch, const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                   const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* d = dest + size_t(x) * D::BYTES;
            // The source is always four bytes a pixel, whatever D is, and its top byte is taken as
            // alpha even when the source format is XRGB 8888.
            const uint32_t sp = Load32(source + size_t(x) * 4);
            // The destination pixel is read in full before it is overwritten. For P8 this needs
            // destPalette as well as the inverse table.
            const uint32_t dp = D::Read(d, destPalette);
            const uint32_t k = ImgBlendWeight(sp >> 24);
            // Formats without alpha read back as opaque, so the maximum is 0xFF there and their
            // Write drops it. A source alpha of 0x40 over a stored 0x80 keeps 0x80. The pixel is
            // written whatever the weight, so a P8 destination is remapped through the inverse
            // table each time.
            D::Write(d, ImgMax(sp >> 24, dp >> 24) << 24 | ImgBlendRgb(k, sp, dp), destInverse);
        }
        dest += destPitch;
        source += sourcePitch;
    }
}

// XRGB 8888 read raw: its top byte serves as the alpha.
struct PxRaw32 {
    static constexpr uint32_t BYTES = 4;
    // Unlike PxXrgb8888, nothing is forced to 0xFF here, so as a blend destination the stored top
    // byte takes part in the alpha maximum and is written back.
    static uint32_t Read(const uint8_t* p, const uint32_t*) { return Load32(p); }
    static void Write(uint8_t* p, uint32_t c, const uint8_t*) { Store32(p, c); }
};

// ARGB 1555 onto itself: the source where its alpha bit is set.
void Blend1555(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
               const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t s = Load16(source + 2 * x);
            // One bit of alpha leaves nothing to mix: a set bit copies the whole word, and a clear
            // one leaves the destination alone.
            if (s & 0x8000)
                Store16(dest + 2 * x, s);
        }
        dest += destPitch;
        source += sourcePitch;
    }
}

// ARGB 4444 onto itself: widened, blended, narrowed.
void Blend4444(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
               const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t s = PxArgb4444::Read(source + 2 * x, nullptr);
            const uint32_t d = PxArgb4444::Read(dest + 2 * x, nullptr);
            const uint32_t k = ImgBlendWeight(s >> 24);
            // The same rule as in BlendArgbOnto, but with a 16-bit source; the blend is done at
            // eight bits a channel, so precision is lost only once, in the final narrowing.
            PxArgb4444::Write(dest + 2 * x, ImgMax(s >> 24, d >> 24) << 24 | ImgBlendRgb(k, s, d),
                              nullptr);
        }
        dest += destPitch;
        source += sourcePitch;
    }
}

void BlendAl88(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
               const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* s = source + 2 * x;
            uint8_t* d = dest + 2 * x;
            // The second byte of the source pixel is its alpha and sets the weight for the
            // luminance byte; the stored alpha becomes the larger of the two.
            const uint32_t k = ImgBlendWeight(s[1]);
            d[0] = uint8_t(ImgBlend(k, s[0], d[0]));
            d[1] = uint8_t(ImgMax(s[1], d[1]));
        }
        dest += destPitch;
        source += sourcePitch;
    }
}

void BlendAl44(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
               const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Multiplying a nibble by 17 repeats it in both halves of a byte, so 0xA becomes 0xAA
            // and 0xF becomes the full 255.
            const uint32_t sa = (source[x] >> 4) * 17, sl = (source[x] & 0xF) * 17;
            const uint32_t da = (dest[x] >> 4) * 17, dl = (dest[x] & 0xF) * 17;
            const uint32_t k = ImgBlendWeight(sa);
            // Both destination nibbles share one byte, so they are unpacked beforehand and stored
            // together.
            dest[x] = uint8_t(ImgDn4From8(ImgMax(sa, da)) << 4 | ImgDn4From8(ImgBlend(k, sl, dl)));
        }
        dest += destPitch;
        source += sourcePitch;
    }
}

void BlendAl8(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
              const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        // The source byte is its own alpha: it chooses the weight and is also the value blended.
        // With no separate alpha to store, no maximum is taken.
        for (uint32_t x = 0; x < width; ++x)
            dest[x] = uint8_t(ImgBlend(ImgBlendWeight(source[x]), source[x], dest[x]));
        dest += destPitch;
        source += sourcePitch;
    }
}

void BlendA8(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
             const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        // With no colour to mix, only the alpha rule remains, and a destination value can never go
        // down.
        for (uint32_t x = 0; x < width; ++x)
            dest[x] = uint8_t(ImgMax(source[x], dest[x]));
        dest += destPitch;
        source += sourcePitch;
    }
}

void BlendP8(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse,
             int32_t destPitch, const uint8_t* source, const uint32_t* sourcePalette,
             int32_t sourcePitch, const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t s = sourcePalette[source[x]];
            // Indices cannot be mixed, so the palette alpha picks one colour: the source from 128
            // up, otherwise the destination's own. Either one then goes through the inverse table,
            // so even an unchanged colour may end up under another index.
            const uint32_t c = (s >> 24) >= 128 ? s : destPalette[dest[x]];
            dest[x] = ImgPalIndex(destInverse, c);
        }
        dest += destPitch;
        source += sourcePitch;
    }
}

// RGB 888 from P 8: the palette colour without its alpha.
void Rgb888FromP8(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t* sourcePalette, int32_t sourcePitch,
                  const Coord2u* dims) {
    // The null palette and inverse table are fine because PxRgb888::Write ignores both; only
    // sourcePalette is needed.
    ConvertRows<PxRgb888, PxP8>(dest, nullptr, nullptr, destPitch, source, sourcePalette,
                                sourcePitch, dims);
}

void Rgb565FromL8(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                  const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The same value feeds all three channels, so the grey is packed straight to 565
            // without an ARGB word.
            const uint32_t l = source[x];
            Store16(dest + 2 * x, ImgPack565(l, l, l));
        }
        dest += destPitch;
        source += sourcePitch;
    }
}

void Argb4444FromA8(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                    const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                    const Coord2u* dims) {
    const uint32_t width = dims->x, height = dims->y;
    for (uint32_t y = 0; y < height; ++y) {
        // The low twelve bits are set to white, the same colour PxA8::Read gives, and only the
        // alpha nibble varies.
        for (uint32_t x = 0; x < width; ++x)
            Store16(dest + 2 * x, ImgDn4From8(source[x]) << 12 | 0x0FFF);
        dest += destPitch;
        source += sourcePitch;
    }
}

// XRGB 8888 from ARGB 8888 keeps the word, alpha byte included.
using XrgbFromArgb = PxRaw32;

// The destination comes before the source. The format arguments are bare suffixes that are pasted
// onto GR_FORMAT_.
#define KEY(proc, dest, source, op)                                                                \
    { proc, GR_FORMAT_##dest, GR_FORMAT_##source, op }
// The function is wrapped in parentheses because the preprocessor would otherwise split its
// template arguments at the comma.
#define TO_ARGB(S, P) KEY((&ConvertRows<PxArgb8888, P>), ARGB8888, S, 0)
#define FROM_ARGB(D, P) KEY((&ConvertRows<P, PxArgb8888>), D, ARGB8888, 0)

// Operation 0 converts and 1 blends. The first argument of CopyRows is bytes per pixel, or bytes
// per 4x4 block when the second is 4. ARGB onto AL8 goes through PxL8, whose Write likewise stores
// just the luminance. An added entry also needs a known answer in the converter test, which fails
// for a registered key without one.
constexpr ImgBltConverter s_keys[] = {
    // Same-format copies.
    KEY((&CopyRows<4, 1>), ARGB8888, ARGB8888, 0),
    KEY((&CopyRows<4, 1>), XRGB8888, XRGB8888, 0),
    KEY((&CopyRows<2, 1>), ARGB4444, ARGB4444, 0),
    KEY((&CopyRows<2, 1>), ARGB1555, ARGB1555, 0),
    KEY((&CopyRows<3, 1>), RGB888, RGB888, 0),
    KEY((&CopyRows<2, 1>), RGB565, RGB565, 0),
    KEY((&CopyRows<2, 1>), RGB555, RGB555, 0),
    KEY((&CopyRows<4, 1>), R32F, R32F, 0),
    KEY((&CopyRows<2, 1>), AL88, AL88, 0),
    KEY((&CopyRows<1, 1>), AL44, AL44, 0),
    KEY((&CopyRows<1, 1>), AL8, AL8, 0),
    KEY((&CopyRows<1, 1>), L8, L8, 0),
    KEY((&CopyRows<1, 1>), A8, A8, 0),
    KEY((&CopyRows<1, 1>), P8, P8, 0),
    KEY((&CopyRows<2, 1>), VU88, VU88, 0),
    KEY((&CopyRows<8, 4>), DXT1, DXT1, 0),
    KEY((&CopyRows<16, 4>), DXT2, DXT2, 0),
    KEY((&CopyRows<16, 4>), DXT3, DXT3, 0),
    KEY((&CopyRows<16, 4>), DXT4, DXT4, 0),
    KEY((&CopyRows<16, 4>), DXT5, DXT5, 0),
    KEY((&CopyRows<8, 4>), DXTA, DXTA, 0),
    KEY((&CopyRows<16, 4>), DXTL, DXTL, 0),
    KEY((&CopyRows<16, 4>), DXTN, DXTN, 0),
    // Blends that are copies.
    KEY((&CopyRows<3, 1>), RGB888, RGB888, 1),
    KEY((&CopyRows<2, 1>), RGB565, RGB565, 1),
    KEY((&CopyRows<2, 1>), RGB555, RGB555, 1),
    KEY((&CopyRows<1, 1>), L8, L8, 1),
    KEY((&CopyRows<2, 1>), VU88, VU88, 1),
    KEY((&CopyRows<8, 4>), DXTA, DXTA, 1),
    KEY((&CopyRows<16, 4>), DXTL, DXTL, 1),
    // Same-format blends.
    KEY(&BlendArgbOnto<PxRaw32>, ARGB8888, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxRaw32>, XRGB8888, XRGB8888, 1),
    KEY(&Blend4444, ARGB4444, ARGB4444, 1),
    KEY(&Blend1555, ARGB1555, ARGB1555, 1),
    KEY(&BlendAl88, AL88, AL88, 1),
    KEY(&BlendAl44, AL44, AL44, 1),
    KEY(&BlendAl8, AL8, AL8, 1),
    KEY(&BlendA8, A8, A8, 1),
    KEY(&BlendP8, P8, P8, 1),
    // Into the hub.
    TO_ARGB(XRGB8888, PxXrgb8888),
    TO_ARGB(ARGB4444, PxArgb4444),
    TO_ARGB(ARGB1555, PxArgb1555),
    TO_ARGB(RGB888, PxRgb888),
    TO_ARGB(RGB565, PxRgb565),
    TO_ARGB(RGB555, PxRgb555),
    TO_ARGB(R32F, PxR32f),
    TO_ARGB(AL88, PxAl88),
    TO_ARGB(AL44, PxAl44),
    TO_ARGB(AL8, PxAl8),
    TO_ARGB(L8, PxL8),
    TO_ARGB(A8, PxA8),
    TO_ARGB(P8, PxP8),
    TO_ARGB(VU88, PxVu88),
    // Out of the hub.
    FROM_ARGB(XRGB8888, XrgbFromArgb),
    FROM_ARGB(ARGB4444, PxArgb4444),
    FROM_ARGB(ARGB1555, PxArgb1555),
    FROM_ARGB(RGB888, PxRgb888),
    FROM_ARGB(RGB565, PxRgb565),
    FROM_ARGB(RGB555, PxRgb555),
    FROM_ARGB(AL88, PxAl88),
    FROM_ARGB(AL44, PxAl44),
    FROM_ARGB(AL8, PxAl8),
    FROM_ARGB(L8, PxL8),
    FROM_ARGB(A8, PxA8),
    FROM_ARGB(P8, PxP8),
    FROM_ARGB(VU88, PxVu88),
    // Direct pairs.
    KEY(&Rgb888FromP8, RGB888, P8, 0),
    KEY(&Rgb565FromL8, RGB565, L8, 0),
    KEY(&Argb4444FromA8, ARGB4444, A8, 0),
    // ARGB 8888 blended onto the uncompressed formats.
    KEY(&BlendArgbOnto<PxRaw32>, XRGB8888, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxArgb4444>, ARGB4444, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxArgb1555>, ARGB1555, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxRgb888>, RGB888, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxRgb565>, RGB565, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxRgb555>, RGB555, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxAl88>, AL88, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxAl44>, AL44, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxL8>, AL8, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxL8>, L8, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxA8>, A8, ARGB8888, 1),
    KEY(&BlendArgbOnto<PxP8>, P8, ARGB8888, 1),
};

} // namespace

ImgBltKeyList ImgConvPixelKeys() {
    (void)s_tablesChecked;
    // The list points at the static table, so the caller must not free it. The count follows the
    // array's size and needs no upkeep.
    return {s_keys, uint32_t(sizeof(s_keys) / sizeof(s_keys[0]))};
}
