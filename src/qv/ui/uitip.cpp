/*
 * Provides two tip frames: one shows a text fixed at creation, the other asks a source object for
 * its text and asks again when a message the source cares about arrives. Both name UiCtlTipProc as
 * their base and show the text in a markup child. Each keeps a small record in the frame's param
 * slot, allocated on create and freed on destroy. Apart from the base class query, messages go on
 * to the base procedure after the tip's own handling.
 */
#include "qv/ui/uitip.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "engine/controls/ctlmarkupctl.h"
#include "engine/frame/frameinput.h"
#include "qv/ui/controls/uictltip.h"

#include <new>

namespace {
namespace uitip {

// The child is created under this code and found again by it, so its id needn't be stored.
constexpr uint32_t TEXT_CODE = 0;
constexpr uint32_t TEXT_STYLES = 0x280;

constexpr float WIDTH_NARROW = 200;
constexpr float WIDTH_WIDE = 600;
constexpr float WIDTH_DEFAULT = 400;

struct TextTip {
    uint32_t frameId;
};

// Owns the source, which stays null from Bind until the factory has returned.
struct SourceTip {
    uint32_t frameId;
    UiTipSource* source;
};

// Gives null when the frame has no slot or the slot is empty, as it is before Bind and after
// Unbind.
template <class T> T* Bound(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// On create, p1 points to the creation parameter pointer, which must not be null. The slot must
// still be empty, or the record already there would be lost.
template <class T> T* Bind(const FrameMsgHdr* hdr, void* p1) {
    ASSERTMSG(hdr->param, "hdr.param");
    ASSERTMSG(!*hdr->param, "!obj");
    // Placement new over MemAlloc memory, so the record must be released through Unbind and not
    // with delete.
    T* obj = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, MEM_HERE)) T{};
    obj->frameId = hdr->frameId;
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    ASSERTMSG(*static_cast<void* const*>(p1), "msg.createParam");
    return obj;
}

template <class T> void Unbind(const FrameMsgHdr* hdr, T* obj) {
    *hdr->param = 0;
    // The slot is already cleared, so a later Bound answers null instead of a freed record.
    obj->~T();
    MemFree(obj);
}

// The text child: a markup text that lets the mouse through to the tip.
uint32_t CreateText(uint32_t frameId) {
    const uint32_t id =
        FrameCreate(frameId, TEXT_STYLES, TEXT_CODE, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(id, 0, ~0u);
    return id;
}

// The source must be set before this is called; a missing text child is tolerated.
void Refresh(const SourceTip& tip) {
    const uint32_t text = FrameGetChild(tip.frameId, TEXT_CODE);
    if (text)
        CtlTextMlSetCodedText(text, tip.source->GetText());
}

void Measure(const FrameMsgHdr* hdr, const FrameMsgMeasure& m) {
    // Narrow wins when both styles are set. The limit only caps the offered width: a wide tip
    // offered 500 is measured at 500, a default one at 400.
    const float widest = (hdr->styles & UI_TIP_STYLE_NARROW) ? WIDTH_NARROW
                         : (hdr->styles & UI_TIP_STYLE_WIDE) ? WIDTH_WIDE
                                                             : WIDTH_DEFAULT;
    const uint32_t text = FrameGetChild(hdr->frameId, TEXT_CODE);
    if (text)
        *m.result = FrameMeasure(text, Coord2f{MathMin(m.w, widest), m.h});
}

// What both tips do with a message; true when the tip's own code is done with it.
bool Common(const FrameMsgHdr* hdr, void* p1) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return true;
    case FRAME_MSG_MEASURE:
        Measure(hdr, *static_cast<const FrameMsgMeasure*>(p1));
        return true;
    default:
        return false;
    }
}

} // namespace uitip
} // namespace

int UiTipTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uitip;
    // This query returns at once and isn't passed on, since its answer is what names the base.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        Common(hdr, p1);
        return 0;
    }
    if (!Common(hdr, p1)) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            Bind<TextTip>(hdr, p1);
            CtlTextMlSetCodedText(CreateText(hdr->frameId),
                                  static_cast<const char16_t*>(*static_cast<void* const*>(p1)));
        } else if (hdr->msgId == FRAME_MSG_DESTROY) {
            if (TextTip* tip = Bound<TextTip>(hdr))
                Unbind(hdr, tip);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiTipSourceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uitip;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        Common(hdr, p1);
        return 0;
    }
    if (!Common(hdr, p1)) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            SourceTip* tip = Bind<SourceTip>(hdr, p1);
            const auto* param =
                static_cast<const UiTipSourceParam*>(*static_cast<void* const*>(p1));
            ASSERTMSG(param->factory, "createParam.factory");
            CreateText(hdr->frameId);
            // The factory receives the whole parameter, and the tip takes ownership of the source
            // it returns.
            tip->source = param->factory(param);
            ASSERTMSG(tip->source, "obj->source");
            // The first text is set here, because the registered messages bring only later
            // changes.
            Refresh(*tip);
            CArray<uint32_t> msgs;
            tip->source->GetRefreshMsgs(&msgs);
            for (uint32_t msgId : msgs)
                FrameRegisterMsg(hdr->frameId, msgId);
        } else if (hdr->msgId == FRAME_MSG_DESTROY) {
            if (SourceTip* tip = Bound<SourceTip>(hdr)) {
                // The source goes before the record that holds the only pointer to it here.
                delete tip->source;
                Unbind(hdr, tip);
            }
        } else if (SourceTip* tip = Bound<SourceTip>(hdr)) {
            // The text child's creation notice arrives before the source exists.
            if (tip->source && tip->source->IsRefreshMsg(hdr, p1, p2))
                Refresh(*tip);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
