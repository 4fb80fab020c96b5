/*
 * Runs a trader's buy and sell pages, where the player picks an item, asks for a quote and then
 * accepts it. CTradePage keeps the cycle both share, from idle through requesting and holding a
 * quote to transacting, and Reset leads back to idle. The derived pages supply the child codes,
 * the selection and the item entries, and handle the messages that PageProc passes on. Entries are
 * item frames whose price and lot size the pages set by message. Requests to the game go through
 * the table installed here and through the merchant page's table.
 */
#include "ui/game/items/vendor/vntrade.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/game/items/vendor/vnprofessionbutton.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
namespace vntrade {

constexpr uint32_t DONE_SOUND = 144759;
constexpr uint32_t BUTTON_STYLES = 0x20000;
constexpr uint32_t LIST_VIEW_STYLES = 0x20000, LIST_STYLES = 0x18000;
constexpr uint32_t GOLD_CARRIED_STYLES = 0xc000, GOLD_DETAIL_STYLES = 0x20000;
constexpr uint32_t DETAIL_STYLES = VN_ITEM_STYLE_DETAIL;
constexpr uint32_t GOLD_LABEL_STYLES = 0x28000, ENTRY_TEXT_STYLES = 0x8000;
constexpr uint32_t QUANTITY_TEXT_STYLES = 0x20000, QUANTITY_TEXT_EFFECT = 16;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8, GREY_COLOR = 0xFFA0A0A0, SHORT_COLOR = 0xFFFC423B;

constexpr uint32_t TEXT_BUY = 964, TEXT_EXIT = 967, TEXT_GOLD = 1043, TEXT_SELL = 1045;
constexpr uint32_t TEXT_QUANTITY = 1044;
constexpr uint32_t TEXT_BUY_QUOTE = 1050, TEXT_BUY_HELP = 1051, TEXT_BUY_HELP_RUNES = 99907;
constexpr uint32_t TEXT_BUY_HELP_QUOTE = 1052, TEXT_BUY_PRICE = 1053, TEXT_BUY_NO_PRICE = 1054;
constexpr uint32_t TEXT_SELL_QUOTE = 1057, TEXT_SELL_HELP = 1058, TEXT_SELL_HELP_QUOTE = 1059;
constexpr uint32_t TEXT_SELL_PRICE = 1062, TEXT_SELL_NO_PRICE = 1063;
constexpr uint32_t TRADER_KIND_RUNES = 14;
constexpr uint32_t REFUSED_SOLD_OUT = 10; // the trader no longer has the item
constexpr uint32_t FLAG_STACKABLE = 0x80000;
constexpr uint32_t PRICE_CHECK_RESERVE = 32;
constexpr int32_t LAYER_BOTTOM = -1;

// The framed background behind the quote, under every other child.
void CreateQuoteBackground(uint32_t page, uint32_t code) {
    if (const uint32_t bg =
            FrameCreate(page, 0, code, UiCtlBorderProc, nullptr, u"QuoteBackground")) {
        FrameSetClassFlags(bg, UiCtlBorderProc, UI_BORDER_ART_2, 0);
        FrameSetLayer(bg, LAYER_BOTTOM);
    }
}

constexpr uint32_t PROFESSION_BUTTON_STYLES = 0x40100, PROFESSION_GROUP_STYLES = 0xc0100;
// As a filter, 0 stands for items of no profession. An item may carry either 0 or
// VN_PROFESSION_NONE, which is 11, for that; VnTradeProfessionShows accepts both.
constexpr uint32_t PROFESSION_NONE = 0;

// The signed reading matters: a value with its top bit set turns negative, and VnTradeSellFilter
// refuses it on that ground.
int32_t ItemColor(uint32_t itemId) {
    return int32_t(ItemCliGetColorComponents(itemId, nullptr));
}
void CancelQuote(uint32_t service) {
    CharCliTradeSendQuote(service);
}
uint32_t PrimaryProfession() {
    return CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled());
}
const VnTradeProcs s_defaults = {
    .tradeTransact = CharCliTradeTransact,
    .cancelQuote = CancelQuote,
    .itemColor = ItemColor,
    .itemModifier603 = ItemCliGetModifier603,
    .itemProfession = ItemCliGetItemCategory,
    .primaryProfession = PrimaryProfession,
};
const VnTradeProcs* s_procs = &s_defaults;

// Shared with the merchant page and fetched at each call, so a table installed there later is used
// here too; VnTradeInstall does not change it.
const VnMerchantProcs& Items() {
    return VnMerchantGetProcs();
}
// Frame messages carry small numbers in their pointer parameters. WordOf is the way back and keeps
// the low 32 bits.
void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
uint32_t StackOf(uint32_t itemId) {
    return itemId ? Items().itemQuantity(itemId) : 0;
}
// Whether the stack can fill at least one whole lot: 25 items in lots of 10 do, 9 do not.
bool HoldsALot(uint32_t itemId, uint32_t lotSize) {
    return VnTradeLots(StackOf(itemId), lotSize) != 0;
}

// ---- Entries ----

class CTradeEntry : public CVnItem {
  public:
    void SetPrice(uint32_t price) {
        m_price = price;
        ShowPrice();
    }

  protected:
    // The detail entry gets the gold frame alone. A list entry also gets a label and a text for an
    // unknown price, and its gold stays hidden until ShowPrice chooses between the gold and that
    // text.
    void CreateGold(uint32_t detailStyles, uint32_t priceText, uint32_t unknownText) {
        const uint32_t frame = FrameId();
        const uint32_t gold = FrameCreate(frame, IsDetail() ? detailStyles : 0,
                                          VN_TRADE_ENTRY_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        if (IsDetail())
            return;
        if (gold)
            FrameShow(gold, false);
        if (const uint32_t t = VnPageCreateText(frame, ENTRY_TEXT_STYLES, VN_TRADE_ENTRY_CHILD_GOLD_LABEL,
                                                priceText, u"TxtGoldLabel"))
            CtlTextSetColor(t, &GREY_COLOR);
        VnPageCreateText(frame, ENTRY_TEXT_STYLES, VN_TRADE_ENTRY_CHILD_GOLD_UNKNOWN, unknownText,
                         u"TxtGoldUnknown");
    }
    // List entries show the price only once one is known.
    void ShowPrice() {
        const uint32_t frame = FrameId();
        VnShowGold(FrameGetChild(frame, VN_TRADE_ENTRY_CHILD_GOLD), m_price);
        if (IsDetail())
            return;
        // A price of 0 counts as not known, so exactly one of the two is visible.
        VnPageShow(frame, VN_TRADE_ENTRY_CHILD_GOLD, m_price != 0);
        VnPageShow(frame, VN_TRADE_ENTRY_CHILD_GOLD_UNKNOWN, m_price == 0);
    }

    uint32_t m_price = 0;
};

// An item the trader sells, shown with its price in the list or as the quoted item in the detail
// frame.
class CTradeBuyEntry : public CTradeEntry {
  public:
    void OnCreate(void* const* record) override {
        CVnItem::OnCreate(record);
        CreateGold(GOLD_DETAIL_STYLES, TEXT_BUY_PRICE, TEXT_BUY_NO_PRICE);
        FrameApplyForm(FrameId(), IsDetail() ? u"VnTradeBuy-Item-Detail" : u"VnTradeBuy-Item");
        ShowPrice();
    }
};

// An item of the player's, which besides its price tells how many lots the stack holds. Its form
// depends on whether the item stacks, so it is chosen again when the entry gets another item.
class CTradeSellEntry : public CTradeEntry {
  public:
    void OnCreate(void* const* record) override {
        // While this is set, Refresh stops after the base class part, because the quantity text
        // and the form are not there yet. OnCreate clears it once the children exist and then does
        // the skipped work itself.
        m_creating = true;
        CVnItem::OnCreate(record);
        CreateGold(0, TEXT_SELL_PRICE, TEXT_SELL_NO_PRICE);
        if (!IsDetail())
            if (const uint32_t t = FrameCreate(FrameId(), QUANTITY_TEXT_STYLES,
                                               VN_TRADE_ENTRY_CHILD_QUANTITY, CtlTextProc, nullptr,
                                               u"TxtQuantity"))
                CtlTextSetEffects(t, QUANTITY_TEXT_EFFECT);
        m_creating = false;
        ApplyForm();
        Refresh(false);
        ShowPrice();
    }

    void Refresh(bool newItem) override {
        CVnItem::Refresh(newItem);
        if (m_creating)
            return;
        if (newItem)
            ApplyForm();
        const uint32_t t = FrameGetChild(FrameId(), VN_TRADE_ENTRY_CHILD_QUANTITY);
        // Detail entries have no such text and end here.
        if (!t)
            return;
        const uint32_t stack = StackOf(m_itemId);
        const uint32_t lots = VnTradeLots(stack, m_lotSize);
        // A single item sold singly needs no count. With lots of 10, a stack of 25 shows 2, and a
        // stack of 9 shows 0 in the colour for too few; with lots of 1, a stack of 1 shows
        // nothing.
        const bool shown = m_itemId && (m_lotSize > 1 || lots > 1);
        FrameShow(t, shown);
        if (!shown)
            return;
        CtlTextSetCodedText(t, TextEncode(TEXT_QUANTITY, TEXT_PARAM_NUM1, lots, 0));
        const uint32_t color = lots ? LABEL_COLOR : SHORT_COLOR;
        CtlTextSetColor(t, &color);
    }

    // From two items a lot upwards the tip describes a stack of the lot's size, since that is what
    // gets sold; otherwise the ordinary item tip does.
    void SetTooltip() override {
        if (!m_itemId || m_lotSize < 2) {
            CVnItem::SetTooltip();
            return;
        }
        const GmTipItemValueCreate tip = {m_itemId, m_lotSize, GM_TIP_ITEM_ALL_PARTS};
        FrameSetTooltip(FrameId(), 0, GmTipItemStackProc, &tip, sizeof(tip));
    }

    // Zero becomes 1, which keeps the lot size usable as a divisor. The tooltip and the count both
    // depend on the lot, so they are renewed with it.
    void SetLot(uint32_t lotSize) {
        m_lotSize = lotSize ? lotSize : 1;
        if (!IsDetail())
            SetTooltip();
        Refresh(false);
    }

  private:
    void ApplyForm() {
        // An empty entry, or an item without data, takes the non-stackable form.
        const ItemData* d = m_itemId ? Items().itemData(m_itemId) : nullptr;
        FrameApplyForm(FrameId(), IsDetail() ? u"VnTradeSell-Item-Detail"
                                  : d && (d->flags & FLAG_STACKABLE) ? u"VnTradeSell-Item"
                                                                     : u"VnTradeSell-Item-NonStackable");
    }

    uint32_t m_lotSize = 1;
    bool m_creating = false;
};

template <class T> int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Before creation there is no instance to hand a message to, so such messages fall through to
    // VnItemProcOf.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* e = static_cast<T*>(static_cast<CVnItem*>(CUiCtl::GetInstance(hdr)));
        if (hdr->msgId == VN_TRADE_ENTRY_MSG_SET_PRICE) {
            e->SetPrice(WordOf(p1));
            return 0;
        }
        // Buy entries have no SetLot, so the branch must not be compiled for them. OnQuote sends
        // the lot message to the detail frame of either page, and a buy entry passes it on to the
        // item procedure.
        if constexpr (std::is_same_v<T, CTradeSellEntry>) {
            if (hdr->msgId == VN_TRADE_ENTRY_MSG_SET_LOT) {
                e->SetLot(WordOf(p1));
                return 0;
            }
        }
    }
    return VnItemProcOf<T>(hdr, p1, p2);
}

// ---- Pages ----

// The quote cycle both pages share.
class CTradePage : public CUiCtl {
  public:
    explicit CTradePage(uint32_t service) : m_service(service) {}

    uint32_t State() const { return m_state; }

    // Closing the page gives up a quote that is still asked for or held.
    void OnDestroy() override { CancelOutstanding(); }

  protected:
    // The child codes of the parts both pages have in different places: the button that makes the
    // deal, the one that asks for a quote, the help beside the quote, the detail frame and the
    // refusal box.
    struct Codes {
        uint32_t deal, request, helpQuote, detail, box;
    };
    virtual Codes PageCodes() const = 0;
    // Whether the request button may be enabled. Reset asks this after it has set the state to
    // idle, and the sell page's answer depends on that state.
    virtual bool CanAsk() const = 0;
    // The entry that shows the item in the list or pane, 0 when none.
    virtual uint32_t EntryOf(uint32_t itemId) const = 0;

    // Reads the announcement; false when it is not this page's service.
    bool ReadDesc(void* const* record) {
        // The announcement is the first word of the creation record. A missing record, or one for
        // another service, leaves kind 0 and lot size 1 in place.
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != m_service) {
            LogMsg(LOG_ERROR, "Vendor trader page: made for another service");
            return false;
        }
        // The kind and lot size are words of the trader's own layout; another layout holds
        // other values (a count, a pointer) in their place: a plain trader of single items.
        if (d->fields != CHAR_TRANSACTION_FIELDS_TRADE) {
            LogMsg(LOG_ERROR, "Vendor trader page: the announcement holds no trader's fields");
            m_kind = 0;
            m_lotSize = 1;
            return true;
        }
        const UiMsgCharTransactionTrade& t = d->trade;
        // A kind that does not fit 32 bits becomes 0; cutting it short could turn it into the
        // number of a real kind.
        m_kind = t.traderKind <= UINT32_MAX ? uint32_t(t.traderKind) : 0;
        // A lot of nothing would make every stack hold endless lots.
        m_lotSize = t.lotSize && t.lotSize <= UINT32_MAX ? uint32_t(t.lotSize) : 1;
        return true;
    }

    // A deal already sent is not cancelled here; the transacting state waits for its own result.
    void CancelOutstanding() {
        if (m_state == VN_TRADE_STATE_HAVE_QUOTE || m_state == VN_TRADE_STATE_REQUESTING_QUOTE)
            s_procs->cancelQuote(m_service);
    }

    // Brings the page back to where a quote can be asked for; OnCreate also uses it to leave the
    // initial state. The order matters: cancelling looks at the old state, so it comes before the
    // change to idle, and CanAsk looks at the new one, so it comes after.
    void Reset() {
        CancelOutstanding();
        if (m_state != VN_TRADE_STATE_IDLE) {
            m_state = VN_TRADE_STATE_IDLE;
            m_quoteItem = 0;
            m_price = 0;
        }
        const Codes c = PageCodes();
        const uint32_t frame = FrameId();
        if (const uint32_t detail = FrameGetChild(frame, c.detail)) {
            FrameSendMsg(detail, VN_ITEM_MSG_FORGET, nullptr, nullptr);
            FrameShow(detail, false);
        }
        VnPageEnable(frame, c.deal, false);
        VnPageShow(frame, c.request, true);
        VnPageEnable(frame, c.request, CanAsk());
        VnPageShow(frame, c.helpQuote, true);
    }

    void RequestQuote(uint32_t itemId) {
        // One question at a time: a request outside the idle state is dropped, so the item being
        // asked about cannot change before its answer arrives.
        if (m_state != VN_TRADE_STATE_IDLE || !itemId)
            return;
        // The item goes in the last list when the player buys and in the first when the player
        // sells. The false asks for a binding quote on one item; SendPriceChecks passes true for
        // its lists.
        if (m_service == CHAR_TRANSACTION_TRADE_BUY)
            s_procs->tradeTransact(m_service, false, 0, 0, nullptr, 0, 1, &itemId);
        else
            s_procs->tradeTransact(m_service, false, 0, 1, &itemId, 0, 0, nullptr);
        VnPageEnable(FrameId(), PageCodes().request, false);
        m_quoteItem = itemId;
        m_state = VN_TRADE_STATE_REQUESTING_QUOTE;
    }

    // A quote {item, price}: kept only when it answers the question asked.
    void OnQuote(const uintptr_t* w) {
        // Late answers to a cancelled or replaced question end here, as either the state or the
        // item no longer matches.
        if (!w || m_state != VN_TRADE_STATE_REQUESTING_QUOTE || w[0] != m_quoteItem)
            return;
        const uint32_t entry = EntryOf(m_quoteItem);
        // The item may have left the list or pane while the answer was under way; there is then
        // nothing to deal for, and Reset also cancels the quote.
        if (!entry) {
            LogMsg(LOG_ERROR, "Vendor trader page: the quoted item has no entry");
            Reset();
            return;
        }
        m_state = VN_TRADE_STATE_HAVE_QUOTE;
        // A price beyond 32 bits is held at the largest value. Cutting it would make it cheap:
        // 0x100000005 would read as 5.
        m_price = w[1] <= UINT32_MAX ? uint32_t(w[1]) : UINT32_MAX;
        const Codes c = PageCodes();
        const uint32_t frame = FrameId();
        if (const uint32_t detail = FrameGetChild(frame, c.detail)) {
            // SET_ITEM takes the address of the id, whereas the messages after it carry their
            // number in the parameter itself.
            uint32_t item = m_quoteItem;
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &item, nullptr);
            FrameSendMsg(detail, VN_ITEM_MSG_SET_QUANTITY, Word(m_lotSize), nullptr);
            FrameSendMsg(detail, VN_TRADE_ENTRY_MSG_SET_LOT, Word(m_lotSize), nullptr);
            FrameSendMsg(detail, VN_TRADE_ENTRY_MSG_SET_PRICE, Word(m_price), nullptr);
            FrameShow(detail, true);
        }
        // The request button and its help give way to the quote; Reset shows them again.
        VnPageShow(frame, c.request, false);
        VnPageShow(frame, c.helpQuote, false);
        VnPageEnable(frame, c.deal, DealAffordable());
    }

    // Selling costs the player nothing, so only a purchase is measured against the gold carried,
    // and gold equal to the price is enough.
    bool DealAffordable() const {
        return m_service != CHAR_TRANSACTION_TRADE_BUY || Items().carriedGold() >= m_price;
    }

    void Deal() {
        // The gold is checked again because it can change between enabling the button and the
        // click.
        if (m_state != VN_TRADE_STATE_HAVE_QUOTE || !m_quoteItem || !DealAffordable())
            return;
        // The deal is for the item that was quoted, not for whatever is selected now.
        uint32_t item = m_quoteItem;
        if (m_service == CHAR_TRANSACTION_TRADE_BUY)
            Items().transact(m_service, m_price, 0, nullptr, nullptr, 0, 1, &item, nullptr);
        else
            Items().transact(m_service, 0, 1, &item, nullptr, m_price, 0, nullptr, nullptr);
        // Leaving the quote state makes a second click do nothing, and it is what lets a later
        // completion notice count as this page's.
        m_state = VN_TRADE_STATE_TRANSACTING;
        VnPageEnable(FrameId(), PageCodes().deal, false);
    }

    // The deal went through: the entry shows what was paid.
    void Done() {
        // Has to come before Reset, which clears both the quoted item and its price.
        if (const uint32_t entry = EntryOf(m_quoteItem))
            FrameSendMsg(entry, VN_TRADE_ENTRY_MSG_SET_PRICE, Word(m_price), nullptr);
        Reset();
        UiPlaySoundFile(DONE_SOUND);
    }

    void ShowRefusal(const void* payload) {
        VnPageShowRefusal(FrameId(), m_service, PageCodes().box, payload);
    }

    // The price list for this service, or null.
    static const UiMsgCharTradeQuotes* QuotesFor(const void* payload, uint32_t service) {
        // The notices can concern the other service as well, so each payload is matched to the
        // page's own before use. A null payload matches none.
        const auto* quotes = static_cast<const UiMsgCharTradeQuotes*>(payload);
        return quotes && quotes->kind == service ? quotes : nullptr;
    }
    static bool NoticeFor(const void* payload, uint32_t service) {
        const auto* m = static_cast<const UiMsgVendorNotice*>(payload);
        return m && m->transaction == service;
    }
    static bool DoneFor(const void* payload, uint32_t service) {
        const auto* m = static_cast<const UiMsgVendorValue*>(payload);
        return m && m->transaction == service;
    }

    const uint32_t m_service;
    // Stays at none until the first Reset at the end of creation; the sell page uses this to tell
    // selections reported while it is being built.
    uint32_t m_state = VN_TRADE_STATE_NONE;
    // Set together with the request and cleared by Reset; 0 means that no item is being asked
    // about or dealt for.
    uint32_t m_quoteItem = 0;
    uint32_t m_price = 0;
    uint32_t m_kind = 0;
    // At least 1 at any time, so it can be passed on as a divisor.
    uint32_t m_lotSize = 1;
};

class CTradeBuyPage : public CTradePage {
  public:
    CTradeBuyPage() : CTradePage(CHAR_TRANSACTION_TRADE_BUY) {}

    void OnCreate(void* const* record) override {
        // The kind decides which children are made, so it is read first. If the record does not
        // fit, the page is still built, with the defaults.
        ReadDesc(record);
        const uint32_t frame = FrameId();
        m_professionFilter = m_kind == VN_TRADER_KIND_PROFESSION;
        CreateQuoteBackground(frame, VN_TRADE_BUY_CHILD_BACKGROUND);
        if (m_professionFilter)
            CreateProfessionButtons();
        VnPageCreateButton(frame, BUTTON_STYLES, VN_TRADE_BUY_CHILD_BUY, TEXT_BUY, u"BtnBuy");
        VnPageCreateButton(frame, BUTTON_STYLES, VN_TRADE_BUY_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        VnPageCreateButton(frame, BUTTON_STYLES, VN_TRADE_BUY_CHILD_REQUEST, TEXT_BUY_QUOTE,
                           u"BtnRequestQuote");
        FrameCreate(frame, GOLD_CARRIED_STYLES, VN_TRADE_BUY_CHILD_GOLD, GmGoldProc, nullptr,
                    u"GoldInv");
        FrameCreate(frame, DETAIL_STYLES, VN_TRADE_BUY_CHILD_DETAIL, VnTradeBuyItemProc, nullptr,
                    u"ItemDetail");
        // The list is the content of a scrolling view, so List has to look it up through the view
        // rather than as a child of the page.
        CtlViewContent view = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t list = FrameCreate(frame, LIST_VIEW_STYLES, VN_TRADE_BUY_CHILD_LIST,
                                              UiCtlViewProc, &view, u"ListItems"))
            FrameAddClass(list, UiCtlBorderProc, 0);
        if (const uint32_t t = VnPageCreateText(frame, GOLD_LABEL_STYLES, VN_TRADE_BUY_CHILD_GOLD_LABEL,
                                                TEXT_GOLD, u"TxtGoldLabel"))
            CtlTextSetColor(t, &LABEL_COLOR);
        VnPageCreateText(frame, 0, VN_TRADE_BUY_CHILD_HELP,
                         m_kind == TRADER_KIND_RUNES ? TEXT_BUY_HELP_RUNES : TEXT_BUY_HELP,
                         u"TxtHelp");
        VnPageCreateText(frame, 0, VN_TRADE_BUY_CHILD_HELP_QUOTE, TEXT_BUY_HELP_QUOTE,
                         u"TxtHelpQuote");
        FrameApplyForm(frame, u"VnTradeBuy");
        // Reset shows, hides and enables children, so it waits until they exist; the page
        // registers for notices after that, when it can handle them.
        Reset();
        VnPageRegisterResults(frame);
        FrameRegisterMsg(frame, UI_MSG_CHAR_TRADE_QUOTES);
        FrameRegisterMsg(frame, UI_MSG_CHAR_TRADE_VALUE);
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case VN_TRADE_BUY_CHILD_REQUEST:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                RequestQuote(Selection());
            return;
        case VN_TRADE_BUY_CHILD_BUY:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Deal();
            return;
        case VN_TRADE_BUY_CHILD_EXIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_TRADE_BUY_CHILD_LIST:
            // Losing the selection drops a question or quote, but not a deal already sent, which
            // still needs its item and price when the result comes.
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
                if (m_state != VN_TRADE_STATE_TRANSACTING)
                    Reset();
            } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                // Selecting just enables the request button; going back to idle is left to the
                // deselection.
                VnPageEnable(FrameId(), VN_TRADE_BUY_CHILD_REQUEST, m_state == VN_TRADE_STATE_IDLE);
            }
            return;
        default:
            // Acts on the button that becomes checked and passes over the notices of the others,
            // so the list is filtered once per choice.
            if (n->code >= VN_TRADE_BUY_CHILD_PROFESSION_FIRST &&
                n->code <= VN_TRADE_BUY_CHILD_PROFESSION_LAST &&
                n->notifyId == CTLBTN_NOTIFY_CHECKED) {
                uint32_t profession = PROFESSION_NONE;
                FrameSendMsg(n->frameId, VN_IMAGE_BUTTON_MSG_GET_VALUE, nullptr, &profession);
                Filter(profession);
            }
            return;
        }
    }

    void OnMsg(uint32_t msg, const void* p1) {
        const auto* w = static_cast<const uintptr_t*>(p1);
        switch (msg) {
        case VENDOR_MSG_ADD_SERVICE: // the selected tab changed
            Reset();
            return;
        case UI_MSG_CHAR_TRADE_QUOTES:
            if (const UiMsgCharTradeQuotes* quotes = QuotesFor(p1, m_service))
                OnPriceList(*quotes);
            return;
        case UI_MSG_CHAR_TRADE_VALUE:
            OnQuote(w);
            return;
        case UI_MSG_ITEM_GOLD:
            // Gold matters to the button only while a quote is held; in the other states it has to
            // stay disabled.
            if (m_state == VN_TRADE_STATE_HAVE_QUOTE)
                VnPageEnable(FrameId(), VN_TRADE_BUY_CHILD_BUY, DealAffordable());
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            // The state test keeps a repeated or late notice from finishing a deal twice.
            if (DoneFor(p1, m_service) && m_state == VN_TRADE_STATE_TRANSACTING)
                Done();
            return;
        case UI_MSG_CHAR_VENDOR_NOTICE:
            if (NoticeFor(p1, m_service) && (m_state == VN_TRADE_STATE_TRANSACTING ||
                                             m_state == VN_TRADE_STATE_REQUESTING_QUOTE))
                OnRefused(*static_cast<const UiMsgVendorNotice*>(p1));
            return;
        default:
            return;
        }
    }

  protected:
    Codes PageCodes() const override {
        return {VN_TRADE_BUY_CHILD_BUY, VN_TRADE_BUY_CHILD_REQUEST, VN_TRADE_BUY_CHILD_HELP_QUOTE,
                VN_TRADE_BUY_CHILD_DETAIL, VN_TRADE_BUY_CHILD_BOX};
    }
    bool CanAsk() const override { return Selection() != 0; }
    // List entries are created with the item id as their frame code, so the id alone finds the
    // entry.
    uint32_t EntryOf(uint32_t itemId) const override {
        const uint32_t list = List();
        return list && itemId ? FrameGetChild(list, itemId) : 0;
    }

  private:
    uint32_t List() const { return VnViewContent(FrameGetChild(FrameId(), VN_TRADE_BUY_CHILD_LIST)); }
    // The list's selection code is therefore an item id. The structure starts zeroed, so a missing
    // list reads as no selection.
    uint32_t Selection() const {
        CtlFrameListSelection sel{};
        if (const uint32_t list = List())
            FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &sel);
        return sel.hasSelection ? sel.code : 0;
    }

    // {service, count, item ids, prices}: the character service keeps both lists as long.
    void OnPriceList(const UiMsgCharTradeQuotes& quotes) {
        // Cancels a quote whose entry is about to be cleared away with the rest of the list.
        Reset();
        const uint32_t list = List();
        if (!list)
            return;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        m_items.clear();
        const uint32_t* ids = quotes.items;
        const uint32_t* prices = quotes.prices;
        // A missing array counts as an empty list, which still clears the old entries.
        const uintptr_t count = ids && prices ? quotes.count : 0;
        for (uintptr_t i = 0; i < count; ++i) {
            uint32_t id = ids[i];
            // An id listed twice, or none, would name no entry of its own.
            if (!id || FrameGetChild(list, id))
                continue;
            if (const uint32_t entry = CtlFrameListAddItem(list, 0, id, VnTradeBuyItemProc, &id)) {
                FrameSendMsg(entry, VN_ITEM_MSG_SET_QUANTITY, Word(m_lotSize), nullptr);
                FrameSendMsg(entry, VN_TRADE_ENTRY_MSG_SET_PRICE, Word(prices[i]), nullptr);
                // Remembered so that Filter can go through the entries later, including the hidden
                // ones.
                m_items.push_back(id);
            }
        }
        if (m_professionFilter) {
            // Checking a button quietly leaves the others as they are: the one chosen before
            // is unchecked here, so that the group shows the profession the list is filtered by.
            const uint32_t profession = s_procs->primaryProfession();
            for (uint32_t c = VN_TRADE_BUY_CHILD_PROFESSION_FIRST;
                 c <= VN_TRADE_BUY_CHILD_PROFESSION_LAST; ++c)
                if (const uint32_t b = FrameGetChild(FrameId(), c))
                    FrameSendMsg(b, CTLBTN_MSG_SET_CHECKED,
                                 Word(VnTradeButtonProfession(c) == profession), nullptr);
            Filter(profession);
        }
        // Clearing and filtering may have changed the selection, so the request button is set
        // again from what is selected now.
        Reset();
    }

    void CreateProfessionButtons() {
        const uint32_t frame = FrameId();
        // Runs from the last code down to the first: the decrement in the test makes the body
        // start at the last code itself. That button is thus made first, and it alone gets the
        // group styles.
        for (uint32_t c = VN_TRADE_BUY_CHILD_PROFESSION_LAST + 1;
             c-- > VN_TRADE_BUY_CHILD_PROFESSION_FIRST;) {
            // Seven letters and spare zeros leave room for one or two digits and the terminator: n
            // of 3 gives profBtn3, n of 10 gives profBtn10.
            char16_t name[] = u"profBtn\0\0\0";
            const uint32_t n = c - VN_TRADE_BUY_CHILD_PROFESSION_FIRST;
            name[7] = n >= 10 ? u'1' : char16_t(u'0' + n);
            name[8] = n >= 10 ? char16_t(u'0' + n - 10) : u'\0';
            const uint32_t b = FrameCreate(
                frame,
                c == VN_TRADE_BUY_CHILD_PROFESSION_LAST ? PROFESSION_GROUP_STYLES
                                                        : PROFESSION_BUTTON_STYLES,
                c, VnProfessionButtonProc, nullptr, name);
            if (b)
                FrameSendMsg(b, VN_IMAGE_BUTTON_MSG_SET_VALUE, Word(VnTradeButtonProfession(c)),
                             nullptr);
        }
    }

    // Hides entries rather than removing them, so that another profession can bring them back
    // without a new price list.
    void Filter(uint32_t profession) {
        const uint32_t list = List();
        if (!list)
            return;
        // An id can outlive its entry, since OnRefused takes a sold-out item from the list but not
        // from m_items; hence the child test before showing.
        for (uint32_t id : m_items)
            if (FrameGetChild(list, id))
                CtlFrameListShowItem(list, id,
                                     VnTradeProfessionShows(s_procs->itemProfession(id), profession));
    }

    void OnRefused(const UiMsgVendorNotice& m) {
        // Takes away the box of an earlier refusal, as the new one uses the same child code.
        if (const uint32_t box = FrameGetChild(FrameId(), VN_TRADE_BUY_CHILD_BOX))
            FrameDestroy(box);
        // A sold-out item goes from the list only if the refusal answers a quote request. This has
        // to happen before Reset, which forgets the item.
        if (m.code == REFUSED_SOLD_OUT && m_state == VN_TRADE_STATE_REQUESTING_QUOTE && m_quoteItem)
            if (const uint32_t list = List(); list && FrameGetChild(list, m_quoteItem))
                FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(m_quoteItem), nullptr);
        ShowRefusal(&m);
        Reset();
    }

    // The ids of the entries added from the latest price list, each once and none of them 0.
    std::vector<uint32_t> m_items;
    bool m_professionFilter = false;
};

class CTradeSellPage : public CTradePage {
  public:
    CTradeSellPage() : CTradePage(CHAR_TRANSACTION_TRADE_SELL) {}

    void OnCreate(void* const* record) override {
        // A page for another service shows nothing to sell.
        if (!ReadDesc(record))
            m_kind = 0;
        // Room for the ids the pane reports while it is being created.
        m_pending.reserve(PRICE_CHECK_RESERVE);
        const uint32_t frame = FrameId();
        CreateQuoteBackground(frame, VN_TRADE_SELL_CHILD_BACKGROUND);
        VnPageCreateButton(frame, BUTTON_STYLES, VN_TRADE_SELL_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        VnPageCreateButton(frame, BUTTON_STYLES, VN_TRADE_SELL_CHILD_REQUEST, TEXT_SELL_QUOTE,
                           u"BtnRequestQuote");
        VnPageCreateButton(frame, BUTTON_STYLES, VN_TRADE_SELL_CHILD_SELL, TEXT_SELL, u"BtnSell");
        FrameCreate(frame, DETAIL_STYLES, VN_TRADE_SELL_CHILD_DETAIL, VnTradeSellItemProc, nullptr,
                    u"ItemDetail");
        // The pane gets the filter, the trader kind to judge by and the entry procedure, so the
        // kind must have been read by now. Creating the pane already leads to OnAdded calls.
        const VnPlayerInventoryCreate pane = {0, VnTradeSellFilter, m_kind, VnTradeSellItemProc};
        FrameCreate(frame, 0, VN_TRADE_SELL_CHILD_INVENTORY, VnPlayerInventoryProc,
                    const_cast<VnPlayerInventoryCreate*>(&pane), u"PlayerInventory");
        VnPageCreateText(frame, 0, VN_TRADE_SELL_CHILD_HELP, TEXT_SELL_HELP, u"TxtHelp");
        VnPageCreateText(frame, 0, VN_TRADE_SELL_CHILD_HELP_QUOTE, TEXT_SELL_HELP_QUOTE,
                         u"TxtHelpQuote");
        FrameApplyForm(frame, u"VnTradeSell");
        // Up to here OnAdded only queues its items. Sending them now asks for their prices in
        // batches instead of one request for each.
        m_created = true;
        SendPriceChecks();
        Reset();
        VnPageRegisterResults(frame);
        FrameRegisterMsg(frame, UI_MSG_CHAR_TRADE_QUOTES);
        FrameRegisterMsg(frame, UI_MSG_CHAR_TRADE_VALUE);
        FrameRegisterMsg(frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
        FrameRegisterMsg(frame, UI_MSG_ITEM_CHANGED);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case VN_TRADE_SELL_CHILD_INVENTORY:
            // The two notices pass their item differently: an added item's id is the parameter
            // itself, while a selection is a pointer to the id, null when nothing is selected.
            if (n->notifyId == VN_INVENTORY_NOTIFY_ADDED)
                OnAdded(n->frameId, WordOf(n->param1));
            else if (n->notifyId == VN_INVENTORY_NOTIFY_SELECTION)
                OnSelection(n->param1 ? *static_cast<const uint32_t*>(n->param1) : 0);
            return;
        case VN_TRADE_SELL_CHILD_REQUEST:
            // The stack is measured again at the click, so a lot that is no longer complete is not
            // offered.
            if (n->notifyId == CTLBTN_NOTIFY_CLICK && HoldsALot(m_selected, m_lotSize))
                RequestQuote(m_selected);
            return;
        case VN_TRADE_SELL_CHILD_SELL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Deal();
            return;
        case VN_TRADE_SELL_CHILD_EXIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        default:
            return;
        }
    }

    void OnMsg(uint32_t msg, const void* p1) {
        const auto* w = static_cast<const uintptr_t*>(p1);
        switch (msg) {
        case VENDOR_MSG_ADD_SERVICE:
            Reset();
            return;
        case UI_MSG_CHAR_TRADE_QUOTES:
            if (const UiMsgCharTradeQuotes* quotes = QuotesFor(p1, m_service))
                OnPriceList(*quotes);
            return;
        case UI_MSG_CHAR_TRADE_VALUE:
            OnQuote(w);
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            if (DoneFor(p1, m_service) && m_state == VN_TRADE_STATE_TRANSACTING)
                Done();
            return;
        case UI_MSG_CHAR_VENDOR_NOTICE:
            if (NoticeFor(p1, m_service) && (m_state == VN_TRADE_STATE_TRANSACTING ||
                                             m_state == VN_TRADE_STATE_REQUESTING_QUOTE)) {
                ShowRefusal(p1);
                Reset();
            }
            return;
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
            // The item's departure can be the first sign that a sale went through; OnItemLeft
            // sorts that out.
            if (const auto* n = static_cast<const UiMsgItemInBag*>(p1))
                OnItemLeft(uint32_t(n->item));
            return;
        case UI_MSG_ITEM_CHANGED:
            OnItemChanged(WordOf(p1));
            return;
        default:
            return;
        }
    }

    void OnDestroy() override {
        CTradePage::OnDestroy();
        m_pending.clear();
    }

  protected:
    Codes PageCodes() const override {
        return {VN_TRADE_SELL_CHILD_SELL, VN_TRADE_SELL_CHILD_REQUEST,
                VN_TRADE_SELL_CHILD_HELP_QUOTE, VN_TRADE_SELL_CHILD_DETAIL, VN_TRADE_SELL_CHILD_BOX};
    }
    bool CanAsk() const override {
        // Asking takes an idle page and at least one full lot of the selected item.
        return m_state == VN_TRADE_STATE_IDLE && HoldsALot(m_selected, m_lotSize);
    }
    // Entries belong to the inventory pane, so the pane is asked for them. For id 0 the answer is
    // 0, whatever the pane returned.
    uint32_t EntryOf(uint32_t itemId) const override {
        uint32_t entry = 0;
        if (const uint32_t pane = FrameGetChild(FrameId(), VN_TRADE_SELL_CHILD_INVENTORY))
            FrameSendMsg(pane, VN_INVENTORY_MSG_GET_ENTRY, Word(itemId), &entry);
        return itemId ? entry : 0;
    }

  private:
    // The pane reports its items while it is being made, before the page knows it as a child.
    void OnAdded(uint32_t pane, uint32_t itemId) {
        uint32_t entry = 0;
        if (itemId)
            FrameSendMsg(pane, VN_INVENTORY_MSG_GET_ENTRY, Word(itemId), &entry);
        if (!entry)
            return;
        // Every entry found gets the lot size, also one that is filtered out; the price question
        // below is for visible ones.
        FrameSendMsg(entry, VN_ITEM_MSG_SET_QUANTITY, Word(m_lotSize), nullptr);
        FrameSendMsg(entry, VN_TRADE_ENTRY_MSG_SET_LOT, Word(m_lotSize), nullptr);
        uint32_t shown = 0;
        FrameSendMsg(pane, VN_INVENTORY_MSG_IS_SHOWN, Word(itemId), &shown);
        if (!shown)
            return;
        m_pending.push_back(itemId);
        // Once the page is complete, a newly added item is priced at once.
        if (m_created)
            SendPriceChecks();
    }

    // Up to 16 items a check, taken from the end.
    void SendPriceChecks() {
        while (!m_pending.empty()) {
            const size_t n = std::min<size_t>(m_pending.size(), VN_TRADE_MAX_PRICE_CHECK);
            // With 35 items queued the checks take 16, 16 and 3. The pointer leads into the queue
            // itself, so the ids are dropped only after the call that reads them.
            const uint32_t* ids = m_pending.data() + (m_pending.size() - n);
            s_procs->tradeTransact(m_service, true, 0, uint32_t(n), ids, 0, 0, nullptr);
            m_pending.resize(m_pending.size() - n);
        }
    }

    // Unlike on the buy page, a price list here fills in entries that exist already, so the
    // selection and any quote are left alone. Ids without an entry are passed over.
    void OnPriceList(const UiMsgCharTradeQuotes& quotes) {
        const uint32_t* ids = quotes.items;
        const uint32_t* prices = quotes.prices;
        const uintptr_t count = ids && prices ? quotes.count : 0;
        for (uintptr_t i = 0; i < count; ++i)
            if (const uint32_t entry = EntryOf(ids[i]))
                FrameSendMsg(entry, VN_TRADE_ENTRY_MSG_SET_PRICE, Word(prices[i]), nullptr);
    }

    void OnSelection(uint32_t itemId) {
        // Recorded in every state, so that the Reset ending creation or a deal judges the right
        // item.
        m_selected = itemId;
        // A running deal has to keep its item and price, and during creation the other children
        // may not be there yet.
        if (m_state != VN_TRADE_STATE_TRANSACTING && m_state != VN_TRADE_STATE_NONE)
            Reset();
    }

    void OnItemLeft(uint32_t itemId) {
        if (itemId && itemId == m_quoteItem) {
            // The sold item has gone, which completes the sale. Reset makes the page idle, so a
            // completion notice arriving afterwards is ignored and the sound is not played twice.
            if (m_state == VN_TRADE_STATE_TRANSACTING) {
                Reset();
                UiPlaySoundFile(DONE_SOUND);
            } else if (m_state == VN_TRADE_STATE_HAVE_QUOTE ||
                       m_state == VN_TRADE_STATE_REQUESTING_QUOTE) {
                Reset();
            }
        }
        // An item that has left needs no price. The last id takes its place, as the order of the
        // queue does not matter.
        const auto it = std::find(m_pending.begin(), m_pending.end(), itemId);
        if (it != m_pending.end()) {
            *it = m_pending.back();
            m_pending.pop_back();
        }
    }

    void OnItemChanged(uint32_t itemId) {
        if (!itemId)
            return;
        // The selected stack may have grown or shrunk past a lot: with lots of 10, going from 9 to
        // 10 enables the request.
        if (m_state == VN_TRADE_STATE_IDLE) {
            if (itemId == m_selected)
                VnPageEnable(FrameId(), VN_TRADE_SELL_CHILD_REQUEST, CanAsk());
            return;
        }
        // A stack that still fills a lot proves nothing. Selling 10 of 25 leaves 15, and the
        // completion notice has to end that deal; selling 10 of 15 leaves 5, which ends it here.
        if (itemId != m_quoteItem || HoldsALot(itemId, m_lotSize))
            return;
        // The lot has left the stack: on a sale that is the sale done.
        const bool sold = m_state == VN_TRADE_STATE_TRANSACTING;
        if (sold || m_state == VN_TRADE_STATE_HAVE_QUOTE ||
            m_state == VN_TRADE_STATE_REQUESTING_QUOTE) {
            // The outcome was noted before this call, since Reset overwrites the state it is read
            // from.
            Reset();
            if (sold)
                UiPlaySoundFile(DONE_SOUND);
        }
    }

    // Visible items whose price has not been asked for yet.
    std::vector<uint32_t> m_pending;
    // What the pane has selected; during a deal it can differ from the quoted item.
    uint32_t m_selected = 0;
    bool m_created = false;
};

// Passes the union of both pages' messages to OnMsg, and a page ignores those it has no case for,
// as the sell page does with the gold notice. Creation and ordinary frame messages go to
// UiCtlProc.
template <class T> int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* page = static_cast<T*>(CUiCtl::GetInstance(hdr));
        switch (hdr->msgId) {
        case VN_TRADE_PAGE_MSG_GET_STATE:
            if (p2)
                *static_cast<uint32_t*>(p2) = page->State();
            return 1;
        case VENDOR_MSG_ADD_SERVICE:
        case UI_MSG_CHAR_TRADE_QUOTES:
        case UI_MSG_CHAR_TRADE_VALUE:
        case UI_MSG_CHAR_VENDOR_VALUE:
        case UI_MSG_CHAR_VENDOR_NOTICE:
        case UI_MSG_ITEM_GOLD:
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
        case UI_MSG_ITEM_CHANGED:
            page->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<T>(hdr, p1, p2);
}

} // namespace vntrade
} // namespace

uint32_t VnTradeButtonProfession(uint32_t code) {
    // Follows the order of the buttons, one entry for each code from first to last, so the table
    // and the code range must change together. The ninth button stands for 10 and the tenth for 9,
    // and the last one for 0, items of no profession.
    static constexpr uint32_t s_professions[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};
    if (code < VN_TRADE_BUY_CHILD_PROFESSION_FIRST || code > VN_TRADE_BUY_CHILD_PROFESSION_LAST)
        return VN_PROFESSION_NONE;
    return s_professions[code - VN_TRADE_BUY_CHILD_PROFESSION_FIRST];
}

// An exact match, except that 0 also takes in items marked VN_PROFESSION_NONE.
bool VnTradeProfessionShows(uint32_t itemProfession, uint32_t profession) {
    if (profession != 0)
        return itemProfession == profession;
    return itemProfession == 0 || itemProfession == VN_PROFESSION_NONE;
}

// Counts whole lots and drops the rest: 25 in lots of 10 make 2. A lot size of 0 counts as 1,
// which avoids a division by zero.
uint32_t VnTradeLots(uint32_t stack, uint32_t lotSize) {
    return stack / (lotSize ? lotSize : 1);
}

// True keeps the item out of the sell pane, so an item without data and an unknown trader kind,
// including the 0 of a page without a valid record, show nothing.
bool VnTradeSellFilter(uint32_t itemId, uint32_t traderKind) {
    using namespace vntrade;
    const ItemData* d = itemId ? Items().itemData(itemId) : nullptr;
    if (!d)
        return true;
    const uint32_t type = d->type, flags = d->flags;
    switch (traderKind) {
    case 10: {
        if (type != 10 || (flags & 0x100))
            return true;
        const int32_t color = s_procs->itemColor(itemId);
        // Leaves colours 0, 1 and 14 as the ones accepted.
        return !(color < 0 || (color > 1 && color != 14));
    }
    case 11:
        // Kinds 11 and 258 both take type 11 but divide it by flag 0x20: here it must be set,
        // there it must be clear, so no item suits both.
        return !(type == 11 && !(flags & 0x100) && (flags & 0x20));
    case 258:
        return !(type == 11 && !(flags & (0x100 | 0x20)) && (flags & 0x20000));
    case 14:
    case 31:
        // For these two the trader kind is itself the item type, and no flag counts.
        return type != traderKind;
    case VN_TRADER_KIND_PROFESSION:
        return !(type == 8 && s_procs->itemModifier603(itemId) == 0 && !(flags & 0x800000));
    default:
        return true;
    }
}

void VnTradeInstall(const VnTradeProcs* procs) {
    // Keeps the pointer, so the table must stay alive while it is installed.
    vntrade::s_procs = procs ? procs : &vntrade::s_defaults;
}

int VnTradeBuyPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vntrade::PageProc<vntrade::CTradeBuyPage>(hdr, p1, p2);
}
int VnTradeSellPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vntrade::PageProc<vntrade::CTradeSellPage>(hdr, p1, p2);
}
// Serves list entries and the page's detail frame alike; the detail style tells them apart.
int VnTradeBuyItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vntrade::EntryProc<vntrade::CTradeBuyEntry>(hdr, p1, p2);
}
int VnTradeSellItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vntrade::EntryProc<vntrade::CTradeSellEntry>(hdr, p1, p2);
}
