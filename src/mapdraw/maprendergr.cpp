/*
 * Connects the map's drawing to the renderer through a table of plain functions, so callers hold
 * models and textures as integer words and need no renderer handle types. Each function turns its
 * words back into handles, makes the renderer call and keeps no state of its own; the view, render
 * target and device belong to the renderer. A pass that looks from elsewhere pushes the view, sets
 * its look-at, draws and pops, in that order, or the camera's view is lost. Textures and debug
 * models created here belong to the caller, who gives them back through the table's close entry.
 */
#include "mapdraw/maprender.h"

#include "base/rtl/handle.h"
#include "gr/devframe.h"
#include "gr/geoset.h"
#include "gr/grdevice.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "img/imgfmt.h"

#include <vector>

namespace {

HANDLE MapRenderGrHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
// A null handle becomes 0, so callers of the creating functions can test the word for failure.
uintptr_t MapRenderGrWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

// The renderer's calls take arrays of model handles; the map keeps them as words.
std::vector<HGrModel> MapRenderGrModels(uint32_t count, const uintptr_t* models) {
    std::vector<HGrModel> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<HGrModel>(MapRenderGrHandle(models[i]));
    return out;
}

void MapRenderGrViewPush() {
    GrTransformPush(GR_TRANSFORM_VIEW);
}
void MapRenderGrViewPop() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}
// Sets the view: the renderer's look-at multiplies onto the current view, which after a push is
// still the camera's, so the passes that look from elsewhere (the mirror, the sky) start afresh.
void MapRenderGrLookAt(const Coord3f& eye, const Coord3f& target, const Coord3f& up) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
}
void MapRenderGrCentreRay(Coord3f* origin, Coord3f* direction) {
    *origin = GrTransformScreenToWorld(0, 0, false);
    *direction = GrTransformScreenToRay(0, 0);
}
void MapRenderGrOccluders(uint32_t count, const Coord3f* corners) {
    IGrTransformAddOccluders(count, corners);
}
void MapRenderGrBind(uint32_t count, const uintptr_t* models) {
    const std::vector<HGrModel> m = MapRenderGrModels(count, models);
    GrModelSetTransformRefs(count, m.data());
}
void MapRenderGrLightZone(uint32_t count, const uintptr_t* models) {
    const std::vector<HGrModel> m = MapRenderGrModels(count, models);
    GrModelSetActiveLightZone(count, m.data());
}
// A word of 0 turns into a null texture handle.
void MapRenderGrRenderTarget(uintptr_t texture) {
    GrDeviceSetRenderTarget(nullptr, static_cast<HGrTexture>(MapRenderGrHandle(texture)), true);
}
void MapRenderGrClear(uint32_t flags, uint32_t colour) {
    GrDeviceClear(nullptr, flags, &colour);
}
void MapRenderGrRender(uint32_t count, const uintptr_t* models) {
    const std::vector<HGrModel> m = MapRenderGrModels(count, models);
    GrDeviceRenderModels(nullptr, count, m.data(), 0);
}
void MapRenderGrFlush() {
    GrDeviceFlush(nullptr);
}
// Returns 0 for a refused size. A width of 12 fails since 12 & 11 is 8, while 8 passes since 8 & 7
// is 0; a size of 0 would pass the mask test but is stopped by the lower bound.
uintptr_t MapRenderGrTexture565(uint32_t width, uint32_t height, const uint16_t* texels) {
    // The renderer takes only powers of two of 4 and above.
    if (width < 4 || height < 4 || (width & (width - 1)) || (height & (height - 1)))
        return 0;
    // The creation call takes an array of level pointers; with a single level, the address of this
    // one pointer serves as the array.
    uint8_t* level = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(texels));
    return MapRenderGrWord(GrTextureCreate(&level, GR_FORMAT_RGB565, Coord2u{width, height}, 1, 0));
}
uintptr_t MapRenderGrDebugModel(uint32_t vertexCount, const Coord3f* positions, uint32_t indexCount,
                                const uint16_t* indices, uint32_t colour) {
    HGrGeoset geoset =
        GrGeosetCreate(vertexCount, GR_FVF_POSITION, positions, indexCount, indices, 0);
    HGrMaterial material = GrMaterialCreateSolidColor(&colour);
    HGrModel model = nullptr;
    if (geoset && material) {
        // A pointer to the derived handle type does not convert to a pointer to HANDLE, so the
        // geoset goes through a variable of the base type.
        HANDLE g = geoset;
        model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    }
    if (model) {
        // The model takes its placement from the current world transform. Identity leaves the
        // positions as world coordinates, so a corner at x = 10 stays at 10, and the pop restores
        // the caller's transform.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // Both handles are closed whether or not the model was made, which also covers one creation
    // failing alone; a finished model stays usable without them.
    if (geoset)
        HandleClose(geoset);
    if (material)
        HandleClose(material);
    return MapRenderGrWord(model);
}
void MapRenderGrClose(uintptr_t handle) {
    HandleClose(MapRenderGrHandle(handle));
}
// Without a device there is nothing to show; the renderer would stop on the missing device.
void MapRenderGrPresent() {
    if (GrDeviceIsCreated())
        GrDevicePresent(nullptr);
}

constexpr MapGrProcs s_mapRenderGr = {
    .viewPush = MapRenderGrViewPush,
    .viewPop = MapRenderGrViewPop,
    .viewLookAt = MapRenderGrLookAt,
    .screenCentreRay = MapRenderGrCentreRay,
    .setOccluders = MapRenderGrOccluders,
    .bindView = MapRenderGrBind,
    .setActiveLightZone = MapRenderGrLightZone,
    .setRenderTarget = MapRenderGrRenderTarget,
    .clear = MapRenderGrClear,
    .renderModels = MapRenderGrRender,
    .flush = MapRenderGrFlush,
    .textureCreate565 = MapRenderGrTexture565,
    .debugModelCreate = MapRenderGrDebugModel,
    .close = MapRenderGrClose,
    .present = MapRenderGrPresent,
};

} // namespace

const MapGrProcs& MapGrRenderer() {
    return s_mapRenderGr;
}
