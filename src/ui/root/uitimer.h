// The UI timer value: seconds in one float, for whole-second countdowns that windows show.
// A countdown starts negative and counts up towards 0.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

void UiTimerSetSeconds(float* timer, int32_t seconds);
// The floor of the value.
int32_t UiTimerGetSeconds(const float* timer);
// Adds the elapsed seconds; *changed tells whether the whole-second value moved.
void UiTimerAdvance(float* timer, float elapsed, bool* changed);
// Text 1130 with the minutes and seconds of the whole-second value's magnitude, two digits each.
const char16_t* UiTimerFormat(const float* timer, CArray<char16_t>* coded);
