/*
 * Keeps one hash table and one live count for each registry. Constructing a CConvReg hashes its
 * key with ConvHash, links the object into the table and raises the count; destroying it undoes
 * both. ConvFind goes through the same hash and then compares the whole key. Apart from these, key
 * tables built at compile time list the keys of each registry, and ConvGetKeyTable hands them out
 * without registering anything. The only routines registered here are the two ARGB 8888 alpha
 * splitters.
 */
#include "gr/convreg.h"

#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"

#include <array>

namespace {

// A static registration calls this from its constructor, so the tables finish construction before
// it does and are destroyed after it. That order lets ~CConvReg still unlink itself at exit.
CHashTable<CConvReg>* Registry(uint32_t registry) {
    // Built on first use: registrations are static objects of other files.
    struct Tables {
        CHashTable<CConvReg> tables[CONV_REGISTRIES];
        Tables() {
            // The tables chain objects through their own m_link, so each needs that member's
            // offset before the first Add.
            for (CHashTable<CConvReg>& table : tables)
                table.Initialize(LINK_OFFSET(CConvReg, m_link));
        }
    };
    static Tables s_tables;
    ASSERTMSG(registry < CONV_REGISTRIES, "registry < CONV_REGISTRIES");
    return &s_tables.tables[registry];
}

// There is no range check here: callers go through Registry or assert the number first.
unsigned& Count(uint32_t registry) {
    static unsigned s_counts[CONV_REGISTRIES] = {};
    return s_counts[registry];
}

// ---- Key tables ----

constexpr ConvKey K(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    // Fields left out become 0, which matters because a lookup compares all three.
    return ConvKey{{a, b, c}};
}

// Filled only during constant evaluation, where an Add past N fails to compile; the static_asserts
// on count catch a table that comes out short.
template <unsigned N> struct KeyTable {
    std::array<ConvKey, N> keys{};
    unsigned count = 0;
    constexpr void Add(ConvKey key) { keys[count++] = key; }
};

// The order of the Add calls is the order of the table. By flags value the entries number 86, 44,
// 1, 14, 8 and 1, which makes the 154 of CONV_BLT_COUNT; a change to any loop or pair must change
// that constant too.
constexpr KeyTable<CONV_BLT_COUNT> BuildBltTable() {
    KeyTable<CONV_BLT_COUNT> t;
    constexpr uint32_t ARGB = CONV_FMT_ARGB8888;
    // Flags 0: copies, everything from and to ARGB 8888 (not to it from R 32F), direct pairs.
    for (uint32_t f = 0; f < CONV_FMTS; ++f)
        t.Add(K(f, f, 0));
    // Starts at 1 because ARGB 8888 to itself is already among the copies, and keys here must stay
    // unique.
    for (uint32_t f = 1; f < CONV_FMTS; ++f)
        t.Add(K(ARGB, f, 0));
    for (uint32_t f = 1; f < CONV_FMTS; ++f)
        if (f != CONV_FMT_R32F)
            t.Add(K(f, ARGB, 0));
    const ConvKey pairs[] = {
        K(CONV_FMT_RGB888, CONV_FMT_P8),     K(CONV_FMT_RGB565, CONV_FMT_DXT1),
        K(CONV_FMT_RGB565, CONV_FMT_L8),     K(CONV_FMT_RGB565, CONV_FMT_DXTL),
        K(CONV_FMT_L8, CONV_FMT_DXT1),       K(CONV_FMT_A8, CONV_FMT_DXT1),
        K(CONV_FMT_ARGB1555, CONV_FMT_DXT1), K(CONV_FMT_ARGB4444, CONV_FMT_A8),
        K(CONV_FMT_ARGB4444, CONV_FMT_DXT2), K(CONV_FMT_ARGB4444, CONV_FMT_DXT3),
        K(CONV_FMT_ARGB4444, CONV_FMT_DXT4), K(CONV_FMT_ARGB4444, CONV_FMT_DXT5),
        K(CONV_FMT_ARGB4444, CONV_FMT_DXTA), K(CONV_FMT_DXT1, CONV_FMT_DXT3),
        K(CONV_FMT_DXT1, CONV_FMT_DXTL),     K(CONV_FMT_DXT3, CONV_FMT_DXT1),
        K(CONV_FMT_DXT3, CONV_FMT_DXT5),     K(CONV_FMT_DXT5, CONV_FMT_DXT1),
        K(CONV_FMT_DXT5, CONV_FMT_DXTA),     K(CONV_FMT_DXT5, CONV_FMT_ARGB4444),
    };
    for (ConvKey k : pairs)
        t.Add(k);
    // Flags 1, blending: never R 32F or DXTN.
    for (uint32_t f = 0; f < CONV_FMTS; ++f)
        if (f != CONV_FMT_R32F && f != CONV_FMT_DXTN)
            t.Add(K(f, f, 1));
    // VU88 blends onto itself in the loop above but has no blending route to ARGB 8888.
    for (uint32_t f = 1; f < CONV_FMTS; ++f)
        if (f != CONV_FMT_R32F && f != CONV_FMT_VU88 && f != CONV_FMT_DXTN)
            t.Add(K(f, ARGB, 1));
    t.Add(K(CONV_FMT_DXT3, CONV_FMT_DXT2, 1));
    t.Add(K(CONV_FMT_DXT1, CONV_FMT_DXT2, 1));
    t.Add(K(CONV_FMT_DXT1, CONV_FMT_DXT3, 1));
    t.Add(K(CONV_FMT_DXT5, CONV_FMT_ARGB4444, 1));
    // Flags 2.
    t.Add(K(CONV_FMT_DXT1, ARGB, 2));
    // Flags 3, blending and keeping the destination's alpha.
    for (uint32_t f = CONV_FMT_DXT1; f <= CONV_FMT_DXT5; ++f)
        t.Add(K(f, f, 3));
    // Runs from 15 to 21, so unlike the copies above it also takes DXTA and DXTL as sources.
    for (uint32_t f = CONV_FMT_DXT1; f <= CONV_FMT_DXTL; ++f)
        t.Add(K(f, ARGB, 3));
    t.Add(K(CONV_FMT_DXT3, CONV_FMT_DXT2, 3));
    t.Add(K(CONV_FMT_DXT1, CONV_FMT_DXT5, 3));
    // Flags 4, keeping the destination's colour.
    for (uint32_t f : {CONV_FMT_DXT1, CONV_FMT_DXT3, CONV_FMT_DXT5})
        t.Add(K(f, f, 4));
    for (uint32_t f : {CONV_FMT_DXT1, CONV_FMT_DXT3, CONV_FMT_DXT5})
        t.Add(K(f, ARGB, 4));
    t.Add(K(CONV_FMT_DXT3, CONV_FMT_DXTA, 4));
    t.Add(K(CONV_FMT_DXT5, CONV_FMT_DXTA, 4));
    // Flags 5.
    t.Add(K(CONV_FMT_DXT5, CONV_FMT_DXT5, 5));
    return t;
}

// Eight units with three flip combinations give 24 keys. Flipping neither axis has no entry, so
// such a key is not listed.
constexpr KeyTable<CONV_FLIP_COUNT> BuildFlipTable() {
    KeyTable<CONV_FLIP_COUNT> t;
    for (uint32_t unit : {8u, 16u, 24u, 32u, 0u, 1u, 2u, 3u}) {
        t.Add(K(unit, 0, 1));
        t.Add(K(unit, 1, 1));
        t.Add(K(unit, 1, 0));
    }
    return t;
}

constexpr auto s_blt = BuildBltTable();
static_assert(s_blt.count == CONV_BLT_COUNT);
constexpr auto s_flip = BuildFlipTable();
static_assert(s_flip.count == CONV_FLIP_COUNT);

// Leaves out R 32F, A8, P8, VU88, DXTA and DXTN.
constexpr ConvKey s_adjust[] = {K(0),  K(1),  K(2),  K(3),  K(4),  K(5),  K(6),  K(8), K(9),
                                K(10), K(11), K(15), K(16), K(17), K(18), K(19), K(21)};
static_assert(sizeof s_adjust / sizeof s_adjust[0] == CONV_ADJUST_COUNT);

// The adjust list plus A8 (12) and DXTA (20).
constexpr ConvKey s_mip[] = {K(0),  K(1),  K(2),  K(3),  K(4),  K(5),  K(6),  K(8),  K(9), K(10),
                             K(11), K(12), K(15), K(16), K(17), K(18), K(19), K(20), K(21)};
static_assert(sizeof s_mip / sizeof s_mip[0] == CONV_MIP_COUNT);

// ConvRegisterBuiltIns takes entries 0 and 1 by position, so half 1 of ARGB 8888 must stay first
// and half 0 second.
constexpr ConvKey s_alphaSplit[] = {K(CONV_FMT_ARGB8888, 1), K(CONV_FMT_ARGB8888, 0),
                                    K(CONV_FMT_DXT5, 1), K(CONV_FMT_DXT5, 0)};
static_assert(sizeof s_alphaSplit / sizeof s_alphaSplit[0] == CONV_ALPHA_SPLIT_COUNT);

// Four pairs are registered twice; a lookup finds the first.
constexpr ConvKey s_glyph[] = {K(1, 0),  K(2, 0),  K(4, 0),  K(4, 0), K(2, 1),  K(1, 4),
                               K(2, 4),  K(4, 4),  K(4, 4),  K(2, 8), K(1, 16), K(2, 16),
                               K(4, 16), K(4, 16), K(2, 32), K(2, 64)};
static_assert(sizeof s_glyph / sizeof s_glyph[0] == CONV_GLYPH_COUNT);

constexpr ConvKey s_cloth[] = {K(1, 0), K(2, 0), K(3, 0), K(4, 0),
                               K(1, 1), K(2, 1), K(3, 1), K(4, 1)};
static_assert(sizeof s_cloth / sizeof s_cloth[0] == CONV_CLOTH_COUNT);

// ---- The routines registered here ----

void AlphaSplitHalf1(uint32_t* pixels, unsigned count) {
    // The registered signature carries only pixels and count, so the half is fixed by the wrapper
    // its key leads to.
    ConvAlphaSplitArgb8888(pixels, count, 1);
}
void AlphaSplitHalf0(uint32_t* pixels, unsigned count) {
    ConvAlphaSplitArgb8888(pixels, count, 0);
}

} // namespace

// A repeated call adds nothing. Whoever finds one of these must cast m_proc back to a function
// taking uint32_t* and unsigned before calling it.
void ConvRegisterBuiltIns() {
    // Made on the first call, kept for the process; they leave the registry at exit.
    static const CConvReg s_alphaSplitHalf1(CONV_REG_ALPHA_SPLIT, s_alphaSplit[0],
                                            reinterpret_cast<ConvProc>(AlphaSplitHalf1));
    static const CConvReg s_alphaSplitHalf0(CONV_REG_ALPHA_SPLIT, s_alphaSplit[1],
                                            reinterpret_cast<ConvProc>(AlphaSplitHalf0));
}

// Different keys may share a hash, so it must never stand in for the key itself.
uint32_t ConvHash(uint32_t registry, const ConvKey& key) {
    const uint32_t a = key.k[0], b = key.k[1], c = key.k[2];
    switch (registry) {
    case CONV_REG_BLT:
        // Formats go past 7, so the fields overlap: (8, 0, 0) and (0, 1, 0) both give 64.
        return ((b << 3 | a) << 3) | c;
    case CONV_REG_ADJUST:
    case CONV_REG_MIP:
        return a;
    case CONV_REG_FLIP:
        // Flip x alone and flip y alone collide, since only their sum counts. For (24, 1, 0) the
        // result is 1 ^ 96 ^ 4 = 101; units below 8 skip the last term.
        return (b + c) ^ (a << 2) ^ (a >= 8 ? MathHighBitPos(a) : 0);
    case CONV_REG_ALPHA_SPLIT:
        // DXT5 gives 38 for half 1 and 19 for half 0, but format 0 gives 0 for both.
        return a << (b ? 1 : 0);
    case CONV_REG_GLYPH:
        return (b << 2) ^ a;
    case CONV_REG_CLOTH:
        // (1, 1) and (2, 0) both give 2.
        return a << (b ? 1 : 0);
    default:
        ErrAssertFail("registry < CONV_REGISTRIES", __FILE__, __LINE__);
    }
}

// The hash is taken from the key once, here, so m_key must not change while the object is
// registered.
CConvReg::CConvReg(uint32_t registry, ConvKey key, ConvProc proc)
    : m_key(key), m_proc(proc), m_registry(registry) {
    Registry(registry)->Add(this, ConvHash(registry, key));
    ++Count(registry);
}

CConvReg::~CConvReg() {
    Registry(m_registry)->Remove(this);
    --Count(m_registry);
}

// Comparing every field inside the chosen hash separates keys that collide, such as the two halves
// of ARGB 8888.
const CConvReg* ConvFind(uint32_t registry, ConvKey key) {
    return Registry(registry)->FindByHash(ConvHash(registry, key), [&key](const CConvReg* reg) {
        return reg->m_key.k[0] == key.k[0] && reg->m_key.k[1] == key.k[1] &&
               reg->m_key.k[2] == key.k[2];
    });
}

unsigned ConvCount(uint32_t registry) {
    ASSERTMSG(registry < CONV_REGISTRIES, "registry < CONV_REGISTRIES");
    return Count(registry);
}

// Returns static storage that the caller must not free, and writes *count unconditionally. The
// list does not depend on what is registered at the moment.
const ConvKey* ConvGetKeyTable(uint32_t registry, unsigned* count) {
    switch (registry) {
    case CONV_REG_BLT:
        *count = CONV_BLT_COUNT;
        return s_blt.keys.data();
    case CONV_REG_ADJUST:
        *count = CONV_ADJUST_COUNT;
        return s_adjust;
    case CONV_REG_FLIP:
        *count = CONV_FLIP_COUNT;
        return s_flip.keys.data();
    case CONV_REG_MIP:
        *count = CONV_MIP_COUNT;
        return s_mip;
    case CONV_REG_ALPHA_SPLIT:
        *count = CONV_ALPHA_SPLIT_COUNT;
        return s_alphaSplit;
    case CONV_REG_GLYPH:
        *count = CONV_GLYPH_COUNT;
        return s_glyph;
    case CONV_REG_CLOTH:
        *count = CONV_CLOTH_COUNT;
        return s_cloth;
    default:
        ErrAssertFail("registry < CONV_REGISTRIES", __FILE__, __LINE__);
    }
}

// Each flag adds its note independently, in the fixed order blending, rgb, alpha; other bits are
// ignored.
void ConvFormatNoDirectBlitter(char* dest, unsigned destChars, const char* operation,
                               const char* sourceName, const char* destName, uint32_t flags) {
    StrPrintf(dest, destChars, "%s: No direct blitter for conversion from %s to %s%s%s%s",
              operation, sourceName, destName, (flags & CONV_BLT_BLEND) ? " (blending)" : "",
              (flags & CONV_BLT_PRESERVE_DEST_RGB) ? " (preserve rgb)" : "",
              (flags & CONV_BLT_PRESERVE_DEST_ALPHA) ? " (preserve alpha)" : "");
}

// Alpha 64 gives 128 for half 1 and 0 for half 0; alpha 192 gives 255 and 128.
void ConvAlphaSplitArgb8888(uint32_t* pixels, unsigned count, uint32_t half) {
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t alpha = pixels[i] >> 24;
        uint32_t split;
        if (half)
            split = alpha < 128 ? alpha * 2 : 255;
        else
            split = alpha < 128 ? 0 : (alpha - 128) * 2;
        // No result exceeds 255 (127 x 2 and 127 x 2 are both 254), so the shift loses no bits.
        pixels[i] = (pixels[i] & 0x00FFFFFF) | split << 24;
    }
}
