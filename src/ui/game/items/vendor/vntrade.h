// A trader's two pages of the vendor window. A trader deals one lot at a time at a price the
// server quotes for that deal: the player asks for a quote on one item, then buys or sells at
// exactly that price. The buy page lists the trader's goods; the sell page shows the player's
// items that the trader takes and asks the trader for their current prices.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the buy page.
enum : uint32_t {
    VN_TRADE_BUY_CHILD_BACKGROUND = 0,
    VN_TRADE_BUY_CHILD_BUY = 1,
    VN_TRADE_BUY_CHILD_EXIT = 2,
    VN_TRADE_BUY_CHILD_PROFESSION_FIRST = 3, // 3 to 13, with a profession trader only
    VN_TRADE_BUY_CHILD_PROFESSION_LAST = 13,
    VN_TRADE_BUY_CHILD_REQUEST = 14,
    VN_TRADE_BUY_CHILD_BOX = 15,
    VN_TRADE_BUY_CHILD_GOLD = 16,
    VN_TRADE_BUY_CHILD_DETAIL = 17,
    VN_TRADE_BUY_CHILD_LIST = 18,
    VN_TRADE_BUY_CHILD_GOLD_LABEL = 19,
    VN_TRADE_BUY_CHILD_HELP = 20,
    VN_TRADE_BUY_CHILD_HELP_QUOTE = 21,
};
// Children of the sell page.
enum : uint32_t {
    VN_TRADE_SELL_CHILD_BACKGROUND = 0,
    VN_TRADE_SELL_CHILD_EXIT = 1,
    VN_TRADE_SELL_CHILD_REQUEST = 2,
    VN_TRADE_SELL_CHILD_SELL = 3,
    VN_TRADE_SELL_CHILD_BOX = 4,
    VN_TRADE_SELL_CHILD_DETAIL = 5,
    VN_TRADE_SELL_CHILD_INVENTORY = 6,
    VN_TRADE_SELL_CHILD_HELP = 7,
    VN_TRADE_SELL_CHILD_HELP_QUOTE = 8,
};
// Children of the entries besides the vendor item entry's own.
enum : uint32_t {
    VN_TRADE_ENTRY_CHILD_GOLD = 4,
    VN_TRADE_ENTRY_CHILD_GOLD_LABEL = 5,
    VN_TRADE_ENTRY_CHILD_GOLD_UNKNOWN = 6,
    VN_TRADE_ENTRY_CHILD_QUANTITY = 7, // sell entries
};
enum : uint32_t {
    VN_TRADE_ENTRY_MSG_SET_PRICE = 77, // p1: the price, 0 for none known
    VN_TRADE_ENTRY_MSG_SET_LOT = 78,   // p1: the lot size (sell entries)
};
// Where the pages stand with their quote.
enum VnTradeState : uint32_t {
    VN_TRADE_STATE_NONE,
    VN_TRADE_STATE_IDLE,
    VN_TRADE_STATE_REQUESTING_QUOTE,
    VN_TRADE_STATE_HAVE_QUOTE,
    VN_TRADE_STATE_TRANSACTING,
};
// Ask a page for its state; p2: uint32_t* out.
constexpr uint32_t VN_TRADE_PAGE_MSG_GET_STATE = 80;

constexpr uint32_t VN_TRADE_MAX_PRICE_CHECK = 16;
constexpr uint32_t VN_TRADER_KIND_PROFESSION = 257;

// What the pages ask the game besides what the merchant pages ask; the defaults are the real
// services.
// Only tests install their own. The default, `s_defaults` in `vntrade.cpp`, calls the real
// services.
struct VnTradeProcs {
    void (*tradeTransact)(uint32_t kind, bool priceList, uint32_t giveValue, uint32_t giveCount,
                          const uint32_t* giveItems, uint32_t recvValue, uint32_t recvCount,
                          const uint32_t* recvItems);
    void (*cancelQuote)(uint32_t service);
    // The colour value of a dye (negative when it has none).
    int32_t (*itemColor)(uint32_t itemId);
    uint32_t (*itemModifier603)(uint32_t itemId);
    uint32_t (*itemProfession)(uint32_t itemId); // 11 for none
    uint32_t (*primaryProfession)();             // the controlled character's
};
void VnTradeInstall(const VnTradeProcs* procs); // null puts the defaults back

// The profession a buy page's profession button stands for, by its code.
uint32_t VnTradeButtonProfession(uint32_t code);
// Whether the buy page's profession filter shows an item of the profession (11: none).
bool VnTradeProfessionShows(uint32_t itemProfession, uint32_t profession);
// Whether the sell page hides the item from a trader of the kind (true hides).
bool VnTradeSellFilter(uint32_t itemId, uint32_t traderKind);
// The whole lots a stack holds; a lot of 0 counts as 1.
uint32_t VnTradeLots(uint32_t stack, uint32_t lotSize);

int VnTradeBuyPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnTradeSellPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnTradeBuyItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnTradeSellItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
