#include "map/mapgr.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

#include <atomic>

namespace {

std::atomic<bool> s_mapGrMissLogged;

void MapGrMiss() {
    if (UpcallFirstMiss(&s_mapGrMissLogged))
        LogMissingService("Map: no renderer installed for the scene objects");
}

uintptr_t MapGrNullFromFile(const std::u16string&) {
    MapGrMiss();
    return 0;
}
uintptr_t MapGrNullLayers(const MapGrLayers&) {
    MapGrMiss();
    return 0;
}
uintptr_t MapGrNullStages(const MapGrStages&) {
    MapGrMiss();
    return 0;
}
bool MapGrNullValidate(uintptr_t) {
    MapGrMiss();
    return false;
}
uintptr_t MapGrNullGeoset(uint32_t, uint32_t, const void*, uint32_t, const uint16_t*) {
    MapGrMiss();
    return 0;
}
uintptr_t MapGrNullModel(uint32_t, const uintptr_t*, const uintptr_t*) {
    MapGrMiss();
    return 0;
}
void MapGrNullLayer(uintptr_t, uint32_t) {}
void MapGrNullWorld(uintptr_t, float, const Coord3f&) {}
void MapGrNullTexture(uintptr_t, uint32_t, const float[2], const float[2]) {}
void MapGrNullSubmodelColor(uintptr_t, uint32_t, uint32_t) {}
void MapGrNullClose(uintptr_t) {}
uintptr_t MapGrNullSolid(uint32_t) {
    MapGrMiss();
    return 0;
}
void MapGrNullColor(uintptr_t, uint32_t) {}
void MapGrNullMaterialAll(uintptr_t, uintptr_t) {}
uintptr_t MapGrNullAlphaTexture(uint32_t, uint32_t, const uint32_t*) {
    MapGrMiss();
    return 0;
}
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
void MapGrNullConstant(const char*, const float[4]) {}
bool MapGrNullImageLoad(const std::u16string&, MapGrImage*) {
    MapGrMiss();
    return false;
}
bool MapGrNullImageConvert(const MapGrImage&, uint32_t, MapGrImage*) {
    MapGrMiss();
    return false;
}
uintptr_t MapGrNullTextureFromImage(const MapGrImage&, uint32_t) {
    MapGrMiss();
    return 0;
}
void MapGrNullImageFree(const MapGrImage&) {}
uintptr_t MapGrNullHandleDuplicate(uintptr_t) {
    MapGrMiss();
    return 0;
}

constexpr MapGrServices MAP_GR_NULL = {
    .textureFromFile = MapGrNullFromFile,
    .materialLayers = MapGrNullLayers,
    .materialStages = MapGrNullStages,
    .materialValidate = MapGrNullValidate,
    .geosetCreate = MapGrNullGeoset,
    .modelCreate = MapGrNullModel,
    .modelSetLayer = MapGrNullLayer,
    .modelSetWorld = MapGrNullWorld,
    .modelSetTexture = MapGrNullTexture,
    .modelSetSubmodelColor = MapGrNullSubmodelColor,
    .close = MapGrNullClose,
    .textureSolid = MapGrNullSolid,
    .modelSetColor = MapGrNullColor,
    .modelSetMaterialAll = MapGrNullMaterialAll,
    .alphaTextureCreate = MapGrNullAlphaTexture,
    .deviceCaps = MapGrNullCaps,
    .programCreate = MapGrNullProgram,
    .materialPrograms = MapGrNullPrograms,
    .materialFromData = MapGrNullFromData,
    .setShaderConstant = MapGrNullConstant,
    .imageLoad = MapGrNullImageLoad,
    .imageConvert = MapGrNullImageConvert,
    .textureFromImage = MapGrNullTextureFromImage,
    .imageFree = MapGrNullImageFree,
    .duplicate = MapGrNullHandleDuplicate,
};
constinit CUpcall<MapGrServices> s_mapGr(&MAP_GR_NULL);

} // namespace

void MapGrInstall(const MapGrServices* services) {
    s_mapGr.Install(services);
}

const MapGrServices& MapGr() {
    return s_mapGr.Get();
}
