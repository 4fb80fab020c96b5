/*
 * Turns frame messages into virtual calls on the object bound to a frame's class entry.
 * GetInstance reads the object from the entry's param word, and Dispatch picks the handler, passes
 * it the argument that carries the message's data and then calls the lower classes. Handlers
 * return nothing, so they can only affect the outcome through the records they are given.
 */
#include "ui/controls/uictlinstance.h"

#include "event/frame/frameapi.h"
#include "event/frame/framecache.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

namespace {
namespace uictlinstance {

// Casts without a check, so a handler receives a null record if the message came with one.
template <class R> R* Rec(void* p) {
    return static_cast<R*>(p);
}

// The pointer is the flag and is not read through: null is false, anything else is true.
bool Flag(void* p) {
    return reinterpret_cast<uintptr_t>(p) != 0;
}

} // namespace uictlinstance
} // namespace

CUiCtl* CUiCtl::GetInstance(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    // The word must hold a CUiCtl pointer, as UiCtlProc stores it. A pointer to the derived class
    // could have another address if that class had several bases.
    auto* ptr = reinterpret_cast<CUiCtl*>(*hdr->param);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

int CUiCtl::Dispatch(CUiCtl* ctl, const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlinstance;
    switch (hdr->msgId) {
    case FRAME_MSG_RENDER_TICK:
        ctl->OnRenderTick(Rec<const FrameMsgRenderTick>(p1));
        break;
    case FRAME_MSG_UPDATE:
        ctl->OnUpdate(Rec<const FrameMsgUpdate>(p1));
        break;
    case FRAME_MSG_BUILD_ELEMENT:
        ctl->OnBuildElement(Rec<FrameMsgBuildElement>(p1));
        break;
    case FRAME_MSG_CHAR:
        ctl->OnChar(Rec<const FrameMsgChar>(p1));
        break;
    // Close and the insets pass the second parameter, as that is where the handler leaves its
    // answer.
    case FRAME_MSG_CLOSE:
        ctl->OnClose(Rec<int>(p2));
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        ctl->OnUpdateContent(Rec<const FrameUpdateContentParams>(p1));
        break;
    case FRAME_MSG_CREATE:
        ctl->OnCreate(Rec<void* const>(p1));
        break;
    // The object is still whole during this call; UiCtlProc destroys it only after Dispatch has
    // returned.
    case FRAME_MSG_DESTROY:
        ctl->OnDestroy();
        break;
    case FRAME_MSG_ENABLE:
        ctl->OnEnable(Flag(p1));
        break;
    case FRAME_MSG_GET_INSETS:
        ctl->OnGetClientInsets(Rec<FrameInsets>(p2));
        break;
    case FRAME_MSG_KEY_DOWN:
        ctl->OnKeyDown(Rec<const FrameMsgKey>(p1));
        break;
    case FRAME_MSG_KEY_REMAP:
        ctl->OnKeyRemap();
        break;
    case FRAME_MSG_LANGUAGE:
        ctl->OnLanguage(Rec<const FrameMsgLanguage>(p1));
        break;
    case FRAME_MSG_MOUSE_DOWN:
        ctl->OnMouseDown(Rec<const FrameMsgMouse>(p1));
        break;
    case FRAME_MSG_MOUSE_OVER:
        ctl->OnMouseOver(Flag(p1));
        break;
    case FRAME_MSG_MOUSE_MOVE:
        ctl->OnMouseMove(Rec<const FrameMsgMouse>(p1));
        break;
    case FRAME_MSG_MOUSE_UP:
        ctl->OnMouseUp(Rec<const FrameMsgMouse>(p1));
        break;
    case FRAME_MSG_APP_MSG:
        ctl->OnAppMsg(Rec<const FrameMsgAppMsg>(p1));
        break;
    case FRAME_MSG_NOTIFY:
        ctl->OnNotify(Rec<const FrameNotify>(p1));
        break;
    // The one message that hands over both parameters: the notification and the handled value the
    // handler may set.
    case FRAME_MSG_NOTIFY_SELF:
        ctl->OnOwnNotify(Rec<const FrameNotify>(p1), Rec<int>(p2));
        break;
    case FRAME_MSG_MOVED:
        ctl->OnMoved(Rec<const FrameMsgMoved>(p1));
        break;
    case FRAME_MSG_DRAW_BEGIN:
        ctl->OnDrawBegin(Rec<const float>(p1));
        break;
    case FRAME_MSG_RENDER:
        ctl->OnRender(Rec<const FrameMsgRender>(p1));
        break;
    case FRAME_MSG_SHOW:
        ctl->OnShow(Flag(p1));
        break;
    case FRAME_MSG_RECT_CHANGED:
        ctl->OnLayout(Rec<const FrameMsgRectChanged>(p1));
        break;
    case FRAME_MSG_MEASURE:
        ctl->OnMeasure(Rec<const FrameMsgMeasure>(p1));
        break;
    case FRAME_MSG_TEXT_DECODED:
        ctl->OnTextDecoded(Rec<const FrameMsgTextDecoded>(p1));
        break;
    case FRAME_MSG_TIMER:
        ctl->OnTimer(Rec<const FrameMsgTimer>(p1));
        break;
    default:
        break;
    }
    // Handled or not, each message comes through here, so a handler cannot hold one back or
    // replace the result. A class that needs the lower classes' measure first goes through
    // UiCtlMeasureAfterBase instead.
    return FrameCallBaseProc(hdr, p1, p2);
}
