#include "composite/compbase.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "composite/comptex.h"
#include "const/constchar.h"
#include "game/item/itcli.h"
#include "game/mission/mscliconfig.h"

#include <algorithm>

namespace {

// Each list runs through its own link inside CompositeLinks, so a composite can be in both at once
// and joining or leaving needs no allocation.
struct CompositeLists {
    CList<CompositeLinks> all{offsetof(CompositeLinks, all)};
    CList<CompositeLinks> queue{offsetof(CompositeLinks, update)};
};

CompositeLists s_lists;

// The body costume's part that stands in for slots 2, 3, 5 and 6.
uint32_t BodyCostumePart(uint32_t slot) {
    switch (slot) {
    case 2:
        return 3;
    case 3:
        return 1;
    case 5:
        return 0;
    case 6:
        return 2;
    default:
        // 4 is past the last part, 3, and IsBodySlot takes it to mean that the body costume does
        // not cover the slot.
        return 4;
    }
}

// Slots a body costume refreshes, in order.
constexpr uint32_t s_bodySlots[] = {5, 3, 6, 2};

bool IsBodySlot(uint32_t slot) {
    return BodyCostumePart(slot) < 4;
}

// Filled by position: the item's variant lands in dyeExtra and its value in spare. Reordering the
// struct's fields would silently change what is copied.
CompositeSlotItem SlotItemOf(const ItemData& item) {
    return {item.fileId, item.type, item.variant, item.dye, item.value, item.flags};
}

// Flags are left alone, so the target keeps its own colour and substitution bits.
void CopyDye(CompositeSlotItem* to, const CompositeSlotItem& from) {
    to->dye = from.dye;
    to->dyeExtra = from.dyeExtra;
}

} // namespace

uint32_t CompositeLinksOfItemType(uint32_t itemType) {
    switch (itemType) {
    case 5:
    case 12:
    case 15:
    case 35:
        return 1u << 0;
    case 1:
    case 2:
    case 6:
    case 22:
    case 26:
    case 27:
    case 28:
    case 36:
    case 42:
        return 1u << 1;
    case 16:
        return 1u << 2;
    case 24:
        return 1u << 3;
    case 32:
        // The one type that uses two links: the mask is 3, so a single slot feeds links 0 and 1.
        return 1u << 0 | 1u << 1;
    default:
        return 0;
    }
}

float CompositeLinkScale(float geometryScale, float top, float bottom, float modelScale) {
    // Both come from model files; the model system takes scales above 0 and below 10,000 only,
    // so a damaged file's scale, or a height that is no number, links at 1.
    if (geometryScale != 1.0f)
        return geometryScale > 0 && geometryScale < 10000 ? geometryScale : 1.0f;
    const float height = (top - bottom) * modelScale;
    // Written as a negation so that a height that is no number, for which both comparisons are
    // false, also returns 1.
    if (!(height < 48 || height > 96))
        return 1.0f;
    // Beyond the 48 to 96 range the quotient is always outside the clamp: 40 / 72 is 0.56 and
    // gives 0.8, 120 / 72 is 1.67 and gives 1.2.
    return std::clamp(height / 72, 0.8f, 1.2f);
}

// Links start at 9 because 0 is a real slot. The reference count starts at 0, so a creator must
// call AddRef before anyone calls Release.
CIComposite::CIComposite() {
    std::fill(std::begin(m_linkSlot), std::end(m_linkSlot), COMPOSITE_LINK_NO_SLOT);
    m_links.owner = this;
    s_lists.all.LinkTail(&m_links);
}

CIComposite::~CIComposite() {
    ASSERTMSG(!m_refCount.load(), "!m_refCount");
    m_model = HandleCloseSafe(m_model);
    for (HModel& link : m_linkModels)
        link = HandleCloseSafe(link);
    // Leaving both lists keeps the update pass and item refreshes from reaching a destroyed
    // composite. It must come before the test for an empty list below, which would otherwise still
    // find this one.
    m_links.all.Unlink();
    m_links.update.Unlink();
    // Nothing shares the cached textures any more.
    if (!s_lists.all.Head())
        CompositeCacheClear();
}

// fetch_sub returns the count before the decrement, so exactly one caller sees 1 and deletes. The
// caller must not touch the composite afterwards.
void CIComposite::Release() {
    if (m_refCount.fetch_sub(1) == 1)
        delete this;
}

uint8_t CIComposite::GetLinkSlot(uint32_t link) const {
    ASSERTMSG(link < COMPOSITE_LINKS, "link < arrsize(m_linkSlot)");
    return m_linkSlot[link];
}

uint32_t CIComposite::GetSlotItemId(uint32_t slot) const {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    return m_slotItemId[slot];
}

const CompositeSlotItem& CIComposite::GetSlotItemData(uint32_t slot) const {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemData)");
    return m_slotItemData[slot];
}

uint32_t CIComposite::GetSubstitute(uint32_t slot) const {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_substitute)");
    return m_substitute[slot];
}

// An item on two links answers with the lowest one that has a model. The result is null while no
// model exists for the slot, and the caller closes the handle it gets.
HModel CIComposite::GetSlotLinkModel(uint32_t slot) const {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    for (uint32_t i = 0; i < COMPOSITE_LINKS; ++i)
        if (m_linkSlot[i] == slot && m_linkModels[i])
            return HandleDuplicate(m_linkModels[i]);
    return nullptr;
}

void CIComposite::MarkDirty() {
    s_lists.queue.LinkTail(&m_links);
}

// The links come from the item type stored in the slot, so the old item must be unlinked before
// its data is overwritten and the new one linked after its data is in place.
void CIComposite::SetLink(uint32_t slot, bool set) {
    const uint32_t links = CompositeLinksOfItemType(m_slotItemData[slot].itemType);
    for (uint32_t i = 0; i < COMPOSITE_LINKS; ++i) {
        if (!(links >> i & 1))
            continue;
        m_linkSlot[i] = set ? uint8_t(slot) : COMPOSITE_LINK_NO_SLOT;
        m_linkInvalid |= 1u << i;
        MarkDirty();
    }
}

void CIComposite::OnItemSet(uint32_t slot) {
    SetLink(slot, true);
}

void CIComposite::RemoveItem(uint32_t slot) {
    SetLink(slot, false);
}

// Finds links by the slot they hold rather than by item type. The assignment stays and only the
// model is marked for rebuilding.
void CIComposite::OnSlotColorChanged(uint32_t slot) {
    for (uint32_t i = 0; i < COMPOSITE_LINKS; ++i)
        if (m_linkSlot[i] == slot) {
            m_linkInvalid |= 1u << i;
            MarkDirty();
        }
}

bool CIComposite::Update() {
    UpdateLinks();
    return true;
}

void CIComposite::SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t dye) {
    ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    const ItemData* item = itemId ? ItemCliGetData(itemId) : nullptr;
    if (itemId && !item) {
        LogMsg(LOG_ERROR, "CIComposite::SetSlotItem(): item %u is unknown; slot %u emptied", itemId,
               slot);
        itemId = 0;
    }

    // Costumes stand in for the body and head pieces of characters with a profession.
    bool active = false;
    // Professions 1 to 10 can wear costumes. The base class answers 11, which skips this block and
    // leaves the substitutes untouched.
    const uint32_t profession = GetProfession();
    if (profession >= 1 && profession < COMPOSITE_NO_PROFESSION) {
        uint32_t substitute = 0;
        if (slot == COMPOSITE_SLOT_BODY_COSTUME || slot == COMPOSITE_SLOT_HEAD_COSTUME) {
            substitute = item ? item->fileId : 0;
        } else if (IsBodySlot(slot) && m_slotItemId[COMPOSITE_SLOT_BODY_COSTUME]) {
            // A piece under a costume takes the part from the costume's set for this profession;
            // the tables count professions from 0. If no set is found the substitute stays 0 and
            // the piece shows itself.
            const uint32_t set =
                ConstCostumeFindBodySet(m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME].fileId, 0);
            if (set)
                substitute = ConstCostumeGetBodyPart(set, BodyCostumePart(slot), profession - 1);
        } else if (slot == COMPOSITE_SLOT_HEAD && m_slotItemId[COMPOSITE_SLOT_HEAD_COSTUME]) {
            const uint32_t set =
                ConstCostumeFindHatSet(m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME].fileId, 0);
            if (set)
                substitute = ConstCostumeGetHat(set, profession - 1);
        }
        active = substitute != m_substitute[slot] || substitute;
        m_substitute[slot] = substitute;
    }

    if (!itemId && !m_substitute[slot]) {
        if (!m_slotItemId[slot] && !active)
            return;
        // Must run before the data is cleared, because SetLink reads the old item's type from it.
        RemoveItem(slot);
        m_slotItemData[slot] = {};
        m_slotItemId[slot] = 0;
    } else {
        CompositeSlotItem data = item ? SlotItemOf(*item) : CompositeSlotItem{};
        // A covered head or body piece takes its costume's dye and ignores the caller's. Only the
        // costume slots themselves accept the caller's dye here.
        if (const uint32_t substitute = m_substitute[slot]) {
            data.fileId = substitute;
            data.flags |= COMPOSITE_ITEM_SUBSTITUTED;
            if (slot == COMPOSITE_SLOT_HEAD)
                CopyDye(&data, m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME]);
            else if (IsBodySlot(slot))
                CopyDye(&data, m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME]);
            else if (dye)
                data.dye = uint16_t(dye);
        } else if (dye) {
            data.dye = uint16_t(dye);
            data.flags |= COMPOSITE_ITEM_CUSTOM_COLOR;
        }
        // A custom colour counts as changed even when the dye value is the same, since the stored
        // value alone does not show which encoding it used.
        const bool colorChanged =
            (data.flags & COMPOSITE_ITEM_CUSTOM_COLOR) || data.dye != m_slotItemData[slot].dye;
        if (itemId == m_slotItemId[slot] && !active) {
            if (!colorChanged)
                return;
            m_slotItemData[slot] = data;
            OnSlotColorChanged(slot);
            return;
        }
        // The order matters: the old item's type is needed to free its links, and OnItemSet needs
        // the new one.
        if (m_slotItemId[slot])
            RemoveItem(slot);
        m_slotItemId[slot] = itemId;
        m_slotItemData[slot] = data;
        OnItemSet(slot);
    }

    if (!active)
        return;
    // The costume's own data is stored by now, and the nested calls read its file and dye. They go
    // to slots 2 to 6, which are not costume slots, so the recursion ends after one level.
    if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
        SetSlotItem(COMPOSITE_SLOT_HEAD, m_slotItemId[COMPOSITE_SLOT_HEAD], 0);
    } else if (slot == COMPOSITE_SLOT_BODY_COSTUME) {
        for (uint32_t body : s_bodySlots)
            SetSlotItem(body, m_slotItemId[body], 0);
        if (MissionCliGetConfigValue("CostumeRefreshFix", 1))
            SetSlotItem(COMPOSITE_SLOT_HEAD, m_slotItemId[COMPOSITE_SLOT_HEAD], 0);
    }
}

void CIComposite::RefreshSlot(uint32_t slot, uint32_t itemId) {
    const ItemData* item = ItemCliGetData(itemId);
    if (!item)
        return;
    m_slotItemData[slot] = SlotItemOf(*item);
    if (m_substitute[slot]) {
        CompositeSlotItem& data = m_slotItemData[slot];
        data.fileId = m_substitute[slot];
        data.flags |= COMPOSITE_ITEM_SUBSTITUTED;
        // A refreshed costume pushes its dye out to the pieces it covers, while a refreshed piece
        // pulls the dye from its costume.
        if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
            CopyDye(&m_slotItemData[COMPOSITE_SLOT_HEAD], data);
            OnSlotColorChanged(COMPOSITE_SLOT_HEAD);
        } else if (slot == COMPOSITE_SLOT_BODY_COSTUME) {
            for (uint32_t body : s_bodySlots) {
                CopyDye(&m_slotItemData[body], data);
                OnSlotColorChanged(body);
            }
        } else if (slot == COMPOSITE_SLOT_HEAD) {
            CopyDye(&data, m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME]);
        } else {
            CopyDye(&data, m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME]);
        }
    }
    OnSlotColorChanged(slot);
}

void CompositeRefreshItem(uint32_t itemId) {
    // Empty slots hold id 0, so a zero here would match all of them.
    ASSERTMSG(itemId, "itemId");
    for (CompositeLinks* node = s_lists.all.Head(); node; node = s_lists.all.Next(node))
        for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot)
            if (node->owner->m_slotItemId[slot] == itemId)
                node->owner->RefreshSlot(slot, itemId);
}

void CompositeUpdate() {
    CompositeLinks* node = s_lists.queue.Head();
    while (node) {
        // Read before Update runs, because unlinking the node afterwards would lose the way to the
        // rest of the queue. A composite whose Update returns false stays queued for a later pass.
        CompositeLinks* next = s_lists.queue.Next(node);
        if (node->owner->Update())
            node->update.Unlink();
        node = next;
    }
}

uint32_t CompositeGetCount() {
    return ListCountNodes(s_lists.all);
}

uint32_t CompositeGetQueuedCount() {
    return ListCountNodes(s_lists.queue);
}
