/*
 * Builds a tooltip around one template summary. On creation it takes the template and target from
 * the record, makes the summary as its only content and passes both on by message. When measured
 * it answers with the size of that summary. Everything else goes to the general tooltip procedure,
 * which is its base class.
 */
#include "ui/game/skills/templates/templatestip.h"

#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictltip.h"
#include "ui/game/skills/templates/templatessummary.h"

namespace templatestip {

constexpr uint32_t TIP_SUMMARY_STYLES = 0x2280;
constexpr uint32_t TIP_MOUSE_ALL = 0x3F;

void* TipW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

void TipBuild(uint32_t frame, const TemplatesTipCreate* create) {
    // Done before the early returns, so a tip left empty ignores the mouse as well.
    FrameSetMouseFlags(frame, 0, TIP_MOUSE_ALL);
    // Entries make their tips with a stored template; a record without one shows nothing.
    if (!create || !create->templateId) {
        LogMsg(LOG_ERROR, "Template tip %u: no template to show", frame);
        return;
    }
    const uint32_t summary = FrameCreate(frame, TIP_SUMMARY_STYLES, TEMPLATES_TIP_CHILD_SUMMARY,
                                         TemplatesSummaryProc, nullptr, nullptr);
    if (!summary)
        return;
    // The target goes first, so that the template is already checked against it when it is first
    // shown.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, TipW(create->targetAgentId), nullptr);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, TipW(create->templateId), nullptr);
}

int TipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        // For this message p1 points to a pointer to the create record, hence the double step. The
        // base still gets the message afterwards.
        TipBuild(hdr->frameId, p1 ? *static_cast<const TemplatesTipCreate* const*>(p1) : nullptr);
        break;
    case FRAME_MSG_MEASURE:
        // Without a summary the tip measures zero by zero.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            const uint32_t summary = FrameGetChild(hdr->frameId, TEMPLATES_TIP_CHILD_SUMMARY);
            *m->result = summary ? FrameMeasure(summary, Coord2f{m->w, m->h}) : Coord2f{0, 0};
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace templatestip

int TemplatesTipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatestip::TipProc(hdr, p1, p2);
}
