// Objects bound to the game's frames: a window or control class derives from CUiCtl,
// overrides the handlers of the frame messages it cares about, and uses UiCtlProc<T> as its
// frame procedure. The procedure creates the object on the frame's create message, keeps it
// in the class entry's param word, routes every message through one dispatcher and frees the
// object once its destroy handler has run; the lower classes get their destroy message from
// the frame afterwards.
#pragma once

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "event/frame/frame.h"

#include <cstdint>
#include <new>
#include <type_traits>

struct FrameMsgBuildElement;
struct FrameMsgChar;
struct FrameMsgKey;
struct FrameMsgLanguage;
struct FrameMsgMouse;
struct FrameMsgAppMsg;
struct FrameMsgRender;
struct FrameMsgRenderTick;
struct FrameMsgUpdate;
struct FrameMsgTextDecoded;
struct FrameUpdateContentParams;

class CUiCtl {
  public:
    CUiCtl() = default;
    CUiCtl(const CUiCtl&) = delete;
    CUiCtl& operator=(const CUiCtl&) = delete;

    uint32_t FrameId() const { return m_frameId; }

    // The object bound to the header's class entry; a header without a param word or an
    // empty word is a programming error.
    static CUiCtl* GetInstance(const FrameMsgHdr* hdr);
    // Calls the object's handler of the message, if it has one, then the lower classes; their
    // result is the answer.
    static int Dispatch(CUiCtl* ctl, const FrameMsgHdr* hdr, void* p1, void* p2);

    // The handlers, in table order; each does nothing unless a class overrides it. The three
    // reserved entries keep the table's shape and are never called.
    virtual void OnRenderTick(const FrameMsgRenderTick*) {}
    virtual void OnUpdate(const FrameMsgUpdate*) {}
    virtual void OnBuildElement(FrameMsgBuildElement*) {}
    virtual void OnChar(const FrameMsgChar*) {}
    virtual void OnClose(int* /*cancel*/) {}
    virtual void OnUpdateContent(const FrameUpdateContentParams*) {}
    // record[0] is the create parameter given to FrameCreate.
    virtual void OnCreate(void* const* /*record*/) {}
    virtual void Reserved0() {}
    virtual void OnDestroy() {}
    virtual void OnEnable(bool) {}
    virtual void OnGetClientInsets(FrameInsets*) {}
    virtual void Reserved1(void*) {}
    virtual void Reserved2(void*) {}
    virtual void OnKeyDown(const FrameMsgKey*) {}
    virtual void OnKeyRemap() {}
    virtual void OnLanguage(const FrameMsgLanguage*) {}
    virtual void OnMouseDown(const FrameMsgMouse*) {}
    virtual void OnMouseOver(bool) {}
    virtual void OnMouseMove(const FrameMsgMouse*) {}
    virtual void OnMouseUp(const FrameMsgMouse*) {}
    virtual void OnAppMsg(const FrameMsgAppMsg*) {}
    virtual void OnNotify(const FrameNotify*) {}
    virtual void OnOwnNotify(const FrameNotify*, int* /*handled*/) {}
    virtual void OnMoved(const FrameMsgMoved*) {}
    virtual void OnDrawBegin(const float* /*renderElapsed*/) {}
    virtual void OnRender(const FrameMsgRender*) {}
    virtual void OnShow(bool) {}
    virtual void OnLayout(const FrameMsgRectChanged*) {}
    virtual void OnMeasure(const FrameMsgMeasure*) {}
    virtual void OnTextDecoded(const FrameMsgTextDecoded*) {}
    virtual void OnTimer(const FrameMsgTimer*) {}

  protected:
    // Objects are freed by their procedure, which knows their class.
    ~CUiCtl() = default;

  private:
    template <class T> friend int UiCtlProc(const FrameMsgHdr* hdr, void* p1, void* p2);
    uint32_t m_frameId = 0;
};

// The frame procedure of a CUiCtl class. A message that arrives while no object is bound (the
// class-level messages 4, 5 and 6 among them) is neither handled nor passed on; nor is one
// whose frame the procedure in front of this one destroyed while it handled the message, as
// the frame's class entries went with it.
template <class T> int UiCtlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    static_assert(std::is_base_of_v<CUiCtl, T>, "a CUiCtl class");
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->msgId != FRAME_MSG_DESTROY &&
        !FrameIsValid(hdr->frameId))
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(hdr->param, "hdr.param");
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        T* obj = new (MemAlloc(sizeof(T), 0, MEM_HERE)) T();
        *hdr->param = reinterpret_cast<uintptr_t>(static_cast<CUiCtl*>(obj));
        // Bound before the handlers run, so that OnCreate sees its frame id.
        CUiCtl::GetInstance(hdr)->m_frameId = hdr->frameId;
    }
    if (!hdr->param || !*hdr->param)
        return 0;
    const int result = CUiCtl::Dispatch(CUiCtl::GetInstance(hdr), hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        T* obj = static_cast<T*>(CUiCtl::GetInstance(hdr));
        *hdr->param = 0;
        // T is the object's own class: a qualified call, never a virtual one.
        obj->T::~T();
        MemFree(obj);
    }
    return result;
}

// FRAME_MSG_MEASURE for a class that adjusts what its lower classes measured: called in front
// of UiCtlProc<T>, it lets them measure first, then hands their answer to T::OnMeasured. As
// with UiCtlProc<T>, a frame destroyed meanwhile took the class entries along: its message is
// left alone.
template <class T> int UiCtlMeasureAfterBase(const FrameMsgHdr* hdr, void* p1, void* p2) {
    static_assert(std::is_base_of_v<CUiCtl, T>, "a CUiCtl class");
    if (!FrameIsValid(hdr->frameId))
        return 0;
    const int result = FrameCallBaseProc(hdr, p1, p2);
    if (FrameIsValid(hdr->frameId) && hdr->param && *hdr->param)
        static_cast<T*>(CUiCtl::GetInstance(hdr))
            ->OnMeasured(static_cast<const FrameMsgMeasure*>(p1));
    return result;
}
