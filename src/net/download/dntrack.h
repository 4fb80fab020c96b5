// The download progress tracker: turns the file client's counters into a bar of 4096 steps
// that moves smoothly, a percentage, a phase, byte and rate figures and a count of files left.
// Interactive thread only.
#pragma once

#include "net/filecli/filecli.h"

#include <cstdint>

constexpr uint32_t DN_TRACK_STEPS = 4096;
constexpr uint32_t DN_TRACK_AVERAGE_FILE = 15360;
constexpr uint32_t DN_TRACK_FILE_OVERHEAD = 131072;
constexpr uint32_t DN_FILES_UNKNOWN = 0xFFFFFFFF;

enum : uint32_t {
    DN_PHASE_CONNECTING = 0,
    DN_PHASE_DOWNLOADING = 2,
    DN_PHASE_EXPANDING = 3,
    DN_PHASE_FINISHED = 4,
    DN_PHASE_FAILED = 5,
};

struct DnTrackStatus {
    uint32_t signature;
    uint32_t percent;
    uint32_t step;
    uint32_t phase;
    uint32_t bytes;
    uint32_t rate; // bytes per second
    uint32_t filesLeft;
};

// False (nothing tracked, logged) when the archive is not open: tracking holds back its
// directory writes.
bool DnTrackStart(uint32_t waiting, uint32_t loadingScreen);
void DnTrackStop();
void DnTrackClearWaiting();
bool ITrackIsLoadingScreenActive();
uint32_t DnTrackGetBytes(EFileCliState state, const FcProgress& progress);
DnTrackStatus DnTrackGetStatus(EFileCliState state, const FcProgress& progress);
uint32_t DnTrackEstimate(const FcProgress& progress);

// The progress window's texts for a status: the phase text (phase 2 with the byte and rate
// figures) and the files-left text; both cut at 64 characters.
void DnTrackFormat(const DnTrackStatus& status, char phaseText[65], char filesText[65]);

// Tests: the millisecond clock (null: the system's), and a start snapshot without the archive.
void DnTrackSetClockForTest(uint32_t (*now)());
void DnTrackStartForTest(const FcProgress& snapshot, uint32_t waiting);
