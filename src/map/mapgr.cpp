/*
 * Holds the record of renderer services through which map code makes materials and programs, with
 * a null record as the default. Callers go through MapGr() and need no null test, since the
 * default fills every slot shown here: it returns 0 or false for whatever is asked of it.
 */
#include "map/mapgr.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

#include <atomic>

namespace {

std::atomic<bool> s_mapGrMissLogged;

// Shared by the null calls that would have made or validated something, so a missing renderer
// costs one log line however many materials are asked for.
void MapGrMiss() {
    if (UpcallFirstMiss(&s_mapGrMissLogged))
        LogMissingService("Map: no renderer installed for the scene objects");
}

uintptr_t MapGrNullLayers(const MapGrLayers&) {
    MapGrMiss();
    return 0;
}
bool MapGrNullValidate(uintptr_t) {
    MapGrMiss();
    return false;
}
void MapGrNullClose(uintptr_t) {}
// Without a renderer there is no device: no capability, every material refused.
uint32_t MapGrNullCaps() {
    return 0;
}
uintptr_t MapGrNullProgram(const MapGrProgram&) {
    MapGrMiss();
    return 0;
}
uintptr_t MapGrNullPrograms(const MapGrPrograms&) {
    MapGrMiss();
    return 0;
}
uintptr_t MapGrNullFromData(uint32_t, const void*, uint32_t, const uintptr_t*, uint32_t) {
    MapGrMiss();
    return 0;
}
// Silent, like close and the capability query.
void MapGrNullConstant(const char*, const float[4]) {}

constexpr MapGrServices MAP_GR_NULL = {
    .materialLayers = MapGrNullLayers,
    .materialValidate = MapGrNullValidate,
    .close = MapGrNullClose,
    .deviceCaps = MapGrNullCaps,
    .programCreate = MapGrNullProgram,
    .materialPrograms = MapGrNullPrograms,
    .materialFromData = MapGrNullFromData,
    .setShaderConstant = MapGrNullConstant,
};
constinit CUpcall<MapGrServices> s_mapGr(&MAP_GR_NULL);

} // namespace

void MapGrInstall(const MapGrServices* services) {
    s_mapGr.Install(services);
}

const MapGrServices& MapGr() {
    return s_mapGr.Get();
}
