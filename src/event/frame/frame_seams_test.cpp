#include "event/frame/frame_seams.h"

#include "base/rtl/log.h"
#include "event/frame/framecursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> s_logged;
void Capture(uint32_t, const char16_t* text) {
    s_logged.push_back(text);
}

class FrameSeamsTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsReset();
        s_logged.clear();
        LogAddHandler(Capture);
    }
    void TearDown() override {
        LogRemoveHandler(Capture);
        FrameSeamsReset();
    }
};

// Nothing installed: every upward call fails, and each family says so once, not per call.
TEST_F(FrameSeamsTest, NullFamiliesFailEveryCallAndLogOnce) {
    for (int round = 0; round < 2; ++round) {
        const FrameRendererProcs& gr = FrameRendererGet();
        EXPECT_FALSE(gr.grDeviceValidate(nullptr));
        EXPECT_EQ(gr.grTextureCreate(0, 4, 4, 0, nullptr), nullptr);
        EXPECT_EQ(gr.grTextureLoad(u"a.tga", 0), nullptr);
        Coord2u mode = {7, 7};
        EXPECT_FALSE(gr.grDisplayMode(&mode));
        EXPECT_EQ(gr.grModelCreate(nullptr, 0, nullptr, 0, nullptr, 0, 0), nullptr);

        EXPECT_EQ(FrameDeviceCursorGet().grDeviceQueryDisplay(nullptr), 0u);

        const FrameFontTextProcs& text = FrameFontTextGet();
        EXPECT_EQ(text.grFontCreateDefault(), nullptr);
        uint32_t metrics[4] = {9, 9, 9, 9};
        text.grFontGetMetrics(nullptr, metrics);
        EXPECT_EQ(metrics[1], 0u);
        // A coded text is never shown as its code: the decode ends with an empty text.
        static std::u16string s_decoded;
        s_decoded = u"unset";
        text.textDecode(
            u"#coded", [](uintptr_t, const char16_t* t) { s_decoded = t; }, 0);
        EXPECT_EQ(s_decoded, u"");
    }
    const std::vector<std::u16string> want = {u"missing service: Frame system: no renderer",
                                              u"missing service: Frame system: no device cursor",
                                              u"missing service: Frame system: no fonts or text"};
    ASSERT_EQ(s_logged.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NE(s_logged[i].find(want[i]), std::u16string::npos) << i;
}

// The checking stand-ins answer; a reset puts the null families back.
TEST_F(FrameSeamsTest, HostStandInsAnswerUntilReset) {
    FrameSeamsResetHost();
    EXPECT_TRUE(FrameRendererGet().grDeviceValidate(nullptr));
    EXPECT_EQ(FrameDeviceCursorGet().grDeviceQueryDisplay(nullptr), FRAME_DISPLAY_HW_CURSOR);
    FrameSeamsReset();
    EXPECT_FALSE(FrameRendererGet().grDeviceValidate(nullptr));
}

} // namespace
