// The all-bags window: the carried bags 0 to 3 together in one scrolling view, one bag pane
// each, either as separate bags or, with the flag preference below, as one continuous grid.
// It is rebuilt from scratch whenever a bag comes, goes or swaps.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t INV_AGGREGATE_CHILD_VIEW = 0;
constexpr uint32_t INV_PREF_FLAG_CONTINUOUS_BAGS = 87;
constexpr uint32_t INV_AGGREGATE_LAST_BAG = 3;
constexpr float INV_AGGREGATE_GAP = 4; // between separate bags

// The panes of the window's list (empty when the window has none).
uint32_t InvAggregateList(uint32_t window);

// Create parameter: none.
int InvAggregateProc(const FrameMsgHdr* hdr, void* param1, void* param2);
