// Player composites: one skeleton model whose geometry is composed from up to sixteen parts
// (eight base body parts chosen by the appearance word and eight worn item parts) and whose
// skin, armour and emblem textures are painted from those parts' images. Construction and
// every change only mark what is stale and queue the composite; Update rebuilds the model.
#pragma once

#include "base/rtl/math.h"
#include "composite/compbase.h"
#include "composite/comptabard.h"
#include "composite/comptex.h"

#include <cstdint>

constexpr uint32_t COMPOSITE_PLAYER_RACES = 3;
constexpr uint32_t COMPOSITE_PLAYER_SEXES = 2;
constexpr uint32_t COMPOSITE_PLAYER_PROFESSIONS = 11;
constexpr uint32_t COMPOSITE_PLAYER_GEOMETRIES = 2 * COMPOSITE_COMPONENTS;
constexpr uint8_t COMPOSITE_NO_CLASS_INDEX = 255;
// The summary of a player's looks: appearance word, count, then composite ids, dyes and dye
// extra bytes of up to five worn composite items.
constexpr uint32_t COMPOSITE_SUMMARY_ITEMS = 5;
constexpr uint32_t COMPOSITE_SUMMARY_WORDS = 2 + 3 * COMPOSITE_SUMMARY_ITEMS;
// Cube texture used when the map has none.
constexpr uint32_t COMPOSITE_CUBE_FILE_ID = 296939;

// Slots of the packed appearance word.
enum : uint32_t {
    COMPOSITE_APPEARANCE_FACE = 0,
    COMPOSITE_APPEARANCE_HAIR_COLOR = 1,
    COMPOSITE_APPEARANCE_HAIR_STYLE = 2,
    COMPOSITE_APPEARANCE_PROFESSION = 3,
    COMPOSITE_APPEARANCE_RACE = 4,
    COMPOSITE_APPEARANCE_HEIGHT = 5,
    COMPOSITE_APPEARANCE_SEX = 6,
    COMPOSITE_APPEARANCE_SKIN_COLOR = 7,
    COMPOSITE_APPEARANCE_SLOTS = 8,
};

// Creation flags of a player composite.
enum : uint32_t {
    COMPOSITE_CREATE_ALT_SKELETON = 0x1, // skeletons of type 2
    COMPOSITE_CREATE_MODEL_272 = 0x2,    // model creation flags 272 instead of 256
    COMPOSITE_CREATE_LINK_LOADED = 0x4,  // a linked item model is taken only once loaded
};

// The model scale of a height (-8..7, the low 4 bits of the height slot, signed) for a
// profession (< 11) and sex.
float CompositePlayerScale(uint32_t appearance, uint32_t sex, uint32_t profession);

// The asset combination a player composite is built from.
struct CompositePlayerAssets {
    uint32_t race;
    uint32_t sex;
    uint32_t profession;
};
// Whether the catalogue and colour tables hold everything a body needs for the combination;
// the first thing missing is logged when log is set.
bool CompositePlayerHasAssets(const CompositePlayerAssets& assets, uint32_t creationFlags,
                              bool log);
// The combination to build: the wanted one or the nearest substitute, logged (a value out of
// range is logged and the search starts from it reduced into range); false (logged) when no
// combination has assets.
bool CompositePlayerFindAssets(uint32_t appearance, uint32_t creationFlags,
                               CompositePlayerAssets* found);

class CICompositePlayer : public CIComposite {
  public:
    // A composite with one reference, its model (a new handle) and scale out; null (logged)
    // when there are no assets or no model can be made.
    static CICompositePlayer* Create(uint32_t creationFlags, uint32_t resolution,
                                     uint32_t appearance, const Coord3f& position, HModel* model,
                                     float* scale);
    ~CICompositePlayer() override;

    // Applies a new appearance word; false when the profession, race or sex changed (the
    // caller makes a new composite). scale receives the model's scale.
    bool SetAppearance(uint32_t appearance, float* scale);

    bool Update() override;
    bool AcceptLinkedModel(HModel model) override;
    uint32_t GetProfession() const override { return m_profession; }

    // Dressing (compitems.cpp): worn composite items, costume masks, emblem and summary.
    void SetItem(uint32_t compositeId, uint32_t dye, uint32_t itemFlags, uint32_t dyeExtra);
    uint32_t GetItemClassFlags(uint32_t slot) override;
    void OnItemSet(uint32_t slot) override;
    void OnSlotColorChanged(uint32_t slot) override;
    void RemoveItem(uint32_t slot) override;
    void SetShownMasks(uint16_t baseSet, uint16_t baseClear, uint16_t itemSet, uint16_t itemClear);
    void ReleaseItemTextures();
    void SetTeamColorOrTabard(uint32_t teamColorId, const CompositeTabard* tabard);
    void ClearEmblem();
    void GetSummary(uint32_t out[COMPOSITE_SUMMARY_WORDS]) const;
    const CompositeComponent& GetItemComponent(uint32_t i) const { return m_componentItem[i]; }
    uint16_t GetBaseShown() const { return m_baseShown; }
    uint16_t GetItemShown() const { return m_itemShown; }

    uint32_t GetAppearance() const { return m_appearance; }
    uint32_t GetRace() const { return m_race; }
    uint32_t GetSex() const { return m_sex; }
    uint32_t GetResolution() const { return m_resolution; }
    const CompositeComponent& GetBaseComponent(uint32_t i) const { return m_componentBase[i]; }
    uint32_t GetGeometryDirty() const { return m_geometryDirty; }
    uint32_t GetTextureDirty() const { return m_textureDirty; }
    uint32_t GetPending() const { return m_pending; }
    uint8_t GetClassIndex(uint32_t component) const { return m_componentClassIndex[component]; }

  protected:
    // Clears an item component and marks it stale.
    void ClearItem(uint32_t component);
    // The component a composite item goes to; COMPOSITE_COMPONENTS (logged with the caller's
    // name) when its record is missing or of a type without one.
    uint32_t ItemComponent(uint32_t compositeId, const char* caller) const;

    CICompositePlayer(uint32_t creationFlags, uint32_t resolution, uint32_t appearance,
                      const CompositePlayerAssets& assets);
    // Makes the model and chooses the body; false (logged) without a model.
    bool Build(const Coord3f& position, HModel* model, float* scale);
    // The composite ids and colours the appearance word chooses.
    uint32_t ChooseFace(uint32_t appearance) const;
    uint32_t ChooseHairStyle(uint32_t appearance) const;
    bool ChooseHairColor(uint32_t appearance, ConstItemColor5* color) const;
    bool ChooseSkinColor(uint32_t appearance, ConstItemColor5* color) const;
    void SetBase(uint32_t component, uint32_t id);
    void SetBaseComponents();

    uint32_t m_appearance;
    CompositeComponent m_componentBase[COMPOSITE_COMPONENTS];
    uint32_t m_geometryClassFlags[COMPOSITE_PLAYER_GEOMETRIES] = {};
    uint8_t m_componentClassIndex[COMPOSITE_COMPONENTS] = {};
    CompositeComponent m_componentItem[COMPOSITE_COMPONENTS];
    uint16_t m_geometryDirty = 0xFFFF;
    uint16_t m_textureDirty = 0xFFFF;
    uint32_t m_pending = 0;
    uint16_t m_baseShown = 0xFFFF;
    uint16_t m_itemShown = 0xFFFF;
    uint32_t m_creationFlags;
    uint32_t m_profession;
    uint32_t m_resolution;
    uint32_t m_race;
    uint32_t m_sex;
};
