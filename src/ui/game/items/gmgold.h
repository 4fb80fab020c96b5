// The gold display: an amount of gold as platinum and gold, each with its coin. By its styles
// it follows the carried or the storage gold, or shows a fixed amount (a price) that turns red
// when the player cannot pay it; its coins may start a drag of carried or stored gold, whose
// amount the window it is dropped on chooses.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

// Styles of the display.
enum : uint32_t {
    GM_GOLD_SHOW_LTR = 0x1000,         // left to right, else against the right edge
    GM_GOLD_SHOW_ALWAYS_PLAT = 0x2000, // the platinum part even below 1,000
    GM_GOLD_SHOW_NO_DRAG = 0x4000,
    GM_GOLD_SHOW_CARRIED = 0x8000,
    GM_GOLD_SHOW_STORAGE = 0x10000,
    GM_GOLD_SHOW_PRICE = 0x20000,              // red when the carried gold is below it
    GM_GOLD_SHOW_PRICE_WITH_STORAGE = 0x40000, // red when carried plus stored is below it
    GM_GOLD_SHOW_WHOLE = 0x80000,              // one number, no platinum, with a label
};

enum : uint32_t {
    GM_GOLD_SHOW_MSG_SET_AMOUNT = 70, // p1 = amount
};
enum : uint32_t {
    GM_GOLD_SHOW_NOTIFY_DRAG_DONE = 6, // p1 = const FrameMsgDrag* of the ended drag
};

enum : uint32_t {
    GM_GOLD_SHOW_CHILD_COIN_GOLD = 0,
    GM_GOLD_SHOW_CHILD_COIN_PLAT = 1,
    GM_GOLD_SHOW_CHILD_GOLD = 2,
    GM_GOLD_SHOW_CHILD_PLAT = 3,
    GM_GOLD_SHOW_CHILD_LABEL = 4,
};

// Styles of a coin: which gold it drags (none: it cannot be dragged).
enum : uint32_t {
    GM_GOLD_COIN_DRAGS_CARRIED = 0x1000,
    GM_GOLD_COIN_DRAGS_STORAGE = 0x2000,
};
enum : uint32_t {
    GM_GOLD_COIN_MSG_GET_CURSOR = 70, // p2 = uint32_t*: GM_GOLD_CURSOR_*
};
enum : uint32_t {
    GM_GOLD_COIN_NOTIFY_DRAG_DONE = 6, // p1 = const FrameMsgDrag*
};
// What a coin shows the player under the mouse.
enum : uint32_t {
    GM_GOLD_CURSOR_SYSTEM = 0,
    GM_GOLD_CURSOR_HAND, // hot spot 7, 14: there is gold to drag
    GM_GOLD_CURSOR_ACCEPTED,
    GM_GOLD_CURSOR_REFUSED,
};

// The colours of the numbers.
constexpr uint32_t GM_GOLD_COLOR_NORMAL = 0xFFFFEAB8;
constexpr uint32_t GM_GOLD_COLOR_SHORT = 0xFFFC423B;

// The split of an amount into what the numbers show.
struct GmGoldParts {
    bool platinumShown;
    uint32_t platinum; // the platinum number
    uint32_t gold;     // the gold number
};
GmGoldParts GmGoldSplitAmount(uint32_t styles, uint32_t amount);
// The colour of a price display for the funds at hand.
uint32_t GmGoldPriceColor(uint32_t styles, uint32_t amount, uint32_t carried, uint32_t stored);

// The money the displays read. The defaults ask the item service.
// Only tests install their own. The default, `s_goldShowDefaults` in `gmgold.cpp`, calls the real
// services.
struct GmGoldShowProcs {
    uint32_t (*carriedGold)();
    uint32_t (*storageGold)();
};
void GmGoldShowInstall(const GmGoldShowProcs* procs); // null puts the defaults back

int GmGoldProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A coin; create parameter a const GmGoldCoinCreate*.
struct GmGoldCoinCreate {
    uint32_t image;
    HANDLE imageList; // the coin keeps its own reference
};
int GmGoldCoinProc(const FrameMsgHdr* hdr, void* param1, void* param2);
