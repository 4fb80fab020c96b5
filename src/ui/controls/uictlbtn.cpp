/*
 * Answers frame messages for the game's buttons: drawing, insets, sizes and captions, with
 * unanswered messages going on to the base class. UiCtlBtnProc sits on the engine's button, and
 * the glyph, expand and page variants sit on UiCtlBtnProc, overriding just the messages in which
 * they differ. Checked and pushed state is not stored here but asked of the frame by message on
 * each use. The two image lists are shared by the buttons of a class, made at class init and
 * closed at class term.
 */
#include "ui/controls/uictlbtn.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlart.h"

namespace {
namespace uictlbtn {

constexpr uint32_t ELEMENT_BACKGROUND = 0;
constexpr uint32_t ELEMENT_MARK = 1;
constexpr uint32_t ART_OVER = 134700;
constexpr UiArtTex ART_OVER_TEX{14, 0x100000};
constexpr uint32_t ART_CHECK = 134699;
constexpr uint32_t ART_GLYPH_PUSHED = 134698;
constexpr uint32_t ART_GLYPH_OVER = 134696;
constexpr uint32_t ART_GLYPH_ON = 157942;
// The glyph's on mark goes to this layer, whatever layer the build message names.
constexpr unsigned GLYPH_ON_LAYER = 4;
constexpr uint32_t CAPTION_FONT_FLAGS = 0x40;
constexpr uint32_t CAPTION_COLOR = 0xFFFFFFFF;
constexpr uint32_t CAPTION_COLOR_DIM = 0xFFA0A0A0;

constexpr uint32_t ART_EXPAND = 193142;
constexpr uint32_t EXPAND_STYLES = 0x18000;

// Handles shared by all frames of the classes here. Null means not made, and the drawing code then
// skips the image.
struct BtnState {
    HANDLE checkImages = nullptr;
    HANDLE expandImages = nullptr;
};
BtnState s_btn;

// Sends a query whose answer comes back through p2. The value starts at 0, so a query nobody
// answers reads as "no".
uint32_t Ask(uint32_t frameId, uint32_t msgId) {
    uint32_t value = 0;
    FrameSendMsg(frameId, msgId, nullptr, &value);
    return value;
}

bool IsOn(uint32_t frameId) {
    return Ask(frameId, CTLBTN_MSG_GET_CHECKED) != 0;
}

bool IsPushed(uint32_t frameId) {
    return Ask(frameId, CTLBTN_MSG_GET_PUSHED) != 0;
}

// The background grid: flat or framed look, by state.
uint32_t BackgroundArt(uint32_t classFlags, uint32_t styles, bool enabled, bool down) {
    // Disabled is tested before down, so a checked flat button that is disabled still gets 134707.
    if (classFlags & UI_BTN_FLAT)
        return !enabled ? 134707 : down ? 134708 : 134709;
    if (!enabled)
        return 134703;
    // Either bit of the mask selects this pair. Disabled has already returned above, so these
    // styles have no disabled art of their own.
    if (styles & 0x404000)
        return down ? 195338 : 134702;
    return down ? 134704 : 134705;
}

void BuildBackground(const FrameMsgHdr* hdr, const FrameMsgBuildElement& e) {
    const uint32_t frameId = hdr->frameId;
    // A checked button looks the same as one held down; ButtonInsets is given the same condition,
    // so art and caption shift together.
    const bool down = IsOn(frameId) || IsPushed(frameId);
    const uint32_t art = BackgroundArt(hdr->flags, hdr->styles, FrameIsEnabled(frameId), down);
    UiCtlArtGrid(frameId, e.rect, art, Coord2u{32, 32}, UI_ART_TEX, e.layer);
    // Drawn after the grid on the same layer and rect, so it lies over the state's art. The
    // enabled state is not asked, so a disabled button gets it too.
    if (FrameIsMouseOver(frameId))
        UiCtlArtPlain(frameId, e.rect, ART_OVER, Coord2u{32, 32}, ART_OVER_TEX, e.layer);
}

// Draws the check mark from the shared list, or nothing when the list could not be made.
void BuildMark(uint32_t frameId, const FrameMsgBuildElement& e) {
    if (!s_btn.checkImages)
        return;
    const bool on = IsOn(frameId);
    uint32_t image;
    // Enabled images count up from state: on adds 2, pushed adds 1, so on and pushed is 3.
    // Disabled ignores pushed and runs the other way round: 4 is on, 5 is off.
    if (FrameIsEnabled(frameId))
        image = (on ? 2u : 0u) + (IsPushed(frameId) ? 1u : 0u);
    else
        image = on ? 4 : 5;
    FrameSetLayerImage(frameId, e.rect, s_btn.checkImages, image, e.layer, e.outModel);
}

void DrawCaption(uint32_t frameId, const FrameMsgText& t) {
    // Bit 0 of word3 dims the caption of an enabled button as well.
    const bool dim = !FrameIsEnabled(frameId) || (t.word3 & 1);
    CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1, CTL_TEXT_STYLE_FRAME,
                     t.word2 | CAPTION_FONT_FLAGS, dim ? CAPTION_COLOR_DIM : CAPTION_COLOR,
                     static_cast<const FrameTextParams*>(t.data),
                     reinterpret_cast<CArray<FrameModel*>*>(t.extra), FRAME_TEXT_LAYER);
}

void AddInsets(FrameInsets* in, const FrameInsets& add) {
    in->left += add.left;
    in->bottom += add.bottom;
    in->right += add.right;
    in->top += add.top;
}

// Order is left, bottom, right, top. Down moves the content without resizing it, as each pair
// keeps its sum: framed {10, 11, 10, 9} becomes {11, 10, 9, 10}, one unit right and one down. The
// flat look moves down only, {6, 5, 8, 6} to {6, 4, 8, 7}.
FrameInsets ButtonInsets(uint32_t classFlags, bool down) {
    const bool flat = classFlags & UI_BTN_FLAT;
    FrameInsets in = flat ? FrameInsets{6, 5, 8, 6} : FrameInsets{10, 11, 10, 9};
    if (down)
        AddInsets(&in, flat ? FrameInsets{0, -1, 0, 1} : FrameInsets{1, -1, -1, 1});
    return in;
}

// Height comes before width here, unlike in a Coord2f.
void SetMetrics(void* p2, float height, float width, float gap) {
    *static_cast<CtlBtnMarkMetrics*>(p2) = CtlBtnMarkMetrics{height, width, gap};
}

} // namespace uictlbtn
} // namespace

int UiCtlBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlbtn;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // A second init without a term between would overwrite the handle and leak the first list.
        ASSERTMSG(!s_btn.checkImages, "!s_btnCheckImageList");
        // Six images of 21 x 21, one for each index BuildMark can pick; 6 * 21 = 126 fits the
        // art's width of 128.
        s_btn.checkImages =
            UiCtlArtImageList(17, 7, 18, Coord2u{21, 21}, Coord2u{128, 32}, ART_CHECK, 6);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        // The result is stored back, and the assertion at the next class init relies on it being
        // null.
        s_btn.checkImages = HandleCloseSafe(s_btn.checkImages);
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        // The elements drawn here are answered: the engine's plain default would cover them.
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // Without the framed style the background falls through to the engine's button.
        if (e.element == ELEMENT_BACKGROUND && (hdr->styles & UI_BTN_STYLE_FRAMED)) {
            BuildBackground(hdr, e);
            return 1;
        }
        // Answered even when BuildMark had no list to draw from, so the engine's mark does not
        // appear instead.
        if (e.element == ELEMENT_MARK) {
            BuildMark(frameId, e);
            return 1;
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        // The framed look's insets replace the engine's plain ones.
        if (!(hdr->styles & UI_BTN_STYLE_FRAMED))
            break;
        *static_cast<FrameInsets*>(p2) =
            ButtonInsets(hdr->flags, IsOn(frameId) || IsPushed(frameId));
        return 0;
    case FRAME_MSG_MEASURE: {
        // The base must measure first, because the minimum widths below raise the size it wrote.
        // The height stays as the base left it.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        Coord2f* size = static_cast<const FrameMsgMeasure*>(p1)->result;
        // The smaller minimum is tested first, so a button with both flags gets 100, not 120.
        if (hdr->flags & UI_BTN_WIDE)
            size->x = MathMax(size->x, 100);
        else if (hdr->flags & UI_BTN_WIDER)
            size->x = MathMax(size->x, 120);
        return result;
    }
    case CTLBTN_MSG_DRAW_CAPTION:
        DrawCaption(frameId, *static_cast<const FrameMsgText*>(p1));
        return 1;
    case CTLBTN_MSG_MARK_METRICS:
        SetMetrics(p2, 18, 18, 4);
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlBtnGlyphProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlbtn;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnProc;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // Unlike the game button this does not look at the framed style. An idle glyph draws
        // nothing yet still answers 1, which keeps the base's grid away.
        if (e.element == ELEMENT_BACKGROUND) {
            // Pushed wins over the pointer, which is normally over the button while it is held.
            // Being checked plays no part here; the mark shows that.
            if (IsPushed(frameId))
                UiCtlArtGrid(frameId, e.rect, ART_GLYPH_PUSHED, Coord2u{32, 32}, UI_ART_TEX,
                             e.layer);
            else if (FrameIsMouseOver(frameId))
                UiCtlArtGrid(frameId, e.rect, ART_GLYPH_OVER, Coord2u{32, 32}, UI_ART_TEX, e.layer);
            return 1;
        }
        if (e.element == ELEMENT_MARK) {
            // The art's top right quarter: a 32 x 32 piece at (32, 0) of 64 x 64. Off draws
            // nothing.
            if (IsOn(frameId))
                UiCtlArtPart(frameId, e.rect, ART_GLYPH_ON, Coord2u{64, 64}, Coord2u{32, 0},
                             Coord2u{32, 32}, UI_ART_TEX, GLYPH_ON_LAYER);
            return 1;
        }
        break;
    }
    // Pushed moves the content 2 right and 2 down; the sums stay 20 both ways, so its size does
    // not change.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) =
            IsPushed(frameId) ? FrameInsets{12, 8, 8, 12} : FrameInsets{10, 10, 10, 10};
        return 0;
    case CTLBTN_MSG_MARK_METRICS:
        SetMetrics(p2, 32, 32, 8);
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlbtn;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* query = static_cast<FrameBaseQuery*>(p1);
        query->baseProc = UiCtlBtnProc;
        *query->styles |= EXPAND_STYLES;
        return 0;
    }
    case FRAME_MSG_CLASS_INIT:
        ASSERTMSG(!s_btn.expandImages, "!s_expandImageList");
        s_btn.expandImages =
            UiCtlArtImageList(17, 7, 26, Coord2u{16, 16}, Coord2u{32, 32}, ART_EXPAND, 4);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_btn.expandImages = HandleCloseSafe(s_btn.expandImages);
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // The other elements, the mark among them, are left to the game button.
        if (e.element != 0)
            break;
        if (s_btn.expandImages) {
            const bool on = IsOn(frameId);
            const bool over = FrameIsMouseOver(frameId);
            // On selects the second pair and the pointer the second of each pair, so on with the
            // pointer over it is 3.
            const uint32_t image = on ? (over ? 3 : 2) : (over ? 1 : 0);
            FrameSetLayerImage(frameId, e.rect, s_btn.expandImages, image, e.layer, e.outModel);
        }
        return 1;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---- Page buttons ----

namespace uipagebtn {

// Shared body of the page buttons. It answers the base class query alone; drawing and input come
// from the game button it names as base.
template <uint32_t Styles, uint32_t Caption>
int PageButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS && p1) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        *q->styles |= Styles | UI_BTN_STYLE_FRAMED;
        // The coded caption travels as the base's creation parameter, as if the button had been
        // created with that text. The cast is needed just because the parameter is not const.
        q->baseCreateParam = const_cast<char16_t*>(TextEncodeId(Caption));
        q->baseProc = UiCtlBtnProc;
        // No class flags: the framed look rather than the flat one, and no minimum width.
        q->baseFlags = 0;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace uipagebtn

int PageBtnCancelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uipagebtn::PageButtonProc<CTLBTN_STYLE_CANCEL, PAGE_BTN_TEXT_CANCEL>(hdr, p1, p2);
}
int PageBtnNextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uipagebtn::PageButtonProc<CTLBTN_STYLE_DEFAULT, PAGE_BTN_TEXT_NEXT>(hdr, p1, p2);
}
int PageBtnPrevProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Shares the cancel button's key style and differs from it in the caption.
    return uipagebtn::PageButtonProc<CTLBTN_STYLE_CANCEL, PAGE_BTN_TEXT_PREV>(hdr, p1, p2);
}
int StoreBtnCheckoutNextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uipagebtn::PageButtonProc<CTLBTN_STYLE_DEFAULT, PAGE_BTN_TEXT_CHECKOUT_NEXT>(hdr, p1,
                                                                                        p2);
}
