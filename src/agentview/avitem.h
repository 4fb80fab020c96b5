// Item views: items lying on the ground, each shown with its model and a ground marker, named in
// its plate (greyed when it is kept for somebody else), with the drop and pick-up sounds and the
// two transitions the server does not show by itself: an item coming out of a gadget or a
// character, and an item being picked up. The same module keeps the mannequin slots: player
// figures built from a composite and placed at fixed map points. Interactive context only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "model/mdlmodel.h"
#include "agentview/avview.h"
#include "game/item/itcli.h"

#include <cstdint>

using HComposite = HANDLE;

// What the item views ask of the item service, the character names and the composites; the
// default record calls the real ones.
// Only tests install their own. The default, `DEFAULT_PROCS` in `avitem.cpp`, calls the real
// services.
struct AvItemProcs {
    // Null when the item service does not know the item.
    const ItemData* (*getData)(uint32_t itemId);
    bool (*validate)(uint32_t itemId);
    const char16_t* (*getName)(uint32_t itemId, uint32_t nameFlags, uint32_t quantity);
    const char16_t* (*getDescription)(uint32_t itemId, uint32_t nameFlags, uint32_t value);
    const char16_t* (*agentName)(uint32_t agent);
    HModel (*createItemModel)(uint32_t itemId, const Coord3f& position);
    // A player composite with its model (a new handle in *model); null when none is made.
    HComposite (*createPlayer)(uint32_t appearance, const Coord3f& position, HModel* model);
    void (*setItem)(HComposite composite, uint32_t compositeId, uint32_t dye, uint32_t dyeExtra);
    // Asks for the data files of the composite ids in the background.
    void (*requestFiles)(uint32_t count, const uint32_t* ids);
};
// Null puts the default record back.
void AvItemInstall(const AvItemProcs* procs);

constexpr uint32_t UI_MSG_AGENT_MANNEQUIN = 0x100000f4;
constexpr uint32_t AV_MANNEQUIN_SLOTS = 64;
constexpr float AV_MANNEQUIN_SCALE = 2.5f;
constexpr float AV_MANNEQUIN_RANGE = 5000.0f;

namespace IAgentView {

enum : uint32_t {
    AV_ITEM_SHOWN = 0x8000,   // lies on the ground and is drawn
    AV_ITEM_PINNED = 0x10000, // a pick-up is in progress
};

enum : uint32_t {
    AV_ITEM_GROUND_FILE = 23098,
    AV_ITEM_SPAWN_FILE = 84584,
    AV_ITEM_SPAWN_LINK = 36543,
    AV_ITEM_SEQ = 809390854,
    AV_ITEM_DROP_SOUND = 91607,
    AV_ITEM_PICKUP_SOUND = 91614,
    AV_ITEM_TRIGGER_APPEARED = 20,
    AV_MANNEQUIN_SEQ = 2307259448u,
};

// Bits of the item record's flags word the views read.
enum : uint32_t {
    AV_ITEM_DATA_COMPOSITE = 0x4,
    AV_ITEM_DATA_NOT_FOR_ME = 0x8,
    AV_ITEM_DATA_NO_MARKER = 0x2000,
};

// Queries with this bit leave out items kept for another agent.
constexpr uint32_t AV_QUERY_MINE_ONLY = 0x1000000;

class CMannequinView : public CAgentView {
  public:
    CMannequinView(uint32_t agent, uint32_t itemId);
    ~CMannequinView() override;

    uint32_t GetNameStyle(bool selected, NameStyle* out) override;
    void GetPlateInfo(PlateInfo* plate, PlateInfo* extra) override;
    void Update(float dt) override;
    void ProcessQueues() override {}
    bool IntersectRay(const Coord3f& origin, const Coord3f& direction, float* distance) override;
    bool Animate(bool cull, float dt, CArray<HANDLE>* models) override;
    bool MatchFlags(uint32_t query, float* weight) override;
    void OnAgentEvent(CTrigger* trigger) override;

    void SetOwner(uint32_t owner);
    void Refresh();
    void Remove();
    void StartPickUp(uint32_t picker);
    void Appear(bool withEffect);
    void RefreshNotForMe();

    uint32_t m_owner = 0;
    uint32_t m_itemId;
    HModel m_spawnModel = nullptr;
    HModel m_groundModel = nullptr;

  private:
    void LoadModel();
    void ShowOnGround();
    bool IsMine();
};

} // namespace IAgentView

// The drop and pick-up sound files of an item type.
uint32_t AvItemDropSound(uint32_t type);
uint32_t AvItemPickUpSound(uint32_t type);

// ---- Entry points (an agent without an item view is logged and dropped) ----

// Replaces any other view of the agent. False (nothing made) when the views are not started or
// the id is 0 or out of range.
bool AvCreateItemView(uint32_t agent, uint32_t itemId);
// A picked-up item stays until its picker's animation takes it, unless the picker's view has
// gone.
void AvItemViewRemove(uint32_t agent);
void AvItemPickUp(uint32_t itemAgent, uint32_t picker);
void AvItemViewSetOwner(uint32_t agent, uint32_t owner);
// 0 without an item view.
uint32_t AvItemViewGet(uint32_t agent);
void AvItemViewRefresh(uint32_t agent);
// Before the item's view exists: it waits for its source's animation to show.
void AvItemExpectAppearance(uint32_t itemAgent, uint32_t sourceAgent);
// The picker's pick-up animation reached its moment: its items go.
void AvItemCompletePickUp(uint32_t picker);
// Shows an item view that waited for its source, with the appearance effect.
void AvItemAppear(IAgentView::CAgentView* view);
void AvItemRefreshNotForMeAll();
unsigned AvItemPendingCount();
unsigned AvItemPickUpCount();
// Forgets the pending appearances.
void AvItemShutdown();

// ---- Mannequin slots (slot indexes come from the server: 64 and above are dropped) ----

void AvMannequinBuild(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* ids,
                      const uint32_t* dyes, const uint32_t* extras);
void AvMannequinClear(uint32_t slot);
void AvMannequinSet(uint32_t slot, const float position[3], const float direction[2]);
// Appends the models of the slots within range of the eye.
void AvMannequinCollect(const Coord3f& eye, float dt, CArray<HANDLE>* models);
// The slot's model; null when the slot or its model does not exist.
HModel AvMannequinModel(uint32_t slot);
// Releases every slot's composite and model and frees the slots.
void AvMannequinShutdown();
