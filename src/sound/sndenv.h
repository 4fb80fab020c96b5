// Environment effects seen from outside the sound modules: the map queries the occlusion checks
// need, and the preset blend (for tests).
#pragma once

#include "sound/snddev.h"

#include <cstdint>

// What the occlusion checks ask of the map. The null answers "no map loaded" (voices are not
// occluded) and logs once; the assembly installs the map's own. Null puts the null back.
// Installed by the assembly (`main/seams_world.cpp`); tests install their own. The default is
// `NULL_MAP` in `sndenv.cpp`: every call fails and logs once, except `lineOfSight`.
struct SndMapProcs {
    bool (*isCreated)();
    // True when the segment is blocked, with the blocking value.
    bool (*lineOfSight)(const SndVec3& from, const SndVec3& to, uint32_t flags, float* value);
};
void SndMapInstall(const SndMapProcs* procs);
// The installed calls.
const SndMapProcs& SndMapGetProcs();

uint32_t SndReverbPresetCount();
const SndReverbPreset& SndGetReverbPreset(uint32_t index);
SndReverbPreset SndBlendPresets(const SndReverbPreset* const* presets, const float* weights,
                                uint32_t count);
