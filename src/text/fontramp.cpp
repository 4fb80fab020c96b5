/*
 * Builds tables that map glyph coverage straight to device pixels, and draws coverage images
 * through them. FontRampGet finds or makes a table in the shared cache s_ramp; the caller passes
 * it to FontConvert, which picks one converter by pixel size and effect and runs it on each level.
 * Shadow and glow converters choose the table row from neighbouring coverage and the column from
 * the pixel's own. FontRampCacheTrim may free a table, so fetch it again after a trim rather than
 * keep the pointer.
 */
#include "text/fontramp.h"

#include "text/fontgr.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/rtl/err.h"
#include "base/rtl/log.h"

namespace {

struct RampKey {
    uint32_t format;
    uint8_t bytes[8]; // blue, green, red, alpha, L0, L1, L2, L3
    bool operator==(const RampKey& o) const {
        return format == o.format && memcmp(bytes, o.bytes, 8) == 0;
    }
};

struct RampHash {
    size_t operator()(const RampKey& k) const {
        // A sum ignores byte order, so 0xFF604020 and 0xFF204060 with the same levels collide;
        // operator== tells them apart.
        uint32_t h = k.format;
        for (uint8_t b : k.bytes)
            h += b;
        return h;
    }
};

struct CachedRamp {
    FontRamp ramp;
    uint32_t age = 0;
};

struct RampState {
    bool warned = false;
    std::unordered_map<RampKey, std::unique_ptr<CachedRamp>, RampHash> cache;
};
RampState s_ramp;

struct Rgb {
    int32_t b, g, r;
};

int32_t Step(int32_t start, int32_t end, int32_t num, int32_t denom) {
    ASSERTMSG(denom, "denom");
    // Signed, because the end may lie below the start. Multiplying first keeps the fraction: 48 to
    // 96 at 50 of 100 gives 72.
    return start + (end - start) * num / denom;
}

Rgb Lerp(const Rgb& a, const Rgb& b, int32_t num, int32_t denom) {
    return {Step(a.b, b.b, num, denom), Step(a.g, b.g, num, denom), Step(a.r, b.r, num, denom)};
}

uint32_t Pixel(uint32_t format, uint32_t alpha, const Rgb& c) {
    const uint32_t argb = alpha << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    return FontGrGet().convertPixel(format, argb);
}

void Build(FontRamp* ramp, uint32_t format, uint32_t color, const uint8_t L[4]) {
    const int32_t b = color & 0xFF, g = (color >> 8) & 0xFF, r = (color >> 16) & 0xFF,
                  a = color >> 24;
    const int32_t L0 = L[0], L1 = L[1], L2 = L[2], L3 = L[3];
    int32_t alpha[256];
    // With a 255, L0 0 and L1 100, coverage 50 gets 255 * 50 / 100 = 127. The division is reached
    // only when L0 < v < L1, so its divisor is above zero.
    for (int32_t v = 0; v < 256; ++v)
        alpha[v] = v <= L0 ? 0 : v < L1 ? a * (v - L0) / (L1 - L0) : a;
    // A font whose L2 is 0 has no fringe to darken: the shadow colour is black.
    const int32_t m = L1 < L2 ? L1 : L2;
    const Rgb text = {b, g, r};
    // Capping m at L2 keeps the shadow no brighter than the text: red 96 with L1 100 and L2 200
    // gives 48.
    const Rgb shadow = L2 ? Rgb{b * m / L2, g * m / L2, r * m / L2} : Rgb{0, 0, 0};
    // Five thirds of the channel itself (z) plus a third of the stronger other one, capped at 255.
    // For red 96, green 64, blue 32, the red highlight is (64 + 480) / 3 = 181.
    auto hi = [](int32_t x, int32_t y, int32_t z) {
        const int32_t v = ((x > y ? x : y) + 5 * z) / 3;
        return v > 255 ? 255 : v;
    };
    const Rgb highlight = {hi(g, r, b), hi(b, r, g), hi(b, g, r)};
    Rgb colour[256];
    for (int32_t j = 0; j < 256; ++j) {
        // A Lerp branch is entered only when its interval holds j, so neither divisor can be zero,
        // even with equal levels.
        if (j <= L1)
            colour[j] = shadow;
        else if (j <= L2)
            colour[j] = Lerp(shadow, text, j - L1, L2 - L1);
        else if (j < L3)
            colour[j] = Lerp(text, highlight, j - L2, L3 - L2);
        else
            colour[j] = highlight;
        ramp->entry[FONT_RAMP_NORMAL][j] = Pixel(format, uint32_t(alpha[j]), colour[j]);
    }
    for (int32_t row = 0; row < 16; ++row) {
        const int32_t k = 16 * row;
        for (int32_t j = 0; j < 256; ++j) {
            // B is the share of background left by shadow and text together, C their joint alpha.
            // Alphas 40 and 127 give B = 215 * 128 / 255 = 107 and C = 148.
            const int32_t B = (255 - alpha[k]) * (255 - alpha[j]) / 255;
            const int32_t C = 255 - B;
            const Rgb& c = colour[j];
            // Black adds no colour, so the text is weighted by its alpha over C: red 48 becomes 48
            // * 127 / 148 = 41. C is never below alpha[j], which keeps channels in range, and is 0
            // only when B is 255.
            const Rgb premul =
                B == 255 ? c : Rgb{c.b * alpha[j] / C, c.g * alpha[j] / C, c.r * alpha[j] / C};
            ramp->entry[FONT_RAMP_BLENDED_BLACK + row][j] = Pixel(format, uint32_t(C), premul);
        }
    }
    // Holds because coverage 0 has alpha 0 for every L0. Shadow coverage of 1 to 15 therefore
    // selects row 1 and looks the same as no shadow.
    ASSERTMSG(memcmp(ramp->entry[FONT_RAMP_NORMAL], ramp->entry[FONT_RAMP_BLENDED_BLACK],
                     sizeof(ramp->entry[0])) == 0,
              "blended row 0 equals the ramp");
}

// Converters -----------------------------------------------------------------------------

struct ConvArgs {
    uint8_t* dest;
    uint32_t pitch; // pixels
    const uint8_t* src;
    uint32_t w, h;
    const FontRamp* ramp;
};

template <class Pixel>
void Put(const ConvArgs& a, uint32_t x, uint32_t y, uint32_t row, uint32_t index) {
    // The entry is cut to the pixel's size, so the ramp's format must be that wide. memcpy lets
    // dest be unaligned.
    const Pixel p = Pixel(a.ramp->entry[row][index]);
    memcpy(a.dest + (size_t(y) * a.pitch + x) * sizeof(Pixel), &p, sizeof(Pixel));
}

uint32_t Src(const ConvArgs& a, uint32_t x, uint32_t y) {
    return a.src[size_t(y) * a.w + x];
}

template <class Pixel> void ConvPlain(const ConvArgs& a) {
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x)
            Put<Pixel>(a, x, y, FONT_RAMP_NORMAL, Src(a, x, y));
}

template <class Pixel> void ConvInverted(const ConvArgs& a) {
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x)
            Put<Pixel>(a, x, y, FONT_RAMP_NORMAL, 255 - Src(a, x, y));
}

template <class Pixel> void ConvBold(const ConvArgs& a) {
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x) {
            // The neighbour is read from the source, not the output, so a stroke grows one pixel
            // to the right and no further.
            uint32_t v = Src(a, x, y);
            const uint32_t left = x ? Src(a, x - 1, y) : 0;
            if (left && left > v)
                v = left;
            Put<Pixel>(a, x, y, FONT_RAMP_NORMAL, v);
        }
}

template <class Pixel> void ConvShadowLR(const ConvArgs& a) {
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x) {
            // The up-left neighbour casts the shadow; the first row and column have none. Coverage
            // 200 picks row 200 / 16 + 1 = 13, and 255 picks 16, the last.
            const uint32_t s = x && y ? Src(a, x - 1, y - 1) : 0;
            Put<Pixel>(a, x, y, s ? s / 16 + 1 : 0, Src(a, x, y));
        }
}

template <class Pixel> void ConvShadowUL(const ConvArgs& a) {
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x) {
            const uint32_t s = x + 1 < a.w && y + 1 < a.h ? Src(a, x + 1, y + 1) : 0;
            Put<Pixel>(a, x, y, s ? s / 16 + 1 : 0, Src(a, x, y));
        }
}

uint32_t Sum(const ConvArgs& a, uint32_t x, uint32_t y, int32_t radius) {
    uint32_t s = 0;
    for (int32_t dy = -radius; dy <= radius; ++dy)
        for (int32_t dx = -radius; dx <= radius; ++dx) {
            // Signed 64-bit positions go below zero at the edges instead of wrapping; pixels
            // outside the band add nothing.
            const int64_t sx = int64_t(x) + dx, sy = int64_t(y) + dy;
            if (sx >= 0 && sy >= 0 && sx < int64_t(a.w) && sy < int64_t(a.h))
                s += Src(a, uint32_t(sx), uint32_t(sy));
        }
    return s;
}

template <class Pixel> void ConvGlow(const ConvArgs& a) {
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x) {
            const uint32_t s = Sum(a, x, y, 1);
            // Nine pixels can sum to 2295, so the row is held at 16 from 512 on. A sum of 300
            // gives 300 / 32 + 1 = 10.
            Put<Pixel>(a, x, y, s >= 512 ? 16 : s > 1 ? s / 32 + 1 : 0, Src(a, x, y));
        }
}

template <class Pixel> void ConvSoftGlow(const ConvArgs& a) {
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x) {
            const uint32_t s = Sum(a, x, y, 2);
            // Sums below 12 give no glow and 300 gives 300 / 192 + 1 = 2. From 3072 on the formula
            // would pass the last row, hence the cap.
            Put<Pixel>(a, x, y, s / 12 >= 256 ? 16 : s / 12 > 0 ? s / 192 + 1 : 0, Src(a, x, y));
        }
}

using ConvProc = void (*)(const ConvArgs&);
struct Converter {
    uint32_t bytesPerPixel;
    uint32_t effects;
    ConvProc proc;
};

// The converters that exist; other combinations fall back to the plain one.
const Converter s_converters[] = {
    {1, 0, ConvPlain<uint8_t>},        {2, 0, ConvPlain<uint16_t>},
    {4, 0, ConvPlain<uint32_t>},       {2, 0x01, ConvBold<uint16_t>},
    {1, 0x04, ConvInverted<uint8_t>},  {2, 0x04, ConvInverted<uint16_t>},
    {4, 0x04, ConvInverted<uint32_t>}, {2, 0x08, ConvGlow<uint16_t>},
    {1, 0x10, ConvShadowLR<uint8_t>},  {2, 0x10, ConvShadowLR<uint16_t>},
    {4, 0x10, ConvShadowLR<uint32_t>}, {2, 0x20, ConvShadowUL<uint16_t>},
    {2, 0x40, ConvSoftGlow<uint16_t>},
};

// Effects must match as a whole: 0x18 finds nothing, although 0x08 and 0x10 each have a two-byte
// converter.
ConvProc FindConverter(uint32_t bytesPerPixel, uint32_t effects) {
    for (const Converter& c : s_converters)
        if (c.bytesPerPixel == bytesPerPixel && c.effects == effects)
            return c.proc;
    return nullptr;
}

} // namespace

void IFontRampReset() {
    s_ramp.warned = false;
    s_ramp.cache.clear();
}

const FontRamp* FontRampGet(uint32_t format, uint32_t color, const uint8_t levels[4]) {
    if (!FontGrIsInstalled()) {
        if (!s_ramp.warned)
            LogMissingService(
                "Colour ramps need the renderer's pixel conversion, which is not installed");
        s_ramp.warned = true;
        return nullptr;
    }
    RampKey key = {format,
                   {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), uint8_t(color >> 24),
                    levels[0], levels[1], levels[2], levels[3]}};
    auto it = s_ramp.cache.find(key);
    if (it == s_ramp.cache.end()) {
        auto cached = std::make_unique<CachedRamp>();
        Build(&cached->ramp, format, color, levels);
        // The map holds a pointer to the ramp, so adding others does not move one already handed
        // out.
        it = s_ramp.cache.emplace(key, std::move(cached)).first;
    }
    it->second->age = 0;
    return &it->second->ramp;
}

void FontRampCacheTrim(uint32_t all) {
    if (all) {
        s_ramp.cache.clear();
        return;
    }
    for (auto it = s_ramp.cache.begin(); it != s_ramp.cache.end();) {
        // The age is raised before the test, so a ramp goes on its 6001st trim in a row without a
        // FontRampGet. Erasing already yields the next entry.
        if (++it->second->age >= FONT_RAMP_MAX_AGE)
            it = s_ramp.cache.erase(it);
        else
            ++it;
    }
}

uint32_t FontRampCacheCount() {
    return uint32_t(s_ramp.cache.size());
}

void FontConvert(uint8_t* const* destLevels, uint32_t x, uint32_t y, uint32_t destWidth,
                 const uint8_t* const* srcLevels, uint32_t bandW, uint32_t bandH,
                 uint32_t levelCount, uint32_t textFlags, const FontRamp* ramp,
                 uint32_t bytesPerPixel) {
    ASSERTMSG(destWidth >= bandW, "destWidth >= bandDims.x");
    ASSERTMSG(ramp, "ramp");
    // Bit 0x02 and the bits from 0x80 up do not choose a converter.
    const uint32_t effects = textFlags & 0x7D;
    ConvProc conv = FindConverter(bytesPerPixel, effects);
    if (!conv) {
        LogMsg(LOG_ERROR, u"FontConvert(): No converter available for effects 0x%x", effects);
        conv = FindConverter(bytesPerPixel, 0);
    }
    ASSERTMSG(conv, "conv");
    for (uint32_t i = 0; i < levelCount; ++i) {
        const uint32_t pitch = (destWidth >> i) ? destWidth >> i : 1;
        ConvArgs a;
        // Position shrinks with the level, rounding down. For x 4, y 2 and width 8, level 1 has
        // pitch 4 and starts at pixel 1 * 4 + 2 = 6.
        a.dest = destLevels[i] + size_t(bytesPerPixel) * ((y >> i) * pitch + (x >> i));
        a.pitch = pitch;
        a.src = srcLevels[i];
        a.w = (bandW >> i) ? bandW >> i : 1;
        a.h = (bandH >> i) ? bandH >> i : 1;
        a.ramp = ramp;
        conv(a);
    }
}
