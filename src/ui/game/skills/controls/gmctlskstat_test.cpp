/*
 * Tests the stat figures at two levels, plus the arithmetic of the flourish. The first tests call
 * the free functions with records filled in by hand and need no frame. SkillStatFrameTest loads a
 * sample constant file around each test, creates real stat controls and reads back their child
 * text, style and tooltip. Expected texts are mostly built with the same encoders, so the tests
 * pin the choice of text id and number, not the encoding.
 */
#include "ui/game/skills/controls/gmctlskstat.h"

#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "text/text_test_util.h"
#include "const/const.h"
#include "ui/controls/uictledit_test_util.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <string>

using GmCtlSkillStatTest = TextContextTest;

TEST_F(GmCtlSkillStatTest, ValueTextImageAndTooltipByType) {
    // The fields set here all differ, so reading the wrong one would change the expected text.
    ConstSkillData s = {};
    s.adrenaline = 101;
    s.healthSacrifice = 17;
    s.activation = 0.75f;
    s.recharge = 20;
    s.costB = 4;
    struct Case {
        uint32_t type, image, tooltip;
        // A string of its own, so each expected text is copied out before the next encoder call.
        std::u16string value;
    } cases[] = {
        {0, 8, 3, TextEncodeId(3)},
        {1, 4, 905, TextEncode(4, TEXT_PARAM_NUM1, 5u, 0)}, // 101 / 25 rounded up
        {2, 5, 906, TextEncode(858, TEXT_PARAM_CODED1, TextEncode(4, TEXT_PARAM_NUM1, 5u, 0), 0)},
        {4, 7, 73188,
         TextEncode(858, TEXT_PARAM_CODED1, TextEncode(4, TEXT_PARAM_NUM1, 17u, 0), 0)},
        {5, 2, 910, TextEncodeAppend(TextEncodeId(1), 8, TEXT_PARAM_LITERAL1, u"\u00BE", 0)},
        {6, 3, 908, TextEncode(4, TEXT_PARAM_NUM1, 20u, 0)},
        {7, 0, 909, TextEncode(5, TEXT_PARAM_NUM1, 1u, 0)},
        {8, 6, 3, TextEncodeId(3)},
        {9, 10, 3, TextEncode(4, TEXT_PARAM_NUM1, 4u, 0)},
        {10, 8, 3, TextEncodeId(3)}, // out of range: refused as "none"
        {0xFFFFFFFF, 8, 3, TextEncodeId(3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmCtlSkillStatImage(c.type), c.image) << c.type;
        EXPECT_EQ(GmCtlSkillStatTooltipId(c.type), c.tooltip) << c.type;
        EXPECT_EQ(std::u16string(GmCtlSkillStatValueText(s, c.type)), c.value) << c.type;
        // The tooltip must carry the same value text that the line above checked.
        EXPECT_EQ(std::u16string(GmCtlSkillStatTooltip(s, c.type)),
                  std::u16string(TextEncode(c.tooltip, TEXT_PARAM_CODED1, c.value.c_str(), 0)));
    }
}

TEST_F(GmCtlSkillStatTest, EnergyIndexOutOfTheTableShowsTheMissingText) {
    ConstSkillData s = {};
    // Energy goes through a lookup by index, unlike the other figures, so it has its own test: an
    // index without an entry must give the missing text and not a number.
    s.energyIndex = 255;
    EXPECT_EQ(std::u16string(GmCtlSkillStatValueText(s, GM_CTL_SKILL_STAT_ENERGY)),
              std::u16string(TextEncodeId(3)));
}

TEST(GmCtlSkillCapture, FadesInHoldsAndFadesOutOverThreeSeconds) {
    struct Case {
        // The ramps last 0.3 s each, so 0.15 and 2.85 are their midpoints and 0.3 and 2.7 their
        // inner ends. The last case checks that the brightness stays 0 after the end.
        float t, brightness;
    } cases[] = {{0.0f, 0.0f}, {0.15f, 0.5f}, {0.3f, 1.0f},  {1.5f, 1.0f},
                 {2.7f, 1.0f}, {2.85f, 0.5f}, {3.0f, 0.0f}, {4.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(GmCtlSkillCaptureBrightness(c.t), c.brightness, 1e-4f) << c.t;
    float scale = 0, angle = 0;
    GmCtlSkillCaptureSquare(0, 3.0f, &scale, &angle);
    EXPECT_NEAR(scale, 0.75f, 1e-6f);
    EXPECT_NEAR(angle, 3.14159265f, 1e-5f);
    GmCtlSkillCaptureSquare(1, 1.5f, &scale, &angle);
    // Halfway through, the angle is half of -3/5 pi, about -0.94; the sign shows that this square
    // turns against square 0.
    EXPECT_NEAR(angle, -0.5f * 3.14159265f * 3 / 5, 1e-5f);
    GmCtlSkillCaptureSquare(2, 0.0f, &scale, &angle);
    // Square 2 starts at (1 / 2 + 0.5) x 1.5 = 1.5 and halves by the end.
    EXPECT_NEAR(scale, 1.5f, 1e-6f);
    EXPECT_NEAR(angle, 0.0f, 1e-6f);
    GmCtlSkillCaptureSquare(2, 3.0f, &scale, &angle);
    EXPECT_NEAR(scale, 0.75f, 1e-6f);
}

// The squares start centred at their full size and turn about the frame's middle.
TEST(GmCtlSkillCapture, SquaresAreCentredScaledAndTurned) {
    FrameModelVertex v[GM_CTL_SKILL_CAPTURE_VERTICES];
    GmCtlSkillCaptureVertices(0.0f, 50, 50, v);
    // Side 0.8 x 50: square 0's first corner lies 40 below and left of the middle.
    EXPECT_NEAR(v[0].x, -15, 1e-4f);
    // The middle is 25 and the half edge 40, so 25 - 40 = -15: the squares reach beyond the frame.
    EXPECT_NEAR(v[0].y, -15, 1e-4f);
    EXPECT_NEAR(v[0].u, -0.0078125f, 1e-6f);
    // A bottom corner takes the larger v, which checks the flip between y and v.
    EXPECT_NEAR(v[0].v, 0.4296875f, 1e-6f);
    // Square 2 starts half as large again, with the other part of the art.
    EXPECT_NEAR(v[10].x, 85, 1e-4f);
    // Vertex 10 is 4 x 2 + 2, the upper right corner of square 2: 25 + 40 x 1.5 = 85.
    EXPECT_NEAR(v[10].y, 85, 1e-4f);
    EXPECT_NEAR(v[10].u, 1.015625f, 1e-6f);
    EXPECT_NEAR(v[10].v, 0.375f, 1e-6f);
    // At the end square 0 has turned by pi and shrunk to three quarters.
    GmCtlSkillCaptureVertices(3.0f, 50, 50, v);
    // The half edge is now 40 x 0.75 = 30, and half a turn brings the lower left corner to the
    // upper right: 25 + 30 = 55.
    EXPECT_NEAR(v[0].x, 55, 1e-3f);
    EXPECT_NEAR(v[0].y, 55, 1e-3f);
}

namespace {
namespace gmctlskstattest {

// Fixture for tests that need both the frame system and skill records. The base is set up before
// the constants are loaded, and taken down after they are unloaded.
class SkillStatFrameTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        const consttest::Bytes file = consttest::SampleConstFile();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its records.
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override {
        ConstUnload();
        UiCtlTextTest::TearDown();
    }
    // Reads back the coded text of a child; an empty buffer gives an empty string instead of being
    // read as a terminated one.
    static std::u16string Coded(uint32_t id, uint32_t code) {
        CArray<char16_t> text(32);
        CtlTextGetCodedText(FrameGetChild(id, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
};

} // namespace gmctlskstattest
} // namespace

using namespace gmctlskstattest;

TEST_F(SkillStatFrameTest, ShowsTheFigureOfItsSkillWithATooltip) {
    struct Case {
        // The first two figures come from skill 1 of the sample file. SKILLS is the first id past
        // the valid range and 40 is past the stat types, so these reach the missing text by two
        // different ways: no record, and a refused type.
        uint32_t skill, type;
        std::u16string value;
    } cases[] = {
        {1, GM_CTL_SKILL_STAT_RECHARGE, TextEncode(4, TEXT_PARAM_NUM1, 8u, 0)},
        {1, GM_CTL_SKILL_STAT_ADRENALINE, TextEncode(4, TEXT_PARAM_NUM1, 4u, 0)},
        {SKILLS, GM_CTL_SKILL_STAT_RECHARGE, TextEncodeId(3)}, // no record: refused, logged
        {1, 40, TextEncodeId(3)},
    };
    for (const Case& c : cases) {
        GmCtlSkillStatCreate create = {c.skill, c.type};
        const uint32_t id = Ctl(SkillStatProc, 0, 0, 0, 60, 20, &create, 5);
        // Stops the test here, since the checks below would mean nothing for a control that was
        // not created.
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Coded(id, GM_CTL_SKILL_STAT_CHILD_TEXT), c.value) << c.skill << " " << c.type;
        // The icon child must exist in the refused cases too, not just the text.
        EXPECT_NE(FrameGetChild(id, GM_CTL_SKILL_STAT_CHILD_IMAGE), 0u);
        EXPECT_EQ(FrameGetTextStyle(FrameGetChild(id, GM_CTL_SKILL_STAT_CHILD_TEXT)),
                  GM_CTL_SKILL_STAT_TEXT_STYLE);
        EXPECT_TRUE(FrameHasTooltip(id));
        FrameDestroy(id);
    }
    // Without a create parameter it shows the "none" figure.
    const uint32_t bare = Ctl(SkillStatProc, 0, 0, 0, 60, 20, nullptr, 6);
    // The defaults, skill 0 and type "none", lead to text 3.
    EXPECT_EQ(Coded(bare, GM_CTL_SKILL_STAT_CHILD_TEXT), std::u16string(TextEncodeId(3)));
}
