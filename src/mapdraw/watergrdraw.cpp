/*
 * Keeps the water's code apart from the renderer: the water calls through the table WaterGr
 * returns, and WaterGrInstall sets which table that is. The null table stands in when there is no
 * renderer. Its creating functions return 0 and report the miss, so the water can run its usual
 * path and simply ends up with nothing to draw.
 */
#include "mapdraw/watergrdraw.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

#include <atomic>

namespace {

// Shared by all the null functions, so the first of them to be called uses up the one message.
std::atomic<bool> s_waterGrMissLogged;

// Logs on the first miss only; a water drawn every frame would otherwise fill the log.
void WaterGrMiss() {
    if (UpcallFirstMiss(&s_waterGrMissLogged))
        LogMissingService("Water: no renderer installed (the water is not drawn)");
}

uint32_t WaterGrNullMetric(uint32_t) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullFromFile(const std::u16string&) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullSolid(uint32_t, uint32_t) {
    WaterGrMiss();
    return 0;
}
// Silent, since it needs a texture and the null table gives out none: the failed creation has been
// reported already. The other empty setters below follow the same reasoning.
void WaterGrNullRefill(uintptr_t, uint32_t) {}
uintptr_t WaterGrNullTexture(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, size_t) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullTarget(uint32_t, uint32_t) {
    WaterGrMiss();
    return 0;
}
// Serves precache, setRenderTarget and close alike, as they share one signature and have nothing
// to do here.
void WaterGrNullHandle(uintptr_t) {}
uintptr_t WaterGrNullProgram(bool, uint32_t, const void*, uint32_t, const char* const*) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullLayers(const MapGrLayers&) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullPasses(const WaterGrPasses&) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullPrograms(const WaterGrProgramPasses&) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullFromData(uint32_t, const void*, uint32_t, const uintptr_t*, uint32_t,
                              const int32_t*) {
    WaterGrMiss();
    return 0;
}
bool WaterGrNullValidate(uintptr_t) {
    WaterGrMiss();
    // Refusing each material matches the real table without a device, where nothing counts as
    // drawable.
    return false;
}
uintptr_t WaterGrNullGeoset(uint32_t, uint32_t, const void*, uint32_t, const uint16_t*) {
    WaterGrMiss();
    return 0;
}
uintptr_t WaterGrNullModel(uintptr_t, uintptr_t) {
    WaterGrMiss();
    return 0;
}
void WaterGrNullLayer(uintptr_t, uint32_t) {}
void WaterGrNullMaterial(uintptr_t, uint32_t, uintptr_t) {}
void WaterGrNullColor(uintptr_t, uint32_t, uint32_t) {}
void WaterGrNullWorld(uintptr_t, const Coord3f&) {}
void WaterGrNullScroll(uintptr_t, uint32_t, const float[2], float) {}
void WaterGrNullRect(uintptr_t, uint32_t, const float[2], const float[2], const float[2]) {}
void WaterGrNullPerturbation(uintptr_t, uint32_t, float) {}
void WaterGrNullProjectionScale(float out[2]) {
    // Factors of 1 leave a value unchanged and can also be divided by.
    out[0] = out[1] = 1;
}
bool WaterGrNullProject(const Coord3f&, float out[2]) {
    // Zeroes the output as well, which the real function does not do on failure, so callers must
    // go by the result and not by the values.
    out[0] = out[1] = 0;
    return false;
}
uint32_t WaterGrNullConstantFind(const char*) {
    return 0;
}
void WaterGrNullConstantSet(uint32_t, const float[4]) {}
void WaterGrNullPlanes(uint32_t, const float*) {}
void WaterGrNullClear(uint32_t, uint32_t) {}
void WaterGrNullRender(uint32_t, const uintptr_t*) {
    WaterGrMiss();
}

// Fills the same entries as the renderer's table, so callers need no null checks. A service added
// to the struct needs a function here too, or its pointer stays null.
constexpr WaterGrServices WATER_GR_NULL = {
    .metric = WaterGrNullMetric,
    .textureFromFile = WaterGrNullFromFile,
    .textureSolid = WaterGrNullSolid,
    .textureRefill = WaterGrNullRefill,
    .textureCreate = WaterGrNullTexture,
    .renderTargetCreate = WaterGrNullTarget,
    .precache = WaterGrNullHandle,
    .programCreate = WaterGrNullProgram,
    .materialLayers = WaterGrNullLayers,
    .materialPasses = WaterGrNullPasses,
    .materialPrograms = WaterGrNullPrograms,
    .materialFromData = WaterGrNullFromData,
    .materialValidate = WaterGrNullValidate,
    .geosetCreate = WaterGrNullGeoset,
    .modelCreate = WaterGrNullModel,
    .modelSetLayer = WaterGrNullLayer,
    .modelSetMaterial = WaterGrNullMaterial,
    .modelSetSubmodelColor = WaterGrNullColor,
    .modelSetWorld = WaterGrNullWorld,
    .modelSetTextureScroll = WaterGrNullScroll,
    .modelSetTextureRect = WaterGrNullRect,
    .modelSetPerturbation = WaterGrNullPerturbation,
    .projectionScale = WaterGrNullProjectionScale,
    .projectPoint = WaterGrNullProject,
    .constantFind = WaterGrNullConstantFind,
    .constantSet = WaterGrNullConstantSet,
    .setRenderTarget = WaterGrNullHandle,
    .setClipPlanes = WaterGrNullPlanes,
    .clear = WaterGrNullClear,
    .renderModels = WaterGrNullRender,
    .close = WaterGrNullHandle,
};
// constinit guarantees initialization at compile time, so the null table is already in place for
// static initializers in other files.
constinit CUpcall<WaterGrServices> s_waterGr(&WATER_GR_NULL);

} // namespace

void WaterGrInstall(const WaterGrServices* services) {
    // Only a pointer is passed on, so the table should have static storage, as the renderer's has.
    s_waterGr.Install(services);
}

// Best fetched anew for each use: a reference kept across an install may still lead to the earlier
// table.
const WaterGrServices& WaterGr() {
    return s_waterGr.Get();
}
