// The character view: the agent view of one character of the world (player, hero, henchman,
// monster or other NPC). It keeps what it currently shows of the character's data, names and
// colours the character, decides when the health bar shows and rebuilds, fades, follows water,
// and works off the actions the game services queue on it. One extra view without an agent
// holds the actions that concern no agent.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "agentview/avanimtable.h"
#include "agentview/avcharaction.h"
#include "agentview/avchardata.h"
#include "agentview/avtrigger.h"
#include "agentview/avview.h"

#include <cstdint>

struct CShadow;
namespace IAgentView {
class CAnimSet;
class CCharView;
} // namespace IAgentView

constexpr uint8_t AV_CHAR_ITEM_TYPE_NONE = 46;
constexpr float AV_CHAR_DEEP_WATER = 24.0f;

// m_charFlags.
enum : uint32_t {
    AV_CHAR_ALERT = 0x1,
    AV_CHAR_NPC_MARKER = 0x2,
    AV_CHAR_OWN = 0x4,
    AV_CHAR_DEAD = 0x8,
    AV_CHAR_EMOTE_PROPS = 0x40,
    AV_CHAR_DANCER = 0x80,
    AV_CHAR_APPEARANCE_VARIANT = 0x200,
    AV_CHAR_TEAM_TINT = 0x400,
    AV_CHAR_GLOW = 0x800,
    AV_CHAR_TEAM_HIDDEN = 0x1000,
    AV_CHAR_HIT_FLASH = 0x2000,
    AV_CHAR_IN_WATER = 0x4000,
    AV_CHAR_DEEP = 0x8000,
    AV_CHAR_DYING = 0x10000,
    AV_CHAR_PARTY_MARK = 0x20000,
    AV_CHAR_SPECIAL_STARTED = 0x40000,
    AV_CHAR_APPLY_PLAY_FLAGS = 0x100000,
    AV_CHAR_NEW_SEQUENCE = 0x200000,
    AV_CHAR_CONTROLLED = 0x400000,
};

// m_state.
enum : uint32_t {
    AV_CHAR_STATE_CASTING = 0x1,
    AV_CHAR_STATE_EMOTE = 0x2,
    AV_CHAR_STATE_NO_RESTART = 0x4,
    AV_CHAR_STATE_MOVING = 0x8,
    AV_CHAR_STATE_KNOCKED_DOWN = 0x10,
    AV_CHAR_STATE_ATTACKING = 0x20,
    AV_CHAR_STATE_END_PENDING = 0x40,
    AV_CHAR_STATE_FOOTSTEP_PENDING = 0x80,
    AV_CHAR_STATE_ATTACK_START_PENDING = 0x100,
    AV_CHAR_STATE_CAST_START_PENDING = 0x200,
    AV_CHAR_STATE_WAITING = 0x400,
};

// Class record flags the view reads.
enum : uint32_t {
    AV_CHAR_CLASS_LOOTABLE_DEAD = 0x8,
    AV_CHAR_CLASS_HERO = 0x10,
    AV_CHAR_CLASS_HENCHMAN = 0x20,
    AV_CHAR_CLASS_UNSELECTABLE = 0x10000,
};

constexpr uint32_t AV_CHAR_MISSION_TEAM_MAP = 0x40000;

// ---- Decisions, kept apart from the services they read so that each can be checked alone ----

struct AvCharColourInput {
    bool dead;
    uint8_t allegiance;
    bool player;
    bool own;
    uint32_t mapKind; // MISSION_MAP_*
    uint32_t missionFlags;
    uint32_t teamColour; // the team colour word to use (primary or secondary); 0: no team
    uint32_t teamCount;
    uint32_t linkedValue; // second field of the player's linked record
};
uint32_t AvCharNameColour(const AvCharColourInput& in);

struct AvCharMatchInput {
    uint32_t classFlags;
    bool player;
    uint32_t charFlags;
    uint8_t allegiance;
    uint32_t status;
};
bool AvCharMatch(const AvCharMatchInput& in, uint32_t query, float* weight);

// The fade level after dt seconds at the rate, held at the target once reached.
float AvCharFadeStep(float fade, float rate, float target, float dt);
// AV_CHAR_IN_WATER and AV_CHAR_DEEP for a water altitude and a height (z grows downward).
uint32_t AvCharWaterFlags(float waterAltitude, float z);
// Whether the shown health fraction moves to f (clamped to [0, 1]); *shown is updated when so.
bool AvCharBarFollow(float f, float* shown);
// The splash and ripple ghost files of a map's environment kind; 0 when it has none.
struct AvCharWaterGhosts {
    uint32_t splash;
    uint32_t ripple;
};
AvCharWaterGhosts AvCharWaterGhostFiles(uint32_t envKind);
// The priority of an animation; 0 for "no animation".
uint32_t AvCharAnimPriority(int32_t animation);
// Red, green and blue each at 3/4, alpha kept.
uint32_t AvCharDimColour(uint32_t colour);

// ---- What the view asks of the modules that model, animate and decorate it ----

// Kinds of the models linked to a character's body (a view holds one link per kind).
enum : uint32_t {
    AV_CHAR_LINK_TEAM_MARKER = 2,
    AV_CHAR_LINK_STATUS_MODEL = 6,
    AV_CHAR_LINK_BACK_LOW = 7,
    AV_CHAR_LINK_OFF_HAND = 8,
    AV_CHAR_LINK_MAIN_HAND = 9,
    AV_CHAR_LINK_CARRIED_OFF = 10,
};

// A ghost model of an effect: on the view (towards the target agent when there is one) or at a
// ground point, with its ghost flags, scale (0: the model's own) and colour index.
struct AvCharGhost {
    uint32_t file;
    uint32_t flags;
    uint32_t target;
    bool atPoint;
    Coord3f point;
    uint32_t plane;
    float scale;
    uint32_t colour;
};

// The record installed by default calls this library's modules; the entries of modules not
// built yet do nothing (logged once).
// Only tests install their own. The default is `NULL_PROCS` in `avcharview.cpp`: the real calls,
// except `trackOwnPosition`, `otherTrigger`, which fail and log once.
struct AvCharProcs {
    // The health bar material and the pointer model; false when they cannot be made.
    bool (*createArt)();
    void (*releaseArt)();
    // The overhead bar's geometry and models of one view; false when they cannot be made.
    bool (*createBar)(IAgentView::CCharView* view);
    void (*rebuildBar)(IAgentView::CCharView* view);
    void (*drawBar)(IAgentView::CCharView* view, const Coord3f& position, CArray<HANDLE>* models);
    // Body model, animation sets, held items and status models.
    void (*buildBody)(IAgentView::CCharView* view);
    void (*releaseBody)(IAgentView::CCharView* view);
    // The body built again for a new look, keeping the slots' items.
    void (*rebuildBody)(IAgentView::CCharView* view);
    void (*applyColours)(IAgentView::CCharView* view);
    uint32_t (*movementChoice)(IAgentView::CCharView* view);
    void (*playResting)(IAgentView::CCharView* view);
    void (*playAnimation)(IAgentView::CCharView* view, uint32_t animation);
    void (*startSpecialAnimation)(IAgentView::CCharView* view);
    void (*applySequence)(IAgentView::CCharView* view);
    // Effects: the due ones (false) or all of them (true); free drops them unrun.
    void (*runEffects)(IAgentView::CCharView* view, bool all);
    void (*freeEffects)(IAgentView::CCharView* view);
    void (*carryOutDeath)(IAgentView::CCharView* view);
    // Linked objects by a mask of kinds (bit n: kind n); the dancer ghost.
    void (*removeLinks)(IAgentView::CCharView* view, uint32_t kinds);
    void (*endDancer)(IAgentView::CCharView* view);
    void (*linkStatusModel)(IAgentView::CCharView* view);
    // Water ghosts of the controlled character: a splash (file 0: none) and an endless ripple
    // attached to the agent with its sequence (file 0: none) on entering, its end on leaving.
    void (*enterWater)(IAgentView::CCharView* view, uint32_t splashFile, uint32_t rippleFile,
                       uint32_t rippleSequence);
    void (*leaveWater)(IAgentView::CCharView* view);
    void (*setRippleSequence)(IAgentView::CCharView* view, uint32_t sequence);
    void (*trackOwnPosition)(float x, float y);
    void (*voiceAndLipSync)(IAgentView::CCharView* view);
    // A ghost model played once on the view. Emotes: the dancer ghost (endless, facing the
    // character's way), a prop linked by kind, and the emote sequence with its variant (0: random)
    // played as animation 12 or 13 at its natural length; false when the model has no such
    // sequence.
    void (*spawnGhost)(IAgentView::CCharView* view, uint32_t file);
    void (*spawnDancer)(IAgentView::CCharView* view, uint32_t file, uint32_t sequence);
    void (*linkProp)(IAgentView::CCharView* view, uint32_t kind, uint32_t file);
    bool (*playEmote)(IAgentView::CCharView* view, uint32_t animation, uint32_t sequence,
                      uint32_t variant);
    // What an action shows (animations, ghosts, items, notices) as the queue starts it, or as its
    // trigger comes for a parked one; the queue finishes the action afterwards.
    void (*startAction)(IAgentView::CCharView* view, const IAgentView::ActionChar* action);
    // The view's own handling of a fired trigger; true when it took over the parked actions.
    bool (*onTrigger)(IAgentView::CCharView* view, IAgentView::CTrigger* trigger);
    // Shadow and model step; appends the frame's models.
    void (*modelStep)(IAgentView::CCharView* view, bool cull, float dt, CArray<HANDLE>* models);
    // What death, resurrection and footsteps ask of the alert stance, the held items, the linked
    // objects, the ghosts and the footprints.
    void (*leaveAlert)(IAgentView::CCharView* view, bool keepTimer);
    void (*setHeldItems)(IAgentView::CCharView* view, uint32_t main, uint32_t off);
    void (*equip)(IAgentView::CCharView* view, uint32_t slot, uint32_t item);
    void (*applyCarried)(IAgentView::CCharView* view);
    void (*applyWeaponAway)(IAgentView::CCharView* view);
    void (*addLink)(IAgentView::CCharView* view, uint32_t kind, uint32_t key, uint32_t file,
                    float scale, uint32_t linkFlags);
    uint32_t (*materialMask)(IAgentView::CCharView* view, uint32_t slot);
    void (*spawnGhostAt)(IAgentView::CCharView* view, uint32_t file, const Coord3f& point);
    void (*addFootprint)(const AgentPoint& ground, const Coord3f& foot, const float direction[2],
                         float scale, uint32_t index);
    // An animation with a sequence (0: the animation set's choice; index -1) stretched to the
    // seconds (0: its natural length).
    void (*playAnimationFor)(IAgentView::CCharView* view, uint32_t animation, uint32_t sequence,
                             int32_t index, float seconds);
    // The status transitions of a status word (a set, or an update).
    void (*applyStatus)(IAgentView::CCharView* view, uint32_t status, bool update);
    void (*spawnEffectGhost)(IAgentView::CCharView* view, const AvCharGhost& ghost);
    // One linked object by kind and key (not twice); false when its model is not loaded yet.
    bool (*linkObject)(IAgentView::CCharView* view, uint32_t kind, uint32_t key, uint32_t file,
                       float scale);
    void (*unlinkObject)(IAgentView::CCharView* view, uint32_t kind, uint32_t key);
    // The weapon trail of a kind for the seconds.
    void (*drawTrail)(IAgentView::CCharView* view, uint32_t kind, float seconds);
    // Trigger kinds of the animations, footsteps and item views (3, 9, 10, 16); the others the
    // trigger module handles itself.
    void (*otherTrigger)(IAgentView::CCharView* view, IAgentView::CTrigger* trigger);
};
// Null puts the default record back.
void AvCharInstall(const AvCharProcs* procs);
const AvCharProcs& AvChar();

namespace IAgentView {

struct OverheadBar {
    HANDLE geometry = nullptr;
    HANDLE barModel = nullptr;
    HANDLE pointerModel = nullptr;
    float shown = 1.0f;
    uint32_t highlighted = 0;
};

class CCharView : public CAgentView {
  public:
    CCharView(uint32_t agent, uint32_t type, uint32_t classId, uint8_t allegiance,
              uint32_t playerNumber);
    ~CCharView() override;

    uint32_t GetNameStyle(bool selected, NameStyle* out) override;
    void GetPlateInfo(PlateInfo* plate, PlateInfo* extra) override;
    void Update(float dt) override;
    void ProcessQueues() override;
    bool IntersectRay(const Coord3f& origin, const Coord3f& direction, float* distance) override;
    bool Animate(bool cull, float dt, CArray<HANDLE>* models) override;
    unsigned HotRanges(ModelHotRange* out, unsigned capacity) const override;
    bool MatchFlags(uint32_t query, float* weight) override;
    void OnAgentEvent(CTrigger* trigger) override;

    void SetControlled(bool on);
    void SetTeamColourShown(bool shown);
    void SetOpacity(float target, uint32_t milliseconds);
    const char16_t* GetName() const;
    uint32_t GetNameColour(bool secondary) const;
    float GetHealthFraction() const;
    void UpdatePartyMark();
    CAnimSet* GetAnimSet() const { return m_animSetOverride ? m_animSetOverride : m_animSet; }

    bool IsDead() const { return (m_charFlags & AV_CHAR_DEAD) != 0; }
    bool IsPlayer() const { return m_playerNumber != 0; }
    uint32_t ClassFlags() const;

    CList<ActionChar> m_actionQueue{LINK_OFFSET(ActionChar, queueLink)};
    CList<ActionChar> m_actionSidelineQueue{LINK_OFFSET(ActionChar, queueLink)};
    int32_t m_animation = int32_t(CHAR_ANIMATIONS);
    float m_animScale = 1.0f;
    CAnimSet* m_animSet = nullptr;
    CAnimSet* m_animSetOverride = nullptr;
    float m_attackInterval = 0;
    float m_attackModifier = 1.0f;
    uint32_t m_classId;
    uint32_t m_transformClass = 0;
    uint32_t m_modelClass = 0; // an NPC class whose model the body shows; 0: the agent's own
    HANDLE m_composite = nullptr;
    HANDLE m_transformComposite = nullptr;
    CCharData* m_data = nullptr; // the agent's live record; not owned
    CCharData m_dataVisible;
    CListCore m_effectQueue;
    float m_fade = 1.0f;
    float m_fadeRate = 0;
    float m_fadeTarget = 1.0f;
    uint32_t m_state = 0;
    uint32_t m_charFlags = 0;
    OverheadBar m_overheadBar;
    CListCore m_linkList;
    HANDLE m_lipSyncSound = nullptr;
    uint32_t m_playerNumber;
    float m_seqLength = 0;
    uint32_t m_seqId = 0;
    int32_t m_seqIndex = -1;
    ::CShadow* m_shadow = nullptr;
    HANDLE m_voiceSound = nullptr;
    CList<CTrigger> m_triggerList{LINK_OFFSET(CTrigger, m_ownerLink)};
    uint8_t m_statusKind = 0;
    uint8_t m_allegiance;
    uint8_t m_weaponSoundClass = 0;
    uint8_t m_trailKind = 0;
    uint16_t m_skillId = 0;
    uint8_t m_stance = 0;
    uint8_t m_mainItemType = AV_CHAR_ITEM_TYPE_NONE;
    uint8_t m_offItemType = AV_CHAR_ITEM_TYPE_NONE;
    uint32_t m_mainItem = 0;
    uint32_t m_offItem = 0;

  private:
    void UpdateWater();
    void UpdateHealthBar();
};

} // namespace IAgentView

// Makes the shared art and the agentless view; a second call is a programming error.
void AvCharInit();
void AvCharShutdown();
bool AvCharIsInitialised();
// The pointer's bob phase, radians in [0, 2 pi).
void AvCharPreDraw(float dt);
float AvCharGetBobPhase();
void AvCharFlushAgentless();
IAgentView::CCharView* AvCharGetAgentless();
