// The quantity dialogs: how many items of a stack a move, a drop or a trade offer takes, and
// how much gold. Both are modal children of their opener and end with their own buttons; the
// item dialog also ends when its stack leaves its bag, and follows the stack's size.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Create parameter of GmItemSplitProc; the texts are coded.
struct GmItemSplitCreate {
    uint32_t itemId;
    const char16_t* acceptText;
    const char16_t* promptText;
};
// The place an opener may keep with the dialog.
struct GmItemSplitPlace {
    uint32_t bag;
    uint32_t cell;
};

enum : uint32_t {
    GM_ITEM_SPLIT_MSG_GET_PLACE = 70, // p2 = GmItemSplitPlace*
    GM_ITEM_SPLIT_MSG_SET_PLACE = 71, // p1 = const GmItemSplitPlace*
};
// Raised to the parent on accept: p1 = const GmItemSplitResult*.
constexpr uint32_t GM_ITEM_SPLIT_NOTIFY_ACCEPT = 6;
struct GmItemSplitResult {
    uint32_t itemId;
    uint32_t count;
};

enum : uint32_t {
    GM_ITEM_SPLIT_CHILD_PROMPT = 0,
    GM_ITEM_SPLIT_CHILD_EDIT = 1,
    GM_ITEM_SPLIT_CHILD_SPINNER = 2,
    GM_ITEM_SPLIT_CHILD_OK = 3,
    GM_ITEM_SPLIT_CHILD_MAX = 4,
    GM_ITEM_SPLIT_CHILD_CANCEL = 5,
};
// The spinner's notifications.
enum : uint32_t {
    GM_ITEM_SPLIT_SPIN_DOWN = 6,
    GM_ITEM_SPLIT_SPIN_UP = 7,
};
constexpr uint32_t GM_ITEM_SPLIT_DIALOG_STYLES = 0x30;

// A typed count: digits in the base its prefix names (0x hexadecimal, 0 octal, else decimal);
// UINT64_MAX for a number too large for a count.
uint64_t GmItemSplitParse(const char16_t* text);

int GmItemSplitProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The class query of both quantity dialogs (p1 of FRAME_MSG_GET_BASE_CLASS): the default dialog
// as base, with the dialog styles added.
int GmSplitDialogBaseClass(void* query);

// The game screen's move of part of a stack: the quantity dialog under the game view keeps the
// target place, and its accept moves the chosen count there. Opening closes a move dialog that
// is still open; false when the dialog could not be made.
constexpr uint32_t GM_ITEM_SPLIT_CODE_MOVE = 107;
bool GmItemSplitOpenMove(uint32_t parent, uint32_t itemId, uint32_t bag, uint32_t cell);
// A notify of the move dialog to its parent (p1 as raised): true when a move request went out.
bool GmItemSplitMoveNotify(uint32_t parent, uint32_t notifyId, const void* param1);

// The spinner's class, for tests; null puts the game's spin control back.
void GmItemSplitSetSpinProc(FrameProc proc);
