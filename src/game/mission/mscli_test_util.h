// Constant tables for the mission client's tests: mission m (below 877) has mission type
// m % 100, and there are no skills.
#pragma once

#include "const/const.h"
#include "game/svc/svcconst.h"

inline bool MissionTestConstMission(uint32_t mission, SvcMissionConst* out) {
    *out = {};
    if (mission >= MISSIONS)
        return false;
    out->mapType = mission % 100;
    return true;
}
inline uint32_t MissionTestConstSkillCount() {
    return 0;
}
inline bool MissionTestConstIcons(uint32_t, uint32_t files[2]) {
    files[0] = files[1] = 0;
    return false;
}
inline constexpr SvcConstProcs MISSION_TEST_CONST = {
    .missionGet = MissionTestConstMission,
    .skillCount = MissionTestConstSkillCount,
    .skillIconFiles = MissionTestConstIcons,
};
