// Animation sets: the per-model-file index that resolves a (stance, animation) pair into a
// sequence of the model, with fallbacks to other stances and other names, caching each answer.
// Views whose models come from one file share its set; a set nobody uses is kept for a minute.
#pragma once

#include "model/mdlmodel.h"

#include <cstdint>

constexpr uint32_t CHAR_STANCES = 12;

namespace IAgentView {
class CAnimSet;
}

// Makes the module's empty table; its purge clock starts now.
void AnimSetInit();
// Frees every set; none may still be in use.
void AnimSetShutdown();

// The set of the model's file, made on demand; the caller holds a reference.
IAgentView::CAnimSet* AnimSetGet(HModel model, bool variations);
void AnimSetRelease(IAgentView::CAnimSet* set);
// True and a sequence of the model for the pair; false, id AV_SEQ_NONE and index 0 when it
// has none.
bool AnimSetPick(IAgentView::CAnimSet* set, uint32_t stance, uint32_t animation,
                 uint32_t* sequenceId, unsigned* sequenceIndex);
// The first index of the first variant of the name found for the stance, its next two stances
// in search order, and 'u'; false and 0 when none is.
bool AnimSetFindNamed(IAgentView::CAnimSet* set, uint32_t stance, uint32_t name,
                      unsigned* sequenceIndex);
bool AnimSetHasLinkPoint(IAgentView::CAnimSet* set, uint32_t linkPoint);
// A random resting variation of the model; AV_SEQ_NONE when it has none.
uint32_t AnimSetRandomVariation(IAgentView::CAnimSet* set);

// Tests: sets in the table, and how many of them are idle.
unsigned AnimSetGetCount();
unsigned AnimSetGetIdleCount();
int32_t AnimSetGetRefCount(const IAgentView::CAnimSet* set);
