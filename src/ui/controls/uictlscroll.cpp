/*
 * Skins the engine's scroll bar, slider and view. Each proc names its engine class when asked for
 * a base class, answers the few messages that decide art and sizes, and passes the rest down with
 * FrameCallBaseProc. Arrow image lists are shared by all scroll bars, made at class start and
 * closed at class end, while the other art is looked up by file id at each build. The view draws
 * nothing itself; it makes its scroll bars use the scroll proc here.
 */
#include "ui/controls/uictlscroll.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "controls/ctlscroll.h"
#include "controls/ctlslider.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlart.h"

namespace {
namespace uictlscroll {

// Art of the bar by axis: [0] vertical, [1] horizontal.
constexpr uint32_t ART_ARROWS[2] = {134723, 134724};
constexpr uint32_t ART_PAGE_INC[2] = {134725, 134726}; // stretched over the whole track
constexpr uint32_t ART_PAGE_DEC[2] = {134727, 134728}; // the grid of the thumb
constexpr Coord2u BAR_ART_DIMS{16, 16};
constexpr uint32_t ARROW_IMAGES = 4;
constexpr CtlScrollMetrics BAR_METRICS{16, 16};

constexpr uint32_t ART_SLIDER_TRACK = 134729;
constexpr uint32_t ART_SLIDER_TRACK_DIM = 205451;
constexpr uint32_t ART_SLIDER_THUMB = 134730;
constexpr uint32_t ART_SLIDER_THUMB_DIM = 205452;
constexpr CtlSliderMetrics SLIDER_METRICS{16, 32, 32};

// One image list for each axis, indexed by Axis. The assert at class start expects both to be
// null, so class end has to overwrite the handles it closes.
struct ScrollState {
    HANDLE arrows[2] = {nullptr, nullptr};
};
ScrollState s_scroll;

unsigned Axis(uint32_t styles) {
    return (styles & CTL_SCROLL_STYLE_HORIZONTAL) ? 1 : 0;
}

int32_t PressedPart(uint32_t frameId) {
    // Starts as none, so a query that goes unanswered reads as nothing pressed.
    int32_t element = CTL_SCROLL_ELEMENT_NONE;
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &element);
    return element;
}

// The arrow image: the pressed look while its own arrow is held.
uint32_t ArrowImage(uint32_t element, int32_t pressed) {
    // The strip holds decrease, increase, then the pressed look of each. Holding the increase
    // arrow gives image 3 for it, while the decrease arrow stays at 0.
    if (element == CTL_SCROLL_ELEMENT_INC_ARROW)
        return pressed == CTL_SCROLL_ELEMENT_INC_ARROW ? 3 : 1;
    return pressed == CTL_SCROLL_ELEMENT_DEC_ARROW ? 2 : 0;
}

void BuildBarElement(const FrameMsgHdr* hdr, const FrameMsgBuildElement& e) {
    const unsigned axis = Axis(hdr->styles);
    switch (e.element) {
    case CTL_SCROLL_ELEMENT_INC_ARROW:
    case CTL_SCROLL_ELEMENT_DEC_ARROW:
        // Without a list the arrow is left out, but the proc still reports the element as built.
        if (s_scroll.arrows[axis])
            FrameSetLayerImage(hdr->frameId, e.rect, s_scroll.arrows[axis],
                               ArrowImage(e.element, PressedPart(hdr->frameId)), e.layer,
                               e.outModel);
        break;
    case CTL_SCROLL_ELEMENT_PAGE_INC:
        UiCtlArtPlain(hdr->frameId, e.rect, ART_PAGE_INC[axis], BAR_ART_DIMS, UI_ART_TEX, e.layer);
        break;
    // The range check in UiCtlScrollProc limits what can arrive here; elements in that range
    // without a case of their own get the grid art.
    default:
        UiCtlArtGrid(hdr->frameId, e.rect, ART_PAGE_DEC[axis], BAR_ART_DIMS, UI_ART_TEX, e.layer);
        break;
    }
}

// The slider's thumb hands its model back: the slider moves it without a rebuild.
void BuildSliderElement(uint32_t frameId, const FrameMsgBuildElement& e) {
    // Read at build time, so a change of the enabled state shows only after a rebuild.
    // UiCtlSliderProc asks for one on FRAME_MSG_ENABLE.
    const bool enabled = FrameIsEnabled(frameId);
    if (e.element == CTL_SLIDER_ELEMENT_TRACK) {
        UiCtlArtGrid(frameId, e.rect, enabled ? ART_SLIDER_TRACK : ART_SLIDER_TRACK_DIM,
                     Coord2u{32, 16}, UI_ART_TEX, e.layer);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(enabled ? ART_SLIDER_THUMB : ART_SLIDER_THUMB_DIM, path);
    // Calls the frame directly, because the track's helper is not given outModel and the slider
    // needs the model.
    FrameSetLayerArt(frameId, e.rect, path, Coord2u{32, 32}, Coord2u{0, 0}, Coord2u{32, 32},
                     UI_ART_TEX.op, UI_ART_TEX.flags, e.layer, e.outModel);
}

} // namespace uictlscroll
} // namespace

int UiCtlScrollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlscroll;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlScrollProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // A second start without an end between would overwrite open lists and leak them.
        ASSERTMSG(!s_scroll.arrows[0] && !s_scroll.arrows[1], "!s_scrollArrows");
        // Each list cuts a 64 x 16 texture into four images of 16 x 16.
        for (unsigned axis = 0; axis < 2; ++axis)
            s_scroll.arrows[axis] =
                UiCtlArtImageList(17, UI_ART_TEX.op, UI_ART_TEX.flags, Coord2u{16, 16},
                                  Coord2u{64, 16}, ART_ARROWS[axis], ARROW_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        for (HANDLE& list : s_scroll.arrows)
            list = HandleCloseSafe(list);
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // Elements outside this range fall through to the engine class.
        if (e.element >= CTL_SCROLL_ELEMENT_INC_ARROW && e.element <= CTL_SCROLL_ELEMENT_PAGE_DEC) {
            BuildBarElement(hdr, e);
            return 1;
        }
        break;
    }
    // Answers 1 even when there is no place to write, so the engine class does not supply its own
    // sizes.
    case CTL_SCROLL_MSG_GET_METRICS:
        if (p1)
            *static_cast<CtlScrollMetrics*>(p1) = BAR_METRICS;
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlSliderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlscroll;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlSliderProc;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        if (e.element == CTL_SLIDER_ELEMENT_TRACK || e.element == CTL_SLIDER_ELEMENT_THUMB) {
            BuildSliderElement(hdr->frameId, e);
            return 1;
        }
        break;
    }
    case FRAME_MSG_ENABLE:
        // Track and thumb each have dimmed art, so both must be built again. The break lets the
        // engine class see the message too.
        FrameInvalidateContent(hdr->frameId);
        break;
    case CTL_SLIDER_MSG_GET_METRICS:
        if (p1)
            *static_cast<CtlSliderMetrics*>(p1) = SLIDER_METRICS;
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlViewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlViewProc;
        return 0;
    // The class goes out through p2, unlike the metrics queries, which write through p1.
    case CTL_VIEW_MSG_GET_SCROLL_CLASS:
        if (p2)
            *static_cast<FrameProc*>(p2) = UiCtlScrollProc;
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
