// The download indicator's state: whether background downloads are watched, when its icon shows,
// which ping icon it draws and how its tooltip states the download figure.
#pragma once

#include <cstdint>
#include <limits>

constexpr uint32_t UI_DNSTAT_NO_ICON = 3;
constexpr float UI_DNSTAT_IDLE_SECONDS = 3.0f;

// What the indicator asks of the download service. The null record logs once, answers "not
// batching" and no progress, and flushes nothing.
struct UiDnStatProcs {
    bool (*isBatching)();
    void (*track)(uint32_t waiting, uint32_t loadingScreen);
    void (*flushStats)();
    uint32_t (*getProgress)(); // bytes received so far
};
void UiDnStatInstall(const UiDnStatProcs* procs); // null restores the failing record

// Turns the indicator on or off for the whole process; turning it off while downloads are
// tracked stops tracking and flushes the statistics.
void UiDnStatEnable(uint32_t on);
bool UiDnStatIsEnabled();
bool UiDnStatIsTracking();
// Forgets the enable and tracking flags.
void UiDnStatResetForTest();

// One indicator's state.
struct UiDnStat {
    uint32_t figure = 0;                                 // download figure last read
    bool shown = false;                                  // icon child visible
    float idle = std::numeric_limits<float>::infinity(); // seconds since the figure last changed
};
// What an update step asks the control to do.
struct UiDnStatStep {
    bool showChanged;   // show or hide the icon child as state.shown now says
    bool figureChanged; // the tooltip needs rebuilding
};
UiDnStatStep UiDnStatUpdate(UiDnStat* state, float elapsed);

// Ping icon: 0 below 250 ms, 1 below 750 ms, else 2; UI_DNSTAT_NO_ICON when both pings are 0.
uint32_t UiDnStatIconState(uint32_t latestPing, uint32_t averagePing);

// The download figure's text: kilobytes (text 47336, param1) below 1,024,000 bytes, else
// megabytes with one decimal (text 47337, param1 and param2).
struct UiDnStatFigureText {
    uint32_t textId;
    uint32_t param1;
    uint32_t param2;
};
UiDnStatFigureText UiDnStatFigure(uint32_t bytes);
