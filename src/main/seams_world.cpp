#include "main/seams_world.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "map/sound/mapsound.h"
#include "sound/snd.h"
#include "sound/sndenv.h"
#include "agentview/avmusic.h"
#include "game/svc/svcworld.h"

#include <cmath>
#include <string>

namespace seamsworld {

// ---- The client services ----

// The server checks the path data of the loaded map; without a map there is nothing to be out
// of step with. The map's own query needs a map.
uint32_t WorldPathInSync() {
    return !MapIsCreated() || MapPathIsInSync() ? 1 : 0;
}

// Six asset references of two words each, the file id first: four particle textures, the sky
// texture and the sound. A zero id names no file.
constexpr uint32_t WORLD_FIREWORKS_REFS = 6;
std::u16string WorldFileName(uint32_t fileId) {
    if (!fileId)
        return {};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return std::u16string(path);
}
void WorldStartFireworks(const uint32_t refs[12], uint32_t action) {
    std::u16string names[WORLD_FIREWORKS_REFS];
    for (uint32_t i = 0; i < WORLD_FIREWORKS_REFS; ++i)
        names[i] = WorldFileName(refs[2 * i]);
    MapEnvStartFireworks(names, names[4], names[5], action);
}

constexpr SvcWorldProcs s_svcWorld = {
    .mapPathIsEmpty = WorldPathInSync,
    .mapIsCreated = MapIsCreated,
    .mapEnvFade = MapEnvFade,
    .mapEnvStartFireworks = WorldStartFireworks,
    .mapEnvStopFireworks = MapEnvStopFireworks,
    .avSoundTileType = AvMusicPlayTheme,
};

// ---- The sound system and the map ----

// The map's ray test needs a map; without one nothing is occluded.
bool WorldLineOfSight(const SndVec3& from, const SndVec3& to, uint32_t flags, float* value) {
    *value = 1.0f;
    if (!MapIsCreated())
        return false;
    return MapQueryLineOfSight(Coord3f{from.x, from.y, from.z}, Coord3f{to.x, to.y, to.z}, flags,
                               value, 0.0f);
}
constexpr SndMapProcs s_sndMap = {.isCreated = MapIsCreated, .lineOfSight = WorldLineOfSight};

HSound WorldSound(uintptr_t handle) {
    return reinterpret_cast<HSound>(handle);
}
uintptr_t WorldSoundPlay(const std::u16string& name, uint32_t flags) {
    if (name.empty())
        return 0;
    return reinterpret_cast<uintptr_t>(SndPlay(name.c_str(), flags));
}
void WorldSoundStop(uintptr_t handle, uint32_t fadeMs) {
    if (!handle)
        return;
    SndStop(WorldSound(handle), fadeMs);
    HandleClose(WorldSound(handle));
}
// The weights come from the map's emitter radii: a file with equal or crossed radii gives
// weights outside 0..1 or none at all, which the sound system must not see.
void WorldSoundVolume(uintptr_t handle, float volume) {
    if (!handle)
        return;
    if (!(volume >= SND_MIN_VOLUME))
        volume = SND_MIN_VOLUME;
    if (volume > 1.0f)
        volume = 1.0f;
    SndSetHandleVolume(WorldSound(handle), volume);
}
void WorldSoundClose(uintptr_t handle) {
    if (handle)
        HandleClose(WorldSound(handle));
}
// The UI root runs the sound system's frame update once per frame; the map only places the
// listener.
void WorldSoundListener(const float position[3], const float direction[3]) {
    SndSetListener(SndVec3{position[0], position[1], position[2]},
                   SndVec3{direction[0], direction[1], direction[2]});
}
constexpr MapSoundServices s_mapSound = {.play = WorldSoundPlay,
                                         .stop = WorldSoundStop,
                                         .setVolume = WorldSoundVolume,
                                         .close = WorldSoundClose,
                                         .placeListener = WorldSoundListener,
                                         .stopAll = SndStopAll};

} // namespace seamsworld
using namespace seamsworld;

void InstallSvcWorldServices() {
    SvcWorldInstall(&s_svcWorld);
}
void ResetSvcWorldServices() {
    SvcWorldInstall(nullptr);
}
const SvcWorldProcs* MainSvcWorld() {
    return &s_svcWorld;
}

void InstallSoundMapServices() {
    SndMapInstall(&s_sndMap);
    MapSoundInstall(&s_mapSound);
}
void ResetSoundMapServices() {
    MapSoundInstall(nullptr);
    SndMapInstall(nullptr);
}
const SndMapProcs* MainSndMap() {
    return &s_sndMap;
}
const MapSoundServices* MainMapSound() {
    return &s_mapSound;
}
