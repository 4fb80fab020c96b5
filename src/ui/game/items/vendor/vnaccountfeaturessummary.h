// The account unlock credits held, listed in one line, with the credit that the selected unlock
// would use highlighted.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_UNLOCKS = 0x1000,
    ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL = ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_UNLOCKS,
};
enum : uint32_t {
    VN_FEATURES_SUMMARY_MSG_DEPLETED = 70,  // p2: uint32_t* out 0/1 (no credit of any type)
    VN_FEATURES_SUMMARY_MSG_HIGHLIGHT = 71, // p1: the cost kind to highlight
};
constexpr uint32_t VN_FEATURES_SUMMARY_CHILD_TEXT = 0;

// The coded summary of the credits held, highlighting the type that pays the cost kind.
std::u16string VnAccountFeaturesSummaryText(uint32_t highlightKind);
bool VnAccountFeaturesDepleted();

int VnAccountFeaturesSummaryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
