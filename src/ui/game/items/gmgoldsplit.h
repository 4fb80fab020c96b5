// The gold quantity dialog: how much gold a deposit, a withdrawal or a drop takes, entered in
// the gold editor, whose maximum follows the player's money as the dialog's style says.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Create parameter of GmGoldSplitProc; the texts are coded.
struct GmGoldSplitCreate {
    const char16_t* promptText;
    const char16_t* acceptText;
};
enum : uint32_t {
    GM_GOLD_SPLIT_CHILD_PROMPT = 0,
    GM_GOLD_SPLIT_CHILD_GOLD = 1,
    GM_GOLD_SPLIT_CHILD_MAX = 2,
    GM_GOLD_SPLIT_CHILD_OK = 3,
    GM_GOLD_SPLIT_CHILD_CANCEL = 4,
};
// Raised to the parent on accept: p1 = the amount.
constexpr uint32_t GM_GOLD_SPLIT_NOTIFY_ACCEPT = 6;

int GmGoldSplitProc(const FrameMsgHdr* hdr, void* param1, void* param2);
