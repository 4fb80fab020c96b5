#include "event/frame/frametextbuild.h"

#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framefont.h"
#include "event/frame/frametext.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string> s_built;

class FrameTextBuildTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        IFrameFontsClearDefinitions();
        IFrameTextStylesClear();
        FrameSetScreenSize(1024, 768); // one unit per pixel
        // Font 0: 10 units a character, 12 high.
        const char16_t* names[1] = {u"a.fnt"};
        const FrameCharRange ranges[1] = {{0x20, 0xFFFF}};
        FrameLoadFonts(0, 0, 0, 0, Coord2u{10, 12}, 1, names, ranges);
        s_built.clear();
        frametest::TestFontText().grFontBuildText = [](HANDLE, const char16_t* text, uint32_t chars,
                                                       float, Coord3f, const Rect2f&, uint32_t,
                                                       uint32_t) -> FrameModel* {
            s_built.emplace_back(text, chars);
            return nullptr;
        };
    }
    void TearDown() override {
        IFrameFontsClearDefinitions();
        IFrameTextStylesClear();
        FrameSeamsResetHost();
    }
    // The lines of a text in a box of the given width (and room for many lines).
    static std::vector<FrameTextLine> Lay(const char16_t* text, float width, uint32_t flags = 0,
                                          float height = 200) {
        CArray<FrameTextLine> lines(8);
        CArray<FrameModel*> models(8);
        FrameTextParams params{FRAME_TEXT_FILL_LINES, nullptr, nullptr, &lines, nullptr};
        s_built.clear();
        EXPECT_TRUE(IFrameTextBuild(0, text, 0xFFFFFFFFu, Rect2f{0, 0, width, height}, flags, 0, 0,
                                    0, &params, &models));
        return std::vector<FrameTextLine>(lines.begin(), lines.end());
    }
};

} // namespace

TEST_F(FrameTextBuildTest, BreaksBeforeASpaceAndConsumesIt) {
    const auto lines = Lay(u"a b", 20);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].chars, 1u);
    EXPECT_EQ(lines[0].advance, 2u);
    EXPECT_EQ(lines[1].chars, 1u);
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"a", u"b"}));
    // Lines go down from the top: the first at y1 - h, the next 14 lower.
    EXPECT_FLOAT_EQ(lines[0].y0, 188);
    EXPECT_FLOAT_EQ(lines[1].y0, 174);
}

TEST_F(FrameTextBuildTest, WordsWrapWholeAndLongWordsAreCut) {
    Lay(u"one two three", 75);
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"one two", u"three"}));
    Lay(u"abcdefgh", 30);
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"abc", u"def", u"gh"}));
}

TEST_F(FrameTextBuildTest, JapaneseWrapsBetweenCharactersByThePunctuationRules) {
    // Three characters fit a line.
    Lay(u"あいう、えお", 30);
    // "う、" would leave "、" at a line start: the break moves before "う".
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"あい", u"う、え", u"お"}));
    Lay(u"あい「うえ", 30);
    // A line never ends with "「".
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"あい", u"「うえ"}));
}

TEST_F(FrameTextBuildTest, NewlinesEndLinesAndAreNotDrawn) {
    const auto lines = Lay(u"ab\ncd\n\nef", 200);
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"ab", u"cd", u"", u"ef"}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].advance, 3u);
}

// Blanks before a line break are not part of the line: they neither count nor move it.
TEST_F(FrameTextBuildTest, BlanksBeforeANewlineAreDropped) {
    struct Case {
        float width;
        uint32_t flags;
        float x0; // of the first line
    };
    const Case cases[] = {
        {60, 0, 0},                   // 6 characters wide: not everything fits
        {200, 0, 0},                  // everything fits
        {60, FRAME_TEXT_RIGHT, 40},   // "ab" at the right edge, not "ab  "
        {200, FRAME_TEXT_CENTER, 90}, // centred as "ab"
    };
    for (const Case& c : cases) {
        const auto lines = Lay(u"ab  \ncd", c.width, c.flags);
        ASSERT_EQ(lines.size(), 2u) << c.width;
        EXPECT_EQ(lines[0].chars, 2u) << c.width;
        EXPECT_EQ(lines[0].advance, 5u) << c.width;
        EXPECT_FLOAT_EQ(lines[0].x0, c.x0) << c.width << " " << c.flags;
        EXPECT_EQ(s_built, (std::vector<std::u16string>{u"ab", u"cd"})) << c.width;
    }
}

TEST_F(FrameTextBuildTest, SingleLineCutsAtTheWidthAndAlignmentPlacesLines) {
    Lay(u"one two three", 45, FRAME_TEXT_SINGLE_LINE);
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"one "}));
    auto lines = Lay(u"ab", 100, FRAME_TEXT_RIGHT);
    EXPECT_FLOAT_EQ(lines[0].x0, 80);
    lines = Lay(u"ab", 100, FRAME_TEXT_CENTER | FRAME_TEXT_BOTTOM);
    EXPECT_FLOAT_EQ(lines[0].x0, 40);
    EXPECT_FLOAT_EQ(lines[0].y0, 0);
    // A box too small for a line still gets one; a width too small for a character still
    // moves on, one character a line.
    lines = Lay(u"abc", 5, 0, 1);
    EXPECT_EQ(lines.size(), 1u);
    Lay(u"abc", 5);
    EXPECT_EQ(s_built, (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

TEST_F(FrameTextBuildTest, MeasureThroughTheFrameApi) {
    FrameTextBuildInstall();
    Rect2f extent{0, 0, 0, 0};
    EXPECT_TRUE(
        FrameSeamsGet().textBuild(0, u"hello", Rect2f{0, 0, 500, 100}, 0, 0, nullptr, &extent));
    EXPECT_FLOAT_EQ(extent.x1 - extent.x0, 50);
    EXPECT_FLOAT_EQ(extent.y1 - extent.y0, 12);
}

// Measured without limits (a frame asking for its natural size), a text is as wide as its
// widest line and as tall as its lines, whatever its alignment.
TEST_F(FrameTextBuildTest, AnUnboundedRectMeasuresTheText) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    for (uint32_t flags : {0u, uint32_t(FRAME_TEXT_CENTER), uint32_t(FRAME_TEXT_RIGHT),
                           uint32_t(FRAME_TEXT_VCENTER), uint32_t(FRAME_TEXT_BOTTOM)}) {
        for (const Rect2f& rect : {Rect2f{0, 0, INF, INF}, Rect2f{0, 0, INF, 100}}) {
            Rect2f bounds{};
            FrameTextParams params{FRAME_TEXT_FILL_BOUNDS, &bounds, nullptr, nullptr, nullptr};
            ASSERT_TRUE(IFrameTextBuild(0, u"one two\nthree", 0xFFFFFFFFu, rect, flags, 0, 0, 0,
                                        &params, nullptr));
            EXPECT_FLOAT_EQ(bounds.x1 - bounds.x0, 70) << flags << " " << rect.y1;
            EXPECT_FLOAT_EQ(bounds.y1 - bounds.y0, 26) << flags << " " << rect.y1;
        }
    }
}
