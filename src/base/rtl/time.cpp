#include "base/rtl/time.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/osprocs.h"
#include "base/rtl/prop.h"

#include <atomic>
#include <ctime>

namespace {

enum : uint32_t {
    TIME_MODE_START = 0,
    TIME_MODE_CONTEXT = 1,
    TIME_MODE_OS = 2,
};

uint32_t DefaultOsMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

uint64_t DefaultOsFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 10000000 + uint64_t(ts.tv_nsec) / 100 + TIME_FILETIME_UNIX_EPOCH;
}

struct TimeState {
    std::atomic<uint32_t> mode{TIME_MODE_START};
};
constinit TimeState s_time;

TimeContext* CurrentTimeContext() {
    return reinterpret_cast<TimeContext*>(PropContextGetSlot(PROP_SLOT_TIME));
}

// The context to read under the context clock mode, or null for the system's clocks.
TimeContext* ClockContext() {
    if (s_time.mode.load(std::memory_order_relaxed) != TIME_MODE_CONTEXT)
        return nullptr;
    return CurrentTimeContext();
}

uint64_t OsFileTime() {
    const BaseOsProcs& os = BaseOsGet();
    return os.fileTime ? os.fileTime() : DefaultOsFileTime();
}

[[maybe_unused]] const unsigned s_createSlot =
    PropRegisterCreateProc(PROP_SLOT_TIME, TimeContextCreate);
[[maybe_unused]] const unsigned s_destroySlot =
    PropRegisterDestroyProc(PROP_SLOT_TIME, TimeContextDestroy);

} // namespace

uintptr_t TimeContextCreate() {
    return reinterpret_cast<uintptr_t>(
        MemAlloc(sizeof(TimeContext), MEM_FLAG_ZERO, "base\\rtl\\time", 36));
}

void TimeContextDestroy(uintptr_t context) {
    MemFree(reinterpret_cast<void*>(context));
}

void TimeUseContextClock() {
    s_time.mode.store(TIME_MODE_CONTEXT, std::memory_order_relaxed);
}

void TimeUseOsClock() {
    s_time.mode.store(TIME_MODE_OS, std::memory_order_relaxed);
}

void TimeContextSet(uint64_t realTime, uint32_t ms) {
    TimeContext* context = CurrentTimeContext();
    ASSERT(context);
    ASSERT(realTime);
    ASSERT(!context->realTime);
    context->realTime = realTime;
    context->ms = ms;
}

uint32_t TimeContextAdvance(uint32_t ms) {
    TimeContext* context = CurrentTimeContext();
    ASSERT(context);
    ASSERT(context->realTime);
    context->ms += ms;
    context->realTime += uint64_t(ms) * 10000;
    return context->ms;
}

uint32_t TimeGetClockMs() {
    if (TimeContext* context = ClockContext()) {
        ASSERT(context->realTime);
        return context->ms;
    }
    return TimeGetOsMs();
}

uint64_t TimeGetClockFileTime() {
    if (TimeContext* context = ClockContext()) {
        ASSERT(context->realTime);
        return context->realTime;
    }
    return OsFileTime();
}

uint64_t TimeGetUnix() {
    return TimeFileTimeToUnix(TimeGetClockFileTime());
}

uint32_t TimeGetMinutes() {
    // 210,379,680 minutes lie between 1601 and 2001.
    return uint32_t(TimeGetClockFileTime() / 600000000 - 210379680);
}

uint32_t TimeGetOsMs() {
    const BaseOsProcs& os = BaseOsGet();
    return os.ms ? os.ms() : DefaultOsMs();
}

uint64_t TimeUnixToFileTime(uint64_t seconds) {
    return seconds * 10000000 + TIME_FILETIME_UNIX_EPOCH;
}

uint64_t TimeFileTimeToUnix(uint64_t fileTime) {
    return (fileTime - TIME_FILETIME_UNIX_EPOCH) / 10000000;
}

void TimeSplitUnits(uint32_t seconds, TimeUnitCount* out) {
    ASSERT(out);
    static constexpr uint32_t s_unitSeconds[TIME_UNITS] = {
        1, 60, 3600, 86400, 604800, 2629744, 31556926,
    };
    uint32_t unit = TIME_UNITS - 1;
    while (unit > TIME_UNIT_SECONDS && seconds < s_unitSeconds[unit])
        --unit;
    out->unit = unit;
    out->count = seconds / s_unitSeconds[unit];
}
