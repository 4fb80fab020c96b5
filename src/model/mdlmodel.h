// The model instance behind an HModel: the shared geometry and skeleton halves of its file,
// its placement, its sequence states, its attached sounds and the pose computed for the frame.
// A model whose file cannot be loaded still exists, empty, so that callers need no special
// case; ModelIsLoaded tells them apart.
#pragma once

#include "base/rtl/handle.h"
#include "gr/cloth.h"
#include "gr/cloud.h"
#include "gr/geoset.h"
#include "gr/light.h"
#include "gr/lightning.h"
#include "gr/model.h"
#include "gr/streak.h"
#include "model/mdlanim.h"
#include "model/mdlload.h"
#include "model/mdlmtls.h"
#include "model/mdlplace.h"
#include "model/mdlpose.h"
#include "model/mdlsound.h"

#include <cmath>
#include <memory>

using HModel = HANDLE;
constexpr uint32_t MODEL_HANDLE_KEY = HANDLE_KEY('m', 'd', 'l', ' ');

// State bits of a model's flag word.
constexpr uint32_t MODEL_CREATE_NO_IMPOSTOR = 0x2;
constexpr uint32_t MODEL_CREATE_FINEST = 0x10;
constexpr uint32_t MODEL_FLAG_FIRST_RENDER = 0x20;
constexpr uint32_t MODEL_FLAG_NEEDS_ANIMATION = 0x40000;
constexpr uint32_t MODEL_FLAG_TRANSIENT = 0x80000;
constexpr uint32_t MODEL_FLAG_FINISHING = 0x100000;
constexpr uint32_t MODEL_FLAG_SHOW_ON_HIDDEN = 0x200000;
constexpr uint32_t MODEL_FLAG_LINKED = 0x800000;
constexpr uint32_t MODEL_FLAG_BUILT = 0x1000000;
constexpr uint32_t MODEL_FLAG_ANIMATED = 0x2000000;
constexpr uint32_t MODEL_FLAG_IMPOSTOR = 0x8000000;
constexpr uint32_t MODEL_FLAG_PARTICLES = 0x10000000;
constexpr uint32_t MODEL_FLAG_COLOR_TRACKS = 0x40000000;
constexpr uint32_t MODEL_FLAG_BINARY_MTLS = 0x80000000;
constexpr uint32_t MODEL_FLAG_FULL_UPDATE = 0xFC000000;
constexpr uint32_t MODEL_FLAG_CHILD_OPACITY = 0x2000;
constexpr uint32_t MODEL_FLAG_CHILD_SEQUENCE = 0x4000;
constexpr uint32_t MODEL_FLAG_CHILD_WORLD = 0x8000;
// What a link gave a child, taken back when it is unlinked.
constexpr uint32_t MODEL_FLAG_LINK_BITS = MODEL_FLAG_LINKED | MODEL_FLAG_TRANSIENT |
                                          MODEL_FLAG_SHOW_ON_HIDDEN | MODEL_FLAG_CHILD_OPACITY |
                                          MODEL_FLAG_CHILD_SEQUENCE | MODEL_FLAG_CHILD_WORLD;

// Bits of the second flag word.
constexpr uint32_t MODEL_FLAG2_LOD_MASK = 0x7;
constexpr uint32_t MODEL_FLAG2_CLOTH_LOW = 0x8;
constexpr uint32_t MODEL_FLAG2_FADE_PENDING = 0x10;
constexpr uint32_t MODEL_FLAG2_TEXTURES_READY = 0x20;
constexpr uint32_t MODEL_FLAG2_CLOUDS_HIDDEN = 0x40;
constexpr uint32_t MODEL_FLAG2_GEOSETS_HIDDEN = 0x80;

// Render flags of ModelPrepareRender, passed on to linked models.
constexpr uint32_t MODEL_RENDER_NO_IMPOSTOR_NEAR = 0x1;
constexpr uint32_t MODEL_RENDER_KEEP_DETAIL = 0x2;
constexpr uint32_t MODEL_RENDER_HIDE_CLOUDS = 0x4;
constexpr uint32_t MODEL_RENDER_NOT_LISTED = 0x8;
constexpr uint32_t MODEL_RENDER_HIDE_GEOSETS = 0x10;

class CModel;

// One trail of a streak system: where its emitter is, the action points of its two edges and
// the edges' offsets as the last pose turned them.
struct ModelStreakEmitter {
    uint32_t system;
    uint32_t emitter;
    uint32_t flags;
    uint32_t curveKey; // colour curve, 0 none
    uint32_t pointA, pointB;
    Coord3f offsetA, offsetB;
};

// The models linked at one action point.
struct ModelAttach {
    CArray<CModel*> children{64};
};

class CModel : public CRefObject {
  public:
    explicit CModel(const char16_t* fileName);
    ~CModel() override;

    // The rig that animates a sequence: its lineage entry's, else the model's own.
    const ModelRig* RigOf(const ModelSequence* seq) const;
    ModelSoundOwner SoundOwner();

    char16_t* m_name = nullptr;
    ModelGeometry* m_geom = nullptr;
    ModelSkeleton* m_skel = nullptr;
    uint32_t m_flags = 0;
    ModelPlacement m_placement;
    ModelAnim m_anim;
    ModelSounds m_sounds;
    std::unique_ptr<ModelRig[]> m_rigs; // own, then one per lineage entry
    unsigned m_rigCount = 0;
    bool m_rigged = false;
    ModelPose m_pose;
    ModelPoseMemo m_poseMemo; // what m_pose was walked from
    int64_t m_clock = 0; // model clock at the last advance
    float m_orientation[3][4] = {};

    // Renderer side.
    HGrModel m_grModel = nullptr;
    HGrModel m_grEffectModel = nullptr;
    CArray<HGrLight> m_lights{4};
    ModelMtls* m_iOpaqueMtls = nullptr;
    ModelMtls* m_iTranslucentMtls = nullptr;
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    uint8_t m_opacity = 255;
    uint8_t m_targetOpacity = 255;
    uint8_t m_mtlAlpha = 255;
    uint8_t m_variants[4] = {};
    uint32_t m_mtlLevel = 0;
    float m_mtlParams[4][4] = {{0.4f, 0.4f, 0.5f, 1.0f}, {}, {}, {1, 1, 1, 1}};
    uint32_t m_flags2 = 0;
    int64_t m_fadeStart = 0; // model clock; 0 none
    uint32_t m_childCount = 0;
    std::unique_ptr<ModelAttach[]> m_attach; // one per action point of the skeleton
    unsigned m_attachCount = 0;
    // Effect objects, in submodel order after the geosets.
    CArray<HGrCloud> m_clouds{4};
    CArray<uint32_t> m_cloudEnabled{4};
    CArray<HGrCloth> m_cloths{2};
    CArray<HGrLightning> m_lightnings{2};
    CArray<HGrStreak> m_streaks{2};
    CArray<ModelStreakEmitter> m_streakEmitters{4};
    CArray<uint32_t> m_submodelMtls{8}; // material index of every submodel
    unsigned m_groupFirst[6] = {};      // first submodel of each group, then the total
    int32_t m_cloudTicks = 0;           // gathered towards the next cloud step
    CArray<uint32_t> m_mtlTracks{8}; // colour track number of each layered material, 0 none
    uint32_t m_impostor = 0;             // impostor id, 0 none
    uint32_t m_effect = 0;               // the inspection overlay's kind, 0 none
    float m_impostorDistSq = INFINITY;   // beyond it the impostor shows
    uint32_t m_renderMode = 0;           // the caller's drawing class (3 props, 8 zone props)
    // Bit i: visibility group i is shown.
    uint32_t m_visibility = 0xFFFFFFFF;
    // Per action point, 1 while a visibility track hides it.
    CArray<uint8_t> m_pointHidden{4};
    bool m_visLogged = false; // bad visibility data was reported
    // Links of event-spawned models above this one; 0 for a model its owner made.
    unsigned m_spawnDepth = 0;
    bool m_permanentSpawned = false; // a rebuild must not attach it again
    bool m_eventsLogged = false;     // bad model-event data was reported
};

HModel ModelCreate(const char16_t* fileName, const Coord3f& position, uint32_t flags,
                   const HGrTexture* blitTextures);
HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f& position);
// ModelCreateFromFile for a model spawned by another's event, `depth` spawns below a model its
// owner made; it is known before the build, which may spawn in turn.
HModel ModelCreateSpawned(const char16_t* fileName, unsigned depth);
// ModelCreate over halves already loaded (the model takes an instance of each).
HModel ModelCreateFromHalves(const char16_t* fileName, ModelGeometry* geometry,
                             ModelSkeleton* skeleton, const Coord3f& position, uint32_t flags,
                             const HGrTexture* blitTextures);
// The rigs and attachment records of the model's skeleton, made again (children are not
// kept: the caller moves them).
void ModelBuildRigs(CModel* model);
// The skeleton whose animation data drive the sequence: its lineage entry's, or the model's
// own; null when the sequence names a lineage entry the skeleton lacks.
const ModelSkeleton* ModelSeqSkeleton(const CModel* model, const ModelSequence* seq);
CModel* ModelGet(HModel model);
bool ModelIsLoaded(HModel model);
bool ModelIsAnimated(HModel model);

// Queries.
void ModelGetBounds(HModel model, unsigned slot, float* radius, float* top, float* bottom);
void ModelGetFileName(HModel model, unsigned capacity, char16_t* buffer);
uint32_t ModelGetFlags(HModel model);
uint32_t ModelGetSkeletonFlags(HModel model);
uint32_t ModelGetLinkId(HModel model);
void ModelGetLinkIds(HModel model, CArray<uint32_t>* ids);
float ModelGetGeometryScale(HModel model);
// For every action point with the key, its position and direction as last posed (the model's
// own position and forward vector before its first pose); nothing for a model not built.
void ModelGetLinkPoints(HModel model, uint32_t key, CArray<Coord3f>* positions,
                        CArray<Coord3f>* directions);
// Kind 2 only: the position of the one action point marking the model's radius and the
// radius of bound slot 2; false when there is not exactly one.
bool ModelQueryRadius(HModel model, uint32_t kind, Coord3f* position, float* radius);
// Duplicates of the blit slot's texture and of the geometry's paired texture (either may be
// null); the caller closes them.
void ModelGetTexture(HModel model, unsigned blitId, HGrTexture* current, HGrTexture* paired);
void ModelRestoreBlitTexture(HModel model, unsigned blitId);
void ModelSetLayer(HModel model, uint32_t layer);
void ModelSetOpacity(HModel model, uint32_t value);
uint8_t ModelGetOpacity(HModel model);
// Fading: a change across 255 re-binds the materials of the model and its followers.
void ModelSetMaterialAlpha(CModel* model, uint8_t alpha);
// Links a child at the parent's first action point with the key; the action point count when
// there is none, 0 when linked. A child that is linked already, one that is the parent or has
// the parent linked below it, or one that is not built when flag 1 asks for a built one, is
// refused with a log line (-1).
int ModelLink(HModel parent, uint32_t key, HModel child, uint32_t flags);
int ModelLinkModels(CModel* parent, uint32_t key, CModel* child, uint32_t flags);
void ModelUnlink(HModel parent, uint32_t key, HModel child);

// Material variants, levels and parameters.
void ModelAddMaterialVariant(HModel model, uint32_t id);
void ModelRemoveMaterialVariant(HModel model, uint32_t id);
// 1 when the level is known (0, 1, 2), 0 otherwise.
int ModelSetMaterialLevel(HModel model, uint32_t level);
void ModelSetMaterialParam(HModel model, unsigned index, const float value[4]);
void ModelSetBlitTexture(HModel model, unsigned blitId, HGrTexture texture);
bool ModelTexturesReady(HModel model);
bool ModelTexturesReady(CModel* model);
uint32_t ModelVariantWord(const CModel* model);
// Assigns the materials of the current sets to the submodels.
void ModelBindMaterials(CModel* model);
void ModelApplyColor(CModel* model);
// The shader constants of the set's effect entries, on every submodel whose binary material
// has one.
void ModelApplyEffectConstants(CModel* model, ModelMtls* set);
// The complexity colour of material level 2 for n parts.
uint32_t ModelComplexityColor(unsigned parts);
// The colour of colour track `track` (1-based) at time t (sequence time with flag 0x4, else
// the model clock), alpha scaled by opacity; white when the skeleton has no such track.
uint32_t ModelEvalColorTrack(const ModelSkeleton* skeleton, uint32_t track, uint32_t flags,
                             int32_t t, float opacity);
// Light animations at time t: colour, intensity and ranges of the model's lights.
void ModelUpdateLights(CModel* model, int32_t t);
// Builds the renderer model: the real one, or a placeholder cylinder when the model cannot be
// drawn. Frees it again.
void ModelBuildRender(CModel* model);
void ModelReleaseRender(CModel* model);
HGrModel ModelGetGrModel(HModel model);
// World slots a geoset may name (its transforms are bones, far fewer in any real file).
constexpr uint32_t MODEL_MAX_WORLD_SLOTS = 1024;
// Largest vertex coordinate taken from a file.
constexpr float MODEL_MAX_COORD = 1.0e9f;
// Whether every position (the first three floats of each vertex) is finite and in range.
bool ModelPositionsSane(const uint8_t* vertices, uint32_t count, uint32_t stride);
// A renderer geoset of one detail level of a stored geoset; null (logged by the caller) when
// the geoset's groups do not match its vertices.
HGrGeoset ModelMakeRenderGeoset(const ModelGeometry* geometry, unsigned index, unsigned level);
void ModelPlaySequence(HModel model, uint32_t id, uint32_t flags);
// The public forms of placement, sequences and sound parameters on a handle.
void ModelSetPositionOnly(HModel model, const Coord3f& position);
void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward);
int ModelSetPositionAndUp(HModel model, const Coord3f& position, const Coord3f& forward,
                          const Coord3f& up);
void ModelSetScale(HModel model, float scale);
float ModelGetScale(HModel model);
void ModelPlaySequenceIndex(HModel model, unsigned index, uint32_t flags);
void ModelBlendSequence(HModel model, unsigned index, float offset, float blendTime, float rampIn,
                        float rampOut, float ratio);
bool ModelAddSequenceLayer(HModel model, uint32_t id, float weight, uint32_t flags);
void ModelStopSequence(HModel model, uint32_t id);
void ModelSetSoundParam(HModel model, uint32_t id, int32_t value);

// Advances the model clock once a frame, with the preloads and the caches that run on it.
void ModelAdvanceTime(float seconds);
// Brings the model's sequences to the model clock, poses it, moves its sounds and, with a
// list, writes its world slots and appends the renderer models to draw.
void ModelPrepareRender(HModel model, float seconds, CArray<HGrModel>* renderList,
                        uint32_t renderFlags);
// The memory a frame's animation of the model reads, as ranges that a caller walking many
// models may prefetch one model ahead: the records stay where they are from frame to frame,
// and a prefetch of a range that has since moved or gone is harmless. Returns the count
// written, at most `capacity`.
struct ModelHotRange {
    const void* at;
    uint32_t bytes;
};
unsigned ModelGetHotRanges(HModel model, ModelHotRange* out, unsigned capacity);
// Frees every cached model resource at program exit.
void ModelShutdown();
const ModelPose& ModelGetPose(HModel model);
// Models alive now.
unsigned ModelGetCount();
// Models alive that model events spawned.
unsigned ModelGetSpawnedCount();
// Beyond the distance the model draws as its impostor; 0 takes the file's distance and +infinity
// never shows it. Only built models whose skeleton allows impostors take it.
void ModelSetImpostorDistance(HModel model, float distance);
// The drawing class its owner gives the model, kept with it.
void ModelSetRenderMode(HModel model, uint32_t mode);
uint32_t ModelGetRenderMode(HModel model);
