/*
 * Puts the button, toggle, text and border skins into known states by message and compares what
 * they draw, measure and report with literal values. The fixtures create frames through thin
 * window classes, and the test helpers record the art, images, texts and notes those frames
 * produce. The recordings are file-wide lists, so a test clears a list just before the step it
 * checks. The expected art ids are written out rather than shared with the skins, so changing an
 * id in a skin means changing it here too.
 */
#include "ui/controls/uictlbtn.h"

#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>
#include <vector>

namespace {
namespace uibtntest {

using uiskintest::Art;
using uiskintest::s_art;
using uiskintest::s_images;
using uiskintest::s_invalidations;

// A window class that names the game button as its base with the test's class flags.
uint32_t s_btnFlags = 0;
// Reads s_btnFlags when asked for its base, so the flags must be set before the frame is created;
// Button does both in that order.
int ButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnProc;
        static_cast<FrameBaseQuery*>(p1)->baseFlags = s_btnFlags;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Window classes over the glyph and expand variants.
int GlyphProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnGlyphProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
int ExpandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnExpandProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A skin above the toggle: records the elements it is asked for.
struct Element {
    // One recorded request: which element was asked for, with what value, on what layer.
    uint32_t element;
    uint32_t value;
    unsigned layer;
    // Lets EXPECT_EQ compare whole lists, so an extra, missing or reordered element fails too.
    bool operator==(const Element&) const = default;
};
std::vector<Element> s_elements;
int ElementSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT) {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        s_elements.push_back(Element{e.element, e.value, e.layer});
        // Claims the element, so the classes below are not asked to draw it.
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

FrameInsets Insets(uint32_t id) {
    return FrameGetClientInsets(id);
}
using uiskintest::ExpectInsets;

class UiCtlBtnTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_elements.clear();
    }
    // Creates an 80 x 30 button over ButtonProc. The growing code keeps siblings apart when a test
    // makes several.
    uint32_t Button(uint32_t classFlags, uint32_t styles) {
        s_btnFlags = classFlags;
        return Ctl(ButtonProc, styles, 0, 0, 80, 30, nullptr, ++m_code);
    }
    // The message takes on or off as a null or non-null pointer; the address of s_btnFlags serves
    // as any non-null one, and its content does not matter.
    static void SetOn(uint32_t id, bool on) {
        FrameSendMsg(id, CTLBTN_MSG_SET_CHECKED, on ? &s_btnFlags : nullptr, nullptr);
    }
    // Sets the state bit directly, without moving a pointer: the first mask holds the bits to set,
    // the second the bits to clear.
    static void SetMouseOver(uint32_t id, bool over) {
        const uint32_t bit = FRAME_STATE_MOUSE_OVER;
        FrameStateChange(IFrameFromId(id), over ? bit : 0u, over ? 0u : bit, 0);
    }
    // Asks for element 0 on layer 0 alone and returns the art recorded for it. Images drawn from a
    // list are recorded in s_images, so they do not show up here.
    static std::vector<Art> Background(uint32_t id) {
        s_art.clear();
        FrameBuildElement(id, 0, 0, Rect2f{0, 0, 80, 30}, 0, nullptr);
        return s_art;
    }
    uint32_t m_code = 0;
};

} // namespace uibtntest
namespace uipagebtntest {

class UiPageBtnTest : public uiskintest::UiCtlTextTest {
  protected:
    // Gives the text only when exactly one was drawn; no text or several give an empty string,
    // which the test below rejects.
    std::u16string Caption(uint32_t id) {
        const std::vector<ctltest::CtlDrawn> drawn = Draw(id, 1u << FRAME_TEXT_LAYER, 80, 30);
        return drawn.size() == 1 ? drawn[0].text : u"";
    }
    uint32_t m_code = 0;
};

// Each class is the game's framed button with its caption and the key its step answers: Escape
// for cancel and previous, Enter for next; one class looks the same on every page naming it.
TEST_F(UiPageBtnTest, ClassesGiveTheirCaptionStylesAndTheGameButton) {
    struct Case {
        const char* name;
        FrameProc proc;
        uint32_t key, caption;
    };
    const Case cases[] = {
        {"cancel", PageBtnCancelProc, CTLBTN_STYLE_CANCEL, 24},
        {"next", PageBtnNextProc, CTLBTN_STYLE_DEFAULT, 28},
        {"previous", PageBtnPrevProc, CTLBTN_STYLE_CANCEL, 27},
        {"checkout next", StoreBtnCheckoutNextProc, CTLBTN_STYLE_DEFAULT, 37736},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created with no styles, so the style bits found below come from the class itself.
        const uint32_t id = Ctl(c.proc, 0, 0, 0, 80, 30, nullptr, ++m_code);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(FrameHasClass(id, UiCtlBtnProc));
        // Both key bits are in the mask, so a class that set the wrong key or both of them fails.
        const uint32_t keys = CTLBTN_STYLE_CANCEL | CTLBTN_STYLE_DEFAULT;
        EXPECT_EQ(FrameTestStyles(id, keys | UI_BTN_STYLE_FRAMED), c.key | UI_BTN_STYLE_FRAMED);
        // The caption: what a game button made with the coded text shows.
        const uint32_t plain = Ctl(UiCtlBtnProc, 0, 0, 0, 80, 30,
                                   const_cast<char16_t*>(TextEncodeId(c.caption)), ++m_code);
        // Compared with a plain game button rather than with literal text, so the test does not
        // depend on what the coded id resolves to.
        EXPECT_EQ(Caption(id), Caption(plain));
        // Two empty captions would pass the comparison above.
        EXPECT_FALSE(Caption(id).empty());
    }
}

} // namespace uipagebtntest
} // namespace

using namespace uibtntest;

// The table covers both looks up and down. The flat disabled row is also checked, which shows that
// disabled wins over down; the default and enter rows each reach the special pair through their
// own style.
TEST_F(UiCtlBtnTest, BackgroundArtFollowsLookAndState) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t styles;
        bool enabled;
        bool on;
        uint32_t art;
    };
    const uint32_t framed = UI_BTN_STYLE_FRAMED;
    const Case cases[] = {
        {"flat on", UI_BTN_FLAT, framed, true, true, 134708},
        {"flat off", UI_BTN_FLAT, framed, true, false, 134709},
        {"flat disabled", UI_BTN_FLAT, framed, false, true, 134707},
        {"default on", 0, framed | CTLBTN_STYLE_DEFAULT, true, true, 195338},
        {"enter off", 0, framed | CTLBTN_STYLE_ENTER, true, false, 134702},
        {"plain on", 0, framed, true, true, 134704},
        {"plain off", 0, framed, true, false, 134705},
        {"plain disabled", 0, framed, false, false, 134703},
    };
    const Rect2f rect{0, 0, 80, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t id = Button(c.flags, c.styles | CTLBTN_STYLE_CHECKBOX);
        SetOn(id, c.on);
        FrameEnable(id, c.enabled);
        // Exactly one grid: without the pointer there must be no highlight entry.
        EXPECT_EQ(Background(id), (std::vector<Art>{{c.art, rect, 0}}));
        // The pointer over it lays the highlight over the same rect.
        SetMouseOver(id, true);
        // The highlight comes second, so it lies on top, and it carries its own texture operation
        // 14 and flags 0x100000 in place of the usual ones.
        EXPECT_EQ(Background(id),
                  (std::vector<Art>{{c.art, rect, 0}, {134700, rect, 0, 0, 14, 0x100000}}));
        SetMouseOver(id, false);
        FrameDestroy(id);
    }
    // Without the framed style the game draws no background.
    EXPECT_TRUE(Background(Button(0, 0)).empty());
}

// Walks the six check mark images, then the four of the expand box.
TEST_F(UiCtlBtnTest, CheckMarkImageFollowsStateAndExpandBoxFollowsPointer) {
    struct Case {
        bool enabled, on, pushed;
        uint32_t image;
    };
    const Case cases[] = {
        {true, false, false, 0}, {true, false, true, 1},  {true, true, false, 2},
        {true, true, true, 3},   {false, true, false, 4}, {false, false, false, 5},
    };
    const Rect2f rect{0, 0, 18, 18};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.on << c.pushed);
        const uint32_t id = Button(0, CTLBTN_STYLE_CHECKBOX);
        SetOn(id, c.on);
        // The press has no release after it, so the button is still held when the mark is asked
        // for. It comes before FrameEnable, while the new button is still enabled.
        if (c.pushed) {
            FrameMsgMouse press{0, 0, 5, 5, 1, FRAME_MOUSE_LEFT, 0};
            Deliver(id, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        }
        FrameEnable(id, c.enabled);
        s_images.clear();
        // Element 1 is the mark.
        FrameBuildElement(id, 1, 0, rect, 4, nullptr);
        EXPECT_EQ(s_images, std::vector<uint32_t>{c.image});
        FrameDestroy(id);
    }
    const uint32_t expand = Ctl(ExpandProc, 0, 0, 0, 16, 16, nullptr, 9);
    struct Box {
        bool on, over;
        uint32_t image;
    };
    // One frame goes through all four states, so both bits are set afresh each time and nothing
    // carries over from the previous box.
    for (const Box& b :
         {Box{false, false, 0}, Box{false, true, 1}, Box{true, false, 2}, Box{true, true, 3}}) {
        SetOn(expand, b.on);
        SetMouseOver(expand, b.over);
        s_images.clear();
        FrameBuildElement(expand, 0, 0, rect, 0, nullptr);
        EXPECT_EQ(s_images, std::vector<uint32_t>{b.image});
    }
}

TEST_F(UiCtlBtnTest, InsetsMetricsAndWidthFollowTheFlags) {
    struct Case {
        uint32_t flags;
        uint32_t styles;
        bool on;
        FrameInsets insets;
    };
    const uint32_t framed = UI_BTN_STYLE_FRAMED | CTLBTN_STYLE_CHECKBOX;
    // The down rows are the up rows plus the shift: flat 5 - 1 = 4 at the bottom and 6 + 1 = 7 at
    // the top; framed moves the sides by one as well.
    const Case cases[] = {
        {UI_BTN_FLAT, framed, false, {6, 5, 8, 6}},
        {UI_BTN_FLAT, framed, true, {6, 4, 8, 7}},
        {0, framed, false, {10, 11, 10, 9}},
        {0, framed, true, {11, 10, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.styles << " " << c.on);
        const uint32_t id = Button(c.flags, c.styles);
        SetOn(id, c.on);
        ExpectInsets(Insets(id), c.insets);
    }
    // Without the framed style the engine button's own insets stay.
    const uint32_t engine = Ctl(CtlBtnProc, 0, 0, 0, 80, 30, nullptr, ++m_code);
    ExpectInsets(Insets(Button(0, 0)), Insets(engine));
    CtlBtnMarkMetrics m{0, 0, 0};
    // Asked of a button without the framed style, as the mark's size does not depend on it.
    FrameSendMsg(Button(0, 0), CTLBTN_MSG_MARK_METRICS, nullptr, &m);
    EXPECT_EQ(m.height, 18);
    EXPECT_EQ(m.width, 18);
    EXPECT_EQ(m.gap, 4);
    // The wide flag is tested first; the minimum is the content's, inside the insets.
    auto width = [this](uint32_t flags) {
        const uint32_t id = Button(flags, 0);
        const FrameInsets in = Insets(id);
        // The measured size includes the insets, so they are taken off to get the content width
        // that the minimum applies to.
        return FrameMeasure(id, Coord2f{0, 0}).x - in.left - in.right;
    };
    // Shows that the unforced width is below 100, so the next three values really come from the
    // flags.
    EXPECT_LT(width(0), 100);
    EXPECT_EQ(width(UI_BTN_WIDE), 100);
    EXPECT_EQ(width(UI_BTN_WIDER), 120);
    EXPECT_EQ(width(UI_BTN_WIDE | UI_BTN_WIDER), 100);
}

TEST_F(UiCtlBtnTest, GlyphAndExpandVariantsChangeTheLook) {
    const uint32_t glyph = Ctl(GlyphProc, CTLBTN_STYLE_CHECKBOX, 0, 0, 32, 32, nullptr, 1);
    // The idle glyph has no background at all; the pointer alone brings one.
    EXPECT_TRUE(Background(glyph).empty());
    SetMouseOver(glyph, true);
    EXPECT_EQ(Background(glyph), (std::vector<Art>{{134696, Rect2f{0, 0, 80, 30}, 0}}));
    ExpectInsets(Insets(glyph), FrameInsets{10, 10, 10, 10});
    CtlBtnMarkMetrics m{0, 0, 0};
    FrameSendMsg(glyph, CTLBTN_MSG_MARK_METRICS, nullptr, &m);
    EXPECT_EQ(m.height, 32);
    EXPECT_EQ(m.width, 32);
    EXPECT_EQ(m.gap, 8);
    // The on mark is the right half of the top of its art, on layer 4 whatever layer is asked.
    const Rect2f mark{2, 2, 30, 30};
    // Off goes first and must record nothing.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        SetOn(glyph, on);
        s_art.clear();
        FrameBuildElement(glyph, 1, 0, mark, 0, nullptr);
        // The fields after the rect are layer 4, no tint, operation 7, flags 0, then the part:
        // offset (32, 0), size 32 x 32. The request named layer 0.
        const std::vector<Art> want =
            on ? std::vector<Art>{{157942, mark, 4, 0, 7, 0, {32, 0, 32, 32}}} : std::vector<Art>{};
        EXPECT_EQ(s_art, want);
    }

    const uint32_t expand = Ctl(ExpandProc, 0, 0, 0, 16, 16, nullptr, 2);
    // Created with no styles; the bits were added while the class answered the base query.
    EXPECT_EQ(FrameTestStyles(expand, 0x18000), 0x18000u);
    ExpectInsets(Insets(expand), FrameInsets{0, 0, 0, 0});
    // Its box is an image of its own list, not the button's art.
    EXPECT_TRUE(Background(expand).empty());
}

// A single drawn text shows that the skin's caption replaces the engine's instead of being added
// to it.
TEST_F(UiCtlBtnTest, CaptionIsDrawnOnceInTheGamesColours) {
    const uint32_t id = Button(0, 0);
    CtlBtnSetText(id, u"OK");
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        FrameEnable(id, enabled);
        const std::vector<ctltest::CtlDrawn> drawn = Draw(id, 1u << FRAME_TEXT_LAYER, 80, 30);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].text, u"OK");
        EXPECT_EQ(drawn[0].color, enabled ? 0xFFFFFFFFu : 0xFFA0A0A0u);
        // The caption's font flag must reach the text call whether the button is enabled or not.
        EXPECT_TRUE(drawn[0].effects & 0x40);
    }
}

// Follows one toggle through value, highlight, clicks and a direct set. The steps build on each
// other, so their order matters.
TEST_F(UiCtlBtnTest, ToggleFlipsOnClickAndAsksItsSkinForElements) {
    const uint32_t id = Ctl(UiCtlToggleProc, 0, 0, 0, 24, 24, nullptr, 5);
    // Added on top of the toggle, so the toggle's element requests reach the recorder first.
    FrameAddClass(id, ElementSkinProc, 0);
    // The value travels in the pointer itself, not behind it.
    FrameSendMsg(id, UI_TOGGLE_MSG_SET_VALUE, reinterpret_cast<void*>(uintptr_t(9)), nullptr);
    // Redraws the layers named by the mask, one bit for each layer, and returns what was asked
    // for.
    auto elements = [id](uint32_t mask) {
        s_elements.clear();
        Draw(id, mask, 24, 24);
        return s_elements;
    };
    // While off: background 2 on layer 0 and icon 5 on layer 1. Just the icon gets the value 9.
    EXPECT_EQ(elements(0x7), (std::vector<Element>{{2, 0, 0}, {5, 9, 1}}));
    // Highlighted while off: the highlight element too.
    FrameSendMsg(id, UI_TOGGLE_MSG_SET_HIGHLIGHT, &s_btnFlags, nullptr);
    // Mask 0x4 is layer 2 alone, where the highlight goes.
    EXPECT_EQ(elements(0x4), (std::vector<Element>{{3, 0, 2}}));
    // A click of the first button turns it on and tells the parent; another turns it off.
    ctltest::s_ctlNotes.clear();
    FrameMsgMouse mouse{0, 0, 5, 5, 1, FRAME_MOUSE_LEFT, 0};
    // Two presses, so the toggle ends up off again.
    for (int i = 0; i < 2; ++i)
        Deliver(id, FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    // A press of another button must leave no note, which the list of exactly two below confirms.
    mouse.button = 1;
    Deliver(id, FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_EQ(ctltest::s_ctlNotes,
              (std::vector<ctltest::CtlNote>{{5, UI_TOGGLE_NOTIFY_ON, 0, 0},
                                             {5, UI_TOGGLE_NOTIFY_OFF, 0, 0}}));
    FrameSendMsg(id, UI_TOGGLE_MSG_SET_ON, &s_btnFlags, nullptr);
    // The highlight is still set from above, yet element 3 is not asked for while the toggle is
    // on.
    EXPECT_EQ(elements(0x7), (std::vector<Element>{{1, 0, 0}, {4, 9, 1}}));
    // Setting what is already set redraws nothing.
    s_invalidations = 0;
    FrameSendMsg(id, UI_TOGGLE_MSG_SET_ON, &s_btnFlags, nullptr);
    FrameSendMsg(id, UI_TOGGLE_MSG_SET_VALUE, reinterpret_cast<void*>(uintptr_t(9)), nullptr);
    // Both messages repeat the current state, on and 9, so neither may cause a redraw.
    EXPECT_EQ(s_invalidations, 0);
}

TEST_F(UiCtlBtnTest, PassiveToggleDrawsNoBackgroundAndMeasuresASquare) {
    const uint32_t id = Ctl(UiCtlToggleProc, UI_TOGGLE_STYLE_PASSIVE, 0, 0, 24, 24, nullptr, 5);
    FrameAddClass(id, ElementSkinProc, 0);
    s_elements.clear();
    Draw(id, 0x7, 24, 24);
    // With the same mask as for the ordinary toggle, only the off icon is left; its value is 0 as
    // none was set.
    EXPECT_EQ(s_elements, (std::vector<Element>{{5, 0, 1}}));
    struct Case {
        float w, h, side;
    };
    // The side is the smallest of width, height and 24: 10 x 30 gives 10 and 30 x 12 gives 12. A
    // zero offer counts as no limit and gives 24.
    for (const Case& c : {Case{100, 100, 24}, Case{10, 30, 10}, Case{30, 12, 12}, Case{0, 0, 24}}) {
        // Starts at a size the toggle would not give, so an answer that writes nothing is caught.
        Coord2f size{-1, -1};
        FrameMsgMeasure m{c.w, c.h, &size};
        Deliver(id, FRAME_MSG_MEASURE, &m, nullptr);
        EXPECT_EQ(size, (Coord2f{c.side, c.side}));
    }
}

TEST_F(UiCtlBtnTest, TextSkinsSetTheirLookOnCreation) {
    const uint32_t banner = Ctl(UiCtlBannerTextProc, 0, 0, 0, 200, 32, u"Title", 1);
    EXPECT_EQ(FrameGetTextStyle(banner), 8u);
    ExpectInsets(Insets(banner), FrameInsets{12, 8, 12, 8});
    // The content is what the insets leave of 200 x 32: 200 - 12 - 12 = 176 and 32 - 8 - 8 = 16.
    EXPECT_EQ(DrawArt(banner, 0x4, 176, 16),
              (std::vector<Art>{{164469, Rect2f{0, 0, 176, 16}, 2}}));
    const std::vector<ctltest::CtlDrawn> bannerText = Draw(banner, 1u << FRAME_TEXT_LAYER, 176, 16);
    ASSERT_EQ(bannerText.size(), 1u);
    EXPECT_EQ(bannerText[0].color, 0xFFFFFFFFu);

    const uint32_t fx = Ctl(UiCtlTextFxProc, 0, 0, 40, 200, 32, u"Fx", 2);
    // The same text and size without the skin, so a difference in effects comes from the skin.
    const uint32_t plain = Ctl(CtlTextProc, 0, 0, 80, 200, 32, u"Fx", 3);
    const std::vector<ctltest::CtlDrawn> fxText = Draw(fx, 1u << FRAME_TEXT_LAYER, 200, 32);
    const std::vector<ctltest::CtlDrawn> plainText = Draw(plain, 1u << FRAME_TEXT_LAYER, 200, 32);
    ASSERT_EQ(fxText.size(), 1u);
    ASSERT_EQ(plainText.size(), 1u);
    EXPECT_NE(fxText[0].effects, plainText[0].effects);

    const uint32_t label = Ctl(UiCtlLabelProc, 0, 0, 120, 200, 32, u"Label", 4);
    EXPECT_EQ(FrameGetTextStyle(label), 8u);
    ExpectInsets(Insets(label), FrameInsets{0, 0, 0, 0});
    // With this style the label pads itself above and below by half its text height; without it
    // the insets are zero.
    const uint32_t padded = Ctl(UiCtlLabelProc, 0x20000, 0, 160, 200, 32, u"Label", 5);
    const float half = FrameGetTextHeight(padded) / 2;
    // A zero height would make the padded case look like the plain one.
    EXPECT_GT(half, 0);
    ExpectInsets(Insets(padded), FrameInsets{0, half, 0, half});
}

// The rows with two flags show which one wins: art 3 over art 4, and the inset look over art 2.
// Faded changes just the tint, for the overlay as well.
TEST_F(UiCtlBtnTest, BorderArtAndInsetsFollowTheClassFlags) {
    struct Case {
        uint32_t flags;
        uint32_t mask;
        std::vector<Art> art;
        FrameInsets insets;
    };
    const Rect2f r{0, 0, 100, 50};
    const Case cases[] = {
        {0, 0x1, {{134698, r, 0}}, {6, 4, 6, 4}},
        {UI_BORDER_ART_2, 0x1, {{134696, r, 0}}, {6, 4, 6, 4}},
        {UI_BORDER_ART_3 | UI_BORDER_ART_4, 0x1, {{134697, r, 0}}, {6, 4, 6, 4}},
        {UI_BORDER_ART_4, 0x1, {{191395, r, 0}}, {6, 4, 6, 4}},
        {UI_BORDER_INSET | UI_BORDER_ART_2, 0x1, {{156340, r, 0, 0, 4}}, {4, 9, 4, 10}},
        {UI_BORDER_INSET | UI_BORDER_FADED, 0x1, {{156340, r, 0, 0x80FFFFFF, 4}}, {4, 9, 4, 10}},
        {UI_BORDER_FADED, 0x1, {{134698, r, 0, 0x80FFFFFF}}, {6, 4, 6, 4}},
        {UI_BORDER_OVERLAY, 0x200, {{144524, r, 9}}, {0, 0, 0, 0}},
        {UI_BORDER_OVERLAY | UI_BORDER_FADED, 0x200, {{144524, r, 9, 0x80FFFFFF}}, {0, 0, 0, 0}},
        {UI_BORDER_OVERLAY, 0x1, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const uint32_t id = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 100, 50, nullptr, ++m_code);
        // The border is added over an ordinary parent frame, the way windows push it on their own,
        // with its flags given per frame.
        FrameAddClass(id, UiCtlBorderProc, c.flags);
        // Mask 0x200 is layer 9, where the overlay goes; the last row asks it for layer 0 and
        // expects nothing.
        EXPECT_EQ(DrawArt(id, c.mask, 100, 50), c.art);
        ExpectInsets(Insets(id), c.insets);
        FrameDestroy(id);
    }
}
