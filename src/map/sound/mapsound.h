// Ambient sound emitters of a map: points with three radii and up to two sounds, mixed by the
// listener's distance into two mixers that play at most four sounds each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MAP_SOUND_SIGNATURE = 0x6d736e64;
constexpr uint32_t MAP_SOUND_VERSION = 2;
constexpr uint32_t MAP_SOUND_MAX_PLAYING = 4;

// The sound system's calls the mixers make, installed by the assembly. The null fails every
// start and logs once (nothing plays, so nothing is stopped or closed); null puts it back.
// Installed by the assembly (`main/seams_world.cpp`); tests install their own. The default is
// `NULL_SERVICES` in `mapsound.cpp`.
struct MapSoundServices {
    uintptr_t (*play)(const std::u16string& name, uint32_t flags); // 0 when it cannot start
    void (*stop)(uintptr_t handle, uint32_t fadeMs);               // and releases it
    void (*setVolume)(uintptr_t handle, float volume);
    void (*close)(uintptr_t handle);
    // Places and orients the 3-D listener, then runs the sound system's frame update.
    void (*placeListener)(const float position[3], const float direction[3]);
    // Fades out every playing sound, the map's and everyone else's, over fadeMs.
    void (*stopAll)(uint32_t fadeMs);
};
void MapSoundInstall(const MapSoundServices* services);
void MapSoundPlaceListener(const float position[3], const float direction[3]);
// The installed calls, for the map's other sound makers (the fireworks).
const MapSoundServices& MapSoundProcs();

struct MapSoundEmitter {
    std::u16string first, second;
    float x, y;
    float inner2, mid2, outer2;
};

struct MapSoundEntry {
    bool failed;
    uint32_t stamp;
    int32_t key;
    std::u16string name;
    uintptr_t handle;
    float weight;
};

struct MapSoundMixer {
    bool enabled = true;
    uint32_t counter = 0;
    std::vector<MapSoundEntry> entries;
};

struct MapSound {
    std::u16string defaultFirst, defaultSecond;
    std::vector<MapSoundEmitter> emitters;
    MapSoundMixer mixers[2];
};

MapSound* MapSoundCreate();
// Null when malformed. Emitters without a fade band (inner not below outer), with a zero inner
// radius or a mid radius outside [inner, outer] are left out.
MapSound* MapSoundLoad(uint32_t bytes, const void* data, const char16_t* deps);
void MapSoundDestroy(MapSound* sound);
void MapSoundSetEnabled(MapSound* sound, bool second, bool first);
void MapSoundUpdate(MapSound* sound, float x, float y);
