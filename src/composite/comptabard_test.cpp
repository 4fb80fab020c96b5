/*
 * Checks tabard painting and icon loading against small images whose colours and edges are known
 * in advance. The base fixture loads made-up constant tables, writes layer files to a scratch
 * archive and collects logged errors; the icon fixture builds on it and adds model files. The
 * tests probe single texels and compare them with the colour a tint should have produced. They
 * also match log text, because several bad inputs still yield a texture and the log is what shows
 * that a fallback was taken. The errors gather in one shared list, so a case that counts on it
 * being empty clears it first.
 */
#include "composite/comptabard.h"

#include "gr/gr_test_util.h"
#include "gr/prim.h"
#include "model/mdlfile.h"
#include "composite/compbase.h"
#include "composite/composite_test_util.h"
#include "composite/comptex.h"
#include "composite/data/compdata.h"
#include "const/constchar.h"
#include "game/item/itcli.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"

#include <cstdlib>
#include <string>

namespace {

using namespace comptest;

// Files of the fixture's tabard tables: entry 0 of the emblems and patterns is none.
enum : uint32_t {
    EMBLEM_FILE = 300,
    PATTERN_FILE = 310,
    CLOTH_FILE = 320,
    TRIM_FILE = 321,
};

// Guild colours: colour id high nibble, brightness low.
constexpr uint32_t BACKGROUND = 0x4F, PATTERN_BLACK = 0x40, EMBLEM = 0x95;
// Entry 8 of the painter's style table, one whose tint differs clearly from the background's.
constexpr uint32_t TRIM_STYLE = 9;

uint32_t Tinted(uint32_t color, const ColorAdjust& a) {
    return Adjusted(color, a);
}
uint32_t WhiteTinted(const ColorAdjust& a) {
    return Tinted(WHITE, a);
}

// Also fails the running test when the colour does not unpack, so a broken table cannot pass as a
// neutral tint.
ColorAdjust Guild(uint32_t packed) {
    ColorAdjust a = COLOR_ADJUST_NEUTRAL;
    EXPECT_TRUE(ConstColorGuildGetPacked(packed, &a)) << packed;
    return a;
}

// Repeats the painter's 0.25 as a literal, since that constant is local to its source file; a
// change there has to be made here too.
ColorAdjust DarkerTeam(uint32_t teamColorId) {
    ColorAdjust a = ConstColorGetTeamRecord(teamColorId);
    a.offset -= 0.25f;
    return a;
}

uint32_t White(uint32_t, uint32_t) {
    return WHITE;
}

// A copy of the painter's entry for style 9. With a scale of 0 the layer's own colour drops out,
// leaving a flat dark tone.
constexpr ColorAdjust TRIM_9 = {0.15f, 0, 0, 0, 0};

// A texel of the tabard and the tint white should have there.
struct Probe {
    uint32_t x, y;
    ColorAdjust tint;
};

// Layer images are white, so the expected texel is simply white put through the tint. The
// comparison allows a tolerance because block compression is lossy.
void ExpectProbes(HGrTexture texture, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) {
        const uint32_t got = Texel(texture, p.x, p.y), want = WhiteTinted(p.tint);
        EXPECT_TRUE(Near(got, want))
            << "(" << p.x << ", " << p.y << "): " << Hex(got) << " not " << Hex(want);
    }
}

// Sets up constants, archive and log capture for the tabard tests, and for the icon tests derived
// from it.
class CompositeTabardTest : public grtest::GrTextureTest {
  protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        GrTextureSetModificationLimit(false);
        consttest::ConstFileWriter w = consttest::SampleWriter();
        w.Add(43, 4, {consttest::Rec().U32(0), consttest::Rec().U32(EMBLEM_FILE)});
        // Pair 0 has both files. Pair 1 has neither and serves the test of a cloth that cannot be
        // loaded.
        w.Add(44, 8,
              {consttest::Rec().Words({CLOTH_FILE, TRIM_FILE}), consttest::Rec().Words({0, 0})});
        w.Add(45, 4, {consttest::Rec().U32(0), consttest::Rec().U32(PATTERN_FILE)});
        const consttest::Bytes constants = w.Write();
        ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
        m_archive.Open();
        // Block-compressed as the game's files are. The trim covers the bottom rows, the pattern
        // the left quarter.
        ScratchArchive::Write(CLOTH_FILE, Image({256, 128}, White, GR_FORMAT_DXT5));
        ScratchArchive::Write(
            TRIM_FILE,
            Image(
                {256, 128}, [](uint32_t, uint32_t y) { return y >= 96 ? WHITE : 0x00FFFFFFu; },
                GR_FORMAT_DXT5));
        ScratchArchive::Write(PATTERN_FILE,
                              Image(
                                  {256, 128},
                                  [](uint32_t x, uint32_t) { return x < 64 ? WHITE : 0x00FFFFFFu; },
                                  GR_FORMAT_DXT5));
        ScratchArchive::Write(EMBLEM_FILE, Image({64, 64}, White, GR_FORMAT_DXT5));
        // Emptied last, so that errors logged during the set-up do not count against a test.
        s_errors.clear();
        ASSERT_TRUE(LogAddHandler(CaptureErrors));
    }
    // Undoes the set-up from the end backwards, with the base fixture last. The composite data is
    // unloaded here too, although only an icon test loads it.
    void TearDown() override {
        LogRemoveHandler(CaptureErrors);
        CompositeDataUnload();
        CompositeCacheClear();
        m_archive.Close();
        ConstUnload();
        GrTextureTest::TearDown();
    }

    ScratchArchive m_archive;
};

// Probes sit a few texels either side of each layer's edges. The pattern ends at x 64, the trim
// starts at row 96, and the 64 x 64 emblem at x 104 covers columns 104 to 167 and rows 0 to 63. So
// x 100 and 172 must show background, 108 and 164 the emblem, and row 72 background again.
TEST_F(CompositeTabardTest, EachLayerIsPaintedInItsPlaceWithItsColour) {
    // Entry 0 of patterns and emblems has no file and trim style 0 means none, so only the tinted
    // cloth remains.
    const CompositeTabard plain = {BACKGROUND, PATTERN_BLACK, EMBLEM, 0, 0, 0, 0};
    const CompositeTabard full = {BACKGROUND, PATTERN_BLACK, EMBLEM, 0, 1, 1, TRIM_STYLE};
    CompositeTabard unknownTrim = full;
    // Style 14, the first past the table. Its case also probes the pattern, to show that only the
    // trim is dropped.
    unknownTrim.trimStyle = COMPOSITE_TRIM_STYLES + 1;
    const ColorAdjust bg = Guild(BACKGROUND), pattern = Guild(PATTERN_BLACK),
                      emblem = Guild(EMBLEM), team2 = ConstColorGetTeamRecord(2);
    struct Case {
        const char* what;
        const CompositeTabard* tabard;
        uint32_t team;
        std::vector<Probe> probes;
        const char* logged;
    } cases[] = {
        {"team colour alone: the cloth of pair 0",
         nullptr,
         3,
         {{10, 10, ConstColorGetTeamRecord(3)}, {200, 120, ConstColorGetTeamRecord(3)}},
         nullptr},
        {"tabard without layers: the tinted cloth",
         &plain,
         0,
         {{10, 10, bg}, {120, 10, bg}, {200, 120, bg}},
         nullptr},
        {"pattern left, emblem at 104, trim at the bottom",
         &full,
         0,
         {{10, 10, pattern},
          {80, 10, bg},
          {100, 10, bg},
          {108, 10, emblem},
          {164, 60, emblem},
          {172, 10, bg},
          {120, 72, bg},
          {200, 100, TRIM_9},
          {200, 88, bg}},
         nullptr},
        {"team colour with a tabard: the pattern darker",
         &full,
         2,
         {{10, 10, DarkerTeam(2)}, {80, 10, team2}, {120, 10, emblem}, {200, 100, TRIM_9}},
         nullptr},
        {"trim style from a newer server: left off",
         &unknownTrim,
         0,
         {{200, 100, bg}, {10, 100, pattern}},
         "trim style 14 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_errors.clear();
        // A new texture for each case, so that no paint from the case before can satisfy a probe.
        HGrTexture texture = CompositeCreateTabardTexture(0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Dims(texture).x, 256u);
        EXPECT_TRUE(CompositeApplyTabard(texture, 0, c.tabard, c.team));
        ExpectProbes(texture, c.probes);
        // A case without an expected message demands that nothing at all was logged.
        EXPECT_EQ(c.logged ? Logged(c.logged) : s_errors.empty(), true)
            << (s_errors.empty() ? "" : s_errors[0]);
        HandleClose(texture);
    }
    // The probes tell the tints apart.
    EXPECT_FALSE(Near(WhiteTinted(bg), WhiteTinted(pattern)));
    // If two tints came out alike, a probe could pass with the wrong layer on top; these checks
    // rule that out for the pairs compared.
    EXPECT_FALSE(Near(WhiteTinted(bg), WhiteTinted(emblem)));
    EXPECT_FALSE(Near(WhiteTinted(bg), WhiteTinted(TRIM_9)));
    EXPECT_FALSE(Near(WhiteTinted(team2), WhiteTinted(DarkerTeam(2))));
}

TEST_F(CompositeTabardTest, AnUncompressedTrimFileIsNotFatal) {
    // Archive files are outside data: no converter writes an uncompressed image into the alpha
    // of the block-compressed tabard, so that step is refused with a log line; the blend that
    // follows has a converter and still paints the trim.
    ScratchArchive::Write(TRIM_FILE,
                          Image(
                              {256, 128},
                              [](uint32_t, uint32_t y) { return y >= 96 ? WHITE : 0x00FFFFFFu; },
                              GR_FORMAT_ARGB8888));
    const CompositeTabard full = {BACKGROUND, PATTERN_BLACK, EMBLEM, 0, 1, 1, TRIM_STYLE};
    HGrTexture texture = CompositeCreateTabardTexture(0);
    EXPECT_TRUE(CompositeApplyTabard(texture, 0, &full, 0));
    // Logged by the alpha step of the trim. Pattern and emblem files are still block-compressed,
    // so their layers are painted as usual.
    EXPECT_TRUE(Logged("ProcessBlt(): No conversion from format 0 to 19 with operation 5"));
    ExpectProbes(texture, {{10, 10, Guild(PATTERN_BLACK)},
                           {108, 10, Guild(EMBLEM)},
                           {200, 60, Guild(BACKGROUND)},
                           {200, 100, TRIM_9}});
    HandleClose(texture);
}

TEST_F(CompositeTabardTest, WhatCannotBePaintedIsRefusedAndLeavesTheTextureAlone) {
    // Cloth pair 1 is the one without files. The other layers are valid, so the refusal can only
    // come from the cloth.
    const CompositeTabard noCloth = {BACKGROUND, PATTERN_BLACK, EMBLEM, 1, 1, 1, 1};
    // Indices and colours past the tables fall back to entry 0 and the neutral colour.
    const CompositeTabard outOfRange = {0x1FF, 0xFFFFFFFF, 0x100, 77, 99, 0xFFFFFFFF, 0};
    struct Case {
        const char* what;
        const CompositeTabard* tabard;
        uint32_t team;
        bool painted;
        const char* logged;
    } cases[] = {
        {"neither", nullptr, 0, false, "neither a team colour nor a tabard"},
        {"cloth pair without files", &noCloth, 0, false, "cloth 1 has no texture"},
        {"everything out of range", &outOfRange, 0, true, "packed guild colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_errors.clear();
        HGrTexture texture = CompositeCreateTabardTexture(0);
        EXPECT_EQ(CompositeApplyTabard(texture, 0, c.tabard, c.team), c.painted);
        EXPECT_TRUE(Logged(c.logged));
        if (c.painted) {
            // White cloth under the neutral adjustment stays white.
            EXPECT_TRUE(Near(Texel(texture, 200, 100), WHITE));
        } else {
            // A texture that was never written has no image to read, which proves the refusal came
            // before the first copy.
            EXPECT_EQ(Texel(texture, 10, 10), NO_IMAGE);
        }
        HandleClose(texture);
    }
}

// Icons: model files with an icon stream and a mask stream.
enum : uint32_t {
    ICON_AND_MASK = 400, // a 32 x 32 red icon, masked on its left half
    ICON_ONLY = 401,     // a blue icon
    NO_ICON = 403,
};

// Builds on the tabard fixture for its archive, constants and log capture, and adds models with
// different sets of icon streams.
class CompositeIconTest : public CompositeTabardTest {
  protected:
    void SetUp() override {
        CompositeTabardTest::SetUp();
        // Block-compressed as the game's icons are.
        const std::vector<uint8_t> mask = Image(
            {32, 32}, [](uint32_t x, uint32_t) { return x < 16 ? BLACK : 0x00000000u; },
            GR_FORMAT_DXT3);
        WriteStream(ICON_AND_MASK, MODEL_STREAM_UI_IMAGE,
                    Image(
                        {32, 32}, [](uint32_t, uint32_t) { return RED; }, GR_FORMAT_DXT3));
        WriteStream(ICON_AND_MASK, MODEL_STREAM_UI_IMAGE2, mask);
        WriteStream(ICON_ONLY, MODEL_STREAM_UI_IMAGE, Solid({32, 32}, BLUE));
        // Four bytes that hold neither an icon nor a mask, so unpacking yields nothing and the
        // fallback files are used.
        ScratchArchive::Write(NO_ICON, {1, 2, 3, 4});
        ScratchArchive::Write(COMPOSITE_ICON_FALLBACK_FILE, Solid({16, 16}, GREEN));
        ScratchArchive::Write(COMPOSITE_ICON_FALLBACK_MASK_FILE, Solid({16, 16}, 0));
        s_errors.clear();
    }
    // A failed assertion in here ends only this helper, not the set-up that called it; the test is
    // still marked as failed.
    static void WriteStream(uint32_t fileId, uint8_t stream, const std::vector<uint8_t>& data) {
        HFile file = FileOpenById(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
    }
    // Composite 7: an item whose geometry is the icon file; 8: an item without geometry.
    static void LoadItems() {
        CompDataWriter writer(1);
        // Ids follow from the order of writing: seven empty records take 0 to 6, so the next two
        // become 7 and 8.
        for (uint32_t id = 0; id < 7; ++id)
            writer.Record(0, 0, 0, {});
        writer.Record(14, 1, 0, {{0, ICON_ONLY}});
        // Names a file, but under 1 where the record before has 0, and so gives the item no
        // geometry.
        writer.Record(14, 1, 0, {{1, NO_ICON}});
        const Bytes data = writer.Build();
        ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size())));
    }
};

// The mask covers x 0 to 15, so of the two probed texels x 4 takes the dye and x 28 keeps the
// icon's red. The side length tells which path ran: 32 is the model's own icon, 64 the newly built
// one and 16 the fallback.
TEST_F(CompositeIconTest, TheDyeTintsTheMaskedPartOfANewIcon) {
    constexpr uint32_t DYE = 4, DYE_EXTRA = 1; // a quarter turn of hue
    ColorAdjust dyed = COLOR_ADJUST_NEUTRAL;
    // Uses the flag the loader adds by itself, so that both sides decode the dye in the same way.
    ASSERT_TRUE(ConstItemColorUnpack(DYE, COMPOSITE_ITEM_CUSTOM_COLOR, DYE_EXTRA, &dyed));
    // Without a visible change of colour the dyed case would prove nothing.
    ASSERT_FALSE(Near(Tinted(RED, dyed), RED));
    struct Case {
        const char* what;
        uint32_t fileId, dye;
        uint32_t side;
        uint32_t left, right; // texels at (4, 10) and (28, 10)
        const char* logged;
    } cases[] = {
        {"identity dye: the model's icon", ICON_AND_MASK, 0, 32, RED, RED, nullptr},
        {"dyed: a new 64 x 64 icon", ICON_AND_MASK, DYE, 64, Tinted(RED, dyed), RED, nullptr},
        {"no mask: nothing to tint", ICON_ONLY, DYE, 32, BLUE, BLUE, nullptr},
        {"no icon: the fallback", NO_ICON, 0, 16, GREEN, NO_IMAGE, "missing ui texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_errors.clear();
        HGrTexture icon = CompositeLoadFileUiTextureEx(c.fileId, 0, c.dye, DYE_EXTRA);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(Dims(icon).x, c.side);
        EXPECT_TRUE(Near(Texel(icon, 4, 10), c.left)) << Hex(Texel(icon, 4, 10));
        // The fallback icon is only 16 texels wide and has nothing at x 28, so its case skips this
        // probe.
        if (c.right != NO_IMAGE) {
            EXPECT_TRUE(Near(Texel(icon, 28, 10), c.right)) << Hex(Texel(icon, 28, 10));
        }
        EXPECT_EQ(c.logged ? Logged(c.logged) : s_errors.empty(), true);
        HandleClose(icon);
    }
}

// Takes the same composite id through two states, without and then with the catalogue, to show
// that a missing geometry gives a white texture and an error, while an id of 0 gives null.
TEST_F(CompositeIconTest, CompositeItemsShowTheirGeometrysIconAndBadIdsAreRefused) {
    // Before the catalogue is loaded: a white stand-in.
    HGrTexture icon = CompositeLoadFileUiTexture(7, ITEM_FLAG_COMPOSITE);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Texel(icon, 1, 1), WHITE);
    EXPECT_TRUE(Logged("Composite 7 does not have geometry."));
    HandleClose(icon);

    LoadItems();
    icon = CompositeLoadFileUiTexture(7, ITEM_FLAG_COMPOSITE);
    ASSERT_NE(icon, nullptr);
    // The file has no mask and no dye is given, so the blue must arrive unchanged.
    EXPECT_EQ(Texel(icon, 4, 4), BLUE);
    HandleClose(icon);
    // Drops earlier messages, so that the match below can only come from composite 8.
    s_errors.clear();
    icon = CompositeLoadFileUiTexture(8, ITEM_FLAG_COMPOSITE);
    EXPECT_EQ(Texel(icon, 1, 1), WHITE);
    EXPECT_TRUE(Logged("Composite 8 does not have geometry."));
    HandleClose(icon);

    s_errors.clear();
    EXPECT_EQ(CompositeLoadUiTexture(0), nullptr);
    // Null rather than the white texture, because an id of 0 is turned away before the shared
    // loader is reached.
    EXPECT_EQ(CompositeLoadFileUiTexture(0, ITEM_FLAG_COMPOSITE), nullptr);
    EXPECT_EQ(CompositeLoadItemUiTexture(0), nullptr);
    // One error for each of the three refusals, which also shows that none of them is logged twice
    // on its way through the loaders.
    EXPECT_EQ(s_errors.size(), 3u);
    // No composite flag is passed on this route, so the number is taken as a file id and needs no
    // catalogue entry.
    icon = CompositeLoadUiTexture(ICON_ONLY);
    EXPECT_EQ(Texel(icon, 4, 4), BLUE);
    HandleClose(icon);
}

} // namespace
