#include "ui/root/uitip.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictltip.h"

namespace {
namespace uitip {

constexpr uint32_t TEXT_CODE = 0;
constexpr uint32_t TEXT_STYLES = 0x280;

constexpr float WIDTH_NARROW = 200;
constexpr float WIDTH_WIDE = 600;
constexpr float WIDTH_DEFAULT = 400;

// Both tips: a markup text child that lets the mouse through to the tip, filled by the tip's
// kind from the create parameter; the kind also hears the messages the tip does not answer.
struct Tip : CUiCtl {
    void OnCreate(void* const* record) override {
        frameId = FrameId();
        const void* createParam = record ? record[0] : nullptr;
        ASSERTMSG(createParam, "msg.createParam");
        const uint32_t text =
            FrameCreate(frameId, TEXT_STYLES, TEXT_CODE, CtlTextMlProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        Start(text, createParam);
    }
    virtual void Start(uint32_t text, const void* createParam) = 0;
    virtual void OnMsg(const FrameMsgHdr*, void*, void*) {}

    uint32_t frameId = 0;

  protected:
    ~Tip() = default;
};

// The fixed tip: its coded text is set once.
struct TextTip final : Tip {
    void Start(uint32_t text, const void* createParam) override {
        CtlTextMlSetCodedText(text, static_cast<const char16_t*>(createParam));
    }
};

// The live tip: its content object gives the text and says when to read it again.
struct SourceTip final : Tip {
    UiTipSource* source = nullptr;

    void Refresh() {
        if (const uint32_t text = FrameGetChild(frameId, TEXT_CODE))
            CtlTextMlSetCodedText(text, source->GetText());
    }
    void Start(uint32_t, const void* createParam) override {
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
    void OnDestroy() override { delete source; }
    void OnMsg(const FrameMsgHdr* hdr, void* p1, void* p2) override {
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

// Both tips: the measure, and the panel as base.
template <class T> int TipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        break;
    case FRAME_MSG_MEASURE:
        Measure(hdr, *static_cast<const FrameMsgMeasure*>(p1));
        break;
    default:
        if (hdr->param && *hdr->param)
            static_cast<T*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr, p1, p2);
        break;
    }
    return UiCtlProc<T>(hdr, p1, p2);
}

} // namespace uitip
} // namespace

int UiTipTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uitip::TipProc<uitip::TextTip>(hdr, p1, p2);
}

int UiTipSourceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uitip::TipProc<uitip::SourceTip>(hdr, p1, p2);
}
