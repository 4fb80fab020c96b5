/*
 * Checks which font a lookup picks as definitions are added by language, step and index. The
 * fixture starts each test with no definitions, Define adds one entry and Height reads back the
 * height the lookup settles on. Definitions, language and step are shared state, so the order of
 * calls within a test matters.
 */
#include "event/frame/framefont.h"

#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <gtest/gtest.h>

namespace {

class FrameFontTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        IFrameFontsClearDefinitions();
        FrameSetScreenSize(1024, 768); // one UI unit per pixel
    }
    void TearDown() override {
        IFrameFontsClearDefinitions();
        // The definitions are gone by now, so a count above zero means that a test left a font
        // handle open.
        EXPECT_EQ(FrameGrLogGet().fonts, 0);
        FrameSeamsResetHost();
    }
    static void Define(uint32_t language, uint32_t step, uint32_t index, uint32_t height,
                       uint32_t files = 1) {
        const char16_t* names[2] = {u"latin.fnt", u""};
        const FrameCharRange ranges[2] = {{0x20, 0x24F}, {0x3000, 0x9FFF}};
        // The index is passed twice, so the flags read back for a font equal its index.
        FrameLoadFonts(language, step, index, index, Coord2u{height / 2, height}, files, names,
                       ranges);
    }
    static float Height(uint32_t index) {
        float h = 0;
        IFrameGetFont(index, nullptr, &h, nullptr);
        return h;
    }
};

} // namespace

TEST_F(FrameFontTest, WithoutDefinitionsEveryIndexIsTheDefaultFont) {
    HANDLE a, b;
    float h;
    IFrameGetFont(0, &a, &h, nullptr);
    EXPECT_FLOAT_EQ(h, 14);
    IFrameGetFont(5, &b, &h, nullptr);
    EXPECT_FLOAT_EQ(h, 14);
    // Both lookups share one font, yet each returned handle is closed separately.
    EXPECT_EQ(FrameGrLogGet().fonts, 1);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(FrameFontTest, HigherIndicesFallBackToTheNearestDefinedFont) {
    Define(0, 0, 0, 12);
    Define(0, 0, 2, 20, 2); // the empty second name gets no range
    uint32_t flags = 0;
    HANDLE font;
    float h;
    IFrameGetFont(7, &font, &h, &flags);
    EXPECT_FLOAT_EQ(h, 20);
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(FrameGrLogGet().charRanges, 1u);
    const int fonts = FrameGrLogGet().fonts;
    HANDLE again;
    IFrameGetFont(7, &again, nullptr, nullptr);
    EXPECT_EQ(FrameGrLogGet().fonts, fonts); // the same font, not a new one
    HandleClose(font);
    HandleClose(again);
    // Index 1 is undefined (height 0): it falls back to index 0.
    EXPECT_FLOAT_EQ(Height(1), 12);
}

TEST_F(FrameFontTest, AStepWithoutItsLowestFontDrawsBelowItsFirstWithTheDefaultFont) {
    Define(0, 0, 2, 20); // a constant file that leaves indices 0 and 1 of the step out
    // The search runs downward from the requested index: 1 and 0 find nothing, while 3 reaches 2.
    EXPECT_FLOAT_EQ(Height(1), 14);
    EXPECT_FLOAT_EQ(Height(0), 14);
    EXPECT_FLOAT_EQ(Height(3), 20);
}

TEST_F(FrameFontTest, LanguagesAndStepsFallBack) {
    Define(0, 0, 0, 12);
    Define(0, 1, 0, 15);
    Define(2, 0, 0, 30);
    EXPECT_FLOAT_EQ(Height(0), 12);
    IFrameFontSetLanguage(1); // no definitions: language 0
    EXPECT_FLOAT_EQ(Height(0), 12);
    IFrameFontSetStep(2); // above the defined steps: the highest
    EXPECT_FLOAT_EQ(Height(0), 15);
    EXPECT_FLOAT_EQ(IFrameFontScale(), 15.0f / 12);
    IFrameFontSetLanguage(2);
    // Language 2 has only step 0, so the current step of 2 falls back to it.
    EXPECT_FLOAT_EQ(Height(0), 30);
    IFrameFontSetStep(-1);
    // Each step below zero takes off a tenth: 1 - 0.1 here, and 1 - 0.9 at the limit of -9.
    EXPECT_FLOAT_EQ(IFrameFontScale(), 0.9f);
    IFrameFontSetStep(-20);
    EXPECT_NEAR(IFrameFontScale(), 0.1f, 1e-6); // never below step -9
}

TEST_F(FrameFontTest, AFontIsDefinedOnce) {
    Define(0, 0, 0, 12);
    EXPECT_DEATH(Define(0, 0, 0, 13), "data->fileCount == 0");
    EXPECT_DEATH(FrameLoadFonts(0, 0, 1, 0, Coord2u{1, 0}, 0, nullptr, nullptr), "extents.y");
}
