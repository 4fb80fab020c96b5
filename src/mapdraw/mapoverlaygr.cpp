/*
 * Implements the overlay services by casting integer handles to renderer handles and forwarding to
 * the material, model and transform calls. A material and a geoset are joined into a model with a
 * single submodel, and the later colour, material, geoset and world transform calls address that
 * submodel as index 0. World and texture placements are built on the renderer's shared transform
 * stacks, so each push is matched by a pop. Prop surfaces take two steps: a map query finds the
 * prop model and layer under the point, then the prop drawing code supplies the geoset.
 */
#include "mapdraw/mapoverlay.h"

#include "base/rtl/handle.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "gr/xform.h"
#include "map/mapquery.h"
#include "mapdraw/propsdraw.h"

namespace {

HANDLE OverlayGrHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
// The cast is unchecked, so the value must really be a model handle; no reference is added.
HGrModel OverlayGrModel(uintptr_t h) {
    return static_cast<HGrModel>(OverlayGrHandle(h));
}

uintptr_t OverlayGrMaterial(uint32_t layers, const uintptr_t* textures, const uint32_t* stageFlags,
                            const uint32_t* ops, const int32_t* coordSets) {
    HGrTexture t[8];
    int32_t generated[8];
    // The local arrays hold 8 entries, so a larger count would write past them; zero layers or
    // more than 8 give 0, meaning no material.
    if (!layers || layers > 8)
        return 0;
    for (uint32_t i = 0; i < layers; ++i) {
        t[i] = static_cast<HGrTexture>(OverlayGrHandle(textures[i]));
        generated[i] = -1; // the geosets carry positions only
    }
    // The overlay's stage word (7, or 15 with the stage flag) is the renderer's texture
    // operation and its operation word (0x980 or 0x99A) the layer flags: clamped, transformed.
    return reinterpret_cast<uintptr_t>(
        GrMaterialCreate(layers, t, stageFlags, ops, generated, coordSets, 64, 4));
}
uintptr_t OverlayGrModelCreate(uintptr_t geoset, uintptr_t material) {
    HANDLE g = OverlayGrHandle(geoset);
    HGrMaterial m = static_cast<HGrMaterial>(OverlayGrHandle(material));
    return reinterpret_cast<uintptr_t>(GrModelCreate(1, &g, &m, nullptr, nullptr));
}
// A model held by a render queue not yet flushed must keep its submodels: a new one is made.
bool OverlayGrSetGeoset(uintptr_t model, uintptr_t geoset) {
    // The zero tests come first, so the queue test is not reached with a null model.
    if (!model || !geoset || GrModelIsQueued(OverlayGrModel(model)))
        return false;
    GrModelSetGeoset(OverlayGrModel(model), 0, OverlayGrHandle(geoset));
    return true;
}
void OverlayGrSetMaterial(uintptr_t model, uintptr_t material) {
    GrModelSetMaterial(OverlayGrModel(model), 0,
                       static_cast<HGrMaterial>(OverlayGrHandle(material)));
}
void OverlayGrColor(uintptr_t model, uint32_t color) {
    GrModelSetSubmodelColor(OverlayGrModel(model), 0, &color);
}
void OverlayGrWorld(uintptr_t model, const float rows[3][4]) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Only the fourth column of rows is read: the model is moved, and any turn or scale in the
    // other columns is dropped.
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{rows[0][3], rows[1][3], rows[2][3]});
    GrModelSetWorldTransform(OverlayGrModel(model), 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}
void OverlayGrTexture(uintptr_t model, uint32_t slot, const MapOverlayTexture& t) {
    const float row0[4] = {t.direction.y, -t.direction.x, 0, 0};
    const float row1[4] = {t.direction.x, t.direction.y, 0, 0};
    const float row2[4] = {0, 0, 1, 0};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // The steps apply to a point in reverse of the call order: centre, turn, scale, then offset.
    // With centre (100, 200), direction (0, 1) and scale 0.05, the point (110, 200) becomes (10,
    // 0), stays so after the turn, and lands at (1.0, 0.5).
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, Coord3f{t.scale.x, t.scale.y, 1},
                           Coord3f{0.5f, 0.5f, 0});
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-t.centre.x, -t.centre.y, 0});
    GrModelSetTextureTransform(OverlayGrModel(model), slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}
uintptr_t OverlayGrDuplicate(uintptr_t h) {
    return reinterpret_cast<uintptr_t>(HandleDuplicate(OverlayGrHandle(h)));
}
void OverlayGrClose(uintptr_t h) {
    HandleClose(OverlayGrHandle(h));
}
bool OverlayGrPropGeometry(const AgentPoint& point, float radius, uintptr_t* geoset, uint32_t* key,
                           bool* changed) {
    *changed = false;
    uintptr_t model = 0;
    uint32_t layer = 0;
    Coord3f at{};
    // When no prop surface is found, geoset and key stay as they were and changed is already
    // false, so the caller's current geoset remains valid.
    if (!MapQueryPropSurface(point, radius, &model, &layer, &at))
        return false;
    return PropsDrawSurfaceGeoset(model, at, layer, radius, geoset, key, changed);
}

constexpr MapOverlayGrServices s_overlayGrReal = {
    .materialCreate = OverlayGrMaterial,
    .modelCreate = OverlayGrModelCreate,
    .modelSetGeoset = OverlayGrSetGeoset,
    .modelSetMaterial = OverlayGrSetMaterial,
    .modelSetColor = OverlayGrColor,
    .modelSetWorldTransform = OverlayGrWorld,
    .modelSetTextureTransform = OverlayGrTexture,
    .duplicate = OverlayGrDuplicate,
    .close = OverlayGrClose,
    .propGeometry = OverlayGrPropGeometry,
};

} // namespace

const MapOverlayGrServices& MapOverlayRenderer() {
    return s_overlayGrReal;
}
