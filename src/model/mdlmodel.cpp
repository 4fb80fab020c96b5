/*
 * Creates models from a shared geometry and a shared skeleton, links them into trees and changes
 * their state through handles. Creation ends in MdlModelCreate, which takes a hold on both halves,
 * builds the rigs, starts the first sequence and builds the renderer objects before it makes the
 * handle. Children hang from the action points of rig 0, and opacity, material alpha and sequences
 * run down those links by recursion, so the links must never form a loop. The handle functions
 * look up the model and often pass its animation or placement to an overload of the same name.
 * When the last model dies, the unused cached halves are normally destroyed too.
 */
#include "model/mdlmodel.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "gr/xform.h"
#include "model/mdlfile.h"
#include "model/mdlimpostor.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlseq.h"
#include "model/mdlsubmodels.h"

#include <cstring>

namespace {

// Raised in the constructor and lowered in the destructor; reaching zero is what triggers the
// flush of unused halves.
unsigned s_modelCount = 0;
unsigned s_spawnedCount = 0; // models alive that events spawned

} // namespace

// The model owns a copy of its name and frees it in the destructor. m_anim keeps a pointer to this
// object's own m_flags, so a model copied byte by byte would have its animation tied to the flags
// of the old one.
CModel::CModel(const char16_t* fileName) {
    const unsigned chars = StrLen(fileName) + 1;
    m_name = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t), 0, MEM_HERE));
    std::memcpy(m_name, fileName, chars * sizeof(char16_t));
    m_anim.modelFlags = &m_flags;
    ++s_modelCount;
}

// The renderer objects go first, while the geometry whose shared textures and materials they use
// is still held. The two halves are released near the end, but before the model count is tested.
CModel::~CModel() {
    ModelReleaseRender(this);
    ImpostorRemove(m_impostor);
    for (HGrTexture& t : m_blitTexs)
        t = HandleCloseSafe(t);
    for (unsigned a = 0; a < m_attachCount; ++a)
        for (CModel* child : m_attach[a].children) {
            // A child may live on if others hold it. With the bit cleared it can be linked again,
            // since ModelLinkModels refuses a model that carries it. The Release below gives back
            // the reference taken when it was linked.
            child->m_flags &= ~MODEL_FLAG_LINKED;
            ModelBindParentEmitters(child, nullptr);
            child->Release();
        }
    ModelSoundsRelease(&m_sounds);
    if (m_geom)
        ModelReleaseData(m_geom, false);
    if (m_skel)
        ModelReleaseData(m_skel, false);
    MemFree(m_name);
    if (m_spawnDepth)
        --s_spawnedCount;
    // This model's halves are already on the unused list here, so the flush takes them as well
    // instead of leaving them to their expiry. A nonzero retain value keeps everything for later
    // models.
    if (!--s_modelCount && !ModelGetRetainData()) {
        ModelFlushUnused();
        ModelTexShutdown();
    }
}

// A sequence's source is used directly as the rig index: with two lineage entries there are three
// rigs, and source 2 gives m_rigs[2]. A source out of range, or a lineage rig without bones, falls
// back to rig 0. The result is null only when the model has no rig of its own.
const ModelRig* CModel::RigOf(const ModelSequence* seq) const {
    if (!m_rigged)
        return nullptr;
    if (seq && seq->source && seq->source < m_rigCount && m_rigs[seq->source].bones.Count())
        return &m_rigs[seq->source];
    return &m_rigs[0];
}

// Sources count from 1 in the lineage, so source 2 is m_lineage[1]. Unlike RigOf there is no
// fallback: a source past the end gives null, and a lineage entry can itself be null, so callers
// must check.
const ModelSkeleton* ModelSeqSkeleton(const CModel* m, const ModelSequence* seq) {
    if (!seq || !seq->source)
        return m->m_skel;
    if (seq->source <= m->m_skel->m_lineage.Count())
        return m->m_skel->m_lineage[seq->source - 1u];
    return nullptr;
}

// The result points into this model, at its flags and sounds among others, so it must not outlive
// the model.
ModelSoundOwner CModel::SoundOwner() {
    return {m_skel, m_name, &m_flags, m_orientation, &m_sounds};
}

// Starts over from nothing, so it can be called again after the skeleton's data changes. The old
// attachment lists are dropped without releasing the children in them, so nothing should be linked
// when it runs. A skeleton without sequences gets no rigs and no attachment points.
void ModelBuildRigs(CModel* model) {
    ModelSkeleton* skel = model->m_skel;
    model->m_rigs.reset();
    model->m_rigCount = 0;
    model->m_rigged = false;
    // The rigs are made anew, perhaps where the old ones were: the memo's pointers mean nothing.
    model->m_poseMemo.valid = false;
    model->m_attach.reset();
    model->m_attachCount = 0;
    if (!skel->SeqCount())
        return;
    // Slot 0 is the model's own skeleton and slot i + 1 is lineage entry i, the numbering that
    // sequence sources use. A null lineage entry keeps its empty slot, so that later ones do not
    // shift.
    model->m_rigCount = 1 + skel->m_lineage.Count();
    model->m_rigs.reset(new ModelRig[model->m_rigCount]);
    // Only the model's own skeleton decides whether it counts as rigged; the results for the
    // lineage are not looked at.
    model->m_rigged = ModelRigBuild(skel, &model->m_rigs[0]);
    for (unsigned i = 0; i < skel->m_lineage.Count(); ++i)
        if (skel->m_lineage[i])
            ModelRigBuild(skel->m_lineage[i], &model->m_rigs[i + 1]);
    // m_attach[a] belongs to actionPoints[a] of rig 0, and the two are walked with one index
    // throughout. The count stays 0 without a rig, which is why those loops can read m_rigs[0]
    // without testing m_rigged.
    if (model->m_rigged) {
        model->m_attachCount = model->m_rigs[0].actionPoints.Count();
        model->m_attach.reset(new ModelAttach[model->m_attachCount]);
    }
}

namespace {

// Takes over halves on which the loader left no hold. Empty halves from a broken file still give a
// handle; ModelIsLoaded tells the difference.
HModel MdlModelCreate(const char16_t* fileName, ModelGeometry* geometry, ModelSkeleton* skeleton,
                      const Coord3f& position, uint32_t flags, const HGrTexture* blitTextures,
                      unsigned spawnDepth) {
    CModel* model = new CModel(fileName);
    model->m_geom = geometry;
    model->m_skel = skeleton;
    model->m_spawnDepth = spawnDepth;
    if (spawnDepth)
        ++s_spawnedCount;
    ModelAcquireData(model->m_geom);
    ModelAcquireData(model->m_skel);
    model->m_flags = flags | 0x4020000;
    model->m_flags2 = flags & 0x20;
    ModelSetPositionOnly(&model->m_placement, &model->m_flags, position);
    ModelImpostorAttach(model, flags);
    ModelSkeleton* skel = model->m_skel;
    ModelBuildRigs(model);
    if (skel->SeqCount())
        ModelPlaySequenceIndex(&model->m_anim, skel, 0, SEQ_NO_CROSSFADE);
    // The model duplicates each handle and the caller keeps its own. Null entries stay null.
    if (blitTextures)
        for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            model->m_blitTexs[i] = blitTextures[i] ? HandleDuplicate(blitTextures[i]) : nullptr;
    ModelBuildRender(model);
    model->m_clock = ModelClockGet();
    return HandleCreate(model, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr);
}

} // namespace

HModel ModelCreateFromHalves(const char16_t* fileName, ModelGeometry* geometry,
                             ModelSkeleton* skeleton, const Coord3f& position, uint32_t flags,
                             const HGrTexture* blitTextures) {
    return MdlModelCreate(fileName, geometry, skeleton, position, flags, blitTextures, 0);
}

HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f& position) {
    return ModelCreate(fileName, position, 0, nullptr);
}

namespace {

HModel MdlModelCreateFromFile(const char16_t* fileName, const Coord3f& position, uint32_t flags,
                              const HGrTexture* blitTextures, unsigned spawnDepth) {
    ModelGeometry* geometry = nullptr;
    ModelSkeleton* skeleton = nullptr;
    ModelLoadFile(fileName, &geometry, &skeleton, nullptr);
    return MdlModelCreate(fileName, geometry, skeleton, position, flags, blitTextures, spawnDepth);
}

} // namespace

HModel ModelCreate(const char16_t* fileName, const Coord3f& position, uint32_t flags,
                   const HGrTexture* blitTextures) {
    ASSERTMSG(fileName, "fileName");
    return MdlModelCreateFromFile(fileName, position, flags, blitTextures, 0);
}

// The depth should not be 0, or the model is counted as an ordinary one and not as spawned. It is
// created at the origin, so the caller has to place it.
HModel ModelCreateSpawned(const char16_t* fileName, unsigned depth) {
    return MdlModelCreateFromFile(fileName, {0, 0, 0}, 0, nullptr, depth);
}

// The functions below rely on this assertion and use the result without a null test of their own.
CModel* ModelGet(HModel model) {
    CModel* m = HandleGetObjectT<CModel>(model, MODEL_HANDLE_KEY);
    ASSERTMSG(m, "iModel");
    return m;
}

bool ModelIsLoaded(HModel model) {
    return ModelGet(model)->m_flags & MODEL_FLAG_BUILT;
}

bool ModelIsAnimated(HModel model) {
    return ModelGet(model)->m_flags & MODEL_FLAG_ANIMATED;
}

void ModelGetBounds(HModel model, unsigned slot, float* radius, float* top, float* bottom) {
    ASSERTMSG(slot < 3, "slot < 3");
    // The bounds are those stored in the shared skeleton; the scale of the model's placement is
    // not applied.
    const MdlBound& b = ModelGet(model)->m_skel->m_bounds[slot];
    *radius = b.radius;
    *top = b.top;
    *bottom = b.bottom;
}

// Reads the name of the skeleton, not m_name, so a model made from given halves reports its
// skeleton's file and not the name passed at creation.
void ModelGetFileName(HModel model, unsigned capacity, char16_t* buffer) {
    StrCopy(buffer, ModelGet(model)->m_skel->m_name, capacity);
}

uint32_t ModelGetFlags(HModel model) {
    return ModelGet(model)->m_geom->m_file.fileFlags;
}

uint32_t ModelGetSkeletonFlags(HModel model) {
    return ModelGet(model)->m_skel->m_file.classFlags;
}

uint32_t ModelGetLinkId(HModel model) {
    return ModelGet(model)->m_skel->m_file.attachKey;
}

// Appends to ids without clearing it. A key carried by two action points is added twice.
void ModelGetLinkIds(HModel model, CArray<uint32_t>* ids) {
    CModel* m = ModelGet(model);
    if (m->m_rigged)
        for (const ModelActionPointRec& a : m->m_rigs[0].actionPoints)
            ids->Add(a.key);
}

float ModelGetGeometryScale(HModel model) {
    const float s = ModelGet(model)->m_skel->m_file.geometryScale;
    // A stored scale of 0 counts as unset and is reported as 1, so callers can multiply by the
    // result.
    return s == 0.0f ? 1.0f : s;
}

// Both results are duplicates that the caller must close. Either is null when its slot is empty;
// the paired one comes from the geometry that all models of the file share.
void ModelGetTexture(HModel model, unsigned blitId, HGrTexture* current, HGrTexture* paired) {
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    CModel* m = ModelGet(model);
    HGrTexture c = m->m_blitTexs[blitId], p = m->m_geom->m_blitAltTexs[blitId];
    *current = c ? HandleDuplicate(c) : nullptr;
    *paired = p ? HandleDuplicate(p) : nullptr;
}

void ModelRestoreBlitTexture(HModel model, unsigned blitId) {
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    CModel* m = ModelGet(model);
    HGrTexture base = m->m_geom->m_blitBaseTexs[blitId];
    // An empty slot stays empty, and without a default in the geometry the model's current picture
    // is kept.
    if (!m->m_blitTexs[blitId] || !base)
        return;
    // The slot holds the model's own clone; it takes the default's pictures again.
    HandleClose(m->m_blitTexs[blitId]);
    m->m_blitTexs[blitId] = GrTextureClone(base);
    ModelSetBlitTexture(model, blitId, m->m_blitTexs[blitId]);
}

void ModelSetLayer(HModel model, uint32_t layer) {
    CModel* m = ModelGet(model);
    if (m->m_grModel)
        GrModelSetLayer(m->m_grModel, layer);
    if (m->m_grEffectModel)
        GrModelSetLayer(m->m_grEffectModel, layer);
}

namespace {

// An unchanged value, or a model that is not built, ends the walk here, so nothing below it is
// visited either. Children linked without the opacity flag keep their own value along with their
// subtrees.
void MdlModelSetOpacity(CModel* m, uint8_t value) {
    if (!(m->m_flags & MODEL_FLAG_BUILT) || value == m->m_opacity)
        return;
    m->m_opacity = value;
    m->m_flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_COLORS_DIRTY;
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        for (CModel* child : m->m_attach[a].children)
            if (child->m_flags & MODEL_FLAG_CHILD_OPACITY)
                MdlModelSetOpacity(child, value);
}

} // namespace

void ModelSetOpacity(HModel model, uint32_t value) {
    CModel* m = ModelGet(model);
    // Only the low eight bits count: 256 gives 0, not full opacity. The target is set along with
    // the current value, so the two agree unless the model is not built yet.
    m->m_targetOpacity = uint8_t(value);
    MdlModelSetOpacity(m, uint8_t(value));
}

uint8_t ModelGetOpacity(HModel model) {
    return ModelGet(model)->m_opacity;
}

void ModelSetMaterialAlpha(CModel* m, uint8_t alpha) {
    const uint8_t old = m->m_mtlAlpha;
    m->m_mtlAlpha = alpha;
    // Materials are bound again only when the alpha reaches or leaves 255: going from 255 to 254
    // rebinds, from 254 to 100 does not. The children are visited even when nothing changed here.
    if ((old == 255) != (alpha == 255))
        ModelBindMaterials(m);
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        for (CModel* child : m->m_attach[a].children)
            if (child->m_flags & MODEL_FLAG_CHILD_OPACITY)
                ModelSetMaterialAlpha(child, alpha);
}

namespace {

// True when `target` is `from` or hangs below it; links never form a loop, so the walk ends.
bool MdlModelLinkReaches(const CModel* from, const CModel* target) {
    // Called with the future child as `from` and the future parent as `target`. If A carries B and
    // B carries C, linking A below C starts at A, finds C and is refused.
    if (from == target)
        return true;
    for (unsigned a = 0; a < from->m_attachCount; ++a)
        for (const CModel* child : from->m_attach[a].children)
            if (MdlModelLinkReaches(child, target))
                return true;
    return false;
}

} // namespace

int ModelLink(HModel parent, uint32_t key, HModel child, uint32_t flags) {
    return ModelLinkModels(ModelGet(parent), key, ModelGet(child), flags);
}

namespace {

// The action point key at which a linked model only takes its parent's sequence when it is
// not already playing it.
constexpr uint32_t MODEL_KEEP_SEQUENCE_POINT = 36543;

// Declared early because the two functions call each other: playing an id passes it to the
// children, which play it and pass it to theirs.
void MdlPlaySequence(CModel* m, uint32_t id, uint32_t flags);

// Children that follow their parent's sequence play the id the parent was given.
void MdlPassSequence(CModel* m, uint32_t id, uint32_t flags) {
    for (unsigned a = 0; a < m->m_attachCount; ++a) {
        const bool keepPoint = m->m_rigs[0].actionPoints[a].key == MODEL_KEEP_SEQUENCE_POINT;
        // A child that gets SEQ_KEEP hands the changed flags on, so everything following below it
        // gets SEQ_KEEP too.
        for (CModel* c : m->m_attach[a].children)
            if (c->m_flags & MODEL_FLAG_CHILD_SEQUENCE)
                MdlPlaySequence(c, id,
                                (keepPoint || (c->m_flags & MODEL_FLAG_TRANSIENT))
                                    ? flags | SEQ_KEEP
                                    : flags);
    }
}

// Stopping at a skeleton without sequences cuts off no children, because such a model has no
// attachment points. What is passed on is the id asked for, whatever this model made of it.
void MdlPlaySequence(CModel* m, uint32_t id, uint32_t flags) {
    if (!m->m_skel->SeqCount())
        return;
    ModelPlaySequence(&m->m_anim, m->m_skel, id, flags);
    MdlPassSequence(m, id, flags);
}

} // namespace

// Every refusal comes before the first change, so a refused link leaves both models as they were.
// Among action points with the same key the first one is taken. Flags 2 and 0x10 switch off
// following the parent's opacity and sequence; with flags 0 the child follows both.
int ModelLinkModels(CModel* p, uint32_t key, CModel* c, uint32_t flags) {
    if (c->m_flags & MODEL_FLAG_LINKED) {
        LogMsg(LOG_ERROR, "ModelLink(): Trying to link model that is already linked");
        return -1;
    }
    unsigned point = 0;
    while (point < p->m_attachCount && p->m_rigs[0].actionPoints[point].key != key)
        ++point;
    if (point == p->m_attachCount)
        return int(p->m_attachCount);
    // A model linked below itself would make every walk over the links (the frame's update,
    // opacity, fading) go round for ever.
    if (MdlModelLinkReaches(c, p)) {
        LogMsg(LOG_ERROR, "ModelLink(): Trying to link model to itself or to a model linked to it");
        return -1;
    }
    if ((flags & 1) && !(c->m_flags & MODEL_FLAG_BUILT)) {
        // Linking a model whose file is broken would leave the parent drawing nothing there;
        // the link is refused instead of ending the program.
        LogMsg(LOG_ERROR, u"Model %s: invalid model file cannot be linked", c->m_skel->m_name);
        return -1;
    }
    p->m_attach[point].children.Add(c);
    c->m_flags |= MODEL_FLAG_LINKED;
    uint32_t mode = 2;
    if (flags & 1) {
        c->m_flags |= MODEL_FLAG_TRANSIENT;
        mode = 6;
    }
    ++p->m_childCount;
    // The parent's own reference, given back by ModelUnlink or by the parent's destructor. The
    // caller may therefore let go of the child once it is linked.
    c->AddRef();
    if (flags & 4)
        c->m_flags |= MODEL_FLAG_SHOW_ON_HIDDEN;
    if (!(flags & 2)) {
        c->m_flags |= MODEL_FLAG_CHILD_OPACITY;
        // Brings the child to the parent's present opacity at once; later changes reach it through
        // the flag just set.
        MdlModelSetOpacity(c, p->m_opacity);
    }
    if (!(flags & 0x10)) {
        c->m_flags |= MODEL_FLAG_CHILD_SEQUENCE;
        // Passed by id because an index into the parent's sequences means nothing in the child's
        // skeleton.
        if (p->m_anim.primary.seq)
            MdlPlaySequence(c, p->m_anim.primary.seq->id, mode);
    }
    if (flags & 8)
        c->m_flags |= MODEL_FLAG_CHILD_WORLD;
    ModelBindParentEmitters(c, p);
    p->m_flags |= MODEL_FLAG_CHANGED;
    // Copied only at this moment: a parent given the flag later does not pass it on here.
    if (p->m_flags & MODEL_CREATE_FINEST)
        c->m_flags |= MODEL_CREATE_FINEST;
    return 0;
}

// The key must be the one used for linking, otherwise nothing happens. Only the first action point
// with that key is searched, which is also the only one ModelLinkModels would have used.
void ModelUnlink(HModel parent, uint32_t key, HModel child) {
    CModel* p = ModelGet(parent);
    CModel* c = ModelGet(child);
    if (!(c->m_flags & MODEL_FLAG_LINKED))
        return;
    for (unsigned a = 0; a < p->m_attachCount; ++a) {
        if (p->m_rigs[0].actionPoints[a].key != key)
            continue;
        CArray<CModel*>& list = p->m_attach[a].children;
        for (unsigned i = 0; i < list.Count(); ++i) {
            if (list[i] != c)
                continue;
            list.RemoveAt(i);
            ModelBindParentEmitters(c, nullptr);
            // Clears all link bits together, so the child also stops following the parent's
            // opacity and sequence.
            c->m_flags = (c->m_flags & ~MODEL_FLAG_LINK_BITS) | MODEL_FLAG_CHANGED;
            --p->m_childCount;
            // Comes last because it may drop the final reference; the child must not be touched
            // after it.
            c->Release();
            return;
        }
        return;
    }
}

void ModelPlaySequence(HModel model, uint32_t id, uint32_t flags) {
    MdlPlaySequence(ModelGet(model), id, flags);
}

void ModelSetPositionOnly(HModel model, const Coord3f& position) {
    CModel* m = ModelGet(model);
    ModelSetPositionOnly(&m->m_placement, &m->m_flags, position);
    // The impostor is updated after the placement, so that it follows the new position and not the
    // old one.
    ModelImpostorFollow(m);
}

void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward) {
    CModel* m = ModelGet(model);
    ModelSetPosition(&m->m_placement, &m->m_flags, position, forward);
    ModelImpostorFollow(m);
}

int ModelSetPositionAndUp(HModel model, const Coord3f& position, const Coord3f& forward,
                          const Coord3f& up) {
    CModel* m = ModelGet(model);
    const int r = ModelSetPositionAndUp(&m->m_placement, &m->m_flags, position, forward, up);
    // Runs whatever the result was; the caller still gets that result unchanged.
    ModelImpostorFollow(m);
    return r;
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
    if (!m->m_skel->SeqCount())
        return;
    ModelPlaySequenceIndex(&m->m_anim, m->m_skel, index, flags);
    // The index fits only this skeleton, so the children are given the id of the sequence that it
    // started.
    MdlPassSequence(m, m->m_anim.primary.seq->id, flags);
}

void ModelBlendSequence(HModel model, unsigned index, float offset, float blendTime, float rampIn,
                        float rampOut, float ratio) {
    CModel* m = ModelGet(model);
    // A blend asked for while another runs is ignored, and so is passing it on.
    const bool running = m->m_flags & MODEL_FLAG_BLEND_REQUESTED;
    ModelBlendSequence(&m->m_anim, m->m_skel, index, offset, blendTime, rampIn, rampOut, ratio);
    // The children play the id as an ordinary sequence with flags 0; the blend times and ratio are
    // not handed down.
    if (m->m_skel->SeqCount() && !running)
        MdlPassSequence(m, m->m_anim.blend.seq->id, 0);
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

const ModelPose& ModelGetPose(HModel model) {
    return ModelGet(model)->m_pose;
}

unsigned ModelGetCount() {
    return s_modelCount;
}

unsigned ModelGetSpawnedCount() {
    return s_spawnedCount;
}

// Appends one entry for each action point with the key, so two points sharing it give two. Either
// list may be null. A model that is not animated, or whose pose has no entry for the point, gives
// its placement's position and forward direction instead.
void ModelGetLinkPoints(HModel model, uint32_t key, CArray<Coord3f>* positions,
                        CArray<Coord3f>* directions) {
    CModel* m = ModelGet(model);
    if (!(m->m_flags & MODEL_FLAG_BUILT))
        return;
    const bool posed = m->m_flags & MODEL_FLAG_ANIMATED;
    for (unsigned a = 0; a < m->m_attachCount; ++a) {
        if (m->m_rigs[0].actionPoints[a].key != key)
            continue;
        const bool have = posed && a < m->m_pose.actionPositions.Count();
        if (positions)
            positions->Add(have ? m->m_pose.actionPositions[a] : m->m_placement.position);
        if (directions)
            directions->Add(have && a < m->m_pose.actionUps.Count() ? m->m_pose.actionUps[a]
                                                                    : m->m_placement.forward);
    }
}

// Answers only for kind 2, and only when exactly one action point has the key. With none or
// several it returns false and leaves both outputs untouched. The radius is the stored one of
// bound slot 2, without the model's scale.
bool ModelQueryRadius(HModel model, uint32_t kind, Coord3f* position, float* radius) {
    CModel* m = ModelGet(model);
    if (kind != 2)
        return false;
    constexpr uint32_t s_radiusKey = 0x64B0B3FA;
    CArray<Coord3f> found{2};
    ModelGetLinkPoints(model, s_radiusKey, &found, nullptr);
    if (found.Count() != 1)
        return false;
    *position = found[0];
    *radius = m->m_skel->m_bounds[2].radius;
    return true;
}

void ModelSetRenderMode(HModel model, uint32_t mode) {
    ModelGet(model)->m_renderMode = mode;
}

uint32_t ModelGetRenderMode(HModel model) {
    return ModelGet(model)->m_renderMode;
}
