/*
 * Forwards environment requests to the environment of whichever map is current at the time of the
 * call. Without a map or an environment a request is dropped quietly, except for the light
 * parameters, whose absence is logged.
 */
#include "base/rtl/log.h"
#include "map/environment/env.h"
#include "map/environment/envlight.h"
#include "map/map.h"

void MapEnvStartFireworks(const std::u16string textures[4], const std::u16string& skyTexture,
                          const std::u16string& sound, uint32_t mode) {
    MapData* map = MapGetCurrent();
    if (map && map->environment)
        EnvStartFireworks(map->environment, textures, skyTexture, sound, mode);
}

void MapEnvStopFireworks() {
    MapData* map = MapGetCurrent();
    if (map && map->environment)
        EnvStopFireworks(map->environment);
}

// The third argument is ignored; only the two tags reach the environment.
void MapEnvFade(uint32_t tagA, uint32_t tagB, float) {
    MapData* map = MapGetCurrent();
    if (map && map->environment)
        EnvFade(map->environment, tagA, tagB);
}

bool MapEnvGetLightParams(uint32_t type, EnvLightRecord* out) {
    MapData* map = MapGetCurrent();
    // On this path out is left unwritten, so the caller must check the result before reading it.
    if (!map || !map->environment) {
        LogMsg(LOG_ERROR, "Map: light parameters asked for without a map environment");
        return false;
    }
    return EnvGetLightParams(map->environment, type, out);
}

uint32_t MapEnvGetKind() {
    MapData* map = MapGetCurrent();
    return map && map->environment ? EnvGetKind(map->environment) : 0;
}
