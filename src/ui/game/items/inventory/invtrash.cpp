/*
 * Lets the player drop an item on a frame and destroys it once a question has been answered with
 * OK. InvTrashProc sends drag-over and drop messages through the same two steps: TrashDraggedItem
 * extracts the item id and InvTrashJudge decides on it. An accepted drop only opens a dialog,
 * whose user data carries the id until the OK notification hands it to TrashDestroy. Because time
 * passes between these steps, the item is validated on hover, on drop and again before it is
 * destroyed.
 */
#include "ui/game/items/inventory/invtrash.h"

#include "base/rtl/log.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invbag.h"

namespace invtrash {

constexpr uint32_t CONFIRM_STYLES = 0x289010;
constexpr uint32_t TEXT_CONFIRM = 793;
constexpr uint32_t TEXT_ACCEPT = 23;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t NAME_FLAGS_ALL = 255;
constexpr uint32_t BAG_SLOT_BACKPACK = 0;
constexpr Coord2u TRASH_ART_DIMS = {32, 32};
constexpr unsigned LAYER_TRASH = 0;

// The item of an item or bag drag; 0 when the record does not match its kind.
uint32_t TrashDraggedItem(const FrameMsgDrag* d) {
    const auto* drag = static_cast<const InvItemDrag*>(d->data);
    // The flags are tested before the record is read, since a book page drag carries data of
    // another layout. Returning 0 is enough to refuse, because InvTrashJudge turns down item 0.
    if ((d->dragFlags != INV_DRAG_ITEM && d->dragFlags != INV_DRAG_BAG_ITEM) || !drag ||
        drag->kind != d->dragFlags)
        return 0;
    return drag->itemId;
}

void TrashConfirm(uint32_t trash, uint32_t itemId) {
    if (const uint32_t old = FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM))
        FrameDestroy(old); // one question at a time
    // An item without a name still gets its question: TEXT_CONFIRM is then encoded with a literal
    // parameter in place of the coded name.
    const char16_t* name = InvBagSvc().itemName(itemId, NAME_FLAGS_ALL);
    const char16_t* text = name ? TextEncode(TEXT_CONFIRM, TEXT_PARAM_CODED1, name, 0)
                                : TextEncode(TEXT_CONFIRM, TEXT_PARAM_LITERAL1, u"", 0);
    const uint32_t dialog = FrameCreate(trash, CONFIRM_STYLES, INV_TRASH_CHILD_CONFIRM,
                                        DlgMsgButtonProc, const_cast<char16_t*>(text), nullptr);
    if (!dialog)
        return;
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameSendMsg(dialog, DLG_MSG_SET_OK_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)),
                 nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_CANCEL_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)),
                 nullptr);
    // The id travels with the dialog, so the trash frame keeps no state of its own about the
    // pending question.
    FrameSetUserData(dialog, itemId);
}

void TrashDestroy(uint32_t itemId) {
    // The item may have gone while the question was open.
    if (!itemId || !GmItem().validate(itemId)) {
        LogMsg(LOG_ERROR, "Trash: item %u is gone; nothing destroyed", itemId);
        return;
    }
    InvBagSvc().destroy(itemId);
}

} // namespace invtrash

using namespace invtrash;

int InvTrashJudge(uint32_t kind, uint32_t itemId) {
    if (!itemId || !GmItem().validate(itemId))
        return INV_ANSWER_REFUSE;
    if (kind == INV_DRAG_ITEM)
        return INV_ANSWER_TRASH;
    if (kind != INV_DRAG_BAG_ITEM)
        return INV_ANSWER_REFUSE;
    // A bag in slot 2 with held 0 gives INV_ANSWER_TRASH; with held 3 it is refused, and so is
    // slot 0 whatever it holds.
    uint32_t bagSlot = INV_BAG_NONE, held = 0;
    GmItem().bagItemSlot(itemId, &bagSlot, &held);
    return !held && bagSlot != BAG_SLOT_BACKPACK ? INV_ANSWER_TRASH : INV_ANSWER_REFUSE;
}

int InvTrashProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_DROP, 0);
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base procedure runs first and its result is returned whether or not the picture is
        // added on top.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        if (u && (u->layerMask & (1u << LAYER_TRASH)))
            if (const uint32_t art = InvBagSvc().artFile(INV_ART_TRASH))
                UiCtlArtPlain(hdr->frameId, u->clientRect, art, TRASH_ART_DIMS, UI_ART_TEX,
                              LAYER_TRASH);
        return result;
    }
    case FRAME_MSG_DRAG_OVER:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1))
            if (d->acceptedOut)
                *d->acceptedOut = InvTrashJudge(d->dragFlags, TrashDraggedItem(d));
        return 0;
    case FRAME_MSG_DROP:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1)) {
            // The drop is judged afresh instead of relying on the drag-over answer, as the item or
            // the bag's contents can have changed since.
            const uint32_t item = TrashDraggedItem(d);
            if (InvTrashJudge(d->dragFlags, item) == INV_ANSWER_TRASH)
                TrashConfirm(hdr->frameId, item);
        }
        return 0;
    case FRAME_MSG_NOTIFY:
        // The notifying frame is the dialog itself, so its user data is the id TrashConfirm
        // stored. Other notifications destroy nothing.
        if (const auto* n = static_cast<const FrameNotify*>(p1))
            if (n->code == INV_TRASH_CHILD_CONFIRM && n->notifyId == DLG_MSG_NOTIFY_OK)
                TrashDestroy(uint32_t(FrameGetUserData(n->frameId)));
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
