// The three-dimensional preview of one player character outside the world: a composite and its
// model made from a packed appearance word and items, placed, playing idle animations picked
// at random from seven lists, fading in and out, and handing its renderer models to whoever
// draws it. One preview at a time is the current one, whose composite is the player's.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "gr/bound.h"
#include "composite/compapi.h"

#include <cstdint>

constexpr uint32_t UI_CHAR_MODEL_SEQUENCE_LISTS = 7;
constexpr uint32_t UI_CHAR_MODEL_EQUIP_SLOTS = COMPOSITE_EQUIP_SLOTS;
// Material variant of a highlighted preview.
constexpr uint32_t UI_CHAR_MODEL_HIGHLIGHT_VARIANT = 4;
// Opacity moves this much a second toward its target.
constexpr float UI_CHAR_MODEL_FADE_RATE = 4.0f;

struct UiCharModel : public CRefObject {
  public:
    UiCharModel();
    ~UiCharModel() override;

    void SetAppearance(uint32_t appearance);
    void SetCompositeItem(uint32_t compositeId, uint32_t color, uint32_t extra);
    // The starter items of a campaign for the word's profession, in the colour (a random dye
    // choice when it is none of them).
    void SetStarterItems(uint32_t campaign, uint32_t color);
    void ReleaseTextures();
    void SetItem(uint32_t value, uint32_t equipSlot);
    void SetView(const Coord3f& position, const Coord3f& forward);
    void SetSequence(uint32_t list, uint32_t count, const uint32_t* ids);
    void PlayRandomSequence(uint32_t list, uint32_t playFlags);
    // The animation starts again at a random point at the next update.
    void Invalidate() { m_flags |= FLAG_NEW_PHASE; }
    // Fades, animates and collects the renderer models; appends them to out when given (the
    // handles stay the preview's, valid until its next update).
    void Update(float elapsed, CArray<HGrModel>* out);
    void GetModels(CArray<HGrModel>* models) const;
    void GetLinkPoints(uint32_t key, CArray<Coord3f>* positions, CArray<Coord3f>* directions) const;
    // The model heights at the shortest and tallest height settings; the current height to
    // height (may be null). All 0 without a drawn model.
    Coord2f GetHeightRange(float* height);
    float GetScale() const;
    void Link(uint32_t fileId);
    void UpdateHighlight();
    void MakeCurrent();

    static UiCharModel* GetCurrent();

    uint32_t GetAppearance() const { return m_appearance; }
    HComposite GetComposite() const { return m_composite; }
    HModel GetModel() const { return m_model; }
    float GetAnimTime() const { return m_animTime; }
    float GetOpacity() const { return m_opacity; }
    uint32_t GetCollectedCount() const { return m_collected.Count(); }
    bool HasLinked() const { return m_linked != nullptr; }

    // The owners change these directly.
    float m_targetOpacity = 1.0f;
    bool m_highlight = false;

  private:
    enum : uint32_t { FLAG_NEW_PHASE = 0x1 };

    void ReleaseCollected();

    uint32_t m_appearance = 0;
    HComposite m_composite = nullptr;
    uint32_t m_flags = 0;
    Coord3f m_forward{0, 1, 0};
    Coord3f m_position{0, 0, 0};
    CArray<HGrModel> m_collected{64};
    uint32_t m_items[UI_CHAR_MODEL_EQUIP_SLOTS] = {};
    HModel m_linked = nullptr;
    HModel m_model = nullptr;
    float m_opacity = 1.0f;
    CArray<uint32_t> m_sequence[UI_CHAR_MODEL_SEQUENCE_LISTS];
    float m_animTime = 0.0f;
    float m_duration = 0.0f;
};

// The calls below the preview. The defaults are the composite layer and the model engine;
// tests install recorders. Null puts the defaults back.
// Only tests install their own. The default, `s_chmDefaults` in `uichmodel.cpp`, calls the real
// services.
struct UiCharModelSysProcs {
    HComposite (*CompositeCreatePlayer)(uint32_t appearance, const Coord3f& position,
                                        HModel* model);
    // Non-zero when the composite took the word in place (the model scale for it in *scale).
    uint32_t (*CompositeQueryModel)(HComposite composite, uint32_t appearance, float* scale);
    void (*CompositeSetPlayer)(HComposite composite);
    void (*CompositeSetItem)(HComposite composite, uint32_t compositeId, uint32_t color,
                             uint32_t extra);
    void (*CompositeReleaseTextures)(HComposite composite);
    void (*EquipSlot)(HComposite composite, HModel model,
                      const uint32_t items[UI_CHAR_MODEL_EQUIP_SLOTS], uint32_t slot);
    HModel (*ModelCreate)(uint32_t fileId);
    bool (*ModelIsLoaded)(HModel model);
    uint32_t (*ModelGetLinkId)(HModel model);
    int (*ModelLink)(HModel parent, uint32_t key, HModel child);
    void (*ModelUnlink)(HModel parent, uint32_t key, HModel child);
    void (*ModelSetPosition)(HModel model, const Coord3f& position, const Coord3f& forward);
    void (*ModelFindSequences)(HModel model, uint32_t id, unsigned* count, unsigned* first);
    float (*ModelGetSequenceDuration)(HModel model, unsigned index);
    void (*ModelPlaySequenceIndex)(HModel model, unsigned index, uint32_t flags);
    void (*ModelPrepareRender)(HModel model, float seconds, CArray<HGrModel>* list);
    void (*ModelSetOpacity)(HModel model, uint32_t value);
    void (*ModelGetLinkPoints)(HModel model, uint32_t key, CArray<Coord3f>* positions,
                               CArray<Coord3f>* directions);
    float (*ModelGetScale)(HModel model);
    void (*ModelAddMaterialVariant)(HModel model, uint32_t id);
    void (*ModelRemoveMaterialVariant)(HModel model, uint32_t id);
    // The vertical extent of the renderer models' combined bounds.
    float (*ModelsGetHeight)(unsigned count, const HGrModel* models);
    HANDLE (*HandleDuplicate)(HANDLE handle);
    void (*HandleClose)(HANDLE handle);
    uint32_t (*Random)();
    uint32_t (*ItemColorGetChoice)(uint32_t index);
    uint32_t (*ItemGetStarter)(uint32_t chapter, uint32_t profession, uint32_t type,
                               uint32_t* companion);
};
void UiCharModelSysInstall(const UiCharModelSysProcs* procs);
const UiCharModelSysProcs& UiCharModelSysDefaults();

// The list's ids replace it (list < UI_CHAR_MODEL_SEQUENCE_LISTS).
void UiCharModelSetSequence(UiCharModel* preview, uint32_t list, uint32_t count,
                            const uint32_t* ids);
void UiCharModelInvalidate(UiCharModel* preview);

// The calls of the pre-game scene and the character screens. A new preview comes with one
// reference. A null preview, or one whose character could not be made, does nothing.
UiCharModel* UiCharModelCreate();
void UiCharModelAddRef(UiCharModel* preview);
void UiCharModelRelease(UiCharModel* preview);
// The current height and the heights at the shortest and tallest settings (all 0 without a
// drawn model).
void UiCharModelMeasure(UiCharModel* preview, float* height, float* ref1, float* ref2);
void UiCharModelApplyVariant(UiCharModel* preview);
void UiCharModelAdvance(UiCharModel* preview, float elapsed, CArray<HGrModel>* list);
void UiCharModelGetModels(UiCharModel* preview, CArray<HGrModel>* list);
void UiCharModelGetLinkPoints(UiCharModel* preview, uint32_t key, CArray<Coord3f>* positions,
                              CArray<Coord3f>* directions);
void UiCharModelMakeCurrent(UiCharModel* preview);
void UiCharModelSetView(UiCharModel* preview, const Coord3f& position, const Coord3f& forward);
void UiCharModelSetAppearance(UiCharModel* preview, uint32_t appearance);
float UiCharModelGetScale(UiCharModel* preview);
void UiCharModelSetItem(UiCharModel* preview, uint32_t value, uint32_t equipSlot);
void UiCharModelApplyComposite(UiCharModel* preview, uint32_t compositeId, uint32_t color,
                               uint32_t extra);
void UiCharModelLink(UiCharModel* preview, uint32_t fileId);
// Takes the worn items off.
void UiCharModelClearItems(UiCharModel* preview);
// The chapter's starter outfit in the colour (a random dye when it is no dye choice).
void UiCharModelEquipDefaultSet(UiCharModel* preview, uint32_t chapter, uint32_t color);
