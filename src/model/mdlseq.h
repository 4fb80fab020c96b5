// Choosing and switching a model's sequences: play by id (with one step through the global
// fallback table) or by index with a cross-fade from what played before, timed blends to a
// second sequence, layers that drive chosen deformers, and queries on the sequence table.
#pragma once

#include "base/rtl/array.h"
#include "model/mdlanim.h"
#include "model/mdlload.h"

#include <cstdint>

constexpr uint32_t MODEL_NO_FALLBACK = 0xFFFFFFFF;

struct ModelSeqFallback {
    uint32_t id;
    uint32_t fallback;
};

// Once per process; a second call is a programming error.
void ModelSetFallbackSequences(unsigned count, const ModelSeqFallback* pairs);
void ModelResetFallbackSequences();

// The run of sequences with this id: its length and where it starts (or would start).
void ModelFindSequences(const ModelSkeleton* skel, uint32_t id, unsigned* count, unsigned* first);

// Plays by id; an id neither the skeleton nor the fallback table knows plays the first one.
void ModelPlaySequence(ModelAnim* anim, const ModelSkeleton* skel, uint32_t id, uint32_t flags);
void ModelPlaySequenceIndex(ModelAnim* anim, const ModelSkeleton* skel, unsigned index,
                            uint32_t flags);
// Blends the sequence in over blendTime seconds (ratio in (0, 1]); ignored while one runs.
void ModelBlendSequence(ModelAnim* anim, const ModelSkeleton* skel, unsigned index, float offset,
                        float blendTime, float rampIn, float rampOut, float ratio);
// Adds the first sequence with the id as layers on its deformers; false when it has none.
bool ModelAddSequenceLayer(ModelAnim* anim, const ModelSkeleton* skel, uint32_t id, float weight,
                           uint32_t flags);
void ModelSetSequencePosition(ModelAnim* anim, const ModelSkeleton* skel, uint32_t id,
                              float fraction);
void ModelStopSequence(ModelAnim* anim, const ModelSkeleton* skel, uint32_t id);

struct ModelSequenceInfo {
    uint32_t id;
    float duration; // seconds
    float speed;
};
void ModelGetSequenceInfo(const ModelSkeleton* skel, unsigned index, ModelSequenceInfo* info);
const ModelSequenceEvent* ModelGetSequenceEvents(const ModelSkeleton* skel, unsigned index,
                                                 unsigned* count);
void ModelGetSequenceIds(const ModelSkeleton* skel, CArray<uint32_t>* ids);
