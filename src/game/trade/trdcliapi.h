// The trade client: one player-to-player trade at a time. It keeps both offers, the trade
// flags and the single request that waits for the server's answer, and tells the trade
// window of every change.
#pragma once

#include <cstdint>

enum : uint32_t {
    TRADE_FLAG_OPEN = 0x1,
    TRADE_FLAG_GOLD = 0x2,  // gold offered, not yet accepted
    TRADE_FLAG_OFFER = 0x4, // offer submitted
};

// The request that waits for message 0x01.
enum TradePending : uint32_t {
    TRADE_PENDING_NONE = 0,
    TRADE_PENDING_CANCEL = 1, // request 0x01
    TRADE_PENDING_SUBMIT = 2, // request 0x07
    TRADE_PENDING_ADD = 3,    // request 0x02
    TRADE_PENDING_ACCEPT = 4, // request 0x04
    TRADE_PENDING_REMOVE = 5, // request 0x05
    TRADE_PENDING_CHANGE = 6, // request 0x06
    TRADE_PENDING_GOLD = 7,   // request 0x03
};

constexpr uint32_t TRADE_STATUS_OFFER_COUNT = 0;
// The partner's offer grows one server message at a time and the trade window repaints it
// whole on each; a trade holds far fewer items.
constexpr uint32_t TRADE_MAX_PARTNER_ITEMS = 64;

enum : uint32_t {
    UI_MSG_TRADE_OFFER_ADDED = 0x10000102,   // item id
    UI_MSG_TRADE_OFFER_REMOVED = 0x10000103, // item id
    UI_MSG_TRADE_SESSION_2 = 0x1000015D,
    UI_MSG_TRADE_FLAGS = 0x1000015E,
    UI_MSG_TRADE_OFFER_CLEARED = 0x1000015F,
    UI_MSG_TRADE_STATUS = 0x10000160, // UiMsgTradeStatus
    UI_MSG_TRADE_61 = 0x10000161,
    UI_MSG_TRADE_OFFER_RESET = 0x10000162,
    UI_MSG_TRADE_SESSION_3 = 0x10000163,
    UI_MSG_TRADE_OFFER_STATUS = 0x10000164, // value
    UI_MSG_TRADE_65 = 0x10000165,
    UI_MSG_TRADE_66 = 0x10000166,
};

// A trade begins with another player. The game screen hands the notice on as the trade
// window's create record.
enum : uint32_t {
    TRADE_STATUS_OPENED = 0, // message 0x05: the trade is open
    TRADE_STATUS_ASKED = 1,  // message 0x00: the partner asks; the window prompts first
};
struct UiMsgTradeStatus {
    uintptr_t kind;
    uintptr_t player; // the partner
};

struct TradeItem {
    uint32_t itemId;
    uint32_t quantity;
    bool operator==(const TradeItem&) const = default;
};

// Slot record.
uintptr_t TradeCliCreateContext();
void TradeCliDestroyContext(uintptr_t context);
void TradeCliRegisterContext();
// The server messages' handlers (null removes them).
void TradeCliRegisterMessages();
void TradeCliUnregisterMessages();
// End of a game: both offers cleared, nothing waits.
void TradeCliReset();

// Requests: true when the message went out, false while another request waits or when the
// trade's state forbids it.
bool TradeCliSendMsg01();
bool TradeCliSendMsg02(uint32_t itemId, uint32_t quantity);
bool TradeCliSendMsg03(uint32_t gold);
bool TradeCliSendMsg04();
bool TradeCliSendMsg05(uint32_t itemId);
bool TradeCliSendMsg06();
bool TradeCliSendMsg07();

// items points into the record until the next change; 0 items and null without a record.
void TradeCliGetOffer(uint32_t* gold, uint32_t* count, const TradeItem** items);
void TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeItem** items);
bool TradeCliIsBusy();
uint32_t TradeCliGetFlags();
void TradeCliSetPartnerName(const char16_t* name);
bool TradeCliIsPartner(const char16_t* name);
