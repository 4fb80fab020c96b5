/*
 * Hands the start and stop of fireworks on to the current map's environment; with no current map,
 * or a map without environment, nothing happens.
 */
#include "engine/map/environment/env.h"
#include "engine/map/map.h"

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
