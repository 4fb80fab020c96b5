/*
 * Exercises the registries through the same process-wide tables the program uses.
 * TableRegistrations fills one registry from its key table for the length of a scope, so lookups
 * see the full set and the counts fall back afterwards. Other registrations may already be
 * present, so the count checks work on differences from a base read beforehand. Hashes, splitter
 * results and diagnostic text are compared with values written out by hand.
 */
#include "gr/convreg.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

// The table tests only look registrations up and never call them, so an empty routine is enough.
void Dummy() {}

// Registers a whole key table, as the owning modules do at start-up, for one test.
class TableRegistrations {
  public:
    // Adds in table order and keeps repeated keys as separate registrations, which the glyph test
    // depends on.
    explicit TableRegistrations(uint32_t registry, unsigned skip = 0) {
        unsigned count = 0;
        const ConvKey* keys = ConvGetKeyTable(registry, &count);
        for (unsigned i = skip; i < count; ++i)
            m_regs.push_back(std::make_unique<CConvReg>(registry, keys[i], Dummy));
    }
    // Counts from the first entry registered, so with a skip of n, At(0) is table entry n.
    const CConvReg* At(size_t i) const { return m_regs[i].get(); }

  private:
    // Registrations are linked by address and cannot be copied, so the vector holds pointers and
    // may grow without moving them.
    std::vector<std::unique_ptr<CConvReg>> m_regs;
};

bool Has(uint32_t registry, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    return ConvFind(registry, ConvKey{{a, b, c}}) != nullptr;
}

TEST(ConvRegTest, TheBlitRegistryHoldsTheDirectConversionsOnly) {
    // Counted from what the start-up registrations linked into this program hold.
    const unsigned base = ConvCount(CONV_REG_BLT);
    TableRegistrations regs(CONV_REG_BLT);
    EXPECT_EQ(ConvCount(CONV_REG_BLT) - base, CONV_BLT_COUNT);
    EXPECT_TRUE(Has(CONV_REG_BLT, CONV_FMT_XRGB8888, CONV_FMT_ARGB8888, 0));
    EXPECT_TRUE(Has(CONV_REG_BLT, CONV_FMT_ARGB8888, CONV_FMT_RGB565, 0));
    EXPECT_FALSE(Has(CONV_REG_BLT, CONV_FMT_XRGB8888, CONV_FMT_RGB565, 0)); // two passes
    EXPECT_TRUE(Has(CONV_REG_BLT, CONV_FMT_ARGB8888, CONV_FMT_R32F, 0));
    EXPECT_FALSE(Has(CONV_REG_BLT, CONV_FMT_R32F, CONV_FMT_ARGB8888, 0));
    EXPECT_TRUE(Has(CONV_REG_BLT, CONV_FMT_DXT5, CONV_FMT_DXT5, 5));
    EXPECT_TRUE(Has(CONV_REG_BLT, CONV_FMT_DXT1, CONV_FMT_ARGB8888, 2));
    EXPECT_FALSE(Has(CONV_REG_BLT, CONV_FMT_DXT3, CONV_FMT_ARGB8888, 2));
    // No blending converter touches DXTN or R 32F.
    for (uint32_t flags = 1; flags < 8; flags += 2)
        for (uint32_t f = 0; f < CONV_FMTS; ++f)
            for (uint32_t odd : {uint32_t(CONV_FMT_DXTN), uint32_t(CONV_FMT_R32F)}) {
                // The flags 1, 3, 5 and 7 are the values below 8 with the blend bit set. Both
                // orders are tried because source and destination are separate key fields.
                EXPECT_FALSE(Has(CONV_REG_BLT, odd, f, flags)) << odd << " " << f;
                EXPECT_FALSE(Has(CONV_REG_BLT, f, odd, flags)) << f << " " << odd;
            }
    // Every key is listed once, and per flags value the numbers add up.
    unsigned count = 0;
    const ConvKey* keys = ConvGetKeyTable(CONV_REG_BLT, &count);
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seen;
    unsigned perFlags[8] = {};
    for (unsigned i = 0; i < count; ++i) {
        // The second member of insert's result is false when the key was already in the set.
        EXPECT_TRUE(seen.insert({keys[i].k[0], keys[i].k[1], keys[i].k[2]}).second) << i;
        ++perFlags[keys[i].k[2]];
    }
    // 86 is 23 copies, 22 from ARGB 8888, 21 to it and 20 pairs; 44 is 21 + 19 + 4, 14 is 5 + 7 +
    // 2, and 8 is 3 + 3 + 2.
    const unsigned expected[8] = {86, 44, 1, 14, 8, 1, 0, 0};
    for (unsigned f = 0; f < 8; ++f)
        EXPECT_EQ(perFlags[f], expected[f]) << "flags " << f;
}

TEST(ConvRegTest, EveryRegistryHoldsItsListedKeys) {
    struct Case {
        uint32_t registry;
        unsigned count;
    };
    // The counts are spelled out rather than taken from the header constants, so changing a table
    // and its constant together still shows up here.
    const Case cases[] = {{CONV_REG_ADJUST, 17},
                          {CONV_REG_FLIP, 24},
                          {CONV_REG_MIP, 19},
                          {CONV_REG_GLYPH, 16},
                          {CONV_REG_CLOTH, 8}};
    // Read for every registry before the loop adds anything, so the checks after it can compare
    // with the untouched state.
    unsigned base[CONV_REGISTRIES];
    for (uint32_t r = 0; r < CONV_REGISTRIES; ++r)
        base[r] = ConvCount(r);
    for (const Case& c : cases) {
        // Scoped to the loop body, so each registry is emptied of these entries before the next
        // case starts.
        TableRegistrations regs(c.registry);
        EXPECT_EQ(ConvCount(c.registry) - base[c.registry], c.count);
        unsigned count = 0;
        const ConvKey* keys = ConvGetKeyTable(c.registry, &count);
        for (unsigned i = 0; i < count; ++i)
            EXPECT_TRUE(ConvFind(c.registry, keys[i])) << c.registry << " " << i;
    }
    // Registrations leave at their destruction.
    EXPECT_EQ(ConvCount(CONV_REG_MIP), base[CONV_REG_MIP]);
    EXPECT_EQ(ConvCount(CONV_REG_CLOTH), base[CONV_REG_CLOTH]);
    // With the temporary entries gone, the key may be found only if the registry held something to
    // begin with.
    EXPECT_EQ(Has(CONV_REG_CLOTH, 1, 0), base[CONV_REG_CLOTH] != 0);
    TableRegistrations adjust(CONV_REG_ADJUST);
    EXPECT_TRUE(Has(CONV_REG_ADJUST, CONV_FMT_L8));
    // A8 and DXTA have mip entries but no adjust entries, so this also catches the two lists being
    // swapped.
    EXPECT_FALSE(Has(CONV_REG_ADJUST, CONV_FMT_A8));
    EXPECT_FALSE(Has(CONV_REG_ADJUST, CONV_FMT_DXTA));
    TableRegistrations flip(CONV_REG_FLIP);
    EXPECT_TRUE(Has(CONV_REG_FLIP, 24, 1, 1));
    EXPECT_FALSE(Has(CONV_REG_FLIP, 24, 0, 0));
}

TEST(ConvRegTest, ATwiceRegisteredGlyphKeyFindsTheFirst) {
    TableRegistrations regs(CONV_REG_GLYPH);
    // Entries 7 and 8 of the table are the two (4, 4) registrations.
    EXPECT_EQ(ConvFind(CONV_REG_GLYPH, ConvKey{{4, 4, 0}}), regs.At(7));
    // Entries 2 and 3 are the (4, 0) pair, and the earlier one must win.
    EXPECT_EQ(ConvFind(CONV_REG_GLYPH, ConvKey{{4, 0, 0}}), regs.At(2));
}

TEST(ConvRegTest, HashesFollowEachRegistrysRule) {
    struct Case {
        uint32_t registry;
        ConvKey key;
        uint32_t hash;
    };
    // The flip cases cover both sides of the unit test: 32 and 24 add high bit positions 5 and 4,
    // while 3 adds none.
    const Case cases[] = {
        {CONV_REG_BLT, {{1, 5, 0}}, ((5u << 3 | 1) << 3)},
        {CONV_REG_BLT, {{19, 19, 5}}, ((19u << 3 | 19) << 3) | 5},
        {CONV_REG_ADJUST, {{21, 0, 0}}, 21},
        {CONV_REG_FLIP, {{32, 1, 1}}, 2 ^ (32u << 2) ^ 5},
        {CONV_REG_FLIP, {{24, 1, 0}}, 1 ^ (24u << 2) ^ 4},
        {CONV_REG_FLIP, {{3, 0, 1}}, 1 ^ (3u << 2)},
        {CONV_REG_ALPHA_SPLIT, {{19, 1, 0}}, 38},
        {CONV_REG_ALPHA_SPLIT, {{19, 0, 0}}, 19},
        {CONV_REG_GLYPH, {{4, 16, 0}}, (16u << 2) ^ 4},
        {CONV_REG_CLOTH, {{3, 1, 0}}, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvHash(c.registry, c.key), c.hash) << c.registry;
}

// Does not call ConvRegisterBuiltIns itself; it relies on start-up having done so.
TEST(ConvRegTest, TheArgbAlphaSplittersAreRegisteredAtStartUp) {
    EXPECT_TRUE(Has(CONV_REG_ALPHA_SPLIT, CONV_FMT_ARGB8888, 1));
    EXPECT_TRUE(Has(CONV_REG_ALPHA_SPLIT, CONV_FMT_ARGB8888, 0));
    using SplitProc = void (*)(uint32_t*, unsigned);
    // The alphas sit on both sides of the split: 0x7F becomes 0xFE or 0, and 0x80 becomes 0xFF or
    // 0. The varied low bits show that colour is kept.
    const uint32_t in[] = {0x00123456, 0x40ABCDEF, 0x7F000001, 0x80FFFFFF, 0xC0010203, 0xFF998877};
    const uint32_t half1[] = {0x00123456, 0x80ABCDEF, 0xFE000001,
                              0xFFFFFFFF, 0xFF010203, 0xFF998877};
    const uint32_t half0[] = {0x00123456, 0x00ABCDEF, 0x00000001,
                              0x00FFFFFF, 0x80010203, 0xFE998877};
    for (uint32_t half : {0u, 1u}) {
        uint32_t pixels[6];
        // The splitter works in place, so each half needs a fresh copy of the input.
        std::copy(std::begin(in), std::end(in), pixels);
        const CConvReg* reg = ConvFind(CONV_REG_ALPHA_SPLIT, ConvKey{{0, half, 0}});
        ASSERT_TRUE(reg);
        // The routine has to be called through its real signature; calling it as a plain ConvProc
        // would be undefined behaviour.
        reinterpret_cast<SplitProc>(reg->m_proc)(pixels, 6);
        const uint32_t* expected = half ? half1 : half0;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(pixels[i], expected[i]) << half << " " << i;
    }
}

TEST(ConvRegTest, TheMissingConverterDiagnosticNamesTheFlags) {
    char text[128];
    ConvFormatNoDirectBlitter(text, sizeof text, "Blt", "DXT1", "RGB 565", 0);
    EXPECT_STREQ(text, "Blt: No direct blitter for conversion from DXT1 to RGB 565");
    // 7 sets all three flags, and the expected text shows that rgb (0x4) is named before alpha
    // (0x2).
    ConvFormatNoDirectBlitter(text, sizeof text, "Blt", "A", "B", 7);
    EXPECT_STREQ(text, "Blt: No direct blitter for conversion from A to B (blending) "
                       "(preserve rgb) (preserve alpha)");
}

} // namespace
