// The mission progress panel of the heads-up display: one bar per objective the mission service
// announces (a fill level with a label, colours and an optional tooltip), faded in and out and
// laid out as rows or columns from the corner of the screen the panel sits in.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_MISSION_PROGRESS_MSG_ORIENTATION = 70, // to a bar or meter; p1: 0 rows, 1 columns
};
enum : uint32_t {
    GM_MISSION_PROGRESS_HORIZONTAL = 0,
    GM_MISSION_PROGRESS_VERTICAL = 1,
    MISSION_PROGRESS_ORIENTATIONS = 2,
};
// Children of a bar, and the meter's progress control.
enum : uint32_t {
    GM_MISSION_PROGRESS_BAR_METER = 0,
    GM_MISSION_PROGRESS_BAR_LABEL = 1,
    GM_MISSION_PROGRESS_METER_CONTROL = 0,
};
constexpr uint32_t GM_MISSION_PROGRESS_SMOOTH_MISSION = 467; // bars glide toward their values
constexpr uint32_t GM_MISSION_PROGRESS_SCALE = 2048;         // the control's maximum

struct MissionProgressBar;
// The mission service's calls; the defaults are the service's own, tests install fakes.
// Only tests install their own. The default, `s_progressDefaults` in `gmmissionprogress.cpp`, calls
// the real services.
struct GmMissionProgressProcs {
    uint32_t (*missionId)();
    uint32_t (*getEntry)(uint32_t id, MissionProgressBar* out); // 0 when the id is not held
};
void GmMissionProgressSetProcs(const GmMissionProgressProcs* procs); // null: the defaults

int GmMissionProgressProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmMissionProgressBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmMissionProgressMeterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmMissionProgressLabelProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// A meter's shown value (the glide of the smooth mission), for the bar's tests and tools.
float GmMissionProgressMeterShown(uint32_t meter);
