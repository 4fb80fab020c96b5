// The outside adaptive-music library. It does not exist on this platform: loading finds
// nothing, the status says so (0, absent), and music plays from its files without it.
#pragma once

#include "sound/snddev.h"

#include <cstdint>

enum : uint32_t {
    MUSICLIB_ABSENT = 0,
    MUSICLIB_FOUND = 1,
    MUSICLIB_LOADED = 2,
    MUSICLIB_PLAYING = 3,
};

void MusicLibLoad();
void MusicLibUnload();
// An instance number, 0 when no music could start.
uint32_t MusicLibStart(const int32_t params[6]);
void MusicLibStop(uint32_t instance);
bool MusicLibGetFormat(uint32_t instance, SndWaveFormat* format);
uint32_t MusicLibGetData(uint32_t instance, void* buffer, uint32_t bytes);
int32_t MusicLibGetVolume(uint32_t instance);

// A generator with the library's eight operations, for tests; null removes it.
// Only tests install their own. No record is installed by default.
struct MusicLibProcs {
    bool (*initialize)();
    void (*destroy)();
    bool (*start)(const int32_t params[6]);
    void (*stop)();
    bool (*getFormat)(SndWaveFormat* format);
    uint32_t (*getData)(void* buffer, uint32_t bytes);
    int32_t (*getVolume)(uint32_t instance);
};
void MusicLibSetFakeForTest(const MusicLibProcs* procs);
