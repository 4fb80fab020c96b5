/*
 * Draws a dialog window and answers its messages according to its class flags. UiCtlDlgProc hands
 * drawing to UpdateContent, client margins to Insets and mouse positions to HitTest; messages it
 * doesn't answer itself go on to the base procedure. Flags and fill colour come in with each
 * message header, so the only state kept here is the close button's image list, shared by the
 * windows of the class from class init to class term. In the rectangles y grows upwards, so y1 is
 * the top edge.
 */
#include "ui/controls/uictldlg.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/framenonclient.h"
#include "gr/prim.h"
#include "pref/pref.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlclose.h"

namespace {
namespace uictldlg {

constexpr uint32_t ART_TITLE = 134731;
constexpr uint32_t ART_BODY = 134712;
constexpr uint32_t ART_BODY_FILLED = 158484;
constexpr uint32_t ART_BODY_SIZE_XY = 134711;
constexpr uint32_t ART_BODY_SIZE_Y = 293021;
constexpr uint32_t ART_BODY_SIZE_X = 293020;
constexpr uint32_t ART_PLAIN = 134710;

constexpr unsigned LAYER_FILL = 0;
constexpr unsigned LAYER_ART = 1;
constexpr unsigned LAYER_CLOSE = 2;
constexpr unsigned LAYER_TITLE = 3;

// Bit n selects layer n, so each mask must change together with its LAYER_ constant.
constexpr uint32_t MASK_FILL = 0x1;
constexpr uint32_t MASK_ART = 0x2;
constexpr uint32_t MASK_CLOSE = 0x4;
constexpr uint32_t MASK_TITLE = 0x8;

constexpr uint32_t TINT_COLOR = 0x50FFFFFF;
constexpr uint32_t TITLE_COLOR = 0xFFDCDCDC;
constexpr uint32_t TITLE_STYLE = 20;
constexpr uint32_t TITLE_LAYOUT = 1;
constexpr uint32_t TITLE_FONT_FLAGS = 64;
constexpr unsigned TITLE_CHARS = 64; // with the terminator
constexpr float TITLE_HEIGHT = 32;

struct DlgState {
    HFrameImageList closeImages = nullptr;
};
DlgState s_dlg;

// Ask this instead of testing UI_DLG_TITLE: a window with only a size flag also gets the title
// strip, the caption hit area and the taller top inset.
bool HasTitle(uint32_t flags) {
    return flags & (UI_DLG_TITLE | UI_DLG_SIZE_X | UI_DLG_SIZE_Y);
}

// The close button's offset from the top-right corner.
Coord2f CloseOffset(uint32_t flags) {
    // BuildClose and HitTest both build their 16 x 16 square from this offset, which keeps the
    // drawn button and its click area together. Without a title bar the square reaches 2 above the
    // top of the outer rect.
    return HasTitle(flags) ? Coord2f{-8, -2} : Coord2f{-10, 2};
}

uint32_t BodyArt(uint32_t flags, uint32_t fill) {
    const bool x = flags & UI_DLG_SIZE_X;
    const bool y = flags & UI_DLG_SIZE_Y;
    if (!x && !y)
        return ART_BODY;
    // Only the alpha byte counts: 0xFF102030 selects the filled art, 0x00102030 does not. The
    // filled art is the same whichever size flags are set.
    if (fill >> 24)
        return ART_BODY_FILLED;
    if (x && y)
        return ART_BODY_SIZE_XY;
    return y ? ART_BODY_SIZE_Y : ART_BODY_SIZE_X;
}

void BuildFill(uint32_t frameId, const Rect2f& rect, uint32_t fill) {
    HANDLE material = GrMaterialCreateSolidColorEx(&fill, 0x3E0, 0);
    if (!material)
        return;
    FrameSetLayerModel(frameId, rect, material, Coord2f{1, 1}, Coord2f{0, 0}, LAYER_FILL, nullptr);
    // Closes the handle created above once the layer has been given the material.
    HandleClose(material);
}

void BuildTitle(uint32_t frameId, const Rect2f& r, uint32_t flags) {
    const char16_t* title = FrameGetTitle(frameId);
    const char16_t* label = FrameGetHotkeyLabel(frameId);
    char16_t text[TITLE_CHARS];
    // Both branches cut the text to 63 characters plus the terminator. A title of 58 characters
    // with the label Ctrl+B therefore ends in "  [Ct", without its closing bracket.
    if (*label)
        StrPrintf(text, TITLE_CHARS, u"%s  [%s]", title, label);
    else
        StrCopy(text, title, TITLE_CHARS);
    // With a close button the text stops 12 earlier. In a window 200 wide it ends at 172, 4 short
    // of the button's left edge at 176.
    const float right = r.x1 - 16 - ((flags & UI_DLG_CLOSE) ? 12 : 0);
    const Rect2f rect{r.x0 + 16, r.y1 - 20, right, r.y1};
    CtlTextLayerText(frameId, text, StrLen(text), rect, TITLE_LAYOUT, TITLE_STYLE, TITLE_FONT_FLAGS,
                     TITLE_COLOR, nullptr, nullptr, LAYER_TITLE);
}

void BuildClose(uint32_t frameId, const Rect2f& r, uint32_t flags) {
    if (!s_dlg.closeImages)
        return;
    const Coord2f d = CloseOffset(flags);
    const Rect2f rect{r.x1 + d.x - 16, r.y1 + d.y - 16, r.x1 + d.x, r.y1 + d.y};
    FrameSetLayerImage(frameId, rect, s_dlg.closeImages, UiCtlCloseImage(frameId), LAYER_CLOSE,
                       nullptr);
}

void UpdateContent(const FrameMsgHdr* hdr, const FrameUpdateContentParams& p) {
    const uint32_t frameId = hdr->frameId;
    const uint32_t flags = hdr->flags;
    const uint32_t fill = uint32_t(*hdr->param);
    const uint32_t mask = p.layerMask;
    const Rect2f& r = p.outerRect;
    // The art overhangs the outer rect. For a 200 x 100 window it spans -3, -5 to 203, 112, the
    // title strip takes y 80 to 112 and the body the part below.
    const Rect2f a{r.x0 - 3, r.y0 - 5, r.x1 + 3, r.y1 + 12};
    if (HasTitle(flags)) {
        if (mask & MASK_ART)
            UiCtlArtGrid(frameId, Rect2f{a.x0, a.y1 - TITLE_HEIGHT, a.x1, a.y1}, ART_TITLE,
                         Coord2u{128, 32}, UI_ART_TEX, LAYER_ART);
        const Rect2f body{a.x0, a.y0, a.x1, a.y1 - TITLE_HEIGHT};
        // A fill is drawn only under a title strip and only with non-zero alpha. It lies inside
        // the body art: x 7 to 193 and y 9 to 80 in a 200 x 100 window.
        if ((mask & MASK_FILL) && (fill >> 24))
            BuildFill(frameId, Rect2f{body.x0 + 10, body.y0 + 14, body.x1 - 10, body.y1}, fill);
        if (mask & MASK_ART)
            UiCtlArtGrid(frameId, body, BodyArt(flags, fill), Coord2u{128, 128}, UI_ART_TEX,
                         LAYER_ART);
    } else if ((mask & MASK_ART) && (flags & UI_DLG_TINT)) {
        // Reached only without a title strip, so UI_DLG_TINT has no effect on a window that has
        // one.
        UiCtlArtGridTinted(frameId, a, ART_PLAIN, Coord2u{128, 128}, UI_ART_TEX, LAYER_ART,
                           TINT_COLOR);
    } else if (mask & MASK_ART) {
        UiCtlArtGrid(frameId, a, ART_PLAIN, Coord2u{128, 128}, UI_ART_TEX, LAYER_ART);
    }
    if ((mask & MASK_TITLE) && HasTitle(flags))
        BuildTitle(frameId, r, flags);
    if ((mask & MASK_CLOSE) && (flags & UI_DLG_CLOSE))
        BuildClose(frameId, r, flags);
}

FrameInsets Insets(uint32_t flags) {
    // The order is left, bottom, right, top. A plain window gets 14, 16, 14, 10, and a title
    // raises the top to 30. A close button without a title sets the top to 16 outright, tight or
    // not.
    FrameInsets in{9, 10, 9, 3};
    if (!(flags & UI_DLG_TIGHT))
        in = FrameInsets{in.left + 5, in.bottom + 6, in.right + 5, in.top + 7};
    if (HasTitle(flags))
        in.top += 20;
    else if (flags & UI_DLG_CLOSE)
        in.top = 16;
    return in;
}

// Writes *hit.result only on a match, so a point outside these areas keeps the value it came with.
// The close button must be tested before the caption, because with a title bar it lies inside the
// caption strip.
void HitTest(uint32_t flags, const FrameMsgHitTest& hit) {
    const float x = hit.point.x, y = hit.point.y;
    const float w = hit.size.x, h = hit.size.y;
    const bool sizeX = flags & UI_DLG_SIZE_X;
    const bool sizeY = flags & UI_DLG_SIZE_Y;
    // The grip is the lower right corner, 28 wide and 24 high. Lower bounds are inclusive and
    // upper bounds exclusive: in a window 200 wide, x 172 hits and 171.5 does not.
    if ((sizeX || sizeY) && x >= w - 28 && x < w && y >= 0 && y < 24) {
        *hit.result = int(sizeX && sizeY ? FRAME_ELEMENT_BOTTOM_RIGHT
                          : sizeX        ? FRAME_ELEMENT_RIGHT
                                         : FRAME_ELEMENT_BOTTOM);
        return;
    }
    const Coord2f d = CloseOffset(flags);
    if ((flags & UI_DLG_CLOSE) && x >= w + d.x - 16 && x < w + d.x && y >= h + d.y - 16 &&
        y < h + d.y) {
        *hit.result = int(FRAME_ELEMENT_CLOSE);
        return;
    }
    if (HasTitle(flags) && x >= 0 && x < w && y >= h - 20 && y < h)
        *hit.result = int(FRAME_ELEMENT_CAPTION);
}

} // namespace uictldlg
} // namespace

// Works out the hotkey afresh from the flags and the stored preference, so it can be called again
// whenever either may have changed.
void UiCtlDlgUpdateHotkey(uint32_t frameId, uint32_t classFlags) {
    if ((classFlags & UI_DLG_CLOSE) && !(classFlags & UI_DLG_NO_ESCAPE) &&
        !PrefGetFlag(UI_PREF_FLAG_NO_ESCAPE_CLOSE))
        FrameRegisterHotkey(frameId, UI_KEY_ESCAPE, 0);
    else
        FrameUnregisterHotkey(frameId, UI_KEY_ESCAPE, 0);
}

int UiCtlDlgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictldlg;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The list must not exist yet, or the assignment below would lose the earlier handle.
        ASSERTMSG(!s_dlg.closeImages, "!s_closeImageList");
        s_dlg.closeImages = UiCtlCloseImageListCreate();
        break;
    case FRAME_MSG_CLASS_TERM:
        s_dlg.closeImages = HandleCloseSafe(s_dlg.closeImages);
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        UpdateContent(hdr, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_CREATE:
        UiCtlDlgUpdateHotkey(frameId, hdr->flags);
        // Needed for the case below that renews the Escape hotkey when the preference changes
        // while the window is open.
        FrameRegisterMsg(frameId, UI_MSG_PREF_FLAG_CHANGED);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = Insets(hdr->flags);
        return 0;
    case FRAME_MSG_HIT_TEST:
        HitTest(hdr->flags, *static_cast<const FrameMsgHitTest*>(p1));
        return 0;
    case FRAME_MSG_KEY_DOWN:
        // Neither the flags nor the preference are checked here; they are applied when the hotkey
        // is registered or removed.
        if (static_cast<const FrameMsgKey*>(p1)->key == UI_KEY_ESCAPE)
            FrameClose(frameId);
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        UiCtlCloseStateChanged(frameId, p1, MASK_CLOSE);
        break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END:
        if (!(hdr->flags & UI_DLG_NO_PLACEMENT_MSG)) {
            // The record lives on the stack, so a listener must copy the frame id while it handles
            // the broadcast.
            UiMsgWindowPlaced placed = {.frame = frameId};
            FrameBroadcastMsg(UI_MSG_WINDOW_PLACED, &placed, nullptr);
        }
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (static_cast<const PrefChangeMsg*>(p1)->pref == UI_PREF_FLAG_NO_ESCAPE_CLOSE)
            UiCtlDlgUpdateHotkey(frameId, hdr->flags);
        break;
    case UI_DLG_MSG_SET_FILL:
        UiCtlSetFillColor(hdr, p1);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
