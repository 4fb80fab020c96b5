// Where the transaction layer's results and timers go: the event context that started the
// layer receives every application message, and the sessions' timers are event timers of the
// calling thread's context. Tests install their own procedures.
#pragma once

#include <cstdint>

struct EventContext;
struct EventHdr;

using GcTimerProc = void (*)(const EventHdr* hdr, const void* data);

// Only tests install their own. The default, `DEFAULT_PROCS` in `gcevent.cpp`, calls the real
// services.
struct GcEventProcs {
    // An application message (event 35) to the context that started the layer.
    bool (*post)(uint32_t code, const void* data, uint32_t bytes);
    void (*setTimer)(float seconds, GcTimerProc proc, uint32_t param);
    void (*killTimer)(GcTimerProc proc, uint32_t param);
};
// Kept by pointer; null restores the event layer's procedures.
void GcEventInstall(const GcEventProcs* procs);
// The receiver of the application messages; null posts to the calling thread's context.
void GcEventSetContext(EventContext* context);

bool GcPost(uint32_t code, const void* data, uint32_t bytes);
void GcSetTimer(float seconds, GcTimerProc proc, uint32_t param);
void GcKillTimer(GcTimerProc proc, uint32_t param);
