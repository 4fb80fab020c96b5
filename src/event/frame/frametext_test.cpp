/*
 * Tests text styles and decoding against a fake decoder that queues its work in s_pending. Finish
 * plays the decoder completing, and the hook collects what frames receive in s_delivered. SetUp
 * clears fonts, styles and both lists, because they are static and would carry over between tests.
 */
#include "event/frame/frametext.h"

#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framefont.h"

using namespace frametest;

namespace {

struct Pending {
    void (*done)(uintptr_t, const char16_t*);
    uintptr_t param;
    std::u16string coded;
};
std::vector<Pending> s_pending;
std::vector<std::u16string> s_delivered;

class FrameTextTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameTextInstall();
        IFrameFontsClearDefinitions();
        IFrameTextStylesClear();
        s_pending.clear();
        s_delivered.clear();
        frametest::TestFontText().textDecode =
            [](const char16_t* coded, void (*done)(uintptr_t, const char16_t*), uintptr_t param) {
                s_pending.push_back({done, param, coded});
            };
        // Matches callback and param together, the same pair textDecode was given, so one request
        // is cancelled without touching the others.
        frametest::TestFontText().textCancelDecodes = [](void (*done)(uintptr_t, const char16_t*),
                                                         uintptr_t param) {
            std::erase_if(s_pending,
                          [&](const Pending& p) { return p.done == done && p.param == param; });
        };
        s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
            if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
                const auto* msg = static_cast<const FrameMsgTextDecoded*>(p1);
                // The value is added to '0' as a single character, so it reads as a digit for 0 to
                // 9: "two" with value 1 arrives as "<two>/1".
                s_delivered.push_back(std::u16string(msg->text) + u"/" +
                                      char16_t(u'0' + msg->value));
            }
            return 0;
        };
    }
    void TearDown() override {
        IFrameTextStylesClear();
        IFrameFontsClearDefinitions();
        FrameTest::TearDown();
    }
    static void Finish() {
        std::vector<Pending> now;
        // Swapping first keeps the loop valid if a callback queues or cancels a decode; new ones
        // wait for the next Finish.
        now.swap(s_pending);
        for (const Pending& p : now)
            p.done(p.param, (u"<" + p.coded + u">").c_str());
    }
};

} // namespace

TEST_F(FrameTextTest, StylesAreFoundByTagAndClampedToDefinedOnes) {
    EXPECT_EQ(IFrameTextGetStyle(3).color, 0xFFFFFFFFu); // no table: white in font 0
    FrameTextStyleDefine(0, 0, 0, 0xFF102030u, u"Body");
    // Skips style 1, which the table fills with the white default checked below.
    FrameTextStyleDefine(2, 1, 0x8, 0xFF405060u, u"Title");
    EXPECT_EQ(FrameTextStyleFindByTag(u"title"), 2);
    EXPECT_EQ(FrameTextStyleFindByTag(u"none"), -1);
    EXPECT_EQ(IFrameTextGetStyle(9).fontFlags, 0x8u);    // beyond the table: the last style
    EXPECT_EQ(IFrameTextGetStyle(1).color, 0xFFFFFFFFu); // a grown entry
    EXPECT_DEATH(FrameTextStyleDefine(4, 0, 0, 0x00FFFFFFu, nullptr), "color.a != 0");

    const char16_t* names[1] = {u"a.fnt"};
    const FrameCharRange ranges[1] = {{0x20, 0x7F}};
    FrameLoadFonts(0, 0, 0, 0, Coord2u{6, 12}, 1, names, ranges);
    FrameLoadFonts(0, 0, 1, 0, Coord2u{9, 18}, 1, names, ranges);
    // Style 2 names font 1, loaded with height 18, and style 0 names font 0 with height 12.
    EXPECT_FLOAT_EQ(FrameGetTextStyleHeight(2), 18);
    EXPECT_FLOAT_EQ(FrameGetTextStyleHeight(0), 12);
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetTextStyle(id, 2);
    EXPECT_FLOAT_EQ(FrameGetTextHeight(id), 18);
}

TEST_F(FrameTextTest, ANewerDecodeReplacesTheOlderAndDestructionDeliversNone) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameTextDecode(id, u"one", 1);
    FrameTextDecode(id, u"two", 1);
    FrameTextDecode(id, u"other", 2);
    // "one" and "two" share frame and value, so the second withdrew the first; "other" has its own
    // value and stays.
    EXPECT_EQ(s_pending.size(), 2u);
    Finish();
    EXPECT_EQ(s_delivered, (std::vector<std::u16string>{u"<two>/1", u"<other>/2"}));
    EXPECT_EQ(IFrameTextPendingDecodes(), 0u);

    FrameTextDecode(id, u"late", 3);
    // Teardown of the frame must cancel at the decoder and drop the record, so both counts are
    // checked.
    FrameDestroy(id);
    EXPECT_TRUE(s_pending.empty());
    EXPECT_EQ(IFrameTextPendingDecodes(), 0u);
}
