/*
 * Dresses the engine's page control in three cooperating classes. UiCtlPageProc answers the
 * metrics request, and that record names UiCtlPageFrameProc for the pages and UiCtlTabProc for the
 * tab buttons. Those two draw their art while content is updated and then let the base continue. A
 * tab asks its own button whether it is checked to choose art and insets, so nothing is stored
 * here.
 */
#include "ui/controls/uictlpage.h"

#include "controls/ctlbutton.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/controls/uictlart.h"

namespace {
namespace uictlpage {

constexpr uint32_t MASK_ART = 0x1;
constexpr unsigned LAYER_ART = 0;
constexpr uint32_t ART_PAGE = 134720;
constexpr uint32_t ART_TAB_CURRENT = 134721;
constexpr uint32_t ART_TAB = 134722;
constexpr uint32_t CAPTION_FORMAT_FLAGS = 0x40;
constexpr uint32_t CAPTION_COLOR = 0xFFFFFFFF;
constexpr uint32_t CAPTION_COLOR_DIM = 0xFFA0A0A0;

// Pages and tabs of the game look; with the tabs hidden the engine's own classes stay.
CtlPageMetrics Metrics(bool tabsHidden) {
    // Null classes and zero sizes leave no trace of the skin when there are no tabs to show.
    if (tabsHidden)
        return CtlPageMetrics{.pageClass = nullptr,
                              .tabClass = nullptr,
                              .leftInset = 0,
                              .tabGap = 0,
                              .pageGap = 0,
                              .tabHeight = 0,
                              .minTabWidth = 0};
    return CtlPageMetrics{.pageClass = UiCtlPageFrameProc,
                          .tabClass = UiCtlTabProc,
                          .leftInset = 8,
                          .tabGap = 0,
                          .pageGap = -2,
                          .tabHeight = 26,
                          .minTabWidth = 0};
}

bool IsCurrentTab(uint32_t frameId) {
    // Starts at 0, so a frame that does not answer the message counts as not current.
    uint32_t checked = 0;
    FrameSendMsg(frameId, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked != 0;
}

void DrawCaption(uint32_t frameId, const FrameMsgText& t) {
    // The fields differ from the list's text message: here data holds the text parameters and
    // extra holds the model array as a number.
    CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1, CTL_TEXT_STYLE_FRAME,
                     t.word2 | CAPTION_FORMAT_FLAGS,
                     FrameIsEnabled(frameId) ? CAPTION_COLOR : CAPTION_COLOR_DIM,
                     static_cast<const FrameTextParams*>(t.data),
                     reinterpret_cast<CArray<FrameModel*>*>(t.extra), FRAME_TEXT_LAYER);
}

} // namespace uictlpage
} // namespace

int UiCtlPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlpage;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlPageProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, 0, 0, 0};
        return 0;
    case CTL_PAGE_MSG_GET_METRICS:
        // The first parameter is used as a flag, not a pointer to read: nonzero means the tabs are
        // hidden.
        if (p2)
            *static_cast<CtlPageMetrics*>(p2) = Metrics(p1 != nullptr);
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlPageFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlpage;
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        // Art is added only when its layer is being rebuilt. The break then lets the base fill in
        // its own content.
        if (p.layerMask & MASK_ART)
            UiCtlArtGrid(hdr->frameId, p.outerRect, ART_PAGE, Coord2u{32, 32}, UI_ART_TEX,
                         LAYER_ART);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{8, 8, 8, 12};
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlTabProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlpage;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        // The check for the current tab is made at each rebuild, so the art follows the button's
        // checked state.
        if (p.layerMask & MASK_ART)
            UiCtlArtGrid(frameId, p.outerRect, IsCurrentTab(frameId) ? ART_TAB_CURRENT : ART_TAB,
                         Coord2u{32, 32}, UI_ART_TEX, LAYER_ART);
        break;
    }
    case FRAME_MSG_BUILD_ELEMENT:
        // The tab art above replaces the button's own elements.
        return 0;
    // The second and fourth insets add up to 16 in both cases (4 + 12 and 2 + 14). The caption
    // keeps its height and just shifts by 2 when the tab becomes current.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) =
            IsCurrentTab(frameId) ? FrameInsets{16, 4, 16, 12} : FrameInsets{16, 2, 16, 14};
        return 0;
    case CTLBTN_MSG_DRAW_CAPTION:
        // The result 1 marks the caption as drawn, so the button does not add its own text.
        DrawCaption(frameId, *static_cast<const FrameMsgText*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
