// The download indicator's state: whether background downloads are watched, when its icon shows,
// which ping icon it draws and how its tooltip states the download figure.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>
#include <limits>

template <class T> class CArray;

constexpr uint32_t UI_DNSTAT_NO_ICON = 3;
constexpr float UI_DNSTAT_IDLE_SECONDS = 3.0f;

// What the indicator asks of the download service; by default the download layer.
// Only tests install their own. The default, `s_defaults` in `uictldnstat.cpp`, calls the real
// services.
struct UiDnStatProcs {
    bool (*isBatching)();
    void (*track)(uint32_t waiting, uint32_t loadingScreen);
    void (*flushStats)();
    uint32_t (*getProgress)(); // bytes received so far
};
void UiDnStatInstall(const UiDnStatProcs* procs); // null restores the defaults
const UiDnStatProcs& UiDnStatSvc();

// Turns the indicator on or off for the whole process; turning it off while downloads are
// tracked stops tracking and flushes the statistics.
void UiDnStatEnable(uint32_t on);
bool UiDnStatIsEnabled();
bool UiDnStatIsTracking();
// Forgets the enable and tracking flags.
void UiDnStatResetForTest();

// What the indicator's tooltip and the clock read beyond the download service. The null record
// reads the real services: the game server's address is the mission client's, and without one
// the tooltip leaves its line out.
struct NetAddr;
// Only tests install their own. The default, `s_infoDefaults` in `uictldnstat.cpp`, calls the real
// services.
struct UiDnStatInfoProcs {
    void (*getPing)(uint32_t* latest, uint32_t* average);
    uint32_t (*getFrameRate)();
    bool (*getServerAddress)(NetAddr* out); // false: no game server
    uint64_t (*getLocalTime)();             // file time
    uint64_t (*getServerTime)();            // file time
    uint32_t (*getTimeFormatFlags)();
};
void UiDnStatInfoInstall(const UiDnStatInfoProcs* procs); // null restores the defaults
const UiDnStatInfoProcs& UiDnStatInfo();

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

// The indicator's tooltip: frame rate, then the ping line, the server line and the download
// figure when there is one, each after a separator. Returns the ping icon state.
uint32_t UiDnStatBuildTooltip(uint32_t frameRate, uint32_t latestPing, uint32_t averagePing,
                              const NetAddr* server, uint32_t figure, CArray<char16_t>* out);

// Archive art of the ping icons and of the download picture.
constexpr uint32_t UI_DNSTAT_ICON_FILE = 277147;
constexpr uint32_t UI_DNSTAT_PICTURE_FILE = 8976;
constexpr uint32_t UI_DNSTAT_CHILD_PICTURE = 0;

// The download indicator: a 16 by 16 picture shown while data downloads in the background, a
// ping icon, and a tooltip that is rebuilt every second.
int UiDnStatProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The clock shows the local or the server time as the clock preference says, and refreshes at
// once when that preference changes (`PREF_VALUE_CLOCK_MODE`).
enum : uint32_t { UI_CLOCK_MODE_LOCAL = 1, UI_CLOCK_MODE_SERVER = 2 };
constexpr uint32_t UI_CLOCK_CHILD_TEXT = 0;
int UiClockProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiClockBaseProc(const FrameMsgHdr* hdr, void* param1, void* param2);
