/*
 * Picks sequences out of a skeleton's table and writes them into an animation's state: a primary
 * sequence, a blend slot beside it, and a list of layers bound to bones. Calls by id go through a
 * binary search, so the sequence table must be sorted by id, with equal ids side by side. Both
 * play calls end in one routine that decides whether the outgoing primary moves to the blend slot
 * before it is replaced. The fallback table is shared by the whole process and is consulted only
 * when playing by id.
 */
#include "model/mdlseq.h"

#include "base/rtl/log.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

namespace {

// Kept sorted by id with no id twice, because lookups search it by halves.
CArray<ModelSeqFallback> s_fallback{16};
bool s_fallbackSet = false;

int FirstIndexOf(const ModelSkeleton* skel, uint32_t id) {
    unsigned count, first;
    ModelFindSequences(skel, id, &count, &first);
    return count ? int(first) : -1;
}

uint32_t Fallback(uint32_t id) {
    const unsigned lo =
        MdlLowerBound(s_fallback.Count(), [id](unsigned i) { return s_fallback[i].id < id; });
    return lo < s_fallback.Count() && s_fallback[lo].id == id ? s_fallback[lo].fallback
                                                              : MODEL_NO_FALLBACK;
}

// The weight the primary sequence has now against a running blend.
float PrimaryWeight(const ModelAnim* a) {
    // A blend that has not advanced yet, or has reached its end, leaves the primary at full
    // weight. In between, a ramp weight of 1 with a ratio of 0.25 gives 0.75.
    if (a->blendTime && a->blendElapsed > 0 && a->blendElapsed < a->blendTime)
        return 1 - ModelBlendRampWeight(*a) * a->blendRatio;
    return 1;
}

void Start(ModelAnim* a, const ModelSequence* seq, uint32_t flags) {
    uint32_t& modelFlags = *a->modelFlags;
    // Keeping a sequence that already plays changes its flags but not its time, and returns before
    // the blend slot is touched.
    if ((flags & SEQ_KEEP) && a->primary.seq == seq) {
        a->primary.flags = flags;
        modelFlags |= MODEL_FLAG_CHANGED;
        return;
    }
    if (flags & SEQ_NO_CROSSFADE) {
        a->blendRatio = 0;
        a->blendElapsed = 0;
        a->blendTime = 0;
        modelFlags &= ~MODEL_FLAG_BLEND_REQUESTED;
    } else if (a->primary.seq) {
        if (modelFlags & MODEL_FLAG_BLEND_REQUESTED) {
            const float w = PrimaryWeight(a) * a->blendRatio;
            if (w < 0.5f) {
                a->blend = a->primary;
                a->blendRatio = 1 - w;
                // The time shrinks with the weight: w = 0.25 gives a ratio of 0.75 and 0.05
                // seconds' worth of ticks.
                a->blendTime = int32_t(w * 0.2f * float(MODEL_TICKS_PER_SECOND));
                a->rampIn = 0;
                a->rampOut = a->blendTime;
            }
        } else if (a->blendElapsed >= a->blendTime || PrimaryWeight(a) * a->blendRatio < 0.5f) {
            // Reached when no blend is running (0 >= 0 counts as finished) or when the weight
            // product is below one half. Otherwise the blend slot keeps what it holds and only the
            // primary is swapped.
            a->blend = a->primary;
            a->blendRatio = 1;
            a->blendTime = MODEL_CROSSFADE_TICKS;
            a->rampIn = 0;
            a->rampOut = MODEL_CROSSFADE_TICKS;
            a->blendElapsed = 0;
        }
    }
    // Must come after the copies into the blend slot, which still need the outgoing primary.
    a->primary = {flags, int32_t((flags & SEQ_START_AT_END) ? seq->end : seq->start), seq};
    modelFlags |= MODEL_FLAG_CHANGED;
}

// The deformer list of (id, variant) in a skeleton's sorted deformer lists: the numbers and
// their count, or null.
const uint8_t* FindDeformers(const ModelSkeleton* s, uint32_t id, uint32_t variant,
                             uint32_t* count) {
    MdlReader r(s->m_chunk.Ptr() + s->m_file.deformers.offset, s->m_file.deformers.bytes);
    // Records vary in length, four 32-bit values followed by n numbers, so they are walked in turn
    // rather than searched by halves.
    for (uint32_t i = 0; i < s->m_file.deformerCount; ++i) {
        uint32_t reserved, listId, listVariant, n;
        if (!r.U32(&reserved) || !r.U32(&listId) || !r.U32(&listVariant) || !r.U32(&n))
            return nullptr;
        // Taken before the ids are compared, since this also moves the reader past the numbers of
        // a record that does not match. The result points into the skeleton's chunk and is not a
        // copy.
        const uint8_t* numbers = r.Take(n, 4);
        if (!numbers)
            return nullptr;
        if (listId == id && listVariant == variant) {
            *count = n;
            return numbers;
        }
    }
    return nullptr;
}

} // namespace

void ModelSetFallbackSequences(unsigned count, const ModelSeqFallback* pairs) {
    ASSERTMSG(!s_fallbackSet, "!s_fallback");
    s_fallbackSet = true;
    for (unsigned i = 0; i < count; ++i) {
        // Finds the slot that keeps the table sorted, whatever order the pairs come in. A repeated
        // id overwrites the earlier pair, so ids 5, 2, 5 end as 2, 5 with the last pair's
        // fallback.
        const unsigned at = MdlLowerBound(
            s_fallback.Count(), [&](unsigned k) { return s_fallback[k].id < pairs[i].id; });
        if (at < s_fallback.Count() && s_fallback[at].id == pairs[i].id)
            s_fallback[at] = pairs[i];
        else
            s_fallback.InsertAt(at, pairs[i]);
    }
}

void ModelResetFallbackSequences() {
    // The entries and the flag are cleared together, so the table can be set again without
    // tripping the assertion.
    s_fallback.SetCount(0);
    s_fallbackSet = false;
}

void ModelFindSequences(const ModelSkeleton* skel, uint32_t id, unsigned* count, unsigned* first) {
    const CArray<ModelSequence>& seqs = skel->m_seqs;
    // With ids 0, 4, 4, 7, asking for 4 gives first 1 and count 2; asking for 5 gives first 3 and
    // count 0.
    const unsigned lo = MdlLowerBound(seqs.Count(), [&](unsigned i) { return seqs[i].id < id; });
    *first = lo;
    unsigned end = lo;
    while (end < seqs.Count() && seqs[end].id == id)
        ++end;
    *count = end - lo;
}

void ModelPlaySequence(ModelAnim* anim, const ModelSkeleton* skel, uint32_t id, uint32_t flags) {
    if (!skel->SeqCount())
        return;
    int index = FirstIndexOf(skel, id);
    // The fallback is not itself looked up in the table, so a cycle of pairs cannot loop. If the
    // skeleton lacks the fallback too, index stays -1 and sequence 0 plays.
    if (index < 0 && s_fallbackSet) {
        const uint32_t fallback = Fallback(id);
        if (fallback != MODEL_NO_FALLBACK)
            index = FirstIndexOf(skel, fallback);
    }
    Start(anim, &skel->m_seqs[index < 0 ? 0 : unsigned(index)], flags);
}

void ModelPlaySequenceIndex(ModelAnim* anim, const ModelSkeleton* skel, unsigned index,
                            uint32_t flags) {
    if (!skel->SeqCount())
        return;
    ASSERTMSG(index < skel->SeqCount(), "seqIndex < m_skel->m_seqCount");
    Start(anim, &skel->m_seqs[index], flags);
}

void ModelBlendSequence(ModelAnim* a, const ModelSkeleton* skel, unsigned index, float offset,
                        float blendTime, float rampIn, float rampOut, float ratio) {
    ASSERTMSG(ratio > 0 && ratio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    if (!skel->SeqCount())
        return;
    const int32_t time = MdlSecondsToTicks(blendTime), in = MdlSecondsToTicks(rampIn),
                  out = MdlSecondsToTicks(rampOut);
    // Added in 64 bits because the sum of two large 32-bit tick counts could overflow.
    ASSERTMSG(int64_t(in) + out <= time, "rampInTime+rampOutTime<=blendTime");
    // The flag set at the end of this function blocks further requests until it is cleared, as
    // starting a sequence with SEQ_NO_CROSSFADE does.
    if (*a->modelFlags & MODEL_FLAG_BLEND_REQUESTED)
        return;
    ASSERTMSG(index < skel->SeqCount(), "seqIndex < m_skel->m_seqCount");
    const ModelSequence* seq = &skel->m_seqs[index];
    // Computed in 64 bits, then capped at the end: start 1000, end 5000 and an offset of 6000
    // ticks give 5000.
    const int64_t at = int64_t(int32_t(seq->start)) + MdlSecondsToTicks(offset);
    a->blend = {0, int32_t(at < int32_t(seq->end) ? at : int32_t(seq->end)), seq};
    a->blendElapsed = 0;
    a->blendRatio = ratio;
    a->blendTime = time;
    a->rampIn = in;
    a->rampOut = out;
    *a->modelFlags |= MODEL_FLAG_BLEND_REQUESTED | MODEL_FLAG_CHANGED;
}

bool ModelAddSequenceLayer(ModelAnim* a, const ModelSkeleton* skel, uint32_t id, float weight,
                           uint32_t flags) {
    weight = weight < 0 ? 0 : (weight > 1 ? 1 : weight);
    const int index = FirstIndexOf(skel, id);
    char16_t display[MODEL_PATH_CHARS];
    if (index < 0) {
        MdlDecompFileName(skel->m_name, display, MODEL_PATH_CHARS);
        LogMsg(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x", display, id);
        return false;
    }
    const ModelSequence* seq = &skel->m_seqs[unsigned(index)];
    bool had = false;
    // Layers already made from this sequence are refreshed instead of added twice. Their bone and
    // weight stay as they were, and SEQ_KEEP also preserves their time.
    for (ModelSeqLayer& l : a->layers) {
        if (l.seq != seq)
            continue;
        had = true;
        l.flags = flags;
        if (!(flags & SEQ_KEEP))
            l.time = int32_t(seq->start);
    }
    if (had) {
        *a->modelFlags |= MODEL_FLAG_CHANGED;
        return true;
    }
    // A source of 0 means this skeleton's own deformers; otherwise it counts from 1, so 2 reads
    // m_lineage[1]. A source past the lineage becomes null and ends as having no deformers.
    const ModelSkeleton* source = skel;
    if (seq->source) {
        source =
            seq->source <= skel->m_lineage.Count() ? skel->m_lineage[seq->source - 1u] : nullptr;
    }
    const uint32_t variant = 0;
    uint32_t n = 0;
    const uint8_t* numbers = source ? FindDeformers(source, id, variant, &n) : nullptr;
    if (!numbers) {
        MdlDecompFileName(skel->m_name, display, MODEL_PATH_CHARS);
        LogMsg(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x:%d", display, id,
               int(variant));
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t number = MdlLoad32(numbers + 4 * i);
        if (!number)
            continue; // deformers count from 1
        const ModelSeqLayer layer = {flags, int32_t(seq->start), seq, number - 1, weight};
        // Layers stay sorted by bone, and a new one goes after those with the same bone: adding
        // bone 3 to 1, 3, 3, 5 puts it at index 3.
        unsigned at = a->layers.Count();
        while (at > 0 && a->layers[at - 1].bone > layer.bone)
            --at;
        a->layers.InsertAt(at, layer);
    }
    *a->modelFlags |= MODEL_FLAG_CHANGED;
    return true;
}

void ModelSetSequencePosition(ModelAnim* a, const ModelSkeleton* skel, uint32_t id,
                              float fraction) {
    const int index = FirstIndexOf(skel, id);
    if (index < 0)
        return;
    const ModelSequence* seq = &skel->m_seqs[unsigned(index)];
    // A position that is not a number starts the sequence (it must not reach the conversion).
    fraction = !(fraction >= 0) ? 0 : (fraction > 1 ? 1 : fraction);
    const int32_t s = int32_t(seq->start), e = int32_t(seq->end);
    // Start 1000, end 5000 and fraction 0.25 give 2000. The 64-bit difference cannot overflow, and
    // only layers are moved, not the primary or the blend.
    const int32_t time = s + int32_t(fraction * float(int64_t(e) - s));
    for (ModelSeqLayer& l : a->layers)
        if (l.seq == seq)
            l.time = time;
}

void ModelStopSequence(ModelAnim* a, const ModelSkeleton* skel, uint32_t id) {
    if (!skel->SeqCount())
        return;
    const int index = FirstIndexOf(skel, id);
    if (index < 0)
        return;
    const ModelSequence* seq = &skel->m_seqs[unsigned(index)];
    // The index stays put after a removal, because another layer may now sit there.
    for (unsigned i = 0; i < a->layers.Count();) {
        if (a->layers[i].seq == seq)
            a->layers.RemoveAt(i);
        else
            ++i;
    }
}

void ModelGetSequenceInfo(const ModelSkeleton* skel, unsigned index, ModelSequenceInfo* info) {
    if (index >= skel->SeqCount()) {
        char16_t display[MODEL_PATH_CHARS];
        MdlDecompFileName(skel->m_name, display, MODEL_PATH_CHARS);
        LogMsg(LOG_ERROR, u"Attempt to query invalid sequence %d on model %s", int(index), display);
        // A bad index is answered with sequence 0, so the check for an empty table has to follow.
        index = 0;
    }
    if (!skel->SeqCount()) {
        *info = {0, 0, 0};
        return;
    }
    // The factor turns ticks into seconds: 50000 to 250000 is 200000 ticks, or 2 seconds.
    const ModelSequence& s = skel->m_seqs[index];
    *info = {s.id, float(int64_t(int32_t(s.end)) - int32_t(s.start)) * 0.00001f, s.speed};
}

const ModelSequenceEvent* ModelGetSequenceEvents(const ModelSkeleton* skel, unsigned index,
                                                 unsigned* count) {
    // Unlike the info query, a bad index is not logged or replaced by sequence 0.
    if (index >= skel->SeqCount()) {
        *count = 0;
        return nullptr;
    }
    *count = skel->m_seqs[index].eventCount;
    return skel->m_seqs[index].events;
}

void ModelGetSequenceIds(const ModelSkeleton* skel, CArray<uint32_t>* ids) {
    // Appends in table order without clearing the list first; an id shared by several sequences
    // appears once for each.
    for (const ModelSequence& s : skel->m_seqs)
        ids->Add(s.id);
}
