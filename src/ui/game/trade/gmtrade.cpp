/*
 * Runs the trade window from the first prompt to the closing report. GmTradeProc answers a few
 * queries itself, passes trade messages to UiMessage and leaves other frame messages to the CUiCtl
 * handlers. User actions end in Start, which records one pending request, disables the controls
 * and sends it; the result message reaches Complete, which moves m_tradeState on and works through
 * the queued removals. The trade client, names, chat output and sounds are reached through the
 * replaceable GmTradeProcs table. Column holds the geometry for both measuring and layout.
 */
#include "ui/game/trade/gmtrade.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "game/char/chcliapi.h"
#include "game/comm/commcli.h"
#include "game/item/itcli.h"
#include "game/item/itname.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlsmall.h"
#include "ui/controls/uictltip.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/trade/gmtradecart.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <new>

namespace gmtrade {

constexpr uint32_t TEXT_TITLE = 1099, TEXT_REPORT_PARTNER = 1100, TEXT_REPORT_PLAYER = 1101,
                   TEXT_MODIFY_OFFER = 1102, TEXT_PARTNER_WAITS = 1103,
                   TEXT_PARTNER_OFFER = 1104, TEXT_PARTNER_MODIFYING = 1105,
                   TEXT_PLAYER_OFFER = 1106, TEXT_SUBMIT = 1107, TEXT_PROMPT = 1108,
                   TEXT_VIEW = 1109, TEXT_WARN_DETAIL = 1110, TEXT_CANCELLED = 1113,
                   TEXT_DECLINE = 19, TEXT_CANCEL = 24, TEXT_ACCEPT = 35, TEXT_YES = 25,
                   TEXT_NO = 26, TEXT_NEW_LINE = 2, TEXT_LIST_SEP = 9,
                   TEXT_WARN_MODIFIED = 40466, TEXT_PARTNER_COMPOSING = 73528,
                   TEXT_WARN_FLAGGED = 77619, TEXT_WARN_CONFIRM = 77620, TEXT_NONE = 100298;
constexpr uint32_t COMM_RESULTS = 10;
// The second coded argument of a text, so that Report can pass a name and an offer list together.
constexpr uint32_t PARAM_CODED2 = TEXT_PARAM_CODED1 + 1;
constexpr uint32_t SOUND_CANCELLED = 134907, SOUND_DONE = 134909;
// Accept asks for confirmation on the first flag; OfferList names an item with its quantity on the
// second.
constexpr uint32_t ITEM_FLAG_WARN = 0x40000000, ITEM_FLAG_STACK = 0x80000;
constexpr uint32_t NAME_FLAGS_STACK = 1027, NAME_FLAGS_PLAIN = 1;
constexpr uint32_t BUTTON_STYLES = 0x20300, PROMPT_STYLES = 0x40300, TEXT_STYLES = 0x20300,
                   TIP_TEXT_STYLES = 0x24300, GOLD_SHOW_STYLES = 0x80300,
                   GOLD_EDIT_STYLES = 0x4300, CART_PARTNER_STYLES = 0x1300,
                   CART_PLAYER_STYLES = 0x300, WARNING_STYLES = 0x294030;
constexpr uint32_t WARN_COLOR = 0xfffc423b, WARN_EFFECTS = 8, SHY_MSG_MODE = 78, SHY_MODE = 7;
// BOX_MSG_TEXT_A has the same number as SHY_MSG_MODE. They don't collide because they go to frames
// of different classes.
constexpr uint32_t BOX_MSG_TEXT_A = 78, BOX_MSG_TEXT_B = 76, BOX_NOTIFY_CONFIRM = 11;
constexpr uint32_t NOTIFY_ACTIVATED = 6;
constexpr float MIN_BUTTON_WIDTH = 100, MIN_GOLD_ROW = 14, GAP = 8;
constexpr unsigned REVOKE_GROW = 64;

// Serves three places: OnCreate registers these messages, OnDestroy unregisters them, and
// IsUiMessage uses the list to route them. A message handled in UiMessage must be listed here too,
// or GmTradeProc passes it to UiCtlProc instead.
constexpr uint32_t s_messages[] = {
    UI_MSG_TRADE_SESSION_2,   UI_MSG_TRADE_FLAGS,     UI_MSG_TRADE_OFFER_CLEARED,
    UI_MSG_TRADE_61,          UI_MSG_TRADE_OFFER_RESET, UI_MSG_TRADE_SESSION_3,
    UI_MSG_TRADE_OFFER_STATUS, UI_MSG_TRADE_65,       UI_MSG_TRADE_66,
};

// ---- Defaults ----

bool DefRequest(uint32_t transaction, uint32_t itemId, uint32_t value) {
    // The result tells Start whether the request went out; false makes it fail at once. The value
    // is the quantity for ADD and the gold for SUBMIT, and the other requests ignore it.
    switch (transaction) {
    case TRADE_TRANSACT_CANCEL:
        return TradeCliSendMsg01();
    case TRADE_TRANSACT_ACCEPT:
        return TradeCliSendMsg07();
    case TRADE_TRANSACT_UNACCEPT:
        return TradeCliSendMsg04();
    case TRADE_TRANSACT_ADD:
        return TradeCliSendMsg02(itemId, value);
    case TRADE_TRANSACT_REMOVE:
        return TradeCliSendMsg05(itemId);
    case TRADE_TRANSACT_SUBMIT:
        return TradeCliSendMsg03(value);
    case TRADE_TRANSACT_WITHDRAW:
        return TradeCliSendMsg06();
    default:
        return false;
    }
}
uint32_t DefItemDataFlags(uint32_t itemId) {
    const ItemData* data = ItemCliGetData(itemId);
    // An item without data counts as having no flags, so it is named without a quantity and not
    // put among the flagged items.
    return data ? data->flags : 0;
}
const char16_t* DefFormatGold(uint32_t amount) {
    return ItemCliFormatGold(amount, 0);
}

// A null messageBox makes Accept use DlgMsgButtonProc.
constexpr GmTradeProcs s_defaults = {
    .isBusy = TradeCliIsBusy,
    .request = DefRequest,
    .getOffer = TradeCliGetOffer,
    .getPartnerOffer = TradeCliGetPartnerOffer,
    .setPartnerName = TradeCliSetPartnerName,
    .playerName = CharCliPlayerGetName,
    .playerCharName = CharCliPlayerGetCharName,
    .itemName = ItemCliGetName,
    .itemDataFlags = DefItemDataFlags,
    .itemDetailFlag = ItemCliTestDetailFlag,
    .formatGold = DefFormatGold,
    .display = CommCliDisplayCoded,
    .playSound = UiPlaySoundFile,
    .messageBox = nullptr,
};
// constinit has the table pointer set at compile time, so code that runs during static
// initialisation can already use it.
constinit CUpcall<GmTradeProcs> s_procs(&s_defaults);

const GmTradeProcs& P() {
    return s_procs.Get();
}

// Packs a number into the pointer-sized parameter of a frame message. UiMessage and the gold
// notification unpack numbers by the reverse cast.
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// A text with a coded name, or with an empty name when the player is gone.
const char16_t* WithName(uint32_t id, const char16_t* name) {
    if (name)
        return TextEncode(id, TEXT_PARAM_CODED1, name, 0);
    return TextEncode(id, TEXT_PARAM_LITERAL1, u"", 0);
}

// The names of a side's offer: items then gold, separated by text 9; null for an empty side.
const char16_t* OfferList(uint32_t gold, uint32_t count, const TradeItem* items) {
    const GmTradeProcs& p = P();
    const char16_t* list = nullptr;
    // A null name is skipped together with its separator: "A", null, "B" gives A, separator, B.
    auto add = [&list](const char16_t* coded) {
        if (!coded)
            return;
        list = list ? TextConcatCoded(TextEncodeAppendId(list, TEXT_LIST_SEP), coded) : coded;
    };
    // A null item array is treated as empty whatever the count says.
    for (uint32_t i = 0; items && i < count; ++i) {
        const TradeItem& it = items[i];
        if (p.itemDataFlags(it.itemId) & ITEM_FLAG_STACK)
            add(p.itemName(it.itemId, NAME_FLAGS_STACK, it.quantity));
        else
            add(p.itemName(it.itemId, NAME_FLAGS_PLAIN, 0));
    }
    // Zero gold adds nothing, so a side that offers neither items nor gold keeps the null list,
    // and Report prints no line for it.
    if (gold)
        add(p.formatGold(gold));
    return list;
}

// The state machine of one trade. m_tradeState says how far the trade has got and
// m_tradeTransaction which request waits for its result; at most one waits at a time. At the
// prompt the state is NONE and the trade controls don't exist yet.
class CTradeWindow : public CUiCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnClose(int* cancel) override;
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMeasure(const FrameMsgMeasure* m) override;

    void UiMessage(uint32_t msg, const void* p1);
    void PressView();
    void Info(GmTradeInfo* out) const {
        *out = {m_tradeState, m_tradeTransaction, m_partnerFlags, m_partnerStatus, m_partner,
                m_revokeQueue.Count()};
    }
    uint32_t State() const { return m_tradeState; }
    uint32_t Partner() const { return m_partner; }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // A missing child is ignored here and in Send, so callers need not know which set of controls
    // is present.
    void Enable(uint32_t code, bool on) const {
        if (const uint32_t c = Child(code))
            FrameEnable(c, on);
    }
    void Send(uint32_t code, uint32_t msg, void* p1) const {
        if (const uint32_t c = Child(code))
            FrameSendMsg(c, msg, p1, nullptr);
    }
    // A request may wait here or in the trade client. Start checks just the first, so the paths
    // that lead to it from user actions test Pending beforehand.
    bool Pending() const { return m_tradeTransaction != TRADE_TRANSACT_NONE || P().isBusy(); }
    // Accepting takes both sides: the player's offer is submitted and the partner's flag is set.
    bool AcceptAllowed() const {
        return m_tradeState == TRADE_STATE_SUBMITTED && (m_partnerFlags & GM_TRADE_PARTNER_SUBMITTED);
    }

    void BuildTrade();
    void RefreshPartner();
    void WriteStatus();
    void Start(uint32_t transaction, uint32_t itemId = 0, uint32_t value = 0);
    void Complete(bool success, bool workQueue);
    void WorkRevokeQueue();
    bool StartWithdrawal();
    void SetControls();
    void Modify();
    void Accept();
    void CloseCancelled(bool pastPrompt);
    void Report();
    Coord2f Column(float w, bool place, float top);

    // The SUBMITTED bit comes and goes with the partner's offer. WITHDREW stays once set, so a
    // later offer is still shown with the warning.
    uint32_t m_partnerFlags = 0;
    // A number sent with UI_MSG_TRADE_OFFER_STATUS and inserted into the status text by
    // WriteStatus.
    uint32_t m_partnerStatus = 0;
    uint32_t m_partner = 0;
    // Item ids still to be removed, oldest first. The front entry stays while its request waits
    // and is dropped by Complete. An entry of 0 names no item: it forces a withdrawal after the
    // gold was lowered.
    CArray<uint32_t> m_revokeQueue{REVOKE_GROW};
    uint32_t m_tradeState = TRADE_STATE_NONE;
    uint32_t m_tradeTransaction = TRADE_TRANSACT_NONE;
    // Complete needs it after a cancel, when m_tradeState is already CANCELLED and no longer tells
    // whether the prompt was passed.
    uint32_t m_stateBefore = TRADE_STATE_NONE; // the state when the pending request started
};

uint32_t CreateText(uint32_t frame, uint32_t styles, uint32_t code, const char16_t* text,
                    const char16_t* name, FrameProc proc = CtlTextProc) {
    const uint32_t id = FrameCreate(frame, styles, code, proc, nullptr, name);
    // A null text leaves the label blank, which suits the status line that WriteStatus fills in
    // later.
    if (id && text)
        CtlTextSetCodedText(id, text);
    return id;
}
uint32_t CreateButton(uint32_t frame, uint32_t code, const char16_t* text, const char16_t* name) {
    return FrameCreate(frame, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(text),
                       name);
}

void CTradeWindow::OnCreate(void* const* record) {
    const auto* status = record ? static_cast<const UiMsgTradeStatus*>(record[0]) : nullptr;
    // Returns before m_partner is set and before a child is created.
    if (!status) {
        LogMsg(LOG_ERROR, "Trade window: no partner; the window stays empty");
        return;
    }
    // Being asked shows the prompt first; other kinds go straight to composing.
    const bool prompt = status->kind == TRADE_STATUS_ASKED;
    m_partner = uint32_t(status->player);
    for (uint32_t msg : s_messages)
        FrameRegisterMsg(FrameId(), msg);
    const char16_t* name = P().playerName(m_partner);
    // A missing name is logged and the window still opens, as WithName falls back to an empty one.
    if (!name)
        LogMsg(LOG_ERROR, "Trade window: player %u has no name", m_partner);
    if (prompt) {
        m_tradeState = TRADE_STATE_NONE;
        CreateText(FrameId(), PROMPT_STYLES, GM_TRADE_CHILD_PROMPT, WithName(TEXT_PROMPT, name),
                   u"TxtPrompt");
        CreateButton(FrameId(), GM_TRADE_CHILD_VIEW, TextEncodeId(TEXT_VIEW), u"BtnView");
        CreateButton(FrameId(), GM_TRADE_CHILD_DECLINE, TextEncodeId(TEXT_DECLINE),
                     u"BtnDecline");
    } else {
        // The state must leave NONE before BuildTrade, because RefreshPartner does nothing in that
        // state.
        m_tradeState = TRADE_STATE_COMPOSE;
        // Set once the prompt is passed and cleared again with null by CloseCancelled and Report.
        P().setPartnerName(P().playerCharName(m_partner));
        BuildTrade();
    }
    FrameSetTitle(FrameId(), WithName(TEXT_TITLE, name));
}

void CTradeWindow::OnDestroy() {
    for (uint32_t msg : s_messages)
        FrameUnregisterMsg(FrameId(), msg);
}

// Creates the trade controls, either from OnCreate or from PressView once the prompt is accepted.
// Both set the state to COMPOSE first.
void CTradeWindow::BuildTrade() {
    const uint32_t f = FrameId();
    const char16_t* name = P().playerName(m_partner);
    CreateButton(f, GM_TRADE_CHILD_MODIFY, TextEncodeId(TEXT_SUBMIT), u"BtnModify");
    CreateButton(f, GM_TRADE_CHILD_CANCEL, TextEncodeId(TEXT_CANCEL), u"BtnCancel");
    CreateButton(f, GM_TRADE_CHILD_ACCEPT, TextEncodeId(TEXT_ACCEPT), u"BtnAccept");
    CreateText(f, TEXT_STYLES, GM_TRADE_CHILD_PARTNER_OFFER, WithName(TEXT_PARTNER_OFFER, name),
               u"TxtPartnerOffer");
    if (const uint32_t t = CreateText(f, TIP_TEXT_STYLES, GM_TRADE_CHILD_PARTNER_MODIFYING,
                                      nullptr, u"TxtPartnerModifying"))
        FrameAddClass(t, UiCtlTipProc, 0);
    if (const uint32_t t = CreateText(f, TIP_TEXT_STYLES, GM_TRADE_CHILD_WARN_MODIFIED,
                                      TextEncodeId(TEXT_WARN_MODIFIED), u"TxtWarnModified",
                                      UiCtlTextShyProc)) {
        FrameAddClass(t, UiCtlTipProc, 0);
        CtlTextSetColor(t, &WARN_COLOR);
        CtlTextSetEffects(t, WARN_EFFECTS);
        // Column places this warning over the top of the partner's cart, so it gets a layer of its
        // own.
        FrameSetLayer(t, 1);
        FrameSendMsg(t, SHY_MSG_MODE, W(SHY_MODE), nullptr);
    }
    CreateText(f, TEXT_STYLES, GM_TRADE_CHILD_PLAYER_OFFER, TextEncodeId(TEXT_PLAYER_OFFER),
               u"TxtPlayerOffer");
    FrameCreate(f, CART_PARTNER_STYLES, GM_TRADE_CHILD_CART_PARTNER, GmTradeCartProc, nullptr,
                u"CartPartner");
    FrameCreate(f, CART_PLAYER_STYLES, GM_TRADE_CHILD_CART_PLAYER, GmTradeCartProc, nullptr,
                u"CartPlayer");
    FrameCreate(f, GOLD_SHOW_STYLES, GM_TRADE_CHILD_GOLD_PARTNER, GmGoldProc, nullptr,
                u"GoldPartner");
    FrameCreate(f, GOLD_EDIT_STYLES, GM_TRADE_CHILD_GOLD_PLAYER, GmGoldEditProc, nullptr,
                u"GoldEditPlayer");
    // Comes out disabled, since the state is COMPOSE here and accepting needs SUBMITTED.
    Enable(GM_TRADE_CHILD_ACCEPT, AcceptAllowed());
    RefreshPartner();
    // The partner may have submitted while the prompt was still up, and the flag was kept. The
    // status line is then hidden and needs no text.
    if (!(m_partnerFlags & GM_TRADE_PARTNER_SUBMITTED))
        WriteStatus();
    FrameInvalidateLayout(f);
}

void CTradeWindow::PressView() {
    if (m_tradeState != TRADE_STATE_NONE) {
        LogMsg(LOG_ERROR, "Trade window: view pressed past the prompt; ignored");
        return;
    }
    // Walks the whole range of codes from PROMPT to VIEW, so a child whose code lies between them
    // goes as well.
    for (uint32_t code = GM_TRADE_CHILD_PROMPT; code <= GM_TRADE_CHILD_VIEW; ++code)
        if (const uint32_t c = Child(code))
            FrameDestroy(c);
    m_tradeState = TRADE_STATE_COMPOSE;
    BuildTrade();
    P().setPartnerName(P().playerCharName(m_partner));
    // Tells the parent that the prompt was passed. The direct route through OnCreate sends no such
    // notification.
    FrameNotifyParent(FrameId(), GM_TRADE_NOTIFY_OPENED, nullptr, nullptr);
}

// Brings the partner's half in line with m_partnerFlags and the client's current offer. The offer
// controls and the status line take turns: one group is shown while the other is hidden.
void CTradeWindow::RefreshPartner() {
    if (m_tradeState == TRADE_STATE_NONE)
        return;
    const bool submitted = (m_partnerFlags & GM_TRADE_PARTNER_SUBMITTED) != 0;
    for (uint32_t code : {GM_TRADE_CHILD_PARTNER_OFFER, GM_TRADE_CHILD_GOLD_PARTNER,
                          GM_TRADE_CHILD_CART_PARTNER})
        if (const uint32_t c = Child(code))
            FrameShow(c, submitted);
    if (const uint32_t c = Child(GM_TRADE_CHILD_PARTNER_MODIFYING))
        FrameShow(c, !submitted);
    // Both conditions hold when the partner took an offer back and then submitted again, so the
    // player is warned that it may differ.
    if (const uint32_t c = Child(GM_TRADE_CHILD_WARN_MODIFIED))
        FrameShow(c, submitted && (m_partnerFlags & GM_TRADE_PARTNER_WITHDREW));
    uint32_t gold = 0, count = 0;
    const TradeItem* items = nullptr;
    P().getPartnerOffer(&gold, &count, &items);
    // A count without items is logged and taken as an empty cart; the gold is still shown.
    if (count && !items) {
        LogMsg(LOG_ERROR, "Trade window: the partner's offer lists %u items without items",
               count);
        count = 0;
    }
    Send(GM_TRADE_CHILD_GOLD_PARTNER, GM_GOLD_SHOW_MSG_SET_AMOUNT, W(gold));
    // The cart is emptied and refilled, so repeated refreshes don't add the same items twice.
    Send(GM_TRADE_CHILD_CART_PARTNER, GM_TRADE_CART_MSG_REMOVE_ALL, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        GmTradeCartItem item = {items[i].itemId, items[i].quantity};
        Send(GM_TRADE_CHILD_CART_PARTNER, GM_TRADE_CART_MSG_ADD, &item);
    }
    FrameInvalidateLayout(FrameId());
}

void CTradeWindow::WriteStatus() {
    const uint32_t status = Child(GM_TRADE_CHILD_PARTNER_MODIFYING);
    if (!status)
        return;
    // The flag tells a partner who is changing an earlier offer from one still composing the
    // first.
    const uint32_t id = (m_partnerFlags & GM_TRADE_PARTNER_WITHDREW) ? TEXT_PARTNER_MODIFYING
                                                                      : TEXT_PARTNER_COMPOSING;
    const char16_t* name = P().playerName(m_partner);
    const char16_t* text =
        name ? TextEncode(id, TEXT_PARAM_CODED1, name, TEXT_PARAM_NUM1, m_partnerStatus, 0)
             : TextEncode(id, TEXT_PARAM_LITERAL1, u"", TEXT_PARAM_NUM1, m_partnerStatus, 0);
    CtlTextSetCodedText(status, text);
}

void CTradeWindow::Start(uint32_t transaction, uint32_t itemId, uint32_t value) {
    // One request at a time: a second would overwrite m_tradeTransaction, and the result of the
    // first would be applied to the wrong request.
    if (m_tradeTransaction != TRADE_TRANSACT_NONE) {
        LogMsg(LOG_ERROR, "Trade window: request %u while %u waits; not sent", transaction,
               m_tradeTransaction);
        return;
    }
    // Both fields are recorded before the request goes out, because a refusal calls Complete from
    // inside this method and Complete reads them.
    m_tradeTransaction = transaction;
    m_stateBefore = m_tradeState;
    // The prompt has its own two buttons; the trade controls exist from COMPOSE on.
    if (m_tradeState == TRADE_STATE_NONE) {
        Enable(GM_TRADE_CHILD_VIEW, false);
        Enable(GM_TRADE_CHILD_DECLINE, false);
    } else {
        Send(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_SET_DISABLED, W(1));
        for (uint32_t code : {GM_TRADE_CHILD_GOLD_PLAYER, GM_TRADE_CHILD_ACCEPT,
                              GM_TRADE_CHILD_CANCEL, GM_TRADE_CHILD_MODIFY})
            Enable(code, false);
    }
    if (!P().request(transaction, itemId, value)) {
        // The trade client refused to send it (its state forbids the request): it fails at
        // once, without going back to the queue that asked for it.
        LogMsg(LOG_ERROR, "Trade window: request %u was refused by the trade client", transaction);
        Complete(false, false);
    }
}

// Ends the pending request. Success moves the state on, while failure leaves it as it was. With
// workQueue set, the next queued removal may start right here.
void CTradeWindow::Complete(bool success, bool workQueue) {
    const uint32_t t = m_tradeTransaction;
    // A result that arrives while nothing is pending is ignored.
    if (t == TRADE_TRANSACT_NONE)
        return;
    if (success) {
        switch (t) {
        case TRADE_TRANSACT_CANCEL:
            m_tradeState = TRADE_STATE_CANCELLED;
            break;
        case TRADE_TRANSACT_ACCEPT:
            m_tradeState = TRADE_STATE_ACCEPTED;
            break;
        case TRADE_TRANSACT_UNACCEPT:
        case TRADE_TRANSACT_WITHDRAW:
            m_tradeState = TRADE_STATE_COMPOSE;
            break;
        case TRADE_TRANSACT_SUBMIT:
            m_tradeState = TRADE_STATE_SUBMITTED;
            break;
        // Adding or removing an item leaves the trade in its current state.
        default:
            break;
        }
    }
    // The cart took the item in before the request was sent, so a failure has to take it out
    // again.
    if (t == TRADE_TRANSACT_ADD)
        Send(GM_TRADE_CHILD_CART_PLAYER,
             success ? GM_TRADE_CART_MSG_CLEAR_ADDED : GM_TRADE_CART_MSG_REMOVE_LAST, nullptr);
    // The front entry goes on failure too; if it stayed, the queue would send the same failing
    // removal again and again.
    if (t == TRADE_TRANSACT_REMOVE && m_revokeQueue.Count())
        m_revokeQueue.RemoveAt(0);
    // Cleared before the queue is worked, since Start refuses while a request is recorded.
    m_tradeTransaction = TRADE_TRANSACT_NONE;
    if (m_tradeState == TRADE_STATE_CANCELLED) {
        // This destroys the window, so the method returns without touching its members again.
        CloseCancelled(m_stateBefore != TRADE_STATE_NONE);
        return;
    }
    if (workQueue)
        WorkRevokeQueue();
    // The controls stay disabled between queued removals. With 7 and 9 queued, the result for 7
    // drops it and starts 9; the controls come back after the result for 9.
    if (m_tradeTransaction == TRADE_TRANSACT_NONE && (!workQueue || !m_revokeQueue.Count()))
        SetControls();
}

// Takes the next step towards emptying the queue. Items can be removed while composing; from
// SUBMITTED or ACCEPTED the offer is taken back first. When that succeeds, Complete sets COMPOSE
// and calls this again, and the removal goes out then.
void CTradeWindow::WorkRevokeQueue() {
    if (!m_revokeQueue.Count() || Pending())
        return;
    switch (m_tradeState) {
    case TRADE_STATE_COMPOSE:
        // A 0 has done its work once the trade is back in COMPOSE. A queue holding just 0 empties
        // here without a request.
        while (m_revokeQueue.Count() && m_revokeQueue[0] == 0)
            m_revokeQueue.RemoveAt(0);
        if (!m_revokeQueue.Count())
            return;
        // The entry is left in the queue; Complete drops it with the result.
        Start(TRADE_TRANSACT_REMOVE, m_revokeQueue[0]);
        break;
    default:
        if (StartWithdrawal())
            break;
        // A locked trade takes no removals: the queue is dropped.
        LogMsg(LOG_ERROR, "Trade window: %u removals in state %u are dropped",
               m_revokeQueue.Count(), m_tradeState);
        m_revokeQueue.Clear();
        break;
    }
}

// A submitted offer is withdrawn, an acceptance taken back; false in other states.
bool CTradeWindow::StartWithdrawal() {
    if (m_tradeState == TRADE_STATE_SUBMITTED)
        Start(TRADE_TRANSACT_WITHDRAW);
    else if (m_tradeState == TRADE_STATE_ACCEPTED)
        Start(TRADE_TRANSACT_UNACCEPT);
    else
        return false;
    return true;
}

// Undoes the disabling done by Start, according to the state reached. The cart and the gold field
// open up just for COMPOSE, while Cancel and Modify are enabled in the other states too.
void CTradeWindow::SetControls() {
    if (m_tradeState == TRADE_STATE_NONE) {
        Enable(GM_TRADE_CHILD_VIEW, true);
        Enable(GM_TRADE_CHILD_DECLINE, true);
        return;
    }
    Send(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_SET_DISABLED,
         W(m_tradeState != TRADE_STATE_COMPOSE));
    Enable(GM_TRADE_CHILD_GOLD_PLAYER, m_tradeState == TRADE_STATE_COMPOSE);
    Enable(GM_TRADE_CHILD_CANCEL, true);
    Enable(GM_TRADE_CHILD_MODIFY, true);
    if (const uint32_t modify = Child(GM_TRADE_CHILD_MODIFY)) {
        // States other than these three, such as LOCKED, keep the caption TEXT_NONE.
        uint32_t caption = TEXT_NONE;
        if (m_tradeState == TRADE_STATE_COMPOSE)
            caption = TEXT_SUBMIT;
        else if (m_tradeState == TRADE_STATE_SUBMITTED || m_tradeState == TRADE_STATE_ACCEPTED)
            caption = TEXT_MODIFY_OFFER;
        CtlBtnSetCodedText(modify, TextEncodeId(caption));
    }
    Enable(GM_TRADE_CHILD_ACCEPT, AcceptAllowed());
}

// The one button submits the offer while composing and takes it back once it is submitted or
// accepted.
void CTradeWindow::Modify() {
    if (Pending())
        return;
    switch (m_tradeState) {
    case TRADE_STATE_COMPOSE: {
        // The gold is read at the moment of submitting; without the edit field it goes out as 0.
        uint32_t gold = 0;
        if (const uint32_t edit = Child(GM_TRADE_CHILD_GOLD_PLAYER))
            FrameSendMsg(edit, GM_GOLD_MSG_GET_VALUE, nullptr, &gold);
        Start(TRADE_TRANSACT_SUBMIT, 0, gold);
        break;
    }
    default:
        if (!StartWithdrawal())
            LogMsg(LOG_ERROR, "Trade window: modify in state %u; ignored", m_tradeState);
        break;
    }
}

// Sends the acceptance at once when no item in the partner's offer calls for a warning. Otherwise
// it opens a confirmation box, and the acceptance is sent from OnNotify when that box is
// confirmed.
void CTradeWindow::Accept() {
    if (Pending())
        return;
    uint32_t gold = 0, count = 0;
    const TradeItem* items = nullptr;
    P().getPartnerOffer(&gold, &count, &items);
    const GmTradeProcs& p = P();
    const char16_t* flagged = nullptr;
    const char16_t* detailed = nullptr;
    auto add = [](const char16_t* list, const char16_t* name) {
        if (!name)
            return list;
        return list ? TextConcatCoded(TextEncodeAppendId(list, TEXT_NEW_LINE), name) : name;
    };
    for (uint32_t i = 0; items && i < count; ++i) {
        const uint32_t item = items[i].itemId;
        // The flag is tested first, so an item that meets both conditions is listed once, among
        // the flagged ones.
        if (p.itemDataFlags(item) & ITEM_FLAG_WARN)
            flagged = add(flagged, p.itemName(item, NAME_FLAGS_PLAIN, 0));
        else if (p.itemDetailFlag(item))
            detailed = add(detailed, p.itemName(item, NAME_FLAGS_PLAIN, 0));
    }
    if (!flagged && !detailed) {
        Start(TRADE_TRANSACT_ACCEPT);
        return;
    }
    const char16_t* warning = nullptr;
    auto paragraph = [&warning](const char16_t* text) {
        // Two line breaks end each paragraph. With both lists the box shows the detail warning, a
        // blank line, the flagged warning, a blank line and the question.
        text = TextEncodeAppendId(TextEncodeAppendId(text, TEXT_NEW_LINE), TEXT_NEW_LINE);
        warning = warning ? TextConcatCoded(warning, text) : text;
    };
    if (detailed)
        paragraph(TextEncode(TEXT_WARN_DETAIL, TEXT_PARAM_CODED1, detailed, 0));
    if (flagged)
        paragraph(TextEncode(TEXT_WARN_FLAGGED, TEXT_PARAM_CODED1, flagged, 0));
    // At least one list is non-null here, so the warning already has text to append to.
    warning = TextConcatCoded(warning, TextEncodeId(TEXT_WARN_CONFIRM));
    // The game's message dialog as it is: the state machine's boxes add their own buttons.
    const FrameProc box = p.messageBox ? p.messageBox : DlgMsgButtonProc;
    // Pressing Accept again while a box is open replaces it, so one warning exists at a time.
    if (const uint32_t old = Child(GM_TRADE_CHILD_WARNING))
        FrameDestroy(old);
    const uint32_t dlg = FrameCreate(FrameId(), WARNING_STYLES, GM_TRADE_CHILD_WARNING, box,
                                     const_cast<char16_t*>(warning), nullptr);
    if (!dlg)
        return;
    FrameAddClass(dlg, UiCtlDlgProc, 0);
    // The first message sets the yes caption and the second the no caption.
    FrameSendMsg(dlg, BOX_MSG_TEXT_A, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
    FrameSendMsg(dlg, BOX_MSG_TEXT_B, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
}

void CTradeWindow::OnNotify(const FrameNotify* n) {
    if (!n)
        return;
    switch (n->code) {
    case GM_TRADE_CHILD_MODIFY:
        if (n->notifyId == NOTIFY_ACTIVATED)
            Modify();
        break;
    // Both buttons take the route of closing the window, so the cancel request is sent in one
    // place, OnClose.
    case GM_TRADE_CHILD_CANCEL:
    case GM_TRADE_CHILD_DECLINE:
        if (n->notifyId == NOTIFY_ACTIVATED)
            FrameClose(FrameId());
        break;
    case GM_TRADE_CHILD_ACCEPT:
        if (n->notifyId == NOTIFY_ACTIVATED)
            Accept();
        break;
    case GM_TRADE_CHILD_WARNING:
        // The trade may have moved on while the box was open, so the conditions for accepting are
        // checked again.
        if (n->notifyId == BOX_NOTIFY_CONFIRM && !Pending() &&
            m_tradeState == TRADE_STATE_SUBMITTED)
            Start(TRADE_TRANSACT_ACCEPT);
        break;
    case GM_TRADE_CHILD_VIEW:
        if (n->notifyId == NOTIFY_ACTIVATED)
            PressView();
        break;
    case GM_TRADE_CHILD_CART_PLAYER: {
        const auto* item = static_cast<const GmTradeCartItem*>(n->param1);
        if (n->notifyId == GM_TRADE_CART_NOTIFY_ADDED && item) {
            // The item is already in the cart when this arrives. If it can't be requested now, it
            // is taken out again so that the cart matches the offer.
            if (Pending())
                Send(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_REMOVE_LAST, nullptr);
            else
                Start(TRADE_TRANSACT_ADD, item->itemId, item->quantity);
        } else if (n->notifyId == GM_TRADE_CART_NOTIFY_REMOVED && item &&
                   m_tradeState != TRADE_STATE_LOCKED) {
            // Removals are queued instead of refused, so one made while another request waits is
            // sent later.
            m_revokeQueue.Add(item->itemId);
            WorkRevokeQueue();
        }
        break;
    }
    case GM_TRADE_CHILD_GOLD_PLAYER: {
        if (n->notifyId != GM_GOLD_NOTIFY_VALUE)
            break;
        // While composing, Modify reads the gold on submitting, so nothing needs doing yet. A
        // queue with entries already leads to a withdrawal, and a locked trade takes no change.
        if (m_tradeState == TRADE_STATE_COMPOSE || m_tradeState == TRADE_STATE_LOCKED ||
            m_revokeQueue.Count())
            break;
        uint32_t offered = 0, count = 0;
        const TradeItem* items = nullptr;
        P().getOffer(&offered, &count, &items);
        // Lowering the gold below the submitted amount takes the offer back. With 500 offered, an
        // edit to 300 queues 0 and starts the withdrawal; 500 or more does nothing here.
        if (uint32_t(reinterpret_cast<uintptr_t>(n->param1)) < offered) {
            m_revokeQueue.Add(0);
            WorkRevokeQueue();
        }
        break;
    }
    default:
        break;
    }
}

void CTradeWindow::OnClose(int* cancel) {
    // The window goes only when the server confirms the cancel.
    if (cancel)
        *cancel = 1;
    // While a request waits, the close is refused and no cancel is sent.
    if (!Pending())
        Start(TRADE_TRANSACT_CANCEL);
}

// Reached from two sides: a confirmed cancel in Complete, and UI_MSG_TRADE_SESSION_2. The partner
// name and the parent's notification belong to the part after the prompt, so a declined prompt
// skips both.
void CTradeWindow::CloseCancelled(bool pastPrompt) {
    if (pastPrompt) {
        P().setPartnerName(nullptr);
        FrameNotifyParent(FrameId(), GM_TRADE_NOTIFY_CLOSED, nullptr, nullptr);
    }
    P().display(COMM_RESULTS, TextEncodeId(TEXT_CANCELLED));
    // The members are not used after this; the sound goes through the shared table.
    FrameDestroy(FrameId());
    P().playSound(SOUND_CANCELLED);
}

// Closes a finished trade: writes what each side gave to the chat, clears the partner name, tells
// the parent and destroys the window.
void CTradeWindow::Report() {
    const GmTradeProcs& p = P();
    const char16_t* name = p.playerName(m_partner);
    auto show = [&](uint32_t id, uint32_t gold, uint32_t count, const TradeItem* items) {
        // Without an item array the count is dropped, but the gold is still reported.
        if (!items)
            count = 0;
        const char16_t* list = OfferList(gold, count, items);
        if (!list)
            return;
        p.display(COMM_RESULTS,
                  name ? TextEncode(id, TEXT_PARAM_CODED1, name, PARAM_CODED2, list, 0)
                       : TextEncode(id, TEXT_PARAM_LITERAL1, u"", PARAM_CODED2, list, 0));
    };
    uint32_t gold = 0, count = 0;
    const TradeItem* items = nullptr;
    p.getPartnerOffer(&gold, &count, &items);
    show(TEXT_REPORT_PARTNER, gold, count, items);
    // Reset so that the partner's numbers can't carry over into the player's line.
    gold = count = 0;
    items = nullptr;
    p.getOffer(&gold, &count, &items);
    show(TEXT_REPORT_PLAYER, gold, count, items);
    p.setPartnerName(nullptr);
    FrameNotifyParent(FrameId(), GM_TRADE_NOTIFY_CLOSED, nullptr, nullptr);
    FrameDestroy(FrameId());
    p.playSound(SOUND_DONE);
}

// Applies the trade messages to the state. Several of them can arrive at the prompt, where flags
// and status are recorded but no trade control exists to be updated.
void CTradeWindow::UiMessage(uint32_t msg, const void* p1) {
    switch (msg) {
    case UI_MSG_TRADE_SESSION_2:
        // No request of the window led here, so the current state still tells whether the prompt
        // was passed.
        CloseCancelled(m_tradeState != TRADE_STATE_NONE);
        return;
    case UI_MSG_TRADE_FLAGS:
        // Recorded at the prompt too, so that BuildTrade shows the offer as soon as the player
        // presses View.
        m_partnerFlags |= GM_TRADE_PARTNER_SUBMITTED;
        if (m_tradeState != TRADE_STATE_NONE) {
            // Equals AcceptAllowed at this point, since the partner's flag has just been set.
            Enable(GM_TRADE_CHILD_ACCEPT, m_tradeState == TRADE_STATE_SUBMITTED);
            RefreshPartner();
        }
        return;
    case UI_MSG_TRADE_OFFER_CLEARED:
        Report();
        return;
    case UI_MSG_TRADE_61:
        P().display(COMM_RESULTS, WithName(TEXT_PARTNER_WAITS, P().playerName(m_partner)));
        return;
    case UI_MSG_TRADE_OFFER_RESET:
        m_partnerFlags = (m_partnerFlags & ~GM_TRADE_PARTNER_SUBMITTED) | GM_TRADE_PARTNER_WITHDREW;
        // The warning names the withdrawn offer's items: confirming it must not accept another.
        if (const uint32_t warning = Child(GM_TRADE_CHILD_WARNING))
            FrameDestroy(warning);
        if (m_tradeState != TRADE_STATE_NONE) {
            // An acceptance held for the offer now withdrawn, so it lapses; the player's own offer
            // stays submitted.
            if (m_tradeState == TRADE_STATE_ACCEPTED)
                m_tradeState = TRADE_STATE_SUBMITTED;
            RefreshPartner();
            WriteStatus();
            // Comes out disabled, as the SUBMITTED flag was cleared above, until the partner
            // submits again.
            Enable(GM_TRADE_CHILD_ACCEPT, AcceptAllowed());
        }
        return;
    case UI_MSG_TRADE_SESSION_3:
        // From here on OnNotify ignores cart removals and gold changes.
        m_tradeState = TRADE_STATE_LOCKED;
        Send(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_MSG_SET_LOCKED, W(1));
        Send(GM_TRADE_CHILD_GOLD_PLAYER, GM_GOLD_MSG_LISTEN, nullptr);
        Enable(GM_TRADE_CHILD_GOLD_PLAYER, false);
        return;
    case UI_MSG_TRADE_OFFER_STATUS:
        // Kept at the prompt too, so the first status text written by BuildTrade has the latest
        // number.
        m_partnerStatus = uint32_t(reinterpret_cast<uintptr_t>(p1));
        if (m_tradeState != TRADE_STATE_NONE && !(m_partnerFlags & GM_TRADE_PARTNER_SUBMITTED))
            WriteStatus();
        return;
    case UI_MSG_TRADE_65:
    case UI_MSG_TRADE_66:
        // Message 66 reports success and 65 failure; after either one the queue goes on.
        Complete(msg == UI_MSG_TRADE_66, true);
        return;
    default:
        return;
    }
}

// The single column of the window, from its top down; with place set the children are laid out
// in a client area `top` high (frame rects grow upwards from the bottom edge).
Coord2f CTradeWindow::Column(float w, bool place, float top) {
    // y is the distance used up from the top, and width the widest row so far.
    float y = 0, width = 0;
    // A missing or hidden child becomes 0, and the helpers below give it no room.
    auto shown = [this](uint32_t code) {
        const uint32_t c = Child(code);
        return c && FrameIsShown(c) ? c : 0u;
    };
    auto height = [w](uint32_t c) { return c ? FrameMeasure(c, Coord2f{w, 0}).y : 0.0f; };
    // Turns the distance from the top into a lower corner: with top 300, y 40 and a height of 20,
    // the child starts at 240 and reaches up to 260.
    auto put = [&](uint32_t c, float x, float cw, float h) {
        if (c && place)
            FrameSetRect(c, Coord2f{x, top - y - std::max(0.0f, h)},
                         Coord2f{std::max(0.0f, cw), std::max(0.0f, h)});
    };
    auto line = [&](uint32_t c) {
        if (!c)
            return;
        const Coord2f m = FrameMeasure(c, Coord2f{w, 0});
        width = std::max(width, m.x);
        put(c, 0, w, m.y);
        y += m.y;
    };
    // The right child gets its measured width and the left one the rest: with 400 available and
    // 120 on the right, the left gets 280. The minimum height counts just when at least one of the
    // two is shown.
    auto pair = [&](uint32_t left, uint32_t right, float minHeight) {
        if (!left && !right)
            return;
        const float h = std::max({height(left), height(right), minHeight});
        const float rw = right ? FrameMeasure(right, Coord2f{w, h}).x : 0;
        put(left, 0, w - rw, h);
        put(right, w - rw, rw, h);
        y += h;
    };
    // Puts a and b side by side from the left edge and the third button against the right edge.
    // Measured widths of 80, 130 and 90 become 100, 130 and 100, so the row asks for 330.
    auto buttons = [&](uint32_t a, uint32_t b, uint32_t right) {
        float h = 0;
        for (uint32_t c : {a, b, right})
            h = std::max(h, height(c));
        float x = 0;
        for (uint32_t c : {a, b}) {
            if (!c)
                continue;
            const float bw = std::max(MIN_BUTTON_WIDTH, FrameMeasure(c, Coord2f{w, h}).x);
            put(c, x, bw, h);
            x += bw;
        }
        if (right) {
            const float bw = std::max(MIN_BUTTON_WIDTH, FrameMeasure(right, Coord2f{w, h}).x);
            put(right, w - bw, bw, h);
            x += bw;
        }
        width = std::max(width, x);
        y += h;
    };
    if (m_tradeState == TRADE_STATE_NONE) {
        line(shown(GM_TRADE_CHILD_PROMPT));
        y += GAP;
        buttons(shown(GM_TRADE_CHILD_DECLINE), shown(GM_TRADE_CHILD_VIEW), 0);
        return Coord2f{std::max(w, width), y};
    }
    pair(shown(GM_TRADE_CHILD_PARTNER_OFFER), shown(GM_TRADE_CHILD_GOLD_PARTNER), MIN_GOLD_ROW);
    y += GAP;
    // The status line and the partner's cart are not shown together, so they share this place in
    // the column.
    line(shown(GM_TRADE_CHILD_PARTNER_MODIFYING));
    const float cartTop = y;
    const uint32_t cart = shown(GM_TRADE_CHILD_CART_PARTNER);
    line(cart);
    // The warning lies over the top of the cart and takes no height of its own, unless the cart is
    // hidden.
    if (const uint32_t warn = shown(GM_TRADE_CHILD_WARN_MODIFIED)) {
        const float h = height(warn);
        if (place)
            FrameSetRect(warn, Coord2f{0, top - cartTop - h}, Coord2f{w, h});
        if (!cart)
            y += h;
    }
    y += GAP;
    pair(shown(GM_TRADE_CHILD_PLAYER_OFFER), shown(GM_TRADE_CHILD_GOLD_PLAYER), 0);
    y += GAP;
    line(shown(GM_TRADE_CHILD_CART_PLAYER));
    buttons(shown(GM_TRADE_CHILD_CANCEL), shown(GM_TRADE_CHILD_MODIFY),
            shown(GM_TRADE_CHILD_ACCEPT));
    return Coord2f{std::max(w, width), y};
}

void CTradeWindow::OnLayout(const FrameMsgRectChanged* m) {
    // A client area without width is skipped, so the children keep their rects.
    if (m && m->clientSize.x > 0)
        Column(m->clientSize.x, true, m->clientSize.y);
}

void CTradeWindow::OnMeasure(const FrameMsgMeasure* m) {
    // Measuring runs the same code without placing, so the size asked for matches the layout. The
    // top is not used then.
    if (m && m->result)
        *m->result = Column(m->w, false, 0);
}

CTradeWindow* Window(const FrameMsgHdr* hdr) {
    // Gives null while the frame has no instance yet, which GmTradeProc has to allow for.
    return hdr->param && *hdr->param ? static_cast<CTradeWindow*>(CUiCtl::GetInstance(hdr))
                                     : nullptr;
}

bool IsUiMessage(uint32_t msg) {
    return std::find(std::begin(s_messages), std::end(s_messages), msg) != std::end(s_messages);
}

// The entry points, kept in the namespace so that batched builds see no clash.

void GmTradeInstall(const GmTradeProcs* procs) {
    s_procs.Install(procs);
}

bool GmTradeGetInfo(uint32_t frameId, GmTradeInfo* out) {
    // The message number has its meaning for this class alone, hence the class check. The
    // namespace's own GmTradeProc is declared further down, so the name here means the global one;
    // moving this function below it would change which procedure is compared.
    if (!out || !FrameHasClass(frameId, GmTradeProc))
        return false;
    return FrameSendMsg(frameId, GM_TRADE_MSG_GET_INFO, nullptr, out) != 0;
}

int GmTradeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CTradeWindow* w = Window(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_ACTIVATE:
        // The window is not brought forward by activation.
        return 0;
    case GM_TRADE_MSG_VIEW:
        // Pressed as a click would: a disabled button (a decline waits) does nothing.
        if (const uint32_t view = w ? FrameGetChild(hdr->frameId, GM_TRADE_CHILD_VIEW) : 0)
            FrameSendMsg(view, CTLBTN_MSG_CLICK, nullptr, nullptr);
        return 0;
    case GM_TRADE_MSG_GET_INFO:
        // The result 1 means that the info was written, and GmTradeGetInfo relies on that.
        if (!p2 || !w)
            return 0;
        w->Info(static_cast<GmTradeInfo*>(p2));
        return 1;
    case GM_TRADE_MSG_IS_TRADING:
        // A window still at the prompt, or without an instance, answers 0.
        if (p2)
            *static_cast<uint32_t*>(p2) = w && w->State() != TRADE_STATE_NONE ? 1 : 0;
        return 1;
    case GM_TRADE_MSG_GET_PARTNER:
        if (p2)
            *static_cast<uint32_t*>(p2) = w ? w->Partner() : 0;
        return 1;
    default:
        break;
    }
    // Without an instance the message falls through to the general handler.
    if (w && IsUiMessage(hdr->msgId)) {
        w->UiMessage(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<CTradeWindow>(hdr, p1, p2);
}

} // namespace gmtrade

void GmTradeInstall(const GmTradeProcs* procs) {
    gmtrade::GmTradeInstall(procs);
}

bool GmTradeGetInfo(uint32_t frameId, GmTradeInfo* out) {
    return gmtrade::GmTradeGetInfo(frameId, out);
}

// This global procedure has a different address from the one in the namespace, which matters
// wherever a frame's class is compared by procedure.
int GmTradeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtrade::GmTradeProc(hdr, p1, p2);
}
