/*
 * Exercises the store's small controls in two ways: the look, placement, flight and totals rules
 * as plain function calls, and the controls as real frames under a test parent. The frame tests
 * create a control, feed it messages through Deliver or FrameSendMsg, then read back notices,
 * coded texts, rectangles, fades or renderer calls. Animated controls are moved on by hand with
 * FRAME_MSG_DRAW_BEGIN and a number of elapsed seconds, so the outcome does not hang on real time.
 * Typed characters and renderer hooks live in static state, which the tests that use them clear or
 * put back.
 */
#include "ui/store/storectl.h"

#include "base/util/file.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storeexchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace storectltest {

TEST(StoreButtonRules, LookImageAndLabelColour) {
    struct Look {
        uint32_t styles, look;
    };
    // When several style bits are set, one wins, and the mixed rows pin that order: 0x1000 beats
    // 0x10000 (0x11000 gives 0), 0x4000 beats 0x2000 (0x6000 gives 2), 0x2000 beats 0x8000 (0xA000
    // gives 1) and 0x10000 beats 0x8000 (0x18000 gives 4).
    const Look looks[] = {
        {0, 0},      {0x1000, 0},  {0x10000, 4}, {0x4000, 2}, {0x2000, 1},
        {0x8000, 3}, {0x11000, 0}, {0x6000, 2},  {0xA000, 1}, {0x18000, 4},
    };
    for (const Look& l : looks)
        EXPECT_EQ(StoreButtonLook(l.styles), l.look) << std::hex << l.styles;

    struct Image {
        uint32_t styles;
        bool enabled, hover, selected;
        uint32_t image;
    };
    // A selected, enabled button of style 0x1000 or 0x10000 gets image 2, or 1 under the mouse
    // where tested. Style 0x2000 stays at image 0 even when selected, and so does a disabled or
    // unselected button.
    const Image images[] = {
        {0x1000, true, true, true, 1},   {0x1000, true, false, true, 2},
        {0x10000, true, false, true, 2}, {0x2000, true, false, true, 0},
        {0x1000, false, true, true, 0},  {0x1000, false, false, true, 0},
        {0x1000, true, false, false, 0},
    };
    for (const Image& i : images)
        EXPECT_EQ(StoreButtonImage(i.styles, i.enabled, i.hover, i.selected), i.image)
            << std::hex << i.styles << i.enabled << i.hover << i.selected;

    // Disabled goes before hover: the grey is expected although the mouse is over the button.
    EXPECT_EQ(StoreButtonLabelColor(false, true), 0xFF808080u);
    EXPECT_EQ(StoreButtonLabelColor(true, true), 0xFFFFFFFFu);
    EXPECT_EQ(StoreButtonLabelColor(true, false), 0xFFDCDCDCu);
}

TEST(StoreButtonRules, SquareSitsAtTheUpperLeftOrRightByLook) {
    // The square's side is the smaller of width and height, here 40. Look 0 puts it at x 10 to 50,
    // look 2 against the right edge at 70 to 110.
    const Rect2f rect{10, 20, 110, 60}; // 100 wide, 40 high
    const Rect2f left = StoreButtonSquare(0, rect), right = StoreButtonSquare(2, rect);
    EXPECT_EQ(left.x0, 10);
    EXPECT_EQ(left.x1, 50);
    EXPECT_EQ(right.x0, 70);
    EXPECT_EQ(right.x1, 110);
    for (const Rect2f& r : {left, right, StoreButtonSquare(4, rect)}) {
        EXPECT_EQ(r.y1, 60); // the upper edge: coordinates grow upwards
        EXPECT_EQ(r.y0, 20);
    }
    EXPECT_EQ(StoreButtonSquare(4, rect).x0, 10);
    // In a narrow rect the width limits the side: 30 by 100 gives a square of 30 that hangs from
    // the upper edge, so y0 is 100 - 30 = 70.
    const Rect2f tall = StoreButtonSquare(1, Rect2f{0, 0, 30, 100});
    EXPECT_EQ(tall.y0, 70);
    EXPECT_EQ(tall.x0, 0);
}

TEST(StoreFlight, StartsAtItsPlaceSwingsOnceAndEndsInTheCart) {
    // The start size is not square but the end size is a single number, so both sides must shrink
    // to 16.
    const StoreFlyToCartRecord r{1, {100, 200}, {64, 32}, {700, 50}, 16};
    Coord2f pos, size;
    StoreFlightAt(r, 0, &pos, &size);
    EXPECT_NEAR(pos.x, 100, 1e-3);
    EXPECT_NEAR(pos.y, 200, 1e-3);
    EXPECT_EQ(size.x, 64);
    EXPECT_EQ(size.y, 32);
    // The straight line alone would give x 250 and y 162.5. The swing adds half the start size, 32
    // to the left and 16 upwards, so the picture is at 218 and 178.5.
    StoreFlightAt(r, 0.25f, &pos, &size);
    EXPECT_NEAR(pos.x, 100 + 600 * 0.25f - 32, 1e-3); // a quarter of the circle: left
    EXPECT_NEAR(pos.y, 200 - 150 * 0.25f + 16, 1e-3); // and up
    // At progress 1 the swing has closed its circle and adds nothing, so the picture lands exactly
    // on the end position.
    StoreFlightAt(r, 1, &pos, &size);
    EXPECT_NEAR(pos.x, 700, 1e-3);
    EXPECT_NEAR(pos.y, 50, 1e-3);
    EXPECT_EQ(size.x, 16);
    EXPECT_EQ(size.y, 16);
}

TEST(StoreArt, IdsThatNameNoFileSetNoImage) {
    // Picture ids come from the store table: one that names no archive file is refused.
    struct Case {
        uint32_t image, fileId;
    };
    // Three bad ids (zero, one past the greatest encodable id, all bits set) go to a nonzero image
    // control. The last case turns it round: an id within the range, but no control.
    for (const Case c :
         {Case{1, 0}, Case{1, FILE_MAX_ENCODED_ID + 1}, Case{1, 0xFFFFFFFF}, Case{0, 500}})
        EXPECT_FALSE(StoreSetImageArt(c.image, c.fileId, 16, 16)) << c.image << " " << c.fileId;
}

TEST(StoreTotals, RowsShowOptionalAmountsOnlyAboveZero) {
    struct Case {
        float a2, discount, a4;
        bool shown[STORE_TOTALS_ROWS];
    };
    // The first and last rows stay visible whatever their amounts. The three between need an
    // amount above zero, so the discount of -2 hides its row just as 0 does.
    const Case cases[] = {
        {0, 0, 0, {true, false, false, false, true}},
        {1.5f, 0, 0, {true, true, false, false, true}},
        {0, 2.0f, 0, {true, false, true, false, true}},
        {0, -2.0f, 3.0f, {true, false, false, true, true}},
    };
    for (const Case& c : cases) {
        // The last amount is -1 on purpose: its row is still shown, but with the amount raised to
        // 0, which the check of rows[4] below relies on.
        const StorePurchaseResult r{0, 0, 1, 7, 9.99f, c.a2, c.discount, c.a4, -1.0f};
        StoreTotalsRow rows[STORE_TOTALS_ROWS];
        StoreTotalsRows(r, rows);
        for (uint32_t i = 0; i < STORE_TOTALS_ROWS; ++i) {
            EXPECT_EQ(rows[i].shown, c.shown[i]) << i;
            EXPECT_GE(rows[i].amount, 0.0f) << i; // nothing below 0 is shown
        }
        // The child codes tie a row to its label and price frames, so a changed code here would
        // put amounts beside the wrong labels.
        EXPECT_EQ(rows[0].labelChild, 7u);
        EXPECT_EQ(rows[0].priceChild, 2u);
        EXPECT_EQ(rows[0].amount, 9.99f);
        EXPECT_EQ(rows[2].labelChild, 5u);
        EXPECT_EQ(rows[2].priceChild, 0u);
        EXPECT_EQ(rows[4].labelChild, 9u);
        EXPECT_EQ(rows[4].amount, 0.0f);
    }
}

class StoreCtlTest : public DlgTest {
  protected:
    // Below the filter: records the characters that reach the edit field.
    static int Edit(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // A character message may come without a record, so the pointer is tested before it is
        // read.
        if (hdr->msgId == FRAME_MSG_CHAR && p1)
            s_typed.push_back(static_cast<const FrameMsgChar*>(p1)->character);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // A frame procedure is a plain function without a test object, so the characters gather in a
    // static that each use must clear first.
    static inline std::u16string s_typed;
};

TEST_F(StoreCtlTest, InputFilterSwallowsAngleBracketsOnly) {
    s_typed.clear();
    const uint32_t edit = FrameCreate(m_parent, 0, 1, Edit, nullptr, nullptr);
    // The filter is added on top of Edit and sees each character first; whatever it swallows never
    // gets to s_typed.
    FrameAddClass(edit, StoreInputFilterProc, 0);
    // The ampersand and the quote are in the input to show that other markup-like characters pass:
    // seven go in, five come out.
    for (char16_t c : std::u16string(u"a<b>c&\"")) {
        FrameMsgChar msg{c, 0, 0};
        Deliver(edit, FRAME_MSG_CHAR, &msg, nullptr);
    }
    EXPECT_EQ(s_typed, u"abc&\"");
}

TEST_F(StoreCtlTest, ButtonPressSelectsAndTellsTheParent) {
    const uint32_t button = FrameCreate(m_parent, 0x1000, 3, StoreButtonProc, nullptr, nullptr);
    ASSERT_NE(button, 0u);
    EXPECT_NE(FrameGetChild(button, 0), 0u); // the label
    // A press with the right button must raise no notice; the left one below must.
    FrameMsgMouse right{FRAME_MOUSE_BUTTON_RIGHT, 0, 1, 1, 1, 0, 0};
    Deliver(button, FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    EXPECT_TRUE(s_notices.empty());
    FrameMsgMouse left{0, 0, 1, 1, 1, 0, 0};
    Deliver(button, FRAME_MSG_MOUSE_DOWN, &left, nullptr);
    // The press message has to act like a left click, hence two equal notices: child code 3,
    // notification 6.
    FrameSendMsg(button, STORE_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_EQ(s_notices, (std::vector<Notice>{{3, 6}, {3, 6}}));
    // Starting the pulse twice, or stopping a stopped one, is harmless.
    for (uintptr_t on : {1, 1, 0, 0})
        FrameSendMsg(button, STORE_BUTTON_MSG_PULSE, reinterpret_cast<void*>(on), nullptr);
    FrameDestroy(button);
}

TEST_F(StoreCtlTest, PriceTextShowsThePriceItIsGiven) {
    // The currency is 1, so the shown amount is price[1], 2.5; the other entries differ so that a
    // wrong index would show.
    StorePrice price{{1.0f, 2.5f, 3.0f, 4.0f}, 1, 0};
    const uint32_t text = FrameCreate(m_parent, 0, 2, StorePriceTextProc, &price, nullptr);
    ASSERT_NE(text, 0u);
    CArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    // The text is copied out because the same array is filled again after the price changes.
    const std::u16string first(&coded[0]);
    EXPECT_EQ(first, std::u16string(StorePriceText(price)));
    price.price[1] = 7.25f;
    FrameSendMsg(text, STORE_PRICE_MSG_SET, &price, nullptr);
    CtlTextMlGetCodedText(text, &coded);
    EXPECT_EQ(std::u16string(&coded[0]), std::u16string(StorePriceText(price)));
    // Guards against a pass where neither the control's text nor the expected text changed.
    EXPECT_NE(std::u16string(&coded[0]), first);
    // Made without a price it is an empty text.
    EXPECT_NE(FrameCreate(m_parent, 0, 3, StorePriceTextProc, nullptr, nullptr), 0u);
}

TEST_F(StoreCtlTest, FlyingPictureRemovesItselfNearTheCart) {
    StoreFlyToCartRecord r{200557, {10, 10}, {64, 64}, {500, 400}, 20};
    const uint32_t picture = FrameCreate(m_parent, 0, 5, StoreFlyToCartProc, &r, nullptr);
    ASSERT_NE(picture, 0u);
    storetest::FadeSpy fades;
    // One step is a sixtieth of a second, so each loop of 30 draws makes half a second of flight.
    float elapsed = 1.0f / 60;
    // Half a second in, the picture is still on its way.
    for (int i = 0; i < 30; ++i)
        Deliver(picture, FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    IFrameContentTick(1.0f);
    IFrameContentTick(0);
    ASSERT_TRUE(Alive(picture));
    FrameLayoutRun();
    Coord2f pos, size;
    FrameGetRect(picture, &pos, &size, nullptr, nullptr);
    // The width runs from 64 to 20, so a value below 30 means that more than 34 of the 44 units,
    // about 77%, are done at half time.
    EXPECT_GT(size.x, 20);
    EXPECT_LT(size.x, 30);
    // By a second it has nearly reached the cart and fades out.
    for (int i = 0; i < 30; ++i)
        Deliver(picture, FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    FrameLayoutRun();
    FrameGetRect(picture, &pos, &size, nullptr, nullptr);
    // Stopped where it passed 98% of the way.
    EXPECT_NEAR(size.x, 20, 1);
    // The fade it started ends with its destruction, with no message from outside.
    ASSERT_EQ(fades.calls.size(), 1u);
    // The fade goes to 0 with the destroy flag, which is how the picture removes itself.
    EXPECT_EQ(fades.calls[0].frame, picture);
    EXPECT_EQ(fades.calls[0].target, 0.0f);
    EXPECT_EQ(fades.calls[0].flags, uint32_t(FRAME_FADE_DESTROY));
    // Further frames change nothing.
    Deliver(picture, FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    // A second fade would mean that the flight does not notice it has already ended.
    EXPECT_EQ(fades.calls.size(), 1u);
}

TEST_F(StoreCtlTest, PictureThatNamesNoFileStillFliesToTheCart) {
    storetest::FadeSpy fades;
    StoreFlyToCartRecord r{0, {10, 10}, {64, 64}, {500, 400}, 20};
    // The first two rounds use the record with a bad id; the third passes no record at all, so the
    // id set for it is not read.
    const StoreFlyToCartRecord* records[] = {&r, &r, nullptr};
    const uint32_t ids[] = {0, FILE_MAX_ENCODED_ID + 1, 0};
    FrameUpdateContentParams content{0x1, {64, 64}, {0, 0, 64, 64}, {0, 0, 64, 64}};
    float elapsed = 1.0f / 60;
    for (uint32_t i = 0; i < 3; ++i) {
        r.fileId = ids[i];
        const uint32_t picture =
            FrameCreate(m_parent, 0, 5, StoreFlyToCartProc,
                        const_cast<StoreFlyToCartRecord*>(records[i]), nullptr);
        ASSERT_NE(picture, 0u) << i;
        // A content update with no picture to draw must pass without harm before the flight goes
        // on.
        Deliver(picture, FRAME_MSG_UPDATE_CONTENT, &content, nullptr);
        fades.calls.clear();
        // The limit of 120 steps, two seconds of flight, keeps the loop finite if the fade never
        // comes.
        for (int frame = 0; frame < 120 && fades.calls.empty(); ++frame)
            Deliver(picture, FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
        EXPECT_EQ(fades.calls.size(), 1u) << i;
        FrameDestroy(picture);
    }
}

TEST_F(StoreCtlTest, TotalsTableHidesTheRowsOfAbsentAmounts) {
    const uint32_t table = FrameCreate(m_parent, 0, 6, StoreTotalsProc, nullptr, nullptr);
    ASSERT_NE(table, 0u);
    // The currency is 2 and the three optional amounts are 0, so two of the five rows remain.
    const StorePurchaseResult r{0, 0, 2, 7, 9.99f, 0, 0, 0, 9.99f};
    FrameSendMsg(table, STORE_TOTALS_MSG_SHOW, const_cast<StorePurchaseResult*>(&r), nullptr);
    // Amount 1 (label 7, price 2) and amount 5 (label 9, price 4) only.
    for (uint32_t code = 0; code < 10; ++code) {
        const bool shown = code == 2 || code == 4 || code == 7 || code == 9;
        EXPECT_EQ(FrameIsShown(FrameGetChild(table, code)), shown) << code;
    }
    CArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(table, 2), &coded);
    // The same amount stands in entry 2 of the price, the entry that currency 2 selects.
    const StorePrice price{{0, 0, 9.99f, 0}, 2, 0};
    EXPECT_EQ(std::u16string(&coded[0]), std::u16string(StorePriceText(price)));
    // A bad message without a record changes nothing.
    FrameSendMsg(table, STORE_TOTALS_MSG_SHOW, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(table, 2)));
}

TEST_F(StoreCtlTest, BadgeIsASquareWithItsText) {
    for (uintptr_t which : {0, 1}) {
        const uint32_t badge =
            FrameCreate(m_parent, 0, 10, StoreBadgeProc, reinterpret_cast<void*>(which), nullptr);
        ASSERT_NE(badge, 0u);
        // Far more room is offered than needed, so 128 by 128 is the badge's own size and not the
        // space it was given.
        const Coord2f size = FrameMeasure(badge, Coord2f{500, 500});
        EXPECT_EQ(size.x, 128);
        EXPECT_EQ(size.y, 128);
        CArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(badge, 0), &coded);
        EXPECT_EQ(std::u16string(&coded[0]), std::u16string(TextEncodeId(which ? 80522 : 88096)));
        FrameDestroy(badge);
    }
}

TEST_F(StoreCtlTest, PanelAnswersItsInsetsAndThePictureIgnoresTheMouse) {
    // Edit serves here as a plain base class, so the insets read below come from the panel class
    // added over it.
    const uint32_t panel = FrameCreate(m_parent, 0, 7, Edit, nullptr, nullptr);
    FrameAddClass(panel, StorePanelProc, 0);
    FrameInsets insets{};
    Deliver(panel, FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ(insets.left, 5);
    EXPECT_EQ(insets.top, 5);
    EXPECT_EQ(insets.right, 5);
    EXPECT_EQ(insets.bottom, 5);

    StoreFlyToCartRecord r{1, {0, 0}, {10, 10}, {20, 20}, 5};
    const uint32_t picture = FrameCreate(m_parent, 0, 8, StoreFlyToCartProc, &r, nullptr);
    // Starts at 1 so that a 0 afterwards proves that the procedure wrote the answer.
    int hit = 1;
    FrameMsgHitTest test{{1, 1}, {10, 10}, &hit};
    Deliver(picture, FRAME_MSG_HIT_TEST, &test, nullptr);
    EXPECT_EQ(hit, 0);
}

TEST_F(StoreCtlTest, DisabledButtonIsTintedAndThePulseFadesItsGlow) {
    // The renderer hooks are plain function pointers, so their lambdas cannot capture; what they
    // record must be static and is cleared at the start.
    static std::vector<uint32_t> s_colors, s_alphas;
    static int s_released;
    s_colors.clear();
    s_alphas.clear();
    s_released = 0;
    FrameRendererProcs& gr = frametest::TestRenderer();
    // The renderer table is changed in place, so a copy is kept and written back at the end for
    // the tests that follow.
    const FrameRendererProcs saved = gr;
    gr.modelSetColor = [](FrameModel*, uint32_t color) { s_colors.push_back(color); };
    gr.modelSetAlpha = [](FrameModel*, uint32_t alpha) { s_alphas.push_back(alpha); };
    const auto release = saved.modelRelease;
    static void (*s_release)(FrameModel*) = release;
    // Counts the release and then passes the model on to the real function, so models are still
    // freed.
    gr.modelRelease = [](FrameModel* m) {
        ++s_released;
        s_release(m);
    };

    const uint32_t button = FrameCreate(m_parent, 0x1000, 3, StoreButtonProc, nullptr, nullptr);
    FrameUpdateContentParams content{0x1, {80, 40}, {0, 0, 80, 40}, {0, 0, 80, 40}};
    FrameEnable(button, false);
    Deliver(button, FRAME_MSG_UPDATE_CONTENT, &content, nullptr);
    EXPECT_EQ(s_colors, (std::vector<uint32_t>{0x8F8F8F8F}));
    FrameEnable(button, true);
    // Cleared so that the next check sees the enabled update alone, which must set no tint.
    s_colors.clear();
    Deliver(button, FRAME_MSG_UPDATE_CONTENT, &content, nullptr);
    EXPECT_TRUE(s_colors.empty());

    FrameSendMsg(button, STORE_BUTTON_MSG_PULSE, reinterpret_cast<void*>(1), nullptr);
    Deliver(button, FRAME_MSG_UPDATE_CONTENT, &content, nullptr);
    // Drops what the content update may have set, so that the 40 values below match the 40 draw
    // steps.
    s_alphas.clear();
    float elapsed = 0.05f;
    for (int i = 0; i < 40; ++i) // two seconds: up, down and up again
        Deliver(button, FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    ASSERT_EQ(s_alphas.size(), 40u);
    // The lowest value is tracked only after one above 230 was seen. The dark start of the pulse
    // therefore cannot pass for the fall that must follow the peak.
    uint32_t high = 0, lowAfterHigh = 255;
    bool seenHigh = false;
    for (uint32_t a : s_alphas) {
        high = a > high ? a : high;
        seenHigh = seenHigh || a > 230;
        if (seenHigh)
            lowAfterHigh = a < lowAfterHigh ? a : lowAfterHigh;
    }
    EXPECT_GT(high, 230u);
    EXPECT_LT(lowAfterHigh, 30u);
    const int released = s_released;
    FrameSendMsg(button, STORE_BUTTON_MSG_PULSE, nullptr, nullptr);
    EXPECT_GT(s_released, released); // the glow is let go
    s_alphas.clear();
    // With the glow gone, a further draw step must touch no model's alpha.
    Deliver(button, FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    EXPECT_TRUE(s_alphas.empty());
    FrameDestroy(button);
    gr = saved;
}

} // namespace storectltest
} // namespace
