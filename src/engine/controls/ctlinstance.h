// Control objects bound to a frame: the class procedure creates one on FRAME_MSG_CREATE into its
// class parameter word, finds it for every later message and destroys it on FRAME_MSG_DESTROY.
#pragma once

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "engine/frame/frame.h"

#include <cstdint>
#include <new>

class CtlInstanceBase {
  public:
    explicit CtlInstanceBase(uint32_t frameId) : m_frameId(frameId) {}
    virtual ~CtlInstanceBase() = default;
    CtlInstanceBase(const CtlInstanceBase&) = delete;
    CtlInstanceBase& operator=(const CtlInstanceBase&) = delete;

    // Called once the object has been created and bound to its frame.
    virtual void OnInit() {}
    uint32_t FrameId() const { return m_frameId; }

  private:
    uint32_t m_frameId;
};

template <class T> T* CtlInstanceCreate(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    T* obj = new (MemAlloc(sizeof(T), 0, MEM_HERE)) T(hdr->frameId);
    CtlInstanceBase* base = obj;
    *hdr->param = reinterpret_cast<uintptr_t>(base);
    ASSERTMSG(reinterpret_cast<CtlInstanceBase*>(*hdr->param) == base, "Ptr(hdr) == ptr");
    base->OnInit();
    return obj;
}

// The frame's object, or null for a frame message that arrives before it exists; a control
// message (FRAME_MSG_EX and above) needs the object.
template <class T> T* CtlInstanceGet(const FrameMsgHdr* hdr) {
    if (hdr->msgId >= FRAME_MSG_EX)
        ASSERTMSG(hdr->param == nullptr || *hdr->param != 0,
                  "hdr.param == NULL || *hdr.param != NULL");
    if (!hdr->param || !*hdr->param)
        return nullptr;
    auto* base = reinterpret_cast<CtlInstanceBase*>(*hdr->param);
    ASSERTMSG(base->FrameId() == hdr->frameId, "Ptr(hdr) == ptr");
    return static_cast<T*>(base);
}

template <class T> void CtlInstanceDestroy(const FrameMsgHdr* hdr) {
    if (!hdr->param || !*hdr->param)
        return;
    T* obj = static_cast<T*>(reinterpret_cast<CtlInstanceBase*>(*hdr->param));
    *hdr->param = 0;
    obj->~T();
    MemFree(obj);
}
