// Models a character carries that are not part of its composite body (the nocked arrow, auras,
// team and NPC markers, emote props, the status model, replacements of held items): linked to
// the body at fixed link points and recorded by kind and key, so that they can be removed and let
// their particles finish first. Effects that are not linked are ghosts, spawned through pending
// ghosts that wait until the model file is loaded so that no frame stalls on a load. Also the
// dancer ghosts (one per agent) and the water ripple of the controlled character.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "model/mdlmodel.h"

#include <cstdint>

struct AvCharGhost;
struct CGhost;
namespace IAgentView {
class CCharView;

struct LinkObject {
    uint32_t kind;
    uint32_t key;
    uint32_t fading; // 1 while the models finish their particles before removal
    HModel models[2];
    uint32_t points[2]; // where each model was linked: it is unlinked from there
    CLink link;
};

} // namespace IAgentView

// AddLink's link flags.
enum : uint32_t {
    AV_LINK_ONCE = 0x1,    // nothing when a link of the kind and key that is not fading exists
    AV_LINK_NO_WAIT = 0x2, // link even while the model file is still loading
};

// Pending ghosts' placement bits.
enum : uint32_t {
    AV_GHOST_PLACE_LINK = 0x1,    // link to the body instead when the model has a link id
    AV_GHOST_PLACE_SCALE = 0x2,   // scale by the pick radius / 14
    AV_GHOST_PLACE_FOLLOW = 0x4,  // always follow the agent
    AV_GHOST_PLACE_AT_POINT = 0x8, // at the point rather than on the agent
};

struct AvPendingGhost {
    uint32_t agent; // the spawning view's agent (0: the agentless view)
    float lifetime;
    uint32_t placement;
    uint32_t sequence;
    uint32_t teamColour; // 0: none
    uint32_t ghostFlags;
    uint32_t modelFlags;
    Coord3f point;
    uint32_t target; // 0: none
    float scale;     // 0: the model's own
};

// The first matching link record (fading or not, as asked); null when there is none.
IAgentView::LinkObject* AvCharFindLink(IAgentView::CCharView* view, uint32_t kind, uint32_t key,
                                       bool fading);
unsigned AvCharLinkCount(IAgentView::CCharView* view);
// True when a link of the kind and key that is not fading exists afterwards.
bool AvCharAddLink(IAgentView::CCharView* view, uint32_t kind, uint32_t key,
                   const char16_t* path, float scale, uint32_t linkFlags);
void AvCharRemoveLink(IAgentView::CCharView* view, uint32_t kind, uint32_t key);
// Every link whose kind is not the kept one; immediate: all go now, fading ones included.
void AvCharRemoveLinksExcept(IAgentView::CCharView* view, bool immediate, uint32_t keptKind);
// The links of the kinds in the mask (bit n: kind n); the full mask removes all at once.
void AvCharRemoveLinkKinds(IAgentView::CCharView* view, uint32_t kinds);
// The fading links of the kind and key go (their particles are done).
void AvCharRemoveFadedLinks(IAgentView::CCharView* view, uint32_t kind, uint32_t key);
uint32_t AvCharGetLinkPoint(IAgentView::CCharView* view, uint32_t kind, HModel model,
                            unsigned which);
// The NPC marker of the id (its model by the class's flags), replacing another one; a marker id
// without a record is logged and dropped.
void AvCharSetNpcMarker(IAgentView::CCharView* view, uint32_t marker);
void AvCharClearNpcMarker(IAgentView::CCharView* view);
// The same by model file id.
void AvCharAddLinkFile(IAgentView::CCharView* view, uint32_t kind, uint32_t key, uint32_t file,
                       float scale, uint32_t linkFlags);
// A prop, marker or held-item model that must show: linked once, not waiting for its file.
void AvCharLinkProp(IAgentView::CCharView* view, uint32_t kind, uint32_t file);
// One link of the kind and key; false when it is not there (its file is still loading).
bool AvCharLinkObject(IAgentView::CCharView* view, uint32_t kind, uint32_t key, uint32_t file,
                      float scale);

// A record with the placement and everything else 0.
AvPendingGhost AvCharNewPendingGhost(IAgentView::CCharView* view, uint32_t sequence,
                                     float lifetime, uint32_t placement);
// Creates the ghost now when its file is loaded (or not an archive file), else once it is.
void AvCharRequestGhost(const AvPendingGhost& pending, const char16_t* path);
void AvCharPollPendingGhosts();
unsigned AvCharPendingGhostCount();
// Model flags of the view's ghosts (8 for the controlled character).
uint32_t AvCharGhostModelFlags(const IAgentView::CCharView* view);
void AvCharSpawnGhostFile(IAgentView::CCharView* view, uint32_t file, uint32_t target);
// A ghost placed at the point (a footstep's splash).
void AvCharSpawnGhostAt(IAgentView::CCharView* view, uint32_t file, const Coord3f& point);
// An effect's ghost: on the view (linked when the model has a link id) or at its point.
void AvCharSpawnEffectGhost(IAgentView::CCharView* view, const AvCharGhost& ghost);

// Starts loading the model files a skill's effects show, so that its ghosts need not wait.
void AvCharPreloadSkillEffects(uint32_t skill);

// An endless ghost at the view facing its way, recorded as the agent's dancer.
void AvCharSpawnDancer(IAgentView::CCharView* view, uint32_t file, uint32_t sequence);
void AvCharRemoveDancer(uint32_t agent);
CGhost* AvCharFindDancer(uint32_t agent);

// The controlled character's water ghosts.
void AvCharEnterWater(IAgentView::CCharView* view, uint32_t splashFile, uint32_t rippleFile,
                      uint32_t rippleSequence);
void AvCharLeaveWater(IAgentView::CCharView* view);
void AvCharSetRippleSequence(IAgentView::CCharView* view, uint32_t sequence);

// The view goes: the ghosts still waiting for their files that it spawned or that aim at its
// agent are dropped, and its water ghost ends (a later view of the agent must not find it).
void AvCharLinkViewGone(IAgentView::CCharView* view);

// Destroys the dancer ghosts and drops the pending ghosts and the record pools (the views are
// gone by then).
void AvCharLinkShutdown();
