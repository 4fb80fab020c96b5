/*
 * Skins selectable text items through chained frame procs: each answers the messages it changes
 * and forwards the others with FrameCallBaseProc. UiCtlSelectTextProc sits on
 * CtlTextSelectableProc and answers its draw requests with game colours and art. UiCtlImeItemProc
 * sits on UiCtlSelectTextProc and alters only the number request. No state is kept here: enabled,
 * selected, selectable and hover are asked of the frame at each draw.
 */
#include "ui/controls/uictlseltext.h"

#include "controls/ctlseltext.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/root/uiart.h"

namespace {
namespace uictlseltext {

constexpr uint32_t TEXT_LAYOUT = 16;
constexpr uint32_t NUMBER_LAYOUT = 17;
constexpr uint32_t FONT_FLAGS = 0x4;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t COLOR_TEXT_DIM = 0xFFA0A0A0;
constexpr uint32_t COLOR_TEXT_SELECTED = 0xFFFFEAB8;
constexpr unsigned SELECTION_LAYER = 5;
constexpr uint32_t SELECTION_LAYER_MASK = 1u << SELECTION_LAYER;
constexpr uint32_t NUMBER_CENTRED = 0x1;

// The answer starts as false, so a frame that writes nothing counts as a no.
bool AskBool(uint32_t frameId, uint32_t msgId) {
    bool value = false;
    FrameSendMsg(frameId, msgId, nullptr, &value);
    return value;
}

// Disabled wins over selected: an item that is both is drawn dim.
uint32_t TextColor(uint32_t frameId) {
    if (!FrameIsEnabled(frameId))
        return COLOR_TEXT_DIM;
    return AskBool(frameId, CTL_TEXTSELECTABLE_MSG_GET_SELECTED) ? COLOR_TEXT_SELECTED
                                                                 : COLOR_TEXT;
}

// FONT_FLAGS is added to the request's own word2, so flags the caller set are kept.
void DrawText(uint32_t frameId, uint32_t msgId, const FrameMsgText& t) {
    const uint32_t layout =
        msgId == CTL_TEXTSELECTABLE_MSG_DRAW_TEXT ? TEXT_LAYOUT : NUMBER_LAYOUT;
    CtlTextLayerText(frameId, t.text, t.value, t.rect, layout, CTL_TEXT_STYLE_FRAME,
                     t.word2 | FONT_FLAGS, TextColor(frameId), nullptr,
                     static_cast<CArray<FrameModel*>*>(t.data), FRAME_TEXT_LAYER);
}

// Draws on layer 5 alone, so a mask without bit 0x20 ends here.
void DrawBackground(uint32_t frameId, const FrameUpdateContentParams& p) {
    if (!(p.layerMask & SELECTION_LAYER_MASK))
        return;
    const bool selected = AskBool(frameId, CTL_TEXTSELECTABLE_MSG_GET_SELECTED);
    // Hovering shows only on an item that can be selected.
    const bool hot =
        AskBool(frameId, CTL_TEXTSELECTABLE_MSG_GET_SELECTABLE) && FrameIsMouseOver(frameId);
    UiArtSetSelectionFrame(frameId, p.clientRect, SELECTION_LAYER, selected, hot, nullptr);
}

} // namespace uictlseltext
} // namespace

int UiCtlSelectTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlseltext;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextSelectableProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{1, 0, 1, 2};
        return 0;
    case CTL_TEXTSELECTABLE_MSG_DRAW_TEXT:
    case CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER:
        // A request without a record draws nothing but still counts as answered, so it never
        // reaches the base.
        if (p1)
            DrawText(hdr->frameId, hdr->msgId, *static_cast<const FrameMsgText*>(p1));
        return 1;
    case CTL_TEXTSELECTABLE_MSG_DRAW_BACKGROUND:
        if (p1)
            DrawBackground(hdr->frameId, *static_cast<const FrameUpdateContentParams*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlImeItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlseltext;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlSelectTextProc;
        return 0;
    case CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER:
        if (p1) {
            // The request arrives as const, so the extra flag goes into a local copy that lives
            // for the length of the base call.
            FrameMsgText text = *static_cast<const FrameMsgText*>(p1);
            text.word1 |= NUMBER_CENTRED;
            return FrameCallBaseProc(hdr, &text, p2);
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
