// Pose evaluation: the key-track primitives every animated value uses (key search, linear
// interpolation, the normalised quaternion blend) and the bone walk that turns a skeleton's
// tracks at the sequence times into one skinning matrix per bone, the world positions of the
// action points and the texture matrices, on the renderer's world and texture stacks.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "gr/matrix.h"
#include "model/mdlanim.h"
#include "model/mdlload.h"

#include <cstdint>

struct ModelQuat {
    float x, y, z, w;
};

// Key times are stored little-endian i32 ticks, strictly increasing; count >= 2.
float KeyFindInterval(const uint8_t* times, unsigned count, int32_t t, unsigned* lo);
unsigned KeyFindFloor(const uint8_t* times, unsigned count, int32_t t);
// Tracks: count times, then count values (vec3: 3 floats, quat: x, y, z, w; colour: B, G, R, A).
Coord3f KeyLerpVec3(const uint8_t* track, unsigned count, int32_t t);
ModelQuat KeyLerpQuat(const uint8_t* track, unsigned count, int32_t t);
uint32_t KeyLerpColor(const uint8_t* track, unsigned count, int32_t t, float opacity);
ModelQuat QuatNlerp(const ModelQuat& a, const ModelQuat& b, float f);
// The rotation of the unit quaternion with the position as translation.
void QuatToMatrix(const ModelQuat& q, const Coord3f& position, float rows[3][4]);
void QuatNlerpToMatrix(const ModelQuat& a, const ModelQuat& b, float f, float rows[3][4]);

enum : uint32_t {
    MODEL_BONE_POP_MASK = 0xFF,
    MODEL_BONE_ACTION_SHIFT = 8,
    MODEL_BONE_ACTION_MASK = 0x1F00,
    MODEL_BONE_LIGHT = 0x4000000,
    MODEL_BONE_NO_SLOT = 0x10000000,
    MODEL_BONE_BILLBOARD = 0x40000000,
    MODEL_BONE_BILLBOARD_UPRIGHT = 0x80000000,
};

// One bone of a skeleton with its three tracks located.
struct ModelBone {
    Coord3f base;
    uint32_t flags;
    uint16_t posCount, rotCount, scaleCount;
    const uint8_t* pos; // track: times then values
    const uint8_t* rot;
    const uint8_t* scale;
};

// One texture animation (a point track): base offset, flags, offset and scale tracks.
struct ModelTexAnim {
    Coord3f base;
    uint32_t flags;
    uint16_t offsetCount, scaleCount;
    const uint8_t* offset;
    const uint8_t* scale;
};

enum : uint32_t {
    MODEL_TEXANIM_CLOCK = 0x8000000,
    MODEL_TEXANIM_SIGNED = 0x20000000,
};

struct ModelActionPointRec {
    uint32_t key;
    Coord3f position;
};

// The bones, texture animations and action points of a loaded skeleton, with the hierarchy
// checked: no pop climbs above the walk's start and no branch runs deeper than the renderer's
// stacks hold. False (and a log line) for a skeleton that cannot be walked.
struct ModelRig {
    CArray<ModelBone> bones{16};
    CArray<ModelTexAnim> texAnims{4};
    CArray<ModelActionPointRec> actionPoints{8};
    bool billboards = false;    // a bone turns by the model view's billboard matrices
    bool clockTextures = false; // a texture animation runs on the model clock
};
bool ModelRigBuild(const ModelSkeleton* skeleton, ModelRig* rig);

struct ModelPoseLayer {
    const ModelSeqLayer* layer;
    const ModelRig* rig; // of the layer's sequence
};

struct ModelPoseInput {
    const ModelRig* own;     // the model's own skeleton: bone count, flags, texture animations
    const ModelRig* primary; // of the primary sequence's skeleton
    int32_t primaryTime = 0;
    const ModelRig* blend = nullptr; // of the blend state's sequence
    int32_t blendTime = 0;
    float w = 0;
    const ModelPoseLayer* layers = nullptr; // sorted by bone
    unsigned layerCount = 0;
    // Rows of the top model view's billboard matrices (ModelViewTop).
    const float (*billboardFull)[4] = nullptr;
    const float (*billboardUpright)[4] = nullptr;
};

struct ModelPose {
    CArray<GrMatrix> worldSlots{16};
    CArray<Coord3f> actionPositions{8};
    CArray<Coord3f> actionUps{8};
    CArray<uint32_t> actionKeys{8};
    // The bone's matrix moved to each action point: where emitters and streak ends hang.
    CArray<GrMatrix> actionMatrices{8};
    CArray<GrMatrix> textureSlots{4};
    // The matrix of each bone that carries a light, in bone order: the k-th places the
    // geometry's k-th light.
    CArray<GrMatrix> lightMatrices{2};
};

// The bone walk below the current world matrix, which it leaves as it found it.
void ModelEvaluatePose(const ModelPoseInput& in, ModelPose* out);

// What a pose was last walked from. The walk is a function of these alone, so while each of
// them is the same to the bit the pose it made stands as it is.
struct ModelPoseMemo {
    struct Layer {
        const ModelRig* rig;
        uint32_t bone;
        int32_t time;
        float weight;
    };
    bool valid = false;
    const ModelRig* own = nullptr;
    const ModelRig* primary = nullptr;
    const ModelRig* blend = nullptr;
    int32_t primaryTime = 0, blendTime = 0;
    float w = 0;
    GrMatrix start{};               // the world matrix the walk descends from
    float billboards[2][3][4] = {}; // full, upright; kept only while a bone uses them
    int64_t clock = 0;              // kept only while a texture animation runs on it
    CArray<Layer> layers{4};
};

// ModelEvaluatePose, unless the memo shows that the pose already in `out` was walked from the
// same inputs; true when it walked.
bool ModelEvaluatePoseIfChanged(const ModelPoseInput& in, ModelPoseMemo* memo, ModelPose* out);
