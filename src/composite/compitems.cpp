// Dressing a player composite: worn composite items go into the item components, costumes
// switch the shown masks, the emblem is painted from a team colour or a guild tabard. Nothing
// here paints or composes: components, masks and dirty bits change and the composite is queued.
#include "composite/compplayer.h"

#include "base/rtl/log.h"
#include "model/mdlmodel.h"
#include "composite/data/compdata.h"
#include "const/constchar.h"
#include "game/item/itcli.h"

#include <algorithm>

namespace {

constexpr uint32_t BODY_COSTUME_HIDING_HEAD = 2801;
constexpr uint32_t s_headCostumes[] = {2784, 2795, 2804, 3548, 3668};
// Costume sets whose pieces hide the head parts.
constexpr uint32_t BODY_SET_HIDING_HEAD = 15;
constexpr uint32_t s_hatSetsHidingFace[] = {10, 12, 13, 16, 17};

// Bit i of the shown and dirty masks stands for component i, so HEAD_PARTS covers components 0 to
// 2.
constexpr uint16_t FACE = 0x1;
constexpr uint16_t HEAD_PARTS = 0x7; // face, component 1 and hair
constexpr uint32_t EMBLEM = 7;
constexpr uint32_t EMBLEM_MATERIAL_PARAM = 3;
constexpr uint32_t SUMMARY_DEFAULT_DYE_EXTRA = 43;
// Slots whose composite items the summary lists, in order.
constexpr uint32_t s_summarySlots[COMPOSITE_SUMMARY_ITEMS] = {4, 2, 6, 3, 5};

bool IsHeadCostume(uint32_t compositeId) {
    return std::find(std::begin(s_headCostumes), std::end(s_headCostumes), compositeId) !=
           std::end(s_headCostumes);
}

// The flag tells how to read fileId: with it, as the id of a composite record worn in a component;
// without it, as a file that the base class handles.
bool IsComposite(const CompositeSlotItem& data) {
    return data.flags & ITEM_FLAG_COMPOSITE;
}

} // namespace

// Looks up the record's type and maps it to a component. The result may be COMPOSITE_COMPONENTS or
// more, after a logged error; callers must test it before shifting by it or indexing with it.
uint32_t CICompositePlayer::ItemComponent(uint32_t compositeId, const char* caller) const {
    // Ids come from items the server describes: one without a record has no component.
    const CompositeRecord* record = CompositeDataGetItem(compositeId);
    const uint32_t type = record ? CompositeRecordType(*record) : COMPOSITE_TYPES;
    const uint32_t c =
        type < COMPOSITE_TYPES ? ConstCompositeGetComponent(type) : uint32_t(COMPOSITE_COMPONENTS);
    if (c >= COMPOSITE_COMPONENTS)
        LogMsg(LOG_ERROR, "CICompositePlayer::%s(): Undefined component for composite item %u.",
               caller, compositeId);
    return c;
}

// Marks the component even if it was empty already. The index is not checked, so it must be below
// COMPOSITE_COMPONENTS.
void CICompositePlayer::ClearItem(uint32_t component) {
    m_componentItem[component].Clear();
    m_geometryDirty |= 1u << component;
    m_textureDirty |= 1u << component;
    MarkDirty();
}

// Checks the record, puts the item into its component, tints it and hides head parts where its
// costume set asks for that. A refused item leaves components, masks and dirty bits as they were.
void CICompositePlayer::SetItem(uint32_t compositeId, uint32_t dye, uint32_t itemFlags,
                                uint32_t dyeExtra) {
    // An id without a record skips both checks but still stops at ItemComponent, which finds no
    // component for it.
    if (const CompositeRecord* record = CompositeDataGetItem(compositeId)) {
        if (CompositeRecordProfession(*record) != m_profession) {
            LogMsg(LOG_ERROR, "Composite item %u is not compatible with character profession %u",
                   compositeId, m_profession);
            return;
        }
        if (record->bits & COMPOSITE_BIT_DEVELOPMENT) {
            LogMsg(LOG_ERROR,
                   "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in "
                   "LIVE build",
                   compositeId);
            return;
        }
    }
    const uint32_t c = ItemComponent(compositeId, "SetItem");
    if (c >= COMPOSITE_COMPONENTS)
        return;
    CompositeComponent& item = m_componentItem[c];
    // Setting the same id again skips the load and leaves the geometry clean; a change of dye then
    // costs only a new texture.
    if (item.GetId() != compositeId) {
        bool pending = false;
        item.Set(compositeId, m_sex, m_resolution, &pending);
        if (pending)
            m_pending |= 1u << c;
        m_geometryDirty |= 1u << c;
    }
    // An undyed item keeps whatever tint it had.
    if (!ConstItemColorIsIdentity(dye, itemFlags)) {
        ColorAdjust tint = COLOR_ADJUST_NEUTRAL;
        ConstItemColorUnpack(dye, itemFlags, dyeExtra, &tint);
        item.SetTintBoth(tint);
    }
    const uint32_t professionIndex = m_profession - 1;
    if (ConstCostumeFindBodySet(compositeId, professionIndex) == BODY_SET_HIDING_HEAD)
        SetShownMasks(0, HEAD_PARTS, 0, HEAD_PARTS);
    const uint32_t hat = ConstCostumeFindHatSet(compositeId, professionIndex);
    if (std::find(std::begin(s_hatSetsHidingFace), std::end(s_hatSetsHidingFace), hat) !=
        std::end(s_hatSetsHidingFace))
        SetShownMasks(0, FACE, 0, FACE);
    m_textureDirty |= 1u << c;
    MarkDirty();
}

void CICompositePlayer::SetShownMasks(uint16_t baseSet, uint16_t baseClear, uint16_t itemSet,
                                      uint16_t itemClear) {
    // Clearing comes before setting, so a bit given in both ends up set. Only bits that flip in
    // either mask become dirty: 0xFFFF with 0x7 cleared gives 0xFFF8 and marks 0x7.
    const uint16_t base = uint16_t((m_baseShown & ~baseClear) | baseSet);
    const uint16_t item = uint16_t((m_itemShown & ~itemClear) | itemSet);
    const uint16_t changed = uint16_t((base ^ m_baseShown) | (item ^ m_itemShown));
    m_baseShown = base;
    m_itemShown = item;
    m_geometryDirty |= changed;
    m_textureDirty |= changed;
    MarkDirty();
}

// Called with the slot already filled. A costume slot only changes what is shown or cleared and
// returns, since its pieces arrive through calls for the slots they cover.
void CICompositePlayer::OnItemSet(uint32_t slot) {
    const uint32_t bodyCostume = m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME].fileId;
    const uint32_t headCostume = m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME].fileId;
    if (slot == COMPOSITE_SLOT_HEAD_COSTUME || slot == COMPOSITE_SLOT_BODY_COSTUME) {
        if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
            // A head costume takes the place of whatever components 1 and 2 showed; a hat that
            // covers the head slot is put on by a later call for that slot.
            ClearItem(1);
            ClearItem(2);
        }
        // The body costume wins. Otherwise all head parts are shown first and the face hidden
        // after; the other way round the face would come back.
        if (bodyCostume == BODY_COSTUME_HIDING_HEAD) {
            SetShownMasks(0, HEAD_PARTS, 0, HEAD_PARTS);
        } else {
            SetShownMasks(HEAD_PARTS, 0, HEAD_PARTS, 0);
            if (IsHeadCostume(headCostume))
                SetShownMasks(0, FACE, 0, FACE);
        }
        return;
    }
    const CompositeSlotItem& data = m_slotItemData[slot];
    // The item service passes on what the server said: an item without a file shows nothing.
    if (!data.fileId) {
        LogMsg(LOG_ERROR, "CICompositePlayer::OnItemSet(): item in slot %u has no file", slot);
        return;
    }
    if (IsComposite(data))
        SetItem(data.fileId, data.dye, data.flags, data.dyeExtra);
    else
        CIComposite::OnItemSet(slot);
}

void CICompositePlayer::OnSlotColorChanged(uint32_t slot) {
    // Costume slots wear nothing themselves: their pieces stand in other slots, which are
    // refreshed on their own.
    if (slot == COMPOSITE_SLOT_BODY_COSTUME || slot == COMPOSITE_SLOT_HEAD_COSTUME)
        return;
    const CompositeSlotItem& data = m_slotItemData[slot];
    if (IsComposite(data)) {
        if (data.fileId)
            SetItem(data.fileId, data.dye, data.flags, data.dyeExtra);
    } else {
        CIComposite::OnSlotColorChanged(slot);
    }
}

// The slot must still hold the leaving item, because its file id decides which component or mask
// bits to change.
void CICompositePlayer::RemoveItem(uint32_t slot) {
    const CompositeSlotItem& data = m_slotItemData[slot];
    if (slot == COMPOSITE_SLOT_BODY_COSTUME) {
        // Parts are given back first, then whatever the remaining costume hides is taken away
        // again: with a face-hiding head costume still on, 0xFFF8 becomes 0xFFFF and then 0xFFFE.
        if (data.fileId == BODY_COSTUME_HIDING_HEAD)
            SetShownMasks(HEAD_PARTS, 0, HEAD_PARTS, 0);
        if (IsHeadCostume(m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME].fileId))
            SetShownMasks(0, FACE, 0, FACE);
        return;
    }
    if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
        if (IsHeadCostume(data.fileId))
            SetShownMasks(FACE, 0, FACE, 0);
        if (m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME].fileId == BODY_COSTUME_HIDING_HEAD)
            SetShownMasks(0, HEAD_PARTS, 0, HEAD_PARTS);
        return;
    }
    if (!IsComposite(data)) {
        CIComposite::RemoveItem(slot);
        return;
    }
    const uint32_t c = ItemComponent(data.fileId, "RemoveItem");
    if (c >= COMPOSITE_COMPONENTS)
        return;
    ClearItem(c);
    // Components 1 and 2 make one piece between them.
    if (c == 1)
        ClearItem(2);
    else if (c == 2)
        ClearItem(1);
}

void CICompositePlayer::ReleaseItemTextures() {
    for (CompositeComponent& item : m_componentItem)
        item.Clear();
    // Base components and shown masks stay, but every bit is marked, so the whole body is due to
    // be built anew.
    m_geometryDirty = 0xFFFF;
    m_textureDirty = 0xFFFF;
    MarkDirty();
}

void CICompositePlayer::SetTeamColorOrTabard(uint32_t teamColorId, const CompositeTabard* tabard) {
    uint32_t count = 0;
    const uint16_t* emblems =
        CompositeDataGetIds(COMPOSITE_TYPE_EMBLEM, m_race, m_profession, &count);
    if (!emblems || !count) {
        LogMsg(LOG_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture texture = nullptr, mask = nullptr;
    if (m_model)
        ModelGetTexture(m_model, COMPOSITE_BLIT_EMBLEM, &texture, &mask);
    if (!texture) {
        HandleCloseSafe(mask);
        LogMsg(LOG_ERROR, "Composite: emblem texture not found in model for profession %u",
               m_profession);
        return;
    }
    CompositeApplyTabard(texture, m_resolution, tabard, teamColorId);
    HandleClose(texture);
    HandleCloseSafe(mask);
    if (teamColorId) {
        const uint32_t color = ConstColorGetTeamPrimary(teamColorId);
        // Splits the colour into bytes from bit 16 down, scaled to 0..1: 0xFF8000 becomes 1, about
        // 0.5 and 0. Team colour 0 does not get here and leaves the parameter as it was.
        const float param[4] = {float(color >> 16 & 0xFF) / 255, float(color >> 8 & 0xFF) / 255,
                                float(color & 0xFF) / 255, 0};
        ModelSetMaterialParam(m_model, EMBLEM_MATERIAL_PARAM, param);
    }
    // Geometry is stale only when the emblem's id changes, whereas the tabard has just been
    // applied to the texture, which is marked either way.
    if (m_componentBase[EMBLEM].GetId() != emblems[0]) {
        SetBase(EMBLEM, emblems[0]);
        m_geometryDirty |= 1u << EMBLEM;
    }
    m_textureDirty |= 1u << EMBLEM;
    MarkDirty();
}

void CICompositePlayer::ClearEmblem() {
    // The model's emblem texture and material parameter are left as they are.
    m_componentBase[EMBLEM].Clear();
    m_geometryDirty |= 1u << EMBLEM;
    m_textureDirty |= 1u << EMBLEM;
    MarkDirty();
}

// Writes the appearance, the item count, then three blocks of COMPOSITE_SUMMARY_ITEMS words: ids,
// dyes and dye extras. Skipped slots leave no gap: n advances only for composite items, so the
// same position in each block belongs to the same item and unused positions stay 0.
void CICompositePlayer::GetSummary(uint32_t out[COMPOSITE_SUMMARY_WORDS]) const {
    std::fill(out, out + COMPOSITE_SUMMARY_WORDS, 0u);
    out[0] = m_appearance;
    uint32_t n = 0;
    for (uint32_t slot : s_summarySlots) {
        const CompositeSlotItem& data = m_slotItemData[slot];
        if (!IsComposite(data))
            continue;
        out[2 + n] = data.fileId;
        out[2 + COMPOSITE_SUMMARY_ITEMS + n] = data.dye;
        if (data.flags & COMPOSITE_ITEM_CUSTOM_COLOR)
            out[2 + 2 * COMPOSITE_SUMMARY_ITEMS + n] =
                data.dyeExtra ? data.dyeExtra : SUMMARY_DEFAULT_DYE_EXTRA;
        ++n;
    }
    out[1] = n;
}

uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    if (slot >= COMPOSITE_EQUIP_SLOTS)
        return 0;
    const CompositeSlotItem& data = m_slotItemData[slot];
    if (!data.fileId)
        return 0;
    if (!IsComposite(data))
        return CIComposite::GetItemClassFlags(slot);
    const uint32_t c = ItemComponent(data.fileId, "GetItemClassFlags");
    if (c >= COMPOSITE_COMPONENTS)
        return 0;
    // A component that is not part of the built geometry has an index out of range and yields 0.
    const uint8_t index = m_componentClassIndex[c];
    return index < COMPOSITE_PLAYER_GEOMETRIES ? m_geometryClassFlags[index] : 0;
}
