/*
 * Builds models out of resolved geometry and materials, changes their submodel state, and hands
 * their matrices and bounds to the back end. Creation and duplication fill the submodel records,
 * taking a reference on each geometry and material, which the model's destructor gives back.
 * Changes to geometry go through a recompile of the combiner, which maps world slots to one matrix
 * per transform group; later readers run the combiner when the model is marked dirty. The setters
 * for geometry, material, light zone and snapshot expect a model that is not queued for render.
 * The install function registers the back-end services and hooks and has to run before they are
 * used.
 */
#include "gr/model.h"

#include "gr/device_hooks.h"
#include "gr/dynset.h"
#include "gr/geoset.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/vertex.h"
#include "gr/xform.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

#include <cmath>
#include <cstring>

namespace {

// A queued model is still to be drawn from its current state, so the setters that swap referenced
// objects call this first. It only asserts; it returns nothing for the caller to act on.
void CheckRenderRef(const CIGrModel* model) {
    ASSERTMSG(model->m_renderRefCount == 0, "m_renderRefCount == 0");
}

void CheckIndex(const CIGrModel* model, uint32_t index) {
    ASSERTMSG(index < model->m_submodel.Count(), "index < m_submodel.Count()");
}

// Grows a matrix array to `count`, new entries all zero bytes.
void GrowZero(CArray<GrMatrix>* array, unsigned count) {
    const unsigned old = array->Count();
    if (count <= old)
        return;
    // SetCount may move the storage, so the pointer for the clear is taken after it. Growing from
    // 2 to 5 clears entries 2, 3 and 4 and keeps 0 and 1.
    array->SetCount(count);
    MemZero(array->Ptr() + old, size_t(count - old) * sizeof(GrMatrix));
}

// Takes a reference and fills one pointer and id pair while emptying the other, so exactly one of
// the two is set. Whatever was there before is overwritten without a release, so a caller
// replacing geometry must hold on to the old pointer. A type other than geoset is treated as
// dynamic geometry.
void SetGeometry(Submodel* s, CIGrIdObject* geometry) {
    geometry->AddRef();
    if (geometry->m_type == DDI_ID_GEOSET) {
        s->geoset = static_cast<CIGrGeoset*>(geometry);
        s->dynamic = nullptr;
        s->geosetId = geometry->m_id;
        s->dynamicId = DDI_INVALID_ID;
    } else {
        s->dynamic = static_cast<CIGrDynamic*>(geometry);
        s->geoset = nullptr;
        s->dynamicId = geometry->m_id;
        s->geosetId = DDI_INVALID_ID;
    }
}

// Gives back the reference SetGeometry took. The pointers are cleared but the two ids are left as
// they were.
void ReleaseGeometry(Submodel* s) {
    if (s->dynamic)
        s->dynamic->Release();
    if (s->geoset)
        s->geoset->Release();
    s->dynamic = nullptr;
    s->geoset = nullptr;
}

// Copies the material's draw values into the submodel, so they have to be copied again whenever
// the material pointer is replaced.
void SetMaterialInfo(Submodel* s, CIGrMaterial* material) {
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(material, &info);
    s->sortOrder = info.sortOrder;
    s->programId = info.shaderId;
    s->programFlags = info.shaderFlags;
    s->materialId = info.collageId;
    s->materialFlags = info.materialFlags;
}

CIGrIdObject* ResolveGeometry(HANDLE handle) {
    return static_cast<CIGrIdObject*>(HandleGetObject(handle, GR_KEY_GEOMETRY));
}

// False when the handle does not resolve; the submodel keeps its geometry then.
bool ReplaceGeometry(Submodel* s, HANDLE geometry) {
    CIGrIdObject* geometryPtr = ResolveGeometry(geometry);
    ASSERTMSG(geometryPtr, "geometryPtr");
    if (!geometryPtr)
        return false;
    // The old pointer is read before SetGeometry overwrites it and released only after the new
    // reference is taken. Setting the geometry a submodel already has therefore never drops its
    // last reference.
    CIGrIdObject* old = s->dynamic ? static_cast<CIGrIdObject*>(s->dynamic) : s->geoset;
    SetGeometry(s, geometryPtr);
    old->Release();
    return true;
}

// Submodels from resolved objects, then the transform arrays and the combine program.
void Build(CIGrModel* model, uint32_t count, CIGrIdObject* const* geometry,
           CIGrMaterial* const* materials, const uint32_t* visibility, const uint32_t* colors) {
    model->m_submodel.SetCount(count);
    // SetCount only provides room: a submodel contains an array of its own, so the elements are
    // constructed explicitly here and destroyed explicitly in the destructor.
    CArray<Submodel>::ConstructElements(model->m_submodel.Ptr(), count);
    uint32_t texTransforms = 0, perturbations = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Submodel& s = model->m_submodel[i];
        SetGeometry(&s, geometry[i]);
        materials[i]->AddRef();
        s.material = materials[i];
        s.modelId = model->m_id;
        s.index = i;
        s.frustumId = DDI_INVALID_ID;
        // Without the optional arrays a submodel starts visible and opaque white.
        s.visibility = visibility ? visibility[i] : 1;
        s.color = colors ? colors[i] : 0xFFFFFFFF;
        SetMaterialInfo(&s, materials[i]);
        const uint32_t range = IGrMaterialGetTexTransformRange(materials[i]);
        if (range > texTransforms)
            texTransforms = range;
        // The texture array needs the largest range over the materials, the perturbation array the
        // largest over those whose program uses perturbation. With ranges 2 and 3, where only the
        // first has the flag, the model gets 3 texture and 2 perturbation matrices.
        if ((s.programFlags & GR_PROGRAM_PERTURBATION) && range > perturbations)
            perturbations = range;
    }
    GrowZero(&model->m_perturbationTransform, perturbations);
    GrowZero(&model->m_textureTransform, texTransforms);
    // Compiled last, when every submodel holds its geometry.
    IGrModelCombinerCompile(model);
}

// Reports a model destroyed while a queue or cache still counts it. It does not stop the
// destruction, which carries on after the log and assert.
void CloseCheck(const CIGrModel* model) {
    if (model->m_renderRefCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while queued for render.\n", model->m_debugId);
        ASSERTMSG(false, "Model closed while in render queue");
    }
    if (model->m_cachedCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while cached.\n", model->m_debugId);
        ASSERTMSG(false, "Model closed while cached");
    }
}

// A geometry change: the world matrices survive the recompile in the slots that remain.
void Recombine(CIGrModel* model) {
    // Scratch storage kept between calls to spare an allocation. Being shared by all models, it
    // allows only one call at a time.
    static CArray<GrMatrix> s_saved{16};
    const unsigned saved = model->m_worldToCombined.Count();
    s_saved.SetCount(saved);
    // A slot's matrix sits at the position m_worldToCombined gives, and compiling may change that
    // position. The matrices are therefore saved in slot order through the old map and written
    // back through the new one. If 3 slots become 2, slots 0 and 1 keep their matrices and the
    // third is dropped.
    for (unsigned i = 0; i < saved; ++i)
        s_saved[i] = model->m_combinedTransform[model->m_worldToCombined[i]];
    IGrModelCombinerCompile(model);
    const unsigned now = model->m_worldToCombined.Count();
    for (unsigned i = 0; i < saved && i < now; ++i)
        model->m_combinedTransform[model->m_worldToCombined[i]] = s_saved[i];
    // The restored matrices have not been run through the new program yet, so the next reader that
    // checks the flag has to update first.
    model->m_combinedDirty = 1;
    GrIdInvalidate(DDI_ID_MODEL, model->m_id);
}

void StoreCurrent(CArray<GrMatrix>* array, uint32_t slot, uint32_t kind) {
    // Slots may be set in any order: storing slot 3 in an array of 1 grows it to 4, with entries 1
    // and 2 left as zero bytes until they are set.
    GrowZero(array, slot + 1);
    (*array)[slot] = *GrTransformGetMatrix(kind);
}

void SetZone(CIGrModel* model, CIGrLightZone* zone) {
    CheckRenderRef(model);
    // The new reference is taken before the old one is released, so passing the zone the model
    // already has cannot destroy it in between. A null zone just clears the model's own.
    if (zone)
        zone->AddRef();
    if (model->m_lightZone)
        model->m_lightZone->Release();
    model->m_lightZone = zone;
}

void SetSnapshot(CIGrModel* model, CIGrFrustum* snapshot) {
    CheckRenderRef(model);
    // Same order as for the light zone: reference first, release second, so that setting the same
    // snapshot again is harmless. Unlike the zone, the snapshot must not be null here.
    snapshot->AddRef();
    if (model->m_frustum)
        IGrTransformReleaseSnapshot(model->m_frustum);
    model->m_frustum = snapshot;
}

CIGrModel* Deref(uint32_t modelId) {
    return IGrIdDerefT<CIGrModel>(DDI_ID_MODEL, modelId);
}

const GrSphere* ModelSpheres(HGrModel handle, unsigned* count) {
    CIGrModel* model = IGrModelFromHandle(handle);
    // A model with entries for dynamic geometry is updated on each call even when its matrices are
    // unchanged, since the dirty flag alone does not decide whether its bounds are refreshed.
    if (model->m_combinedDirty || model->m_dynasetToBound.Count())
        IGrModelCombinerUpdate(model);
    return IGrModelGetTransformedBounds(model, count);
}

const GrMatrix* SnapshotView(CIGrIdObject* data) {
    return IGrTransformGetSnapshotView(static_cast<CIGrFrustum*>(data));
}

// Erases the signature so that functions of different types fit one table. A caller must convert
// the pointer back to the exact original type before calling it.
template <class F> GrServiceProc Service(F* proc) {
    return reinterpret_cast<GrServiceProc>(proc);
}

} // namespace

CIGrModel::CIGrModel() : CIGrIdObject(DDI_ID_MODEL) {}

// Gives back what Build or GrModelDuplicate took: one geometry and one material reference per
// submodel, then the model's snapshot and light zone. The submodels' own light zone pointers carry
// no reference and are left alone.
CIGrModel::~CIGrModel() {
    CloseCheck(this);
    for (unsigned i = m_submodel.Count(); i-- > 0;) {
        Submodel& s = m_submodel[i];
        ReleaseGeometry(&s);
        s.material->Release();
    }
    // The elements are destroyed by hand before the count is cleared, to match ConstructElements;
    // this is what ends the life of each submodel's constants array.
    CArray<Submodel>::DestroyElements(m_submodel.Ptr(), m_submodel.Count());
    m_submodel.Clear();
    if (m_frustum)
        IGrTransformReleaseSnapshot(m_frustum);
    if (m_lightZone)
        m_lightZone->Release();
}

// ---- Creation ----

HGrModel IGrModelMakeHandle(CIGrModel* model) {
    HGrModel handle = HandleCreate(model, "HGrModel", GR_KEY_MODEL, nullptr, nullptr);
    // Consumes the caller's reference: after this call the model lives as long as the handle does,
    // so the raw pointer should not be used as if it were still owned.
    model->Release(); // the handle holds it now
    return handle;
}

CIGrModel* IGrModelFromHandle(HGrModel model) {
    return IGrIdFromHandleT<CIGrModel>(model, GR_KEY_MODEL, DDI_ID_MODEL);
}

// The objects must already be resolved and non-null, as Build uses them without checking. The
// reference added here belongs to the caller, who either releases it or passes it to
// IGrModelMakeHandle.
CIGrModel* IGrModelCreate(uint32_t count, CIGrIdObject* const* geometry,
                          CIGrMaterial* const* materials, const uint32_t* visibility,
                          const uint32_t* colors) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* model = new CIGrModel;
    model->AddRef();
    Build(model, count, geometry, materials, visibility, colors);
    return model;
}

HGrModel GrModelCreate(uint32_t count, const HANDLE* geometry, const HGrMaterial* materials,
                       const uint32_t* visibility, const uint32_t* colors) {
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(materials, "material");
    if (!geometry || !materials)
        return nullptr;
    // The constructor argument is kept at 1 or more even for an empty model, while SetCount still
    // sets the true count.
    CArray<CIGrIdObject*> geo(count ? count : 1);
    CArray<CIGrMaterial*> mat(count ? count : 1);
    geo.SetCount(count);
    mat.SetCount(count);
    bool result = true;
    for (uint32_t i = 0; i < count; ++i) {
        geo[i] = ResolveGeometry(geometry[i]);
        mat[i] = static_cast<CIGrMaterial*>(HandleGetObject(materials[i], GR_KEY_MATERIAL));
        result = result && geo[i] && mat[i];
    }
    ASSERTMSG(result, "result");
    // Every handle is resolved before a model exists and before any reference is taken, so one bad
    // handle lets the function leave with nothing to undo.
    if (!result)
        return nullptr;
    return IGrModelMakeHandle(IGrModelCreate(count, geo.Ptr(), mat.Ptr(), visibility, colors));
}

// Merges several geosets into a single new geoset, writing each one's world and texture transform
// into the vertices, and makes a model with one submodel from it. It first checks the inputs and
// totals the sizes, then allocates, then appends, so the failure returns all come before the
// buffers exist.
HGrModel GrModelCreateTransformed(uint32_t count, const HANDLE* geosets, HGrMaterial material,
                                  const float (*xWorldTransform)[4],
                                  const float (*yWorldTransform)[4],
                                  const float (*zWorldTransform)[4],
                                  const float (*xTextureTransform)[3],
                                  const float (*yTextureTransform)[3], uint32_t texCoordModes) {
    ASSERTMSG(geosets, "geoset");
    ASSERTMSG(xWorldTransform, "xWorldTransform");
    ASSERTMSG(yWorldTransform, "yWorldTransform");
    ASSERTMSG(zWorldTransform, "zWorldTransform");
    ASSERTMSG(xTextureTransform, "xTextureTransform");
    ASSERTMSG(yTextureTransform, "yTextureTransform");
    if (!geosets || !xWorldTransform || !yWorldTransform || !zWorldTransform ||
        !xTextureTransform || !yTextureTransform)
        return nullptr;
    auto* mat = static_cast<CIGrMaterial*>(HandleGetObject(material, GR_KEY_MATERIAL));
    CArray<CIGrGeoset*> geo(count ? count : 1);
    geo.SetCount(count);
    bool result = mat != nullptr;
    // The totals are 64 bits wide so that adding up 32-bit counts cannot wrap and slip under the
    // limits checked below.
    uint64_t vertexCount = 0, indexCount = 0;
    for (uint32_t i = 0; i < count && result; ++i) {
        auto* object = ResolveGeometry(geosets[i]);
        result = object && object->m_type == DDI_ID_GEOSET;
        if (!result)
            break;
        geo[i] = static_cast<CIGrGeoset*>(object);
        // One world matrix is applied per source geoset, so a geoset with several transform groups
        // is not expected here.
        ASSERTMSG(IGrGeosetGetGroupCount(geo[i]) <= 1, "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
        vertexCount += geo[i]->m_data->m_vertexCount;
        indexCount += geo[i]->m_data->m_indexCount;
    }
    ASSERTMSG(result, "result");
    if (!result)
        return nullptr;
    // 16-bit indices reach 65,536 vertices; a larger merge would wrap onto other vertices.
    if (vertexCount > 0x10000 || indexCount > UINT32_MAX / 2) {
        LogMsg(LOG_ERROR, "Merged model of %u geosets is too large (%llu vertices)", count,
               static_cast<unsigned long long>(vertexCount));
        return nullptr;
    }
    // Each 4-bit field of texCoordModes belongs to one texture coordinate set, lowest first. The
    // merged format has room for the sets the material reads and for the highest set with a
    // nonzero mode: a range of 1 with modes 0x200 gives 3 sets, because field 2 is in use. The
    // total is capped at 8.
    uint32_t sets = IGrMaterialGetTexArrayRange(mat);
    for (uint32_t t = 0; t < 8; ++t)
        if ((texCoordModes >> (4 * t)) & 0xF)
            sets = sets > t + 1 ? sets : t + 1;
    sets = sets < 8 ? sets : 8;
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(sets);
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    // A minimum of one element is allocated, so an empty merge still passes real buffers on.
    auto* vertices = static_cast<uint8_t*>(
        MemAlloc(size_t(vertexCount ? vertexCount : 1) * stride, 0, MEM_HERE));
    auto* indices =
        static_cast<uint16_t*>(MemAlloc(size_t(indexCount ? indexCount : 1) * 2, 0, MEM_HERE));
    uint32_t vertexOffset = 0, indexOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GrMatrix world, texture;
        world.SetRows(xWorldTransform[i], yWorldTransform[i], zWorldTransform[i]);
        texture.SetRows2D(xTextureTransform[i], yTextureTransform[i]);
        // Remembers where this geoset's vertices begin, because the append moves vertexOffset on
        // and the coordinate passes below must work on the same vertices.
        uint8_t* first = vertices + size_t(vertexOffset) * stride;
        IGrGeosetAppend(geo[i], vertices, fvf, indices, &vertexOffset, &indexOffset, &world,
                        &texture);
        for (uint32_t t = 0; t < sets; ++t) {
            // Mode 1 fills the set with one value, the x and y translation of this geoset's world
            // matrix; mode 2 clears it. With other modes the set stays as the append left it.
            const uint32_t mode = (texCoordModes >> (4 * t)) & 0xF;
            if (mode == 1)
                IGrGeosetFillTexCoord(geo[i], first, fvf, stride,
                                      Coord2f{world.m[0][3], world.m[1][3]}, t);
            else if (mode == 2)
                IGrGeosetClearTexCoord(geo[i], first, fvf, stride, t);
        }
    }
    ASSERTMSG(vertexOffset == vertexCount, "vertexOffset == vertexCount");
    ASSERTMSG(indexOffset == indexCount, "indexOffset == indexCount");
    // The flags hand both buffers to the new geoset, so they are not freed here.
    CIGrGeoset* merged = IGrGeosetCreate(uint32_t(vertexCount), fvf, vertices, uint32_t(indexCount),
                                         indices, GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
    // Creation takes an array of base pointers, and a pointer to a CIGrGeoset pointer does not
    // convert to that, hence this extra variable.
    CIGrIdObject* geometry = merged;
    const uint32_t visible = 1, white = 0xFFFFFFFF;
    CIGrModel* model = IGrModelCreate(1, &geometry, &mat, &visible, &white);
    // The model took its own reference to the merged geoset, so the one from creating it is given
    // back and the model's submodel keeps it alive.
    merged->Release();
    return IGrModelMakeHandle(model);
}

// The copy shares geometry, materials, snapshot and light zone by reference but has its own
// submodel records, constants and matrices, so later changes to one model's state do not show in
// the other. Its render and cache counts start at zero, as the copy itself is neither queued nor
// cached.
HGrModel GrModelDuplicate(HGrModel handle) {
    CIGrModel* source = IGrModelFromHandle(handle);
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* model = new CIGrModel;
    model->AddRef();
    const unsigned count = source->m_submodel.Count();
    model->m_submodel.SetCount(count);
    CArray<Submodel>::ConstructElements(model->m_submodel.Ptr(), count);
    for (unsigned i = 0; i < count; ++i) {
        const Submodel& from = source->m_submodel[i];
        Submodel& s = model->m_submodel[i];
        // The identity fields name the new model, not the source; copying them would make draw
        // items resolve to the wrong model by id.
        s.modelId = model->m_id;
        s.index = i;
        s.dynamicId = from.dynamicId;
        s.geosetId = from.geosetId;
        s.sortOrder = from.sortOrder;
        s.depth = from.depth;
        s.programId = from.programId;
        s.programFlags = from.programFlags;
        s.materialId = from.materialId;
        s.materialFlags = from.materialFlags;
        s.frustumId = from.frustumId;
        s.color = from.color;
        s.lightZone = from.lightZone;
        s.secondLightZone = nullptr;
        s.bound = from.bound;
        s.lightMask = from.lightMask;
        s.constants.CopyConstruct(from.constants);
        // Takes the new submodel's own reference and sets the pointers and ids together, to the
        // same ids as copied above.
        SetGeometry(&s, from.dynamic ? static_cast<CIGrIdObject*>(from.dynamic)
                                     : static_cast<CIGrIdObject*>(from.geoset));
        from.material->AddRef();
        s.material = from.material;
        s.visibility = from.visibility;
    }
    // The combiner's program and results are copied instead of compiled again. They stay valid
    // because the copy has the same geometry in the same order, and the dirty flag comes along so
    // a pending update is still done.
    model->m_perturbationTransform.CopyConstruct(source->m_perturbationTransform);
    model->m_textureTransform.CopyConstruct(source->m_textureTransform);
    model->m_dynasetToBound.CopyConstruct(source->m_dynasetToBound);
    model->m_combinedBound.CopyConstruct(source->m_combinedBound);
    model->m_combinedDirty = source->m_combinedDirty;
    model->m_groupRange.CopyConstruct(source->m_groupRange);
    model->m_combinedTransform.CopyConstruct(source->m_combinedTransform);
    model->m_combinedTransformedBound.CopyConstruct(source->m_combinedTransformedBound);
    model->m_combineInstructions.CopyConstruct(source->m_combineInstructions);
    model->m_worldToCombined.CopyConstruct(source->m_worldToCombined);
    if (source->m_frustum) {
        source->m_frustum->AddRef();
        model->m_frustum = source->m_frustum;
    }
    if (source->m_lightZone) {
        source->m_lightZone->AddRef();
        model->m_lightZone = source->m_lightZone;
    }
    return IGrModelMakeHandle(model);
}

// ---- Submodel state ----

bool GrModelIsQueued(HGrModel handle) {
    const CIGrModel* model = IGrModelFromHandle(handle);
    return model && model->m_renderRefCount;
}

// Recompiles only when the geometry was really replaced; a handle that does not resolve leaves
// both the submodel and the combiner as they were.
void GrModelSetGeoset(HGrModel handle, uint32_t index, HANDLE geometry) {
    CIGrModel* model = IGrModelFromHandle(handle);
    CheckRenderRef(model);
    CheckIndex(model, index);
    if (ReplaceGeometry(&model->m_submodel[index], geometry))
        Recombine(model);
}

// Replaces the geometry of the first count submodels and leaves the rest alone. The recompile is
// done once after the loop, not per submodel, and an entry that does not resolve keeps its old
// geometry.
void GrModelSetGeosets(HGrModel handle, uint32_t count, const HANDLE* geometry) {
    CIGrModel* model = IGrModelFromHandle(handle);
    CheckRenderRef(model);
    ASSERTMSG(count, "count");
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(count <= model->m_submodel.Count(), "count <= m_submodel.Count()");
    if (!count || !geometry || count > model->m_submodel.Count())
        return;
    for (uint32_t i = 0; i < count; ++i)
        ReplaceGeometry(&model->m_submodel[i], geometry[i]);
    Recombine(model);
}

void GrModelSetMaterial(HGrModel handle, uint32_t index, HGrMaterial material) {
    CIGrModel* model = IGrModelFromHandle(handle);
    CheckRenderRef(model);
    CheckIndex(model, index);
    auto* materialPtr = static_cast<CIGrMaterial*>(HandleGetObject(material, GR_KEY_MATERIAL));
    ASSERTMSG(materialPtr, "materialPtr");
    if (!materialPtr)
        return;
    Submodel& s = model->m_submodel[index];
    // Reference before release, so that setting the same material again cannot destroy it.
    materialPtr->AddRef();
    s.material->Release();
    s.material = materialPtr;
    SetMaterialInfo(&s, materialPtr);
    // The arrays only ever grow, so matrices already set keep their slots when the new material
    // needs fewer. The geometry is unchanged, so no recompile is needed.
    const uint32_t range = IGrMaterialGetTexTransformRange(materialPtr);
    GrowZero(&model->m_textureTransform, range);
    GrowZero(&model->m_perturbationTransform, range);
    // The draw values copied from the material have changed, so the model's id is invalidated as
    // it is after a geometry change.
    GrIdInvalidate(DDI_ID_MODEL, model->m_id);
}

void GrModelSetMaterialAll(HGrModel handle, HGrMaterial material) {
    CIGrModel* model = IGrModelFromHandle(handle);
    for (uint32_t i = model->m_submodel.Count(); i-- > 0;)
        GrModelSetMaterial(handle, i, material);
}

void GrModelSetColor(HGrModel handle, const uint32_t* color) {
    for (Submodel& s : IGrModelFromHandle(handle)->m_submodel)
        s.color = *color;
}

void GrModelSetSubmodelColor(HGrModel handle, uint32_t index, const uint32_t* color) {
    CIGrModel* model = IGrModelFromHandle(handle);
    CheckIndex(model, index);
    model->m_submodel[index].color = *color;
}

void GrModelSetAlpha(HGrModel handle, uint8_t alpha) {
    for (Submodel& s : IGrModelFromHandle(handle)->m_submodel)
        s.color = (s.color & 0x00FFFFFF) | uint32_t(alpha) << 24;
}

void GrModelShow(HGrModel handle, uint32_t value) {
    for (Submodel& s : IGrModelFromHandle(handle)->m_submodel)
        s.visibility = value;
}

void GrModelShowSubmodel(HGrModel handle, uint32_t index, uint32_t value) {
    CIGrModel* model = IGrModelFromHandle(handle);
    CheckIndex(model, index);
    model->m_submodel[index].visibility = value;
}

void IGrModelSetLayer(CIGrModel* model, uint32_t layer) {
    model->m_layer = layer;
}

void GrModelSetLayer(HGrModel handle, uint32_t layer) {
    IGrModelSetLayer(IGrModelFromHandle(handle), layer);
}

void GrModelSetDebugId(HGrModel handle, uint32_t id) {
    IGrModelFromHandle(handle)->m_debugId = id;
}

// A null zone handle takes the light zone away from the listed models. The zone is resolved once,
// and each model then takes its own reference.
void GrModelSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone) {
    CIGrLightZone* zonePtr = nullptr;
    if (zone) {
        zonePtr = static_cast<CIGrLightZone*>(HandleGetObject(zone, GR_KEY_LIGHT_ZONE));
        ASSERTMSG(zonePtr, "zonePtr");
    }
    for (uint32_t i = 0; i < count; ++i)
        SetZone(IGrModelFromHandle(models[i]), zonePtr);
}

void GrModelSetActiveLightZone(uint32_t count, const HGrModel* models) {
    CIGrLightZone* zone = GrLightZoneGetActive();
    for (uint32_t i = 0; i < count; ++i)
        SetZone(IGrModelFromHandle(models[i]), zone);
}

void GrModelSetTransformRef(HGrModel handle) {
    SetSnapshot(IGrModelFromHandle(handle), IGrTransformGetSnapshot());
}

void GrModelSetTransformRefs(uint32_t count, const HGrModel* models) {
    // Fetched once before the loop, so the listed models share one snapshot object, each with its
    // own reference.
    CIGrFrustum* snapshot = IGrTransformGetSnapshot();
    for (uint32_t i = 0; i < count; ++i)
        SetSnapshot(IGrModelFromHandle(models[i]), snapshot);
}

void GrModelSetTextureTransform(HGrModel handle, uint32_t slot) {
    StoreCurrent(&IGrModelFromHandle(handle)->m_textureTransform, slot, GR_TRANSFORM_TEXTURE);
}

void GrModelSetPerturbationTransform(HGrModel handle, uint32_t slot) {
    StoreCurrent(&IGrModelFromHandle(handle)->m_perturbationTransform, slot,
                 GR_TRANSFORM_PERTURBATION);
}

void GrModelSetSubmodelConstant(HGrModel handle, uint32_t index, uint32_t constantId,
                                const float values[4]) {
    CIGrModel* model = IGrModelFromHandle(handle);
    CheckIndex(model, index);
    CArray<GrSubmodelConstant>& constants = model->m_submodel[index].constants;
    // The constants stay sorted by id, so the search finds either the entry to replace or the
    // place to insert. With ids 3 and 7 present, id 5 is inserted at position 1, while id 7 finds
    // position 1 and is overwritten there.
    const unsigned at = constants.LowerBound(constantId);
    GrSubmodelConstant record = {constantId, {values[0], values[1], values[2], values[3]}};
    if (at < constants.Count() && constants[at].id == constantId)
        constants[at] = record;
    else
        constants.InsertAt(at, record);
}

// Counts calls, not distinct models: a model listed twice is counted twice and needs two releases
// before it can be closed without an error.
void GrModelAddCacheRef(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i)
        ++IGrModelFromHandle(models[i])->m_cachedCount;
}

void GrModelReleaseCacheRef(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = IGrModelFromHandle(models[i]);
        ASSERTMSG(model->m_cachedCount, "m_cachedCount");
        // Never goes below zero, as an unsigned count would wrap and make the model look cached
        // for good.
        if (model->m_cachedCount)
            --model->m_cachedCount;
    }
}

bool GrModelIntersectRay(HGrModel handle, const Coord3f& origin, const Coord3f& direction,
                         float slope, float* distance, uint32_t flags) {
    CIGrModel* model = IGrModelFromHandle(handle);
    const float squared =
        direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // Compares the squared length, which needs no square root unless the check fails. The
    // tolerance accepts lengths from about 0.99 to 1.01.
    if (std::fabs(squared - 1.0f) > 0.02f) {
        LogMsg(LOG_ERROR, "(%g, %g, %g) magnitude %g", double(direction.x), double(direction.y),
               double(direction.z), double(std::sqrt(squared)));
        ASSERTMSG(false, "Invalid unit vector");
        return false;
    }
    // The update must come before the loop, because the loop reads the submodel bounds. The
    // transform accessor further down also updates a dirty model, but only after the sphere test.
    if (model->m_combinedDirty)
        IGrModelCombinerUpdate(model);
    bool hit = false;
    for (uint32_t i = model->m_submodel.Count(); i-- > 0;) {
        const Submodel& s = model->m_submodel[i];
        // Hidden submodels and those with dynamic geometry are not tested.
        if (!s.visibility || !s.geoset)
            continue;
        if ((flags & GR_MODEL_RAY_SKIP_OPTIONAL) && (s.programFlags & GR_PROGRAM_RAY_OPTIONAL))
            continue;
        const GrSphere sphere = {s.bound.m_center.x, s.bound.m_center.y, s.bound.m_center.z,
                                 s.bound.m_sphereRadius};
        if (slope == 0) {
            // For a thin ray, a sphere that is not nearer than the best hit so far is skipped.
            // Since *distance shrinks with each hit, later submodels are rejected more readily; a
            // cone is tested only for contact with the sphere.
            if (!(GrSphereRayDistance(sphere, origin, direction) < *distance))
                continue;
        } else if (!GrSphereTouchesCone(sphere, origin, direction, slope)) {
            continue;
        }
        unsigned count = 0;
        const GrMatrix* matrices = IGrModelGetSubmodelTransforms(model, i, &count);
        if (IGrGeosetIntersectRay(s.geoset, matrices, origin, direction, slope, distance))
            hit = true;
    }
    return hit;
}

// ---- Back-end accessors ----

uint32_t IGrModelGetDebugId(uint32_t modelId) {
    return Deref(modelId)->m_debugId;
}

CIGrIdObject* IGrModelGetSubmodelGeometry(CIGrModel* model, uint32_t submodel) {
    ASSERTMSG(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    const Submodel& s = model->m_submodel[submodel];
    return s.dynamic ? static_cast<CIGrIdObject*>(s.dynamic) : s.geoset;
}

const GrMatrix* IGrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel,
                                              unsigned* count) {
    ASSERTMSG(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    if (model->m_combinedDirty)
        IGrModelCombinerUpdate(model);
    // The ranges hold one entry more than there are submodels, so the next entry marks the end.
    // With ranges 0, 2, 5, submodel 1 starts at matrix 2 and has 3 groups.
    const uint32_t offset = model->m_groupRange[submodel];
    *count = model->m_groupRange[submodel + 1] - offset;
    ASSERTMSG(offset + *count <= model->m_combinedBound.Count(),
              "offset + count <= m_combinedBound.Count()");
    return model->m_combinedTransform.Ptr() + offset;
}

const GrMatrix* IGrModelGetCombinedForSlot(CIGrModel* model, uint32_t slot) {
    ASSERTMSG(slot < model->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    // Returns the stored matrix without running the combiner, even when the model is dirty.
    return &model->m_combinedTransform[model->m_worldToCombined[slot]];
}

// Does not update the bounds itself; ModelSpheres runs the combiner first where that is needed.
const GrSphere* IGrModelGetTransformedBounds(CIGrModel* model, unsigned* count) {
    *count = model->m_combinedTransformedBound.Count();
    return model->m_combinedTransformedBound.Ptr();
}

// ---- Back-end services ----

const Coord4f* DdiTransformGetDepthRows(uint32_t snapshotId, uint32_t modelId, uint32_t submodel,
                                        unsigned* count) {
    static CArray<Coord4f> s_rows{16};
    auto* snapshot = IGrIdDerefT<CIGrFrustum>(DDI_ID_TRANSFORM, snapshotId);
    const GrMatrix& p = snapshot->m_projection;
    const GrMatrix& v = snapshot->m_view;
    float w[4];
    // Only the third row of projection times view is worked out, as depth needs no other. The view
    // is 3 x 4 with an implied last row (0, 0, 0, 1), so the projection's fourth element is added
    // to the last column alone.
    for (int c = 0; c < 4; ++c)
        w[c] = p.m[2][0] * v.m[0][c] + p.m[2][1] * v.m[1][c] + p.m[2][2] * v.m[2][c];
    w[3] += p.m[2][3];
    const GrMatrix* groups = IGrModelGetSubmodelTransforms(Deref(modelId), submodel, count);
    s_rows.SetCount(*count);
    for (unsigned g = 0; g < *count; ++g) {
        const GrMatrix& m = groups[g];
        float r[4];
        // Carries the row through the group's matrix under the same rule. With a depth row of (0,
        // 0, 1, -1) and a group that moves z by 5, the result is (0, 0, 1, 4): depth is z plus 4.
        for (int c = 0; c < 4; ++c)
            r[c] = w[0] * m.m[0][c] + w[1] * m.m[1][c] + w[2] * m.m[2][c];
        s_rows[g] = Coord4f{r[0], r[1], r[2], r[3] + w[3]};
    }
    return s_rows.Ptr();
}

namespace {
// The back end's 4 x 4: the 3 x 4 transposed, last column (0, 0, 0, 1).
void Transposed4x4(const GrMatrix& m, float* out) {
    // Here r runs over the four columns of the source, so the translation ends up in the last row:
    // its x, m[0][3], goes to out[12].
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            out[4 * r + c] = m.m[c][r];
        out[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
    }
}
} // namespace

// The pointer leads into the model's own combined matrices, not to a copy, so a later update or
// recompile of the model may change what it shows.
const GrMatrix* DdiModelGetGroupTransforms(uint32_t modelId, uint32_t submodel, unsigned* count) {
    return IGrModelGetSubmodelTransforms(Deref(modelId), submodel, count);
}

const float* DdiModelGetGroupMatrices(uint32_t modelId, uint32_t submodel, unsigned* count) {
    static CArray<float> s_out{256};
    const GrMatrix* groups = IGrModelGetSubmodelTransforms(Deref(modelId), submodel, count);
    s_out.SetCount(*count * 16);
    for (unsigned g = 0; g < *count; ++g) {
        Transposed4x4(groups[g], s_out.Ptr() + 16 * g);
    }
    return s_out.Ptr();
}

// Keeps the matrices' own row order, 12 floats per group, where DdiModelGetGroupMatrices
// transposes and pads to 16.
const float* DdiModelGetGroupMatrices3x4(uint32_t modelId, uint32_t submodel, unsigned* count) {
    static CArray<float> s_out{192};
    const GrMatrix* groups = IGrModelGetSubmodelTransforms(Deref(modelId), submodel, count);
    s_out.SetCount(*count * 12);
    // A fixed size: copied inline, not by a call per group.
    for (unsigned g = 0; g < *count; ++g)
        std::memcpy(s_out.Ptr() + 12 * g, groups[g].m, sizeof groups[g].m);
    return s_out.Ptr();
}

namespace {
// Transform indices come from material data: one out of range is logged and its entry left.
const GrMatrix* IndexedMatrix(const CArray<GrMatrix>& array, uint32_t index) {
    // Only the low byte selects the matrix: index 0x102 reads slot 2. The callers filter out
    // DDI_INVALID_ID beforehand, as the mask would otherwise turn it into an ordinary slot.
    const uint32_t slot = index & 0xFF;
    if (slot < array.Count())
        return &array[slot];
    LogMsg(LOG_ERROR, "Transform index %u beyond the model's %u transforms", slot, array.Count());
    return nullptr;
}
} // namespace

void DdiModelGetPerturbationMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                     float (*out)[4]) {
    CIGrModel* model = Deref(modelId);
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] == DDI_INVALID_ID)
            continue;
        const GrMatrix* m = IndexedMatrix(model->m_perturbationTransform, indices[i]);
        if (!m)
            continue;
        // Writes the upper left 2 x 2 part column by column; the translation is not passed on.
        out[i][0] = m->m[0][0];
        out[i][1] = m->m[1][0];
        out[i][2] = m->m[0][1];
        out[i][3] = m->m[1][1];
    }
}

// Entries that are invalid or out of range leave their output untouched, so the caller should fill
// in defaults first. A null projected array means that none of the entries is projected.
void DdiModelGetTextureMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                const uint32_t* projected, float (*out)[16]) {
    CIGrModel* model = Deref(modelId);
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] == DDI_INVALID_ID)
            continue;
        const GrMatrix* m = IndexedMatrix(model->m_textureTransform, indices[i]);
        if (!m)
            continue;
        float* o = out[i];
        if (projected && projected[i]) {
            Transposed4x4(*m, o);
        } else {
            // The plain 2D case: the translation from column 3 moves into the third row, so a
            // coordinate (u, v, 1, 0) picks it up and u becomes m00 * u + m01 * v + m03. The
            // source's third row and third column are ignored.
            const float rows[16] = {m->m[0][0], m->m[1][0], 0, 0, m->m[0][1], m->m[1][1], 0, 0,
                                    m->m[0][3], m->m[1][3], 1, 0, 0,          0,          0, 1};
            MemCopy(o, rows, sizeof rows);
        }
    }
}

void IGrModelInstall() {
    GrServicesRegister(GR_SERVICE_MODEL_GET_DEBUG_ID, Service(IGrModelGetDebugId));
    GrServicesRegister(GR_SERVICE_TRANSFORM_GET_DEPTH_ROWS, Service(DdiTransformGetDepthRows));
    GrServicesRegister(GR_SERVICE_MODEL_GET_GROUP_TRANSFORMS, Service(DdiModelGetGroupTransforms));
    GrServicesRegister(GR_SERVICE_MODEL_GET_GROUP_MATRICES, Service(DdiModelGetGroupMatrices));
    GrServicesRegister(GR_SERVICE_MODEL_GET_PERTURBATION_MATRICES,
                       Service(DdiModelGetPerturbationMatrices));
    GrServicesRegister(GR_SERVICE_MODEL_GET_TEXTURE_MATRICES, Service(DdiModelGetTextureMatrices));
    // Lets the device and the bound and dynamic geometry code call into models through stored
    // pointers. Installing again just sets the same pointers.
    GrDeviceHooksGet().releaseRenderQueue = IGrModelReleaseRenderQueue;
    GrBoundSetModelSpheresProc(ModelSpheres);
    GrDynamicSetTransformDataProc(SnapshotView);
}
