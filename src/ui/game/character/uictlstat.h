// The statistic control (a name on the left, a framed value box on the right) and three small
// companions of the same family: a small text, a titled panel and a "+" button.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children and messages of the statistic control.
enum : uint32_t {
    UI_STAT_CHILD_NAME = 0,
    UI_STAT_CHILD_VALUE = 1,
    UI_STAT_MSG_SET_NAME = 70,   // p1: the coded name (required)
    UI_STAT_MSG_SET_TEXT = 71,   // p1: the coded value text (required)
    UI_STAT_MSG_SET_NUMBER = 72, // p1: a signed 32-bit number
};

// Texts of a number shown in the value box: the number, and the minus sign before a magnitude.
constexpr uint32_t UI_STAT_TEXT_NUMBER = 4;
constexpr uint32_t UI_STAT_TEXT_NEGATIVE = 5;
constexpr float UI_STAT_VALUE_MIN_WIDTH = 23;

int UiCtlStatProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlStatValueProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlStatValueBorderProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A text control in text style 3.
int UiCtlSmallTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A panel with a title strip above its content showing the frame's title.
int UiCtlTitlePanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A game button reading "+" unless given another text.
int UiCtlPlusButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
