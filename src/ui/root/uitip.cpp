#include "ui/root/uitip.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictltip.h"

#include <new>

namespace {
namespace uitip {

constexpr uint32_t TEXT_CODE = 0;
constexpr uint32_t TEXT_STYLES = 0x280;

constexpr float WIDTH_NARROW = 200;
constexpr float WIDTH_WIDE = 600;
constexpr float WIDTH_DEFAULT = 400;

// The fixed tip: its coded text is set once.
struct TextTip {
    uint32_t frameId;

    void OnCreate(uint32_t text, const void* createParam) {
        CtlTextMlSetCodedText(text, static_cast<const char16_t*>(createParam));
    }
    void OnDestroy() {}
    void OnMsg(const FrameMsgHdr*, void*, void*) {}
};

// The live tip: its content object gives the text and says when to read it again.
struct SourceTip {
    uint32_t frameId;
    UiTipSource* source;

    void Refresh() {
        if (const uint32_t text = FrameGetChild(frameId, TEXT_CODE))
            CtlTextMlSetCodedText(text, source->GetText());
    }
    void OnCreate(uint32_t, const void* createParam) {
        const auto* param = static_cast<const UiTipSourceParam*>(createParam);
        ASSERTMSG(param->factory, "createParam.factory");
        source = param->factory(param);
        ASSERTMSG(source, "obj->source");
        Refresh();
        CArray<uint32_t> msgs;
        source->GetRefreshMsgs(&msgs);
        for (uint32_t msgId : msgs)
            FrameRegisterMsg(frameId, msgId);
    }
    void OnDestroy() { delete source; }
    void OnMsg(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // The text child's creation notice arrives before the source exists.
        if (source && source->IsRefreshMsg(hdr, p1, p2))
            Refresh();
    }
};

void Measure(const FrameMsgHdr* hdr, const FrameMsgMeasure& m) {
    const float widest = (hdr->styles & UI_TIP_STYLE_NARROW) ? WIDTH_NARROW
                         : (hdr->styles & UI_TIP_STYLE_WIDE) ? WIDTH_WIDE
                                                             : WIDTH_DEFAULT;
    if (const uint32_t text = FrameGetChild(hdr->frameId, TEXT_CODE))
        *m.result = FrameMeasure(text, Coord2f{MathMin(m.w, widest), m.h});
}

template <class T> T* Bound(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// Both tips: the object bound to the class entry's word from create to destroy, a markup
// text child that lets the mouse through to the tip, the measure, and the panel as base.
template <class T> int TipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERTMSG(hdr->param, "hdr.param");
        ASSERTMSG(!*hdr->param, "!obj");
        T* obj = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, MEM_HERE)) T{};
        obj->frameId = hdr->frameId;
        *hdr->param = reinterpret_cast<uintptr_t>(obj);
        const void* createParam = *static_cast<void* const*>(p1);
        ASSERTMSG(createParam, "msg.createParam");
        const uint32_t text =
            FrameCreate(hdr->frameId, TEXT_STYLES, TEXT_CODE, CtlTextMlProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        obj->OnCreate(text, createParam);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (T* obj = Bound<T>(hdr)) {
            obj->OnDestroy();
            *hdr->param = 0;
            obj->~T();
            MemFree(obj);
        }
        break;
    case FRAME_MSG_MEASURE:
        Measure(hdr, *static_cast<const FrameMsgMeasure*>(p1));
        break;
    default:
        if (T* obj = Bound<T>(hdr))
            obj->OnMsg(hdr, p1, p2);
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace uitip
} // namespace

int UiTipTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uitip::TipProc<uitip::TextTip>(hdr, p1, p2);
}

int UiTipSourceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uitip::TipProc<uitip::SourceTip>(hdr, p1, p2);
}
