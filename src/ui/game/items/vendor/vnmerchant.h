// A merchant's two pages of the vendor window: the buy page lists the merchant's goods at the
// merchant's prices and buys a quantity of the selected one; the sell page shows the player's
// carried items and sells a quantity of the selected one for its value.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct ItemData;

// Children of the buy page.
enum : uint32_t {
    VN_BUY_CHILD_BUY = 0,
    VN_BUY_CHILD_EXIT = 1,
    VN_BUY_CHILD_LIST = 2,
    VN_BUY_CHILD_GOLD = 3,
    VN_BUY_CHILD_DETAIL = 4,
    VN_BUY_CHILD_HELP = 5,
    VN_BUY_CHILD_GOLD_LABEL = 6,
};
// Children of the sell page.
enum : uint32_t {
    VN_SELL_CHILD_EXIT = 0,
    VN_SELL_CHILD_SELL = 1,
    VN_SELL_CHILD_DETAIL = 2,
    VN_SELL_CHILD_INVENTORY = 3,
    VN_SELL_CHILD_HELP = 4,
    VN_SELL_CHILD_CONFIRM = 6,
};
// Children of the entries besides the vendor item entry's own.
enum : uint32_t {
    VN_MERCHANT_ENTRY_CHILD_GOLD = 4,
    VN_BUY_ENTRY_CHILD_QUANTITY = 5,
    VN_SELL_ENTRY_CHILD_QUANTITY_TEXT = 5,
    VN_SELL_ENTRY_CHILD_QUANTITY = 6,
};
enum : uint32_t {
    VN_MERCHANT_ENTRY_MSG_GET_QUANTITY = 77, // p2: uint32_t* out
};
enum : uint32_t {
    VN_BUY_ENTRY_NOTIFY_AFFORDABLE = 9, // p1: 0 or 1
    VN_BUY_ENTRY_NOTIFY_FACTOR = 10,    // p2: float*, preset to 1
};

// Largest unit price the prices are computed for; an item whose price would be higher has
// none and cannot be bought or sold here.
constexpr uint32_t VN_MERCHANT_MAX_UNIT_PRICE = 0x3FFFFF;
// Item data flag of goods bought in stacks.
constexpr uint32_t VN_MERCHANT_FLAG_STACKABLE = 0x80000;
constexpr uint32_t VN_MERCHANT_MAX_QUANTITY_STACK = 250;
constexpr uint32_t VN_MERCHANT_MAX_QUANTITY = 10;

// The merchant's price of one unit: 2 x value x factor, rounded; false (no price) for a factor
// that is not a finite number at least 0 or a result above VN_MERCHANT_MAX_UNIT_PRICE.
bool VnMerchantBuyUnitPrice(uint32_t value, float factor, uint32_t* unit);
// What the merchant pays for one unit: the value; false above VN_MERCHANT_MAX_UNIT_PRICE.
bool VnMerchantSellUnitPrice(uint32_t value, uint32_t* unit);
// How many units one purchase may take: what the gold pays for (at least 1), capped at 250
// for stackable goods and at 10 for others.
uint32_t VnMerchantBuyQuantityLimit(uint32_t gold, uint32_t unit, uint32_t dataFlags);

// What the pages ask the game; the defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `vnmerchant.cpp`, calls the real
// services.
struct VnMerchantProcs {
    const ItemData* (*itemData)(uint32_t itemId); // null for an unknown item
    uint32_t (*itemQuantity)(uint32_t itemId);
    uint32_t (*carriedGold)();
    bool (*itemDetailFlag)(uint32_t itemId);
    uint32_t (*itemEquipSlot)(uint32_t itemId); // 9 when not equipped
    bool (*itemMark)(uint32_t itemId);
    const char16_t* (*itemName)(uint32_t itemId, uint32_t nameFlags, uint32_t quantity);
    void (*transact)(uint32_t kind, uint32_t giveValue, uint32_t giveCount,
                     const uint32_t* giveItems, const uint32_t* giveQuantities, uint32_t recvValue,
                     uint32_t recvCount, const uint32_t* recvItems, const uint32_t* recvQuantities);
};
void VnMerchantInstall(const VnMerchantProcs* procs); // null puts the defaults back
// The services installed; the trader pages deal through the same ones.
const VnMerchantProcs& VnMerchantGetProcs();

// Whether selling the item asks the player first (equipped, marked, detailed or flagged).
bool VnMerchantSellNeedsConfirm(uint32_t itemId);

int VnBuyPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnSellPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnBuyItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnSellItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
