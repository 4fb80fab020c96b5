/*
 * Runs a live preview of one character: a composite that carries its look and items, and the model
 * made with it. SetAppearance has to succeed first, since dressing and animating need those two
 * handles. Each Update then fades, advances time and gathers the render models, which GetModels
 * and GetHeightRange read until they are released again. Engine calls go through the table behind
 * Sys, so they can be replaced as a set. Most flat functions at the end filter out null or empty
 * previews before they reach methods that assert.
 */
#include "ui/char/uichmodel.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/util/file.h"
#include "gr/bound.h"
#include "model/mdlmodel.h"
#include "model/mdlseq.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/constchar.h"
#include "ui/char/uicharpreview.h"

#include <cmath>

namespace {

constexpr uint32_t CHMODEL_APPEARANCE_PROFESSION = 3;
constexpr uint32_t CHMODEL_APPEARANCE_HEIGHT = 5;
constexpr int32_t CHMODEL_HEIGHT_LOWEST = -8;
constexpr int32_t CHMODEL_HEIGHT_HIGHEST = 7;
// The list that idles play from, and what an empty list falls back to.
constexpr uint32_t CHMODEL_IDLE_LIST = 1;
// Play flags: continue a model's animation across a new composite.
constexpr uint32_t CHMODEL_PLAY_CONTINUE = 2;
// Composite creation for a preview: the creation flags and resolution of the player previews.
constexpr uint32_t CHMODEL_CREATE_FLAGS = 3;
constexpr uint32_t CHMODEL_RESOLUTION = 0;
// Starter item types and the dye choices a random colour is picked from.
constexpr uint32_t CHMODEL_STARTER_TYPES = 4;
constexpr uint32_t CHMODEL_DYE_CHOICES = 8;

// One starting sequence per list; 0 means that the list starts empty, as lists 0 and 2 do.
constexpr uint32_t s_initialSequences[UI_CHAR_MODEL_SEQUENCE_LISTS] = {
    0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83,
};

UiCharModel* s_current = nullptr;

// ---- The defaults: the composite layer and the model engine ----

HComposite ChmCreatePlayer(uint32_t appearance, const Coord3f& position, HModel* model) {
    return CompositeCreatePlayer(CHMODEL_CREATE_FLAGS, CHMODEL_RESOLUTION, appearance, position,
                                 model, nullptr);
}
void ChmEquipSlot(HComposite composite, HModel model,
                  const uint32_t items[UI_CHAR_MODEL_EQUIP_SLOTS], uint32_t slot) {
    UiCharModelSetEquipSlot(composite, model, items, nullptr, slot, 0);
}
HModel ChmModelCreate(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return ModelCreate(path, Coord3f{0, 0, 0}, 0, nullptr);
}
int ChmModelLink(HModel parent, uint32_t key, HModel child) {
    return ModelLink(parent, key, child, 0);
}
// The zero results stand when the model has no skeleton, and PlayRandomSequence then plays index
// 0.
void ChmFindSequences(HModel model, uint32_t id, unsigned* count, unsigned* first) {
    *count = *first = 0;
    if (const CModel* m = ModelGet(model); m && m->m_skel)
        ModelFindSequences(m->m_skel, id, count, first);
}
float ChmSequenceDuration(HModel model, unsigned index) {
    ModelSequenceInfo info{};
    if (const CModel* m = ModelGet(model); m && m->m_skel)
        ModelGetSequenceInfo(m->m_skel, index, &info);
    return info.duration;
}
void ChmPrepareRender(HModel model, float seconds, CArray<HGrModel>* list) {
    ModelPrepareRender(model, seconds, list, 0);
}
float ChmModelsGetHeight(unsigned count, const HGrModel* models) {
    float reach = 0, zRange[2] = {0, 0};
    GrModelsGetBounds(count, models, Coord3f{0, 0, 0}, &reach, zRange);
    return zRange[1] > zRange[0] ? zRange[1] - zRange[0] : 0.0f;
}

constexpr UiCharModelSysProcs s_chmDefaults = {
    .CompositeCreatePlayer = ChmCreatePlayer,
    .CompositeQueryModel = CompositeSetAppearance,
    .CompositeSetPlayer = CompositeSetPlayer,
    .CompositeSetItem = CompositeSetItem,
    .CompositeReleaseTextures = CompositeReleaseTextures,
    .EquipSlot = ChmEquipSlot,
    .ModelCreate = ChmModelCreate,
    .ModelIsLoaded = ModelIsLoaded,
    .ModelGetLinkId = ModelGetLinkId,
    .ModelLink = ChmModelLink,
    .ModelUnlink = ModelUnlink,
    .ModelSetPosition = ModelSetPosition,
    .ModelFindSequences = ChmFindSequences,
    .ModelGetSequenceDuration = ChmSequenceDuration,
    .ModelPlaySequenceIndex = ModelPlaySequenceIndex,
    .ModelPrepareRender = ChmPrepareRender,
    .ModelSetOpacity = ModelSetOpacity,
    .ModelGetLinkPoints = ModelGetLinkPoints,
    .ModelGetScale = ModelGetScale,
    .ModelAddMaterialVariant = ModelAddMaterialVariant,
    .ModelRemoveMaterialVariant = ModelRemoveMaterialVariant,
    .ModelsGetHeight = ChmModelsGetHeight,
    .HandleDuplicate = HandleDuplicate,
    .HandleClose = HandleClose,
    .Random = RandomUnsigned,
    .ItemColorGetChoice = ConstItemColorGetChoice,
    .ItemGetStarter = ConstItemGetStarter,
};
const UiCharModelSysProcs* s_chmSys = &s_chmDefaults;

const UiCharModelSysProcs& Sys() {
    return *s_chmSys;
}

uint32_t WithHeight(uint32_t appearance, int32_t height) {
    // Encoding all ones yields the field's mask. Both calls depend on CharCliAppearanceMake
    // cutting the value to the field, since a height of -8 arrives as 0xFFFFFFF8.
    const uint32_t field = CharCliAppearanceMake(CHMODEL_APPEARANCE_HEIGHT, ~0u);
    return (appearance & ~field) |
           CharCliAppearanceMake(CHMODEL_APPEARANCE_HEIGHT, uint32_t(height));
}

bool IsDyeChoice(uint32_t color) {
    for (uint32_t i = 0; i < CHMODEL_DYE_CHOICES; ++i)
        if (Sys().ItemColorGetChoice(i) == color)
            return true;
    return false;
}

} // namespace

void UiCharModelSysInstall(const UiCharModelSysProcs* procs) {
    // Keeps the pointer and has no fallback for a single entry, so a table must be complete and
    // outlive its use. Handles are closed through the table installed at that time, so switch it
    // while no preview holds any.
    s_chmSys = procs ? procs : &s_chmDefaults;
}

const UiCharModelSysProcs& UiCharModelSysDefaults() {
    return s_chmDefaults;
}

UiCharModel::UiCharModel() {
    for (uint32_t list = 0; list < UI_CHAR_MODEL_SEQUENCE_LISTS; ++list)
        if (s_initialSequences[list])
            m_sequence[list].Add(s_initialSequences[list]);
}

UiCharModel::~UiCharModel() {
    // Deregisters first, so that the player composite is not left pointing at one that is closed
    // below.
    if (s_current == this) {
        s_current = nullptr;
        Sys().CompositeSetPlayer(nullptr);
    }
    ReleaseCollected();
    // The extra model is detached while m_model is still open, then its own handle is closed.
    // m_model can be null here after a failed SetAppearance.
    if (m_linked) {
        if (m_model)
            Sys().ModelUnlink(m_model, Sys().ModelGetLinkId(m_linked), m_linked);
        Sys().HandleClose(m_linked);
    }
    if (m_composite)
        Sys().HandleClose(m_composite);
    if (m_model)
        Sys().HandleClose(m_model);
}

UiCharModel* UiCharModel::GetCurrent() {
    return s_current;
}

void UiCharModel::ReleaseCollected() {
    for (HGrModel model : m_collected)
        Sys().HandleClose(model);
    m_collected.Clear();
}

void UiCharModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
    // The cheap path: a composite that accepts the new appearance keeps its model handle and the
    // running sequence. Only a refusal leads to a rebuild.
    if (m_composite && Sys().CompositeQueryModel(m_composite, appearance, nullptr))
        return;
    if (m_composite)
        Sys().HandleClose(m_composite);
    HModel model = nullptr;
    m_composite = Sys().CompositeCreatePlayer(appearance, m_position, &model);
    // Both handles are needed. On failure whichever one was made is closed along with the old
    // model, and both members become null, the state the flat calls test for. s_current stays as
    // it is, so a later success registers the new composite.
    if (!m_composite || !model) {
        // Missing or damaged character files: the preview shows nothing rather than ending
        // the program.
        LogMsg(LOG_ERROR, "UiCharModel: no character for appearance 0x%08X", appearance);
        if (m_composite)
            Sys().HandleClose(m_composite);
        if (model)
            Sys().HandleClose(model);
        if (m_model)
            Sys().HandleClose(m_model);
        m_composite = m_model = nullptr;
        if (s_current == this)
            Sys().CompositeSetPlayer(nullptr);
        ReleaseCollected();
        return;
    }
    if (s_current == this)
        Sys().CompositeSetPlayer(m_composite);
    if (m_model) {
        // The new model takes the animation up where the old one was.
        Sys().HandleClose(m_model);
        m_model = model;
        PlayRandomSequence(CHMODEL_IDLE_LIST, CHMODEL_PLAY_CONTINUE);
        Sys().ModelPrepareRender(m_model, m_animTime, nullptr);
    } else {
        m_model = model;
        PlayRandomSequence(CHMODEL_IDLE_LIST, 0);
    }
    // The position and facing last given to SetView carry over, even if they were set while there
    // was no model.
    Sys().ModelSetPosition(m_model, m_position, m_forward);
    // These handles came from the previous model; GetModels gives nothing until the next Update.
    ReleaseCollected();
}

void UiCharModel::SetCompositeItem(uint32_t compositeId, uint32_t color, uint32_t extra) {
    ASSERTMSG(m_composite, "m_composite");
    Sys().CompositeSetItem(m_composite, compositeId, color, extra);
}

// Dresses the preview in the starter pieces for its profession and the given campaign. Needs
// SetAppearance first, both for the composite and for the profession inside m_appearance.
void UiCharModel::SetStarterItems(uint32_t campaign, uint32_t color) {
    ReleaseTextures();
    // Chosen once before the loop, so the pieces share one colour. A draw of 21 picks choice 21 %
    // 8 = 5.
    if (!IsDyeChoice(color))
        color = Sys().ItemColorGetChoice(Sys().Random() % CHMODEL_DYE_CHOICES);
    const uint32_t profession = CharCliAppearanceGet(CHMODEL_APPEARANCE_PROFESSION, m_appearance);
    for (uint32_t type = 0; type < CHMODEL_STARTER_TYPES; ++type) {
        uint32_t companion = 0;
        const uint32_t item = Sys().ItemGetStarter(campaign, profession, type, &companion);
        if (item)
            Sys().CompositeSetItem(m_composite, item, color, companion);
    }
}

void UiCharModel::ReleaseTextures() {
    ASSERTMSG(m_composite, "m_composite");
    Sys().CompositeReleaseTextures(m_composite);
}

void UiCharModel::SetItem(uint32_t value, uint32_t equipSlot) {
    ASSERTMSG(m_composite, "m_composite");
    ASSERTMSG(m_model, "m_model");
    ASSERTMSG(equipSlot < UI_CHAR_MODEL_EQUIP_SLOTS, "equipSlot < arrsize(m_items)");
    // Stored first, because EquipSlot gets the whole array and not just the changed slot.
    m_items[equipSlot] = value;
    Sys().EquipSlot(m_composite, m_model, m_items, equipSlot);
}

void UiCharModel::SetView(const Coord3f& position, const Coord3f& forward) {
    m_position = position;
    m_forward = forward;
    if (m_model)
        Sys().ModelSetPosition(m_model, position, forward);
}

// Replaces the list; count 0 empties it, and playing it then uses the fallback. The sequence now
// playing is not touched until the next PlayRandomSequence.
void UiCharModel::SetSequence(uint32_t list, uint32_t count, const uint32_t* ids) {
    ASSERTMSG(list < UI_CHAR_MODEL_SEQUENCE_LISTS, "sequence < arrsize(m_sequence)");
    ASSERTMSG(!count || ids, "!count || ids");
    m_sequence[list].Assign(ids, count);
}

// Draws an id from the list; an empty list uses the first idle id, and an empty idle list the
// built-in one. An id can stand for several consecutive sequences, so a second draw picks among
// them: first 12, count 3 and a draw of 7 give 12 + 1 = 13. An id the model lacks gives index 0.
void UiCharModel::PlayRandomSequence(uint32_t list, uint32_t playFlags) {
    ASSERTMSG(m_model, "m_model");
    ASSERTMSG(list < UI_CHAR_MODEL_SEQUENCE_LISTS, "sequence < arrsize(m_sequence)");
    const CArray<uint32_t>& ids = m_sequence[list];
    uint32_t id = s_initialSequences[CHMODEL_IDLE_LIST];
    if (ids.Count())
        id = ids[Sys().Random() % ids.Count()];
    else if (m_sequence[CHMODEL_IDLE_LIST].Count())
        id = m_sequence[CHMODEL_IDLE_LIST][0];
    unsigned count = 0, first = 0;
    Sys().ModelFindSequences(m_model, id, &count, &first);
    const unsigned index = count ? first + Sys().Random() % count : 0;
    m_duration = Sys().ModelGetSequenceDuration(m_model, index);
    m_animTime = 0.0f;
    Sys().ModelPlaySequenceIndex(m_model, index, playFlags);
}

void UiCharModel::Update(float elapsed, CArray<HGrModel>* out) {
    ReleaseCollected();
    if (!m_model)
        return;
    // The clamp lands exactly on the target, so this comparison ends the fade: from 0.9 with a
    // step of 0.25 toward 1.0, fmin gives 1.0, sent as 255.
    if (m_opacity != m_targetOpacity) {
        const float step = UI_CHAR_MODEL_FADE_RATE * elapsed;
        if (m_opacity < m_targetOpacity)
            m_opacity = std::fmin(m_opacity + step, m_targetOpacity);
        else
            m_opacity = std::fmax(m_opacity - step, m_targetOpacity);
        Sys().ModelSetOpacity(m_model, MathRoundToUnsigned(m_opacity * 255.0f));
    }
    // Time runs on while the preview is invisible, so it does not come back at the moment it
    // vanished.
    m_animTime += elapsed;
    if (m_opacity == 0.0f)
        return;
    if (m_flags & FLAG_NEW_PHASE) {
        m_flags &= ~FLAG_NEW_PHASE;
        // The start lies 0 to 49 percent into the sequence: a draw of 25 with a 4 second sequence
        // starts at 1 second. The flag stays pending while the preview is invisible.
        m_animTime = float(Sys().Random() % 50) * 0.01f * m_duration;
    }
    const unsigned before = m_collected.Count();
    Sys().ModelPrepareRender(m_model, m_animTime, &m_collected);
    // The list holds the engine's handles: keep references of our own.
    for (unsigned i = before; i < m_collected.Count(); ++i)
        m_collected[i] = Sys().HandleDuplicate(m_collected[i]);
    // The caller gets the same handles, not extra references: they hold until the next Update, a
    // rebuild in SetAppearance or the preview's end, unless the caller duplicates them.
    if (out)
        out->AddArray(m_collected.Ptr(), m_collected.Count());
}

void UiCharModel::GetModels(CArray<HGrModel>* models) const {
    ASSERTMSG(models, "models");
    models->AddArray(m_collected.Ptr(), m_collected.Count());
}

void UiCharModel::GetLinkPoints(uint32_t key, CArray<Coord3f>* positions,
                                CArray<Coord3f>* directions) const {
    if (m_model && Sys().ModelIsLoaded(m_model))
        Sys().ModelGetLinkPoints(m_model, key, positions, directions);
}

// Gives the heights the character would have at the lowest and highest height setting, scaled from
// what is drawn now. With h 72, scale 1.2, low 0.9 and high 1.3 the range is 54 to 78. It needs a
// loaded model and models gathered by an Update while visible; otherwise the range and height are
// 0.
Coord2f UiCharModel::GetHeightRange(float* height) {
    if (height)
        *height = 0.0f;
    if (!m_composite || !m_model || !Sys().ModelIsLoaded(m_model) || !m_collected.Count())
        return Coord2f{0, 0};
    float low = 0, high = 0, actual = 0;
    Sys().CompositeQueryModel(m_composite, WithHeight(m_appearance, CHMODEL_HEIGHT_LOWEST), &low);
    Sys().CompositeQueryModel(m_composite, WithHeight(m_appearance, CHMODEL_HEIGHT_HIGHEST), &high);
    // Asks for the real appearance last. The default entry is CompositeSetAppearance, so this
    // order leaves the composite with its own appearance as the latest request; the value itself
    // is not used.
    Sys().CompositeQueryModel(m_composite, m_appearance, &actual);
    const float h = Sys().ModelsGetHeight(m_collected.Count(), m_collected.Ptr());
    const float scale = Sys().ModelGetScale(m_model);
    if (height)
        *height = h;
    // A model without a scale cannot be measured against.
    if (!(scale > 0.0f) || !std::isfinite(h))
        return Coord2f{0, 0};
    return Coord2f{low * h / scale, high * h / scale};
}

float UiCharModel::GetScale() const {
    return m_model ? Sys().ModelGetScale(m_model) : 1.0f;
}

// Attaches one extra model under the link id that it reports itself. m_linked takes the handle
// only after ModelLink returned 0; a model that is not loaded or does not link is closed at once.
void UiCharModel::Link(uint32_t fileId) {
    ASSERTMSG(!m_linked, "!m_linked");
    ASSERTMSG(m_model, "m_model");
    HModel linked = Sys().ModelCreate(fileId);
    if (!linked)
        return;
    if (!Sys().ModelIsLoaded(linked) ||
        Sys().ModelLink(m_model, Sys().ModelGetLinkId(linked), linked) != 0) {
        Sys().HandleClose(linked);
        return;
    }
    m_linked = linked;
}

void UiCharModel::UpdateHighlight() {
    if (!m_model)
        return;
    if (m_highlight)
        Sys().ModelAddMaterialVariant(m_model, UI_CHAR_MODEL_HIGHLIGHT_VARIANT);
    else
        Sys().ModelRemoveMaterialVariant(m_model, UI_CHAR_MODEL_HIGHLIGHT_VARIANT);
}

// The composite may still be null; SetAppearance registers it once it exists. A preview made
// current later simply replaces this one.
void UiCharModel::MakeCurrent() {
    Sys().CompositeSetPlayer(m_composite);
    s_current = this;
}

// Unlike the flat calls further down, this and UiCharModelInvalidate need a non-null preview.
void UiCharModelSetSequence(UiCharModel* preview, uint32_t list, uint32_t count,
                            const uint32_t* ids) {
    preview->SetSequence(list, count, ids);
}

void UiCharModelInvalidate(UiCharModel* preview) {
    preview->Invalidate();
}

// ---- The flat calls of the pre-game scene and the character screens ----
// A preview whose character could not be made has no composite or model; calls that dress or
// animate it then do nothing.

UiCharModel* UiCharModelCreate() {
    // The caller gets the preview with a reference taken for it and gives that back with
    // UiCharModelRelease.
    UiCharModel* preview = new UiCharModel;
    preview->AddRef();
    return preview;
}
void UiCharModelAddRef(UiCharModel* preview) {
    if (preview)
        preview->AddRef();
}
void UiCharModelRelease(UiCharModel* preview) {
    if (preview)
        preview->Release();
}
// ref1 and ref2 receive the lowest and highest possible height. Pass three valid pointers: with a
// null preview each is written directly, as 0.
void UiCharModelMeasure(UiCharModel* preview, float* height, float* ref1, float* ref2) {
    const Coord2f range = preview ? preview->GetHeightRange(height) : Coord2f{0, 0};
    if (!preview)
        *height = 0.0f;
    *ref1 = range.x;
    *ref2 = range.y;
}
void UiCharModelApplyVariant(UiCharModel* preview) {
    if (preview)
        preview->UpdateHighlight();
}
void UiCharModelAdvance(UiCharModel* preview, float elapsed, CArray<HGrModel>* list) {
    if (preview)
        preview->Update(elapsed, list);
}
void UiCharModelGetModels(UiCharModel* preview, CArray<HGrModel>* list) {
    if (preview)
        preview->GetModels(list);
}
void UiCharModelGetLinkPoints(UiCharModel* preview, uint32_t key, CArray<Coord3f>* positions,
                              CArray<Coord3f>* directions) {
    if (preview)
        preview->GetLinkPoints(key, positions, directions);
}
void UiCharModelMakeCurrent(UiCharModel* preview) {
    if (preview)
        preview->MakeCurrent();
}
void UiCharModelSetView(UiCharModel* preview, const Coord3f& position, const Coord3f& forward) {
    if (preview)
        preview->SetView(position, forward);
}
void UiCharModelSetAppearance(UiCharModel* preview, uint32_t appearance) {
    if (preview)
        preview->SetAppearance(appearance);
}
float UiCharModelGetScale(UiCharModel* preview) {
    return preview ? preview->GetScale() : 1.0f;
}
// Tests here what SetItem asserts, so a slot out of range or an empty preview is ignored.
void UiCharModelSetItem(UiCharModel* preview, uint32_t value, uint32_t equipSlot) {
    if (preview && preview->GetComposite() && preview->GetModel() &&
        equipSlot < UI_CHAR_MODEL_EQUIP_SLOTS)
        preview->SetItem(value, equipSlot);
}
void UiCharModelApplyComposite(UiCharModel* preview, uint32_t compositeId, uint32_t color,
                               uint32_t extra) {
    if (preview && preview->GetComposite())
        preview->SetCompositeItem(compositeId, color, extra);
}
void UiCharModelLink(UiCharModel* preview, uint32_t fileId) {
    // One extra model at most: a second is not attached.
    if (preview && preview->GetModel() && !preview->HasLinked())
        preview->Link(fileId);
}
void UiCharModelClearItems(UiCharModel* preview) {
    if (preview && preview->GetComposite())
        preview->ReleaseTextures();
}
void UiCharModelEquipDefaultSet(UiCharModel* preview, uint32_t chapter, uint32_t color) {
    if (preview && preview->GetComposite())
        preview->SetStarterItems(chapter, color);
}
