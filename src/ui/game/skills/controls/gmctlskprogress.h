// A skill's icon with a timed progress bar, for actions that take time (a skill warming up):
// the bar runs for the given seconds, and a brief glow marks a completed or an interrupted
// action. Under style 0x1000 it shows only the bar. The glow is a decoration of its own that
// fades in, and out after a while.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_SKILL_PROGRESS_STYLE_BAR_ONLY = 0x1000,
};
enum : uint32_t {
    GM_SKILL_PROGRESS_MSG_COMPLETED = 70,
    GM_SKILL_PROGRESS_MSG_COMPLETED_AT_ONCE = 71, // as COMPLETED, with the bar shown full
    GM_SKILL_PROGRESS_MSG_INTERRUPTED = 72,
    GM_SKILL_PROGRESS_MSG_GET_SKILL = 73, // p2: uint32_t* (out)
    GM_SKILL_PROGRESS_MSG_SET_SKILL = 74, // p1: skill id
    GM_SKILL_PROGRESS_MSG_START = 75,     // p1: const float* seconds
};
enum : uint32_t {
    GM_SKILL_PROGRESS_CHILD_ICON = 0,
    GM_SKILL_PROGRESS_CHILD_GLOW_DONE = 1,
    GM_SKILL_PROGRESS_CHILD_GLOW_STOP = 2,
    GM_SKILL_PROGRESS_CHILD_GLOW_STOP_WIDE = 3,
    GM_SKILL_PROGRESS_CHILD_BAR = 4,
};
// Notifications to the parent: a child's 5 comes up as 7, the bar's 6 as 6.
enum : uint32_t {
    GM_SKILL_PROGRESS_NOTIFY_CHILD = 7,
    GM_SKILL_PROGRESS_NOTIFY_DONE = 6,
};
// The bar's looks: idle, completed and running.
enum : uint32_t {
    GM_SKILL_PROGRESS_MODE_IDLE = 0,
    GM_SKILL_PROGRESS_MODE_DONE = 2,
    GM_SKILL_PROGRESS_MODE_RUNNING = 3,
};
constexpr float GM_SKILL_PROGRESS_WIDE = 1.2f; // above this width to height the bar goes beside

int SkillProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The bar's maximum for a duration in seconds (the bar counts milliseconds); a duration that
// is negative, not a number or too long for the bar is held to the bar's range.
uint32_t GmSkillProgressMax(float seconds);

// Where the children go in a w x h control: the icon's square, the bar's rect (pos and size,
// y up) for the bar's measured height, with tipBelow true while the tooltip side flag is set.
struct GmSkillProgressLayout {
    Rect2f icon;
    Rect2f bar;
};
GmSkillProgressLayout GmSkillProgressArrange(float w, float h, float barHeight, bool tipSide);

// The glow decoration. Create parameter: GmSkillGlowCreate (art file required).
struct GmSkillGlowCreate {
    uint32_t artFile;
    uint32_t artWidth, artHeight;
    float insetLeft, insetTop, insetRight, insetBottom;
    float fadeInSeconds;
    float opacity;
    float fadeOutSeconds; // +infinity: stays
};
int SkillGlowProc(const FrameMsgHdr* hdr, void* p1, void* p2);
