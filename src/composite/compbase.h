// The base of every composite character: its model, the nine equipment slots with the data of
// what each holds, the costumes that stand in for body and head pieces, and up to four item
// models (weapons, shields) linked at the model's action points. A change marks what is stale
// and queues the composite; the update pass rebuilds it.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/list.h"

#include <atomic>
#include <cstdint>

using HModel = HANDLE;

constexpr uint32_t COMPOSITE_EQUIP_SLOTS = 9;
constexpr uint32_t COMPOSITE_LINKS = 4;
constexpr uint8_t COMPOSITE_LINK_NO_SLOT = 9;
// What the profession query answers for a composite without one: costumes are off.
constexpr uint32_t COMPOSITE_NO_PROFESSION = 11;

enum : uint32_t {
    COMPOSITE_SLOT_BODY_COSTUME = 7,
    COMPOSITE_SLOT_HEAD_COSTUME = 8,
    COMPOSITE_SLOT_HEAD = 4,
};

enum : uint32_t {
    COMPOSITE_ITEM_CUSTOM_COLOR = 0x20000000, // the dye uses the second encoding
    COMPOSITE_ITEM_SUBSTITUTED = 0x20000006,  // set on a costume's stand-in
};

// What a slot holds, copied from the item service's data.
struct CompositeSlotItem {
    uint32_t fileId; // model file id, or composite id for composite items
    uint8_t itemType;
    uint8_t dyeExtra;
    uint16_t dye;
    uint32_t spare;
    uint32_t flags;
};
static_assert(sizeof(CompositeSlotItem) == 16);

// The links of the item type's models: a bit per link, 0 for types never linked.
uint32_t CompositeLinksOfItemType(uint32_t itemType);
// The scale of linked items: the model's geometry scale, or when that is 1 its height (top -
// bottom of its first bounds, times its scale) over 72, kept in [0.8, 1.2], for a model outside
// 48..96 units tall. 1 when either is unusable (a scale not above 0 or not below 10,000, a
// height of no number).
float CompositeLinkScale(float geometryScale, float top, float bottom, float modelScale);

class CIComposite;

// Membership of a composite in the global lists.
struct CompositeLinks {
    CLink all;
    CLink update;
    CIComposite* owner;
};

class CIComposite {
  public:
    CIComposite();
    virtual ~CIComposite();
    CIComposite(const CIComposite&) = delete;
    CIComposite& operator=(const CIComposite&) = delete;

    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void OnItemSet(uint32_t slot);
    virtual void OnSlotColorChanged(uint32_t slot);
    virtual void RemoveItem(uint32_t slot);
    // True when nothing is left to do.
    virtual bool Update();
    virtual bool AcceptLinkedModel(HModel model);
    virtual uint32_t GetProfession() const { return COMPOSITE_NO_PROFESSION; }

    // Puts an item (0: none) into a slot with a dye that overrides the item's own (0: none).
    void SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t dye);
    uint32_t GetSlotItemId(uint32_t slot) const;
    const CompositeSlotItem& GetSlotItemData(uint32_t slot) const;
    uint32_t GetSubstitute(uint32_t slot) const;
    // A new handle to the model linked for a slot, or null.
    HModel GetSlotLinkModel(uint32_t slot) const;
    uint32_t GetLinkInvalid() const { return m_linkInvalid; }
    uint8_t GetLinkSlot(uint32_t link) const;
    // Moves the composite to the tail of the update queue.
    void MarkDirty();
    bool IsQueued() const { return m_links.update.IsLinked(); }
    HModel GetModel() const { return m_model; }

    void AddRef() { m_refCount.fetch_add(1); }
    // Destroys the composite with its last reference.
    void Release();

  protected:
    // Re-reads the item's data into a slot that holds it, with its costume's dye.
    void RefreshSlot(uint32_t slot, uint32_t itemId);
    // Rebuilds the links marked invalid.
    void UpdateLinks();
    void SetLink(uint32_t slot, bool set);

    std::atomic<int32_t> m_refCount{0};
    HModel m_model = nullptr;
    uint32_t m_linkInvalid = 0;
    HModel m_linkModels[COMPOSITE_LINKS] = {};
    uint8_t m_linkSlot[COMPOSITE_LINKS];
    CompositeSlotItem m_slotItemData[COMPOSITE_EQUIP_SLOTS] = {};
    uint32_t m_slotItemId[COMPOSITE_EQUIP_SLOTS] = {};
    uint32_t m_substitute[COMPOSITE_EQUIP_SLOTS] = {};

  private:
    friend void CompositeRefreshItem(uint32_t itemId);
    CompositeLinks m_links;
};

// Re-reads an item's data into every composite slot that holds it.
void CompositeRefreshItem(uint32_t itemId);
// The update pass: each queued composite is updated; those done leave the queue.
void CompositeUpdate();
// Live composites and queued ones, for tests.
uint32_t CompositeGetCount();
uint32_t CompositeGetQueuedCount();
