// The skill icon's stateful overlay children: the adrenaline fill, the duration bar, the
// unavailable veil, the recharge clock, the requirement marks and the capture flourish. The
// icon control creates them and sends them their figures; a value out of its table is refused
// and logged.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

enum : uint32_t {
    GM_CTL_SKILL_ADRENALINE_MSG_SET_FRACTION = 70, // p1: const float*
    GM_CTL_SKILL_ADRENALINE_MSG_SET_DECAY = 71,    // p1: const float* seconds
    GM_CTL_SKILL_DURATION_MSG_SET_COLOR = 70,      // p1: const uint32_t* ARGB
    GM_CTL_SKILL_DURATION_MSG_SET_TIMES = 71,      // p1: const float[2] {remaining, total}
    GM_CTL_SKILL_RECHARGE_MSG_SET = 70,            // p1: const float[2] {remaining, total}
    GM_CTL_SKILL_REQ_MSG_GET_FAILED = 70,          // p1: uint32_t* (out)
    GM_CTL_SKILL_REQ_MSG_SET = 71, // p1: const uint32_t[4] {provided, required, weapon, failed};
                                   // p2: uint32_t* changed (optional)
};
constexpr uint32_t GM_CTL_SKILL_RECHARGE_NOTIFY_DONE = 6;
constexpr uint32_t GM_CTL_SKILL_DURATION_MAX = 10000;
constexpr uint32_t GM_CTL_SKILL_DURATION_CHILD_BAR = 0;
constexpr uint32_t GM_CTL_SKILL_UNAVAILABLE_TINT = 0x80FFFFFF;

// The recharge clock's run: elapsed against total seconds.
struct GmCtlRechargeClock {
    float elapsed = 0.0f;
    float total = 0.0f;
};
void GmCtlRechargeSet(GmCtlRechargeClock* clock, float remaining, float total);
// One frame of dt seconds; true when the clock has run out (never for an endless total).
bool GmCtlRechargeAdvance(GmCtlRechargeClock* clock, float dt);
// The part of the icon still covered, 1 at the start down to 0.
float GmCtlRechargeCovered(const GmCtlRechargeClock& clock);

int SkillAdrenalineProc(const FrameMsgHdr* hdr, void* p1, void* p2);    // child 1
int SkillCaptureEffectProc(const FrameMsgHdr* hdr, void* p1, void* p2); // child 2
int SkillDurationBarProc(const FrameMsgHdr* hdr, void* p1, void* p2);   // child 3
int SkillUnavailableProc(const FrameMsgHdr* hdr, void* p1, void* p2);   // child 4
int SkillRechargeProc(const FrameMsgHdr* hdr, void* p1, void* p2);      // child 12
int SkillRequirementsProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // child 13
