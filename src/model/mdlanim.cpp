/*
 * Advances model animation by a time step. One shared routine moves a sequence's time, wraps or
 * holds it at the end and reports the windows it crossed. The per-model step applies it to the
 * primary sequence first, because the seam smoothing reads the new primary time, then to the blend
 * and the layers, and returns the blend's weight. A separate clock, shared by all callers, yields
 * a looping time for a given length.
 */
#include "model/mdlanim.h"

namespace {

int64_t s_clock = 0;

// Sound windows count from the sequence's start, event windows are in the same absolute time as
// the state.
void Fire(IModelSeqEvents* events, const ModelSequence* seq, int64_t soundFrom, int64_t soundTo,
          int64_t eventFrom, int64_t eventTo) {
    if (!events)
        return;
    events->OnSoundWindow(seq, int32_t(soundFrom), int32_t(soundTo));
    events->OnEventWindow(seq, int32_t(eventFrom), int32_t(eventTo));
}

// Returns 0 once the sequence has nothing left to play, which makes the layer loop drop its layer;
// a held one still returns 1 on the step that reaches the end. seq must not be null.
int Advance(uint32_t flags, int32_t* time, const ModelSequence* seq, int32_t d,
            IModelSeqEvents* events) {
    const int64_t s = int32_t(seq->start), e = int32_t(seq->end);
    if (flags & SEQ_FROZEN)
        return e != s;
    const int64_t t0 = *time;
    const int64_t t = t0 + d;
    *time = int32_t(t);
    if (s <= t && t < e) {
        Fire(events, seq, t0 - s, t - s, t0, t);
        return 1;
    }
    if (e == s)
        return 0;
    const int64_t L = s + int64_t(seq->loopStart);
    // A loop that would be empty (loop start at or past the length) holds its last frame.
    if ((flags & SEQ_HOLD) || e - L <= 0) {
        *time = int32_t(e);
        if (t0 < e) {
            Fire(events, seq, t0 - s, e - s, t0, e);
            return 1;
        }
        return 0;
    }
    // With start 0, end 1000 and loop start 200, time 950 plus 100 gives 1050, which wraps to 200
    // + 850 % 800 = 250; the windows fired are then 950 to 1000 and 200 to 250.
    int64_t wrapped = t;
    if (t > e)
        wrapped = L + (t - L) % (e - L);
    else if (t < L)
        wrapped = e - (e - t) % (e - L);
    *time = int32_t(wrapped);
    if (events) {
        events->OnSoundWindow(seq, int32_t(t0 - s), int32_t(e - s));
        events->OnEventWindow(seq, int32_t(t0), int32_t(e));
        // Landing exactly on the end wraps on the next advance, which fires the loop part
        // then; firing it now too would fire its events twice.
        if (t != e) {
            events->OnSoundWindow(seq, int32_t(seq->loopStart), int32_t(wrapped - s));
            events->OnEventWindow(seq, int32_t(L), int32_t(wrapped));
        }
    }
    return 1;
}

} // namespace

int ModelAdvanceSeqState(ModelSeqState* state, int32_t d, IModelSeqEvents* events) {
    return Advance(state->flags, &state->time, state->seq, d, events);
}

int ModelAdvanceSeqLayer(ModelSeqLayer* layer, int32_t d, IModelSeqEvents* events) {
    return Advance(layer->flags, &layer->time, layer->seq, d, events);
}

// With a ramp in of 100, elapsed 25 weighs 0.25; with a blend time of 400 and a ramp out of 100,
// elapsed 350 weighs 0.5. A zero ramp is skipped, which also avoids dividing by zero.
float ModelBlendRampWeight(const ModelAnim& a) {
    const float E = float(a.blendElapsed), T = float(a.blendTime);
    const float I = float(a.rampIn), O = float(a.rampOut);
    if (a.rampIn && E < I)
        return 1 - (I - E) / I;
    if (a.rampOut && E > T - O)
        return 1 - (E + O - T) / O;
    return 1;
}

float ModelAdvanceSequences(ModelAnim* a, int32_t d, IModelSeqEvents* events) {
    uint32_t& flags = *a->modelFlags;
    if (a->primary.seq && ModelAdvanceSeqState(&a->primary, d, events))
        flags |= MODEL_FLAG_CHANGED;
    float w = 0;
    bool blending = false;
    if (flags & MODEL_FLAG_BLEND_REQUESTED) {
        a->blendElapsed += d;
        if (a->blendElapsed > 0 && a->blendElapsed < a->blendTime) {
            w = ModelBlendRampWeight(*a) * a->blendRatio;
            if (a->blend.seq && ModelAdvanceSeqState(&a->blend, d, events))
                flags |= MODEL_FLAG_CHANGED;
            blending = true;
        } else {
            // Clearing the time as well lets this same call go on to the seam smoothing below.
            flags &= ~MODEL_FLAG_BLEND_REQUESTED;
            a->blendElapsed = 0;
            a->blendTime = 0;
        }
    }
    if (!blending) {
        if (a->blendTime != 0) {
            a->blendElapsed += d;
            if (a->blendElapsed > 0 && a->blendElapsed < a->blendTime) {
                w = ModelBlendRampWeight(*a) * a->blendRatio;
                if (a->blend.seq && ModelAdvanceSeqState(&a->blend, d, events))
                    flags |= MODEL_FLAG_CHANGED;
            } else {
                a->blendTime = 0;
                a->blendElapsed = 0;
                w = 0;
            }
        } else if (const ModelSequence* seq = a->primary.seq) {
            // Smooth the loop seam: near either end mix in the pose at the other end.
            const int64_t s = int32_t(seq->start), e = int32_t(seq->end), t = a->primary.time;
            // Only a loop back to the very start joins these two poses, and the length check keeps
            // the two end zones apart. The weight is 0.5 on both sides of the seam, so the mix is
            // the same before and after the wrap, and falls to 0 at MODEL_SEAM_TICKS from it.
            if (!(a->primary.flags & (SEQ_NO_CROSSFADE | SEQ_HOLD)) && seq->loopStart == 0 &&
                e - s > 2 * MODEL_SEAM_TICKS) {
                if (t - s < MODEL_SEAM_TICKS) {
                    a->blend = {a->primary.flags, int32_t(e), seq};
                    w = 0.5f - float(t - s) / float(2 * MODEL_SEAM_TICKS);
                    a->blendRatio = 0;
                } else if (e - t < MODEL_SEAM_TICKS) {
                    a->blend = {a->primary.flags, int32_t(s), seq};
                    w = 0.5f - float(e - t) / float(2 * MODEL_SEAM_TICKS);
                    a->blendRatio = 0;
                }
            }
        }
    }
    for (unsigned i = 0; i < a->layers.Count();) {
        if (ModelAdvanceSeqLayer(&a->layers[i], d, events)) {
            flags |= MODEL_FLAG_CHANGED;
            ++i;
        } else {
            // The index stays, as another layer may now occupy it.
            a->layers.RemoveAt(i);
        }
    }
    return w;
}

void ModelClockAdvance(int32_t ticks) {
    s_clock += ticks;
}

int64_t ModelClockGet() {
    return s_clock;
}

void ModelClockReset() {
    s_clock = 0;
}

int32_t ModelClockTime(int32_t length) {
    if (length <= 0)
        return 0;
    int64_t r = s_clock % length;
    // The remainder keeps the clock's sign: a clock of -30 with length 100 gives -30, moved to 70.
    if (r < 0)
        r += length;
    return int32_t(r);
}
