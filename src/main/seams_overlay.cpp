/*
 * Connects the map's overlays to the renderer through a table of functions. The map side holds
 * materials, models and geosets as plain integers; the functions here turn them back into handles,
 * call the renderer and return new handles as integers. Models are created with a single geoset
 * and material, which is why later changes address index 0. InstallOverlayServices hands the table
 * to the map layer and ResetOverlayServices takes it away.
 */
#include "main/seams_overlay.h"

#include "base/rtl/handle.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "gr/xform.h"
#include "map/mapoverlay.h"
#include "map/mapquery.h"

namespace {

// Handles cross this seam as integers with the same bits, so 0 stands for a null handle in both
// directions. The cast takes no reference; ownership is as it was.
HANDLE OverlaySeamHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
HGrModel OverlaySeamModel(uintptr_t h) {
    return static_cast<HGrModel>(OverlaySeamHandle(h));
}

uintptr_t OverlaySeamMaterial(uint32_t layers, const uintptr_t* textures,
                              const uint32_t* stageFlags, const uint32_t* ops,
                              const int32_t* coordSets) {
    HGrTexture t[8];
    int32_t generated[8];
    // The local arrays hold eight entries, so the count is checked before anything is written to
    // them. With 0 or 9 layers the caller gets 0 and no material.
    if (!layers || layers > 8)
        return 0;
    for (uint32_t i = 0; i < layers; ++i) {
        t[i] = static_cast<HGrTexture>(OverlaySeamHandle(textures[i]));
        generated[i] = -1; // the geosets carry positions only
    }
    return reinterpret_cast<uintptr_t>(
        GrMaterialCreate(layers, t, ops, stageFlags, generated, coordSets, 64, 4));
}
uintptr_t OverlaySeamModelCreate(uintptr_t geoset, uintptr_t material) {
    HANDLE g = OverlaySeamHandle(geoset);
    HGrMaterial m = static_cast<HGrMaterial>(OverlaySeamHandle(material));
    return reinterpret_cast<uintptr_t>(GrModelCreate(1, &g, &m, nullptr, nullptr));
}
void OverlaySeamSetMaterial(uintptr_t model, uintptr_t material) {
    GrModelSetMaterial(OverlaySeamModel(model), 0,
                       static_cast<HGrMaterial>(OverlaySeamHandle(material)));
}
void OverlaySeamColor(uintptr_t model, uint32_t color) {
    GrModelSetSubmodelColor(OverlaySeamModel(model), 0, &color);
}
// Only the fourth column of the rows is used, as a translation: last elements 10, 20 and -5 move
// the model to (10, 20, -5), whatever the other nine values are. The push and pop keep the
// renderer's current world transform as it was for other drawing.
void OverlaySeamWorld(uintptr_t model, const float rows[3][4]) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{rows[0][3], rows[1][3], rows[2][3]});
    GrModelSetWorldTransform(OverlaySeamModel(model), 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}
void OverlaySeamTexture(uintptr_t model, uint32_t slot, const MapOverlayTexture& t) {
    // The rows turn the texture to the overlay's direction. Direction (0, 1) gives the identity,
    // (1, 0) a quarter turn with rows (0, -1) and (1, 0). The direction should have unit length,
    // since any other length also scales the texture.
    const float row0[4] = {t.direction.y, -t.direction.x, 0, 0};
    const float row1[4] = {t.direction.x, t.direction.y, 0, 0};
    const float row2[4] = {0, 0, 1, 0};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, Coord3f{t.scale.x, t.scale.y, 1},
                           Coord3f{0.5f, 0.5f, 0});
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-t.centre.x, -t.centre.y, 0});
    GrModelSetTextureTransform(OverlaySeamModel(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}
uintptr_t OverlaySeamDuplicate(uintptr_t h) {
    return reinterpret_cast<uintptr_t>(HandleDuplicate(OverlaySeamHandle(h)));
}
void OverlaySeamClose(uintptr_t h) {
    HandleClose(OverlaySeamHandle(h));
}
bool OverlaySeamPropGeometry(const AgentPoint& point, float radius, uintptr_t* geoset,
                             uint32_t* key, bool* changed) {
    return MapQueryPropGeometry(point, radius, geoset, key, changed);
}

// Static storage keeps the address valid for as long as the map layer may hold it.
MapOverlayGrServices s_overlaySeam;

} // namespace

void InstallOverlayServices() {
    s_overlaySeam = {
        .materialCreate = OverlaySeamMaterial,
        .modelCreate = OverlaySeamModelCreate,
        .modelSetMaterial = OverlaySeamSetMaterial,
        .modelSetColor = OverlaySeamColor,
        .modelSetWorldTransform = OverlaySeamWorld,
        .modelSetTextureTransform = OverlaySeamTexture,
        .duplicate = OverlaySeamDuplicate,
        .close = OverlaySeamClose,
        .propGeometry = OverlaySeamPropGeometry,
    };
    MapOverlaySetGrServices(&s_overlaySeam);
}
// Only the map layer's pointer is cleared; the table keeps its entries, and installing again fills
// in the same ones.
void ResetOverlayServices() {
    MapOverlaySetGrServices(nullptr);
}
