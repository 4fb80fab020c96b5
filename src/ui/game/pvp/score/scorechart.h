// The "ScoreChart" floating window: a drop list choosing the score column, the history chart
// and a scroll bar panning the chart through time. While the player has not scrolled back, the
// view follows the newest samples.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the window.
enum : uint32_t {
    SCORE_CHART_CHILD_HISTORY = 0,
    SCORE_CHART_CHILD_COLUMNS = 1,
    SCORE_CHART_CHILD_SCROLL = 2,
};

enum : uint32_t {
    SCORE_CHART_MSG_ENABLE = 70, // p1: uint32_t[2] {series index, enabled}, passed to the chart
};

int ScoreChartProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The column chosen last; the next window preselects it.
uint32_t ScoreChartLastColumn();
// Back to the first opening's column (tests).
void ScoreChartResetLastColumn();
