// The renderer side of a model: its renderer model and materials, the per-model material
// choices, and the frame update that animates it and collects what to draw.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/prim.h"
#include "gr/texop.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "model/mdleffects.h"
#include "model/mdlevents.h"
#include "model/mdlfile.h"
#include "model/mdlimpostor.h"
#include "model/mdlmodel.h"
#include "model/mdlmtlbuild.h"
#include "model/mdloverlay.h"
#include "model/mdlpreload.h"
#include "model/mdlread.h"
#include "model/mdlsubmodels.h"
#include "model/mdltex.h"
#include "model/mdlvis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct RenderState {
    // Ticks since the unused models were last purged; ModelAdvanceTime counts them up to
    // MODEL_CACHE_TRIM_TICKS and starts again at 0.
    int32_t cacheInterval = 0;
    // The layers of the pose being walked: kept between frames so that a layered model
    // allocates nothing per frame. A walk never starts another.
    CArray<ModelPoseLayer> poseLayers{12};
};

RenderState s_render;

constexpr int32_t MODEL_CACHE_TRIM_TICKS = 1000000;
// The ticks over which a model whose textures came late rises from nothing to its target opacity.
constexpr int32_t MODEL_FADE_TICKS = 40000;

const uint8_t* RenderChunk(const ModelGeometry* g) {
    return g->m_chunk.Ptr();
}

} // namespace

// The position must be the first 12 bytes of each vertex, and the caller must know that count x
// stride bytes are there. No vertices at all pass.
bool ModelPositionsSane(const uint8_t* vertices, uint32_t count, uint32_t stride) {
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            // The index is widened before the multiplication so that the offset cannot wrap at 32
            // bits. The range test below is written as a negation because NaN fails both
            // comparisons and is refused with the values out of range.
            const float v = MdlLoadF32(vertices + size_t(i) * stride + 4 * k);
            // Bounds are taken over squared distances: keep them finite.
            if (!(v >= -MODEL_MAX_COORD && v <= MODEL_MAX_COORD))
                return false;
        }
    return true;
}

namespace {

// Whether the renderer can take the geoset as stored; a file can name groups or transforms
// that its vertices do not have, or positions that no bound can enclose.
bool RenderGeosetUsable(const ModelGeometry* g, const MdlGeoset& gs) {
    // There must be at least one group, and no fewer transform entries than groups.
    if (gs.boneCount < gs.groupCount || !gs.groupCount)
        return false;
    if (!ModelPositionsSane(RenderChunk(g) + gs.vertexOffset, gs.vertexCount, gs.vertexSize))
        return false;
    // The renderer keeps one world slot up to the largest transform named.
    const uint8_t* bones = RenderChunk(g) + gs.boneOffset;
    for (uint32_t b = 0; b < gs.boneCount; ++b)
        if (MdlLoad32(bones + 4 * b) >= MODEL_MAX_WORLD_SLOTS)
            return false;
    const bool grouped = gs.grFvf & GR_FVF_GROUP;
    // Without a group number in the vertices there is nothing to choose between groups, so exactly
    // one is accepted.
    if (!grouped)
        return gs.groupCount == 1;
    // The group number is the four bytes after the position, at offset 12, so a vertex that has
    // one needs at least 16 bytes.
    if (gs.vertexSize < 16)
        return false;
    const uint8_t* v = RenderChunk(g) + gs.vertexOffset;
    for (uint32_t i = 0; i < gs.vertexCount; ++i)
        if (MdlLoad32(v + size_t(i) * gs.vertexSize + 12) >= gs.groupCount)
            return false;
    return true;
}

// Expects a geoset that RenderGeosetUsable has accepted. The level picks only the index list; the
// vertices and transforms are the same for the three levels. Indices and transforms are copied out
// first because the file's bytes need not be aligned for 16-bit or 32-bit access.
HGrGeoset RenderMakeGeoset(const ModelGeometry* g, const MdlGeoset& gs, unsigned level) {
    const uint8_t* base = RenderChunk(g);
    CArray<uint16_t> indices{64};
    indices.SetCount(gs.indexCount[level]);
    std::memcpy(indices.Ptr(), base + gs.indexOffset[level], indices.Bytes());
    CArray<uint32_t> bones{8};
    bones.SetCount(gs.boneCount);
    std::memcpy(bones.Ptr(), base + gs.boneOffset, bones.Bytes());
    return GrGeosetCreateGroups(gs.vertexCount, gs.grFvf, base + gs.vertexOffset,
                                gs.indexCount[level], indices.Ptr(), gs.groupCount, nullptr,
                                gs.boneCount, bones.Ptr(), 0);
}

// The slot of the skeleton's texture animation whose key word is `key` (the last word of its
// 20-byte head); slot 0, with a log line, when none has it.
int32_t RenderTextureAnimSlot(const ModelGeometry* g, const ModelSkeleton* s, uint32_t key) {
    const uint8_t* heads = s->m_chunk.Ptr() + s->m_file.pointTracks.offset;
    // The smaller of the stated count and the number of whole heads that fit: 45 bytes hold two
    // heads of 20, so a stated count of 3 still looks at two.
    const uint32_t count = s->m_file.pointTracks.bytes / 20 < s->m_file.pointTrackCount
                               ? s->m_file.pointTracks.bytes / 20
                               : s->m_file.pointTrackCount;
    for (uint32_t i = 0; i < count; ++i)
        if (MdlLoad32(heads + 20 * size_t(i) + 16) == key)
            return int32_t(i);
    LogMsg(LOG_ERROR, u"Model %s: a texture stage names no texture animation (key 0x%x)",
           g->m_name, key);
    return 0;
}

// The geometry's shared renderer state, made by the first model built from it.
void RenderFirstBuild(ModelGeometry* g, const ModelSkeleton* s) {
    // Runs once for a geometry. Its stage tables and geosets are shared, and a second run would
    // append them again.
    if (g->m_renderBuilt)
        return;
    g->m_renderBuilt = true;
    const MdlGeometryFile& f = g->m_file;
    const uint32_t tracks = s->m_file.pointTrackCount;
    // The projection slot depends on this: with two point tracks it is slot 2, or slot 3 when an
    // identity slot is reserved before it. RenderReservedTextureTransforms fills the slots in the
    // same order.
    const bool identity = g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    for (const MdlStage& st : f.stages) {
        uint32_t flags = st.texFlags;
        int32_t xf = 0;
        if (st.texCoordSource < 0 && !(flags & GR_TEXFLAG_TRANSFORM)) {
            // Generated coordinates take the projection slot after the point tracks.
            xf = int32_t(tracks + (identity ? 1 : 0));
            flags |= GR_TEXFLAG_TRANSFORM;
        } else if ((flags & GR_TEXFLAG_TRANSFORM) && st.transformKey) {
            // An animated stage samples through the slot of the texture animation with its key.
            xf = RenderTextureAnimSlot(g, s, st.transformKey);
        }
        // One entry is added to both arrays for each stage, so a stage's number in the file
        // indexes them directly.
        g->m_stageFlags.Add(flags);
        g->m_stageXforms.Add(xf);
    }
    // A combined geometry comes with its geosets made.
    if (g->m_grGeosets.Count() == 3 * f.geosets.Count())
        return;
    for (const MdlGeoset& gs : f.geosets) {
        HGrGeoset levels[3] = {};
        for (unsigned l = 0; l < 3; ++l) {
            // A level with as many indices as the one before it shares that geoset. It still gets
            // a handle of its own, so each entry can be closed separately.
            if (l && gs.indexCount[l] == gs.indexCount[l - 1])
                levels[l] = HandleDuplicate(levels[l - 1]);
            else
                levels[l] = RenderMakeGeoset(g, gs, l);
        }
        // Three entries for each geoset, finest level first: level l of geoset i is at 3 * i + l,
        // which building and RenderUpdateDetail rely on.
        for (unsigned l = 0; l < 3; ++l)
            g->m_grGeosets.Add(levels[l]);
    }
}

} // namespace

// Checks the geoset itself and answers null for one that cannot be drawn, so a caller need not
// have gone through ModelBuildRender.
HGrGeoset ModelMakeRenderGeoset(const ModelGeometry* g, unsigned index, unsigned level) {
    const MdlGeoset& gs = g->m_file.geosets[index];
    return RenderGeosetUsable(g, gs) ? RenderMakeGeoset(g, gs, level) : nullptr;
}

namespace {

// Stands in for a model that cannot be drawn. Both callers clear MODEL_FLAG_BUILT, which keeps the
// rest of the code from treating the cylinder's submodels as geosets. If no material can be made,
// m_grModel stays null.
void RenderPlaceholder(CModel* m) {
    const uint32_t white = 0xFFFFFFFF;
    HGrMaterial mtl = GrMaterialCreateSolidColor(&white);
    const float z[2] = {0, -72};
    m->m_grModel = mtl ? GrBuildCylinderModel({0, 0}, 36, z, 4, mtl) : nullptr;
    HandleCloseSafe(mtl);
}

// Counts the geosets only. They are the first submodels of the renderer model and the effect
// groups follow, so this is also the index of the first submodel that is not a geoset.
unsigned RenderSubmodelCount(const CModel* m) {
    return m->m_geom->m_file.geosets.Count();
}

unsigned RenderWorldSlots(HGrModel model) {
    return model ? IGrModelFromHandle(model)->m_worldToCombined.Count() : 0;
}

// Stores the current world matrix in the slot. A null model or a slot it does not have is passed
// over, so callers need not check either.
void RenderSetWorld(HGrModel model, uint32_t slot) {
    if (model && slot < IGrModelFromHandle(model)->m_worldToCombined.Count())
        GrModelSetWorldTransform(model, slot);
}

// A light's record is 28 bytes: the type, three colour bytes, then the intensity, the near and far
// range and a vector, all floats. The vector is left for RenderPlaceLights.
void RenderBuildLights(CModel* m) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* rec = RenderChunk(m->m_geom) + f.lights.offset;
    for (uint32_t i = 0; i < f.lights.bytes / 28; ++i, rec += 28) {
        const uint32_t type = rec[0] == 1 ? 0 : 1;
        // The first colour byte lands lowest: bytes 10, 20, 30 give 0xFF1E140A.
        const uint32_t colour =
            0xFF000000 | uint32_t(rec[3]) << 16 | uint32_t(rec[2]) << 8 | rec[1];
        HGrLight light = GrLightCreate(type, &colour, MdlLoadF32(rec + 4));
        const float nearRange = MdlLoadF32(rec + 8), farRange = MdlLoadF32(rec + 12);
        // A directional light has no range; a file that gives one is not obeyed.
        if (light && farRange != 0 && type != GR_LIGHT_DIRECTIONAL)
            GrLightSetRange(light, nearRange, farRange);
        // A light that could not be made is added as null, so that lights and records keep the
        // same numbers.
        m->m_lights.Add(light);
    }
}

// A bone's light hangs where its record's vector says under the bone's matrix: a point light
// there, a directional one turned by it. The type is the one the light was built with, so a
// stored type the builder took as a point light is never handed a direction.
void RenderPlaceLights(CModel* m) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* recs = RenderChunk(m->m_geom) + f.lights.offset;
    const unsigned count = f.lights.bytes / 28;
    for (unsigned k = 0; k < m->m_pose.lightMatrices.Count() && k < m->m_lights.Count() &&
                         k < count;
         ++k) {
        if (!m->m_lights[k])
            continue;
        const uint8_t* rec = recs + 28 * k;
        const Coord3f v = {MdlLoadF32(rec + 16), MdlLoadF32(rec + 20), MdlLoadF32(rec + 24)};
        // The vector is taken under the current world matrix, so the bone's matrix must be loaded
        // first. That replaces the top of the stack; RenderPose pushes before this call and pops
        // after it.
        GrTransformLoad(GR_TRANSFORM_WORLD, m->m_pose.lightMatrices[k]);
        if (rec[0] == 1)
            GrLightSetDirection(m->m_lights[k], v, true);
        else
            GrLightSetPosition(m->m_lights[k], v, true);
    }
}

// The texture slots the geometry reserves after the point tracks: an identity, then the
// screen projection that generated coordinates sample through.
void RenderReservedTextureTransforms(CModel* m) {
    // Both slots are optional. The projection comes directly after the identity when both are
    // reserved and takes its place when only the projection is.
    const uint32_t flags = m->m_geom->m_geometryFlags;
    uint32_t slot = m->m_skel->m_file.pointTrackCount;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(m->m_grModel, slot++);
    }
    if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Maps -1..1 to 0..1 with y turned over: x = -1 becomes 0 and x = 1 becomes 1, while y = 1
        // becomes 0 and y = -1 becomes 1.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
        GrTransformScale3(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
        GrModelSetTextureTransform(m->m_grModel, slot);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// The translucent set serves only a model that is partly transparent, has no model-wide colour and
// has such a set. Otherwise it is the opaque set, which may be null.
ModelMtls* RenderCurrentSet(const CModel* m) {
    if (m->m_mtlAlpha < 255 && !(m->m_flags & MODEL_FLAG_COLOR) && m->m_iTranslucentMtls)
        return m->m_iTranslucentMtls;
    return m->m_iOpaqueMtls;
}

// The two acquisitions that building and a blit change make.
void RenderAcquireSets(CModel* m) {
    const uint32_t base = m->m_skel->m_file.pointTrackCount;
    ModelMtlsAcquire(m->m_geom, int32_t(ModelVariantWord(m)), m->m_blitTexs, base,
                     &m->m_iOpaqueMtls, &m->m_flags);
    // The translucent set's flags go into a local and are dropped. m_flags carries only those of
    // the opaque set, which are the ones RenderReleaseSets takes out again.
    uint32_t ownFlags = 0;
    ModelMtlsAcquire(m->m_geom, MODEL_MTLS_TYPE_TRANSLUCENT, m->m_blitTexs, base,
                     &m->m_iTranslucentMtls, &ownFlags);
}

void RenderReleaseSets(CModel* m) {
    if (m->m_iOpaqueMtls) {
        // The flags must be read from the set before it is released.
        m->m_flags &= ~m->m_iOpaqueMtls->modelFlags;
        ModelMtlsRelease(m->m_geom, m->m_iOpaqueMtls);
    }
    if (m->m_iTranslucentMtls)
        ModelMtlsRelease(m->m_geom, m->m_iTranslucentMtls);
    // Cleared so that a second release does nothing, as when a blit texture is changed on a model
    // that holds no sets.
    m->m_iOpaqueMtls = m->m_iTranslucentMtls = nullptr;
}

// Replaces the opaque set only: the translucent one has a fixed type that neither the variants nor
// the material level changes.
void RenderAcquireLevelSet(CModel* m, int32_t type) {
    ModelMtlsAcquire(m->m_geom, type, m->m_blitTexs, m->m_skel->m_file.pointTrackCount,
                     &m->m_iOpaqueMtls, &m->m_flags);
}

// Channels are meant to lie in 0 to 1 and are truncated, so 0.5 gives 127. The alpha byte is
// always full.
uint32_t RenderColorWord(float r, float g, float b) {
    auto c = [](float v) { return uint32_t(uint8_t(int32_t(v * 255.0f))); };
    return 0xFF000000 | c(r) << 16 | c(g) << 8 | c(b);
}

// The geosets and the cloths: the submodels that take a model-wide colour.
void RenderColorParts(CModel* m, uint32_t colour) {
    for (unsigned i = 0; i < RenderSubmodelCount(m); ++i)
        GrModelSetSubmodelColor(m->m_grModel, i, &colour);
    const unsigned first = ModelSubmodelFirst(m, MODEL_GROUP_CLOTHS);
    for (unsigned i = 0; i < ModelSubmodelCount(m, MODEL_GROUP_CLOTHS); ++i)
        GrModelSetSubmodelColor(m->m_grModel, first + i, &colour);
}

// The curve of number r (1-based) of a skeleton's material curves: its key count and its
// times (then its colours).
const uint8_t* RenderFindCurve(const ModelSkeleton* s, uint32_t r, uint32_t* count) {
    const MdlSection& sec = s->m_file.materialCurves;
    const uint8_t* p = s->m_chunk.Ptr() + sec.offset;
    for (uint32_t i = 0; i < s->m_file.materialCurveCount; ++i) {
        const uint32_t n = MdlLoad32(p + 4);
        if (i + 1 == r) {
            *count = n;
            return p + 8;
        }
        // A curve is a key word, a count and then four bytes of time and four of colour for each
        // key, so three keys take 8 + 24 = 32 bytes. The curves vary in length, so finding one
        // means walking over those before it.
        p += 8 + size_t(n) * 8;
    }
    return nullptr;
}

// Turns a material's key into a 1-based curve number, which leaves 0 free to mean no curve, both
// for key 0 and for a key that no curve has.
uint32_t RenderCurveNumber(const ModelSkeleton* s, uint32_t key) {
    if (!key)
        return 0;
    const uint8_t* p = s->m_chunk.Ptr() + s->m_file.materialCurves.offset;
    for (uint32_t i = 0; i < s->m_file.materialCurveCount; ++i) {
        if (MdlLoad32(p) == key)
            return i + 1;
        p += 8 + size_t(MdlLoad32(p + 4)) * 8;
    }
    return 0;
}

} // namespace

uint32_t ModelEvalColorTrack(const ModelSkeleton* s, uint32_t r, uint32_t flags, int32_t t,
                             float o) {
    uint32_t n = 0;
    const uint8_t* track = r ? RenderFindCurve(s, r, &n) : nullptr;
    // Without a curve the colour is plain white with the opacity as its alpha, so an opacity of 1
    // gives 0xFFFFFFFF.
    if (!track || !n)
        return 0xFFFFFF | uint32_t(int32_t(o * 255.0f)) << 24;
    if (n == 1) {
        // The colour follows the single four-byte time. Only its alpha is scaled by the opacity,
        // as KeyLerpColor does for longer curves.
        const uint8_t* c = track + 4;
        return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 |
               uint32_t(o * float(c[3])) << 24;
    }
    if (!(flags & 0x4)) {
        // Key times come from the file: their span may not fit a tick count.
        const int64_t span =
            int64_t(int32_t(MdlLoad32(track + 4 * (n - 1)))) - int64_t(int32_t(MdlLoad32(track)));
        // Without flag 0x4 the caller's time is replaced by one from the model clock over the
        // curve's span. The span is worked out in 64 bits and clamped: keys at -2000000000 and
        // 2000000000 are 4000000000 apart, which becomes INT32_MAX, and times that run backwards
        // give 0.
        t = ModelClockTime(span > INT32_MAX ? INT32_MAX : int32_t(span < 0 ? 0 : span));
    }
    return KeyLerpColor(track, n, t, o);
}

namespace {

// A float track of a light animation: count times, then count values.
float RenderLerpFloat(const uint8_t* track, uint32_t n, int32_t t, float base) {
    // No keys leave the value from the light's record. A single key holds at any time, so its
    // value is read from just behind its time.
    if (!n)
        return base;
    if (n == 1)
        return MdlLoadF32(track + 4);
    unsigned lo;
    // The interval search keeps lo below the last key, so the value after it exists. Values 2 and
    // 6 at a fraction of 0.25 give 3.
    const float f = KeyFindInterval(track, n, t, &lo);
    const float a = MdlLoadF32(track + 4 * n + 4 * lo), b = MdlLoadF32(track + 4 * n + 4 * lo + 4);
    return a + f * (b - a);
}

} // namespace

// Applies each light animation at time t. A property without keys falls back to the light's stored
// record, so the full colour, intensity and range can be set again without remembering earlier
// frames.
void ModelUpdateLights(CModel* m, int32_t t) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* base = RenderChunk(m->m_geom);
    const uint8_t* p = base + f.lightAnims.offset;
    for (uint32_t i = 0; i < f.lightAnimCount; ++i) {
        const uint32_t id = MdlLoad32(p);
        // The four counts fix where each track starts. A colour key takes 7 bytes, four of time
        // and three of colour, and the other keys take 8, so two colour keys and one intensity key
        // make a record of 24 + 14 + 8 = 46 bytes.
        const uint32_t nc = MdlLoad32(p + 8), ni = MdlLoad32(p + 12), nn = MdlLoad32(p + 16),
                       nf = MdlLoad32(p + 20);
        const uint8_t* colours = p + 24;
        const uint8_t* intensity = colours + size_t(nc) * 7;
        const uint8_t* nearTrack = intensity + size_t(ni) * 8;
        const uint8_t* farTrack = nearTrack + size_t(nn) * 8;
        // Moved on before the check below, so that a record that is skipped still leads to the
        // next one.
        p = farTrack + size_t(nf) * 8;
        // The loader checked the numbers against the lights; the models' lights follow them.
        if (id == 0 || id > m->m_lights.Count() || !m->m_lights[id - 1])
            continue;
        // Light numbers count from 1, hence the subtraction both here and in m_lights.
        const uint8_t* rec = base + f.lights.offset + 28 * size_t(id - 1);
        uint8_t c[3] = {rec[1], rec[2], rec[3]};
        if (nc == 1) {
            for (int k = 0; k < 3; ++k)
                c[k] = colours[4 + k];
        } else if (nc >= 2) {
            unsigned lo;
            const float fr = KeyFindInterval(colours, nc, t, &lo);
            const uint8_t* a = colours + 4 * nc + 3 * lo;
            // The difference is taken as a signed number so that a channel can fall as well as
            // rise: from 200 to 100 at a fraction of 0.25 gives 175.
            for (int k = 0; k < 3; ++k)
                c[k] = uint8_t(int32_t(float(a[k]) + fr * float(int(a[k + 3]) - int(a[k]))));
        }
        const float in = RenderLerpFloat(intensity, ni, t, MdlLoadF32(rec + 4));
        const float nearRange = RenderLerpFloat(nearTrack, nn, t, MdlLoadF32(rec + 8));
        const float farRange = RenderLerpFloat(farTrack, nf, t, MdlLoadF32(rec + 12));
        const uint32_t colour = 0xFF000000 | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
        GrLightSetColor(m->m_lights[id - 1], &colour, in);
        // The same rule as when the light was built: no range for a stored far range of 0 or for a
        // directional light.
        if (farRange != 0 && rec[0] != 1)
            GrLightSetRange(m->m_lights[id - 1], nearRange, farRange);
    }
}

// Packs the four choices with the first in the lowest byte: variants 5, 2, 0, 0 give 0x0205. The
// word names the opaque material set, and as ModelAddMaterialVariant keeps the choices sorted, the
// same choices give the same word in whatever order they were added.
uint32_t ModelVariantWord(const CModel* m) {
    return uint32_t(m->m_variants[0]) | uint32_t(m->m_variants[1]) << 8 |
           uint32_t(m->m_variants[2]) << 16 | uint32_t(m->m_variants[3]) << 24;
}

// Builds in the order of dependence: the shared geometry state, the instance textures, the
// material sets made with them, the effect objects, and then the renderer model over all the
// submodels. A model that cannot be drawn, or that the renderer refuses, ends as a placeholder
// with MODEL_FLAG_BUILT cleared.
void ModelBuildRender(CModel* m) {
    ASSERTMSG(!m->m_grModel, "!m_grModel");
    ModelGeometry* g = m->m_geom;
    ModelSkeleton* s = m->m_skel;
    const MdlGeometryFile& f = g->m_file;
    // There must be something to draw and at least one sequence in the skeleton.
    bool drawable = (f.geosets.Count() || f.cloudCount || f.clothCount || f.lightningCount ||
                     f.streakSystemCount) &&
                    s->SeqCount();
    // One unusable geoset rules out the whole model. The checks stop at the first one, so it is
    // logged once.
    for (const MdlGeoset& gs : f.geosets)
        if (drawable && !RenderGeosetUsable(g, gs)) {
            LogMsg(LOG_ERROR, u"Model %s: a geoset's groups or positions cannot be drawn",
                   g->m_name);
            drawable = false;
        }
    if (!drawable) {
        m->m_flags &= ~MODEL_FLAG_BUILT;
        RenderPlaceholder(m);
        return;
    }
    m->m_flags |= MODEL_FLAG_BUILT;
    // RenderAnimate skips a model that has neither this flag nor MODEL_FLAG_CHANGED, so whatever
    // moves by itself must set it here.
    if ((s->m_skeletonFlags & 0x2) || (g->m_geometryFlags & 0x2) || f.lightCount ||
        f.lightAnimCount || f.clothCount || f.streakSystemCount || s->m_file.pointTrackCount)
        m->m_flags |= MODEL_FLAG_NEEDS_ANIMATION;
    if (s->m_file.materialCurveCount)
        m->m_flags |= MODEL_FLAG_COLOR_TRACKS | MODEL_FLAG_NEEDS_ANIMATION;
    if (f.binary.Count())
        m->m_flags |= MODEL_FLAG_BINARY_MTLS | MODEL_FLAG_NEEDS_ANIMATION;
    RenderFirstBuild(g, s);
    // One entry for each layered material, 0 where it has no curve, so that a material's number
    // looks up its curve directly.
    for (const MdlLayeredMtl& mtl : f.layered)
        m->m_mtlTracks.Add(RenderCurveNumber(s, mtl.animKey));
    // The blit textures must be in place before the sets are acquired, because the sets are given
    // them.
    ModelLoadInstanceTextures(g, m->m_flags & 0x80, m->m_blitTexs, m->m_flags);
    RenderAcquireSets(m);
    CArray<HANDLE> geometry{8};
    m->m_submodelMtls.SetCount(0);
    for (unsigned i = 0; i < f.geosets.Count(); ++i) {
        // The model starts with the finest level of each geoset; RenderUpdateDetail swaps in the
        // others later.
        geometry.Add(g->m_grGeosets[3 * i]);
        m->m_submodelMtls.Add(f.geosets[i].material);
    }
    CArray<HGrMaterial> mtls{8};
    // Appends the effect objects behind the geosets, to the geometry and to the material numbers
    // alike. The two arrays must stay in step, since entry i of both describes submodel i.
    if (ModelBuildEffectObjects(m, &geometry, &m->m_submodelMtls)) {
        for (uint32_t index : m->m_submodelMtls)
            mtls.Add(m->m_iOpaqueMtls->mtls[index]);
        m->m_grModel =
            GrModelCreate(geometry.Count(), geometry.Ptr(), mtls.Ptr(), nullptr, nullptr);
        if (!m->m_grModel)
            LogMsg(LOG_ERROR, u"Model %s: the renderer refused its model", g->m_name);
    }
    // Reached both when the effect objects fail and when the renderer refuses the model. What was
    // acquired so far is given back before the placeholder takes its place.
    if (!m->m_grModel) {
        m->m_flags &= ~MODEL_FLAG_BUILT;
        ModelReleaseEffectObjects(m);
        m->m_submodelMtls.SetCount(0);
        RenderReleaseSets(m);
        RenderPlaceholder(m);
        return;
    }
    // Effect objects on the slot after the bones live in world space.
    if (ModelSubmodelFirst(m, MODEL_GROUP_COUNT) > f.geosets.Count() ||
        (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_NULL_BONE)) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        RenderSetWorld(m->m_grModel, f.boneCount);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    RenderReservedTextureTransforms(m);
    // The model was created with the opaque materials, so an alpha chosen before the build is only
    // taken up by binding again.
    if (m->m_mtlAlpha != 255)
        ModelBindMaterials(m);
    const uint32_t fileId = ExtractArchiveFileId(g->m_name, nullptr);
    // The top four bits tell models with a name (0xF) from those without one (0xE).
    GrModelSetDebugId(m->m_grModel, fileId | (g->m_name[0] ? 0xF0000000 : 0xE0000000));
    ModelApplyEffectConstants(m, m->m_iOpaqueMtls);
    // Children may have been linked before this model had anything to bind their emitters to.
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        for (CModel* c : m->m_attach[a].children)
            ModelBindParentEmitters(c, m);
    RenderBuildLights(m);
    ModelEffectBuild(m);
    ModelSpawnPermanentEvent(m);
}

// Leaves the model ready for another ModelBuildRender, which asserts that m_grModel is null and
// appends to the light and track arrays, so they must be empty again.
void ModelReleaseRender(CModel* m) {
    RenderReleaseSets(m);
    ModelReleaseEffectObjects(m);
    m->m_submodelMtls.SetCount(0);
    m->m_grModel = HandleCloseSafe(m->m_grModel);
    m->m_grEffectModel = HandleCloseSafe(m->m_grEffectModel);
    for (HGrLight& l : m->m_lights)
        HandleCloseSafe(l);
    m->m_lights.SetCount(0);
    m->m_mtlTracks.SetCount(0);
}

HGrModel ModelGetGrModel(HModel model) {
    return ModelGet(model)->m_grModel;
}

void ModelBindMaterials(CModel* m) {
    ModelMtls* set = RenderCurrentSet(m);
    if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_grModel || !set)
        return;
    for (unsigned i = 0; i < m->m_submodelMtls.Count(); ++i)
        GrModelSetMaterial(m->m_grModel, i, set->mtls[m->m_submodelMtls[i]]);
}

// Runs from white at 0 through green at 5 and yellow at 10 to red at 15, where it stays. In the
// first stretch 3 gives 0xFF66FF66, as 255 - 51 x 3 = 102. Neighbouring stretches meet in the same
// colour.
uint32_t ModelComplexityColor(unsigned n) {
    if (n > 15)
        n = 15;
    uint32_t r, g, b;
    if (n <= 5) {
        r = 255 - 51 * n;
        g = 255;
        b = 255 - 51 * n;
    } else if (n <= 10) {
        r = 51 * (n - 5);
        g = 255;
        b = 0;
    } else {
        r = 255;
        g = 255 - 51 * (n - 10);
        b = 0;
    }
    return 0xFF000000 | r << 16 | g << 8 | b;
}

void ModelApplyColor(CModel* m) {
    const float* p = m->m_mtlParams[0];
    if (m->m_grModel && (m->m_flags & MODEL_FLAG_BUILT))
        RenderColorParts(m, RenderColorWord(p[0], p[1], p[2]));
}

void ModelApplyEffectConstants(CModel* m, ModelMtls* set) {
    if (!set || !m->m_iOpaqueMtls || !m->m_grModel || !(m->m_flags & MODEL_FLAG_BUILT))
        return;
    // A set keeps pointers into the table it was built from; a table loaded again since then
    // holds other bytes.
    const ModelEffectsTable* table =
        ModelEffectsGetTable((m->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_FROM_PATH) ? 2 : 1);
    const uint8_t* data = set->effectData;
    // Compared by address: a set whose data is no longer the current table's is left alone, since
    // its entries point into the old bytes.
    if (!data || data != table->data)
        return;
    const unsigned layered = m->m_geom->m_file.layered.Count();
    for (unsigned i = 0; i < m->m_submodelMtls.Count(); ++i) {
        const uint32_t mtl = m->m_submodelMtls[i];
        // Material numbers run through the layered materials first and then the effects: with 5
        // layered ones, material 7 is effect 2. Layered materials and effects without an entry
        // have no constants to set.
        if (mtl < layered || mtl - layered >= set->effects.Count() || !set->effects[mtl - layered])
            continue;
        ModelEffectEntry e;
        ModelEffectReadEntry(data, set->effects[mtl - layered], &e);
        for (uint32_t p = 0; p < e.paramCount; ++p) {
            if (MdlLoad32(e.paramKinds + 4 * p) != MODEL_EFFECT_PARAM_SHADER_CONSTANT)
                continue;
            float value[4];
            ModelEffectConstValue(data, MdlLoad32(e.paramValues + 4 * p), value);
            const uint32_t id =
                GrMaterialConstFindVec(ModelEffectConstName(data, MdlLoad32(e.paramNames + 4 * p)));
            // Set on the submodel and not on the material, so the material set itself is
            // unchanged.
            GrModelSetSubmodelConstant(m->m_grModel, i, id, value);
        }
    }
}

namespace {

// Fetches the set for the new variant word and restores what hangs on it: the effect constants,
// the model-wide colour if asked for, and the screen projection. Binding comes last, because until
// then the renderer model still uses the previous materials.
void RenderVariantsChanged(CModel* m, bool applyColour) {
    RenderAcquireLevelSet(m, int32_t(ModelVariantWord(m)));
    ModelApplyEffectConstants(m, m->m_iOpaqueMtls);
    if (applyColour && (m->m_flags & MODEL_FLAG_COLOR))
        ModelApplyColor(m);
    // When the geometry reserves a projection slot the build has filled it already. Otherwise the
    // same mapping is written here, provided the renderer model has that slot.
    if ((m->m_flags & MODEL_FLAG_SCREEN_TEX) &&
        !(m->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
        GrTransformScale3(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
        const uint32_t slot =
            m->m_skel->m_file.pointTrackCount +
            ((m->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1
                                                                                               : 0);
        if (slot < IGrModelFromHandle(m->m_grModel)->m_textureTransform.Count())
            GrModelSetTextureTransform(m->m_grModel, slot);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    ModelBindMaterials(m);
}

} // namespace

void ModelAddMaterialVariant(HModel model, uint32_t id) {
    ASSERTMSG(id <= 255, "id<=255");
    CModel* m = ModelGet(model);
    if (!(m->m_flags & MODEL_FLAG_BUILT))
        return;
    // The choices are kept in falling order with 0 for an empty place. Adding 6 to 9, 4, 0, 0
    // gives 9, 6, 4, 0; adding it to a full 9, 7, 5, 3 pushes out the 3. A number already present,
    // or one below four that are set, changes nothing.
    unsigned at = 0;
    while (at < 4 && m->m_variants[at] > id)
        ++at;
    if (at < 4 && m->m_variants[at] != id) {
        for (unsigned i = 3; i > at; --i)
            m->m_variants[i] = m->m_variants[i - 1];
        m->m_variants[at] = uint8_t(id);
    }
    RenderVariantsChanged(m, true);
}

void ModelRemoveMaterialVariant(HModel model, uint32_t id) {
    CModel* m = ModelGet(model);
    // 0 marks an empty place, so it cannot be removed as a variant.
    if (!(m->m_flags & MODEL_FLAG_BUILT) || !id)
        return;
    for (unsigned at = 0; at < 4; ++at) {
        if (m->m_variants[at] != id)
            continue;
        // Closes the gap to keep the order: taking 6 from 9, 6, 4, 0 leaves 9, 4, 0, 0.
        for (unsigned i = at; i < 3; ++i)
            m->m_variants[i] = m->m_variants[i + 1];
        m->m_variants[3] = 0;
        RenderVariantsChanged(m, false);
        return;
    }
}

int ModelSetMaterialLevel(HModel model, uint32_t level) {
    CModel* m = ModelGet(model);
    if (level > 2)
        return 0;
    // Before the build there are no materials to switch, so the level is only remembered. That
    // counts as success; only a level above 2 returns 0.
    if (!(m->m_flags & MODEL_FLAG_BUILT)) {
        m->m_mtlLevel = level;
        return 1;
    }
    if (level == 2)
        m->m_flags &= ~MODEL_FLAG_COLOR;
    if (level == 0) {
        RenderAcquireLevelSet(m, int32_t(ModelVariantWord(m)));
    } else if (level == 1) {
        RenderAcquireLevelSet(m, MODEL_MTLS_TYPE_MIP_VIEW);
    } else {
        RenderAcquireLevelSet(m, MODEL_MTLS_TYPE_FLAT);
        const MdlGeometryFile& f = m->m_geom->m_file;
        // Level 2 colours the model by its number of parts: three geosets and one cloud make 4,
        // which gives 0xFF33FF33.
        RenderColorParts(m, ModelComplexityColor(f.geosets.Count() + f.cloudCount + f.clothCount +
                                                 f.lightningCount + f.streakSystemCount));
        m->m_flags |= MODEL_FLAG_COLOR;
    }
    m->m_mtlLevel = level;
    ModelBindMaterials(m);
    if (m->m_mtlLevel == 2)
        m->m_flags |= MODEL_FLAG_COLOR;
    return 1;
}

// The value is stored even before the build. Once built, vector 0 recolours a model with a
// model-wide colour at once, and vector 3, the tint, waits for RenderUpdateColors. The other two
// are only stored here.
void ModelSetMaterialParam(HModel model, unsigned index, const float value[4]) {
    ASSERTMSG(index < 4, "No valid case for switch variable 'param'");
    CModel* m = ModelGet(model);
    for (unsigned i = 0; i < 4; ++i)
        m->m_mtlParams[index][i] = value[i];
    if (!(m->m_flags & MODEL_FLAG_BUILT))
        return;
    if (index == 0 && (m->m_flags & MODEL_FLAG_COLOR))
        ModelApplyColor(m);
    else if (index == 3)
        m->m_flags |= MODEL_FLAG_COLORS_DIRTY;
}

void ModelSetBlitTexture(HModel model, unsigned blitId, HGrTexture texture) {
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitTexId<MODEL_NUM_TEX_BLITIDS");
    CModel* m = ModelGet(model);
    // The sets go first, as they were made with the texture about to be replaced.
    RenderReleaseSets(m);
    // Duplicated before the old handle is closed, so that passing in the texture already held does
    // not drop its last reference.
    HGrTexture keep = texture ? HandleDuplicate(texture) : nullptr;
    HandleCloseSafe(m->m_blitTexs[blitId]);
    m->m_blitTexs[blitId] = keep;
    if (!(m->m_flags & MODEL_FLAG_BUILT))
        return;
    ModelLoadInstanceTextures(m->m_geom, m->m_flags & 0x80, m->m_blitTexs, m->m_flags);
    RenderAcquireSets(m);
    ModelBindMaterials(m);
}

bool ModelTexturesReady(HModel model) {
    return ModelTexturesReady(ModelGet(model));
}

bool ModelTexturesReady(CModel* m) {
    if (ModelTexturesForcedReady())
        return true;
    // A placeholder or a model without a set has nothing to wait for and counts as ready.
    if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_iOpaqueMtls)
        return true;
    bool ready = true;
    // The call stands before the && so that each material is asked even after one was not ready;
    // the other order would stop asking.
    for (const MdlGeoset& gs : m->m_geom->m_file.geosets)
        ready = GrMaterialIsReady(m->m_iOpaqueMtls->mtls[gs.material]) && ready;
    return ready;
}

// ---------------------------------------------------------------------------------------------
// Frame update

namespace {

// Full transparency keeps only the main model off the list; the effect model is listed whatever
// the opacity.
void RenderAppend(CModel* m, CArray<HGrModel>* list) {
    if (m->m_grModel && m->m_opacity)
        list->Add(m->m_grModel);
    if (m->m_grEffectModel)
        list->Add(m->m_grEffectModel);
}

// Lists a model and the children on its shown action points without advancing anything, for models
// that need no full update.
void RenderCollect(CModel* m, CArray<HGrModel>* list) {
    RenderAppend(m, list);
    if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_childCount)
        return;
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        if (ModelActionPointShown(m, a))
            for (CModel* c : m->m_attach[a].children)
                RenderCollect(c, list);
}

void RenderUpdateDetail(CModel* m, uint32_t flags) {
    if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_grModel)
        return;
    const unsigned n = RenderSubmodelCount(m);
    if (!(flags & MODEL_RENDER_KEEP_DETAIL)) {
        const Coord3f& cam = ModelViewTop().camera;
        const Coord3f& p = m->m_placement.position;
        const float dx = p.x - cam.x, dy = p.y - cam.y, dz = p.z - cam.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const MdlBound& b = m->m_skel->m_bounds[0];
        const float size = std::fmax(2 * b.radius, b.top - b.bottom);
        // Squared distance scaled by size, so larger models keep their detail for longer. A model
        // of size 72 changes level at distances of 500 and 1250, the roots of the two limits; one
        // of size 144 goes to the middle level at about 707.
        const float v = size > 0 ? d2 * (72 / size) : 0;
        uint32_t level = v < 250000 ? 1 : v < 1562500 ? 2 : 4;
        if (ModelFullLodForced() || (m->m_flags & MODEL_CREATE_FINEST))
            level = 1;
        // The level is kept as a bit, 1, 2 or 4, in m_flags2, so the geosets are swapped only when
        // it changes.
        if (!(m->m_flags2 & level)) {
            const unsigned index = level == 1 ? 0 : level == 2 ? 1 : 2;
            CArray<HANDLE> geosets{8};
            for (unsigned i = 0; i < n; ++i) {
                // Geosets with this flag are hidden at the coarsest level and shown at the other
                // two.
                if (m->m_geom->m_file.geosets[i].flags & 0x1)
                    GrModelShowSubmodel(m->m_grModel, i, level != 4);
                geosets.Add(m->m_geom->m_grGeosets[3 * i + index]);
            }
            GrModelSetGeosets(m->m_grModel, n, geosets.Ptr());
            // Marks the model so that RenderAnimate does not skip it this frame.
            m->m_flags |= MODEL_FLAG_CHANGED;
            m->m_flags2 = (m->m_flags2 & ~MODEL_FLAG2_LOD_MASK) | level;
        }
    }
    const unsigned firstCloud = ModelSubmodelFirst(m, MODEL_GROUP_CLOUDS);
    const unsigned clouds = ModelSubmodelCount(m, MODEL_GROUP_CLOUDS);
    if (flags & MODEL_RENDER_HIDE_CLOUDS) {
        for (unsigned i = 0; i < clouds; ++i)
            GrModelShowSubmodel(m->m_grModel, firstCloud + i, 0);
        // Remembers that the clouds were hidden, so they are shown again once when the request
        // ends and not touched in the frames between.
        m->m_flags2 |= MODEL_FLAG2_CLOUDS_HIDDEN;
    } else if (m->m_flags2 & MODEL_FLAG2_CLOUDS_HIDDEN) {
        for (unsigned i = 0; i < clouds; ++i)
            GrModelShowSubmodel(m->m_grModel, firstCloud + i, 1);
        m->m_flags2 &= ~MODEL_FLAG2_CLOUDS_HIDDEN;
    }
    // A model that is finishing hides its geosets as if the caller had asked for it.
    if (m->m_flags & MODEL_FLAG_FINISHING)
        flags |= MODEL_RENDER_HIDE_GEOSETS;
    if (flags & MODEL_RENDER_HIDE_GEOSETS) {
        for (unsigned i = 0; i < n; ++i)
            GrModelShowSubmodel(m->m_grModel, i, 0);
        m->m_flags2 |= MODEL_FLAG2_GEOSETS_HIDDEN;
    } else if (m->m_flags2 & MODEL_FLAG2_GEOSETS_HIDDEN) {
        for (unsigned i = 0; i < n; ++i)
            GrModelShowSubmodel(m->m_grModel, i, 1);
        m->m_flags2 &= ~MODEL_FLAG2_GEOSETS_HIDDEN;
    }
}

void RenderApplyOpacity(CModel* m, uint8_t value) {
    // An unchanged opacity returns early, so the colours are marked dirty only when there is
    // something new to write.
    if (!(m->m_flags & MODEL_FLAG_BUILT) || value == m->m_opacity)
        return;
    m->m_opacity = value;
    m->m_flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_COLORS_DIRTY;
}

void RenderUpdateColors(CModel* m) {
    if (!(m->m_flags & (MODEL_FLAG_COLORS_DIRTY | MODEL_FLAG_COLOR_TRACKS)) || !m->m_grModel)
        return;
    // The factor is 1/255, so the full opacity of 255 becomes 1.
    const float o = float(m->m_opacity) * 0.003921569f;
    const float* t = m->m_mtlParams[3];
    auto c = [](float v) { return uint32_t(uint8_t(int32_t(v * 255.0f))); };
    const uint32_t tint = uint32_t(m->m_opacity) << 24 | c(t[0]) << 16 | c(t[1]) << 8 | c(t[2]);
    // Read before the flag is cleared, since the loop below still needs to know whether the tint
    // changed.
    const bool dirty = m->m_flags & MODEL_FLAG_COLORS_DIRTY;
    m->m_flags &= ~MODEL_FLAG_COLORS_DIRTY;
    // A model-wide colour is written by ModelApplyColor and ModelSetMaterialLevel; the tint and
    // the curves must not overwrite it.
    if (m->m_flags & MODEL_FLAG_COLOR)
        return;
    // Geosets, clouds, cloths and lightning; clouds and lightning leave out the tracks of
    // materials whose flags keep them off.
    const unsigned effectsFrom = ModelSubmodelFirst(m, MODEL_GROUP_CLOUDS);
    const unsigned until = ModelSubmodelFirst(m, MODEL_GROUP_STREAKS);
    const unsigned cloths = ModelSubmodelFirst(m, MODEL_GROUP_CLOTHS);
    const unsigned lightnings = ModelSubmodelFirst(m, MODEL_GROUP_LIGHTNINGS);
    for (unsigned i = 0; i < until && i < m->m_submodelMtls.Count(); ++i) {
        const unsigned mtl = m->m_submodelMtls[i];
        // Materials past the layered ones have no entry and so no curve. A nonzero r therefore
        // also means that mtl is a valid index into layered, which the lines below use.
        uint32_t r = mtl < m->m_mtlTracks.Count() ? m->m_mtlTracks[mtl] : 0;
        const bool particles = i >= effectsFrom && (i < cloths || i >= lightnings);
        if (particles && r && (m->m_geom->m_file.layered[mtl].flags & 0x1))
            r = 0;
        // A submodel with a curve is coloured on each call, as its colour moves with time; one
        // without only when the tint or opacity changed.
        if (!r && !dirty)
            continue;
        const uint32_t colour =
            r ? ModelEvalColorTrack(m->m_skel, r, m->m_geom->m_file.layered[mtl].flags,
                                    m->m_anim.primary.time, o)
              : tint;
        GrModelSetSubmodelColor(m->m_grModel, i, &colour);
    }
}

// The renderer models whose slot 0 a pose has just set (RenderPose).
enum : unsigned {
    POSED_MODEL = 1,
    POSED_EFFECT = 2,
};

// Slot 0 of the renderer models from the placement, but where the pose has just set it: the
// placement would only be overwritten.
void RenderWriteWorld(CModel* m, unsigned posed) {
    // With both models posed there is no slot 0 left to write, so the matrix is not even made.
    if ((posed & (POSED_MODEL | POSED_EFFECT)) == (POSED_MODEL | POSED_EFFECT))
        return;
    const ModelPlacement& p = m->m_placement;
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The orientation matrix was made from the position as well, so this branch needs no
    // translation of its own.
    if (m->m_flags & MODEL_FLAG_ORIENTED)
        GrTransformMultiply(GR_TRANSFORM_WORLD, m->m_orientation[0], m->m_orientation[1],
                            m->m_orientation[2]);
    else
        GrTransformTranslate(GR_TRANSFORM_WORLD, p.position);
    // Scaling after the position is in place leaves the position itself unscaled.
    if (p.scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, p.scale);
    if (!(posed & POSED_MODEL))
        RenderSetWorld(m->m_grModel, 0);
    if (!(posed & POSED_EFFECT))
        RenderSetWorld(m->m_grEffectModel, 0);
}

// Children placed by world coordinates are drawn by their owners; the pose only moves them to
// their action point, facing along it.
void RenderPlaceWorldChildren(CModel* m) {
    const ModelPose& pose = m->m_pose;
    // A parent can have more action points than its pose has matrices, so both counts limit the
    // loop.
    for (unsigned a = 0; a < m->m_attachCount && a < pose.actionMatrices.Count(); ++a) {
        for (CModel* c : m->m_attach[a].children) {
            if (!(c->m_flags & MODEL_FLAG_CHILD_WORLD))
                continue;
            ModelPlacement& p = c->m_placement;
            p.position = pose.actionPositions[a];
            // A model's own forward is +y and its up is -z in the action point's frame; both are
            // turned without being moved.
            pose.actionMatrices[a].TransformVector(&p.forward, {0, 1, 0});
            pose.actionMatrices[a].TransformVector(&p.up, {0, 0, -1});
            c->m_flags |= uint32_t(MODEL_FLAG_CHANGED) | uint32_t(MODEL_FLAG_ORIENTED);
            ModelImpostorFollow(c);
        }
    }
}

// A linked model's bones descend from the world matrix its parent's action point left current;
// a model of its own starts from its placement. Says which renderer models' slot 0 it set.
unsigned RenderPose(CModel* m, float w, bool linked) {
    const ModelPlacement& p = m->m_placement;
    ModelPoseInput in;
    in.own = &m->m_rigs[0];
    in.primary = m->RigOf(m->m_anim.primary.seq);
    in.primaryTime = m->m_anim.primary.time;
    in.blend = m->m_anim.blend.seq ? m->RigOf(m->m_anim.blend.seq) : nullptr;
    in.blendTime = m->m_anim.blend.time;
    in.w = w;
    const ModelView& view = ModelViewTop();
    in.billboardFull = view.billboardFull;
    in.billboardUpright = view.billboardUpright;
    CArray<ModelPoseLayer>& layers = s_render.poseLayers;
    // Emptied here for each pose. The array is shared between models, so what it holds is good
    // only until the next RenderPose.
    layers.SetCount(0);
    for (const ModelSeqLayer& l : m->m_anim.layers)
        layers.Add({&l, m->RigOf(l.seq)});
    // Taken after the last layer is added, because growing the array may move its storage.
    in.layers = layers.Ptr();
    in.layerCount = layers.Count();
    GrTransformPush(GR_TRANSFORM_WORLD);
    // A linked model skips this and keeps the matrix that RenderChildren has just made current.
    if (!linked) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, m->m_orientation[0], m->m_orientation[1],
                            m->m_orientation[2]);
        if (p.scale != 1.0f)
            GrTransformScale(GR_TRANSFORM_WORLD, p.scale);
    }
    // The walk may be skipped when nothing it depends on has changed. m_pose then still holds the
    // last result, so the steps below run either way.
    ModelEvaluatePoseIfChanged(in, &m->m_poseMemo, &m->m_pose);
    RenderPlaceWorldChildren(m);
    // The whole pose in one call per renderer model, straight from the walk's matrices.
    const unsigned slots = std::min(m->m_pose.worldSlots.Count(), RenderWorldSlots(m->m_grModel));
    if (slots)
        GrModelSetWorldTransforms(m->m_grModel, slots, m->m_pose.worldSlots.Ptr());
    // Only a skinned effect model takes the bones; any other is left for RenderWriteWorld to
    // place.
    const unsigned effect = (m->m_flags & MODEL_FLAG_EFFECT_SKINNED)
                                ? std::min(slots, RenderWorldSlots(m->m_grEffectModel))
                                : 0;
    if (effect)
        GrModelSetWorldTransforms(m->m_grEffectModel, effect, m->m_pose.worldSlots.Ptr());
    const unsigned posed = (slots ? POSED_MODEL : 0) | (effect ? POSED_EFFECT : 0);
    RenderPlaceLights(m);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The pose's texture matrices fill the slots from 0 up; the reserved identity and projection
    // slots come after them and keep what the build wrote.
    if (m->m_grModel && m->m_pose.textureSlots.Count()) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        for (unsigned i = 0; i < m->m_pose.textureSlots.Count(); ++i) {
            GrTransformLoad(GR_TRANSFORM_TEXTURE, m->m_pose.textureSlots[i]);
            GrModelSetTextureTransform(m->m_grModel, i);
        }
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    return posed;
}

// `posed` (a model of its own, drawn) takes what RenderPose says: its caller sets the slots
// the pose left from the placement afterwards.
uint32_t RenderAnimate(CModel* m, int32_t ticks, CArray<HGrModel>* list, uint32_t flags,
                       bool linked, unsigned* posed = nullptr);

void RenderChildren(CModel* m, int32_t ticks, CArray<HGrModel>* list, uint32_t flags, uint32_t* r) {
    for (unsigned a = 0; a < m->m_attachCount; ++a) {
        CArray<CModel*>& children = m->m_attach[a].children;
        // The index moves on only when the child stays, because removing a finished one brings the
        // next child into its place.
        for (unsigned i = 0; i < children.Count();) {
            CModel* c = children[i];
            // A hidden action point hides its models unless they insist on showing.
            const uint32_t classFlags = c->m_skel->m_file.classFlags;
            const bool shown = ModelActionPointShown(m, a) ||
                               (c->m_flags & MODEL_FLAG_SHOW_ON_HIDDEN) ||
                               (classFlags & MODEL_CLASS_DRAWN_ON_HIDDEN_POINT);
            if ((c->m_flags & MODEL_FLAG_CHILD_WORLD) || !shown) {
                ++i;
                continue;
            }
            const uint32_t x =
                ((flags & MODEL_RENDER_HIDE_CLOUDS) && (classFlags & MODEL_CLASS_HIDDEN_WITH_CLOUDS))
                    ? MODEL_RENDER_NOT_LISTED
                    : 0;
            // The action point's matrix as the pose left it: the bone turned and moved by the
            // parent's placement, so the item follows the hand and the parent's scale.
            GrTransformPush(GR_TRANSFORM_WORLD);
            // The pose may have no matrix for this point; then only the point's position is used,
            // if there is one.
            if (a < m->m_pose.actionMatrices.Count()) {
                GrTransformLoad(GR_TRANSFORM_WORLD, m->m_pose.actionMatrices[a]);
            } else {
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                if (a < m->m_pose.actionPositions.Count())
                    GrTransformTranslate(GR_TRANSFORM_WORLD, m->m_pose.actionPositions[a]);
            }
            if (c->m_placement.scale != 1.0f)
                GrTransformScale(GR_TRANSFORM_WORLD, c->m_placement.scale);
            // This is the parent's position and not the action point's. RenderUpdateDetail below
            // measures the child's distance to the camera from it.
            c->m_placement.position = m->m_placement.position;
            // Some models ride on the parent itself rather than on the bone: at its position
            // alone, or turned as the parent is.
            if (classFlags & MODEL_CLASS_AT_PARENT_POSITION) {
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrTransformTranslate(GR_TRANSFORM_WORLD, m->m_placement.position);
                RenderSetWorld(c->m_grModel, 0);
            }
            // Starts again from the identity, so a class with both flags ends with the parent's
            // orientation. The matrix also stays current, and RenderAnimate poses a rigged child
            // from it.
            if (classFlags & MODEL_CLASS_PARENT_ORIENTED) {
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrTransformMultiply(GR_TRANSFORM_WORLD, m->m_orientation[0], m->m_orientation[1],
                                    m->m_orientation[2]);
                RenderSetWorld(c->m_grModel, 0);
            }
            RenderUpdateDetail(c, flags | x);
            // Remembers the length of the list, so that the entries of a child that turns out to
            // be finished can be cut off again.
            const unsigned before = list ? list->Count() : 0;
            const uint32_t cr = RenderAnimate(c, ticks, list, flags | x, true);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            // RenderAnimate returns the child's flags. A transient model that comes back without
            // MODEL_FLAG_CHANGED has nothing left to play and no particles alive.
            if ((c->m_flags & MODEL_FLAG_TRANSIENT) && !(cr & MODEL_FLAG_CHANGED)) {
                // Finished: whatever it appended this frame is taken back before it goes.
                if (list)
                    list->Truncate(before);
                // Taken out of the array and unbound before Release, which gives up the parent's
                // reference and may destroy the child. It must not be touched after that.
                children.RemoveAt(i);
                ModelBindParentEmitters(c, nullptr);
                c->m_flags = (c->m_flags & ~MODEL_FLAG_LINK_BITS) | MODEL_FLAG_CHANGED;
                --m->m_childCount;
                c->Release();
                continue;
            }
            *r |= cr;
            ++i;
        }
    }
}

uint32_t RenderAnimate(CModel* m, int32_t ticks, CArray<HGrModel>* list, uint32_t flags,
                       bool linked, unsigned* posed) {
    if (m->m_flags & MODEL_FLAG_SOUNDS_ALIVE)
        ModelUpdateSounds(m->SoundOwner());
    // A model that is not built, or has nothing moving and nothing changed, is only placed and
    // listed.
    if (!(m->m_flags & MODEL_FLAG_BUILT) ||
        !(m->m_flags & (MODEL_FLAG_NEEDS_ANIMATION | MODEL_FLAG_CHANGED))) {
        if (list) {
            // A caller that passes posed sets slot 0 from the placement itself. Without it the
            // model is linked, and the matrix that its parent made current is the one to store.
            if (!posed)
                RenderSetWorld(m->m_grModel, 0);
            RenderAppend(m, list);
        }
        return m->m_flags;
    }
    // Cleared before the sequences advance, so that finding it set afterwards means that something
    // happened in this step.
    if (list)
        m->m_flags &= ~MODEL_FLAG_CHANGED;
    CModelEvents events(m);
    const float w = m->m_rigged ? ModelAdvanceSequences(&m->m_anim, ticks, &events) : 0;
    // A transient model with nothing else going on lives on while it still has particles.
    // Returning without the flag is what tells RenderChildren to remove it.
    if ((m->m_flags & MODEL_FLAG_TRANSIENT) && !(m->m_flags & MODEL_FLAG_CHANGED)) {
        if (ModelGetParticleDuration(m, true) == 0)
            return m->m_flags;
        m->m_flags |= MODEL_FLAG_CHANGED;
    }
    // Without a list the model is not being drawn: its sequences and events have advanced, and the
    // rest is only needed for drawing.
    if (!list)
        return m->m_flags;
    const int64_t clock = ModelClockGet();
    // Until the textures are ready the model is animated but not listed. The fade is marked
    // pending only if a frame found them missing, so a model that is ready at once appears without
    // fading.
    if (!(m->m_flags2 & MODEL_FLAG2_TEXTURES_READY)) {
        m->m_flags |= MODEL_FLAG_FIRST_RENDER;
        if (ModelTexturesReady(m)) {
            m->m_flags2 |= MODEL_FLAG2_TEXTURES_READY;
            m->m_fadeStart = clock;
        } else {
            m->m_flags2 |= MODEL_FLAG2_FADE_PENDING;
        }
    }
    if (m->m_fadeStart && (m->m_flags2 & MODEL_FLAG2_FADE_PENDING)) {
        float a = float(m->m_targetOpacity) / 255.0f;
        // The opacity rises in a straight line: 20000 ticks after the start, a target of 255 gives
        // 127. Once the 40000 ticks are over, the full target is applied and the fade ends.
        if (clock < m->m_fadeStart + MODEL_FADE_TICKS)
            a *= float(clock - m->m_fadeStart) / float(MODEL_FADE_TICKS);
        else
            m->m_flags2 &= ~MODEL_FLAG2_FADE_PENDING;
        RenderApplyOpacity(m, uint8_t(int32_t(a * 255.0f)));
    } else if (m->m_targetOpacity != m->m_opacity && ImpostorGetFade(m->m_impostor) == -1) {
        // A crossfading impostor owns the opacity.
        RenderApplyOpacity(m, m->m_targetOpacity);
    }
    if (!(flags & MODEL_RENDER_NOT_LISTED) && (m->m_flags2 & MODEL_FLAG2_TEXTURES_READY))
        RenderAppend(m, list);
    if (m->m_rigged) {
        const unsigned set = RenderPose(m, w, linked);
        if (posed)
            *posed = set;
    }
    m->m_flags |= MODEL_FLAG_ANIMATED;
    RenderUpdateColors(m);
    ModelUpdateMaterialConstants(m);
    ModelUpdateVisibility(m);
    if (ModelUpdateClouds(m, ticks))
        m->m_flags |= MODEL_FLAG_PARTICLES;
    else
        m->m_flags &= ~MODEL_FLAG_PARTICLES;
    ModelUpdateCloths(m, ticks, !(flags & MODEL_RENDER_KEEP_DETAIL));
    ModelUpdateLightnings(m, ticks);
    ModelUpdateStreaks(m, ticks);
    ModelUpdateLights(m, m->m_anim.primary.time);
    uint32_t r = 0;
    // Comes after the pose, because the children hang from the action point matrices it has just
    // produced.
    if (m->m_childCount)
        RenderChildren(m, ticks, list, flags, &r);
    // A child that needs full updates keeps its parent marked as changed, so the parent does not
    // take the early return next time and leave the child standing still.
    if (r & MODEL_FLAG_FULL_UPDATE)
        m->m_flags |= MODEL_FLAG_CHANGED;
    return m->m_flags;
}

} // namespace

void ModelPrepareRender(HModel model, float seconds, CArray<HGrModel>* list, uint32_t flags) {
    CModel* m = ModelGet(model);
    const int32_t ticks = MdlSecondsToTicks(seconds);
    const ModelPlacement& p = m->m_placement;
    // Made before anything else, because the pose, the final placement and the children turned
    // with their parent all read it.
    ModelMakeOrientationMatrix(p.position, p.forward, p.up, 1.0f, m->m_orientation);
    // When the impostor code reports that it has dealt with the model, nothing more is done for
    // this frame.
    if ((m->m_flags & MODEL_FLAG_IMPOSTOR) && ImpostorsAvailable() && !ModelImpostorsDisabled() &&
        ModelPrepareImpostor(m, list, flags))
        return;
    // With impostors disabled no crossfade can own the opacity, so the target takes effect at
    // once.
    if (ModelImpostorsDisabled() && m->m_targetOpacity != m->m_opacity)
        RenderApplyOpacity(m, m->m_targetOpacity);
    RenderUpdateDetail(m, flags);
    if (!(m->m_flags & MODEL_FLAG_FULL_UPDATE)) {
        if (list)
            RenderCollect(m, list);
        return;
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Nothing the step reads is the placement's slot 0, so it is set after the pose, and only
    // where the pose did not set it.
    unsigned posed = 0;
    // posed is passed only with a list, since without one the step returns before any pose and no
    // slot needs writing.
    RenderAnimate(m, ticks, list, flags, false, list ? &posed : nullptr);
    if (list)
        RenderWriteWorld(m, posed);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Fills out with the memory that the frame will read for this model and returns how many ranges
// were written, at most capacity. Null or empty ranges take no entry.
unsigned ModelGetHotRanges(HModel model, ModelHotRange* out, unsigned capacity) {
    // A large record is named by its head alone: more than a few kilobytes of prefetch per
    // model would evict what the frame still needs.
    constexpr size_t MOST = 4096;
    unsigned n = 0;
    auto add = [&](const void* at, size_t bytes) {
        if (at && bytes && n < capacity)
            out[n++] = {at, uint32_t(bytes < MOST ? bytes : MOST)};
    };
    if (!model)
        return 0;
    const CModel* m = ModelGet(model);
    // The handle itself is the address of its record, so it can be named without following it.
    add(model, sizeof(HandleRec));
    add(m, sizeof(CModel));
    if (m->m_rigged) {
        add(m->m_rigs.get(), sizeof(ModelRig));
        add(m->m_rigs[0].bones.Ptr(), m->m_rigs[0].bones.Bytes());
        // The key tracks of the rig the primary sequence walks, where they lie together in a
        // small span of the skeleton's chunk; a skeleton of long tracks reads only a few keys
        // of each, and is left to load as it is read.
        const ModelRig* rig = m->RigOf(m->m_anim.primary.seq);
        const uint8_t *lo = nullptr, *hi = nullptr;
        auto span = [&](const uint8_t* track, unsigned count, unsigned width) {
            if (!track || !count)
                return;
            // A track is all its times followed by all its values, so three rotation keys take 3 x
            // (4 + 16) = 60 bytes.
            const uint8_t* end = track + size_t(count) * (4 + width);
            lo = !lo || track < lo ? track : lo;
            hi = !hi || end > hi ? end : hi;
        };
        for (const ModelBone& b : rig->bones) {
            span(b.pos, b.posCount, 12);
            span(b.rot, b.rotCount, 16);
            span(b.scale, b.scaleCount, 12);
        }
        constexpr size_t SMALL_TRACKS = 2048;
        // The range runs from the lowest track start to the highest track end and takes in
        // whatever lies between, so the limit applies to that whole stretch and not to the sum of
        // the tracks.
        if (lo && size_t(hi - lo) <= SMALL_TRACKS)
            add(lo, size_t(hi - lo));
    }
    add(m->m_pose.worldSlots.Ptr(), m->m_pose.worldSlots.Bytes());
    add(m->m_skel, sizeof(ModelSkeleton));
    if (m->m_grModel) {
        const CIGrModel* g = IGrModelFromHandle(m->m_grModel);
        add(m->m_grModel, sizeof(HandleRec));
        add(g, sizeof(CIGrModel));
        add(g->m_worldToCombined.Ptr(), g->m_worldToCombined.Bytes());
        add(g->m_combinedTransform.Ptr(), g->m_combinedTransform.Bytes());
    }
    return n;
}

void ModelAdvanceTime(float seconds) {
    // Given the clock as it stood before this frame's ticks are added.
    ImpostorFrameStep(int32_t(ModelClockGet()));
    const int32_t ticks = MdlSecondsToTicks(seconds);
    ModelClockAdvance(ticks);
    ModelPreloadUpdate();
    s_render.cacheInterval += ticks;
    // A count below zero also purges and starts again from 0, so it cannot hold the next purge
    // off.
    if (s_render.cacheInterval >= MODEL_CACHE_TRIM_TICKS || s_render.cacheInterval < 0) {
        s_render.cacheInterval = 0;
        ModelPurgeUnused();
    }
    ModelMtlsPurge(ticks);
}

void ModelShutdown() {
    // The preloaded models go first: while they are held, what they use is not unused and the
    // flush that follows would pass over it.
    ModelPreloadClear();
    ModelFlushUnused();
    ModelTexShutdown();
    ModelLoadShutdown();
    ModelImpostorsDestroy();
    s_render.cacheInterval = 0;
    // The array is static, so its storage is given back here and not left until the program ends.
    s_render.poseLayers.Reallocate(0, 0);
}
