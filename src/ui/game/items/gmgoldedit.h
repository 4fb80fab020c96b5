// The gold amount editor: an amount of gold split into platinum (thousands) and gold (units),
// with an edit field, spin buttons and a coin icon for each. The trade window and the gold
// split dialog create it; its maximum may follow the player's money (carried, or what may be
// deposited into or withdrawn from storage).
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t GM_GOLD_STORAGE_MAX = 1000000;
constexpr uint32_t GM_GOLD_CARRY_MAX = 100000;
constexpr uint32_t GM_GOLD_PER_PLATINUM = 1000;

// Styles: which of the player's amounts sets the maximum (none: only message 75 does).
enum : uint32_t {
    GM_GOLD_STYLE_DEPOSIT = 0x1000,
    GM_GOLD_STYLE_WITHDRAW = 0x2000,
    GM_GOLD_STYLE_CARRIED = 0x4000,
};

enum : uint32_t {
    GM_GOLD_MSG_LISTEN = 70,      // p1 = listen to the money messages or not
    GM_GOLD_MSG_GET_VALUE = 71,   // p2 = uint32_t*
    GM_GOLD_MSG_GET_MAXIMUM = 72, // p2 = uint32_t*
    GM_GOLD_MSG_SET_VALUE = 73,   // p1 = value
    GM_GOLD_MSG_SET_TO_MAXIMUM = 74,
    GM_GOLD_MSG_SET_MAXIMUM = 75, // p1 = maximum
    GM_GOLD_MSG_SET_MINIMUM = 76, // p1 = minimum
};
enum : uint32_t {
    GM_GOLD_NOTIFY_VALUE = 6,         // p1 = the new value
    GM_GOLD_NOTIFY_MAXIMUM = 7,       // p1 = the new maximum
    GM_GOLD_NOTIFY_BELOW_MINIMUM = 8, // the maximum fell below the minimum
};
enum : uint32_t {
    GM_GOLD_CHILD_EDIT_GOLD = 0,
    GM_GOLD_CHILD_EDIT_PLAT = 1,
    GM_GOLD_CHILD_ICON_GOLD = 2,
    GM_GOLD_CHILD_ICON_PLAT = 3,
    GM_GOLD_CHILD_SPIN_GOLD = 4,
    GM_GOLD_CHILD_SPIN_PLAT = 5,
};
// Spin buttons' notifications.
enum : uint32_t {
    GM_GOLD_SPIN_DOWN = 6,
    GM_GOLD_SPIN_UP = 7,
};
enum : uint32_t {
    UI_MSG_GOLD_CARRIED_CHANGED = 0x100000ea,
    UI_MSG_GOLD_STORAGE_CHANGED = 0x100000eb,
};

// The value with its bounds; the minimum wins when the maximum lies below it.
struct GmGoldAmount {
    uint32_t value = 0;
    uint32_t maximum = 0;
    uint32_t minimum = 0;

    uint32_t Clamp(uint32_t v) const;
    // Each answers whether the value changed.
    bool Set(uint32_t v);
    // A number typed into the platinum or the gold field; out of [minimum, maximum] it is refused.
    bool Type(bool platinum, uint64_t typed, bool* refused);
    bool Spin(uint32_t step, bool up);
};

// The limits of the storage window from the carried and stored gold.
uint32_t GmGoldDepositLimit(uint32_t carried, uint32_t stored);
uint32_t GmGoldWithdrawLimit(uint32_t carried, uint32_t stored);
// The same from the item service.
uint32_t GmGoldMaxDeposit();
uint32_t GmGoldMaxWithdraw();

// What the editor asks of the services around it: the money (the item service) and the spin
// buttons' class (the game's spin control; a null one leaves them out, logged once).
// Only tests install their own. The default, `s_goldEditDefaults` in `gmgoldedit.cpp`, calls the
// real services.
struct GmGoldEditProcs {
    uint32_t (*carriedGold)();
    uint32_t (*storageGold)();
    FrameProc spinProc; // null: no spin buttons
};
void GmGoldEditSetProcs(const GmGoldEditProcs* procs); // null puts the defaults back

// A new image list of the two coins (0 platinum, 1 gold; 32 by 32), null without the art.
HANDLE GmGoldCoinImageList();

int GmGoldEditProc(const FrameMsgHdr* hdr, void* param1, void* param2);
