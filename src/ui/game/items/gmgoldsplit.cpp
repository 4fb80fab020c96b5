/*
 * Runs the gold quantity dialog: it builds the prompt, the gold editor and the buttons when the
 * frame is created, then acts on their notifications. The editor owns the amount and its bounds;
 * the dialog keeps just its frame id and asks for the value when accept is clicked. A notification
 * passes through OnNotify first and goes on to UiCtlProc unless it closed the dialog.
 */
#include "ui/game/items/gmgoldsplit.h"

#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/gmitemsplit.h"
#include "ui/game/screen/gmctlbase.h"

namespace gmgoldsplit {

constexpr uint32_t MAX_STYLES = 0x20000;
constexpr uint32_t OK_STYLES = 0x24000;
constexpr uint32_t CANCEL_STYLES = 0x22000;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_MAX_GOLD = 963;
constexpr uint32_t GOLD_TEXT_FLAGS = 1;

struct GoldSplit : CUiCtl {
    uint32_t frameId = 0;

    void OnCreate(void* const* record) override;
};

void EnableOk(uint32_t frameId, bool on) {
    if (const uint32_t ok = FrameGetChild(frameId, GM_GOLD_SPLIT_CHILD_OK))
        FrameEnable(ok, on);
}

void Build(uint32_t frame, const GmGoldSplitCreate* create) {
    if (const uint32_t prompt =
            FrameCreate(frame, 0, GM_GOLD_SPLIT_CHILD_PROMPT, CtlTextProc, nullptr, u"TxtPrompt"))
        if (create && create->promptText)
            CtlTextSetCodedText(prompt, create->promptText);
    FrameCreate(frame, MAX_STYLES, GM_GOLD_SPLIT_CHILD_MAX, UiCtlBtnProc, nullptr, u"BtnMax");
    FrameCreate(frame, OK_STYLES, GM_GOLD_SPLIT_CHILD_OK, UiCtlBtnProc,
                create ? const_cast<char16_t*>(create->acceptText) : nullptr, u"BtnOk");
    // Off until the editor reports a value other than 0. Both this button and the maximum button
    // exist before the editor, so its notifications find them.
    EnableOk(frame, false);
    FrameCreate(frame, CANCEL_STYLES, GM_GOLD_SPLIT_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
    // Hands the dialog's money style on to the editor. Deposit is tested first and wins if both
    // are set; with neither, the carried gold sets the maximum.
    const uint32_t editStyles =
        FrameTestStyles(frame, GM_GOLD_STYLE_DEPOSIT)    ? GM_GOLD_STYLE_DEPOSIT
        : FrameTestStyles(frame, GM_GOLD_STYLE_WITHDRAW) ? GM_GOLD_STYLE_WITHDRAW
                                                         : GM_GOLD_STYLE_CARRIED;
    const uint32_t gold = FrameCreate(frame, editStyles, GM_GOLD_SPLIT_CHILD_GOLD, GmGoldEditProc,
                                      nullptr, u"GoldEdit");
    if (gold)
        FrameSetFocus(gold);
    FrameApplyForm(frame, u"GmGoldSplit");
}

// True when the dialog went away.
bool OnNotify(GoldSplit* g, const FrameNotify* n) {
    if (!n)
        return false;
    // A copy, so nothing below touches g once FrameDestroy has run.
    const uint32_t frame = g->frameId;
    // For the editor's value and maximum notifications param1 is a number, not an address.
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(n->param1));
    switch (n->code) {
    case GM_GOLD_SPLIT_CHILD_GOLD:
        if (n->notifyId == GM_GOLD_NOTIFY_VALUE) {
            EnableOk(frame, word != 0);
        } else if (n->notifyId == GM_GOLD_NOTIFY_MAXIMUM) {
            // The button's label contains the limit, so it is rebuilt whenever the maximum
            // changes.
            if (const uint32_t max = FrameGetChild(frame, GM_GOLD_SPLIT_CHILD_MAX))
                CtlBtnSetCodedText(max, TextEncode(TEXT_MAX_GOLD, TEXT_PARAM_CODED1,
                                                   GmItem().formatGold(word, GOLD_TEXT_FLAGS), 0));
        } else if (n->notifyId == GM_GOLD_NOTIFY_BELOW_MINIMUM) {
            // The money no longer covers the minimum, so the dialog closes without raising accept.
            FrameDestroy(frame);
            return true;
        }
        return false;
    case GM_GOLD_SPLIT_CHILD_MAX:
        if (n->notifyId == CTLBTN_NOTIFY_CLICK) {
            if (const uint32_t gold = FrameGetChild(frame, GM_GOLD_SPLIT_CHILD_GOLD))
                FrameSendMsg(gold, GM_GOLD_MSG_SET_TO_MAXIMUM, nullptr, nullptr);
            EnableOk(frame, true);
        }
        return false;
    case GM_GOLD_SPLIT_CHILD_OK: {
        if (n->notifyId != CTLBTN_NOTIFY_CLICK)
            return false;
        // Remains 0 if the editor child can't be found.
        uint32_t amount = 0;
        if (const uint32_t gold = FrameGetChild(frame, GM_GOLD_SPLIT_CHILD_GOLD))
            FrameSendMsg(gold, GM_GOLD_MSG_GET_VALUE, nullptr, &amount);
        // The amount is read and the parent told before the frame is destroyed, because the
        // notification is sent from that frame.
        FrameNotifyParent(frame, GM_GOLD_SPLIT_NOTIFY_ACCEPT,
                          reinterpret_cast<void*>(uintptr_t(amount)), nullptr);
        FrameDestroy(frame);
        return true;
    }
    case GM_GOLD_SPLIT_CHILD_CANCEL:
        if (n->notifyId != CTLBTN_NOTIFY_CLICK)
            return false;
        FrameDestroy(frame);
        return true;
    default:
        return false;
    }
}

void GoldSplit::OnCreate(void* const* record) {
    frameId = FrameId();
    // Either the record or its first entry may be null; Build then leaves the prompt empty and
    // passes no accept text.
    Build(frameId, record ? static_cast<const GmGoldSplitCreate*>(record[0]) : nullptr);
}

} // namespace gmgoldsplit

using namespace gmgoldsplit;

int GmGoldSplitProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        return GmSplitDialogBaseClass(p1);
    case FRAME_MSG_NOTIFY:
        // A notification that ends the dialog reaches nothing below.
        if (GoldSplit* g = GmCtlFind<GoldSplit>(hdr);
            g && OnNotify(g, static_cast<const FrameNotify*>(p1)))
            return 0;
        break;
    default:
        break;
    }
    return UiCtlProc<GoldSplit>(hdr, p1, p2);
}
