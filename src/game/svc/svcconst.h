// What the services read of the game constant tables. The tables are a library of their own;
// until the assembly installs them, every lookup fails (logged once) and answers none.
#pragma once

#include <cstdint>

// The fields of a mission's constant record that the services read.
struct SvcMissionConst {
    uint32_t chapter;
    uint32_t mapType;
    uint32_t missionFlags;
    uint32_t world;
};

// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_svcConstNull` in `svc.cpp`, fails each call and logs once.
struct SvcConstProcs {
    // False for an id outside the table.
    bool (*missionGet)(uint32_t mission, SvcMissionConst* out);
    uint32_t (*skillCount)();
    // The normal and the variant icon file id of a skill (0 when none); false outside the table.
    bool (*skillIconFiles)(uint32_t skill, uint32_t files[2]);
};

void SvcConstInstall(const SvcConstProcs* procs); // null restores the failing lookups
const SvcConstProcs& SvcConst();
