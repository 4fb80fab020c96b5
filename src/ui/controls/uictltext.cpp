/*
 * Supplies the frame procedures behind the game's text and border looks. The text procedures name
 * CtlTextProc as their base through TextBase, while the border procedure leaves the base-class
 * query to FrameCallBaseProc. A case that ends in `break` still passes its message to the base
 * after its own work, and a case that returns keeps the message from it. Variants are read from
 * the header on each message, so nothing is stored here between calls.
 */
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"

namespace {
namespace uictltext {

constexpr uint32_t GAME_TEXT_STYLE = 8;
constexpr uint32_t BANNER_EFFECTS = 16;
constexpr uint32_t FX_EFFECTS = 17;
constexpr uint32_t BANNER_ART = 164469;
constexpr uint32_t LABEL_STYLE_PADDED = 0x20000;

// A border grid, tinted with UI_BORDER_FADED whichever grid it is.
void BorderGrid(uint32_t frameId, uint32_t flags, const Rect2f& rect, uint32_t art, UiArtTex tex,
                unsigned layer) {
    if (flags & UI_BORDER_FADED)
        UiCtlArtGridTinted(frameId, rect, art, Coord2u{32, 32}, tex, layer, 0x80FFFFFF);
    else
        UiCtlArtGrid(frameId, rect, art, Coord2u{32, 32}, tex, layer);
}

int TextBase(void* p1) {
    static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextProc;
    return 0;
}

} // namespace uictltext
} // namespace

int UiCtlBannerTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictltext;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        return TextBase(p1);
    case FRAME_MSG_CREATE: {
        const uint32_t white = 0xFFFFFFFF;
        CtlTextSetColor(frameId, &white);
        CtlTextSetEffects(frameId, BANNER_EFFECTS);
        FrameSetTextStyle(frameId, GAME_TEXT_STYLE);
        break;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        // Bit 0x4 is 1 << 2, the mask bit of layer 2 that the grid is built on; the two numbers
        // must change together. The art covers the outer rectangle, so it also lies under the 12
        // and 8 unit insets.
        if (p.layerMask & 0x4)
            UiCtlArtGrid(frameId, p.outerRect, BANNER_ART, Coord2u{512, 32}, UI_ART_TEX, 2);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{12, 8, 12, 8};
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictltext;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        return TextBase(p1);
    case FRAME_MSG_CREATE:
        FrameSetTextStyle(frameId, GAME_TEXT_STYLE);
        break;
    case FRAME_MSG_GET_INSETS: {
        // Padding goes above and below only: a text height of 20 gives 10 at the bottom and 10 at
        // the top, with the sides at 0.
        const float pad =
            (hdr->styles & LABEL_STYLE_PADDED) ? FrameGetTextHeight(frameId) / 2 : 0.0f;
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, pad, 0, pad};
        return 0;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlTextFxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictltext;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        return TextBase(p1);
    case FRAME_MSG_CREATE:
        CtlTextSetEffects(hdr->frameId, FX_EFFECTS);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlBorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictltext;
    const uint32_t frameId = hdr->frameId;
    const uint32_t flags = hdr->flags;
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        // An overlay border lives on layer 9 (0x200 is 1 << 9) and leaves before the art choice
        // below, so the inset and art flags have no effect on it.
        if (flags & UI_BORDER_OVERLAY) {
            if (p.layerMask & 0x200)
                BorderGrid(frameId, flags, p.clientRect, 144524, UI_ART_TEX, 9);
            break;
        }
        if (!(p.layerMask & 0x1))
            break;
        // The first matching flag wins, in the order inset, 2, 3, 4. Only the inset art changes
        // the texture op, and it does so on a local copy, leaving UI_ART_TEX as it was for other
        // callers.
        uint32_t art = 134698;
        UiArtTex tex = UI_ART_TEX;
        if (flags & UI_BORDER_INSET) {
            art = 156340;
            tex.op = 4;
        } else if (flags & UI_BORDER_ART_2)
            art = 134696;
        else if (flags & UI_BORDER_ART_3)
            art = 134697;
        else if (flags & UI_BORDER_ART_4)
            art = 191395;
        BorderGrid(frameId, flags, p.outerRect, art, tex, 0);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        // An overlay takes no room of its own: the base procedure answers, so the frame it is
        // added to keeps its insets.
        if (flags & UI_BORDER_OVERLAY)
            break;
        *static_cast<FrameInsets*>(p2) =
            (flags & UI_BORDER_INSET) ? FrameInsets{4, 9, 4, 10} : FrameInsets{6, 4, 6, 4};
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
