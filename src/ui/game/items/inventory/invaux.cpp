/*
 * Shows the unclaimed bag as a grid of item cells with an accept button, and destroys itself when
 * the last item has gone. Build reads the bag once through the shared bag service, creates one
 * cell per entry and registers for removal notices; from then on m_slotItem and m_remaining change
 * in OnRemoved alone. Clicking accept sends a request and alters no cell, since the cells empty
 * when the notices arrive.
 */
#include "ui/game/items/inventory/invaux.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/screen/gmctlbase.h"

#include <vector>

namespace invaux {

constexpr uint32_t BAG_SLOT = INV_BAG_SLOT_UNCLAIMED;
constexpr uint32_t ACCEPT_STYLES = 0x20000;
constexpr uint32_t TEXT_ACCEPT = 803;
constexpr uint32_t CELL_FLAGS = INV_SLOT_FOREGROUND; // dragged out, never a target
constexpr uint32_t COLUMNS = 4;
constexpr float CELL_W = 39, CELL_H = 48, STEP_X = 41, STEP_Y = 50;

// m_remaining equals the number of non-zero entries in m_slotItem, and entry j belongs to the
// child INV_AUX_CHILD_CELL + j. Cleared entries stay in place, so the other items keep their
// cells.
struct Aux : CUiCtl {
    uint32_t m_frame = 0;
    uint32_t m_remaining = 0;
    std::vector<uint32_t> m_slotItem; // one item id per cell

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* r) override;
};

const InvAuxProcs s_defaults = {.acceptAll = ItemCliSendMsg7A};
constinit CUpcall<InvAuxProcs> s_procs(&s_defaults);

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The bag's content as the bag controls read it: a count beyond what a bag can hold is cut
// to that and logged, and only the ids written are kept.
void ReadContent(Aux* a) {
    uint32_t cells = InvBagSvc().bagCellCount(int32_t(BAG_SLOT));
    if (cells > ITEM_INV_MAX_BAG_SLOTS) {
        LogMsg(LOG_ERROR, "Auxiliary bag: %u cells reported; %u shown", cells,
               ITEM_INV_MAX_BAG_SLOTS);
        cells = ITEM_INV_MAX_BAG_SLOTS;
    }
    a->m_slotItem.assign(cells, 0);
    const uint32_t written =
        cells ? InvBagSvc().bagCells(int32_t(BAG_SLOT), a->m_slotItem.data(), cells) : 0;
    // The buffer starts as zeros and is cut here to what was written: a bag that reports 100000
    // cells but writes two ids ends with two entries. A returned count above the buffer's size is
    // held to that size.
    a->m_slotItem.resize(written < cells ? written : cells);
    a->m_remaining = 0;
    for (uint32_t& item : a->m_slotItem) {
        // An unknown id becomes an empty cell and is not counted; counted, it could keep the
        // window open after the last known item had left.
        if (item && !GmItem().validate(item)) {
            LogMsg(LOG_ERROR, "Auxiliary bag: unknown item %u skipped", item);
            item = 0;
        }
        if (item)
            ++a->m_remaining;
    }
}

void Build(Aux* a) {
    ReadContent(a);
    for (uint32_t j = 0; j < a->m_slotItem.size(); ++j)
        if (const uint32_t cell =
                FrameCreate(a->m_frame, 0, INV_AUX_CHILD_CELL + j, InvSlotProc, nullptr, nullptr)) {
            FrameSendMsg(cell, INV_SLOT_MSG_SET_ITEM, W(a->m_slotItem[j]), nullptr);
            FrameSendMsg(cell, INV_SLOT_MSG_SET_FLAGS, W(CELL_FLAGS), nullptr);
        }
    if (const uint32_t button =
            FrameCreate(a->m_frame, ACCEPT_STYLES, INV_AUX_CHILD_ACCEPT, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), nullptr))
        FrameSetClassFlags(button, UiCtlBtnProc, UI_BTN_FLAT, 0);
    FrameApplyForm(a->m_frame, u"Inventory-Aux");
    FrameRegisterMsg(a->m_frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
}

// Rows hold four cells and run down from the top, with y growing upward. In a height of 300, cell
// 4 gets x 0 and y 300 - 48 - 50 = 202.
void Arrange(const Aux* a, Coord2f size) {
    for (uint32_t j = 0; j < a->m_slotItem.size(); ++j)
        if (const uint32_t cell = FrameGetChild(a->m_frame, INV_AUX_CHILD_CELL + j))
            FrameSetRect(
                cell,
                Coord2f{STEP_X * float(j % COLUMNS), size.y - CELL_H - STEP_Y * float(j / COLUMNS)},
                Coord2f{CELL_W, CELL_H});
}

// An item left the bag: its cells empty; the window goes once nothing is left to take.
// Returns false when the window destroyed itself.
bool OnRemoved(Aux* a, const void* p1) {
    const auto* n = static_cast<const UiMsgItemInBag*>(p1);
    if (!n || n->bagSlot != BAG_SLOT || n->inventory != GmItem().playerInventory())
        return true;
    const uint32_t item = uint32_t(n->item);
    if (!item)
        return true;
    // The loop does not stop at the first match: an id may stand in several cells, and one notice
    // empties them all. With {11, 12, 11}, a notice for 11 takes m_remaining from 3 to 1.
    for (uint32_t j = 0; j < a->m_slotItem.size(); ++j) {
        if (a->m_slotItem[j] != item)
            continue;
        a->m_slotItem[j] = 0;
        if (const uint32_t cell = FrameGetChild(a->m_frame, INV_AUX_CHILD_CELL + j)) {
            FrameSendMsg(cell, INV_SLOT_MSG_SET_ITEM, nullptr, nullptr);
            FrameInvalidateContent(cell);
        }
        if (a->m_remaining)
            --a->m_remaining;
    }
    // Reached also when no cell matched, so a window that opened with nothing to take closes at
    // the next item notice for this bag and inventory.
    if (a->m_remaining)
        return true;
    FrameDestroy(a->m_frame);
    return false;
}

void OnNotify(const Aux* a, const FrameNotify* n) {
    if (!n || n->code != INV_AUX_CHILD_ACCEPT || n->notifyId != CTLBTN_NOTIFY_CLICK)
        return;
    if (a->m_remaining && !s_procs.Get().acceptAll(int32_t(BAG_SLOT)))
        LogMsg(LOG_ERROR, "Auxiliary bag: the accept request was not sent");
}

void Aux::OnCreate(void* const*) {
    m_frame = FrameId();
    Build(this);
}
void Aux::OnLayout(const FrameMsgRectChanged* r) {
    if (r)
        Arrange(this, r->clientSize);
}

} // namespace invaux

void InvAuxInstall(const InvAuxProcs* procs) {
    invaux::s_procs.Install(procs);
}

int InvAuxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (invaux::Aux* a = GmCtlFind<invaux::Aux>(hdr)) {
        switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            invaux::OnNotify(a, static_cast<const FrameNotify*>(p1));
            return 0;
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
            // The object may be gone after this call, so the message ends here and the pointer is
            // not touched again.
            invaux::OnRemoved(a, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<invaux::Aux>(hdr, p1, p2);
}
