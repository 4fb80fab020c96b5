// The selection frame drawn behind a list row (one look while the pointer is over the row, one
// while it is selected, one for both), and the edit box that gives up the keyboard focus when
// its entry ends.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_SELECTION_MSG_SET_HIGHLIGHTED = 70, // p1: nonzero sets, 0 clears
    GM_SELECTION_MSG_SET_SELECTED = 71,    // p1: nonzero sets, 0 clears
};

// The frame takes no mouse input, so that clicks reach the row beneath it.
int SelectionHighlightProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// A game edit box that clears the keyboard focus on Enter, Escape and Tab.
int UiCtlFocusEditBoxProc(const FrameMsgHdr* hdr, void* param1, void* param2);
