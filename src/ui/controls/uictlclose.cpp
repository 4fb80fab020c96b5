/*
 * Chooses which close button image to show from the frame's clicked and tracked elements, and
 * stores a fill colour in the class entry's word. Both redraw functions invalidate the frame only
 * when the close element's bit or the colour has changed.
 */
#include "ui/controls/uictlclose.h"

#include "event/frame/frameapi.h"
#include "event/frame/framenonclient.h"
#include "ui/controls/uictlart.h"

namespace {

constexpr uint32_t ART_CLOSE = 134733;

} // namespace

HANDLE UiCtlCloseImageListCreate() {
    return UiCtlArtImageList(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 16}, ART_CLOSE, 3);
}

uint32_t UiCtlCloseImage(uint32_t frameId) {
    uint32_t click = 0, track = 0;
    IFrameNonclientGetElements(FrameGetPointer(frameId), &click, &track);
    // The pointer test comes first, so a press held on the button while the pointer is elsewhere
    // gives image 0.
    if (track != FRAME_ELEMENT_CLOSE)
        return 0;
    return click == FRAME_ELEMENT_CLOSE ? 2 : 1;
}

void UiCtlCloseStateChanged(uint32_t frameId, const void* stateMsg, uint32_t mask) {
    if (static_cast<const FrameMsgNonclientState*>(stateMsg)->changed & (1u << FRAME_ELEMENT_CLOSE))
        FrameInvalidateContentLayers(frameId, mask);
}

void UiCtlSetFillColor(const FrameMsgHdr* hdr, const void* param1) {
    const uint32_t fill = uint32_t(reinterpret_cast<uintptr_t>(param1));
    if (fill != uint32_t(*hdr->param)) {
        *hdr->param = fill;
        FrameInvalidateContent(hdr->frameId);
    }
}
