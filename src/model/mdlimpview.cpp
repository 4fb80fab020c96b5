// Impostor views: the picture of a target set's view rendered into its sheet rect, the quad
// that shows it, and the per-frame choice between the full model, the impostor and a
// crossfade of both.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/devframe.h"
#include "gr/geoset.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "model/mdlblob.h"
#include "model/mdlimpostor_local.h"
#include "model/mdlmodel.h"
#include "model/mdlseq.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by ImpostorFitFrustum and ImpCreateQuad. Both must use the same horizontal eye distance,
// L times this, or the quad's size would no longer match the picture.
constexpr float IMP_COS15 = 0.9659258f;
// Shrinks the sampled rect on each side so that filtering at the quad's edge stays clear of
// neighbouring views. On a 256-texel sheet it is about 1.5 texels.
constexpr float IMP_UV_INSET = 0.006f;

// The view material: the picture blended by its alpha, modulated by the quad's colour (whose
// alpha is the crossfade), read through texture matrix 0 and clamped to its rect.
constexpr ModelBlobLayer s_impViewLayers[1] = {
    {6, 0, 0, 0x2 | 0x10 | 0x20 | 0x40 | 0x80 | 0x400, 0}};
constexpr ModelBlobDesc s_impViewBlob = {1, 1, 0, 0x80, 1, s_impViewLayers};

// Built on the first call and kept in the manager, so the reference stays good for later views.
const CArray<uint8_t>& ImpViewBlob() {
    CArray<uint8_t>& b = ImpMgr().viewBlob;
    if (!b.Count())
        ModelBlobBuild(s_impViewBlob, &b);
    return b;
}

} // namespace

// Moves the eight corners of the bounds into the eye's space, projects them onto the plane at the
// first corner's depth and returns their bounding rect there. A corner twice as deep as that plane
// contributes half its x and y. The world matrix is only borrowed: the push and pop keep the
// caller's.
void ImpostorFitFrustum(float r, float top, float bottom, float L, Rect2f* rect, float* n) {
    Coord3f p[8] = {{-r, -r, -bottom}, {r, -r, -bottom}, {-r, r, -bottom}, {r, r, -bottom},
                    {-r, -r, -top},    {r, -r, -top},    {-r, r, -top},    {r, r, -top}};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformLookAt(GR_TRANSFORM_WORLD, {L * IMP_COS15, 0, -205.4f}, {0, 0, -76.0f},
                      {0, 0, -1.0f});
    GrTransformPoints(GR_TRANSFORM_WORLD, false, 8, p);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    *n = p[0].z;
    *rect = {0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        // Written as a negated comparison so that NaN bounds land here too, as well as a corner
        // level with the eye, which would divide by zero. The zero distance tells ImpCreateQuad to
        // use scale 0.
        if (!(std::fabs(p[i].z) > 1e-6f)) {
            *n = 0;
            *rect = {0, 0, 0, 0};
            return;
        }
        const float x = p[i].x * *n / p[i].z, y = p[i].y * *n / p[i].z;
        // The first corner seeds the rect; starting from zeros would force the origin into it.
        if (!i) {
            *rect = {x, y, x, y};
            continue;
        }
        rect->x0 = std::fmin(rect->x0, x);
        rect->y0 = std::fmin(rect->y0, y);
        rect->x1 = std::fmax(rect->x1, x);
        rect->y1 = std::fmax(rect->y1, y);
    }
}

// Does nothing once the quad exists. After a failure the quad stays null, so the next call tries
// again. The near rect is enlarged by similar triangles to the distance the picture was taken
// from: with L = 1000 and a near distance of 500 the scale is about 1.93, and a half-width of 20
// becomes 38.6.
void ImpCreateQuad(ImpRecord* r) {
    if (r->quad)
        return;
    ImpManager& m = ImpMgr();
    const ImpTargetSet* t = ImpostorGetTargetSet(r->target);
    const ModelSkeleton* s = t->skeleton;
    const MdlBound& b = s->m_bounds[0];
    const float L = s->m_file.impostorDistance;
    float scale = t->nearDistance != 0 ? L * IMP_COS15 / t->nearDistance : 0;
    // An overflowing or NaN scale would put unusable vertices in the geoset; 0 shrinks the quad to
    // a point.
    if (!std::isfinite(scale))
        scale = 0;
    const float x0 = t->nearRect.x0 * scale, x1 = t->nearRect.x1 * scale;
    const float c = -(b.top + b.bottom) / 2;
    const float h = (t->nearRect.y1 * scale - t->nearRect.y0 * scale) / 2;
    // The texture coordinates span the whole 0 to 1 range. ImpostorUpdate narrows them to the
    // current view's rect with the texture matrix, so the geometry needs no rebuild when the view
    // changes.
    const float v[4][5] = {
        {x0, 0, c - h, 1, 1}, {x1, 0, c - h, 0, 1}, {x0, 0, c + h, 1, 0}, {x1, 0, c + h, 0, 0}};
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), v, 6, indices, 0);
    HGrMaterial mtl = m.dummy;
    HGrMaterial temporary = nullptr;
    // Creating the quad needs some material, although ImpostorUpdate replaces it before the quad
    // is shown. Without the shared dummy a white one serves for the creation alone.
    if (!mtl) {
        const uint32_t white = 0xFFFFFFFF;
        mtl = temporary = GrMaterialCreateSolidColor(&white);
    }
    const HANDLE geosets[1] = {geoset};
    r->quad = geoset && mtl ? GrModelCreate(1, geosets, &mtl, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(temporary);
    if (!r->quad) {
        LogMsg(LOG_ERROR, u"Model %s: the renderer refused the impostor quad", s->m_name);
        return;
    }
    // The temporary's handle is closed by now, so it isn't remembered: a later view material could
    // otherwise compare equal to a stale handle and never be set.
    r->material = temporary ? nullptr : mtl;
    r->alpha = 255;
    GrModelSetLayer(r->quad, 3);
    GrModelSetDebugId(r->quad, ExtractArchiveFileId(s->m_name, nullptr) | IMP_DEBUG_ID);
}

// Needs a view that has its texture but no material yet. A temporary model is posed at the set's
// origin and drawn into the view's rect, then the device state is put back and a material made
// over the sheet. On null the caller goes on drawing the full model.
HGrMaterial ImpostorRenderView(ImpTargetSet* set, unsigned k) {
    ImpView& v = set->views[k];
    ASSERTMSG(v.status == IMP_STATUS_READY && v.texture, "status == IMP_STATUS_READY");
    ASSERTMSG(!v.material, "!mtl");
    ImpManager& m = ImpMgr();
    HModel model = ModelCreate(set->geometry->m_name, set->origin,
                               set->kind ? IMP_PICTURE_FLAGS_KIND : IMP_PICTURE_FLAGS, nullptr);
    ModelSetPosition(model, set->origin, set->forward);
    ModelPlaySequence(model, IMP_POSE_SEQUENCE, 2);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, set->nearRect, set->nearDistance);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // The target, 76 above the origin since up is -z, has to agree with ImpostorFitFrustum, whose
    // near rect was fitted for that line of sight.
    GrTransformLookAt(GR_TRANSFORM_VIEW, v.eye,
                      {set->origin.x, set->origin.y, set->origin.z - 76.0f}, {0, 0, -1.0f});
    CArray<HGrModel>& list = m.renderList;
    list.SetCount(0);
    ModelPrepareRender(model, 0, &list, 0);
    // Not fatal: the rect is still cleared and gets its material, so the impostor shows an empty
    // picture.
    if (!list.Count())
        LogMsg(LOG_ERROR, u"Model %s: nothing to draw in an impostor view", set->geometry->m_name);
    GrModelSetTransformRefs(list.Count(), list.Ptr());
    GrDeviceSetRenderTarget(nullptr, v.texture, true);
    GrDevicePushFog(nullptr);
    const uint32_t black = 0;
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    const uint32_t debug = GrDeviceGetDebugMode(nullptr);
    // Mode 1 stays active for the picture; another mode is switched to 0 and restored afterwards,
    // so mode 3 goes to 0 and back to 3.
    if (debug != 1)
        GrDeviceSetDebugMode(nullptr, 0);
    // Set before the clear so that clearing is confined to this view's rect; other views share the
    // sheet.
    GrDeviceSetViewport(nullptr, {v.uv[0], v.uv[1], v.uv[2], v.uv[3]});
    GrDeviceClear(nullptr, 3, &black);
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    if (list.Count()) {
        // With shader materials, a single-pass set gets variant 2 before its only draw, while the
        // others are drawn plain first and then again with the variant on top. Without them both
        // branches draw once.
        if (set->singlePass) {
            if (caps & IMP_CAP_SHADER_MATERIALS)
                ModelAddMaterialVariant(model, 2);
            GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
            GrDeviceFlush(nullptr);
        } else {
            GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
            // The plain pass has to be submitted before the variant changes the model's materials.
            GrDeviceFlush(nullptr);
            if (caps & IMP_CAP_SHADER_MATERIALS) {
                ModelAddMaterialVariant(model, 2);
                GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
                GrDeviceFlush(nullptr);
            }
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceSetViewport(nullptr, {0, 0, 1, 1});
    GrDevicePopFog(nullptr);
    if (debug != 1 && debug != 0)
        GrDeviceSetDebugMode(nullptr, debug);
    ++m.counters[IMP_COUNTER_RENDERS];
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(model);
    const CArray<uint8_t>& blob = ImpViewBlob();
    const int32_t slot0 = 0;
    v.material = GrMaterialCreateFromData(blob.Count(), blob.Ptr(), 1, &v.texture, 1, &slot0, 0);
    if (!v.material)
        LogMsg(LOG_ERROR, "Model: the renderer refused an impostor view's material");
    return v.material;
}

// Returns 1 when the quad has its picture, material and texture matrix for this camera, 0 when
// only the full model can be drawn. It sets *processed to 1 but never clears it, so the caller
// must start it at 0.
int ImpostorUpdate(uint32_t id, const Coord3f& camera, float D2, int32_t clock, uint32_t flags,
                   int* processed) {
    ImpRecord* r = ImpostorGetRecord(id);
    ImpTargetSet* t = ImpostorGetTargetSet(r->target);
    const float dx = r->position.x - camera.x, dy = r->position.y - camera.y,
                dz = r->position.z - camera.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Only the horizontal direction from camera to model picks the view. A camera at (0, -2000)
    // and a model at the origin give (0, 1), view 2.
    const uint32_t k = ImpostorViewIndex(ImpNormalize2(dx, dy));
    ImpView& v = t->views[k];
    const uint32_t status = v.status;
    const bool room = ImpSheetRoomFor(v);
    // Squared distances are compared, and equality counts as far. A view with neither a picture
    // nor room for one isn't wanted, so the model doesn't fade towards something that can't be
    // shown.
    const bool want = d2 >= D2 && (room || status == IMP_STATUS_READY);
    // -1 marks a record not yet updated: it takes its final state at once instead of crossfading
    // on first sight.
    if (r->fade == -1) {
        r->lastClock = clock;
        r->fade = want ? IMP_FADE_FULL : 0;
    }
    // The fade counts clock ticks, 50000 for half a second, and moves up or down by the time
    // passed, clamped at both ends. The 64-bit sum can't overflow. With the flag set lastClock is
    // left alone too, so the next normal frame applies the whole gap.
    if (!(flags & MODEL_RENDER_KEEP_DETAIL)) {
        const int64_t step = ImpClockDiff(clock, r->lastClock);
        int64_t fade = r->fade + (want ? step : -step);
        r->fade = int32_t(fade < 0 ? 0 : fade > IMP_FADE_FULL ? IMP_FADE_FULL : fade);
        r->lastClock = clock;
    }
    if ((flags & MODEL_RENDER_NO_IMPOSTOR_NEAR) && d2 < D2)
        return 0;
    if (!(flags & MODEL_RENDER_KEEP_DETAIL) && (d2 >= D2 || r->fade != 0)) {
        // The first model to use the view at this clock restarts the counts, later ones add to
        // them. This comes before the no-room return so that a view without a texture still
        // registers its demand.
        if (v.lastClock == clock) {
            ++v.uses;
        } else {
            v.lastClock = clock;
            v.highFade = 0;
            v.uses = 1;
        }
        v.highFade = std::max(v.highFade, r->fade);
    }
    *processed = 1;
    if (status == IMP_STATUS_NOT_AVAILABLE && !room)
        return 0;
    ImpCreateQuad(r);
    // Also reached while the model is near with a fade of 0, so the picture is made before it is
    // needed. The texture must come first, as ImpostorRenderView asserts it.
    if (!v.material && v.status == IMP_STATUS_NOT_AVAILABLE && ImpAllocViewTexture(t, k))
        ImpostorRenderView(t, k);
    if (!v.material || !r->quad)
        return 0; // no picture to show: the full model is drawn
    if (r->material != v.material) {
        GrModelSetMaterial(r->quad, 0, v.material);
        r->material = v.material;
    }
    // Maps u to u0 + u * (u1 - u0) and v to (1 - v0) - v * (v1 - v0). For a rect from 0 to 0.125,
    // u runs from 0.006 to 0.119 and v from 0.994 down to 0.881.
    const float u0 = v.uv[0] + IMP_UV_INSET, v0 = v.uv[1] + IMP_UV_INSET,
                u1 = v.uv[2] - IMP_UV_INSET, v1 = v.uv[3] - IMP_UV_INSET;
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {u0, 1 - v0, 0});
    GrTransformScale3(GR_TRANSFORM_TEXTURE, {u1 - u0, -(v1 - v0), 1});
    GrModelSetTextureTransform(r->quad, 0);
    return 1;
}

// Splits the opacity so that both parts add up to it exactly: 255 at a fade of 50000 out of 150000
// gives the quad 85 and the model 170. Returns nonzero once the quad alone is enough.
int ImpostorSetAlpha(uint32_t id, uint8_t opacity, uint8_t* modelOpacity) {
    ImpRecord* r = ImpostorGetRecord(id);
    const uint8_t a = uint8_t(int32_t(float(opacity) * float(r->fade) / float(IMP_FADE_FULL)));
    *modelOpacity = uint8_t(int32_t(opacity) - int32_t(a));
    if (a != r->alpha && r->quad) {
        const uint32_t colour = 0x00FFFFFFu | uint32_t(a) << 24;
        GrModelSetSubmodelColor(r->quad, 0, &colour);
        r->alpha = a;
    }
    return r->fade >= IMP_FADE_FULL;
}

// Overwrites the top world matrix, so the caller must push before and pop after. Only the rotation
// part of A is used; the translation comes from the record.
void ImpostorSetTransform(uint32_t id, const float A[3][4], const Coord2f& d, float scale) {
    ImpRecord* r = ImpostorGetRecord(id);
    float rows[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows[i][j] = A[i][j];
    rows[0][3] = r->position.x;
    rows[1][3] = r->position.y;
    rows[2][3] = r->position.z;
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    // The two roll quaternions are blended by d.y squared, which stays within 0 to 1 for a unit
    // direction: (0.6, 0.8) weighs 0.64. The sign of y turns the tilt round when the camera is on
    // the opposite side.
    ModelQuat q1 = r->roll[0];
    if (d.y > 0)
        q1.y = -q1.y;
    float roll[3][4];
    QuatNlerpToMatrix(r->roll[1], q1, d.y * d.y, roll);
    GrTransformMultiply(GR_TRANSFORM_WORLD, roll[0], roll[1], roll[2]);
    if (scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    ImpCreateQuad(r);
    if (r->quad)
        GrModelSetWorldTransform(r->quad, 0);
}

namespace {

// Flags the colours as dirty only on a real change, so a steady opacity costs nothing per frame.
void ImpApplyOpacity(CModel* m, uint8_t value) {
    if (!(m->m_flags & MODEL_FLAG_BUILT) || value == m->m_opacity)
        return;
    m->m_opacity = value;
    m->m_flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_COLORS_DIRTY;
}

} // namespace

// Returns 1 when the impostor stands in for the model and 0 when the full model is to be drawn.
// During a crossfade it adds the quad to the list and still returns 0, with the model's opacity
// lowered.
int ModelPrepareImpostor(CModel* m, CArray<HGrModel>* list, uint32_t flags) {
    const Coord3f& cam = ModelViewTop().camera;
    const Coord3f& p = m->m_placement.position;
    const Coord2f d = ImpNormalize2(p.x - cam.x, p.y - cam.y);
    int processed = 0;
    const int32_t clock = int32_t(ModelClockGet());
    const int r = ImpostorUpdate(m->m_impostor, cam, m->m_impostorDistSq, clock, flags, &processed);
    const int32_t f = ImpostorGetFade(m->m_impostor);
    // Fully faded back: the model regains the opacity that the crossfade had taken, and the quad
    // is left out even if it is ready.
    if (processed && f == 0) {
        ImpApplyOpacity(m, m->m_targetOpacity);
        return 0;
    }
    if (!r)
        return 0;
    if (!(m->m_flags2 & MODEL_FLAG2_TEXTURES_READY) && !ModelTexturesReady(m))
        return 0;
    // A null list only asks for the answer, but the fade and the view's use counts have already
    // advanced.
    if (!list)
        return 1;
    list->Add(ImpostorGetModel(m->m_impostor));
    GrTransformPush(GR_TRANSFORM_WORLD);
    ImpostorSetTransform(m->m_impostor, ModelViewTop().billboardFull, d, m->m_placement.scale);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // With this flag there is no crossfade: the quad replaces the model outright and neither
    // opacity is touched.
    if (!(flags & MODEL_RENDER_NO_IMPOSTOR_NEAR)) {
        uint8_t o = 0;
        if (!ImpostorSetAlpha(m->m_impostor, m->m_targetOpacity, &o)) {
            ImpApplyOpacity(m, o);
            return 0;
        }
    }
    return 1;
}

// On any refusal the model keeps its zero impostor id and its distance as they were.
void ModelImpostorAttach(CModel* m, uint32_t createFlags) {
    const ModelSkeleton* s = m->m_skel;
    if ((createFlags & MODEL_CREATE_NO_IMPOSTOR) ||
        !(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR))
        return;
    const ModelPlacement& p = m->m_placement;
    m->m_impostor =
        ImpostorCreate(m->m_geom, m->m_skel, p.position, p.forward.x, p.forward.y, p.forward.z,
                       p.up, MODEL_IMPOSTOR_ANGLES, createFlags & IMP_KIND_FLAG);
    if (!m->m_impostor)
        return;
    m->m_flags |= MODEL_FLAG_IMPOSTOR;
    const float L = s->m_file.impostorDistance;
    m->m_impostorDistSq = L * L;
}

void ModelSetImpostorDistance(HModel model, float distance) {
    CModel* m = ModelGet(model);
    if (!(m->m_flags & MODEL_FLAG_BUILT) ||
        !(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR))
        return;
    const float d = distance == 0 ? m->m_skel->m_file.impostorDistance : distance;
    // Keeps the sign while squaring: -20 becomes -400, which no squared distance falls below, so
    // the impostor is wanted at any range. 0 selects the file's own distance.
    m->m_impostorDistSq = d * std::fabs(d);
    if (std::isinf(d)) {
        // Infinity switches the impostor off but keeps its record, so a later finite distance can
        // switch it on again.
        m->m_flags = (m->m_flags & ~MODEL_FLAG_IMPOSTOR) | MODEL_FLAG_CHANGED;
    } else if (m->m_impostor) {
        m->m_flags |= MODEL_FLAG_IMPOSTOR;
    }
}

// Has to follow a change of placement: turning into another octant moves the record to a different
// target set, while m_impostor stays the same.
void ModelImpostorFollow(CModel* m) {
    if (!m->m_impostor)
        return;
    const ModelPlacement& p = m->m_placement;
    ImpostorMove(m->m_impostor, p.position, p.forward.x, p.forward.y, p.forward.z, p.up);
}
