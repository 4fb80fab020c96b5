/*
 * Keeps the client's side of one player trade in a record held by the property context. Server
 * messages 0x00 to 0x09 come in through the handler table, change the offers and flags, and are
 * passed on to the trade window as notices. Requests go the other way: each takes the single
 * pending place, and the offer changes only when answer 0x01 arrives and TradeGranted applies what
 * was waiting. No further request is sent while one waits.
 */
#include "game/trade/trdcliapi.h"

#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "game/char/chcliapi.h"
#include "net/proto/prototrade.h"
#include "game/svc/svc.h"

namespace {

// One side's offer. Clear swaps the list with an empty one, which gives the storage back as well,
// so a pointer got earlier from the offer getters must not be used after it.
struct TradeOffer {
    uint32_t gold = 0;
    std::vector<TradeItem> items;
    void Clear() {
        gold = 0;
        std::vector<TradeItem>().swap(items);
    }
};

struct TradeCliContext {
    uint32_t m_tradeFlags = 0;
    uint32_t m_pending = TRADE_PENDING_NONE;
    // Both arguments take their meaning from m_pending: item id and quantity for ADD and REMOVE,
    // the amount for GOLD, zero for the other kinds.
    uint32_t m_pendingArg1 = 0;
    uint32_t m_pendingArg2 = 0;
    TradeOffer m_myOffer;
    TradeOffer m_partnerOffer;
    // Tells a missing name from an empty one; the string alone can't, as it is empty in both
    // cases.
    bool hasPartnerName = false;
    std::u16string m_partnerName;
};

TradeCliContext* TradeCtx() {
    return SvcGetRecord<TradeCliContext>(PROP_SLOT_TRADECLI);
}

TradeCliContext* TradeMsgCtx(uint32_t id) {
    TradeCliContext* ctx = TradeCtx();
    if (!ctx)
        LogMsg(LOG_ERROR, "TradeCli: message %#x without a trade record, dropped", id);
    return ctx;
}

void TradeSend0(uint32_t id) {
    const uintptr_t words[] = {id};
    SvcSendWords(words, 1);
}

void TradeSend(uint32_t id, uint32_t a) {
    const uintptr_t words[] = {id, a};
    SvcSendWords(words, 2);
}

void TradeSend(uint32_t id, uint32_t a, uint32_t b) {
    const uintptr_t words[] = {id, a, b};
    SvcSendWords(words, 3);
}

// Overwrites whatever waited, so a caller with a new request must first have found the place free
// through TradeRequestCtx. With TRADE_PENDING_NONE it frees the place and zeroes both arguments.
void TradeWait(TradeCliContext* ctx, uint32_t kind, uint32_t arg1 = 0, uint32_t arg2 = 0) {
    ctx->m_pending = kind;
    ctx->m_pendingArg1 = arg1;
    ctx->m_pendingArg2 = arg2;
}

// The notices go out before the state is cleared, so code that reads the trade while it is told
// still finds the old offers and flags. A request still waiting is dropped with the rest; the
// partner's name stays.
void TradeEnd(TradeCliContext* ctx, uint32_t closingMsg) {
    // Copied first: a window may ask for the offer while it is told.
    const std::vector<TradeItem> items = ctx->m_myOffer.items;
    for (const TradeItem& item : items)
        SvcPostUiValue(UI_MSG_TRADE_OFFER_REMOVED, item.itemId);
    SvcPostUiValue(closingMsg, 0);
    ctx->m_tradeFlags = 0;
    TradeWait(ctx, TRADE_PENDING_NONE);
    ctx->m_myOffer.Clear();
    ctx->m_partnerOffer.Clear();
}

// Applies the waiting request, since the answer itself carries only a result. CANCEL and SUBMIT
// have nothing to apply here: the flag of a submit was set when it was sent. The place is freed
// before the last notice, so whoever reacts to that one can send again.
void TradeGranted(TradeCliContext* ctx) {
    switch (ctx->m_pending) {
    case TRADE_PENDING_ADD:
        ctx->m_myOffer.items.push_back({ctx->m_pendingArg1, ctx->m_pendingArg2});
        SvcPostUiValue(UI_MSG_TRADE_OFFER_ADDED, ctx->m_pendingArg1);
        break;
    case TRADE_PENDING_ACCEPT:
        // Ends the round but not the trade: flags 0x7 become 0x1, with only OPEN left.
        ctx->m_tradeFlags &= ~(TRADE_FLAG_GOLD | TRADE_FLAG_OFFER);
        break;
    case TRADE_PENDING_REMOVE: {
        std::vector<TradeItem>& items = ctx->m_myOffer.items;
        // Id and quantity must both match, as the same item may be listed twice with different
        // quantities. The loop has to stop after the erase, which makes the iterator invalid.
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->itemId == ctx->m_pendingArg1 && it->quantity == ctx->m_pendingArg2) {
                items.erase(it);
                SvcPostUiValue(UI_MSG_TRADE_OFFER_REMOVED, ctx->m_pendingArg1);
                break;
            }
        break;
    }
    case TRADE_PENDING_CHANGE:
        // Only the flag falls, which lets a new amount be sent; the old amount stays in the offer
        // until another is granted or the offer is cleared.
        ctx->m_tradeFlags &= ~TRADE_FLAG_GOLD;
        break;
    case TRADE_PENDING_GOLD:
        ctx->m_myOffer.gold = ctx->m_pendingArg1;
        break;
    default:
        break;
    }
    TradeWait(ctx, TRADE_PENDING_NONE);
    SvcPostUiValue(UI_MSG_TRADE_66, 0);
}

// Only SUBMIT and GOLD set a flag at sending, so only they have something to undo. Items and gold
// were not touched yet, as they wait for the grant.
void TradeRefused(TradeCliContext* ctx) {
    if (ctx->m_pending == TRADE_PENDING_SUBMIT)
        ctx->m_tradeFlags &= ~TRADE_FLAG_OFFER;
    else if (ctx->m_pending == TRADE_PENDING_GOLD)
        ctx->m_tradeFlags &= ~TRADE_FLAG_GOLD;
    TradeWait(ctx, TRADE_PENDING_NONE);
    SvcPostUiValue(UI_MSG_TRADE_65, 0);
}

// The partner of messages 0x00 and 0x05 is a player id that the trade window looks up: one
// that can name no player opens nothing.
bool TradePartnerOk(uint32_t id, uint32_t player) {
    if (player < CHAR_MAX_PLAYER_ID)
        return true;
    LogMsg(LOG_ERROR, "TradeCli: message %#x with partner %#x, dropped", id, player);
    return false;
}

bool OnTradeStart(const void* record, uintptr_t) { // 0x00
    TradeCliContext* ctx = TradeMsgCtx(0x00);
    const uint32_t value = CSvcRecordReader(record).U32();
    if (!ctx || !TradePartnerOk(0x00, value))
        return true;
    ctx->m_tradeFlags |= TRADE_FLAG_OPEN;
    // The notice from the server is answered at once with the same player id; this is a reply and
    // does not take the pending place.
    TradeSend(0x00, value);
    SvcPostUiRecord(UI_MSG_TRADE_STATUS,
                    UiMsgTradeStatus{.kind = TRADE_STATUS_ASKED, .player = value});
    return true;
}

bool OnTradeAnswer(const void* record, uintptr_t) { // 0x01
    TradeCliContext* ctx = TradeMsgCtx(0x01);
    // Without an open trade the answer is ignored whole, and a waiting request goes on waiting.
    if (!ctx || !(ctx->m_tradeFlags & TRADE_FLAG_OPEN))
        return true;
    switch (CSvcRecordReader(record).U32()) {
    case 0:
        TradeGranted(ctx);
        break;
    case 1:
        TradeRefused(ctx);
        break;
    case 2:
        TradeEnd(ctx, UI_MSG_TRADE_SESSION_2);
        break;
    case 3:
        // Result 3 only tells the window; like an unknown result, it leaves the request waiting.
        SvcPostUiValue(UI_MSG_TRADE_SESSION_3, 0);
        break;
    default:
        break;
    }
    return true;
}

bool OnTradeStatus(const void* record, uintptr_t) { // 0x02
    CSvcRecordReader in(record);
    const uint32_t code = in.U32();
    const uint32_t value = in.U32();
    // An unexpected code is logged, yet its value is still posted below.
    if (code != TRADE_STATUS_OFFER_COUNT)
        LogMsg(LOG_ERROR, "TradeCli: status code %u is not the offer count", code);
    SvcPostUiValue(UI_MSG_TRADE_OFFER_STATUS, value);
    return true;
}

bool OnTradeFlags(const void* record, uintptr_t) { // 0x03
    if (TradeCliContext* ctx = TradeMsgCtx(0x03)) {
        // Replaces the whole word, so the bits set here for gold, offer and open are lost unless
        // the server's value has them too.
        ctx->m_tradeFlags = CSvcRecordReader(record).U32();
        SvcPostUiValue(UI_MSG_TRADE_FLAGS, 0);
    }
    return true;
}

bool OnTradePartnerItem(const void* record, uintptr_t) { // 0x04
    if (TradeCliContext* ctx = TradeMsgCtx(0x04)) {
        CSvcRecordReader in(record);
        const uint32_t itemId = in.U32();
        const uint32_t quantity = in.U32();
        // Checked before adding: with 64 items held, the 65th is logged and dropped, until a clear
        // makes room.
        if (ctx->m_partnerOffer.items.size() >= TRADE_MAX_PARTNER_ITEMS) {
            LogMsg(LOG_ERROR, "TradeCli: partner's item past %u items, dropped",
                   TRADE_MAX_PARTNER_ITEMS);
            return true;
        }
        ctx->m_partnerOffer.items.push_back({itemId, quantity});
    }
    return true;
}

// Unlike message 0x00, this sends nothing back and reports the trade as already open.
bool OnTradeOpen(const void* record, uintptr_t) { // 0x05
    TradeCliContext* ctx = TradeMsgCtx(0x05);
    const uint32_t value = CSvcRecordReader(record).U32();
    if (ctx && TradePartnerOk(0x05, value)) {
        ctx->m_tradeFlags |= TRADE_FLAG_OPEN;
        SvcPostUiRecord(UI_MSG_TRADE_STATUS,
                        UiMsgTradeStatus{.kind = TRADE_STATUS_OPENED, .player = value});
    }
    return true;
}

bool OnTrade06(const void*, uintptr_t) {
    SvcPostUiValue(UI_MSG_TRADE_61, 0);
    return true;
}

// Also takes back the own OFFER flag, so the offer must be submitted again before it can be
// accepted. Message 0x08 clears the same list but leaves that flag.
bool OnTradePartnerReset(const void*, uintptr_t) { // 0x07
    if (TradeCliContext* ctx = TradeMsgCtx(0x07)) {
        ctx->m_partnerOffer.Clear();
        ctx->m_tradeFlags &= ~TRADE_FLAG_OFFER;
        SvcPostUiValue(UI_MSG_TRADE_OFFER_RESET, 0);
    }
    return true;
}

bool OnTradePartnerClear(const void*, uintptr_t) { // 0x08
    if (TradeCliContext* ctx = TradeMsgCtx(0x08)) {
        ctx->m_partnerOffer.Clear();
        SvcPostUiValue(UI_MSG_TRADE_OFFER_RESET, 0);
    }
    return true;
}

// Ends the trade as answer 2 does, with another closing notice, and does so even when OPEN is not
// set.
bool OnTradeEnd(const void*, uintptr_t) { // 0x09
    if (TradeCliContext* ctx = TradeMsgCtx(0x09))
        TradeEnd(ctx, UI_MSG_TRADE_OFFER_CLEARED);
    return true;
}

struct TradeHandlerRow {
    uint32_t id;
    MsgDispatchProc proc;
};
constexpr TradeHandlerRow s_tradeHandlers[] = {
    {0x00, OnTradeStart}, {0x01, OnTradeAnswer},       {0x02, OnTradeStatus},
    {0x03, OnTradeFlags}, {0x04, OnTradePartnerItem},  {0x05, OnTradeOpen},
    {0x06, OnTrade06},    {0x07, OnTradePartnerReset}, {0x08, OnTradePartnerClear},
    {0x09, OnTradeEnd},
};
// Compares only the number of rows; a repeated or wrong id would still pass.
static_assert(std::size(s_tradeHandlers) == PROTO_TRADE_RECV_COUNT);

// The record of a request; null (nothing sent) while another request waits.
TradeCliContext* TradeRequestCtx() {
    TradeCliContext* ctx = TradeCtx();
    if (!ctx || ctx->m_pending != TRADE_PENDING_NONE)
        return nullptr;
    return ctx;
}

// Each output may be null when the caller doesn't want it. A null offer reads as an empty one.
void TradeGet(const TradeOffer* offer, uint32_t* gold, uint32_t* count, const TradeItem** items) {
    if (gold)
        *gold = offer ? offer->gold : 0;
    if (count)
        *count = offer ? uint32_t(offer->items.size()) : 0;
    // An empty vector may still return a non-null data pointer, so null is given explicitly for
    // zero items.
    if (items)
        *items = offer && !offer->items.empty() ? offer->items.data() : nullptr;
}

} // namespace

uintptr_t TradeCliCreateContext() {
    return reinterpret_cast<uintptr_t>(new TradeCliContext{});
}

// Takes only a value made by TradeCliCreateContext; zero does nothing.
void TradeCliDestroyContext(uintptr_t context) {
    delete reinterpret_cast<TradeCliContext*>(context);
}

void TradeCliRegisterContext() {
    SvcRegisterSlot(PROP_SLOT_TRADECLI, TradeCliCreateContext, TradeCliDestroyContext);
}

void TradeCliRegisterMessages() {
    for (const TradeHandlerRow& row : s_tradeHandlers)
        ProtoTradeSetHandler(row.id, row.proc);
}

void TradeCliUnregisterMessages() {
    for (const TradeHandlerRow& row : s_tradeHandlers)
        ProtoTradeSetHandler(row.id, nullptr);
}

// Unlike TradeEnd, this posts no notices to the window.
void TradeCliReset() {
    TradeCliContext* ctx = TradeCtx();
    if (!ctx)
        return;
    ctx->m_myOffer.Clear();
    ctx->m_partnerOffer.Clear();
    ctx->m_tradeFlags = 0;
    ctx->m_pending = TRADE_PENDING_NONE;
    ctx->m_pendingArg1 = 0;
}

// With no open trade there is nothing to cancel, so this answers true without sending, even while
// a request waits. That test comes first for this reason.
bool TradeCliSendMsg01() {
    TradeCliContext* ctx = TradeCtx();
    if (ctx && !(ctx->m_tradeFlags & TRADE_FLAG_OPEN))
        return true;
    if (!(ctx = TradeRequestCtx()))
        return false;
    TradeSend0(0x01);
    TradeWait(ctx, TRADE_PENDING_CANCEL);
    return true;
}

bool TradeCliSendMsg02(uint32_t itemId, uint32_t quantity) {
    TradeCliContext* ctx = TradeRequestCtx();
    if (!ctx)
        return false;
    // Id and quantity are kept because the answer names neither; the item joins the offer only
    // once granted.
    TradeWait(ctx, TRADE_PENDING_ADD, itemId, quantity);
    TradeSend(0x02, itemId, quantity);
    return true;
}

bool TradeCliSendMsg03(uint32_t gold) {
    TradeCliContext* ctx = TradeRequestCtx();
    if (!ctx || (ctx->m_tradeFlags & TRADE_FLAG_GOLD))
        return false;
    TradeWait(ctx, TRADE_PENDING_GOLD, gold);
    // Set at sending, not at the grant, so a second amount is turned down until an accept, a
    // change, a refusal or a server message clears the flag.
    ctx->m_tradeFlags |= TRADE_FLAG_GOLD;
    TradeSend(0x03, gold);
    return true;
}

bool TradeCliSendMsg04() {
    TradeCliContext* ctx = TradeRequestCtx();
    if (!ctx || !(ctx->m_tradeFlags & TRADE_FLAG_OFFER))
        return false;
    TradeSend0(0x04);
    TradeWait(ctx, TRADE_PENDING_ACCEPT);
    return true;
}

// The caller gives no quantity, so the first entry with this id supplies it: with {7,2}, {8,1},
// {7,5} offered, item 7 sends 7 and 2. An item not offered sends nothing.
bool TradeCliSendMsg05(uint32_t itemId) {
    TradeCliContext* ctx = TradeRequestCtx();
    if (!ctx)
        return false;
    for (const TradeItem& item : ctx->m_myOffer.items)
        if (item.itemId == itemId) {
            TradeWait(ctx, TRADE_PENDING_REMOVE, itemId, item.quantity);
            TradeSend(0x05, itemId, item.quantity);
            return true;
        }
    return false;
}

bool TradeCliSendMsg06() {
    TradeCliContext* ctx = TradeRequestCtx();
    if (!ctx || !(ctx->m_tradeFlags & TRADE_FLAG_GOLD))
        return false;
    TradeSend0(0x06);
    TradeWait(ctx, TRADE_PENDING_CHANGE);
    return true;
}

bool TradeCliSendMsg07() {
    TradeCliContext* ctx = TradeRequestCtx();
    if (!ctx)
        return false;
    TradeSend0(0x07);
    // Set before the answer; TradeRefused takes it back.
    ctx->m_tradeFlags |= TRADE_FLAG_OFFER;
    TradeWait(ctx, TRADE_PENDING_SUBMIT);
    return true;
}

void TradeCliGetOffer(uint32_t* gold, uint32_t* count, const TradeItem** items) {
    TradeCliContext* ctx = TradeCtx();
    TradeGet(ctx ? &ctx->m_myOffer : nullptr, gold, count, items);
}

void TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeItem** items) {
    TradeCliContext* ctx = TradeCtx();
    TradeGet(ctx ? &ctx->m_partnerOffer : nullptr, gold, count, items);
}

// False without a record too, although requests fail then as well.
bool TradeCliIsBusy() {
    TradeCliContext* ctx = TradeCtx();
    return ctx && ctx->m_pending != TRADE_PENDING_NONE;
}

uint32_t TradeCliGetFlags() {
    TradeCliContext* ctx = TradeCtx();
    return ctx ? ctx->m_tradeFlags : 0;
}

void TradeCliSetPartnerName(const char16_t* name) {
    TradeCliContext* ctx = TradeCtx();
    if (!ctx)
        return;
    ctx->hasPartnerName = name != nullptr;
    if (name)
        ctx->m_partnerName = name;
    else
        std::u16string().swap(ctx->m_partnerName);
}

// Compares character by character, so case counts. A null name matches nothing, while an empty one
// matches if an empty name was set.
bool TradeCliIsPartner(const char16_t* name) {
    TradeCliContext* ctx = TradeCtx();
    return ctx && ctx->hasPartnerName && name && ctx->m_partnerName == name;
}
