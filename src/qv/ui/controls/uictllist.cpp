/*
 * Gives the engine's list control the game's look. CtlListProc stays the base class, while this
 * procedure supplies the metrics, draws row text in a colour for its state and frames the selected
 * row. Those messages return 1 without reaching the base; the rest are passed on to it.
 */
#include "qv/ui/controls/uictllist.h"

#include "engine/controls/ctllist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameapi.h"
#include "qv/ui/controls/uictlscroll.h"
#include "qv/ui/uiart.h"

namespace {
namespace uictllist {

constexpr uint32_t ELEMENT_SELECTED_ROW = 1;
constexpr uint32_t TEXT_FORMAT_FLAGS = 0x10;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t COLOR_TEXT_DIM = 0xFFA0A0A0;
constexpr uint32_t COLOR_TEXT_SELECTED = 0xFFFFEAB8;

// The message id alone carries the row's state; an id other than the disabled and selected ones
// gets the normal colour.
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

// The sender's format flags are kept and 0x10 is added. The data field must hold a model array
// pointer, because the cast cannot check it.
void DrawText(uint32_t frameId, uint32_t msgId, const FrameMsgText& t) {
    CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1 | TEXT_FORMAT_FLAGS,
                     CTL_TEXT_STYLE_FRAME, t.word2, TextColor(msgId), nullptr,
                     static_cast<CArray<FrameModel*>*>(t.data), FRAME_TEXT_LAYER);
}

// The frame sits a little wider than the row, more so on the right where the bar is.
void DrawSelectedRow(uint32_t frameId, const FrameMsgBuildElement& e) {
    // A row from (10, 20) to (110, 40) gets a frame from (7, 19) to (115, 41).
    const Rect2f r{e.rect.x0 - 3, e.rect.y0 - 1, e.rect.x1 + 5, e.rect.y1 + 1};
    UiArtSetSelectionFrame(frameId, r, e.layer, true, false, e.outModel);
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
        if (e.element == ELEMENT_SELECTED_ROW) {
            DrawSelectedRow(hdr->frameId, e);
            return 1;
        }
        break;
    }
    case CTL_LIST_MSG_GET_METRICS:
        // A null p2 is accepted and still counts as handled. The metrics also hand UiCtlScrollProc
        // to the list.
        if (p2)
            *static_cast<CtlListMetrics*>(p2) = CtlListMetrics{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 1;
    // The three messages share one path because they differ only in the colour that TextColor
    // picks from the id.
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
