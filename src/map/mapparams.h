// The map's parameters (rectangle, flags with the map version, identity) and the mission start
// data (start points by type and the preview camera), with their chunk payloads.
#pragma once

#include "map/mapdata.h"

constexpr uint32_t MAP_PARAMS_SIGNATURE = 0x5943EEEF;
constexpr uint32_t MAP_PARAMS_FORMAT = 2;
constexpr uint32_t MAP_PARAMS_BYTES = 41;
constexpr uint32_t MAP_MISSION_SIGNATURE = 0x40010020;
constexpr uint32_t MAP_MISSION_FORMAT = 10;
constexpr uint32_t MAP_FLAG_VERSION3 = 0x20;

void MapParamsInit(MapParams* params, MapDims dims);
bool MapParamsLoad(MapParams* params, const char16_t* name, uint32_t bytes, const void* data);
void MapParamsFinish(const MapParams* params);
void MapParamsClose();
uint32_t MapParamsVersion(const MapParams* params);

// The map's call into the model layer, installed by the assembly: the model material mode that
// map versions choose. The last mode asked for is kept, so that an installation gets it at once.
// The null applies nothing and logs once; null puts it back.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default is
// `MAP_NULL_MODEL` in `mapparams.cpp`.
struct MapModelProcs {
    void (*setMaterialMode)(uint32_t mode);
    // High detail on: models at their finest level of detail and no impostors; off releases
    // both. Called only when the preference changes, so ons and offs pair up.
    void (*setHighDetail)(bool on);
};
void MapModelInstall(const MapModelProcs* procs);
void MapModelSetHighDetail(bool on);
uint32_t MapParamsGetMaterialMode();

void MapMissionInit(MapMission* mission);
bool MapMissionLoad(MapMission* mission, uint32_t bytes, const void* data);
