// The score summary banner of the game screen: the two sides of a match, each in its team
// colour, or one white caption; a side whose name changes flashes. The game screen creates it
// from the character service's summary message and passes it every later one.
#pragma once

#include "event/frame/frame.h"
#include "game/char/chclinote.h"

#include <cstdint>

enum : uint32_t {
    SCORE_SUMMARY_MSG_SET = 70, // p1: the summary words
};

// Children of the banner.
enum : uint32_t {
    SCORE_SUMMARY_CHILD_SIDE_1 = 0,
    SCORE_SUMMARY_CHILD_SIDE_2 = 1,
    SCORE_SUMMARY_CHILD_FLASH_1 = 2,
    SCORE_SUMMARY_CHILD_FLASH_2 = 3,
    SCORE_SUMMARY_CHILD_CAPTION = 4,
};

// The character service's score notice: team colour ids (0 = none) and coded texts of the two
// sides; the value is not read.
using ScoreSummaryTeams = UiMsgCharNotice158;

// Create parameter and message 70: ScoreSummaryTeams*.
int ScoreSummaryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
