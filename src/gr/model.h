// Models: what the rest of the program hands the renderer to draw. A model is an ordered list
// of submodels, each one piece of geometry (a geoset or dynamic geometry) drawn with one
// material, sharing world slots, a transform snapshot, a light zone and a render layer. The
// submodel records are also the draw items the device sorts and the back end reads.
#pragma once

#include "gr/bound.h"
#include "gr/grdevice.h"
#include "gr/idmgr.h"
#include "gr/matrix.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

using HGrLightZone = HANDLE;

class CIGrDynamic;
class CIGrFrustum;
class CIGrGeoset;
class CIGrLightZone;
class CIGrMaterial;

// Program flags a submodel reads from its material's program.
constexpr uint32_t GR_PROGRAM_PERTURBATION = 0x4000;    // uses perturbation matrices
constexpr uint32_t GR_PROGRAM_LIT = 0x80000;            // asks for lights
constexpr uint32_t GR_PROGRAM_RAY_OPTIONAL = 0x4000000; // may be left out of ray tests
// Ray-test flag: leave out the submodels whose program says they may be.
constexpr uint32_t GR_MODEL_RAY_SKIP_OPTIONAL = 0x1;
// Material flag: the draw colour is halved, alpha included.
constexpr uint32_t GR_MATERIAL_HALF_COLOR = 0x2000;

struct GrSubmodelConstant {
    uint32_t id; // first word: the array stays sorted by it
    float value[4];
};

// One draw item; the field order is what the back end reads.
struct Submodel {
    uint32_t modelId;
    uint32_t index;
    uint32_t dynamicId; // DDI_INVALID_ID without dynamic geometry
    uint32_t geosetId;  // DDI_INVALID_ID without a geoset
    uint32_t sortOrder;
    float depth; // set when the submodel last passed the frustum test; never negative
    uint32_t programId;
    uint32_t programFlags;
    uint32_t materialId;
    uint32_t materialFlags;
    uint32_t frustumId;
    uint32_t color; // 0xAARRGGBB
    CIGrLightZone* lightZone;
    CIGrLightZone* secondLightZone; // always none for models
    GrBound bound;
    uint32_t lightMask;
    CArray<GrSubmodelConstant> constants{12};
    CIGrDynamic* dynamic; // exactly one of dynamic and geoset is set
    CIGrGeoset* geoset;
    CIGrMaterial* material;
    uint32_t visibility; // 0 hides it from drawing and ray tests
};
template <> struct ArrayRelocatable<Submodel> : std::true_type {};

struct GrDynasetBound {
    CIGrDynamic* dynamic;
    unsigned boundIndex; // its first entry of m_combinedBound
    unsigned boundCount; // one per group
};

class CIGrModel : public CIGrIdObject {
  public:
    CIGrModel();
    ~CIGrModel() override;

    uint32_t m_cachedCount = 0;
    // The combiner's state: the world slots turned into one matrix per transform group.
    CArray<GrDynasetBound> m_dynasetToBound{4};
    CArray<GrBound> m_combinedBound{4};
    uint32_t m_combinedDirty = 0;
    CArray<uint32_t> m_groupRange{4};
    CArray<GrMatrix> m_combinedTransform{4};
    CArray<GrSphere> m_combinedTransformedBound{4};
    CArray<uint32_t> m_combineInstructions{16};
    CArray<uint32_t> m_worldToCombined{4};

    uint32_t m_debugId = 0;
    CIGrFrustum* m_frustum = nullptr;
    CIGrLightZone* m_lightZone = nullptr;
    uint32_t m_layer = 0;
    CArray<GrMatrix> m_perturbationTransform{4};
    uint32_t m_renderRefCount = 0;
    CArray<Submodel> m_submodel{4};
    CArray<GrMatrix> m_textureTransform{4};
};

// Creation; interactive thread only. Null when a handle does not resolve.
HGrModel GrModelCreate(uint32_t count, const HANDLE* geometry, const HGrMaterial* materials,
                       const uint32_t* visibility, const uint32_t* colors);
HGrModel GrModelCreateTransformed(uint32_t count, const HANDLE* geosets, HGrMaterial material,
                                  const float (*xWorldTransform)[4],
                                  const float (*yWorldTransform)[4],
                                  const float (*zWorldTransform)[4],
                                  const float (*xTextureTransform)[3],
                                  const float (*yTextureTransform)[3], uint32_t texCoordModes);
HGrModel GrModelDuplicate(HGrModel model);

// Submodel state.
// True while a render queue not yet flushed holds the model: until then its geometry,
// materials and transforms must not change (the setters assert it).
bool GrModelIsQueued(HGrModel model);
void GrModelSetGeoset(HGrModel model, uint32_t index, HANDLE geometry);
void GrModelSetGeosets(HGrModel model, uint32_t count, const HANDLE* geometry);
void GrModelSetMaterial(HGrModel model, uint32_t index, HGrMaterial material);
void GrModelSetMaterialAll(HGrModel model, HGrMaterial material);
void GrModelSetColor(HGrModel model, const uint32_t* color);
void GrModelSetSubmodelColor(HGrModel model, uint32_t index, const uint32_t* color);
void GrModelSetAlpha(HGrModel model, uint8_t alpha);
void GrModelShow(HGrModel model, uint32_t value);
void GrModelShowSubmodel(HGrModel model, uint32_t index, uint32_t value);
void GrModelSetLayer(HGrModel model, uint32_t layer);
void GrModelSetDebugId(HGrModel model, uint32_t id);
void GrModelSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone);
void GrModelSetActiveLightZone(uint32_t count, const HGrModel* models);
void GrModelSetTransformRef(HGrModel model);
void GrModelSetTransformRefs(uint32_t count, const HGrModel* models);
void GrModelSetTextureTransform(HGrModel model, uint32_t slot);
void GrModelSetPerturbationTransform(HGrModel model, uint32_t slot);
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t constantId,
                                const float values[4]);
void GrModelAddCacheRef(uint32_t count, const HGrModel* models);
void GrModelReleaseCacheRef(uint32_t count, const HGrModel* models);
// A thin ray (slope 0) or a cone; *distance is lowered to the nearest hit. Nonzero on a hit.
bool GrModelIntersectRay(HGrModel model, const Coord3f& origin, const Coord3f& direction,
                         float slope, float* distance, uint32_t flags);

// World slots: the current world matrix into a slot, and a slot's combined matrix made the
// current world matrix.
void GrModelSetWorldTransform(HGrModel model, uint32_t slot);
// Slots 0 to count - 1 from the matrices, as GrModelSetWorldTransform sets each: one look-up
// of the model for a whole pose.
void GrModelSetWorldTransforms(HGrModel model, uint32_t count, const GrMatrix* matrices);
void GrModelLoadCombinedTransform(HGrModel model, uint32_t slot);

// Inside the renderer.
CIGrModel* IGrModelFromHandle(HGrModel model);
// Resolved objects; one reference for the caller and no handle.
CIGrModel* IGrModelCreate(uint32_t count, CIGrIdObject* const* geometry,
                          CIGrMaterial* const* materials, const uint32_t* visibility,
                          const uint32_t* colors);
HGrModel IGrModelMakeHandle(CIGrModel* model);
void IGrModelSetLayer(CIGrModel* model, uint32_t layer);
void IGrModelResetCombinedTransform(CIGrModel* model, uint32_t slot);

// The combiner.
void IGrModelCombinerCompile(CIGrModel* model);
// Runs the program when dirty and refreshes every bound.
void IGrModelCombinerUpdate(CIGrModel* model);
// The bad world matrices logged so far go back to none (tests).
void IGrModelResetBadTransformCount();

// Accessors for the back end and its services.
uint32_t IGrModelGetDebugId(uint32_t modelId);
CIGrIdObject* IGrModelGetSubmodelGeometry(CIGrModel* model, uint32_t submodel);
const GrMatrix* IGrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel, unsigned* count);
const GrMatrix* IGrModelGetCombinedForSlot(CIGrModel* model, uint32_t slot);
const GrSphere* IGrModelGetTransformedBounds(CIGrModel* model, unsigned* count);

// Back-end services (slots 39 to 43), by DDI id. The outputs live in one array per service,
// valid until its next call. Depth rows: 4 floats per group.
const Coord4f* DdiTransformGetDepthRows(uint32_t snapshotId, uint32_t modelId, uint32_t submodel,
                                        unsigned* count);
const GrMatrix* DdiModelGetGroupTransforms(uint32_t modelId, uint32_t submodel, unsigned* count);
const float* DdiModelGetGroupMatrices(uint32_t modelId, uint32_t submodel, unsigned* count);
const float* DdiModelGetGroupMatrices3x4(uint32_t modelId, uint32_t submodel, unsigned* count);
// 4 floats per entry; entries whose index is -1 are left as they were.
void DdiModelGetPerturbationMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                     float (*out)[4]);
// 16 floats per entry.
void DdiModelGetTextureMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                const uint32_t* projected, float (*out)[16]);

// The render queue of a device: the models drawn since the last hand-over stay pinned.
void IGrModelQueueRender(uint32_t deviceId, CIGrModel* model, float* layerTriangles,
                         uint32_t layerMask, uint32_t renderFlags, CArray<Submodel*>* sortGroups);
void IGrModelReleaseRenderQueue(uint32_t deviceId);
// Models queued on a device, for tests.
unsigned IGrModelQueuedCount(uint32_t deviceId);

// Registers the services, the device hook and the bound procedure; done at start-up and again
// by tests after they reset the hooks.
void IGrModelInstall();
