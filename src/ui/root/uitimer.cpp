#include "ui/root/uitimer.h"

#include "base/rtl/str.h"
#include "text/coded.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace {
constexpr uint32_t TEXT_TIMER = 1130;
} // namespace

void UiTimerSetSeconds(float* timer, int32_t seconds) {
    *timer = float(seconds);
}

// The engine's float-to-int floor only takes values up to 2^21; a timer left running for weeks
// goes past that, so the floor is taken in double and held to the int range.
int32_t UiTimerGetSeconds(const float* timer) {
    const double floor = std::floor(double(*timer));
    if (!(floor >= double(INT32_MIN)))
        return INT32_MIN;
    return floor > double(INT32_MAX) ? INT32_MAX : int32_t(floor);
}

void UiTimerAdvance(float* timer, float elapsed, bool* changed) {
    const int32_t before = UiTimerGetSeconds(timer);
    *timer += elapsed;
    *changed = UiTimerGetSeconds(timer) != before;
}

const char16_t* UiTimerFormat(const float* timer, CArray<char16_t>* coded) {
    // In 64 bits: the magnitude of the lowest int fits.
    const int64_t floor = UiTimerGetSeconds(timer);
    const uint64_t s = uint64_t(floor < 0 ? -floor : floor);
    char16_t minutes[24], seconds[8];
    StrPrintf(minutes, std::size(minutes), u"%02i", int32_t(s / 60));
    StrPrintf(seconds, std::size(seconds), u"%02i", int32_t(s % 60));
    return TextBufferEncode(coded, TEXT_TIMER, TEXT_PARAM_LITERAL1, minutes,
                            TEXT_PARAM_LITERAL1 + 1, seconds, 0);
}
