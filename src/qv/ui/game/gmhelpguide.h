// The help guide's memory of recently visited maps and recently met skills. It lives with the
// game-screen context and outlasts the guide's window.
#pragma once

#include "qv/mission/mscliapi.h"

#include <cstdint>

constexpr uint32_t HELP_RECENT_MISSIONS_MAX = 5;
constexpr uint32_t HELP_RECENT_SKILLS_MAX = 18;
enum : uint32_t {
    UI_MSG_HELP_RECENT_MISSIONS = 0x10000194,
    UI_MSG_HELP_RECENT_SKILLS = 0x10000195,
};

struct HelpRecentMission {
    uint32_t missionId;
    uint32_t missionMap;
};

void HelpGuideCreateContext();
void HelpGuideResetContext();
void HelpGuideDestroyContext();

// Bring a map or a skill to the front of its list, broadcasting the change. Ids out of range, a
// map kind other than outpost or game map, or a call without a context are logged and ignored.
void GmHelpGuideFindMission(uint32_t missionId, uint32_t missionMap);
void GmHelpGuideFindSkill(uint32_t skillId);

// The lists, most recent first; the count written is at most max. 0 without a context.
uint32_t HelpGuideGetRecentMissions(HelpRecentMission* out, uint32_t max);
uint32_t HelpGuideGetRecentSkills(uint32_t* out, uint32_t max);

struct HelpGuideProcs {
    void (*broadcast)(uint32_t msg);
};
void HelpGuideInstall(const HelpGuideProcs* procs); // null puts the default back
