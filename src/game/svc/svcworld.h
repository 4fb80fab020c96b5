// What the services ask of the map and the agent views: environment effects, the path data
// check, the sound state of the ground. Until the assembly installs them, each call the map
// and the views do not offer yet fails as the world would without a map (logged once);
// mapIsCreated is the map's own.
#pragma once

#include <cstdint>

// Installed by the assembly (`main/seams_world.cpp`); tests install their own. The default is
// `s_svcWorldNull` in `svc.cpp`: every call fails and logs once, except `mapIsCreated`.
struct SvcWorldProcs {
    // 1 when the loaded map's path layer state is 0; the failing default answers 1 (no map).
    uint32_t (*mapPathIsEmpty)();
    bool (*mapIsCreated)();
    void (*mapEnvFade)(uint32_t environment, uint32_t mode, float seconds);
    // refs: six 8-byte asset references
    void (*mapEnvStartFireworks)(const uint32_t refs[12], uint32_t action);
    void (*mapEnvStopFireworks)();
    void (*avSoundTileType)(uint32_t value);
};

void SvcWorldInstall(const SvcWorldProcs* procs); // null restores the failing calls
const SvcWorldProcs& SvcWorld();
// The failing calls, for an assembly that installs only some of the real ones.
const SvcWorldProcs* SvcWorldNull();
