// The offer of concise skill texts after a log-in: one skill described both ways, and a button
// for each. Either choice stores which descriptions skills show and withdraws the offer.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ACT_CONCISE_CHILD_CONCISE = 0,
    ACT_CONCISE_CHILD_FULL = 1,
    ACT_CONCISE_CHILD_EXPLAIN = 2,
    ACT_CONCISE_CHILD_CONCISE_TEXT = 3,
    ACT_CONCISE_CHILD_FULL_TEXT = 4,
};
// Notifications to the parent.
enum : uint32_t {
    ACT_CONCISE_NOTIFY_CONCISE = 6,
    ACT_CONCISE_NOTIFY_FULL = 7,
};
// Preference flags: the offer stands, and the choice (1 = concise skill texts).
constexpr uint32_t ACT_PREF_FLAG_CONCISE_OFFER = 37;
constexpr uint32_t ACT_PREF_FLAG_CONCISE_TEXT = 50;
// The skill shown both ways.
constexpr uint32_t ACT_CONCISE_SKILL = 345;

int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* param1, void* param2);
