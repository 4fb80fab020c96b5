// The animation monitor: a diagnostic window of the game screen listing, for every agent whose
// animations are monitored, the agent id, its name, its current sequence and its current
// animation. It shows itself while it has rows and hides itself when the last one goes.
#pragma once

#include "event/frame/frame.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    UI_MSG_ANIM_MONITOR_REPORT = 0x10000015,  // p1: const GmAnimReport*
    UI_MSG_ANIM_MONITOR_REMOVED = 0x10000016, // p1: the agent id
};

// A monitored agent's state; the texts are coded texts. The agent views post it as four words
// {agent, name, sequence, animation}: the record reads those words.
struct GmAnimReport {
    uint32_t agent;
    const char16_t* name;
    const char16_t* sequence;
    const char16_t* animation;
};
static_assert(offsetof(GmAnimReport, name) == sizeof(uintptr_t) &&
              offsetof(GmAnimReport, sequence) == 2 * sizeof(uintptr_t) &&
              offsetof(GmAnimReport, animation) == 3 * sizeof(uintptr_t));

enum : uint32_t {
    GM_ANIM_CHILD_HEADING_FIRST = 0, // 0..3: "Agent", "Name", "Sequence", "Animation"
    GM_ANIM_CHILD_SEPARATOR = 4,
    GM_ANIM_CHILD_VIEW = 5,
    GM_ANIM_COLUMNS = 4,
};

// The game screen's child code of the window.
constexpr uint32_t GM_ANIM_MONITOR_CODE = 0;

int GmAnimMonitorProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmAnimRowProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The frame list of the window's rows (item code = agent id); 0 when it has none.
uint32_t GmAnimMonitorList(uint32_t window);

// The game screen's part: makes the window on the first report and passes that report on.
void GmViewAnimReport(uint32_t gameView, const GmAnimReport* report);
