/*
 * Adapts renderer, model and frame-system calls to one table of function pointers, which the model
 * view control uses without calling those layers directly. Calls whose signature already fits go
 * into the table as they are; the rest pass through small wrappers that drop an argument, turn a
 * colour value into a pointer or choose between two calls. Device wrappers ask the event layer for
 * the current device on each call, so no handle is cached here and no state is kept between calls.
 */
#include "main/modelview.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "controls/ctlmodelview.h"
#include "event/frame/eventgr.h"
#include "event/frame/frameimagelist.h"
#include "gr/devframe.h"
#include "gr/light.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/xform.h"
#include "model/mdlmodel.h"
#include "main/seams_framegr.h"
#include "ui/root/uiart.h"

namespace {

// The unnamed third argument is accepted to fit the table's signature and dropped.
HANDLE MvModelCreate(const char16_t* fileName, const Coord3f& position, uint32_t) {
    return ModelCreateFromFile(fileName, position);
}
void MvModelPlaySequence(HANDLE model, uint32_t sequenceId, uint32_t modeFlags) {
    ModelPlaySequence(model, sequenceId, modeFlags);
}
void MvModelPrepareRender(HANDLE model, float seconds, CArray<HANDLE>* list, uint32_t flags) {
    ModelPrepareRender(model, seconds, list, flags);
}
HANDLE MvLightZoneCreate(uint32_t lightCount) {
    return GrLightZoneCreate(lightCount);
}
// The renderer takes the colour by address, so it gets the address of the by-value parameter,
// which is valid only until this call returns.
HANDLE MvLightCreateInZone(HANDLE zone, uint32_t color, float intensity) {
    return GrLightCreateInZone(zone, 0, &color, intensity);
}
void MvLightSetSecondColor(HANDLE light, uint32_t color, float intensity) {
    GrLightSetSecondColor(light, &color, intensity);
}
void MvLightEnable(HANDLE light, bool on) {
    if (on)
        GrLightEnable(light);
    else
        GrLightDisable(light);
}
void MvTransformPop(uint32_t kind, uint32_t count) {
    GrTransformPop(kind, count);
}
// Without a device the clear is skipped silently; the other device wrappers do the same, so a
// caller gets no sign that nothing was drawn.
void MvDeviceClear(uint32_t flags, uint32_t color) {
    if (HANDLE device = EventGrGetDevice())
        GrDeviceClear(device, flags, &color);
}
void MvDevicePushFog() {
    if (HANDLE device = EventGrGetDevice())
        GrDevicePushFog(device);
}
void MvDeviceSetFog(uint32_t color, float start, float end) {
    if (HANDLE device = EventGrGetDevice())
        GrDeviceSetFog(device, &color, start, end);
}
void MvDeviceSetHaze(float start, float end) {
    if (HANDLE device = EventGrGetDevice())
        GrDeviceSetHaze(device, start, end);
}
void MvDeviceRenderModels(uint32_t count, const HANDLE* models, uint32_t flags) {
    if (HANDLE device = EventGrGetDevice())
        GrDeviceRenderModels(device, count, models, flags);
}
void MvDevicePopFog() {
    if (HANDLE device = EventGrGetDevice())
        GrDevicePopFog(device);
}
// Returns null when the list yields no image or no quad can be made.
HANDLE MvImageModel(HANDLE imageList, uint32_t index, Coord2f size) {
    Coord2f uvSize{0, 0}, uvPos{0, 0};
    HANDLE material = IFrameImageListGetImage(imageList, index, &uvSize, &uvPos);
    if (!material)
        return nullptr;
    // The position goes before the size here, the reverse of the order in which the image lookup
    // fills them.
    HANDLE quad = UiArtMakeQuad(size, 1, &uvPos, &uvSize);
    HANDLE model = quad ? GrModelCreate(1, &quad, &material, nullptr, nullptr) : nullptr;
    // Both local handles are closed even when no model was made, so only the model's handle leaves
    // the function.
    if (quad)
        HandleClose(quad);
    HandleClose(material);
    return model;
}
// Designated initializers must follow the struct's declaration order, so a new entry goes where
// its field is declared.
constexpr CtlModelViewProcs s_mvProcs = {
    .modelCreate = MvModelCreate,
    .modelPlaySequence = MvModelPlaySequence,
    .modelPrepareRender = MvModelPrepareRender,
    .lightZoneCreate = MvLightZoneCreate,
    .lightCreateInZone = MvLightCreateInZone,
    .lightSetDirection = GrLightSetDirection,
    .lightSetSecondColor = MvLightSetSecondColor,
    .lightEnable = MvLightEnable,
    .transformIdentity = GrTransformIdentity,
    .transformPush = GrTransformPush,
    .transformPop = MvTransformPop,
    .transformLookAt = GrTransformLookAt,
    .grModelSetWorldTransform = GrModelSetWorldTransform,
    .grModelSetTransformRefs = GrModelSetTransformRefs,
    .grModelSetLightZone = GrModelSetLightZone,
    .deviceClear = MvDeviceClear,
    .devicePushFog = MvDevicePushFog,
    .deviceSetFog = MvDeviceSetFog,
    .deviceSetHaze = MvDeviceSetHaze,
    .deviceRenderModels = MvDeviceRenderModels,
    .devicePopFog = MvDevicePopFog,
    .frameModelOf = FrameGrSeamModelOf,
    .imageModel = MvImageModel,
};

} // namespace

// The table has static storage, so the pointer stays valid for the whole run and must not be
// freed.
const CtlModelViewProcs* MainModelViewProcs() {
    return &s_mvProcs;
}
