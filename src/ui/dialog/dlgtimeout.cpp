#include "ui/dialog/dlgtimeout.h"

#include "base/rtl/math.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "controls/dialog/dlgmsg.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictlinstance.h"

namespace {
namespace dlgtimeout {

enum : uint32_t {
    TEXT_TIMEOUT_MESSAGE = 1416, // %str1% and the seconds left in %num1%
};

struct CDlgTimeout : CUiCtl {
    char16_t* message = nullptr; // copy of the coded message; null when none was given

    void OnCreate(void* const* record) override {
        const char16_t* text = record ? static_cast<const char16_t*>(record[0]) : nullptr;
        if (text && TextValidateCoded(text))
            message = StrDup(text);
    }
    void OnDestroy() override { MemFree(message); }
};

CDlgTimeout* Object(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<CDlgTimeout*>(CUiCtl::GetInstance(hdr))
                                     : nullptr;
}

// The timer's code is the number of seconds left before this tick.
void Tick(uint32_t frame, const CDlgTimeout* dlg, const FrameMsgTimer& timer) {
    const uint32_t before = timer.code;
    // A long hitch counts at most what was left; a negative or odd elapsed time counts nothing.
    float elapsed = timer.elapsed;
    if (!(elapsed >= 0.0f))
        elapsed = 0.0f;
    if (elapsed > float(before) + 1.0f)
        elapsed = float(before) + 1.0f;
    const uint32_t passed = MathRoundToUnsigned(elapsed);
    const uint32_t left = before - (passed < before ? passed : before);
    const char16_t* text =
        dlg && dlg->message
            ? TextEncode(TEXT_TIMEOUT_MESSAGE, TEXT_PARAM_CODED1, dlg->message, TEXT_PARAM_NUM1,
                         left, 0)
            : TextEncode(TEXT_TIMEOUT_MESSAGE, TEXT_PARAM_LITERAL1, u"", TEXT_PARAM_NUM1, left, 0);
    FrameSendMsg(frame, DLG_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
    if (left) {
        FrameSetTimer(frame, left, 1.0f);
        return;
    }
    FrameNotifyParent(frame, DLG_TIMEOUT_NOTIFY_REVERT, nullptr, nullptr);
    if (FrameIsValid(frame) && !FrameIsDestroying(frame))
        FrameDestroy(frame);
}

} // namespace dlgtimeout
} // namespace

int DlgTimeoutProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace dlgtimeout;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(param1);
        *q->styles |= DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_YES;
        q->baseProc = DlgMsgButtonProc; // the game's message box
        return 0;
    }
    case FRAME_MSG_TIMER:
        Tick(hdr->frameId, Object(hdr), *static_cast<const FrameMsgTimer*>(param1));
        return 0;
    default:
        return UiCtlProc<CDlgTimeout>(hdr, param1, param2);
    }
}

void DlgTimeoutStart(uint32_t frameId, uint32_t seconds) {
    using namespace dlgtimeout;
    FrameSetTimer(frameId, seconds, 0.0f);
}
