// The event layer's seams: the OS layer's worker pool, main-thread release and counter beneath
// it, and the input, recording and playback hooks of its own modules, which the program's
// assembly installs.
#pragma once

#include <cstdint>

struct EventContext;

using EventIdleProc = uint32_t (*)(uint32_t now, uint32_t threadToken);

// The OS layer's worker pool, main-thread release and high-resolution counter.
// Only tests install their own. The default, `s_defaultOs` in `context.cpp`, calls the OS layer.
struct EventOsProcs {
    void (*idleAdd)(EventIdleProc proc);
    void (*idleRemove)(EventIdleProc proc);
    void (*signalMain)();
    void (*sleep)(uint32_t ms);
    uint64_t (*counter)();
    uint64_t frequency; // counter ticks per second; 0 asks the system
};
// Kept by pointer; null restores the defaults: the OS layer's worker pool, main-thread
// release, sleep and counter.
void EventOsInstall(const EventOsProcs* procs);
const EventOsProcs* EventGetOsProcs();

// Input, recording, playback and the graphics device. Every procedure may be null.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default is
// `s_noHooks` in `context.cpp`.
struct EventHooks {
    void (*pumpInput)(EventContext* context);
    void (*inputState)(EventContext* context, uint32_t id, uint32_t bytes, const void* data);
    void (*record)(EventContext* context, uint32_t mode, uint32_t id, uint32_t bytes,
                   const void* data);
    void (*writeRecording)(EventContext* context);
    // Opens a playback source for a log; null when the log cannot be replayed.
    void* (*playbackOpen)(EventContext* context, const char16_t* recordFilename);
    void (*playbackDestroy)(EventContext* context, void* source);
    // Replays what is due; the step then ends.
    void (*replay)(EventContext* context);
};
// Kept by pointer; null installs the record without hooks (no input, no recording or playback).
// Installed before any context exists: the program's assembly fills one record from the input
// and recording modules (EventInputFillHooks, EventRecordingFillHooks).
void EventHooksInstall(const EventHooks* hooks);
