#include "main/seams_map.h"

#include "base/rtl/handle.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "map/maprender.h"

#include <vector>

namespace {

HANDLE MapSeamHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t MapSeamWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

// The renderer's calls take arrays of model handles; the map keeps them as words.
std::vector<HGrModel> MapSeamModels(uint32_t count, const uintptr_t* models) {
    std::vector<HGrModel> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<HGrModel>(MapSeamHandle(models[i]));
    return out;
}

void MapSeamViewPush() {
    GrTransformPush(GR_TRANSFORM_VIEW);
}
void MapSeamViewPop() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}
void MapSeamLookAt(const Coord3f& eye, const Coord3f& target, const Coord3f& up) {
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
}
void MapSeamCentreRay(Coord3f* origin, Coord3f* direction) {
    *origin = GrTransformScreenToWorld(0, 0, false);
    *direction = GrTransformScreenToRay(0, 0);
}
void MapSeamOccluders(uint32_t count, const Coord3f* corners) {
    IGrTransformAddOccluders(count, corners);
}
void MapSeamBind(uint32_t count, const uintptr_t* models) {
    const std::vector<HGrModel> m = MapSeamModels(count, models);
    GrModelSetTransformRefs(count, m.data());
}
void MapSeamLightZone(uint32_t count, const uintptr_t* models) {
    const std::vector<HGrModel> m = MapSeamModels(count, models);
    GrModelSetActiveLightZone(count, m.data());
}
void MapSeamRenderTarget(uintptr_t texture) {
    GrDeviceSetRenderTarget(nullptr, static_cast<HGrTexture>(MapSeamHandle(texture)), true);
}
void MapSeamClear(uint32_t flags, uint32_t colour) {
    GrDeviceClear(nullptr, flags, &colour);
}
void MapSeamRender(uint32_t count, const uintptr_t* models) {
    const std::vector<HGrModel> m = MapSeamModels(count, models);
    GrDeviceRenderModels(nullptr, count, m.data(), 0);
}
void MapSeamFlush() {
    GrDeviceFlush(nullptr);
}
uintptr_t MapSeamTexture565(uint32_t width, uint32_t height, const uint16_t* texels) {
    // The renderer takes only powers of two of 4 and above.
    if (width < 4 || height < 4 || (width & (width - 1)) || (height & (height - 1)))
        return 0;
    uint8_t* level = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(texels));
    return MapSeamWord(GrTextureCreate(&level, GR_FORMAT_RGB565, Coord2u{width, height}, 1, 0));
}
uintptr_t MapSeamDebugModel(uint32_t vertexCount, const Coord3f* positions, uint32_t indexCount,
                            const uint16_t* indices, uint32_t colour) {
    HGrGeoset geoset =
        GrGeosetCreate(vertexCount, GR_FVF_POSITION, positions, indexCount, indices, 0);
    HGrMaterial material = GrMaterialCreateSolidColor(&colour);
    HGrModel model = nullptr;
    if (geoset && material) {
        HANDLE g = geoset;
        model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    }
    if (model) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    if (geoset)
        HandleClose(geoset);
    if (material)
        HandleClose(material);
    return MapSeamWord(model);
}
void MapSeamClose(uintptr_t handle) {
    HandleClose(MapSeamHandle(handle));
}
// Without a device there is nothing to show; the renderer would stop on the missing device.
void MapSeamPresent() {
    if (GrDeviceIsCreated())
        GrDevicePresent(nullptr);
}

constexpr MapGrProcs s_mapSeam = {
    MapSeamViewPush, MapSeamViewPop,    MapSeamLookAt,       MapSeamCentreRay, MapSeamOccluders,
    MapSeamBind,     MapSeamLightZone,  MapSeamRenderTarget, MapSeamClear,     MapSeamRender,
    MapSeamFlush,    MapSeamTexture565, MapSeamDebugModel,   MapSeamClose,     MapSeamPresent,
};

} // namespace

const MapGrProcs* MapSeamRenderer() {
    return &s_mapSeam;
}

void InstallMapRenderer() {
    MapGrInstall(&s_mapSeam);
}
void ResetMapRenderer() {
    MapGrInstall(nullptr);
}
