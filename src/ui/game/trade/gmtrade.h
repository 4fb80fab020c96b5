// The trade window: the player's side of a trade with one other player. It opens as a prompt
// (another player asks to trade) or at once as the trade window, which shows the partner's
// offer and the player's own (a cart and a gold editor). Every step is one request to the trade
// client; the window follows the answers and the partner's changes as UI messages and runs a
// small state machine over them.
#pragma once

#include "event/frame/frame.h"
#include "game/trade/trdcliapi.h"

#include <cstdint>

// Messages to the window.
enum : uint32_t {
    GM_TRADE_MSG_VIEW = 70,       // presses "BtnView" of a prompt
    GM_TRADE_MSG_IS_TRADING = 71, // p2 = uint32_t*: 1 past the prompt
    GM_TRADE_MSG_GET_PARTNER = 72, // p2 = uint32_t*: the partner player id
    GM_TRADE_MSG_GET_INFO = 80,    // p2 = GmTradeInfo*
};
// Notifications to the parent (the game screen).
enum : uint32_t {
    GM_TRADE_NOTIFY_ENDED = 3,  // the trade ended: the trade button follows the target again
    GM_TRADE_NOTIFY_CLOSED = 6, // a trade window (not a prompt) closed
    GM_TRADE_NOTIFY_OPENED = 7, // the prompt became a trade window
};

// Children by code.
enum : uint32_t {
    GM_TRADE_CHILD_MODIFY = 0,
    GM_TRADE_CHILD_CANCEL = 1,
    GM_TRADE_CHILD_ACCEPT = 2,
    GM_TRADE_CHILD_PARTNER_OFFER = 3,
    GM_TRADE_CHILD_PARTNER_MODIFYING = 4,
    GM_TRADE_CHILD_WARN_MODIFIED = 5,
    GM_TRADE_CHILD_PLAYER_OFFER = 6,
    GM_TRADE_CHILD_CART_PARTNER = 7,
    GM_TRADE_CHILD_CART_PLAYER = 8,
    GM_TRADE_CHILD_GOLD_PARTNER = 9,
    GM_TRADE_CHILD_GOLD_PLAYER = 10,
    GM_TRADE_CHILD_WARNING = 11,
    GM_TRADE_CHILD_PROMPT = 12,
    GM_TRADE_CHILD_DECLINE = 13,
    GM_TRADE_CHILD_VIEW = 14,
};

enum GmTradeState : uint32_t {
    TRADE_STATE_NONE = 0,      // prompt
    TRADE_STATE_COMPOSE = 1,   // the own offer is being composed
    TRADE_STATE_SUBMITTED = 2, // the own offer is submitted
    TRADE_STATE_ACCEPTED = 3,  // the player accepted the trade
    TRADE_STATE_LOCKED = 4,    // the server locked the trade
    TRADE_STATE_CANCELLED = 5, // the window closes
};

// The request that waits for its result.
enum GmTradeTransact : uint32_t {
    TRADE_TRANSACT_NONE = 0,
    TRADE_TRANSACT_CANCEL = 1,   // message 0x01
    TRADE_TRANSACT_ACCEPT = 2,   // 0x07
    TRADE_TRANSACT_UNACCEPT = 3, // 0x04
    TRADE_TRANSACT_ADD = 4,      // 0x02 {item id, quantity}
    TRADE_TRANSACT_REMOVE = 5,   // 0x05 {item id}
    TRADE_TRANSACT_SUBMIT = 6,   // 0x03 {gold}
    TRADE_TRANSACT_WITHDRAW = 7, // 0x06
};

// Partner flags.
enum : uint32_t {
    GM_TRADE_PARTNER_WITHDREW = 0x1, // the partner withdrew an offer during this trade
    GM_TRADE_PARTNER_SUBMITTED = 0x2,
};

// The window's state, for tests and the game screen.
struct GmTradeInfo {
    uint32_t state;
    uint32_t transaction;
    uint32_t partnerFlags;
    uint32_t partnerStatus;
    uint32_t partner;
    uint32_t revokeCount;
};
bool GmTradeGetInfo(uint32_t frameId, GmTradeInfo* out);

// What the window asks of the trade, character, item and chat services.
// Installed by `ui/game/trade/gmtrade.cpp`; tests install their own. The default, `s_defaults` in
// `gmtrade.cpp`, calls the real services.
struct GmTradeProcs {
    bool (*isBusy)(); // a request waits for the server
    // Sends a request (GmTradeTransact) with its item and value; false when it did not go out.
    bool (*request)(uint32_t transaction, uint32_t itemId, uint32_t value);
    void (*getOffer)(uint32_t* gold, uint32_t* count, const TradeItem** items);
    void (*getPartnerOffer)(uint32_t* gold, uint32_t* count, const TradeItem** items);
    void (*setPartnerName)(const char16_t* name); // null clears it
    const char16_t* (*playerName)(uint32_t player);     // coded; null when unknown
    const char16_t* (*playerCharName)(uint32_t player); // plain; null when unknown
    const char16_t* (*itemName)(uint32_t itemId, uint32_t nameFlags, uint32_t quantity);
    uint32_t (*itemDataFlags)(uint32_t itemId); // 0 for an unknown item
    bool (*itemDetailFlag)(uint32_t itemId);
    const char16_t* (*formatGold)(uint32_t amount);
    void (*display)(uint32_t commType, const char16_t* coded);
    void (*playSound)(uint32_t fileId);
    FrameProc messageBox; // the warning's dialog; null: the game's message dialog
};
void GmTradeInstall(const GmTradeProcs* procs); // null puts the defaults back

// Create parameter: the trade client's UiMsgTradeStatus, as the game screen hands it on.
int GmTradeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
