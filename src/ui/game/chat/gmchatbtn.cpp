/*
 * Three frame procedures put the chat's look on top of the shared button and page controls. The
 * button and the page each keep a channel index in their own frame word, which SetChannel changes,
 * and a change invalidates the frame's content. The button's content update then reads the word
 * back to pick an image. The page instead answers a metrics query by naming GmChatPageArtProc as
 * the class for its content. Messages that a procedure does not answer itself go on to the base
 * class.
 */
#include "ui/game/chat/gmchatbtn.h"

#include "base/rtl/handle.h"
#include "controls/ctlpage.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlpage.h"

namespace gmchatbtn {

constexpr uint32_t FILE_CHANNELS = 143014;
constexpr uint32_t FILE_PAGE_ART = 134756;
constexpr uint32_t MASK_CHANNEL = 0x20;
constexpr uint32_t MASK_PAGE_ART = 0x1;
constexpr unsigned LAYER_CHANNEL = 5;
constexpr unsigned LAYER_PAGE_ART = 7;
// Indexed by channel: 0 shows image 0, while 1 and 2 share image 1. A channel added below
// GM_CHAT_CHANNEL_NONE needs its own entry, or it silently gets image 0.
constexpr uint32_t CHANNEL_IMAGE[GM_CHAT_CHANNEL_NONE] = {0, 1, 1};

// One list serves every button. Class init loads it, class term closes it, and drawing skips the
// image while it is null.
HANDLE s_channelImages = nullptr;

// The channel index kept in the class entry's word.
bool SetChannel(const FrameMsgHdr* hdr, void* p1) {
    // The pointer value itself is the index, so p1 is not dereferenced.
    const uintptr_t index = reinterpret_cast<uintptr_t>(p1);
    if (*hdr->param == index)
        return false;
    *hdr->param = index;
    FrameInvalidateContent(hdr->frameId);
    return true;
}

} // namespace gmchatbtn

using namespace gmchatbtn;

int GmChatBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        if (!s_channelImages)
            s_channelImages =
                UiCtlArtImageList(0, 7, 0, Coord2u{40, 32}, Coord2u{64, 64}, FILE_CHANNELS, 2);
        break;
    case FRAME_MSG_CLASS_TERM:
        s_channelImages = HandleCloseSafe(s_channelImages);
        break;
    // Index 0 is a real channel, so the empty state has to be written explicitly.
    case FRAME_MSG_CREATE:
        *hdr->param = GM_CHAT_CHANNEL_NONE;
        break;
    case GM_CHAT_BTN_MSG_SET_CHANNEL:
        SetChannel(hdr, p1);
        return 0;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base class handles the update first, and its result is kept so that adding the
        // channel image does not change what the caller gets.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        const uintptr_t index = *hdr->param;
        // Any index past the known channels shows no image, like "none".
        if ((p.layerMask & MASK_CHANNEL) && index < GM_CHAT_CHANNEL_NONE && s_channelImages)
            FrameSetLayerImage(hdr->frameId, p.clientRect, s_channelImages, CHANNEL_IMAGE[index],
                               LAYER_CHANNEL, nullptr);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int GmChatPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlPageProc;
        return 0;
    case FRAME_MSG_CREATE:
        *hdr->param = GM_CHAT_CHANNEL_NONE;
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
        break;
    case GM_CHAT_PAGE_MSG_SET_CHANNEL:
        SetChannel(hdr, p1);
        return 0;
    // The base class must answer first: only the page class is then replaced, and its other
    // metrics, such as the tab class, stay.
    case CTL_PAGE_MSG_GET_METRICS: {
        // The chat's pages carry their own art over the game's page look.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p2)
            static_cast<CtlPageMetrics*>(p2)->pageClass = GmChatPageArtProc;
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int GmChatPageArtProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        if (p.layerMask & MASK_PAGE_ART)
            UiCtlArtGrid(hdr->frameId, p.clientRect, FILE_PAGE_ART, Coord2u{32, 32}, UI_ART_TEX,
                         LAYER_PAGE_ART);
        break;
    }
    // Answered without the base class, so the art's content area starts at the frame's edges.
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) = FrameInsets{0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
