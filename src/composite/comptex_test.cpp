/*
 * Checks how composite textures are loaded, cached, tinted and painted into the blit textures,
 * against a small scratch archive, constants file and catalogue of its own. SetUp loads the
 * constants and the catalogue, then fills the archive with flat or split-colour images; a test
 * typically sets a component to a composite id, blits it into m_dest and reads single texels back.
 * Error lines are captured in s_errors, so tests also compare what was logged and in which order.
 * The texture cache and the catalogue outlive a test object, which is why TearDown empties both.
 */
#include "composite/comptex.h"

#include "gr/gr_test_util.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "gr/texjob.h"
#include "gr/texture_local.h"
#include "composite/composite_test_util.h"
#include "composite/data/compdata.h"
#include "const/constchar.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"

#include <functional>

namespace {

using namespace comptest;

// Takes white, red and green alike to RGB 0 in the tests below, so one probe tells a tinted texel
// from an untouched source texel.
constexpr ColorAdjust TO_BLACK = {-1, 1, 0, 1, 1};

// Composite ids of the fixture.
enum : uint32_t {
    BODY = 1,           // body part: set 0 file 100, its mask 102, set 2 file 104
    ITEM = 2,           // item: set 2 file 106 only
    ITEM_TINTED = 3,    // the same with the flag that tints set 2 without a mask
    NOT_DOWNLOADED = 4, // set 2 file 200, whose companion 201 alone is there
    ODD_COMPANIONS = 5, // sets 0 and 2: files 210 and 220 missing, companions 211 and 221 odd
};

// Profession 1, sex 0, component 3: on the skin two rectangles (and, ignored, an empty one and
// one off the 4-texel blocks of half size), on the armour one (and, ignored, one far outside).
Bytes ConstFile() {
    consttest::ConstFileWriter w = consttest::SampleWriter();
    // Four numbers make a rectangle: left, top, right, bottom. The third has equal left and right
    // (304) and so no area; the fourth starts at 196, which is 24.5 blocks of 8 texels.
    const uint32_t skin =
        w.Pool({0, 0, 64, 64, 128, 64, 192, 128, 304, 0, 304, 8, 196, 4, 204, 12});
    // 0x40000000 is a multiple of 8, so the second rectangle passes a grid test and only a bounds
    // test can refuse it.
    const uint32_t armor = w.Pool({0, 0, 64, 64, 0, 0, 0x40000000, 64});
    // Six records for each profession and sex, zeroed except for the two set below. Profession 1,
    // sex 0 starts at (1 * 2 + 0) * 6 = 12.
    std::vector<consttest::Rec> table(CHAR_PROFESSIONS * 2 * 6, consttest::Rec().Repeat(0, 10));
    // The length that goes with the pool offset counts numbers, not rectangles: 16 for the skin's
    // four, 8 for the armour's two.
    table[12 + COMPOSITE_BLIT_SKIN] =
        consttest::Rec().Words({skin, 0, 0, 0, 0, 16, 16, 16, 16, 16});
    table[12 + COMPOSITE_BLIT_ARMOR] = consttest::Rec().Words({armor, 0, 0, 0, 0, 8, 8, 8, 8, 8});
    w.Add(32, 40, table);
    return w.Write();
}

// A composite id is the record's position, so these lines must stay in the order of the enum
// above, after the empty record 0. The braces pair a file kind with a file id; for sex 0, texture
// set s is kind s + 1, so set 2 of BODY is {3, 104}.
Bytes DataFile() {
    CompDataWriter w(1);
    w.Record(0, 0, 0, {});
    w.Record(3, 1, 0, {{1, 100}, {2, 102}, {3, 104}});
    w.Record(14, 1, 0, {{3, 106}});
    w.Record(14, 1, COMPOSITE_BIT_TINT_SET2, {{3, 106}});
    w.Record(3, 1, 0, {{3, 200}});
    w.Record(3, 1, 0, {{1, 210}, {3, 220}});
    return w.Build();
}

class CompositeTextureTest : public grtest::GrTextureTest {
  protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        GrTextureSetModificationLimit(false);
        const Bytes constants = ConstFile(), data = DataFile();
        ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
        ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size())));
        // The archive has to be open before the static writes below, which name no archive object.
        m_archive.Open();
        // A half-size companion is stored at the file id + 1: 101, 103 and 105 are 100, 102 and
        // 104 with halved sides. 106 has none, so a half-size copy of it can only come from
        // reducing the full image.
        ScratchArchive::Write(100, Solid({64, 64}, WHITE));
        ScratchArchive::Write(101, Solid({32, 32}, WHITE));
        // The mask's alpha: opaque on the left half only.
        ScratchArchive::Write(102, Image({64, 64}, [](uint32_t x, uint32_t) {
                                  return x < 32 ? 0xFF000000u : 0x00000000u;
                              }));
        ScratchArchive::Write(103, Image({32, 32}, [](uint32_t x, uint32_t) {
                                  return x < 16 ? 0xFF000000u : 0x00000000u;
                              }));
        ScratchArchive::Write(104, Quadrants({256, 128}));
        ScratchArchive::Write(105, Quadrants({128, 64}));
        ScratchArchive::Write(106, Solid({256, 128}, WHITE));
        // Companions are block-compressed like the files they stand for.
        ScratchArchive::Write(
            201, Image(
                     {128, 64}, [](uint32_t, uint32_t) { return BLUE; }, GR_FORMAT_DXT1));
        // Companions no texture is made of: sides not a power of two, and too large.
        ScratchArchive::Write(211, Solid({48, 24}, BLUE));
        ScratchArchive::Write(221, Solid({4096, 4}, BLUE));
        s_errors.clear();
        // Capturing starts last, so nothing logged during the setup reaches a test's expected
        // list.
        ASSERT_TRUE(LogAddHandler(CaptureErrors));
    }
    void TearDown() override {
        LogRemoveHandler(CaptureErrors);
        // Textures are released before the base class shuts down at the end. Tests that close
        // m_dest themselves store the result back in the same way, so a slot is not closed twice.
        for (HGrTexture& t : m_dest)
            t = HandleCloseSafe(t);
        CompositeCacheClear();
        m_archive.Close();
        CompositeDataUnload();
        ConstUnload();
        GrTextureTest::TearDown();
    }

    void MakeBlitTextures(uint32_t resolution) {
        for (uint32_t blitId = 0; blitId < COMPOSITE_BLIT_IDS; ++blitId)
            m_dest[blitId] =
                CompositeCreateBlitTexture(blitId, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    // Indexed by blit id, as BlitInto takes the whole array. Starts out null for the tests that
    // create no blit textures.
    HGrTexture m_dest[COMPOSITE_BLIT_IDS] = {};
    ScratchArchive m_archive;
};

// Resolution 0 is full size and 1 is half: the armour texture, 512x512 at full size, comes out
// 256x256.
TEST_F(CompositeTextureTest, BlitTexturesHaveTheLayoutSizesAtEachResolution) {
    struct Case {
        uint32_t blitId, resolution;
        Coord2u dims;
        uint32_t format;
    } cases[] = {
        {COMPOSITE_BLIT_SKIN, 0, {512, 256}, GR_FORMAT_DXT1},
        {COMPOSITE_BLIT_ARMOR, 1, {256, 256}, GR_FORMAT_DXT5},
        {COMPOSITE_BLIT_EMBLEM, 1, {128, 64}, GR_FORMAT_DXT5},
    };
    for (const Case& c : cases) {
        HGrTexture t = CompositeCreateBlitTexture(c.blitId, c.resolution, 0);
        ASSERT_NE(t, nullptr);
        CIGrTexture2dData* data = IGrTexture2dFromHandle(t, nullptr);
        EXPECT_EQ(data->m_dims.x, c.dims.x) << c.blitId;
        EXPECT_EQ(data->m_dims.y, c.dims.y) << c.blitId;
        EXPECT_EQ(data->m_format, c.format) << c.blitId;
        // The flag has to be there at half size and absent at full size.
        EXPECT_EQ((data->m_flags & GR_TEXTURE_REDUCE_LESS) != 0, c.resolution == 1) << c.blitId;
        HandleClose(t);
    }
    EXPECT_EQ(CompositeCreateBlitTexture(3, 0, 0), nullptr);
    EXPECT_EQ(CompositeCreateBlitTexture(5, 1, 0), nullptr);
}

// The quadrants of the 256x128 skin image meet at (128, 64), so (10, 10) falls in the red one and
// (150, 100) in the green one. At half size the image and the rectangles are both halved, and the
// second probe moves to (75, 50).
TEST_F(CompositeTextureTest, EachRectangleIsPaintedFromItsPlaceInTheComponentImage) {
    struct Probe {
        uint32_t x, y, color;
    };
    struct Case {
        uint32_t resolution;
        // Probes with colour 0 expect no paint: (100, 10) and (10, 100) lie outside the
        // rectangles, (304, 4) on the empty one and (200, 8) inside the one off the grid, which is
        // probed at (100, 4) at half size.
        std::vector<Probe> skin;
    } cases[] = {
        {0,
         {{10, 10, RED}, {150, 100, GREEN}, {100, 10, 0}, {10, 100, 0}, {304, 4, 0}, {200, 8, 0}}},
        {1, {{5, 5, RED}, {75, 50, GREEN}, {50, 5, 0}, {5, 50, 0}, {100, 4, 0}}},
    };
    for (const Case& c : cases) {
        MakeBlitTextures(c.resolution);
        CompositeComponent component;
        // Starts out true so that the check below proves Set wrote it.
        bool pending = true;
        ASSERT_TRUE(component.Set(BODY, 0, c.resolution, &pending));
        EXPECT_FALSE(pending);
        EXPECT_EQ(component.GetFlags(), COMPOSITE_COMP_TINT_A | COMPOSITE_COMP_TINT_B |
                                            (c.resolution ? uint32_t(COMPOSITE_COMP_HALF) : 0u));
        component.BlitInto(m_dest, 1, 0, 3, c.resolution);
        // Alpha is left out of the skin comparison; the armour check below compares the whole
        // texel.
        for (const Probe& p : c.skin)
            EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_SKIN], p.x, p.y) & 0xFFFFFF, p.color & 0xFFFFFF)
                << "resolution " << c.resolution << " at " << p.x << "," << p.y;
        // No tint: the armour image is copied as it stands.
        EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_ARMOR], 4, 4), WHITE) << c.resolution;
        // The next pass would overwrite these handles in MakeBlitTextures while they were still
        // open.
        for (HGrTexture& t : m_dest)
            t = HandleCloseSafe(t);
    }
    // Logged each time they are painted.
    const std::vector<std::string> skipped = {
        "Composite layout: rectangle (196, 4, 204, 12) is off the 8-texel grid or outside the "
        "512x256 texture; skipped",
        "Composite layout: rectangle (0, 0, 1073741824, 64) is off the 8-texel grid or outside "
        "the 512x512 texture; skipped",
    };
    // Two lines for each of the two passes, skin before armour. The text is the same at both
    // resolutions because coordinates and texture sizes are given at full size. The empty
    // rectangle is passed over without a line.
    EXPECT_EQ(s_errors, (std::vector<std::string>{skipped[0], skipped[1], skipped[0], skipped[1]}));
}

// BODY's set 0, the armour, has mask 102, opaque for x below 32: x = 10 shows the tint and x = 50
// the white source. Set 2, the skin, has no mask.
TEST_F(CompositeTextureTest, AMaskedTintIsBlendedOverTheSourceByTheMask) {
    MakeBlitTextures(0);
    CompositeComponent component;
    ASSERT_TRUE(component.Set(BODY, 0, 0, nullptr));
    component.SetTintBoth(TO_BLACK);
    component.BlitInto(m_dest, 1, 0, 3, 0);
    // Armour: tinted where the mask is opaque, the source elsewhere.
    EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_ARMOR], 10, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_ARMOR], 50, 10) & 0xFFFFFF, 0xFFFFFFu);
    // Skin has no mask: its tinted copy is painted whole.
    EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_SKIN], 10, 10) & 0xFFFFFF, 0u);
    // This texel is green in the source, so black here shows that the second rectangle is tinted
    // as well as the first.
    EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_SKIN], 150, 100) & 0xFFFFFF, 0u);
    // The cached source images are left as they were.
    EXPECT_EQ(Texel(component.GetTexture(0), 10, 10), WHITE);
}

// Both ids name the same white file 106 and neither has a mask, so the record's flag is the one
// difference between the cases.
TEST_F(CompositeTextureTest, AnItemTintsSet2OnlyWithAMaskOrItsFlag) {
    struct Case {
        uint32_t id;
        uint32_t skin;
    } cases[] = {{ITEM, WHITE}, {ITEM_TINTED, BLACK}};
    for (const Case& c : cases) {
        MakeBlitTextures(0);
        CompositeComponent component;
        ASSERT_TRUE(component.Set(c.id, 0, 0, nullptr));
        component.SetTintBoth(TO_BLACK);
        component.BlitInto(m_dest, 1, 0, 3, 0);
        EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_SKIN], 10, 10) & 0xFFFFFF, c.skin & 0xFFFFFF) << c.id;
        for (HGrTexture& t : m_dest)
            t = HandleCloseSafe(t);
    }
}

// The entry count grows step by step: 104 full, 104 half, 106 reduced, and 106 full once a
// component asks for it.
TEST_F(CompositeTextureTest, CacheSharesTexturesAndKeysHalfSizeEntriesApart) {
    bool placeholder = true;
    HGrTexture a = CompositeCacheGetTexture(104, COMPOSITE_CACHE_FULL, &placeholder);
    // The file is present, so a request that would accept a placeholder shares the full entry made
    // by the first.
    HGrTexture b = CompositeCacheGetTexture(104, COMPOSITE_CACHE_FULL_OR_PLACEHOLDER, nullptr);
    EXPECT_FALSE(placeholder);
    EXPECT_EQ(IGrTexture2dFromHandle(a, nullptr), IGrTexture2dFromHandle(b, nullptr));
    EXPECT_EQ(CompositeCacheGetCount(), 1u);
    HGrTexture half = CompositeCacheGetTexture(104, COMPOSITE_CACHE_HALF, &placeholder);
    EXPECT_FALSE(placeholder);
    EXPECT_EQ(CompositeCacheGetCount(), 2u);
    EXPECT_EQ(Dims(half).x, 128u);
    EXPECT_EQ(Dims(a).x, 256u);
    // Reduced from 256 texels to 128 and keyed apart from the full-size 106, which no one has
    // asked for yet.
    HGrTexture reduced = CompositeCacheGetTexture(106, COMPOSITE_CACHE_HALF_FROM_FULL, nullptr);
    EXPECT_EQ(Dims(reduced).x, 128u);
    EXPECT_EQ(CompositeCacheGetCount(), 3u);

    // Two components wearing one item hold one texture.
    CompositeComponent one, two;
    ASSERT_TRUE(one.Set(ITEM, 0, 0, nullptr));
    // Sex 1 reads file kinds 5 and up, and the record has none of them; Set still succeeds.
    ASSERT_TRUE(two.Set(ITEM, 1, 0, nullptr)); // sex 1 has no files: nothing loaded
    ASSERT_TRUE(two.Set(ITEM, 0, 0, nullptr));
    EXPECT_EQ(IGrTexture2dFromHandle(one.GetTexture(2), nullptr),
              IGrTexture2dFromHandle(two.GetTexture(2), nullptr));
    EXPECT_EQ(CompositeCacheGetCount(), 4u);

    // Emptied: what callers hold stays valid, and the next request loads again.
    CompositeCacheClear();
    EXPECT_EQ(CompositeCacheGetCount(), 0u);
    EXPECT_EQ(Texel(one.GetTexture(2), 0, 0), WHITE);
    HGrTexture again = CompositeCacheGetTexture(104, COMPOSITE_CACHE_FULL, nullptr);
    EXPECT_EQ(CompositeCacheGetCount(), 1u);
    // Each request gave its own handle, a and b included although they share one texture, so all
    // five are closed.
    for (HGrTexture t : {a, b, half, reduced, again})
        HandleClose(t);
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

// The companion alone is stored at first; the full file is added halfway, and Refresh has to swap
// it in.
TEST_F(CompositeTextureTest, APlaceholderStandsInUntilTheFileArrives) {
    CompositeComponent component;
    bool pending = false;
    ASSERT_TRUE(component.Set(NOT_DOWNLOADED, 0, 0, &pending));
    EXPECT_TRUE(pending);
    // Each texture set has its own placeholder bit, here that of set 2. The shift is done before
    // the &.
    EXPECT_TRUE(component.GetFlags() & 1u << (COMPOSITE_COMP_PLACEHOLDER_SHIFT + 2));
    HGrTexture standIn = component.GetTexture(2);
    EXPECT_EQ(Dims(standIn).x, 256u); // twice the companion
    EXPECT_EQ(Texel(standIn, 100, 50) & 0xFFFFFF, BLUE & 0xFFFFFF);

    // While the file is still missing, a refresh keeps the same handle and reports the load as
    // pending.
    component.Refresh(&pending);
    EXPECT_TRUE(pending);
    EXPECT_EQ(component.GetTexture(2), standIn);
    // A half-size request reads the companion and is never a placeholder.
    bool placeholder = true;
    HGrTexture half = CompositeCacheGetTexture(200, COMPOSITE_CACHE_HALF, &placeholder);
    EXPECT_FALSE(placeholder);
    HandleClose(half);

    ScratchArchive::Write(200, Solid({256, 128}, WHITE));
    // Refresh alone picks up the new file; Set is not called again.
    component.Refresh(&pending);
    EXPECT_FALSE(pending);
    // The shift drops the flags below the placeholder bits, so 0 means no set is waiting any more.
    EXPECT_EQ(component.GetFlags() >> COMPOSITE_COMP_PLACEHOLDER_SHIFT, 0u);
    EXPECT_EQ(Texel(component.GetTexture(2), 100, 50), WHITE);
    EXPECT_EQ(CompositeCacheGetCount(), 2u); // the real file and the companion
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

TEST_F(CompositeTextureTest, MissingFilesAndBadDataAreLoggedNotFatal) {
    HGrTexture missing = CompositeCacheGetTexture(300, COMPOSITE_CACHE_FULL, nullptr);
    EXPECT_NE(missing, nullptr); // the texture system's stand-in, kept
    HGrTexture again = CompositeCacheGetTexture(300, COMPOSITE_CACHE_FULL, nullptr);
    EXPECT_EQ(s_errors, std::vector<std::string>{"Composite texture file 300 missing."});
    HandleClose(missing);
    HandleClose(again);

    s_errors.clear();
    EXPECT_EQ(CompositeCacheGetTexture(0x80000001u, COMPOSITE_CACHE_FULL, nullptr), nullptr);
    CompositeComponent component;
    // The catalogue has records 0 to 5, so 77 names none and the component stays at id 0.
    EXPECT_FALSE(component.Set(77, 0, 0, nullptr));
    EXPECT_EQ(component.GetId(), 0u);
    ASSERT_TRUE(component.Set(BODY, 0, 0, nullptr));
    MakeBlitTextures(0);
    // A part type without a component, a profession beyond the table.
    component.BlitInto(m_dest, 1, 0, COMPOSITE_COMPONENTS, 0);
    component.BlitInto(m_dest, 12, 0, 3, 0);
    // Four requests were refused since the clear: the reserved id, composite 77 and the two blits.
    EXPECT_EQ(s_errors.size(), 4u);
    EXPECT_EQ(Texel(m_dest[COMPOSITE_BLIT_SKIN], 10, 10), NO_IMAGE);
}

// For each set the companion is tried first and then the full file, set 0 before set 2, which
// fixes the order of the four lines. With no placeholder made there is nothing to wait for, so
// pending turns false.
TEST_F(CompositeTextureTest, ACompanionNoTextureCanBeMadeOfGivesNoPlaceholder) {
    CompositeComponent component;
    bool pending = true;
    ASSERT_TRUE(component.Set(ODD_COMPANIONS, 0, 0, &pending));
    EXPECT_FALSE(pending);
    for (uint32_t set : {0u, 2u})
        EXPECT_NE(component.GetTexture(set), nullptr) << set; // the texture system's stand-in
    EXPECT_EQ(s_errors, (std::vector<std::string>{
                            "Composite texture file 211: companion image unusable",
                            "Composite texture file 210 missing.",
                            "Composite texture file 221: companion image unusable",
                            "Composite texture file 220 missing.",
                        }));
}

} // namespace
