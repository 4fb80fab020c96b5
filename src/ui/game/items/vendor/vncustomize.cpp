/*
 * Runs the vendor page on which the player pays a fee to have one item customized. A pick in the
 * inventory pane reaches Select, which hands the item and then the price to the detail entry; the
 * detail answers with a verdict that switches the action button. Clicking the button, or double
 * clicking the picked item, leads to Customize, which sends the transaction and marks it as
 * issued. OnResult takes the answer and works out the button again. The same entry class draws the
 * detail and the pane's rows.
 */
#include "ui/game/items/vendor/vncustomize.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnmerchant.h"

#include <cstdint>

namespace {
namespace vncustomize {

// Set while a customize transaction awaits its answer; neither the page's own check nor a verdict
// from the detail enables the button meanwhile.
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x1;
constexpr uint32_t DONE_SOUND = 144762;
constexpr uint32_t BUTTON_STYLES = 0x20000, ACTION_BUTTON_STYLES = 0x20002;
constexpr uint32_t DETAIL_STYLES = 0x1001, HELP_STYLES = 0x40000;
constexpr uint32_t GOLD_STYLES = 0x20000, CUSTOMIZED_STYLES = 0x28000, CUSTOMIZED_TEXT_STYLE = 2;
constexpr uint32_t TEXT_EXIT = 967, TEXT_CUSTOMIZE = 977, TEXT_HELP = 978, TEXT_CUSTOMIZED = 979;
constexpr uint32_t COLOR_CUSTOMIZED = 0xFFA0A0A0, COLOR_PLAIN = 0xFFF0F0F0;

const VnCustomizeProcs s_defaults = {.isPlainSingle = ItemCliIsPlainSingle};
// Holds the caller's table by pointer, so an installed table must live until another is installed.
const VnCustomizeProcs* s_procs = &s_defaults;

// For parameters that carry a number in the pointer itself, which must not be dereferenced.
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// A row of the pane or the detail. The detail shows the gold and reports its verdict to the page;
// a row has the customized label instead and stays silent.
class CCustomizeEntry : public CVnItem {
  public:
    void OnCreate(void* const* record) override {
        // Creation in the base class may already refresh the entry, before the label and gold
        // frames exist. Such a refresh stops after the base part, and a full one runs at the end
        // if an item is set.
        m_creating = true;
        CVnItem::OnCreate(record);
        const uint32_t frame = FrameId();
        if (IsDetail()) {
            FrameCreate(frame, GOLD_STYLES, VN_CUSTOMIZE_ENTRY_CHILD_GOLD, GmGoldProc, nullptr,
                        u"Gold");
        } else if (const uint32_t t = FrameCreate(frame, CUSTOMIZED_STYLES,
                                                  VN_CUSTOMIZE_ENTRY_CHILD_CUSTOMIZED, CtlTextProc,
                                                  nullptr, u"TxtCustomized")) {
            FrameSetTextStyle(t, CUSTOMIZED_TEXT_STYLE);
            FrameShow(t, false);
        }
        FrameApplyForm(frame, IsDetail() ? u"VnCustomize-Item-Detail" : u"VnCustomize-Item");
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
        m_creating = false;
        if (m_itemId)
            Refresh(true);
    }

    void Refresh(bool newItem) override {
        CVnItem::Refresh(newItem);
        if (m_creating)
            return;
        const bool customized = m_itemId && VnMerchantGetProcs().itemDetailFlag(m_itemId);
        const uint32_t color = customized ? COLOR_CUSTOMIZED : COLOR_PLAIN;
        if (const uint32_t name = FrameGetChild(FrameId(), VN_ITEM_CHILD_NAME))
            FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&color),
                         nullptr);
        if (const uint32_t t = FrameGetChild(FrameId(), VN_CUSTOMIZE_ENTRY_CHILD_CUSTOMIZED)) {
            if (customized)
                CtlTextSetCodedText(t, TextEncodeId(TEXT_CUSTOMIZED));
            FrameShow(t, customized);
        }
        Evaluate();
    }

    // The page sends a price to its detail alone; rows keep 0, so their verdict does not depend on
    // gold.
    void SetPrice(uint32_t price) {
        m_price = price;
        VnShowGold(FrameGetChild(FrameId(), VN_CUSTOMIZE_ENTRY_CHILD_GOLD), price);
        Evaluate();
    }

    // Gold equal to the price is enough: 500 against 500 passes, 499 does not. An unchanged
    // verdict is not reported, and since it starts as false, a first refusal is silent too.
    void Evaluate() {
        const bool can = m_itemId && VnMerchantGetProcs().carriedGold() >= m_price &&
                         s_procs->isPlainSingle(m_itemId);
        if (can == m_canCustomize)
            return;
        // Stored before the notice goes out, so an evaluation the notice sets off compares with
        // the new verdict.
        m_canCustomize = can;
        if (IsDetail())
            FrameNotifyParent(FrameId(), VN_CUSTOMIZE_ENTRY_NOTIFY_CAN,
                              reinterpret_cast<void*>(uintptr_t(can)), nullptr);
    }

  private:
    bool m_creating = false;
    bool m_canCustomize = false;
    uint32_t m_price = 0;
};

class CCustomizePage : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_CUSTOMIZE)
            LogMsg(LOG_ERROR, "Vendor customize page: made for another service");
        // A price beyond any purse is never affordable.
        m_price = d ? (d->serviceValue <= UINT32_MAX ? uint32_t(d->serviceValue) : UINT32_MAX) : 0;
        const uint32_t frame = FrameId();
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
        VnPageRegisterResults(frame);
        VnPageCreateButton(frame, BUTTON_STYLES, VN_CUSTOMIZE_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        VnPageCreateButton(frame, ACTION_BUTTON_STYLES, VN_CUSTOMIZE_CHILD_CUSTOMIZE,
                           TEXT_CUSTOMIZE, u"BtnCustomize");
        // Made before the pane, so a selection the pane reports during its own creation already
        // finds the detail. The check on m_selected further down keeps such a selection from being
        // hidden again.
        FrameCreate(frame, DETAIL_STYLES, VN_CUSTOMIZE_CHILD_DETAIL, VnCustomizeItemProc, nullptr,
                    u"ItemDetail");
        const VnPlayerInventoryCreate pane = {VN_BAG_SELECT_STYLE_EQUIPPED, VnCustomizeFilter, 0,
                                              VnCustomizeItemProc};
        FrameCreate(frame, 0, VN_CUSTOMIZE_CHILD_INVENTORY, VnPlayerInventoryProc,
                    const_cast<VnPlayerInventoryCreate*>(&pane), u"PlayerInventory");
        VnPageCreateText(frame, HELP_STYLES, VN_CUSTOMIZE_CHILD_HELP, TEXT_HELP, u"TxtHelp");
        if (!m_selected) {
            VnPageShow(frame, VN_CUSTOMIZE_CHILD_DETAIL, false);
            VnPageEnable(frame, VN_CUSTOMIZE_CHILD_CUSTOMIZE, false);
        }
        FrameApplyForm(frame, u"VnCustomize");
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case VN_CUSTOMIZE_CHILD_INVENTORY:
            // A selection passes a pointer to the id, null for none, while a double click passes
            // the id itself. The double click is turned into a button click when it hits the
            // selected item.
            if (n->notifyId == VN_INVENTORY_NOTIFY_SELECTION)
                Select(n->param1 ? *static_cast<const uint32_t*>(n->param1) : 0);
            else if (n->notifyId == VN_INVENTORY_NOTIFY_DOUBLE_CLICK && m_selected &&
                     WordOf(n->param1) == m_selected)
                if (const uint32_t b = FrameGetChild(FrameId(), VN_CUSTOMIZE_CHILD_CUSTOMIZE))
                    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
            return;
        case VN_CUSTOMIZE_CHILD_DETAIL:
            if (n->notifyId == VN_CUSTOMIZE_ENTRY_NOTIFY_CAN)
                VnPageEnable(FrameId(), VN_CUSTOMIZE_CHILD_CUSTOMIZE,
                             m_selected && !(m_flags & FLAG_TRANSACTION_ISSUED) &&
                                 WordOf(n->param1) != 0);
            return;
        case VN_CUSTOMIZE_CHILD_CUSTOMIZE:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Customize();
            return;
        case VN_CUSTOMIZE_CHILD_EXIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        default:
            return;
        }
    }

    // A vendor notice is taken as the failure and the other message as the success. The helpers
    // tell whether the answer belongs to this page; a foreign one leaves the button as it is.
    void OnResult(uint32_t msg, const void* payload) {
        const bool own =
            msg == UI_MSG_CHAR_VENDOR_NOTICE
                ? VnPageOnTransactionFailed(FrameId(), CHAR_TRANSACTION_CUSTOMIZE,
                                            VN_CUSTOMIZE_CHILD_MSGBOX, &m_flags,
                                            FLAG_TRANSACTION_ISSUED, payload)
                : VnPageOnTransactionDone(CHAR_TRANSACTION_CUSTOMIZE, &m_flags,
                                          FLAG_TRANSACTION_ISSUED, DONE_SOUND, payload);
        // The detail only reports changes of its verdict; an answer alone would leave the
        // button disabled for good.
        if (own)
            VnPageEnable(FrameId(), VN_CUSTOMIZE_CHILD_CUSTOMIZE, CanCustomize());
    }

  private:
    void Select(uint32_t item) {
        const uint32_t frame = FrameId();
        const uint32_t detail = FrameGetChild(frame, VN_CUSTOMIZE_CHILD_DETAIL);
        if (item) {
            // Set first, because the detail can send its verdict back during the messages below
            // and OnNotify checks m_selected.
            m_selected = item;
            if (detail) {
                // The item goes in before the price, so on the first pick the detail may judge it
                // against 0 and then correct itself. The page's own check at the end settles the
                // button.
                FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &item, nullptr);
                FrameSendMsg(detail, VN_CUSTOMIZE_ENTRY_MSG_SET_PRICE,
                             reinterpret_cast<void*>(uintptr_t(m_price)), nullptr);
                FrameShow(detail, true);
            }
            VnPageEnable(frame, VN_CUSTOMIZE_CHILD_CUSTOMIZE, CanCustomize());
            return;
        }
        if (detail)
            FrameSendMsg(detail, VN_ITEM_MSG_FORGET, nullptr, nullptr);
        m_selected = 0;
        VnPageShow(frame, VN_CUSTOMIZE_CHILD_DETAIL, false);
        VnPageEnable(frame, VN_CUSTOMIZE_CHILD_CUSTOMIZE, false);
    }

    bool CanCustomize() const {
        return m_selected && !(m_flags & FLAG_TRANSACTION_ISSUED) &&
               VnMerchantGetProcs().carriedGold() >= m_price && s_procs->isPlainSingle(m_selected);
    }

    void Customize() {
        // The button may be clicked by a double click while the item cannot be paid for.
        if (!CanCustomize())
            return;
        uint32_t item = m_selected;
        VnMerchantGetProcs().transact(CHAR_TRANSACTION_CUSTOMIZE, m_price, 1, &item, nullptr, 0, 0,
                                      nullptr, nullptr);
        VnPageEnable(FrameId(), VN_CUSTOMIZE_CHILD_CUSTOMIZE, false);
        // Marked after the call returns, so the answer has to arrive later than that.
        m_flags |= FLAG_TRANSACTION_ISSUED;
    }

    uint32_t m_flags = 0;
    // A larger fee is held at UINT32_MAX: 4294967301 would otherwise wrap to 5 and look cheap.
    uint32_t m_price = 0;
    uint32_t m_selected = 0;
};

} // namespace vncustomize
} // namespace

void VnCustomizeInstall(const VnCustomizeProcs* procs) {
    vncustomize::s_procs = procs ? procs : &vncustomize::s_defaults;
}

// Answers true for what does not belong in the pane: no item, no data, no customize flag, or
// neither customized nor a plain single. Items already customized stay listed, and their rows turn
// gray and show the label.
bool VnCustomizeFilter(uint32_t itemId, uint32_t) {
    using namespace vncustomize;
    const VnMerchantProcs& m = VnMerchantGetProcs();
    const ItemData* d = itemId ? m.itemData(itemId) : nullptr;
    if (!d || !(d->flags & VN_CUSTOMIZE_ITEM_FLAG))
        return true;
    return !(m.itemDetailFlag(itemId) || s_procs->isPlainSingle(itemId));
}

int VnCustomizePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vncustomize;
    // Before creation there is no instance, so messages then go straight to the general handler.
    if (hdr->param && *hdr->param) {
        auto* page = static_cast<CCustomizePage*>(CUiCtl::GetInstance(hdr));
        if (hdr->msgId == UI_MSG_CHAR_VENDOR_NOTICE || hdr->msgId == UI_MSG_CHAR_VENDOR_VALUE) {
            page->OnResult(hdr->msgId, p1);
            return 0;
        }
        if (hdr->msgId == UI_MSG_ITEM_GOLD) {
            // The detail re-evaluates on its own and notifies when its verdict changes.
            return 0;
        }
    }
    return UiCtlProc<CCustomizePage>(hdr, p1, p2);
}

int VnCustomizeItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vncustomize;
    if (hdr->param && *hdr->param) {
        auto* e = static_cast<CCustomizeEntry*>(static_cast<CVnItem*>(CUiCtl::GetInstance(hdr)));
        if (hdr->msgId == VN_CUSTOMIZE_ENTRY_MSG_SET_PRICE) {
            e->SetPrice(WordOf(p1));
            return 0;
        }
        // Gold changes arrive here for the detail and the rows; a changed verdict of the detail
        // then reaches the page as a notice.
        if (hdr->msgId == UI_MSG_ITEM_GOLD) {
            e->Evaluate();
            return 0;
        }
    }
    return VnItemProcOf<CCustomizeEntry>(hdr, p1, p2);
}
