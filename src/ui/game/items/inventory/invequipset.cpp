/*
 * Fills the dialog on its create message with a title, a prompt and four check boxes, and sets
 * each box from its stored flag. After that, a box's checked or unchecked notification is written
 * straight to the same flag, so the dialog keeps no state of its own and has no apply step. The
 * preferences are reached through a replaceable table of functions.
 */
#include "ui/game/items/inventory/invequipset.h"

#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"

#include <iterator>

namespace invequipset {

constexpr uint32_t TEXT_TITLE = 1161, TEXT_PROMPT = 1162, TEXT_SET = 1163;
constexpr const char16_t* CHECK_NAMES[] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};
// Build indexes the names with the box number minus one, so there must be exactly one per box.
static_assert(std::size(CHECK_NAMES) == INV_EQUIP_SET_CHILD_CHECK4);

const InvEquipSetProcs s_defaults = {
    .prefGetFlag = PrefGetFlag,
    .prefSetFlag = PrefSetFlag,
};
constinit CUpcall<InvEquipSetProcs> s_procs(&s_defaults);

void Build(uint32_t frame) {
    FrameSetTitle(frame, TextEncodeId(TEXT_TITLE));
    if (const uint32_t text =
            FrameCreate(frame, 0, INV_EQUIP_SET_CHILD_TEXT, CtlTextProc, nullptr, u"Text"))
        CtlTextSetCodedText(text, TextEncodeId(TEXT_PROMPT));
    for (uint32_t i = INV_EQUIP_SET_CHILD_CHECK1; i <= INV_EQUIP_SET_CHILD_CHECK4; ++i)
        FrameCreate(frame, CTLBTN_STYLE_CHECKBOX, i, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncode(TEXT_SET, TEXT_PARAM_NUM1, i, 0)),
                    CHECK_NAMES[i - 1]);
    FrameApplyForm(frame, u"Inventory-EquipSet");
    FrameAddClass(frame, CtlDefDlgProc, 0);
    // The stored states are shown last; a nonzero flag counts as checked. Box 1 reads preference
    // 13 and box 4 reads 16. A box that could not be created is passed over.
    for (uint32_t i = INV_EQUIP_SET_CHILD_CHECK1; i <= INV_EQUIP_SET_CHILD_CHECK4; ++i)
        if (const uint32_t check = FrameGetChild(frame, i))
            FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED,
                         reinterpret_cast<void*>(uintptr_t(
                             s_procs.Get().prefGetFlag(INV_EQUIP_SET_PREF_FIRST + i - 1) != 0)),
                         nullptr);
}

void OnNotify(const FrameNotify& n) {
    if (n.code < INV_EQUIP_SET_CHILD_CHECK1 || n.code > INV_EQUIP_SET_CHILD_CHECK4)
        return;
    // The same mapping as in Build: code 3 gives 13 + 3 - 1 = 15. The range check above keeps the
    // prompt, code 0, from reaching preference 12.
    const uint32_t pref = INV_EQUIP_SET_PREF_FIRST + n.code - INV_EQUIP_SET_CHILD_CHECK1;
    if (n.notifyId == CTLBTN_NOTIFY_CHECKED)
        s_procs.Get().prefSetFlag(pref, 1);
    else if (n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
        s_procs.Get().prefSetFlag(pref, 0);
}

} // namespace invequipset

void InvEquipSetInstall(const InvEquipSetProcs* procs) {
    invequipset::s_procs.Install(procs);
}

int InvEquipSetProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        invequipset::Build(hdr->frameId);
    else if (hdr->msgId == FRAME_MSG_NOTIFY && p1)
        invequipset::OnNotify(*static_cast<const FrameNotify*>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}
