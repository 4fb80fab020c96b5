/*
 * Provides the waiting panel as a plain tooltip frame. It only checks its create record and leaves
 * look and behaviour to the base procedure.
 */
#include "ui/game/skills/templates/templateswait.h"

#include "base/rtl/err.h"
#include "event/frame/frameapi.h"
#include "game/account/acctcli.h"
#include "ui/controls/uictltip.h"

namespace templateswait {

constexpr uint32_t TPLWAIT_BASE_FLAGS = 0x20;

} // namespace templateswait
using namespace templateswait;

int TemplatesWaitProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = UiCtlTipProc;
        q->baseFlags = TPLWAIT_BASE_FLAGS;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // Only the template list makes the panel, always with its kind.
        const auto* c = p1 ? *static_cast<const TemplatesWaitCreate* const*>(p1) : nullptr;
        // Must come before the range checks, which read through the pointer.
        ASSERTMSG(c, "createParam");
        ASSERTMSG(c->templateType < ACCOUNT_TEMPLATE_TYPES,
                  "m_templateType < ACCOUNT_TEMPLATE_TYPES");
        // TEMPLATES_WAIT_TYPES is 1, so 0 is the only wait type that passes.
        ASSERTMSG(c->waitType < TEMPLATES_WAIT_TYPES, "m_waitType < TEMPLATES_WAIT_TYPES");
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
