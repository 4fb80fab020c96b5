// A square picture of a map or mission with an optional border and caption, downloaded on
// demand. Create parameter: pointer to a mission id (MISSIONS shows nothing until one is set).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct ConstMissionClientData;

int UiMissionThumbProc(const FrameMsgHdr* hdr, void* param1, void* param2);

enum : uint32_t {
    MISSIONTHUMB_MSG_SET = 70, // p1: mission id; 0 shows the default picture
};

// Frame styles of the thumbnail.
enum : uint32_t {
    MISSIONTHUMB_STYLE_NO_BORDER = 0x1000,
    MISSIONTHUMB_STYLE_NO_CAPTION = 0x2000,
};

// The game services the thumbnail asks; the defaults are the real ones, tests install their
// own. Null puts the defaults back.
// Only tests install their own. The default, `s_defaults` in `uictlthumb.cpp`, calls the real
// services.
struct UiMissionThumbProcs {
    // The mission's constant record, or null for an unknown mission.
    const ConstMissionClientData* (*missionGet)(uint32_t mission);
    uint32_t (*downloadRequestFiles)(uint32_t count, const uint32_t* fileIds, uint32_t flags);
};
void UiMissionThumbInstall(const UiMissionThumbProcs* procs);
