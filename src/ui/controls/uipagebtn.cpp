/*
 * Builds four button classes from one template that answers the base-class query and passes other
 * messages down the chain.
 */
#include "ui/controls/uipagebtn.h"

#include "controls/ctlbutton.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"

namespace {

template <uint32_t Styles, uint32_t Caption>
int PageButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // A query without a record falls through to the base call, since there is nothing to fill in.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS && p1) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        *q->styles |= Styles | UI_BTN_STYLE_FRAMED;
        // The cast only fits the parameter's non-const type. The styles above are or-ed in, so
        // those the creator asked for remain.
        q->baseCreateParam = const_cast<char16_t*>(TextEncodeId(Caption));
        q->baseProc = UiCtlBtnProc;
        q->baseFlags = 0;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace

int PageBtnCancelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return PageButtonProc<CTLBTN_STYLE_CANCEL, PAGE_BTN_TEXT_CANCEL>(hdr, p1, p2);
}
int PageBtnNextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return PageButtonProc<CTLBTN_STYLE_DEFAULT, PAGE_BTN_TEXT_NEXT>(hdr, p1, p2);
}
int PageBtnPrevProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return PageButtonProc<CTLBTN_STYLE_CANCEL, PAGE_BTN_TEXT_PREV>(hdr, p1, p2);
}
int StoreBtnCheckoutNextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return PageButtonProc<CTLBTN_STYLE_DEFAULT, PAGE_BTN_TEXT_CHECKOUT_NEXT>(hdr, p1, p2);
}
