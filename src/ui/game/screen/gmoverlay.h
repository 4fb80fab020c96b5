// Two small children of the game screen: the screen tint, one flat colour over its rect, and
// the performance readout that shows frame, traffic and server-load figures.
#pragma once

#include "base/rtl/handle.h"
#include "event/event.h"
#include "event/frame/frame.h"

#include <cstdint>

// The screen tint notice (0x1000001f) as the game screen hands it on: a record whose first
// word is the colour. No service of the program posts it yet.
struct GmOverlayTint {
    uintptr_t color; // ARGB in the low 32 bits
};
// Create parameter: a GmOverlayTint.
int GmOverlayProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// "Perf": no create parameter. All readouts share one sound graph and one refresh timer.
int GmPerfProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The refresh timer's work: composes the line and hands it to every readout for decoding.
void GmPerfUpdateText();

constexpr uint32_t GMPERF_SERIES = 5;
constexpr uint32_t GMPERF_TEXT = 1115, GMPERF_TEXT_SERVER = 1864;
// What the readout reads and drives; tests install their own. Null puts the defaults back.
// Only tests install their own. The default, `s_perfDefaults` in `gmoverlay.cpp`, calls the real
// services.
struct GmPerfProcs {
    uint32_t (*grCounter)(uint32_t counter, uint32_t period);
    uint32_t (*msgRate)(uint32_t direction); // 0 incoming, 1 outgoing, bytes per second
    float (*serverCpu)();                    // 0 to 1
    uint32_t (*sndInfo)(uint32_t what);
    HANDLE (*graphCreate)
    (const char16_t* title, unsigned seriesCount, const char16_t* const* seriesNames,
     const uint32_t* colors, float rangeMin, float rangeMax);
    void (*graphSetValues)(HANDLE graph, const float* values);
    void (*graphRelease)(HANDLE graph);
    void (*setTimer)(float seconds, EventHandler handler, uint32_t param);
    void (*killTimer)(EventHandler handler, uint32_t param);
};
void GmPerfInstall(const GmPerfProcs* procs);
