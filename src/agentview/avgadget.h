// Gadget views: the static interactive objects of a map that the server turns into agents
// (chests, doors, levers, shrines, flag stands, siege devices). A view shows the gadget's model,
// plays its open, idle and launch sequences, carries the projectiles it fires, colours it by the
// owning team or party and releases the items that come out of it when it opens. The gadget
// client creates and drives the views through the entry points below.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "map/mappoint.h"
#include "agentview/avcharaction.h"
#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "game/gadget/gdcliapi.h"

#include <cstdint>

namespace IAgentView {

enum : uint32_t {
    AV_GADGET_BUSY = 0x8000, // an open sequence is playing
    AV_GADGET_FLAG_10000 = 0x10000,
    AV_GADGET_UNSELECTABLE = 0x20000,
};

enum : uint32_t {
    AV_GADGET_SEQ_IDLE = 921722417,
    AV_GADGET_SEQ_OPEN = 904310313,
    AV_GADGET_SEQ_LAUNCH = 1858019780,
    AV_GADGET_LAUNCH_POINT = 34894,
};

// Trigger kinds a gadget answers.
enum : uint32_t {
    AV_GADGET_TRIGGER_OPEN = 0,
    AV_GADGET_TRIGGER_IMPACT = 14,
    AV_GADGET_TRIGGER_LAUNCH = 15,
};

// Bits of the gadget record's flags word that make the gadget a target.
constexpr uint32_t AV_GADGET_DATA_TARGETABLE = 0x2 | 0x4;

class CGadgetView : public CAgentView {
  public:
    CGadgetView(uint32_t agent, uint32_t gadgetIndex);
    ~CGadgetView() override;

    uint32_t GetNameStyle(bool selected, NameStyle* out) override;
    void GetPlateInfo(PlateInfo* plate, PlateInfo* extra) override;
    void ProcessQueues() override;
    bool Animate(bool cull, float dt, CArray<HANDLE>* models) override;
    bool MatchFlags(uint32_t query, float* weight) override;
    void OnAgentEvent(CTrigger* trigger) override;

    void PlayOpen(uint32_t playFlags);
    void PlayIdle(uint32_t playFlags);
    void QueueLaunch(const AgentPoint& target, float flightTime, uint32_t effect,
                     uint32_t projectile);
    void QueueImpact(uint32_t projectile, uint32_t value);
    void Launch();
    void SetTeamColor(uint32_t colour);
    // The team's first party gives the colour and the guild tabard.
    void SetParty(uint32_t team);
    void SetUnselectable(bool on);

    CList<ActionChar> m_actionList{LINK_OFFSET(ActionChar, queueLink)};
    uint32_t m_gadgetIndex;
    uint32_t m_gadgetData = 0;
    CList<CTrigger> m_triggerList{LINK_OFFSET(CTrigger, m_ownerLink)};

  private:
    CTrigger* PendingTrigger(uint32_t kind);
    ActionChar* Park(CTrigger* trigger, uint32_t code);
    void FireLaunch(CTrigger* trigger);
    void FireImpact(CTrigger* trigger);
    void ReleaseItems();
};

} // namespace IAgentView

// ---- Entry points (the agent id must name a gadget view; otherwise logged and dropped) ----

// False (nothing made) when the views are not started, the agent already has a view or the
// gadget index names no gadget record.
bool AvCreateGadgetView(uint32_t agent, uint32_t gadgetIndex);
void AvDestroyGadget(uint32_t agent);
void AvGadgetPlaySeqA(uint32_t agent, uint32_t flags);
void AvGadgetPlaySeqB(uint32_t agent, uint32_t flags);
// Word 1 of the gadget's record; 0 without a view.
uint32_t AvGadgetGetData(uint32_t agent);
void AvGadgetTrigger15(uint32_t agent, const AgentPoint& target, float flightTime, uint32_t effect,
                       uint32_t projectile);
void AvGadgetTrigger14(uint32_t agent, uint32_t projectile, uint32_t value);
void AvGadgetLaunch(uint32_t agent);
void AvGadgetSetTexture(uint32_t agent, uint32_t colour);
void AvGadgetSetParty(uint32_t agent, uint32_t team);
// True makes the gadget unselectable.
void AvGadgetSetSelectable(uint32_t agent, bool unselectable);
// An item that will come out of the gadget when it opens (the item views' expectation).
void AvGadgetExpectItem(uint32_t itemAgent, uint32_t gadgetAgent);
unsigned AvGadgetPendingItemCount();
// Forgets the pending items.
void AvGadgetShutdown();
// The map's painter of the gadget client's props (the user data is the owning team's token,
// secondary is 1 for the second blit texture): the guild tabard of the team's party on the
// second blit texture when the party has one, else the party's team colour.
void AvGadgetPaintPropTexture(uintptr_t texture, uintptr_t team, uint32_t secondary);
// The gadget client's world record with the gadget views behind its view calls; the map's prop
// calls stay the client's failing ones.
const GadgetCliWorldProcs& AvGadgetCliViews();
