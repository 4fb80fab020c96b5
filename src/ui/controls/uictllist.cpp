/*
 * Gives the engine's list, drop-down list and popup box their game look by answering a few
 * messages and handing the rest to the base class through FrameCallBaseProc. The classes form a
 * chain: UiCtlDropListProc answers the popup skin message with UiCtlDropBoxProc, whose base is
 * UiCtlListProc, whose base is CtlListProc. The opened box therefore has its own border and insets
 * but takes row and text drawing from the skinned list. No state is kept here; open, enabled and
 * hover are asked of the frame at each draw.
 */
#include "ui/controls/uictllist.h"

#include "controls/ctldropdown.h"
#include "controls/ctllist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlscroll.h"
#include "ui/root/uiart.h"

namespace {
namespace uictllist {

constexpr uint32_t ELEMENT_ROW = 1;
constexpr uint32_t ROW_SELECTED = 1;
constexpr uint32_t TEXT_FORMAT_FLAGS = 0x10;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t COLOR_TEXT_DIM = 0xFFA0A0A0;
constexpr uint32_t COLOR_TEXT_SELECTED = 0xFFFFEAB8;

uint32_t TextColor(uint32_t msgId) {
    switch (msgId) {
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
        return COLOR_TEXT_DIM;
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
        return COLOR_TEXT_SELECTED;
    default:
        return COLOR_TEXT;
    }
}

// The message id is passed in only to pick the colour. t.data carries the array that collects the
// text models.
void DrawText(uint32_t frameId, uint32_t msgId, const FrameMsgText& t) {
    CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1 | TEXT_FORMAT_FLAGS,
                     CTL_TEXT_STYLE_FRAME, t.word2, TextColor(msgId), nullptr,
                     static_cast<CArray<FrameModel*>*>(t.data), FRAME_TEXT_LAYER);
}

// The frame sits a little wider than the row, more so on the right where the bar is.
void DrawSelectedRow(uint32_t frameId, const FrameMsgBuildElement& e) {
    // A row of {10, 20, 110, 40} gives a frame of {7, 19, 115, 41}.
    const Rect2f r{e.rect.x0 - 3, e.rect.y0 - 1, e.rect.x1 + 5, e.rect.y1 + 1};
    UiArtSetSelectionFrame(frameId, r, e.layer, true, false, e.outModel);
}

constexpr uint32_t ART_DROP_OPEN = 134715;
constexpr uint32_t ART_DROP = 134713;
constexpr uint32_t ART_DROP_DIM = 300838;
constexpr uint32_t ART_DROP_OVER = 134700;
constexpr UiArtTex ART_DROP_OVER_TEX{14, 0x100000};
constexpr unsigned DROP_LAYER = 0;
constexpr uint32_t DROP_TEXT_FONT_FLAGS = 0x4;
constexpr uint32_t DROP_TEXT_COLOR = 0xFFFFFFFF;
constexpr uint32_t ART_DROP_BOX = 134714;

// Open is judged by whether the list child exists, so no separate flag has to be kept in step with
// opening and closing.
bool IsOpen(uint32_t frameId) {
    return FrameGetChild(frameId, CTL_DROPLIST_CODE_LIST) != 0;
}

void DrawDropBackground(uint32_t frameId, const Rect2f& r) {
    // Open is tested first and wins over the enabled state; the dim art shows only on a closed,
    // disabled box.
    const uint32_t art = IsOpen(frameId)           ? ART_DROP_OPEN
                         : FrameIsEnabled(frameId) ? ART_DROP
                                                   : ART_DROP_DIM;
    UiCtlArtGrid(frameId, r, art, Coord2u{128, 32}, UI_ART_TEX, DROP_LAYER);
    // The glow shares the layer of the box art and is added after it, 3 units in from each side:
    // {0, 0, 120, 30} gives {3, 3, 117, 27}.
    if (FrameIsMouseOver(frameId))
        UiCtlArtPlain(frameId, Rect2f{r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3}, ART_DROP_OVER,
                      Coord2u{32, 32}, ART_DROP_OVER_TEX, DROP_LAYER);
}

void DrawDropText(uint32_t frameId, const FrameMsgText& t) {
    // The drop-down has one text message instead of the list's three, so the dim colour is chosen
    // from the frame's enabled state.
    CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1 | TEXT_FORMAT_FLAGS,
                     CTL_TEXT_STYLE_FRAME, t.word2 | DROP_TEXT_FONT_FLAGS,
                     FrameIsEnabled(frameId) ? DROP_TEXT_COLOR : COLOR_TEXT_DIM, nullptr,
                     static_cast<CArray<FrameModel*>*>(t.data), FRAME_TEXT_LAYER);
}

} // namespace uictllist
} // namespace

int UiCtlListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictllist;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlListProc;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // Returning 1 for the selected row keeps the base from drawing its own selection; other
        // elements and values go on to the base.
        if (e.element == ELEMENT_ROW && e.value == ROW_SELECTED) {
            DrawSelectedRow(hdr->frameId, e);
            return 1;
        }
        break;
    }
    case CTL_LIST_MSG_GET_METRICS:
        // A caller may pass no record; the message still counts as answered.
        if (p2)
            *static_cast<CtlListMetrics*>(p2) = CtlListMetrics{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 1;
    case CTL_LIST_MSG_DRAW_TEXT:
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
        DrawText(hdr->frameId, hdr->msgId, *static_cast<const FrameMsgText*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlDropListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictllist;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDropListProc;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // Element 0 is the background. It is drawn on DROP_LAYER, whatever layer the message
        // names.
        if (e.element == 0) {
            DrawDropBackground(hdr->frameId, e.rect);
            return 1;
        }
        break;
    }
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER:
        // The box art and text colour depend on these states, so the content must be rebuilt. The
        // break lets the base handle the message too.
        FrameInvalidateContent(hdr->frameId);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{14, 9, 36, 11};
        return 0;
    case CTL_DROPLIST_MSG_POPUP_SKIN:
        // Names the class for the popup, which is how UiCtlDropBoxProc comes into use.
        if (p2)
            *static_cast<CtlDropListSkin*>(p2) = CtlDropListSkin{UiCtlDropBoxProc, 4, -4, 5, -5};
        return 1;
    case CTL_DROPLIST_MSG_DRAW_TEXT:
        DrawDropText(hdr->frameId, *static_cast<const FrameMsgText*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlDropBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictllist;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // The base is the skinned list, not CtlListProc, so rows in the popup keep the game's
        // colours and selection frame.
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlListProc;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        if (e.element == 0) {
            // Unlike the closed box, the popup's frame goes on the layer the message asks for.
            UiCtlArtGrid(hdr->frameId, e.rect, ART_DROP_BOX, Coord2u{32, 32}, UI_ART_TEX, e.layer);
            return 1;
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{4, 4, 4, 2};
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
