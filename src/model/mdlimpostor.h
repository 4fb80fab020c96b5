// Impostors: a model far from the camera is drawn as one textured quad showing a picture of
// it rendered beforehand from the nearest of eight directions. Models that look alike (same
// geometry, skeleton, orientation class and kind) share one target set of eight views, whose
// pictures live in rects of 14 render-target sheets and are evicted when the sheets fill up.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texsheet.h"
#include "model/mdlload.h"
#include "model/mdlpose.h"

#include <cstdint>

constexpr unsigned MODEL_IMPOSTOR_ANGLES = 8;
constexpr unsigned IMP_SHEET_COUNT = 14;
constexpr uint32_t IMP_SHEET_SIZE = 256;
constexpr int32_t IMP_FADE_FULL = 150000; // ticks of crossfade: impostor only
constexpr int32_t IMP_STEP_TICKS = 50000; // the manager's half-second step
// The pose the pictures are taken in.
constexpr uint32_t IMP_POSE_SEQUENCE = 0x8985FC36;
// Diagnostic id bits of a quad (the skeleton file's archive id in the low bits).
constexpr uint32_t IMP_DEBUG_ID = 0xC0000000;
// Create flags of the temporary model a picture is taken of, by kind flag.
constexpr uint32_t IMP_PICTURE_FLAGS = 54;
constexpr uint32_t IMP_PICTURE_FLAGS_KIND = 118;
constexpr uint32_t IMP_KIND_FLAG = 0x40;

enum : uint32_t {
    IMP_STATUS_NOT_AVAILABLE = 0,
    IMP_STATUS_READY = 1, // the view holds a texture
};

enum ImpCounter : unsigned {
    IMP_COUNTER_TARGETS,  // views that hold a texture
    IMP_COUNTER_SIZE_32,  // ... of 32 x 32
    IMP_COUNTER_SIZE_64,  // ... of 64 x 64
    IMP_COUNTER_SIZE_MIX, // ... of other sizes
    IMP_COUNTER_KIND0,    // ... of target sets without the kind flag
    IMP_COUNTER_KIND1,    // ... with it
    IMP_COUNTER_RENDERS,  // pictures rendered in the current half second
    IMP_COUNTERS
};

struct ImpView {
    Coord3f eye;
    int32_t lastClock;
    uint32_t uses; // in the frame of lastClock
    uint32_t width, height;
    HGrMaterial material;
    HGrTexture texture; // a rect of a sheet
    uint32_t status;
    float uv[4]; // u0, v0, u1, v1: the rect in the sheet over 256
    int32_t highFade;
};

struct ImpTargetSet {
    uint32_t hash;
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    uint32_t orientation; // the view index of the creating model's forward direction
    uint32_t kind;
    uint32_t singlePass; // the geometry has no layered materials
    uint32_t refs;
    uint32_t id;
    uint32_t angles;
    Coord3f origin;
    Coord3f forward; // (x, y, 0) normalised
    Rect2f nearRect;
    float nearDistance;
    ImpView views[MODEL_IMPOSTOR_ANGLES];
    CHashLink hashLink;
};

struct ImpRecord {
    HGrModel quad;
    HGrMaterial material; // what the quad shows now
    uint32_t angles;
    uint32_t target;
    Coord3f position;
    int32_t lastClock; // -1 before the first frame
    int32_t fade;      // -1 before the first frame, else 0..IMP_FADE_FULL
    ModelQuat roll[2];
    uint32_t index;
    uint8_t alpha; // the quad's alpha now
    bool inUse;
};

// Manager lifetime. Create makes the sheets (UI start); Release gives back every device
// object (UI shutdown); Destroy also frees every record (program exit).
void ModelImpostorsCreate();
void ModelImpostorsRelease();
void ModelImpostorsDestroy();
int ImpostorsAvailable();

// Per model. Ids are 1-based; 0 means none.
uint32_t ImpostorCreate(ModelGeometry* geometry, ModelSkeleton* skeleton, const Coord3f& position,
                        float forwardX, float forwardY, float forwardZ, const Coord3f& up,
                        uint32_t angles, uint32_t kindFlag);
void ImpostorRemove(uint32_t id);
void ImpostorMove(uint32_t id, const Coord3f& position, float forwardX, float forwardY,
                  float forwardZ, const Coord3f& up);
int32_t ImpostorGetFade(uint32_t id);
HGrModel ImpostorGetModel(uint32_t id);
// Once a frame, with the model clock before it advances.
void ImpostorFrameStep(int32_t clock);

// Views and the per-frame choice.
uint32_t ImpostorViewIndex(const Coord2f& d);
// Renders view k of a target set (which must hold a texture) and makes its material.
HGrMaterial ImpostorRenderView(ImpTargetSet* set, unsigned k);
int ImpostorUpdate(uint32_t id, const Coord3f& camera, float impostorDistanceSq, int32_t clock,
                   uint32_t renderFlags, int* processed);
void ImpostorSetTransform(uint32_t id, const float billboard[3][4], const Coord2f& d, float scale);
int ImpostorSetAlpha(uint32_t id, uint8_t opacity, uint8_t* modelOpacity);
// The roll quaternions of a model's up vector and its 2-D forward direction.
void ImpostorRollQuats(const Coord3f& up, const Coord2f& forward, ModelQuat out[2]);
// The near rect and distance that frame the skeleton's bounds from every view.
void ImpostorFitFrustum(float radius, float top, float bottom, float distance, Rect2f* nearRect,
                        float* nearDistance);
// The texel size of a view for the skeleton's bounds.
Coord2u ImpostorViewSize(float radius, float top, float bottom);

// The impostor step of a model's frame update: 1 when the impostor alone draws the model.
class CModel;
int ModelPrepareImpostor(CModel* model, CArray<HGrModel>* list, uint32_t renderFlags);
// The model builder's and the placement's calls.
void ModelImpostorAttach(CModel* model, uint32_t createFlags);
void ModelImpostorFollow(CModel* model);

// Inspection, for tests and diagnostics.
ImpRecord* ImpostorGetRecord(uint32_t id);
ImpTargetSet* ImpostorGetTargetSet(uint32_t id);
uint32_t ImpostorGetCounter(ImpCounter which);
unsigned ImpostorSheetCount(bool full);
HGrMaterial ImpostorDummyMaterial();
// Frees everything and forgets the last device frame count; tests.
void ImpostorsReset();
