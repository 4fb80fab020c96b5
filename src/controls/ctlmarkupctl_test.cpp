/*
 * Exercises the markup control through the frame system: a fixture creates controls from coded
 * text, and the tests check measured sizes, drawn runs, child frames, notifications and logged
 * errors. SetUp builds the token tables, starts capturing error lines and points the renderer's
 * texture and material calls at functions that hand out plain handles, so images can be made
 * without a real renderer. Rects have y growing upward, so a line further down has a smaller y1.
 * Captured lines, segments and pending decodes live in statics because the callbacks that fill
 * them are plain functions that cannot capture.
 */
#include "controls/ctlmarkupctl.h"

#include "base/rtl/log.h"
#include "controls/ctl_test_util.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkuptok.h"
#include "controls/ctltextbtn.h"
#include "event/frame/framefont.h"
#include "event/frame/frametext.h"

using namespace ctltest;

namespace {

// Empty object that exists to back a handle; nothing in these tests looks inside it.
class MarkupTestMaterial : public CRefObject {};

// Holds lines of LOG_ERROR severity only. SetUp clears it, so a line from one test cannot satisfy
// Logged in the next.
std::vector<std::u16string> s_markupCtlLog;
void MarkupCtlLogHandler(uint32_t severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_markupCtlLog.emplace_back(text);
}

// Makes a new object and handle on each call, so each release callback can close exactly the
// handle it is given.
HANDLE MarkupTestHandle() {
    return HandleCreate(new MarkupTestMaterial, "HGrMaterial", HANDLE_KEY('g', 'r', 'm', 't'),
                        nullptr, nullptr);
}

class CtlTextMlTest : public CtlTest {
  protected:
    // The token tables must exist before a control parses markup. Building them again in each test
    // costs nothing, as a call that finds them built returns at once.
    void SetUp() override {
        CtlTest::SetUp();
        CtlMarkupTokensInit();
        s_markupCtlLog.clear();
        LogAddHandler(MarkupCtlLogHandler);
        // Taken by reference, so the assignments below change the shared test renderer itself and
        // not a copy.
        FrameRendererProcs& gr = frametest::TestRenderer();
        gr.grTextureLoad = [](const char16_t*, uint32_t) { return MarkupTestHandle(); };
        gr.grTextureRelease = [](HANDLE h) { HandleClose(h); };
        gr.grMaterialCreate = [](HANDLE, uint32_t, uint32_t, uint32_t, uint32_t) {
            return MarkupTestHandle();
        };
        gr.grMaterialRelease = [](HANDLE h) { HandleClose(h); };
    }
    // The bullet image is set without a frame id, so it belongs to no single control. Clearing it
    // here keeps the list test's bullet out of later tests.
    void TearDown() override {
        LogRemoveHandler(MarkupCtlLogHandler);
        const float zero[2] = {0, 0};
        CtlTextMlSetBulletImage(nullptr, zero, zero, zero, zero);
        CtlTest::TearDown();
    }
    // The code is incremented before use, so controls made through this helper in one test get 1,
    // 2, 3 and so on.
    uint32_t Markup(const char16_t* text, uint32_t styles = 0, float w = 300, float h = 200) {
        return Ctl(CtlTextMlProc, styles, 0, 0, w, h, text, ++m_code);
    }
    // Follows the sibling chain until it yields 0, so the result holds direct children only, in
    // sibling order. The tests use that order to tell the first bullet or button from the second.
    static std::vector<uint32_t> Children(uint32_t id, uint32_t code) {
        std::vector<uint32_t> out;
        for (uint32_t c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(id, FRAME_REL_NEXT_CHILD, c))
            if (FrameGetCode(c) == code)
                out.push_back(c);
        return out;
    }
    // Matches a part of a line, so a test depends on the telling words and not on the whole
    // message.
    static bool Logged(const char16_t* part) {
        for (const auto& line : s_markupCtlLog)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
    uint32_t m_code = 0;
};

} // namespace

TEST_F(CtlTextMlTest, BreaksAndParagraphsStackLinesDownward) {
    // Lines are 12 high; a break drops the pen by one line height, a paragraph by two.
    EXPECT_EQ(Measure(Markup(u"Hello<br>World"), 300, 1000), (Coord2f{50, 24}));
    // The paragraph drops the pen by 24 and the second line adds its own 12, which makes 36.
    EXPECT_EQ(Measure(Markup(u"Hello<p>World"), 300, 1000), (Coord2f{50, 36}));
    // A <brx> drops the pen by one and a half lines: 18 plus the second line's 12 makes 30.
    EXPECT_EQ(Measure(Markup(u"Hello<brx>World"), 300, 1000), (Coord2f{50, 30}));
    const auto drawn = Draw(Markup(u"a<br>b"), 0x40, 300, 200);
    ASSERT_EQ(drawn.size(), 2u);
    // The first line hangs from the top of the 200-high rect and the second starts one line lower,
    // at 200 - 12 = 188.
    EXPECT_FLOAT_EQ(drawn[0].rect.y1, 200);
    EXPECT_FLOAT_EQ(drawn[1].rect.y1, 188);
}

TEST_F(CtlTextMlTest, ANewLineHeightEndsTheLineEvenAtItsStart) {
    // Style 3 uses a font 20 high; the base lines are 12.
    const char16_t* names[1] = {u"big.fnt"};
    const FrameCharRange ranges[1] = {{0x20, 0xFFFF}};
    FrameLoadFonts(0, 0, 1, 0, Coord2u{10, 20}, 1, names, ranges);
    FrameTextStyleDefine(3, 1, 0, 0xFFFFFFFF, u"Big");
    // Stops the test unless the big font really differs from the 12-high base; with equal heights
    // the font change would have no new line height to react to.
    ASSERT_EQ(FrameGetTextStyleHeight(3), 20.0f);
    struct Case {
        const char16_t* text;
        float secondTop; // y1 of the second run in a rect 200 high
    };
    // Every drop uses the base height of 12, the height in force before the change: 200 - 12 =
    // 188, 200 - 24 = 176 and 200 - 36 = 164. The new height of 20 must not appear in these
    // numbers.
    const Case cases[] = {
        // In mid-line: the line ends, down by the old height.
        {u"a<font=$Big>b</font>", 188},
        // After a break the pen is at the line's start and the change still ends a line: one
        // line for the break and one for the change.
        {u"a<br><font=$Big>b</font>", 176},
        {u"a<p><font=$Big>b</font>", 164},
    };
    for (const Case& c : cases) {
        // Adds the case's text to a failure message, since all cases share the same assertions.
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        const auto drawn = Draw(Markup(c.text), 0x40, 300, 200);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_FLOAT_EQ(drawn[0].rect.y1, 200);
        EXPECT_FLOAT_EQ(drawn[1].rect.y1, c.secondTop);
    }
}

TEST_F(CtlTextMlTest, ColoursAndEffectsReachTheRuns) {
    const auto drawn = Draw(Markup(u"a<c=#FF0000><b>b</b></c>c"), 0x40, 300, 200);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].text, u"a");
    EXPECT_EQ(drawn[1].text, u"b");
    // The tag gives only red, green and blue; the run's colour comes out with full alpha in the
    // top byte.
    EXPECT_EQ(drawn[1].color, 0xFFFF0000u);
    // Bit 0x1 is the effect that <b> turns on. It has to be gone from the third run, which follows
    // the closing tag.
    EXPECT_TRUE(drawn[1].effects & 0x1);
    EXPECT_FALSE(drawn[2].effects & 0x1);
    EXPECT_FLOAT_EQ(drawn[1].rect.x0, 10); // the pen carries on along the line
    EXPECT_FLOAT_EQ(drawn[2].rect.x0, 20);
}

TEST_F(CtlTextMlTest, ListItemsStartNewIndentedLinesWithABullet) {
    const float art[2] = {16, 16}, pos[2] = {0, 0}, view[2] = {16, 16}, offset[2] = {0, 3};
    CtlTextMlSetBulletImage(u"bullet.tga", art, pos, view, offset);
    const uint32_t id = Markup(u"<li>one</li><li>two</li>");
    const auto drawn = Draw(id, 0x40, 300, 200);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FLOAT_EQ(drawn[0].rect.x0, 36); // 3 base line heights
    EXPECT_FLOAT_EQ(drawn[1].rect.x0, 36);
    // The second item starts below the first although the text has no break between them. The half
    // unit allows for rounding.
    EXPECT_LT(drawn[1].rect.y1, drawn[0].rect.y0 + 0.5f);
    // The text holds no <img>, so both image children come from the list items themselves.
    const auto bullets = Children(id, CTL_TEXTML_CHILD_IMAGE);
    ASSERT_EQ(bullets.size(), 2u);
    Coord2f p{0, 0}, size{0, 0};
    FrameGetRect(bullets[0], &p, &size, nullptr, nullptr);
    EXPECT_EQ(size, (Coord2f{16, 16}));
    EXPECT_FLOAT_EQ(p.x, 36 - 16 - 6); // left of the indent by half a line
}

TEST_F(CtlTextMlTest, RightImageLetsTextWrapBesideItDownToItsBottom) {
    const char16_t* names[1] = {u"pic.tga"};
    // Created without text, because the image names can only arrive together with the text in the
    // message sent below.
    const uint32_t id = Ctl(CtlTextMlProc, 0, 0, 0, 100, 200, nullptr, 1);
    CtlTextMl::CodedTextImages msg{u"<img=0 size=(40,30) halign=right>aaaa bbbb cccc dddd", 1,
                                   names};
    FrameSendMsg(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &msg, nullptr);
    FrameLayoutRun();
    const auto images = Children(id, CTL_TEXTML_CHILD_IMAGE);
    ASSERT_EQ(images.size(), 1u);
    Coord2f p{0, 0}, size{0, 0};
    FrameGetRect(images[0], &p, &size, nullptr, nullptr);
    // Right-aligned and at the top: x is 100 - 40 = 60, and y, the bottom edge, is 200 - 30 = 170.
    EXPECT_EQ(p, (Coord2f{60, 170}));
    const auto drawn = Draw(id, 0x40, 100, 200);
    ASSERT_GE(drawn.size(), 3u);
    // Beside the image the lines end before x 60; below it they use the full width.
    for (const CtlDrawn& d : drawn) {
        // Picks the runs that lie wholly beside the image. With 12-high lines from 200, those are
        // the ones with bottoms at 188 and 176; a line that straddles 170 is not held to the
        // limit.
        if (d.rect.y0 >= 170) {
            EXPECT_LE(d.rect.x1, 60) << std::string(d.text.begin(), d.text.end());
        }
    }
    EXPECT_EQ(drawn.back().rect.x1 > 60 || drawn.back().rect.y0 < 170, true);
}

TEST_F(CtlTextMlTest, ImageIndexBeyondTheListIsLoggedAndSkipped) {
    const char16_t* names[2] = {u"a.tga", u"b.tga"};
    const uint32_t id = Ctl(CtlTextMlProc, 0, 0, 0, 100, 200, nullptr, 1);
    CtlTextMl::CodedTextImages msg{u"<img=5 size=(8,8)>x", 2, names};
    FrameSendMsg(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &msg, nullptr);
    FrameLayoutRun();
    // Two names make 1 the highest valid index, so 5 is refused. The bad tag costs only its image:
    // no child is made.
    EXPECT_TRUE(Logged(u"max image index = 1"));
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_IMAGE).empty());
    // Covers the two other ways an image can fail: a file ID that is not known, and a tag with
    // neither an index nor a file ID. Each has its own message.
    const uint32_t missing = Markup(u"<img fileId=1337 size=(8,8)>x<img size=(8,8)>");
    (void)missing;
    FrameLayoutRun();
    EXPECT_TRUE(Logged(u"file ID 1337 does not exist"));
    EXPECT_TRUE(Logged(u"Either the image index or file ID"));
}

TEST_F(CtlTextMlTest, WrappedAnchorIsOneLinkOfTwoButtons) {
    const uint32_t id = Markup(u"go <a=7>left right</a> end", 0, 90, 200);
    FrameLayoutRun();
    const auto buttons = Children(id, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_EQ(buttons.size(), 2u);
    char16_t joined[64];
    CtlTextMlGetAnchorText(id, 7, joined, 64);
    // The space at which the line broke belongs to neither button, so the joined text comes back
    // without it.
    EXPECT_EQ(std::u16string(joined), u"leftright");
    // Drops the notes gathered while the control was created and laid out, so that the count below
    // covers the clicks alone.
    s_ctlNotes.clear();
    for (uint32_t b : buttons)
        FrameSendMsg(b, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_ctlNotes.size(), 2u);
    EXPECT_EQ(s_ctlNotes[0].id, uint32_t(CTL_TEXTML_NOTIFY_ANCHOR_CLICK));
    // Both buttons report the anchor's id and not their own identity, so the parent sees a single
    // link.
    EXPECT_EQ(s_ctlNotes[0].p1, 7u);
    EXPECT_EQ(s_ctlNotes[1].p1, 7u);
    // The anchor's text is drawn by its buttons, not by the control.
    for (const CtlDrawn& d : Draw(id, 0x40, 90, 200)) {
        EXPECT_EQ(d.text.find(u"left"), std::u16string::npos);
    }
}

TEST_F(CtlTextMlTest, CollectedAnchorsAreReportedNotShown) {
    static std::vector<std::pair<uint32_t, std::u16string>> s_segments;
    s_segments.clear();
    // The class goes onto the parent before the control is created, because the anchors are
    // reported while the control is being created with its text.
    FrameAddClass(
        m_parent,
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto& n = *static_cast<const FrameNotify*>(p1);
                if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHORS) {
                    const auto& list = *static_cast<const CtlTextMl::SegmentList*>(n.param1);
                    // The segment's text belongs to the sender, so it is copied into a string that
                    // outlives the notification.
                    for (uint32_t i = 0; i < list.count; ++i)
                        s_segments.emplace_back(list.segments[i].anchorId, list.segments[i].text);
                }
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0);
    const uint32_t id = Markup(u"x<a=1>one</a>y<a=2>two</a>", CTL_TEXTML_STYLE_COLLECT_ANCHORS);
    const std::vector<std::pair<uint32_t, std::u16string>> expected = {{1, u"one"}, {2, u"two"}};
    // Checked before a layout is run: the report comes with the decoded text and does not wait for
    // the anchors to be placed.
    EXPECT_EQ(s_segments, expected);
    // Anchors after line breaks are collected too, though the collecting pass has no room.
    s_segments.clear();
    const uint32_t broken = Markup(u"x<br><a=3>three</a><p>y<li><a=4>four</a></li>",
                                   CTL_TEXTML_STYLE_COLLECT_ANCHORS);
    (void)broken;
    const std::vector<std::pair<uint32_t, std::u16string>> afterBreaks = {{3, u"three"},
                                                                          {4, u"four"}};
    EXPECT_EQ(s_segments, afterBreaks);
    FrameLayoutRun();
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_ANCHOR).empty());
    std::u16string shown;
    for (const CtlDrawn& d : Draw(id, 0x40, 300, 200))
        shown += d.text;
    // The anchor text is left out of the drawing altogether, so the pieces around it are all that
    // remains.
    EXPECT_EQ(shown, u"xy");
}

TEST_F(CtlTextMlTest, ParentThatSetsANewTextWhenTheOldArrivesLeavesNothingStale) {
    // Decodes arrive later, as they do from the text service.
    static std::vector<std::pair<std::u16string, uintptr_t>> s_pending;
    static void (*s_done)(uintptr_t, const char16_t*);
    static std::vector<std::pair<uint32_t, std::u16string>> s_segments;
    s_pending.clear();
    s_segments.clear();
    // Kept so that the last line of the test can put the original table back; later tests decode
    // through it.
    const FrameFontTextProcs* const old = &FrameFontTextGet();
    static FrameFontTextProcs s_deferred;
    // Starts as a copy, so that textDecode is the one entry that differs. The table is static
    // because the service keeps being called through it after the install.
    s_deferred = *old;
    // Queues the request instead of answering it. The test then acts as the service, calling
    // s_done with the stored param when it wants the answer to arrive.
    s_deferred.textDecode = [](const char16_t* coded,
                               void (*done)(uintptr_t, const char16_t*), uintptr_t param) {
        s_pending.emplace_back(coded, param);
        s_done = done;
    };
    FrameFontTextInstall(&s_deferred);
    FrameAddClass(
        m_parent,
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto& n = *static_cast<const FrameNotify*>(p1);
                // The size check limits the replacement to the first answer. Setting the text
                // queues a second request, so when that one is answered the size is 2 and the
                // parent does not set a text again without end.
                if (n.notifyId == CTL_TEXTML_NOTIFY_DECODED && s_pending.size() == 1)
                    CtlTextMlSetCodedText(n.frameId, u"<a=2>two</a>");
                if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHORS) {
                    const auto& list = *static_cast<const CtlTextMl::SegmentList*>(n.param1);
                    for (uint32_t i = 0; i < list.count; ++i)
                        s_segments.emplace_back(list.segments[i].anchorId, list.segments[i].text);
                }
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0);
    const uint32_t id = Markup(u"<a=1>one</a>", CTL_TEXTML_STYLE_COLLECT_ANCHORS);
    ASSERT_EQ(s_pending.size(), 1u);
    // Answers the first request. Inside this call the control sends its decoded notice, the parent
    // sets the new text, and a second request is queued before the control gets back to reporting
    // anchors.
    s_done(s_pending[0].second, s_pending[0].first.c_str());
    EXPECT_TRUE(s_segments.empty()); // the text it belonged to is gone
    ASSERT_EQ(s_pending.size(), 2u);
    // Answers the request for the replacement text, whose anchor is the one that must be reported.
    s_done(s_pending[1].second, s_pending[1].first.c_str());
    const std::vector<std::pair<uint32_t, std::u16string>> expected = {{2, u"two"}};
    EXPECT_EQ(s_segments, expected);
    CArray<char16_t> shown(8);
    CtlTextMlGetDecodedText(id, &shown);
    // The tags are still there because the test's service answers with the coded text unchanged.
    EXPECT_EQ(std::u16string(shown.Ptr()), u"<a=2>two</a>");
    FrameFontTextInstall(old);
}

TEST_F(CtlTextMlTest, FilterLetsTheParentRewriteTheDecodedText) {
    FrameAddClass(
        m_parent,
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto& n = *static_cast<const FrameNotify*>(p1);
                if (n.notifyId == CTL_TEXTML_NOTIFY_FILTER) {
                    auto& text = *static_cast<CArray<char16_t>*>(n.param2);
                    // Edits the control's own array in place. Lower and upper case are 32 apart,
                    // so 's' (115) becomes 'S' (83); characters outside a to z, a terminator
                    // included, are left alone.
                    for (char16_t& c : text)
                        if (c >= u'a' && c <= u'z')
                            c = char16_t(c - 32);
                }
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0);
    // Created without text, so that the filter is already on when the first text is decoded.
    const uint32_t id = Markup(nullptr);
    FrameSendMsg(id, CTL_TEXTML_MSG_SET_FILTER_DECODED, reinterpret_cast<void*>(1), nullptr);
    CtlTextMlSetCodedText(id, u"shout");
    CArray<char16_t> out(8);
    CtlTextMlGetDecodedText(id, &out);
    EXPECT_EQ(std::u16string(out.Ptr()), u"SHOUT");
    // The filter works on the decoded text only, so the coded text keeps its lower case.
    CtlTextMlGetCodedText(id, &out);
    EXPECT_EQ(std::u16string(out.Ptr()), u"shout");
}

TEST_F(CtlTextMlTest, TextTooLongForTheRectStopsAtTheLastLineThatFits) {
    const uint32_t id = Markup(u"aa bb cc dd ee ff gg hh", 0, 30, 30);
    const auto drawn = Draw(id, 0x40, 30, 30);
    ASSERT_FALSE(drawn.empty());
    for (const CtlDrawn& d : drawn) {
        EXPECT_GE(d.rect.y1, 0) << std::string(d.text.begin(), d.text.end());
    }
    // There are eight words, so fewer than eight runs shows that the layout stopped early.
    EXPECT_LT(drawn.size(), 8u);
}

TEST_F(CtlTextMlTest, QuotedPlayerTextStaysText) {
    CArray<char16_t> text(32);
    CtlTextMlQuote(u"<a=1>x</a><img=0 size=(9,9)>", &text);
    const uint32_t id = Markup(text.Ptr());
    FrameLayoutRun();
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_ANCHOR).empty());
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_IMAGE).empty());
    std::u16string shown;
    // The 28 characters take 280 of the 600 available, so no line wraps and no space is lost when
    // the runs are joined.
    for (const CtlDrawn& d : Draw(id, 0x40, 600, 200))
        shown += d.text;
    EXPECT_EQ(shown, u"<a=1>x</a><img=0 size=(9,9)>");
}
