// What start-up calls of the sound system.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_snd.cpp`, calls the real
// services.
struct MainSndProcs {
    void (*SndLoadCategories)(const char16_t* path);
    void (*SndLoadReverbPresets)(const char16_t* path);
    void (*SndSetDeviceKind)(uint32_t kind);
    void (*SndSetVariable)(uint32_t key, int32_t value);
    // Goes on without sound when the device cannot start.
    void (*SndInitialize)(uint32_t zero);
    void (*SndSetMusicMode)(uint32_t focused);
    void (*SndCacheFlush)();
};

const MainSndProcs& MainSnd();
void MainSetSndProcs(const MainSndProcs* procs);
const MainSndProcs& MainSndDefaults();
