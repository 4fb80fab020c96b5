// Control objects bound to a frame: CtlInstanceProc<T> creates a T on FRAME_MSG_CREATE into
// its class parameter word, calls T's handlers for the frame's messages and destroys the
// object on FRAME_MSG_DESTROY. Every object carries a layout builder bound to its frame.
//
// What T may define (each is optional and found at compile time):
//   static void OnAttach(FrameBaseQuery* query)  message 4: name a base, change the styles
//   static void OnClassInit()                    message 5: the class's first use
//   static void OnClassTerm()                    message 6: the frame system ends
//   void OnCreate(void* const* record)           after binding; record[0] is the create param
//   void OnFrameMsg(const FrameMsgHdr*, void* p1, void* p2)
//        the frame's own messages (CtlInstanceRoutes); for FRAME_MSG_MEASURE after the lower
//        classes have measured, so that it can adjust their answer
// T's destructor runs before the layout is destroyed. Class messages (FRAME_MSG_EX and up)
// belong to an outer procedure that fetches the object with CtlInstanceGet<T> and then hands
// the message on to CtlInstanceProc<T>.
#pragma once

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctllayout.h"
#include "event/frame/frame.h"

#include <cstdint>
#include <new>
#include <type_traits>

class CtlInstanceBase {
  public:
    CtlInstanceBase() = default;
    CtlInstanceBase(const CtlInstanceBase&) = delete;
    CtlInstanceBase& operator=(const CtlInstanceBase&) = delete;

    // Called last on creation, with the object's own layout.
    virtual void OnInit(Ui::CLayout* /*layout*/) {}
    uint32_t FrameId() const { return m_frameId; }
    Ui::CLayout& Layout() { return m_layout; }

  protected:
    // Objects are freed by their procedure, which knows their class.
    ~CtlInstanceBase() = default;

  private:
    template <class T> friend int CtlInstanceProc(const FrameMsgHdr*, void*, void*);
    uint32_t m_frameId = 0;
    Ui::CLayout m_layout;
};

// The object bound to the header's class entry; a missing one is a programming error.
inline CtlInstanceBase* CtlInstanceGet(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    ASSERTMSG(*hdr->param, "*hdr.param");
    return reinterpret_cast<CtlInstanceBase*>(*hdr->param);
}

template <class T> T* CtlInstanceGet(const FrameMsgHdr* hdr) {
    return static_cast<T*>(CtlInstanceGet(hdr));
}

// Whether a frame message goes to the object's handler.
constexpr bool CtlInstanceRoutes(uint32_t msgId) {
    switch (msgId) {
    case FRAME_MSG_BUILD_ELEMENT:
    case FRAME_MSG_CHAR:
    case FRAME_MSG_CLOSE:
    case FRAME_MSG_UPDATE_CONTENT:
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_GET_INSETS:
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_TEXT_DECODED:
    case FRAME_MSG_TIMER:
    case FRAME_MSG_RENDER_TICK:
    case FRAME_MSG_UPDATE:
        return true;
    default:
        return (msgId >= FRAME_MSG_MOUSE_DOWN && msgId <= FRAME_MSG_DRAG_OVER) ||
               msgId == FRAME_MSG_MOUSE_MOVE || msgId == FRAME_MSG_MOUSE_UP ||
               (msgId >= FRAME_MSG_NOTIFY && msgId <= FRAME_MSG_MEASURE) ||
               (msgId >= FRAME_MSG_KEY_REMAP && msgId <= FRAME_MSG_DRAW_BEGIN);
    }
}

template <class T> int CtlInstanceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    static_assert(std::is_base_of_v<CtlInstanceBase, T>, "a CtlInstanceBase class");
    const uint32_t msgId = hdr->msgId;
    if (msgId == FRAME_MSG_GET_BASE_CLASS) {
        if constexpr (requires(FrameBaseQuery * q) { T::OnAttach(q); })
            T::OnAttach(static_cast<FrameBaseQuery*>(p1));
    } else if (msgId == FRAME_MSG_CLASS_INIT) {
        if constexpr (requires { T::OnClassInit(); })
            T::OnClassInit();
    } else if (msgId == FRAME_MSG_CLASS_TERM) {
        if constexpr (requires { T::OnClassTerm(); })
            T::OnClassTerm();
    } else if (msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(hdr->param, "hdr.param");
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        T* obj = new (MemAlloc(sizeof(T), 0, MEM_HERE)) T();
        CtlInstanceBase* base = obj;
        *hdr->param = reinterpret_cast<uintptr_t>(base);
        ASSERTMSG(CtlInstanceGet(hdr) == base, "Ptr(hdr) == ptr");
        base->m_frameId = hdr->frameId;
        base->m_layout.SetFrame(hdr->frameId);
        if constexpr (requires(void* const* r) { obj->OnCreate(r); })
            obj->OnCreate(static_cast<void* const*>(p1));
        base->OnInit(&base->m_layout);
    } else if (msgId == FRAME_MSG_DESTROY) {
        T* obj = CtlInstanceGet<T>(hdr);
        *hdr->param = 0;
        // T is the object's own class: a qualified call, never a virtual one.
        obj->T::~T();
        MemFree(obj);
    } else if (msgId == FRAME_MSG_MEASURE) {
        T* obj = CtlInstanceGet<T>(hdr);
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if constexpr (requires { obj->OnFrameMsg(hdr, p1, p2); })
            obj->OnFrameMsg(hdr, p1, p2);
        return result;
    } else if (CtlInstanceRoutes(msgId)) {
        T* obj = CtlInstanceGet<T>(hdr);
        if constexpr (requires { obj->OnFrameMsg(hdr, p1, p2); })
            obj->OnFrameMsg(hdr, p1, p2);
        else
            (void)obj;
    } else {
        ASSERTMSG(hdr->param == nullptr || *hdr->param != 0,
                  "hdr.param == NULL || *hdr.param != NULL");
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
