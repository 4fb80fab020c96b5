/*
 * Decides when the download indicator shows and what it says. UiDnStatUpdate polls the installed
 * service, starts tracking when a batch begins and stops it when the icon hides. The enabled and
 * tracking flags belong to the process while figure, shown and idle belong to one indicator, so an
 * indicator that hides ends tracking for the others too.
 */
#include "qv/ui/controls/uictldnstat.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

#include <atomic>

namespace {

std::atomic<bool> s_missLogged;

void Miss() {
    if (UpcallFirstMiss(&s_missLogged))
        LogMsg(LOG_ERROR, "UiDnStat: no download service; nothing is tracked");
}

constexpr UiDnStatProcs s_null = {
    [] {
        Miss();
        return false;
    },
    [](uint32_t, uint32_t) { Miss(); },
    [] { Miss(); },
    []() -> uint32_t {
        Miss();
        return 0;
    },
};
constinit CUpcall<UiDnStatProcs> s_procs(&s_null);

bool s_enabled;
bool s_tracking;

void StopTracking() {
    s_tracking = false;
    s_procs.Get().flushStats();
}

} // namespace

void UiDnStatInstall(const UiDnStatProcs* procs) {
    s_procs.Install(procs);
}

void UiDnStatEnable(uint32_t on) {
    s_enabled = on != 0;
    // Icons are not touched here: each one hides at its next update, where show stays false while
    // disabled.
    if (!s_enabled && s_tracking)
        StopTracking();
}

bool UiDnStatIsEnabled() {
    return s_enabled;
}

bool UiDnStatIsTracking() {
    return s_tracking;
}

void UiDnStatResetForTest() {
    s_enabled = s_tracking = false;
}

UiDnStatStep UiDnStatUpdate(UiDnStat* state, float elapsed) {
    state->idle += elapsed;
    bool show = false;
    bool changed = false;
    uint32_t figure = state->figure;
    if (s_enabled) {
        const UiDnStatProcs& procs = s_procs.Get();
        const bool batching = procs.isBatching();
        // Polling goes on after the batch ends while tracking lasts, so late progress still counts
        // and the idle time can run out.
        if (s_tracking || batching) {
            if (!s_tracking) {
                state->idle = 0;
                s_tracking = true;
                procs.track(0, 0);
            }
            figure = procs.getProgress();
            changed = figure != state->figure;
            show = changed || state->idle <= UI_DNSTAT_IDLE_SECONDS || batching;
        }
    }
    UiDnStatStep step = {show != state->shown, changed};
    if (step.showChanged) {
        state->shown = show;
        // Disabling has already cleared s_tracking, so hiding afterwards does not flush twice.
        if (!show && s_tracking)
            StopTracking();
    }
    if (changed) {
        state->idle = 0;
        state->figure = figure;
    }
    return step;
}

uint32_t UiDnStatIconState(uint32_t latestPing, uint32_t averagePing) {
    if (!latestPing && !averagePing)
        return UI_DNSTAT_NO_ICON;
    return latestPing < 250 ? 0 : latestPing < 750 ? 1 : 2;
}

UiDnStatFigureText UiDnStatFigure(uint32_t bytes) {
    if (bytes < 1024000)
        return {47336, bytes >> 10, 0};
    // A megabyte here is 1000 times 1024 bytes, so the text moves from 999 kilobytes to 1.0. For
    // 1,536,000 bytes the parts are 1 and 15 % 10 = 5.
    return {47337, bytes / 1024000, bytes / 102400 % 10};
}
