// The trash: a drop target that destroys an item after the player confirms. It takes any item
// and an empty bag other than the backpack (bag slot 0).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t INV_TRASH_CHILD_CONFIRM = 0;

// The answer of the trash to an item drag of kind over it.
int InvTrashJudge(uint32_t kind, uint32_t itemId);

int InvTrashProc(const FrameMsgHdr* hdr, void* param1, void* param2);
