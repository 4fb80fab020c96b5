/*
 * Drives what is shown of one character, from building its body to the frame's last model. Work on
 * models, sounds, effects and links goes out through the replaceable record that AvChar() returns,
 * while the rules for colours, query matching, fading, water and the health bar are plain
 * functions that the view feeds with gathered inputs. Each frame Update moves the state on (water,
 * due effects, queued actions, movement animation, fade, bars), and Animate then steps the model
 * and appends what is to be drawn. AvCharInit has to run before a view is built, because the
 * constructor asserts it, and AvCharShutdown takes the shared state down in a fixed order.
 */
#include "agentview/avcharview.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/map.h"
#include "model/mdlmodel.h"
#include "text/coded.h"
#include "agentview/avanimmon.h"
#include "agentview/avcharanim.h"
#include "agentview/avcharbody.h"
#include "agentview/avchardeath.h"
#include "agentview/avcharframe.h"
#include "agentview/avcharlink.h"
#include "agentview/avchartrigger.h"
#include "agentview/aveffect.h"
#include "agentview/avfootprint.h"
#include "agentview/avitem.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/avtrigger.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/constchar.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msnteam.h"
#include "game/party/pycliparty.h"

#include <atomic>
#include <cmath>

using IAgentView::CCharView;

namespace avcharview {

// ---- the modules that are not there yet ----

std::atomic<bool> s_missLogged{false};

// One flag serves every unhandled trigger kind, so a kind that fires each frame does not fill the
// log.
void Miss() {
    if (UpcallFirstMiss(&s_missLogged))
        LogMissingService("Character views: the own-position tracking or a trigger kind are "
                          "not handled; what they show is left out");
}

// An animation stretched to the seconds (0: its natural length); sequence 0 takes the
// animation set's choice.
void PlayAnimationFor(CCharView* view, uint32_t animation, uint32_t sequence, int32_t index,
                      float seconds) {
    // CHAR_ANIMATIONS itself is refused too: it is the value m_animation starts with, meaning that
    // nothing plays.
    if (animation >= CHAR_ANIMATIONS) {
        LogMsg(LOG_ERROR, "Character view: no animation %u", animation);
        return;
    }
    // Zero, negative and NaN seconds all fail the comparison and become INFINITY, which is how the
    // natural length is passed on.
    const float length = seconds > 0 ? seconds : INFINITY;
    // The index counts only beside an explicit sequence; with sequence 0 it is dropped.
    if (sequence)
        AvCharPlayAnimation(view, animation, sequence, index, length);
    else
        AvCharPlayStretched(view, animation, length);
}

// The triggers of the animations, footsteps and pick-ups.
void OtherTrigger(CCharView* view, IAgentView::CTrigger* trigger) {
    // The data word is read only for the kinds that carry one here; the fidget needs just the
    // view, and the pick-up is completed by agent id.
    switch (trigger->m_type) {
    case AV_CHAR_TRIGGER_ANIMATION_END:
        AvCharOnAnimationEnd(view, uint32_t(trigger->m_data));
        break;
    case AV_CHAR_TRIGGER_FIDGET:
        AvCharOnFidget(view);
        break;
    case AV_CHAR_TRIGGER_FOOTSTEP:
        AvCharFootstep(view, uint32_t(trigger->m_data));
        break;
    case AV_CHAR_TRIGGER_PICK_UP:
        AvItemCompletePickUp(view->m_agentId);
        break;
    default:
        Miss();
    }
}

// Despite its name this record holds working functions. Designated initialisers must follow the
// declaration order of AvCharProcs, and an entry left out would be a null pointer that crashes at
// its first call, so a new member there needs a line here. The captureless lambdas only adapt
// signatures.
constexpr AvCharProcs NULL_PROCS = {
    .createArt = AvCharCreateArt,
    .releaseArt = AvCharReleaseArt,
    .createBar = AvCharCreateBar,
    .rebuildBar = AvCharBuildBar,
    .drawBar = AvCharDrawBar,
    .buildBody = AvCharCreateBody,
    .releaseBody = AvCharReleaseBody,
    .rebuildBody = AvCharRebuildBody,
    .applyColours = AvCharApplyColours,
    .movementChoice = AvCharMovementChoice,
    .playResting = AvCharPlayResting,
    .playAnimation = AvCharPlayFromSet,
    .startSpecialAnimation = AvCharStartSpecialStatus,
    .applySequence = AvCharApplySequence,
    .runEffects =
        [](CCharView* view, bool all) {
            if (all)
                AvCharRunAllEffects(view);
            else
                AvCharRunDueEffects(view);
        },
    .freeEffects = AvCharFreeViewEffects,
    .carryOutDeath = AvCharCarryOutDeath,
    .removeLinks = AvCharRemoveLinkKinds,
    .endDancer = [](CCharView* view) { AvCharRemoveDancer(view->m_agentId); },
    .linkStatusModel = AvCharLinkStatusModel,
    .enterWater = AvCharEnterWater,
    .leaveWater = AvCharLeaveWater,
    .setRippleSequence = AvCharSetRippleSequence,
    .trackOwnPosition = AvFootprintTrackOwn,
    .voiceAndLipSync = AvCharVoiceAndLipSync,
    .spawnGhost = [](CCharView* view, uint32_t file) { AvCharSpawnGhostFile(view, file, 0); },
    .spawnDancer = AvCharSpawnDancer,
    .linkProp = AvCharLinkProp,
    .playEmote = AvCharPlayEmote,
    .startAction = AvCharStartAction,
    .onTrigger = AvCharOnTrigger,
    .modelStep = AvCharStepShadowAndModel,
    .leaveAlert = AvCharLeaveAlert,
    .setHeldItems = AvCharSetHeldItems,
    .equip = AvCharEquip,
    .applyCarried = AvCharApplyCarried,
    .applyWeaponAway = AvCharApplyWeaponAway,
    .addLink = AvCharAddLinkFile,
    .materialMask = AvCharGetMaterialMask,
    .spawnGhostAt = AvCharSpawnGhostAt,
    .addFootprint = AvFootprintAdd,
    .playAnimationFor = PlayAnimationFor,
    // Set and update are shown alike.
    .applyStatus = [](CCharView* view, uint32_t status, bool) { AvCharApplyStatus(view, status); },
    .spawnEffectGhost = AvCharSpawnEffectGhost,
    .linkObject = AvCharLinkObject,
    .unlinkObject = AvCharRemoveLink,
    .drawTrail = AvCharStartTrail,
    .otherTrigger = OtherTrigger,
};

// Constant initialisation puts the default record in place before any dynamic initialiser runs, so
// a call made early in start-up already finds it.
constinit CUpcall<AvCharProcs> s_procs(&NULL_PROCS);

// ---- module state ----

constexpr float TWO_PI = 6.283185307f;
// Radians per second: one full bob takes 2 pi / 8, about 0.79 seconds.
constexpr float BOB_SPEED = 8.0f;
// Half a percent of the full bar; a smaller change is not worth building the geometry again,
// except when it reaches an end.
constexpr float BAR_STEP = 0.005f;
// Exclusive upper bound of the time step that Animate hands to the model.
constexpr float MODEL_STEP_LIMIT = 10000.0f;
// The overhead bar is drawn only while the camera distance lies between these two values, both
// included.
constexpr float BAR_DISTANCE_MIN = 100.0f;
constexpr float BAR_DISTANCE_MAX = 3000.0f;
constexpr uint32_t SEQ_RIPPLE_MOVING = 0x58EF8DB8;
constexpr uint32_t SEQ_RIPPLE_RESTING = 0xC45A93E0;
constexpr uint32_t APPEARANCE_SLOT_VARIANT = 6;
constexpr uint8_t ALLEGIANCE_ENEMY = 3;
constexpr uint8_t ALLEGIANCE_SIX = 6;

// State shared by all character views. Without art, new views make no overhead bar; agentless is
// owned here, made by AvCharInit and deleted by AvCharShutdown.
struct CharState {
    bool initialised = false;
    bool art = false;
    CCharView* agentless = nullptr;
    float bobPhase = 0;
};
CharState s_char;

constexpr IAgentView::CharBar VIEW_NEW_BAR = {0, 0, 1, 1, 0};

// Replaces the alpha byte rather than blending it: 0xFFFF0000 with alpha 192 gives 0xC0FF0000.
// Alpha has to stay within 0..255, as the shift drops higher bits.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) {
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

// The allegiance's bit in a query that starts at `first` for allegiance 1; 0 for an allegiance
// outside 1..6.
uint32_t AllegianceBit(const uint32_t (&bits)[6], uint8_t allegiance) {
    // The range check comes first because allegiance 0 would otherwise read before the array. The
    // resulting 0 matches no query bit, so such a view is neither accepted nor refused by
    // allegiance.
    return allegiance >= 1 && allegiance <= 6 ? bits[allegiance - 1] : 0;
}

// A mission's flags exist only while a map is loaded; asking without one logs.
uint32_t CurrentMissionFlags(uint32_t mapKind) {
    // On other kinds of map the answer 0 makes the team map tests fail, which is the wanted result
    // there.
    return mapKind == MISSION_MAP_GAME || mapKind == MISSION_MAP_OUTPOST
               ? MissionCliGetMissionFlags()
               : 0;
}

} // namespace avcharview

using namespace avcharview;

// The record is fetched anew at each call, so a swap while views exist would let one record
// release what another created. Install before AvCharInit and keep the record until AvCharShutdown
// is done.
void AvCharInstall(const AvCharProcs* procs) {
    s_procs.Install(procs);
}
const AvCharProcs& AvChar() {
    return s_procs.Get();
}

// ---- decisions ----

AvCharWaterGhosts AvCharWaterGhostFiles(uint32_t envKind) {
    // The pair is splash, then ripple. Kind 3 has a ripple but no splash, and an unlisted kind has
    // neither.
    switch (envKind) {
    case 1:
        return {43043, 42631};
    case 2:
        return {74047, 74046};
    case 3:
        return {0, 143790};
    default:
        return {0, 0};
    }
}

// "No animation" may come as a negative number or as CHAR_ANIMATIONS. Its priority 0 lets Update
// replace it with any movement choice, since the comparison there accepts equal priorities.
uint32_t AvCharAnimPriority(int32_t animation) {
    if (animation < 0 || uint32_t(animation) >= CHAR_ANIMATIONS)
        return 0;
    return AvCharAnimGet(uint32_t(animation)).priority;
}

// Each channel is scaled on its own, so nothing carries into its neighbour. The division
// truncates: 255 * 3 / 4 is 191, which turns 0xFF00FF00 into 0xFF00BF00.
uint32_t AvCharDimColour(uint32_t colour) {
    const uint32_t r = ((colour >> 16) & 0xFF) * 3 / 4;
    const uint32_t g = ((colour >> 8) & 0xFF) * 3 / 4;
    const uint32_t b = (colour & 0xFF) * 3 / 4;
    return (colour & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

// The first rule that applies wins, so the order matters: players in an outpost, then team maps,
// then death, then allegiance. The colours written out here are opaque; callers that want
// transparency replace the alpha afterwards.
uint32_t AvCharNameColour(const AvCharColourInput& in) {
    if (in.player && in.mapKind == MISSION_MAP_OUTPOST) {
        if (in.own)
            return 0xFF40FF40;
        // A player without a linked record leaves the value at 0 and so shares the colour of value
        // 1.
        return in.linkedValue < 2 ? 0xFF9BBEFF : 0xFF6060FF;
    }
    if (in.mapKind == MISSION_MAP_GAME && (in.missionFlags & AV_CHAR_MISSION_TEAM_MAP)) {
        // A dead team member keeps a darker shade of the team's colour instead of the common grey,
        // so the side can still be told.
        if (in.teamColour)
            return in.dead ? AvCharDimColour(in.teamColour) : in.teamColour;
        // With two or more teams, an enemy without a team colour is grey even when alive. With
        // fewer, the general rules below decide.
        if (in.allegiance == ALLEGIANCE_ENEMY && in.teamCount >= 2)
            return 0xFFA0A0A0;
    }
    if (in.dead)
        return 0xFFA0A0A0;
    if (in.allegiance == ALLEGIANCE_ENEMY)
        return 0xFFFF0000;
    if (in.allegiance == ALLEGIANCE_SIX)
        return 0xFFA0FF00;
    // Every remaining allegiance, including values outside 1..6, ends up green.
    return 0xFF00FF00;
}

// Two stages: the query must first accept the view, then none of its refusal bits may hit. The
// weight has meaning only when the result is true, because a refusal late in the function can
// follow a weight already set to 1.
bool AvCharMatch(const AvCharMatchInput& in, uint32_t query, float* weight) {
    // Indexed by allegiance - 1. The gaps in ACCEPT, 0x4 and 0x20, are the bits tested separately
    // below for the NPC marker and for heroes.
    static constexpr uint32_t ACCEPT[6] = {0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    static constexpr uint32_t REFUSE_DEAD[6] = {0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
    static constexpr uint32_t REFUSE_ALIVE[6] = {0x40000,  0x80000,  0x100000,
                                                 0x200000, 0x400000, 0x800000};
    *weight = 0;
    if (in.classFlags & AV_CHAR_CLASS_UNSELECTABLE)
        return false;
    // A direct hit replaces both the view type bit and the allegiance bit, yet the refusals
    // further down still apply to it.
    const bool direct = ((query & 0x100) && in.player) ||
                        ((query & 0x20) && (in.classFlags & AV_CHAR_CLASS_HERO)) ||
                        ((query & 0x4) && (in.charFlags & AV_CHAR_NPC_MARKER));
    if (!direct) {
        if (!(query & IAgentView::AV_VIEW_TYPE_CHAR))
            return false;
        const uint32_t accept = AllegianceBit(ACCEPT, in.allegiance);
        // An allegiance outside 1..6 gives accept 0, so such a view can only pass by a direct hit.
        if (!(query & accept))
            return false;
    }
    if (in.charFlags & AV_CHAR_DEAD) {
        // The dead are matched only when their class is lootable, whichever way they were
        // accepted.
        if (!(in.classFlags & AV_CHAR_CLASS_LOOTABLE_DEAD))
            return false;
        // 0x1F800 is the union of the REFUSE_DEAD bits, a quick test ahead of the lookup. For
        // example, query bit 0x2000 turns away a dead view of allegiance 3. The test for the
        // living below does the same with 0xFC0000.
        if ((query & 0x1F800) && (query & AllegianceBit(REFUSE_DEAD, in.allegiance)))
            return false;
        if ((in.status & AV_CHAR_STATUS_MATERIAL_VARIANT) && (query & 0x20000))
            return false;
        if (query & 0x4000000)
            *weight = 1.0f;
    } else if ((query & 0xFC0000) && (query & AllegianceBit(REFUSE_ALIVE, in.allegiance))) {
        return false;
    }
    if ((query & 0x2000000) && (in.charFlags & AV_CHAR_CONTROLLED))
        return false;
    // Allegiance 6 can gain the weight whether alive or dead, unlike the weight for the dead
    // above.
    if ((query & 0x8000000) && in.allegiance == ALLEGIANCE_SIX)
        *weight = 1.0f;
    return true;
}

// Returns exactly the target on arrival, which is what ends the fade in Update, where the two are
// compared for equality. From 1 at rate -2 towards 0, a step of 0.1 s gives 0.8; a further 0.5 s
// would give -0.2 and yields 0. A NaN step also lands on the target.
float AvCharFadeStep(float fade, float rate, float target, float dt) {
    if (fade == target)
        return fade;
    const float next = fade + rate * dt;
    // A rate that points away from the target (or none) would never arrive: snap instead.
    if (!(rate > 0 && next < target) && !(rate < 0 && next > target))
        return target;
    return next;
}

// Because z grows downward, a larger z lies below the surface. With water at 0, z = 10 is in the
// water and z = 30 is also deep, since 0 + 24 < 30; exactly at the surface counts as dry.
uint32_t AvCharWaterFlags(float waterAltitude, float z) {
    uint32_t flags = 0;
    if (waterAltitude < z)
        flags |= AV_CHAR_IN_WATER;
    if (waterAltitude + AV_CHAR_DEEP_WATER < z)
        flags |= AV_CHAR_DEEP;
    return flags;
}

bool AvCharBarFollow(float f, float* shown) {
    // A bar value that is not a number (a broken report) leaves the bar as it is.
    if (std::isnan(f))
        return false;
    f = f < 0 ? 0 : (f > 1 ? 1 : f);
    // Compared with the value last shown, not the last one reported, so small changes add up until
    // they are visible: from 0.5, a report of 0.503 is ignored and 0.506 moves the bar.
    const bool moved = std::fabs(f - *shown) >= BAR_STEP;
    // Without this, a bar shown at 0.998 would stay there when health reaches 1, because the
    // difference is under BAR_STEP.
    const bool reachedEnd = (f == 0 || f == 1) && f != *shown;
    if (!moved && !reachedEnd)
        return false;
    *shown = f;
    return true;
}

// ---- the view ----

namespace IAgentView {

// Agent 0 makes the agentless view, which stops after the bar and has no body or live record. For
// a real agent the body comes before the status handling, as the material variant, animation and
// status model work on it.
CCharView::CCharView(uint32_t agent, uint32_t type, uint32_t classId, uint8_t allegiance,
                     uint32_t playerNumber)
    : CAgentView(agent, type), m_classId(classId), m_playerNumber(playerNumber),
      m_allegiance(allegiance) {
    ASSERTMSG(s_char.initialised, "s_material");
    m_dataVisible = {};
    // These starting values remain for the agentless view and for an agent without a data record.
    m_dataVisible.m_level = AV_CHAR_LEVEL_UNKNOWN;
    m_dataVisible.m_bars[AV_CHAR_STAT_ENERGY] = VIEW_NEW_BAR;
    m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH] = VIEW_NEW_BAR;
    // A missing bar is only logged; the view goes on without it.
    if (s_char.art && !AvChar().createBar(this))
        LogMsg(LOG_ERROR, "Character view %u: no overhead bar", unsigned(agent));
    if (agent == 0)
        return;
    // Player number 0 means "not a player" and must not count as a match when the own id is 0 as
    // well. The flag is set ahead of buildBody, which is handed this view.
    if (playerNumber != 0 && playerNumber == MissionCliGetPlayerId())
        m_charFlags |= AV_CHAR_OWN;
    AvChar().buildBody(this);
    const CharCliClassRecord* record = CharCliCharacterGetData(classId);
    if (record && CharCliAppearanceGet(APPEARANCE_SLOT_VARIANT, record->appearance) == 1)
        m_charFlags |= AV_CHAR_APPEARANCE_VARIANT;
    m_data = AvCharDataGet(agent);
    if (m_data) {
        // The default goes into the live record, so its other readers get it too, and reaches the
        // view through the copy below. It is capped to fit a byte: a default of 300 becomes 255.
        if (m_data->m_level == AV_CHAR_LEVEL_UNKNOWN && record)
            m_data->m_level = uint8_t(record->defaultLevel < 255 ? record->defaultLevel : 255);
        // A copy by value: from here on the shown data can differ from the live record until it is
        // brought up to date.
        m_dataVisible = *m_data;
    }
    AvCharColourOverhead(this);
    // A character may come into view already dead or under a status, so its look is set directly
    // here rather than by a transition.
    const uint32_t status = m_dataVisible.m_status;
    if ((status & AV_CHAR_STATUS_MATERIAL_VARIANT) && Model())
        ModelAddMaterialVariant(Model(), AV_CHAR_MATERIAL_VARIANT_STATUS);
    if (status & CHAR_STATUS_DEAD) {
        // Set before the animation is chosen, so that the choice can see that the character is
        // dead.
        m_charFlags |= AV_CHAR_DEAD;
        SetAlignToGround(true);
    }
    if (status & AV_CHAR_STATUS_SPECIAL_ANIMATION)
        AvChar().startSpecialAnimation(this);
    else
        AvChar().playResting(this);
    if (status & AV_CHAR_STATUS_STATUS_MODEL)
        AvChar().linkStatusModel(this);
    UpdatePartyMark();
}

// Sounds, effects, actions, links and the alert go first, while the body still exists. The body,
// shadow and bar handles follow, and deferred callbacks run once both action queues are empty.
CCharView::~CCharView() {
    m_lipSyncSound = HandleCloseSafe(m_lipSyncSound);
    m_voiceSound = HandleCloseSafe(m_voiceSound);
    // A party member's record keeps its values for the party window.
    if (m_data && !(m_charFlags & AV_CHAR_PARTY_MARK))
        m_data->Reset();
    AvChar().freeEffects(this);
    // Both loops take the head again each time, so they end only because AvCharActionFree takes
    // the action off its queue.
    while (ActionChar* action = m_actionQueue.Head())
        AvCharActionFree(action);
    while (ActionChar* action = m_actionSidelineQueue.Head())
        AvCharActionFree(action);
    AvCharLinkViewGone(this);
    AvAnimMonitorForget(m_agentId);
    AvCharLeaveAlert(this, false);
    if (m_charFlags & AV_CHAR_DANCER)
        AvChar().endDancer(this);
    // Loot waits for its source's death to show; a dead source that goes lets it show now.
    if (m_charFlags & AV_CHAR_DEAD)
        AvCharReleasePairedItems(m_agentId);
    AvChar().releaseBody(this);
    if (m_shadow)
        AvShadowDestroy(m_shadow);
    m_shadow = nullptr;
    // Nobody is left to receive them, and a later view of the same agent must not.
    while (CTrigger* t = m_triggerList.Head()) {
        // A fired trigger is merely taken off this view's list, while one still waiting is
        // cancelled. Either way it has to leave the list, or the loop would not end.
        if (t->m_fired)
            t->m_ownerLink.Unlink();
        else
            AvTriggerCancel(t);
    }
    m_overheadBar.geometry = HandleCloseSafe(m_overheadBar.geometry);
    m_overheadBar.barModel = HandleCloseSafe(m_overheadBar.barModel);
    m_overheadBar.pointerModel = HandleCloseSafe(m_overheadBar.pointerModel);
    // Callbacks that waited only for this view's actions would otherwise wait for an unrelated
    // action to finish, or forever.
    AvCharActionRunDeferred();
}

// An unknown class counts as having no flags, so callers need no null check.
uint32_t CCharView::ClassFlags() const {
    const CharCliClassRecord* record = CharCliCharacterGetData(m_classId);
    return record ? record->flags : 0;
}

uint32_t CCharView::GetNameStyle(bool selected, NameStyle* out) {
    const uint32_t flags = CurrentMissionFlags(MissionCliGetMap());
    out->colour = WithAlpha(GetNameColour(false), selected ? 192 : 96);
    // Art kind 0 is kept for enemies on team maps; every other name gets kind 1.
    out->artKind = (flags & AV_CHAR_MISSION_TEAM_MAP) && m_allegiance == ALLEGIANCE_ENEMY ? 0 : 1;
    return 0;
}

// The plate carries the name in the secondary team colour where there is one. The extra line, a
// player's title, is filled only in an outpost and is cleared first, so each early return leaves
// it empty.
void CCharView::GetPlateInfo(PlateInfo* plate, PlateInfo* extra) {
    const uint32_t colour = GetNameColour(true);
    *plate = {{uintptr_t(GetName()), 0, colour, WithAlpha(colour, 192), 0}};
    if (!extra)
        return;
    *extra = {};
    if (!IsPlayer() || MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return;
    const uint32_t title = CharCliPlayerGetTitle(m_playerNumber);
    if (!title)
        return;
    const CharCliClassRecord* record = CharCliCharacterGetData(m_classId);
    const uint32_t variant =
        record ? CharCliAppearanceGet(APPEARANCE_SLOT_VARIANT, record->appearance) : 0;
    const char16_t* text = CharCliTitleGetText(title, variant, true);
    if (!text)
        return;
    extra->words[0] = uintptr_t(text);
    // Primary colour at three quarters, so that the title stands back behind the name.
    extra->words[2] = AvCharDimColour(GetNameColour(false));
}

// Null as long as the agent has no name. Players may get a guild tag and return before the death
// text, so only other characters are marked as dead in their name.
const char16_t* CCharView::GetName() const {
    const char16_t* name = CharCliAgentGetName(m_agentId);
    if (!name)
        return nullptr;
    if (IsPlayer()) {
        const uint32_t guild = m_dataVisible.m_guild;
        const char16_t* tag = guild ? GuildCliGetGuildTag(guild) : nullptr;
        // When a separate own name is set, the own character is shown without a guild tag.
        const bool ownOverride = (m_charFlags & AV_CHAR_OWN) && CharCliGetOwnName();
        if (tag && tag[0] && !ownOverride) {
            // The general text with a tag; only an outpost tells the own guild and allied guilds
            // apart.
            uint32_t id = 2067;
            if (MissionCliGetMap() == MISSION_MAP_OUTPOST) {
                // A guild of the alliance past its invitation carries the alliance's text.
                if (guild == GuildCliGetOwnGuildId())
                    id = 2068;
                else if (GuildCliIsInAlliance(guild) && GuildCliGetAllianceRank(guild) > 1)
                    id = 32577;
            }
            return TextEncode(id, TEXT_PARAM_CODED1, name, TEXT_PARAM_LITERAL1 + 1, tag, 0);
        }
        return name;
    }
    if (IsDead())
        return TextEncode(2027, TEXT_PARAM_CODED1, name, 0);
    return name;
}

// Gathers the inputs for AvCharNameColour. The team count and the linked record are asked for only
// where that function reads them, so a change to its conditions has to be repeated here.
uint32_t CCharView::GetNameColour(bool secondary) const {
    AvCharColourInput in = {};
    in.dead = IsDead();
    in.allegiance = m_allegiance;
    in.player = IsPlayer();
    in.own = (m_charFlags & AV_CHAR_OWN) != 0;
    in.mapKind = MissionCliGetMap();
    in.missionFlags = CurrentMissionFlags(in.mapKind);
    if (in.mapKind == MISSION_MAP_GAME && (in.missionFlags & AV_CHAR_MISSION_TEAM_MAP)) {
        // Taken from the live record, not the shown copy; a view without a record has no team.
        const uint32_t team = m_data ? m_data->m_teamColour : 0;
        if (team)
            in.teamColour =
                secondary ? ConstColorGetTeamSecondary(team) : ConstColorGetTeamPrimary(team);
        else if (m_allegiance == ALLEGIANCE_ENEMY)
            in.teamCount = MissionCliGetTeamCount();
    }
    if (in.player && in.mapKind == MISSION_MAP_OUTPOST && !in.own) {
        CharCliPlayerLinkView link = {};
        if (CharCliPlayerGetLinkedRecord(m_playerNumber, &link))
            in.linkedValue = link.value;
    }
    return AvCharNameColour(in);
}

// The lower of the bar's two values counts: 0.8 and 0.6 give 0.6.
float CCharView::GetHealthFraction() const {
    const CharBar& bar = m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH];
    return bar.value1 < bar.value2 ? bar.value1 : bar.value2;
}

// On a game map the mark follows party membership, looked up by player number for players and by
// agent id for heroes and henchmen. Elsewhere each player and hero carries it. Besides the alert
// bookkeeping, the mark decides whether the destructor resets the data record.
void CCharView::UpdatePartyMark() {
    const uint32_t before = m_charFlags & AV_CHAR_PARTY_MARK;
    const uint32_t classFlags = ClassFlags();
    bool mark = false;
    if (MissionCliGetMap() == MISSION_MAP_GAME) {
        const uint32_t party = PartyCliGetOwnPartyId();
        if (IsPlayer())
            mark = party && PartyCliFindPlayer(party, m_playerNumber, nullptr);
        else if (classFlags & AV_CHAR_CLASS_HERO)
            mark = party && PartyCliFindHero(party, m_agentId, nullptr);
        else if (classFlags & AV_CHAR_CLASS_HENCHMAN)
            mark = party && PartyCliFindHenchman(party, m_agentId, nullptr);
        else
            mark = CharCliNpcHasDisplay(m_agentId);
    } else {
        mark = IsPlayer() || (classFlags & AV_CHAR_CLASS_HERO);
    }
    m_charFlags = mark ? (m_charFlags | AV_CHAR_PARTY_MARK) : (m_charFlags & ~AV_CHAR_PARTY_MARK);
    const uint32_t after = m_charFlags & AV_CHAR_PARTY_MARK;
    // The manager is told only when the mark really changes on a view that is on alert, which
    // keeps its adds and releases paired.
    if (!(m_charFlags & AV_CHAR_ALERT) || before == after)
        return;
    if (after)
        ManagerAlertAdd();
    else
        ManagerAlertRelease();
}

void CCharView::SetControlled(bool on) {
    m_charFlags = on ? (m_charFlags | AV_CHAR_CONTROLLED) : (m_charFlags & ~AV_CHAR_CONTROLLED);
}

// The flag is stored the other way round, as "hidden", so a new view shows its team colour.
// Colours are applied again only on a change.
void CCharView::SetTeamColourShown(bool shown) {
    const uint32_t next =
        shown ? (m_charFlags & ~AV_CHAR_TEAM_HIDDEN) : (m_charFlags | AV_CHAR_TEAM_HIDDEN);
    if (next == m_charFlags)
        return;
    m_charFlags = next;
    AvChar().applyColours(this);
}

void CCharView::SetOpacity(float target, uint32_t milliseconds) {
    // A target outside the fade range (a broken caller) is held to it.
    if (!(target >= 0))
        target = 0;
    if (target > 1)
        target = 1;
    // The target is stored even for an immediate change; otherwise Update would see a difference
    // and begin another fade.
    m_fadeTarget = target;
    if (milliseconds == 0) {
        m_fade = target;
        m_fadeRate = 0;
    } else {
        // Fade units per second, the unit Update's step expects: from 1 to 0 in 500 ms gives -2.
        // Starting at the current level lets a new fade take over from an unfinished one without a
        // jump.
        m_fadeRate = (target - m_fade) / (float(milliseconds) / 1000.0f);
    }
    // Made from the current level, not the target, and truncated: 0.5 becomes 127. Only a level of
    // exactly 1 reaches 255 and ends the kept opacity.
    const auto alpha = uint8_t(m_fade * 255.0f);
    SetOpacityLimit(alpha);
    SetKeepOpacity(alpha < 255);
}

// Entering and leaving act once, on the change of AV_CHAR_IN_WATER, while the deep flag is taken
// over on each call.
void CCharView::UpdateWater() {
    const uint32_t water = AvCharWaterFlags(MapGetWaterAltitude(), m_position.z);
    const bool controlled = (m_charFlags & AV_CHAR_CONTROLLED) != 0;
    if ((water & AV_CHAR_IN_WATER) && !(m_charFlags & AV_CHAR_IN_WATER)) {
        m_charFlags |= AV_CHAR_IN_WATER;
        // Only the controlled character gets a splash and ripple on entering. Leaving is reported
        // for any view, so a ripple also ends if control was lost in the water.
        if (controlled) {
            const AvCharWaterGhosts ghosts = AvCharWaterGhostFiles(MapEnvGetKind());
            const uint32_t sequence =
                (m_state & AV_CHAR_STATE_MOVING) ? SEQ_RIPPLE_MOVING : SEQ_RIPPLE_RESTING;
            AvChar().enterWater(this, ghosts.splash, ghosts.ripple, sequence);
        }
    } else if (!(water & AV_CHAR_IN_WATER) && (m_charFlags & AV_CHAR_IN_WATER)) {
        m_charFlags &= ~AV_CHAR_IN_WATER;
        AvChar().leaveWater(this);
    }
    m_charFlags = (m_charFlags & ~AV_CHAR_DEEP) | (water & AV_CHAR_DEEP);
}

void CCharView::UpdateHealthBar() {
    const float f = GetHealthFraction();
    const bool forced =
        (m_viewFlags & (AV_VIEW_HOVERED | AV_VIEW_SELECTED | AV_VIEW_AUTO_TARGET)) != 0;
    // Animate draws no bar for an unhighlighted view at full health, so there is nothing to
    // rebuild. The shown value catches up once the view is highlighted.
    if (!forced && f >= 1)
        return;
    if (AvCharBarFollow(f, &m_overheadBar.shown))
        AvChar().rebuildBar(this);
}

// The order carries data: UpdateWater sets the flag that the ripple choice reads, and queued
// actions are stepped before the movement animation is chosen, so the choice sees the state they
// leave.
void CCharView::Update(float dt) {
    CAgentView::Update(dt);
    if (m_charFlags & AV_CHAR_CONTROLLED)
        ManagerSetReferencePoint(m_position);
    UpdateWater();
    AvChar().runEffects(this, false);
    AvCharQueueStep(this);
    AvChar().voiceAndLipSync(this);

    const uint32_t choice = AvChar().movementChoice(this);
    const bool inWater = (m_charFlags & AV_CHAR_IN_WATER) != 0;
    if (choice != CHAR_ANIMATION_NONE) {
        // A movement animation already playing is not restarted, and one of higher priority is not
        // interrupted. Equal priority does give way to the new choice.
        if (int32_t(choice) != m_animation &&
            AvCharAnimPriority(int32_t(choice)) >= AvCharAnimPriority(m_animation))
            AvChar().playAnimation(this, choice);
        if (inWater)
            AvChar().setRippleSequence(this, SEQ_RIPPLE_MOVING);
    } else {
        // Only a view still marked as moving is sent back to rest, so other animations of a
        // standing character play on.
        if (m_state & AV_CHAR_STATE_MOVING)
            AvChar().playResting(this);
        if (inWater)
            AvChar().setRippleSequence(this, SEQ_RIPPLE_RESTING);
    }
    if ((m_charFlags & AV_CHAR_OWN) && !ManagerTestFlags(AV_MGR_CINEMATIC))
        AvChar().trackOwnPosition(m_position.x, m_position.y);

    if (m_fade != m_fadeTarget) {
        m_fade = AvCharFadeStep(m_fade, m_fadeRate, m_fadeTarget, dt);
        const auto alpha = uint8_t(m_fade * 255.0f);
        SetOpacityLimit(alpha);
        SetKeepOpacity(alpha < 255);
    }

    // Emotes play as animations 12 and 13. Once anything else plays, the linked props of kinds 1
    // and 5 and the dancer must go, and clearing both flags makes this happen once.
    if ((m_charFlags & (AV_CHAR_EMOTE_PROPS | AV_CHAR_DANCER)) && m_animation != 12 &&
        m_animation != 13) {
        if (m_charFlags & AV_CHAR_EMOTE_PROPS)
            AvChar().removeLinks(this, (1u << 5) | (1u << 1));
        if (m_charFlags & AV_CHAR_DANCER)
            AvChar().endDancer(this);
        m_charFlags &= ~(AV_CHAR_EMOTE_PROPS | AV_CHAR_DANCER);
    }

    // For the dead, the energy and health bars stop advancing; everything above still runs.
    if (IsDead())
        return;
    AvCharBarStep(&m_dataVisible.m_bars[AV_CHAR_STAT_ENERGY], dt);
    AvCharBarStep(&m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH], dt);
    UpdateHealthBar();
}

// Runs all effects, due or not, and empties the action queue without waiting for a frame's timing.
void CCharView::ProcessQueues() {
    AvChar().runEffects(this, true);
    AvCharQueueFlush(this);
}

// Picks against an upright cylinder; z grows downward, so the top has the smaller value. For
// height 100 at z = 0 a living character spans -80 to -20, a dead one -20 to 0. A fully
// transparent view cannot be hit.
bool CCharView::IntersectRay(const Coord3f& origin, const Coord3f& direction, float* distance) {
    if (m_opacity == 0)
        return false;
    const float h = Height();
    const float top = m_position.z - (IsDead() ? 0.2f : 0.8f) * h;
    const float bottom = m_position.z - (IsDead() ? 0.0f : 0.2f) * h;
    return IntersectRayCylinder({m_position.x, m_position.y}, PickRadius(), top, bottom, origin,
                                direction, distance);
}

bool CCharView::Animate(bool cull, float dt, CArray<HANDLE>* models) {
    UpdateOpacity();
    // Scale 0 is read as "not set" and plays at normal speed; it does not freeze the model.
    float scaled = (m_animScale == 0 ? 1.0f : m_animScale) * dt;
    // Written as a negated range so that NaN, which fails every comparison, is caught too.
    if (!(scaled >= 0 && scaled < MODEL_STEP_LIMIT)) {
        LogMsg(LOG_ERROR, "scale=%g elapsed=%g", double(m_animScale), double(dt));
        // The model step takes no such value: the model holds its pose this frame.
        scaled = 0;
    }
    // Before the model step, so that this frame already plays the new sequence or flags.
    if (m_charFlags & (AV_CHAR_APPLY_PLAY_FLAGS | AV_CHAR_NEW_SEQUENCE))
        AvChar().applySequence(this);
    // Called for culled views as well, with the flag passed on; only the bar and the first
    // colouring below are left out for them.
    AvChar().modelStep(this, cull, scaled, models);
    if (cull)
        return false;
    const bool highlighted =
        (m_viewFlags & (AV_VIEW_HOVERED | AV_VIEW_SELECTED | AV_VIEW_AUTO_TARGET)) != 0;
    // The own character, the dead and everybody in an outpost show no overhead bar. Others show it
    // when highlighted or hurt.
    if (!(m_charFlags & (AV_CHAR_OWN | AV_CHAR_DEAD)) &&
        MissionCliGetMap() != MISSION_MAP_OUTPOST && (highlighted || GetHealthFraction() < 1) &&
        ManagerIsActive()) {
        const float d = AvViewDistanceToCamera(m_position);
        if (d >= BAR_DISTANCE_MIN && d <= BAR_DISTANCE_MAX)
            AvChar().drawBar(this, {m_position.x, m_position.y, m_position.z - Height()}, models);
    }
    // Colours are applied on the first frame that is not culled, and the flag keeps later frames
    // from repeating it.
    if (!(m_viewFlags & AV_VIEW_PREPARED)) {
        m_viewFlags |= AV_VIEW_PREPARED;
        AvChar().applyColours(this);
    }
    return true;
}

// Each part writes behind the previous one and is given only the room left. A part must not return
// more than its capacity, or the next subtraction would wrap round.
unsigned CCharView::HotRanges(ModelHotRange* out, unsigned capacity) const {
    unsigned n = 0;
    if (capacity)
        out[n++] = {this, uint32_t(sizeof *this)};
    n += CAgentView::HotRanges(out + n, capacity - n);
    return n + AvShadowGetHotRanges(m_shadow, out + n, capacity - n);
}

bool CCharView::MatchFlags(uint32_t query, float* weight) {
    // Uses the status the view shows, not the live record, so picking agrees with what is on
    // screen.
    const AvCharMatchInput in = {ClassFlags(), IsPlayer(), m_charFlags, m_allegiance,
                                 m_dataVisible.m_status};
    return AvCharMatch(in, query, weight);
}

void CCharView::OnAgentEvent(CTrigger* trigger) {
    AvCharQueueTrigger(this, trigger);
}

} // namespace IAgentView

// ---- module operations ----

void AvCharInit() {
    // A second call would lose the first agentless view. The order below matters: the view's
    // constructor asserts the initialised flag and makes its bar only when the art exists, so both
    // are settled before it is built.
    ASSERTMSG(!s_char.initialised, "!s_material");
    s_char.initialised = true;
    s_char.art = AvChar().createArt();
    s_char.bobPhase = 0;
    AvCharActionReset();
    s_char.agentless = new CCharView(0, IAgentView::AV_VIEW_TYPE_CHAR, 0, 1, 0);
}

// The agentless view goes first, because its destructor still uses the action, effect and link
// modules shut down afterwards. Other views must be gone by now for the same reason. The art is
// released only after that view has closed its bar handles, and only if it was made.
void AvCharShutdown() {
    ASSERTMSG(s_char.initialised, "s_material");
    delete s_char.agentless;
    s_char.agentless = nullptr;
    AvCharEffectShutdown();
    if (s_char.art)
        AvChar().releaseArt();
    s_char.art = false;
    AvCharActionShutdown();
    AvCharDataShutdown();
    AvCharPairShutdown();
    AvCharLinkShutdown();
    s_char.initialised = false;
}

bool AvCharIsInitialised() {
    return s_char.initialised;
}

// Wrapping keeps the phase small, so precision does not fade over a long session. From 6.2 a step
// of 0.05 s gives 6.6, which wraps to about 0.317.
void AvCharPreDraw(float dt) {
    float phase = s_char.bobPhase + BOB_SPEED * dt;
    phase = std::fmod(phase, TWO_PI);
    // fmod keeps the sign of a negative step; a frame time that is not a number restarts it.
    if (phase < 0)
        phase += TWO_PI;
    // Also catches a tiny negative phase that rounds up to exactly TWO_PI when the turn is added,
    // which would break the half-open range.
    if (!(phase >= 0 && phase < TWO_PI))
        phase = 0;
    s_char.bobPhase = phase;
}

float AvCharGetBobPhase() {
    return s_char.bobPhase;
}

// Does nothing before AvCharInit and after AvCharShutdown, when no agentless view exists.
void AvCharFlushAgentless() {
    if (s_char.agentless)
        s_char.agentless->ProcessQueues();
}

// Null outside the time between init and shutdown. The module keeps ownership, so callers must not
// delete the view.
CCharView* AvCharGetAgentless() {
    return s_char.agentless;
}
