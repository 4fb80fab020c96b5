// Sequence playback: the time base of model animation and the per-frame advance of a model's
// primary sequence, the blend state faded against it (a cross-fade, a timed blend or the
// smoothing across a loop seam) and the per-bone sequence layers. Times are ticks of
// 1/100000 s on the time line of each sequence.
#pragma once

#include "base/rtl/array.h"
#include "model/mdlload.h"

#include <cstdint>

constexpr int32_t MODEL_TICKS_PER_SECOND = 100000;
constexpr int32_t MODEL_CROSSFADE_TICKS = 20000;
constexpr int32_t MODEL_SEAM_TICKS = 10000;

enum : uint32_t {
    SEQ_START_AT_END = 0x1,
    SEQ_NO_CROSSFADE = 0x2,
    SEQ_HOLD = 0x4,
    SEQ_FROZEN = 0x8,
    SEQ_KEEP = 0x10,
};

enum : uint32_t {
    MODEL_FLAG_BLEND_REQUESTED = 0x10000,
    MODEL_FLAG_SOUNDS_ALIVE = 0x400000,
    MODEL_FLAG_CHANGED = 0x4000000,
};

struct ModelSeqState {
    uint32_t flags = 0;
    int32_t time = 0;
    const ModelSequence* seq = nullptr;
};

struct ModelSeqLayer {
    uint32_t flags;
    int32_t time;
    const ModelSequence* seq;
    uint32_t bone;
    float weight;
};

// Receives the windows of sequence time that an advance crosses, half-open: sound windows in
// ticks from the sequence's start, model-event windows on the sequence's time line.
class IModelSeqEvents {
  public:
    virtual void OnSoundWindow(const ModelSequence* seq, int32_t from, int32_t to) = 0;
    virtual void OnEventWindow(const ModelSequence* seq, int32_t from, int32_t to) = 0;

  protected:
    ~IModelSeqEvents() = default;
};

// The animation fields of a model.
struct ModelAnim {
    uint32_t* modelFlags = nullptr; // the model's flag word
    ModelSeqState primary;
    ModelSeqState blend;
    int32_t blendElapsed = 0;
    int32_t blendTime = 0;
    int32_t rampIn = 0;
    int32_t rampOut = 0;
    float blendRatio = 0;
    CArray<ModelSeqLayer> layers{12};
};

// Advances one state by d ticks; 1 when it is alive and its time moved.
int ModelAdvanceSeqState(ModelSeqState* state, int32_t d, IModelSeqEvents* events);
int ModelAdvanceSeqLayer(ModelSeqLayer* layer, int32_t d, IModelSeqEvents* events);
// Advances the primary, blend and layer states; returns the blend state's weight this frame.
float ModelAdvanceSequences(ModelAnim* anim, int32_t d, IModelSeqEvents* events);
float ModelBlendRampWeight(const ModelAnim& anim);

// The model clock: ticks since start-up, 64 bits so that it never wraps in a session.
void ModelClockAdvance(int32_t ticks);
int64_t ModelClockGet();
void ModelClockReset();
// clock mod length, for effects that loop on their own; 0 for a length of 0 or less.
int32_t ModelClockTime(int32_t length);
