/*
 * Ties a model's shared geometry and skeleton to its own placement, animation, sounds and pose,
 * and offers them through handles. Creation loads the data, builds the rigs and starts the first
 * sequence; the setters then change only the state of that model. Time is a shared clock:
 * ModelAdvanceTime moves it, and ModelPrepareRender advances a model by what has passed since its
 * last call. The pose read by ModelGetPose is therefore as old as the last ModelPrepareRender.
 */
#include "engine/model/mdlmodel.h"

#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/gr/xform.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlseq.h"

#include <cstring>

namespace {

// Live CModel objects; the destructor that brings it to 0 may flush the unused model data.
unsigned s_modelCount = 0;

} // namespace

CModel::CModel(const char16_t* fileName) {
    const unsigned chars = StrLen(fileName) + 1;
    m_name = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t), 0, MEM_HERE));
    std::memcpy(m_name, fileName, chars * sizeof(char16_t));
    // The animation state points into this object, so a CModel must not be copied or moved
    // bytewise.
    m_anim.modelFlags = &m_flags;
    ++s_modelCount;
}

CModel::~CModel() {
    ModelSoundsRelease(&m_sounds);
    if (m_geom)
        ModelReleaseData(m_geom, false);
    if (m_skel)
        ModelReleaseData(m_skel, false);
    MemFree(m_name);
    // The count drops whether or not data is retained. The flush comes after this model has
    // released its own data.
    if (!--s_modelCount && !ModelGetRetainData())
        ModelFlushUnused();
}

// Source 0 is the model's own rig and source i + 1 is lineage entry i. With 3 rigs, source 2 picks
// m_rigs[2] if it has bones, while source 3 falls back to m_rigs[0]. Null means the model has no
// usable rig at all.
const ModelRig* CModel::RigOf(const ModelSequence* seq) const {
    if (!m_rigged)
        return nullptr;
    if (seq && seq->source && seq->source < m_rigCount && m_rigs[seq->source].bones.Count())
        return &m_rigs[seq->source];
    return &m_rigs[0];
}

ModelSoundOwner CModel::SoundOwner() {
    return {m_skel, m_name, &m_flags, m_orientation, &m_sounds};
}

HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f& position) {
    CModel* model = new CModel(fileName);
    ModelLoadFile(fileName, &model->m_geom, &model->m_skel, nullptr);
    // These references are given back by the ModelReleaseData calls in the destructor.
    ModelAcquireData(model->m_geom);
    ModelAcquireData(model->m_skel);
    ModelSetPositionOnly(&model->m_placement, &model->m_flags, position);
    ModelSkeleton* skel = model->m_skel;
    if (skel->SeqCount()) {
        model->m_rigCount = 1 + skel->m_lineage.Count();
        model->m_rigs.reset(new ModelRig[model->m_rigCount]);
        // Only the model's own rig decides whether it counts as rigged; results for the lineage
        // are ignored.
        model->m_rigged = ModelRigBuild(skel, &model->m_rigs[0]);
        // A null lineage entry still keeps its slot, so that rig indices go on matching the
        // sequences' source numbers.
        for (unsigned i = 0; i < skel->m_lineage.Count(); ++i)
            if (skel->m_lineage[i])
                ModelRigBuild(skel->m_lineage[i], &model->m_rigs[i + 1]);
        ModelPlaySequenceIndex(&model->m_anim, skel, 0, SEQ_NO_CROSSFADE);
    }
    // Starting from the current clock keeps the first ModelPrepareRender from advancing through
    // time before the model existed.
    model->m_clock = ModelClockGet();
    return HandleCreate(model, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr);
}

// Functions taking a handle resolve it here and use the result without a check of their own.
CModel* ModelGet(HModel model) {
    CModel* m = HandleGetObjectT<CModel>(model, MODEL_HANDLE_KEY);
    ASSERTMSG(m, "iModel");
    return m;
}

bool ModelIsLoaded(HModel model) {
    CModel* m = ModelGet(model);
    return m->m_skel->SeqCount() && m->m_geom->IsLoaded();
}

// Resolves the handle, then calls the overload of the same name that works on the animation state.
void ModelPlaySequence(HModel model, uint32_t id, uint32_t flags) {
    CModel* m = ModelGet(model);
    ModelPlaySequence(&m->m_anim, m->m_skel, id, flags);
}

void ModelSetPositionOnly(HModel model, const Coord3f& position) {
    CModel* m = ModelGet(model);
    ModelSetPositionOnly(&m->m_placement, &m->m_flags, position);
}

void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward) {
    CModel* m = ModelGet(model);
    ModelSetPosition(&m->m_placement, &m->m_flags, position, forward);
}

int ModelSetPositionAndUp(HModel model, const Coord3f& position, const Coord3f& forward,
                          const Coord3f& up) {
    CModel* m = ModelGet(model);
    return ModelSetPositionAndUp(&m->m_placement, &m->m_flags, position, forward, up);
}

void ModelSetScale(HModel model, float scale) {
    CModel* m = ModelGet(model);
    ModelSetScale(&m->m_placement, &m->m_flags, scale);
}

float ModelGetScale(HModel model) {
    return ModelGet(model)->m_placement.scale;
}

void ModelPlaySequenceIndex(HModel model, unsigned index, uint32_t flags) {
    CModel* m = ModelGet(model);
    ModelPlaySequenceIndex(&m->m_anim, m->m_skel, index, flags);
}

void ModelBlendSequence(HModel model, unsigned index, float offset, float blendTime, float rampIn,
                        float rampOut, float ratio) {
    CModel* m = ModelGet(model);
    ModelBlendSequence(&m->m_anim, m->m_skel, index, offset, blendTime, rampIn, rampOut, ratio);
}

bool ModelAddSequenceLayer(HModel model, uint32_t id, float weight, uint32_t flags) {
    CModel* m = ModelGet(model);
    return ModelAddSequenceLayer(&m->m_anim, m->m_skel, id, weight, flags);
}

void ModelStopSequence(HModel model, uint32_t id) {
    CModel* m = ModelGet(model);
    ModelStopSequence(&m->m_anim, m->m_skel, id);
}

void ModelSetSoundParam(HModel model, uint32_t id, int32_t value) {
    ModelSetSoundParam(&ModelGet(model)->m_sounds, id, value);
}

void ModelAdvanceTime(float seconds) {
    ModelClockAdvance(MdlSecondsToTicks(seconds));
}

void ModelPrepareRender(HModel model) {
    CModel* m = ModelGet(model);
    const ModelPlacement& p = m->m_placement;
    // Built before the sounds are updated, because SoundOwner hands this matrix on. Scale is left
    // at 1 here and applied to the world transform below.
    ModelMakeOrientationMatrix(p.position, p.forward, p.up, 1.0f, m->m_orientation);
    if (m->m_flags & MODEL_FLAG_SOUNDS_ALIVE)
        ModelUpdateSounds(m->SoundOwner());
    const int64_t now = ModelClockGet();
    int64_t d = now - m->m_clock;
    // Stored before the clamp and the early return, so time beyond the clamp is dropped and an
    // unrigged model does not build up a backlog.
    m->m_clock = now;
    // A model left alone for longer than the tick range catches up in one bounded step.
    if (d > INT32_MAX)
        d = INT32_MAX;
    if (!m->m_rigged)
        return;
    const ModelSoundOwner owner = m->SoundOwner();
    CModelSoundEvents events(owner);
    const float w = ModelAdvanceSequences(&m->m_anim, int32_t(d), &events);
    ModelPoseInput in;
    in.own = &m->m_rigs[0];
    in.primary = m->RigOf(m->m_anim.primary.seq);
    in.primaryTime = m->m_anim.primary.time;
    // RigOf would answer a null sequence with the own rig, so the absence of a blend has to be
    // tested here.
    in.blend = m->m_anim.blend.seq ? m->RigOf(m->m_anim.blend.seq) : nullptr;
    in.blendTime = m->m_anim.blend.time;
    in.w = w;
    const ModelView& view = ModelViewTop();
    in.billboardFull = view.billboardFull;
    in.billboardUpright = view.billboardUpright;
    CArray<ModelPoseLayer> layers{12};
    for (const ModelSeqLayer& l : m->m_anim.layers)
        layers.Add({&l, m->RigOf(l.seq)});
    // Taken after the last Add, since growing the array may move its storage. The array must
    // outlive ModelEvaluatePose.
    in.layers = layers.Ptr();
    in.layerCount = layers.Count();
    // The pose is evaluated under this model's transform alone: identity, then orientation, then
    // scale. The pop restores the caller's world transform.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, m->m_orientation[0], m->m_orientation[1],
                        m->m_orientation[2]);
    if (p.scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, p.scale);
    ModelEvaluatePose(in, &m->m_pose);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The reference points into the model, so it ends with the model, and the next ModelPrepareRender
// of a rigged model overwrites what it shows.
const ModelPose& ModelGetPose(HModel model) {
    return ModelGet(model)->m_pose;
}

unsigned ModelGetCount() {
    return s_modelCount;
}
