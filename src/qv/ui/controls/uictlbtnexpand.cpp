/*
 * Draws a checkable button as one of four small images, on top of the behaviour of UiCtlBtnProc.
 * One image list serves every button of the class: it is created at class init, used while
 * elements are built and closed at class term. Messages not answered here go on to the base class.
 */
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbutton.h"
#include "engine/frame/frameapi.h"
#include "qv/ui/controls/uictlart.h"
#include "qv/ui/controls/uictlbtn.h"

namespace {
namespace uictlbtnexpand {

constexpr uint32_t ART_EXPAND = 193142;
constexpr uint32_t EXPAND_STYLES = 0x18000;

struct ExpandState {
    HANDLE images = nullptr;
};
ExpandState s_expand;

// Returns what the receiver writes through the result pointer, or 0 when it writes nothing.
uint32_t Ask(uint32_t frameId, uint32_t msgId) {
    uint32_t value = 0;
    FrameSendMsg(frameId, msgId, nullptr, &value);
    return value;
}

} // namespace uictlbtnexpand
} // namespace

int UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlbtnexpand;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* query = static_cast<FrameBaseQuery*>(p1);
        query->baseProc = UiCtlBtnProc;
        *query->styles |= EXPAND_STYLES;
        return 0;
    }
    case FRAME_MSG_CLASS_INIT:
        ASSERTMSG(!s_expand.images, "!s_expandImageList");
        // Four 16 by 16 images fill the 32 by 32 art exactly.
        s_expand.images =
            UiCtlArtImageList(17, 7, 26, Coord2u{16, 16}, Coord2u{32, 32}, ART_EXPAND, 4);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_expand.images = HandleCloseSafe(s_expand.images);
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        if (e.element != 0)
            break;
        if (s_expand.images) {
            const bool on = Ask(frameId, CTLBTN_MSG_GET_CHECKED) != 0;
            const bool over = FrameIsMouseOver(frameId);
            // Being checked selects the second pair of images and the mouse adds one, so a checked
            // button under the mouse shows image 3.
            const uint32_t image = on ? (over ? 3 : 2) : (over ? 1 : 0);
            FrameSetLayerImage(frameId, e.rect, s_expand.images, image, e.layer, e.outModel);
        }
        // Element 0 counts as handled even without an image list, so the base class never draws
        // its own picture there.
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
