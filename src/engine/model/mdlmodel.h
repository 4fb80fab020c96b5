// The model instance behind an HModel: the shared geometry and skeleton halves of its file,
// its placement, its sequence states, its attached sounds and the pose computed for the frame.
// A model whose file cannot be loaded still exists, empty, so that callers need no special
// case; ModelIsLoaded tells them apart.
#pragma once

#include "base/rtl/handle.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlsound.h"

#include <memory>

using HModel = HANDLE;
constexpr uint32_t MODEL_HANDLE_KEY = HANDLE_KEY('m', 'd', 'l', ' ');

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
    int64_t m_clock = 0; // model clock at the last advance
    float m_orientation[3][4] = {};
};

HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f& position);
CModel* ModelGet(HModel model);
bool ModelIsLoaded(HModel model);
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

// Advances the model clock once a frame.
void ModelAdvanceTime(float seconds);
// Brings the model's sequences to the model clock, poses it and moves its sounds.
void ModelPrepareRender(HModel model);
const ModelPose& ModelGetPose(HModel model);
// Models alive now.
unsigned ModelGetCount();
