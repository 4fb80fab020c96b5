// The character statistic text: a labelled value of one of the own character's statistics,
// with a tooltip that explains it, following the statistic as it changes.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t GM_CHAR_STATS = 15; // CHAR_STATS
enum : uint32_t {
    GM_CHAR_STAT_LEVEL = 9,
    GM_CHAR_STAT_SKILL_POINTS = 13,
    GM_CHAR_STAT_SKILL_POINTS_TOTAL = 14,
};

enum : uint32_t {
    GM_CHAR_STAT_CHILD_DISPLAY = 0,
};

// The create parameter is the statistic index itself (below GM_CHAR_STATS).
int GmCharStatProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The coded text of the statistic's tooltip.
const char16_t* GmCharStatTipText(uint32_t stat);

// What the statistic text reads; tests install their own, null puts the default back.
// Only tests install their own. The default, `s_defaults` in `gmcharstat.cpp`, calls the real
// services.
struct GmCharStatProcs {
    uint32_t (*GetStat)(uint32_t stat);
};
void GmCharStatInstall(const GmCharStatProcs* procs);
