/*
 * Runs the two merchant pages of a vendor window, buying and selling, and the item entries they
 * show both as rows and as a detail pane. An entry works out its price from the item data and
 * displays it; a buy entry first asks its page for the price factor through a notification that
 * the page answers in place. Selecting a row hands its item id to the detail pane, whose quantity
 * the page reads back when the player presses the action button. The page then computes the price
 * afresh and passes the trade to the transaction service, whose outcome returns as a message to
 * the page. Access to items, gold and transactions goes through one replaceable table of
 * functions.
 */
#include "ui/game/items/vendor/vnmerchant.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/root/uistate.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
namespace vnmerchant {

// Set in a page's flags once a trade has gone out. The shared result handlers get a pointer to
// those flags together with this bit.
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x1;
constexpr uint32_t BUY_BOX_CODE = 7, SELL_BOX_CODE = 5;
constexpr uint32_t BUY_SOUND = 144759, SELL_SOUND = 144761;

constexpr uint32_t BUTTON_STYLES = 0x20000, ACTION_BUTTON_STYLES = 0x20002;
constexpr uint32_t LIST_VIEW_STYLES = 0x20000, LIST_STYLES = 0x18000;
constexpr uint32_t GOLD_CARRIED_STYLES = 0xc000, GOLD_PRICE_STYLES = 0x20000;
constexpr uint32_t DETAIL_STYLES = 0x1001;
constexpr uint32_t HELP_STYLES = 0x40000, GOLD_LABEL_STYLES = 0x28000;
constexpr uint32_t QUANTITY_TEXT_STYLES = 0x20000, QUANTITY_TEXT_EFFECT = 16;
constexpr uint32_t CONFIRM_STYLES = 0x254000;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;

constexpr uint32_t TEXT_BUY = 964, TEXT_BUY_HELP = 965, TEXT_EXIT = 967, TEXT_GOLD = 1043;
constexpr uint32_t TEXT_SELL = 1045, TEXT_SELL_HELP = 1046, TEXT_QUANTITY = 1044;
constexpr uint32_t TEXT_SELL_CONFIRM = 36303, TEXT_ACCEPT = 25, TEXT_CANCEL = 26;
constexpr uint32_t BOX_NOTIFY_ACCEPT = 11;
constexpr uint32_t NAME_FLAGS_ALL = 255;
// Any other slot value counts as equipped and makes a sale ask first.
constexpr uint32_t EQUIP_NONE = 9;
// Either of the two bits is enough to ask before selling, since the test is for a non-zero
// overlap.
constexpr uint32_t FLAG_SELL_CONFIRM = 0x10 | 0x20000;
constexpr uint32_t NOTIFY_PRESSED = CTLBTN_NOTIFY_CLICK;

const VnMerchantProcs s_defaults = {
    .itemData = ItemCliGetData,
    .itemQuantity = ItemCliGetQuantity,
    .carriedGold = ItemCliGetGold,
    .itemDetailFlag = ItemCliTestDetailFlag,
    .itemEquipSlot = ItemCliGetEquipSlot,
    .itemMark = VnItemIsMarked,
    .itemName = ItemCliGetName,
    .transact = CharCliTransactItems,
};
// Never null: VnMerchantInstall falls back to the defaults. Callers read it at each use, so a
// newly installed table takes effect from the next call.
const VnMerchantProcs* s_procs = &s_defaults;

// Message and notification parameters are pointers, so plain numbers travel inside them. Word
// packs a number and WordOf takes back the low 32 bits; neither result may be dereferenced.
void* Word(uint64_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// The prices of an item: false when the item service does not know the item, which then has
// no price at all (not a price of 0).
bool BuyPrice(uint32_t itemId, float factor, uint32_t* unit) {
    const ItemData* d = itemId ? s_procs->itemData(itemId) : nullptr;
    return d && VnMerchantBuyUnitPrice(d->value, factor, unit);
}
// Works like BuyPrice but without a factor, because the merchant's factor applies only to what he
// sells.
bool SellPrice(uint32_t itemId, uint32_t* unit) {
    const ItemData* d = itemId ? s_procs->itemData(itemId) : nullptr;
    return d && VnMerchantSellUnitPrice(d->value, unit);
}
// An unknown item has no flags, so it gets the non-stackable quantity cap and no flag asks for a
// confirmation.
uint32_t ItemFlags(uint32_t itemId) {
    const ItemData* d = itemId ? s_procs->itemData(itemId) : nullptr;
    return d ? d->flags : 0;
}

// Asks an entry for its quantity through EntryProc. The result is 0 without an entry, and also
// when the entry holds no item or has no quantity editor; Buy and Sell both take 0 as nothing to
// trade.
uint32_t EntryQuantity(uint32_t entry) {
    uint32_t q = 0;
    if (entry)
        FrameSendMsg(entry, VN_MERCHANT_ENTRY_MSG_GET_QUANTITY, nullptr, &q);
    return q;
}

// ---- Buy entry ----

class CBuyEntry : public CVnItem {
  public:
    void OnCreate(void* const* record) override {
        // A Refresh reached while the base class is still creating the entry would find no gold or
        // quantity child. The flag stops it after the base part, and the full refresh follows at
        // the end of OnCreate.
        m_creating = true;
        CVnItem::OnCreate(record);
        const uint32_t frame = FrameId();
        FrameCreate(frame, GOLD_PRICE_STYLES, VN_MERCHANT_ENTRY_CHILD_GOLD, GmGoldProc, nullptr,
                    u"Gold");
        if (IsDetail()) {
            const VnQuantityCreate q = {1, 1, 1};
            FrameCreate(frame, 0, VN_BUY_ENTRY_CHILD_QUANTITY, VnQuantityProc,
                        const_cast<VnQuantityCreate*>(&q), u"QuantityEdit");
        }
        FrameApplyForm(frame, IsDetail() ? u"VnBuy-Item-Detail" : u"VnBuy-Item");
        // Gold changes arrive through EntryProc and lead to OnGold, since both the quantity limit
        // and affordability depend on the gold carried.
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
        m_creating = false;
        if (m_itemId)
            Refresh(true);
    }

    void Refresh(bool newItem) override {
        CVnItem::Refresh(newItem);
        if (m_creating)
            return;
        // The limit has to be settled before the price, because a new maximum can change the
        // quantity that gets multiplied.
        const uint32_t quantity = IsDetail() ? UpdateQuantityLimit(newItem) : 1;
        UpdatePrice(newItem, quantity);
    }

    // The editor sends its new value by value in param1. The price is not forced here, so the page
    // hears about affordability only when it changes.
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == VN_BUY_ENTRY_CHILD_QUANTITY && n->notifyId == VN_QUANTITY_NOTIFY_VALUE)
            UpdatePrice(false, WordOf(n->param1));
    }

    // Rows are skipped because a unit price does not depend on the purse. In the detail the limit
    // is renewed first and the quantity then read back under the new maximum.
    void OnGold() {
        if (!IsDetail() || !m_itemId)
            return;
        UpdatePrice(false, UpdateQuantityLimit(false));
    }

    // Fails without touching the output when there is no item or no editor, so a row always fails
    // here.
    bool Quantity(uint32_t* out) const {
        const uint32_t edit = FrameGetChild(FrameId(), VN_BUY_ENTRY_CHILD_QUANTITY);
        if (!m_itemId || !edit)
            return false;
        *out = VnQuantityGetValue(edit);
        return true;
    }

  private:
    // The unit price; false when the item has none.
    bool Unit(uint32_t* unit) {
        // The parent writes its factor straight into this local variable, so the notification must
        // be answered before it returns. The value stays 1.0 if nobody answers. The detail's
        // request reaches CBuyPage::OnNotify directly, while a row's request arrives wrapped by
        // the list and is answered in OnList.
        float factor = 1.0f;
        FrameNotifyParent(FrameId(), VN_BUY_ENTRY_NOTIFY_FACTOR, nullptr, &factor);
        return BuyPrice(m_itemId, factor, unit);
    }

    void UpdatePrice(bool force, uint32_t quantity) {
        uint32_t unit = 0;
        const bool priced = m_itemId && Unit(&unit);
        // Multiplied in 64 bits because 32 would wrap: 3,000,000 times 2,000 is 6,000,000,000,
        // above the limit of 4,294,967,295.
        const uint64_t total = uint64_t(unit) * quantity;
        if (IsDetail()) {
            const bool affordable = priced && s_procs->carriedGold() >= total;
            // The page switches its buy button off by itself on deselection, so the remembered
            // state can differ from the button. A forced update therefore reports even an
            // unchanged answer.
            if (force || affordable != m_affordable) {
                m_affordable = affordable;
                FrameNotifyParent(FrameId(), VN_BUY_ENTRY_NOTIFY_AFFORDABLE, Word(affordable),
                                  nullptr);
            }
        }
        // An item without a price shows 0 here, though it is never reported as affordable.
        VnShowGold(FrameGetChild(FrameId(), VN_MERCHANT_ENTRY_CHILD_GOLD), priced ? total : 0);
    }

    // Sets the editor's maximum from the purse and returns the quantity to price. With 250 gold
    // and a unit price of 100 the maximum is 2; with 150 gold it is 1 and the editor is hidden.
    uint32_t UpdateQuantityLimit(bool reset) {
        const uint32_t edit = FrameGetChild(FrameId(), VN_BUY_ENTRY_CHILD_QUANTITY);
        if (!edit)
            return 1;
        uint32_t unit = 0;
        // Without a price nothing can be paid: one at most, and the buy button stays off.
        const uint32_t limit =
            m_itemId && Unit(&unit)
                ? VnMerchantBuyQuantityLimit(s_procs->carriedGold(), unit, ItemFlags(m_itemId))
                : 1;
        // The maximum goes out before the value is reset or read, so that the quantity returned
        // belongs to the new limit.
        FrameSendMsg(edit, VN_QUANTITY_MSG_SET_MAXIMUM, Word(limit), nullptr);
        FrameShow(edit, limit > 1);
        if (reset) {
            FrameSendMsg(edit, VN_QUANTITY_MSG_SET_VALUE, Word(1), nullptr);
            return 1;
        }
        return VnQuantityGetValue(edit);
    }

    // The last answer sent to the page, kept so that an unchanged one is not repeated.
    bool m_affordable = false;
    bool m_creating = false;
};

// ---- Sell entry ----

class CSellEntry : public CVnItem {
  public:
    void OnCreate(void* const* record) override {
        // As in the buy entry, this holds back a Refresh until the children below exist.
        m_creating = true;
        CVnItem::OnCreate(record);
        const uint32_t frame = FrameId();
        FrameCreate(frame, 0, VN_MERCHANT_ENTRY_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        if (IsDetail()) {
            const VnQuantityCreate q = {1, 1, 1};
            FrameCreate(frame, 0, VN_SELL_ENTRY_CHILD_QUANTITY, VnQuantityProc,
                        const_cast<VnQuantityCreate*>(&q), u"QuantityEdit");
        } else if (const uint32_t t =
                       FrameCreate(frame, QUANTITY_TEXT_STYLES, VN_SELL_ENTRY_CHILD_QUANTITY_TEXT,
                                   CtlTextProc, nullptr, u"TxtQuantity")) {
            CtlTextSetEffects(t, QUANTITY_TEXT_EFFECT);
        }
        FrameApplyForm(frame, IsDetail() ? u"VnSell-Item-Detail" : u"VnSell-Item");
        m_creating = false;
        if (m_itemId)
            Refresh(true);
    }

    void Refresh(bool newItem) override {
        CVnItem::Refresh(newItem);
        if (m_creating)
            return;
        // A row prices the full stack: 20 pieces worth 5 each show 100. An entry without an item
        // counts as an empty stack.
        const uint32_t stack = m_itemId ? s_procs->itemQuantity(m_itemId) : 0;
        uint32_t quantity = stack;
        if (const uint32_t edit = FrameGetChild(FrameId(), VN_SELL_ENTRY_CHILD_QUANTITY)) {
            FrameSendMsg(edit, VN_QUANTITY_MSG_SET_MAXIMUM, Word(stack), nullptr);
            // A new item starts at its whole stack, where buying starts at 1. On a later refresh
            // the player's choice is kept and read back after the new maximum has been set.
            if (newItem)
                FrameSendMsg(edit, VN_QUANTITY_MSG_SET_VALUE, Word(stack), nullptr);
            FrameShow(edit, stack > 1);
            quantity = VnQuantityGetValue(edit);
        }
        // Only rows have this text, and a single item shows no count.
        if (const uint32_t t = FrameGetChild(FrameId(), VN_SELL_ENTRY_CHILD_QUANTITY_TEXT)) {
            FrameShow(t, stack > 1);
            if (stack > 1)
                CtlTextSetCodedText(t, TextEncode(TEXT_QUANTITY, TEXT_PARAM_NUM1, stack, 0));
        }
        ShowTotal(quantity);
    }

    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == VN_SELL_ENTRY_CHILD_QUANTITY && n->notifyId == VN_QUANTITY_NOTIFY_VALUE)
            ShowTotal(WordOf(n->param1));
    }

    bool Quantity(uint32_t* out) const {
        const uint32_t edit = FrameGetChild(FrameId(), VN_SELL_ENTRY_CHILD_QUANTITY);
        if (!m_itemId || !edit)
            return false;
        *out = VnQuantityGetValue(edit);
        return true;
    }

  private:
    // Without an item or a known price the total shown is 0. The product is taken in 64 bits, as
    // in the buy entry.
    void ShowTotal(uint32_t quantity) {
        uint32_t unit = 0;
        const bool priced = SellPrice(m_itemId, &unit);
        VnShowGold(FrameGetChild(FrameId(), VN_MERCHANT_ENTRY_CHILD_GOLD),
                 priced ? uint64_t(unit) * quantity : 0);
    }

    bool m_creating = false;
};

// Handles the messages that concern trading before the general item procedure sees them. They are
// taken only once the frame has its object; until then everything, creation included, goes to
// VnItemProcOf.
template <class T> int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->param && *hdr->param) {
        auto* e = static_cast<T*>(static_cast<CVnItem*>(CUiCtl::GetInstance(hdr)));
        if (hdr->msgId == VN_MERCHANT_ENTRY_MSG_GET_QUANTITY) {
            uint32_t q = 0;
            const bool ok = e->Quantity(&q);
            // The caller's variable is written even on failure, as 0, so it never keeps an old
            // quantity.
            if (p2)
                *static_cast<uint32_t*>(p2) = ok ? q : 0;
            return ok;
        }
        // Only the buy entry has OnGold, so the branch must be left out at compile time for the
        // sell entry.
        if constexpr (std::is_same_v<T, CBuyEntry>) {
            if (hdr->msgId == UI_MSG_ITEM_GOLD) {
                e->OnGold();
                return 0;
            }
        }
    }
    return VnItemProcOf<T>(hdr, p1, p2);
}

// ---- Buy page ----

class CBuyPage : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        VnPageRegisterResults(frame);
        if (d && d->service == CHAR_TRANSACTION_BUY && d->fields == CHAR_TRANSACTION_FIELDS_GOODS) {
            // The integer field carries the bit pattern of a float, so the bits are copied and not
            // converted: 0x3FC00000 becomes 1.5, where a cast would give about a billion.
            const uint32_t bits = uint32_t(d->goods.priceFactor);
            std::memcpy(&m_factor, &bits, sizeof(m_factor));
        } else {
            LogMsg(LOG_ERROR, "Vendor buy page: not a merchant's goods; the page stays empty");
            // The controls are still built, so the player can leave the page, but no goods are
            // added and the factor stays 1.0.
            d = nullptr;
        }
        VnPageCreateButton(frame, ACTION_BUTTON_STYLES, VN_BUY_CHILD_BUY, TEXT_BUY, u"BtnBuy");
        VnPageCreateButton(frame, BUTTON_STYLES, VN_BUY_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        CtlViewContent view = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t list = FrameCreate(frame, LIST_VIEW_STYLES, VN_BUY_CHILD_LIST,
                                              UiCtlViewProc, &view, u"ListItems"))
            FrameAddClass(list, UiCtlBorderProc, 0);
        FrameCreate(frame, GOLD_CARRIED_STYLES, VN_BUY_CHILD_GOLD, GmGoldProc, nullptr, u"GoldInv");
        FrameCreate(frame, DETAIL_STYLES, VN_BUY_CHILD_DETAIL, VnBuyItemProc, nullptr, u"Detail");
        VnPageCreateText(frame, HELP_STYLES, VN_BUY_CHILD_HELP, TEXT_BUY_HELP, u"TxtHelp");
        if (const uint32_t t = VnPageCreateText(frame, GOLD_LABEL_STYLES, VN_BUY_CHILD_GOLD_LABEL,
                                          TEXT_GOLD, u"TxtGold"))
            CtlTextSetColor(t, &LABEL_COLOR);
        // Nothing is selected yet. The detail appears on selection, and the button is enabled only
        // by the detail's own report that the price can be paid.
        VnPageShow(frame, VN_BUY_CHILD_DETAIL, false);
        VnPageEnable(frame, VN_BUY_CHILD_BUY, false);
        // The factor must be set by now, because each row with an item asks for it while it is
        // being created.
        if (d)
            AddGoods(d);
        FrameApplyForm(frame, u"VnBuy");
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        // The code names the child that sent the notice; notifyId tells what happened there.
        switch (n->code) {
        case VN_BUY_CHILD_BUY:
            if (n->notifyId == NOTIFY_PRESSED)
                Buy();
            return;
        case VN_BUY_CHILD_EXIT:
            if (n->notifyId == NOTIFY_PRESSED)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_BUY_CHILD_LIST:
            OnList(n);
            return;
        case VN_BUY_CHILD_DETAIL:
            if (n->notifyId == VN_BUY_ENTRY_NOTIFY_AFFORDABLE)
                VnPageEnable(frame, VN_BUY_CHILD_BUY, WordOf(n->param1) != 0);
            else if (n->notifyId == VN_BUY_ENTRY_NOTIFY_FACTOR && n->param2)
                *static_cast<float*>(n->param2) = m_factor;
            return;
        default:
            return;
        }
    }

    // PageProc lets only two messages through to here, so whatever is not the notice is the value
    // message that reports a completed trade.
    void OnResult(uint32_t msg, const void* payload) {
        if (msg == UI_MSG_CHAR_VENDOR_NOTICE)
            VnPageOnTransactionFailed(FrameId(), CHAR_TRANSACTION_BUY, BUY_BOX_CODE, &m_flags,
                                      FLAG_TRANSACTION_ISSUED, payload);
        else
            VnPageOnTransactionDone(CHAR_TRANSACTION_BUY, &m_flags, FLAG_TRANSACTION_ISSUED,
                                    BUY_SOUND, payload);
    }

  private:
    uint32_t List() const { return VnViewContent(FrameGetChild(FrameId(), VN_BUY_CHILD_LIST)); }

    void AddGoods(const VendorServiceDesc* d) {
        const uint32_t list = List();
        const uint32_t* ids = d->goods.ids;
        // The character service keeps the list and its count together.
        const uintptr_t count = ids ? d->goods.count : 0;
        for (uintptr_t i = 0; list && i < count; ++i) {
            uint32_t id = ids[i];
            // An id listed twice, or none, would name no entry of its own.
            if (id && !FrameGetChild(list, id))
                CtlFrameListAddItem(list, 0, id, VnBuyItemProc, &id);
        }
    }

    void OnList(const FrameNotify* n) {
        const uint32_t frame = FrameId();
        const uint32_t detail = FrameGetChild(frame, VN_BUY_CHILD_DETAIL);
        switch (n->notifyId) {
        case CTL_FRAMELIST_NOTIFY_DESELECTED:
            if (detail) {
                FrameSendMsg(detail, VN_ITEM_MSG_FORGET, nullptr, nullptr);
                FrameShow(detail, false);
            }
            // The detail is not asked for this, so its remembered affordability may still say yes
            // while the button is off.
            VnPageEnable(frame, VN_BUY_CHILD_BUY, false);
            return;
        // The buy button is left alone here; the detail decides about it when it prices the new
        // item.
        case CTL_FRAMELIST_NOTIFY_SELECTED: {
            uint32_t id = WordOf(n->param1);
            if (detail && id) {
                FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &id, nullptr);
                FrameShow(detail, true);
            }
            return;
        }
        // The list passes on a row's own notice inside param1, so the row's code and parameters
        // must be read from the inner one.
        case CTL_FRAMELIST_NOTIFY_ITEM: {
            const auto* inner = static_cast<const FrameNotify*>(n->param1);
            if (!inner)
                return;
            // A double click presses the button instead of calling Buy, so both ways of buying
            // share one path.
            if (inner->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK) {
                if (const uint32_t buy = FrameGetChild(frame, VN_BUY_CHILD_BUY))
                    FrameSendMsg(buy, CTLBTN_MSG_CLICK, nullptr, nullptr);
            } else if (inner->notifyId == VN_BUY_ENTRY_NOTIFY_FACTOR && inner->param2) {
                *static_cast<float*>(inner->param2) = m_factor;
            }
            return;
        }
        default:
            return;
        }
    }

    // Takes the item and quantity from the detail but computes the price again from the item data
    // and the factor, without relying on the total displayed. An unknown item, a missing price or
    // a quantity of 0 ends the purchase before anything is sent.
    void Buy() {
        const uint32_t detail = FrameGetChild(FrameId(), VN_BUY_CHILD_DETAIL);
        uint32_t item = detail ? VnItemGetItemId(detail) : 0;
        uint32_t quantity = EntryQuantity(detail);
        uint32_t unit = 0;
        if (!item || !quantity || !BuyPrice(item, m_factor, &unit)) {
            LogMsg(LOG_ERROR, "Vendor buy page: nothing to buy at a known price");
            return;
        }
        const uint64_t total = uint64_t(unit) * quantity;
        // The service takes the gold as 32 bits, and the cast below would silently turn a larger
        // total into a small one.
        if (total > UINT32_MAX) {
            LogMsg(LOG_ERROR, "Vendor buy page: a price beyond any purse; not bought");
            return;
        }
        // The gold stands on the giving side and the one item on the receiving side; Sell fills
        // the same arguments the other way round.
        s_procs->transact(CHAR_TRANSACTION_BUY, uint32_t(total), 0, nullptr, nullptr, 0, 1, &item,
                          &quantity);
        m_flags |= FLAG_TRANSACTION_ISSUED;
    }

    uint32_t m_flags = 0;
    float m_factor = 1.0f;
};

// ---- Sell page ----

class CSellPage : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        // A wrong service is only logged; the page is built in full all the same, as its contents
        // come from the player's inventory and not from the record.
        if (!d || d->service != CHAR_TRANSACTION_SELL)
            LogMsg(LOG_ERROR, "Vendor sell page: made for another service");
        const uint32_t frame = FrameId();
        VnPageRegisterResults(frame);
        VnPageCreateButton(frame, BUTTON_STYLES, VN_SELL_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        VnPageCreateButton(frame, ACTION_BUTTON_STYLES, VN_SELL_CHILD_SELL, TEXT_SELL, u"BtnSell");
        FrameCreate(frame, DETAIL_STYLES, VN_SELL_CHILD_DETAIL, VnSellItemProc, nullptr,
                    u"ItemDetail");
        // The pane is given the sell entry's procedure, the same one the detail uses.
        const VnPlayerInventoryCreate pane = {0, nullptr, 0, VnSellItemProc};
        FrameCreate(frame, 0, VN_SELL_CHILD_INVENTORY, VnPlayerInventoryProc,
                    const_cast<VnPlayerInventoryCreate*>(&pane), u"PlayerInventory");
        VnPageCreateText(frame, HELP_STYLES, VN_SELL_CHILD_HELP, TEXT_SELL_HELP, u"TxtHelp");
        // If the inventory reports a selection while it is being created, Select has already shown
        // the detail and set the button, and hiding them now would undo that. This is also why the
        // button and the detail are created before the inventory.
        if (!m_selected) {
            VnPageShow(frame, VN_SELL_CHILD_DETAIL, false);
            VnPageEnable(frame, VN_SELL_CHILD_SELL, false);
        }
        FrameApplyForm(frame, u"VnSell");
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        // The two notices carry the item differently: a selection passes a pointer to the id, null
        // for none, while a double click passes the id itself. A double click counts only on the
        // item already selected.
        case VN_SELL_CHILD_INVENTORY:
            if (n->notifyId == VN_INVENTORY_NOTIFY_SELECTION)
                Select(n->param1 ? *static_cast<const uint32_t*>(n->param1) : 0);
            else if (n->notifyId == VN_INVENTORY_NOTIFY_DOUBLE_CLICK && m_selected &&
                     WordOf(n->param1) == m_selected)
                if (const uint32_t sell = FrameGetChild(FrameId(), VN_SELL_CHILD_SELL))
                    FrameSendMsg(sell, CTLBTN_MSG_CLICK, nullptr, nullptr);
            return;
        case VN_SELL_CHILD_SELL:
            if (n->notifyId == NOTIFY_PRESSED)
                PressSell();
            return;
        case VN_SELL_CHILD_EXIT:
            if (n->notifyId == NOTIFY_PRESSED)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_SELL_CHILD_CONFIRM:
            // Any other answer from the box leaves the item unsold.
            if (n->notifyId == BOX_NOTIFY_ACCEPT)
                Sell();
            return;
        default:
            return;
        }
    }

    void OnResult(uint32_t msg, const void* payload) {
        if (msg == UI_MSG_CHAR_VENDOR_NOTICE)
            VnPageOnTransactionFailed(FrameId(), CHAR_TRANSACTION_SELL, SELL_BOX_CODE, &m_flags,
                                      FLAG_TRANSACTION_ISSUED, payload);
        else
            VnPageOnTransactionDone(CHAR_TRANSACTION_SELL, &m_flags, FLAG_TRANSACTION_ISSUED,
                                    SELL_SOUND, payload);
    }

  private:
    void Select(uint32_t item) {
        const uint32_t frame = FrameId();
        // An open box asks about the earlier item, but accepting it would sell whatever is
        // selected then. It is therefore closed at every change of selection.
        if (const uint32_t box = FrameGetChild(frame, VN_SELL_CHILD_CONFIRM))
            FrameDestroy(box);
        const uint32_t detail = FrameGetChild(frame, VN_SELL_CHILD_DETAIL);
        if (item) {
            m_selected = item;
            uint32_t unit = 0;
            // An item worth 0 can be selected and viewed, but its sell button stays off. SellPrice
            // must come first in the condition, as it fills in the unit price.
            VnPageEnable(frame, VN_SELL_CHILD_SELL, SellPrice(item, &unit) && unit != 0);
            if (detail) {
                FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &item, nullptr);
                FrameShow(detail, true);
            }
            return;
        }
        if (detail)
            FrameSendMsg(detail, VN_ITEM_MSG_FORGET, nullptr, nullptr);
        m_selected = 0;
        VnPageShow(frame, VN_SELL_CHILD_DETAIL, false);
        VnPageEnable(frame, VN_SELL_CHILD_SELL, false);
    }

    // Sells at once or asks first, depending on the item. In the second case nothing is sent until
    // the box's accept notice leads to Sell.
    void PressSell() {
        if (!m_selected)
            return;
        if (!VnMerchantSellNeedsConfirm(m_selected)) {
            Sell();
            return;
        }
        const uint32_t frame = FrameId();
        // A coded name is inserted as a coded parameter. Without a name a literal takes its place,
        // so the question is asked either way.
        const char16_t* name = s_procs->itemName(m_selected, NAME_FLAGS_ALL, 0);
        const char16_t* text = name ? TextEncode(TEXT_SELL_CONFIRM, TEXT_PARAM_CODED1, name, 0)
                                    : TextEncode(TEXT_SELL_CONFIRM, TEXT_PARAM_LITERAL1, u"", 0);
        DlgMsgButtonAsk(frame, CONFIRM_STYLES, VN_SELL_CHILD_CONFIRM, text, TEXT_ACCEPT,
                        TEXT_CANCEL);
    }

    // Reached from the button or from the accepted box. Item, quantity and price are read again
    // here, because the quantity may have changed while the box was open.
    void Sell() {
        uint32_t item = m_selected;
        uint32_t quantity = EntryQuantity(FrameGetChild(FrameId(), VN_SELL_CHILD_DETAIL));
        uint32_t unit = 0;
        if (!item || !quantity || !SellPrice(item, &unit)) {
            LogMsg(LOG_ERROR, "Vendor sell page: nothing to sell at a known price");
            return;
        }
        // Only a part of a stack travels with its count, and counts travel as bytes.
        if (quantity > CHAR_MAX_TRANSACT_QUANTITY && quantity != s_procs->itemQuantity(item)) {
            LogMsg(LOG_ERROR, "Vendor sell page: a part of a stack above %u cannot be sold",
                   CHAR_MAX_TRANSACT_QUANTITY);
            return;
        }
        const uint64_t total = uint64_t(unit) * quantity;
        // The same 32-bit bound as for buying, here on the gold received.
        if (total > UINT32_MAX) {
            LogMsg(LOG_ERROR, "Vendor sell page: a price beyond any purse; not sold");
            return;
        }
        s_procs->transact(CHAR_TRANSACTION_SELL, 0, 1, &item, &quantity, uint32_t(total), 0,
                          nullptr, nullptr);
        m_flags |= FLAG_TRANSACTION_ISSUED;
    }

    uint32_t m_flags = 0;
    uint32_t m_selected = 0;
};

// Passes the two transaction results to the page's OnResult, but only once the page object exists;
// all else goes to the general control procedure.
template <class T> int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if ((hdr->msgId == UI_MSG_CHAR_VENDOR_NOTICE || hdr->msgId == UI_MSG_CHAR_VENDOR_VALUE) &&
        hdr->param && *hdr->param) {
        static_cast<T*>(CUiCtl::GetInstance(hdr))->OnResult(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<T>(hdr, p1, p2);
}

} // namespace vnmerchant
} // namespace

// The merchant asks twice the item's value times his factor: a value of 25 at factor 1.0 costs 50,
// and a value of 5 at 1.25 gives 12.5, which becomes 12. On failure the output is left untouched.
bool VnMerchantBuyUnitPrice(uint32_t value, float factor, uint32_t* unit) {
    const float price = 2.0f * float(value) * factor;
    // Checked before the conversion to an integer. A product that overflows to infinity fails the
    // upper bound, and the negated comparison would refuse a NaN as well. A factor of 0 is allowed
    // and gives a price of 0.
    if (!std::isfinite(factor) || factor < 0 || !(price <= float(VN_MERCHANT_MAX_UNIT_PRICE)))
        return false;
    // Halves go to the even neighbour, as the game rounds prices.
    *unit = MathRoundToUnsigned(price);
    return true;
}

// The player gets the plain value, so an item of value 25 sells for 25, half of what it costs to
// buy at factor 1.0.
bool VnMerchantSellUnitPrice(uint32_t value, uint32_t* unit) {
    if (value > VN_MERCHANT_MAX_UNIT_PRICE)
        return false;
    *unit = value;
    return true;
}

// With 250 gold and a unit price of 100 the purse allows 2. With 50 gold the division gives 0,
// which is raised to 1 so that the price of one can still be shown; the affordability check then
// keeps the button off. A price of 0 is not divided by and leaves only the cap to decide.
uint32_t VnMerchantBuyQuantityLimit(uint32_t gold, uint32_t unit, uint32_t dataFlags) {
    uint32_t limit = unit ? gold / unit : UINT32_MAX;
    if (limit < 1)
        limit = 1;
    const uint32_t cap = (dataFlags & VN_MERCHANT_FLAG_STACKABLE) ? VN_MERCHANT_MAX_QUANTITY_STACK
                                                                  : VN_MERCHANT_MAX_QUANTITY;
    return limit < cap ? limit : cap;
}

bool VnMerchantSellNeedsConfirm(uint32_t itemId) {
    using namespace vnmerchant;
    // One reason is enough, and the tests stop at the first that holds.
    return s_procs->itemDetailFlag(itemId) || s_procs->itemEquipSlot(itemId) != EQUIP_NONE ||
           s_procs->itemMark(itemId) || (ItemFlags(itemId) & FLAG_SELL_CONFIRM) != 0;
}

const VnMerchantProcs& VnMerchantGetProcs() {
    return *vnmerchant::s_procs;
}

// The table is kept by address and not copied, so it must outlive its use here. Null brings the
// defaults back.
void VnMerchantInstall(const VnMerchantProcs* procs) {
    vnmerchant::s_procs = procs ? procs : &vnmerchant::s_defaults;
}

// These four procedures bind the shared templates to their classes. The pages pass the two item
// procedures on when they create their entries.
int VnBuyPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnmerchant::PageProc<vnmerchant::CBuyPage>(hdr, p1, p2);
}
int VnSellPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnmerchant::PageProc<vnmerchant::CSellPage>(hdr, p1, p2);
}
int VnBuyItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnmerchant::EntryProc<vnmerchant::CBuyEntry>(hdr, p1, p2);
}
int VnSellItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnmerchant::EntryProc<vnmerchant::CSellEntry>(hdr, p1, p2);
}
