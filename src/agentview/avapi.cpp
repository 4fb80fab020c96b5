/*
 * Lets the rest of the client work with agent views by agent id, without holding view objects. A
 * call finds the view in the manager and then reads it, queues an action on it or changes it
 * directly; some queries fall back to the character data when there is no view. A missing view is
 * not fatal: calls either log it or quietly return a default. AvInitArt has to run before views
 * can be made, and AvUpdateFrame and AvCollectModels then drive the modules frame by frame until
 * AvFreeResources. The state kept here is the camera ray, the shadow setting saved for cinematics
 * and the table of replaceable procedures.
 */
#include "agentview/avapi.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharanim.h"
#include "agentview/avcharbody.h"
#include "agentview/avchardata.h"
#include "agentview/avcharlink.h"
#include "agentview/avcharview.h"
#include "agentview/avdecal.h"
#include "agentview/avflag.h"
#include "agentview/avfootprint.h"
#include "agentview/avgadget.h"
#include "agentview/avghost.h"
#include "agentview/avitem.h"
#include "agentview/avmap.h"
#include "agentview/avmgr.h"
#include "agentview/avmusic.h"
#include "agentview/avproj.h"
#include "agentview/avselect.h"
#include "agentview/avshadow.h"
#include "agentview/avshadowpool.h"
#include "agentview/avstreak.h"
#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/char/chclinote.h"
#include "composite/compbase.h"
#include "game/svc/svc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>

using IAgentView::CAgentView;
using IAgentView::CCharView;

namespace avapi {

// The table in use until AvApiInstall supplies another one; a new view is then announced to the
// selection module.
constexpr AvApiProcs NULL_PROCS = {
    .selectOnViewCreated = AvSelectOnViewCreated,
};
// Constant initialisation makes the table usable even from the constructors of other static
// objects.
constinit CUpcall<AvApiProcs> s_procs(&NULL_PROCS);

// The camera ray the views measure from; zeros until the first AvSetCameraRay.
struct Camera {
    // AvGetCameraEye and AvGetCameraDirection2d return addresses inside this object, so it has to
    // stay in place.
    Coord3f eye = {0, 0, 0};
    Coord3f target = {0, 0, 0};
    Coord3f direction = {0, 0, 0};
    // Scaled separately from direction, so it has length 1 even when the camera looks steeply up
    // or down.
    Coord2f direction2d = {0, 0};
};
Camera s_camera;
// The shadow setting that cinematic mode put aside.
int32_t s_savedShadows = -1;

// Action and message words are integers, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000. A plain conversion would cut 0.5 down to 0.
uintptr_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Three separate bits, of which one is enough for the test in AvGetProfessions. CLASS_FLAG_HERO is
// among them, so a class with that flag passes as well.
constexpr uint32_t CLASS_FLAGS_PROFESSION = 0x2030;
constexpr uint32_t CLASS_FLAG_HERO = 0x10;
constexpr int32_t CINEMATIC_SHADOWS = 1;
// The views' debug switches: none is ever turned on.
constexpr uint32_t DEBUG_FLAGS = 0;
// Slots 0 and 1 are the ones exchanged with the character service here.
constexpr unsigned EQUIP_SLOTS = 2;

// Only the address of the first word is passed, without a count, so the number and order of words
// must match what the message expects. The words exist only until the calling expression ends.
void Post(uint32_t msg, std::initializer_list<uintptr_t> words) {
    SvcPostUi(msg, words.begin());
}

// The cast is unchecked and relies on ManagerFindCharAgent returning nothing but character views.
CCharView* Char(uint32_t agent) {
    return static_cast<CCharView*>(ManagerFindCharAgent(agent));
}

// A command that needs the character view: without one it is logged and dropped.
CCharView* NeedChar(uint32_t agent, const char* what) {
    // Id 0 stands for no agent: it isn't looked up, but it is logged like a missing view.
    CCharView* view = agent ? Char(agent) : nullptr;
    if (!view)
        LogMsg(LOG_ERROR, "%s: agent %u has no character view, dropped", what, unsigned(agent));
    return view;
}

// Accepts a view of any type, where NeedChar insists on a character.
CAgentView* NeedView(uint32_t agent, const char* what) {
    CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr;
    if (!view)
        LogMsg(LOG_ERROR, "%s: agent %u has no view", what, unsigned(agent));
    return view;
}

// An agent without a view loses the action without a log line; callers that want one go through
// NeedChar first. Words that aren't given arrive as 0.
void Queue(uint32_t agent, uint32_t code, uintptr_t w1 = 0, uintptr_t w2 = 0, uintptr_t w3 = 0,
           uintptr_t w4 = 0, uintptr_t w5 = 0, uintptr_t w6 = 0) {
    if (CCharView* view = Char(agent))
        AvCharQueueAction(view, code, w1, w2, w3, w4, w5, w6);
}

// A bar of the view's shown data: a dead character shows an empty bar that reads full.
AvCharBarStatus ViewBar(const CCharView* view, uint32_t bar) {
    AvCharBarStatus out =
        AvCharBarStatusOf(view->m_dataVisible.m_bars[bar], view->m_dataVisible.m_status);
    // The shown copy of a dead character reads as a full first value.
    if (out.status & CHAR_STATUS_DEAD)
        out.value1 = 1.0f;
    return out;
}

// The view's shown values win over the character data, which answers for agents without a view.
void GetBar(uint32_t agent, uint32_t bar, AvCharBarStatus* out) {
    ASSERTMSG(out, "stat");
    const CCharView* view = agent ? Char(agent) : nullptr;
    *out = view ? ViewBar(view, bar) : AvCharDataGetBar(agent, bar);
}

// The unit vector of (x, y, z); zeros for a zero or non-finite length.
float RecipLength(float squared) {
    // Takes the squared length and returns the factor that scales the vector to length 1: 25 gives
    // 0.2. Zero, NaN and a square that overflowed to infinity give 0, so the scaled vector isn't
    // filled with NaN by a division.
    return squared > 0 && std::isfinite(squared) ? 1.0f / std::sqrt(squared) : 0.0f;
}

// Makes the view only after all the checks have passed; each refusal logs its reason, apart from
// one by the manager, and leaves existing views alone.
bool CreateChar(uint32_t agent, uint32_t classId, uint32_t playerNumber, const char* what) {
    if (!ManagerIsCreated() || !AvCharIsInitialised()) {
        LogMsg(LOG_ERROR, "%s: the agent views are not started, agent %u dropped", what,
               unsigned(agent));
        return false;
    }
    // The upper limit is that of the character data, which is addressed by the same agent id.
    if (agent == 0 || agent >= AV_CHAR_DATA_MAX_AGENT) {
        LogMsg(LOG_ERROR, "%s: no character can have agent id %u", what, unsigned(agent));
        return false;
    }
    // The class id comes from the server; the character service stops on a class of no kind.
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
    if (base != CHAR_CLASS_MONSTER_BASE && base != CHAR_CLASS_PLAYER_BASE) {
        LogMsg(LOG_ERROR, "%s: agent %u has class 0x%x of no kind", what, unsigned(agent),
               unsigned(classId));
        return false;
    }
    // A second creation for the same id is refused rather than replacing the view; the old one has
    // to be destroyed first.
    if (CAgentView* old = ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "%s: agent %u already has a view of type %u", what, unsigned(agent),
               unsigned(old->Type()));
        return false;
    }
    // The character service asks the agent layer, which stops on an agent it does not know; a
    // view made for such an agent (messages out of order) is shown as an enemy until updated.
    const uint32_t allegiance =
        AgentIsValid(agent) ? CharCliAgentUpdateView(agent) : CHAR_ALLEGIANCE_ENEMY;
    // The range is tested before the value is narrowed to a byte. An allegiance of 0x102 becomes 0
    // here, where narrowing first would have turned it into a valid-looking 2.
    auto* view = new CCharView(agent, IAgentView::AV_VIEW_TYPE_CHAR, classId,
                               uint8_t(allegiance <= 6 ? allegiance : 0), playerNumber);
    // Ownership passes to the manager only when it accepts the view; after a refusal it still has
    // to be deleted here.
    if (!ManagerAddAgent(view)) {
        delete view;
        return false;
    }
    // The selection hook and the interface message come after the view is registered, so whoever
    // reacts to them can already find it by id.
    s_procs.Get().selectOnViewCreated(agent);
    // The agent id is the payload itself, as the character client posts it.
    SvcPostUiValue(UI_MSG_AGENT_CHAR_CREATED, agent);
    return true;
}

// Queues an equip action for each slot that holds an item. An empty slot, reported as 0, is
// skipped and not cleared.
void EquipFromService(uint32_t agent) {
    for (uint32_t slot = 0; slot < EQUIP_SLOTS; ++slot)
        if (const uint32_t item = CharCliAgentGetProp(agent, slot))
            Queue(agent, IAgentView::AV_CHAR_ACTION_EQUIP, slot, item);
}

} // namespace avapi


void AvApiInstall(const AvApiProcs* procs) {
    avapi::s_procs.Install(procs);
}

// ---- Start, stop and frame ----

void AvInitArt() {
    // The manager comes first. CreateChar refuses new views until both it and the character module
    // are up.
    ManagerCreate();
    AvMapStart();
    AvFootprintInitArt();
    AvShadowInitSystem();
    // The character module may already be running, so it is asked first and not initialised twice.
    if (!AvCharIsInitialised())
        AvCharInit();
    AvSelectInit();
    AvMusicInit();
    AvTriggerReset();
    AvDecalInit();
}

void AvFreeResources() {
    // The views go before the modules they use. A context without agents (none was made, or it
    // went first) has none to destroy.
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        AgentClearContext(true);
    // Destroyed after the agents are cleared and before the modules the views use.
    if (ManagerIsCreated())
        ManagerDestroy();
    if (AvCharIsInitialised())
        AvCharShutdown();
    AvFlagShutdown();
    AvGhostShutdown();
    AvDecalShutdown();
    AvStreakShutdown();
    AvProjectileShutdown();
    AvMusicShutdown();
    AvTriggerShutdown();
    AvSelectFreeArt();
    AvItemShutdown();
    AvMannequinShutdown();
    AvGadgetShutdown();
    AvShadowShutdownSystem();
    AvFootprintFree();
    AvMapEnd();
    AvCharActionShutdown();
    // Forgets a setting put aside by a cinematic that was still running, so a later
    // AvRebuildCharViews doesn't apply it.
    avapi::s_savedShadows = -1;
}

// Advances the agent layer before the views that show it. A step of exactly 0 skips everything,
// including the polling.
void AvUpdateFrame(float dt) {
    if (dt == 0)
        return;
    // Outside a map, or before its context is made, there is no agent layer to advance.
    if (PropContextGetSlot(PROP_SLOT_AGENT)) {
        // The agent layer counts whole milliseconds: 0.0166 s becomes 17, and a step below half a
        // millisecond becomes 0. A negative step also counts as 0, and the upper clamp keeps a
        // huge one within INT32_MAX.
        const long ms = std::lround(double(dt) * 1000.0);
        AgentUpdate(ms > 0 ? uint32_t(std::min<long>(ms, INT32_MAX)) : 0);
    }
    AvCharPollPendingGhosts();
    AvDecalUpdate(dt);
    AvMusicUpdate(dt);
    AvTriggerUpdate(dt);
    ManagerUpdate(dt);
    AvSelectUpdate(dt);
    AvShadowStepTransitions();
}

// Appends this frame's models to the list. The optional first and count describe just the part
// added by the manager: if footprints and ghosts put 3 entries in an empty list and the manager
// adds 5, they are 3 and 5.
void AvCollectModels(float dt, CArray<HANDLE>* out, unsigned* first, unsigned* count) {
    // Bodies still being put together are polled here, once a drawn frame.
    CompositeUpdate();
    // The textures go to the shadows nearest the character the player controls.
    AvShadowUpdateProximity(ManagerGetControlledAgent());
    AvFootprintDraw(out);
    AvGhostUpdateAll(dt, out);
    // Has to be read after the ghosts and right before the manager's models, or the reported range
    // would cover the wrong entries.
    const unsigned start = out->Count();
    const unsigned added = ManagerCollectModels(dt, out);
    if (first)
        *first = start;
    if (count)
        *count = added;
    AvProjectileUpdateAll(dt, out);
    AvStreakUpdateAll(dt, out);
}

void AvLogSaved() {
    LogMsg(LOG_ERROR, "AgentView log saved to disk");
}

// ---- Creating and removing views ----

bool AvCreateNpcView(uint32_t agent, uint32_t classId) {
    // Player number 0 marks a view made for no player; AvGetPlayerId also returns it for an agent
    // without a view.
    return avapi::CreateChar(agent, classId, 0, "AvCreateNpcView");
}

bool AvCreatePlayerView(uint32_t agent, uint32_t classId, uint32_t playerNumber) {
    return avapi::CreateChar(agent, classId, playerNumber, "AvCreatePlayerView");
}

// Removes character views only, but posts the notice in any case, so the interface also hears of
// agents that had no view.
void AvDestroyAgent(uint32_t agent) {
    if (CCharView* view = agent ? avapi::Char(agent) : nullptr)
        ManagerRemoveAgent(view);
    const UiMsgAgentDestroyed notice = {agent};
    SvcPostUiRecord(UI_MSG_AGENT_DESTROYED, notice);
}

// ---- Queries ----

bool AvValidate(uint32_t agent) {
    // Needs both sides: a view in the manager and an agent the agent layer still knows.
    return agent && ManagerFindAgent(agent) && AgentIsValid(agent);
}

uint32_t AvGetViewType(uint32_t agent) {
    const CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr;
    return view ? view->Type() : 0;
}

// True as soon as character data has arrived, even if no view exists.
bool AvIsAgentKnown(uint32_t agent) {
    return agent && (avapi::Char(agent) || AvCharDataIsKnown(agent));
}

bool AvIsPlayer(uint32_t agent) {
    const CCharView* view = agent ? avapi::Char(agent) : nullptr;
    return view && view->IsPlayer();
}

uint32_t AvGetPlayerId(uint32_t agent) {
    const CCharView* view = agent ? avapi::Char(agent) : nullptr;
    return view ? view->m_playerNumber : 0;
}

// Like the other getters with an out parameter, it writes the result on failure too, so the caller
// never reads an unset value.
bool AvGetPosition(Coord3f* out, uint32_t agent) {
    const CAgentView* view = avapi::NeedView(agent, "AvGetPosition");
    *out = view ? view->m_position : Coord3f{0, 0, 0};
    return view != nullptr;
}

bool AvGetMapPosition(Coord2f* out, uint32_t agent) {
    const CAgentView* view = avapi::NeedView(agent, "AvGetMapPosition");
    *out = view ? Coord2f{view->m_position.x, view->m_position.y} : Coord2f{0, 0};
    return view != nullptr;
}

bool AvGetVelocity(Coord3f* out, uint32_t agent) {
    CAgentView* view = avapi::NeedView(agent, "AvGetVelocity");
    *out = view ? view->GetVelocity() : Coord3f{0, 0, 0};
    return view != nullptr;
}

float AvGetHeight(uint32_t agent) {
    const CAgentView* view = avapi::NeedView(agent, "AvGetHeight");
    return view ? view->Height() : 0.0f;
}

// The facing is an angle in radians: 0 gives (1, 0) and a quarter turn gives roughly (0, 1). The
// default for a missing view is also a vector of length 1.
bool AvGetFacingVector(Coord2f* out, uint32_t agent) {
    const CAgentView* view = avapi::NeedView(agent, "AvGetFacingVector");
    *out = view ? Coord2f{std::cos(view->m_facing), std::sin(view->m_facing)} : Coord2f{1, 0};
    return view != nullptr;
}

uint8_t AvGetStatusKind(uint32_t agent) {
    const CCharView* view = avapi::NeedChar(agent, "AvGetStatusKind");
    return view ? view->m_statusKind : 0;
}

bool AvGetNameColor(uint32_t* out, uint32_t agent, uint32_t flag) {
    const CCharView* view = agent ? avapi::Char(agent) : nullptr;
    *out = view ? view->GetNameColour(flag != 0) : 0;
    return view != nullptr;
}

void AvGetStatus(uint32_t agent, AvCharBarStatus* out) {
    avapi::GetBar(agent, AV_CHAR_STAT_HEALTH, out);
}

void AvGetStatusAlt(uint32_t agent, AvCharBarStatus* out) {
    avapi::GetBar(agent, AV_CHAR_STAT_ENERGY, out);
}

// Prefers the level the view currently shows; the character data is used only without a view.
uint8_t AvGetLevel(uint32_t agent) {
    if (const CCharView* view = agent ? avapi::Char(agent) : nullptr)
        return view->m_dataVisible.m_level;
    return AvCharDataGetLevel(agent);
}

void AvGetProfessions(uint32_t agent, uint8_t* primary, uint8_t* secondary) {
    if (const CCharView* view = agent ? avapi::Char(agent) : nullptr) {
        uint8_t p = view->m_dataVisible.m_primary;
        // No primary profession in the shown data: the class record may supply one if its flags
        // allow it. The limit of 0xFF stops a larger value from being cut down to a different
        // profession. The secondary has no such substitute.
        if (p == 0) {
            const CharCliClassRecord* record = CharCliCharacterGetData(view->m_classId);
            if (record && (record->flags & avapi::CLASS_FLAGS_PROFESSION) && record->primary <= 0xFF)
                p = uint8_t(record->primary);
        }
        *primary = p;
        *secondary = view->m_dataVisible.m_secondary;
        return;
    }
    *primary = AvCharDataGetProfession(agent, 0);
    *secondary = AvCharDataGetProfession(agent, 1);
}

// A missing view gets its own value, because 0 is also what CreateChar stores for an allegiance
// out of range.
uint8_t AvGetAllegiance(uint32_t agent) {
    const CCharView* view = agent ? avapi::Char(agent) : nullptr;
    return view ? view->m_allegiance : AV_ALLEGIANCE_NONE;
}

uint32_t AvGetAgentFlags(uint32_t agent) {
    if (const CCharView* view = agent ? avapi::Char(agent) : nullptr)
        return view->m_dataVisible.m_status;
    return AvCharDataGetStatus(agent);
}

uint8_t AvGetCharByte5(uint32_t agent) {
    const CCharView* view = avapi::NeedChar(agent, "AvGetCharByte5");
    return view ? view->m_dataVisible.m_teamColour : 0;
}

// Reads the view's class id, not m_modelClass, so a body changed through AvSetModelClass doesn't
// affect the answer.
bool AvTestCharFlag10(uint32_t agent) {
    const CCharView* view = agent ? avapi::Char(agent) : nullptr;
    if (!view)
        return false;
    const CharCliClassRecord* record = CharCliCharacterGetData(view->m_classId);
    return record && (record->flags & avapi::CLASS_FLAG_HERO);
}

// Returns null without logging, for callers to whom a missing view is normal. The view still
// belongs to the manager.
CCharView* AvGetCharView(uint32_t agent) {
    return agent ? avapi::Char(agent) : nullptr;
}

// Both handles are cleared on failure, so old values in the caller's variables can't be mistaken
// for a preview.
bool AvGetModelAndFrame(uint32_t agent, HANDLE* model, HANDLE* composite) {
    CCharView* view = AvGetCharView(agent);
    if (!view) {
        *model = *composite = nullptr;
        return false;
    }
    AvCharMakePreview(view, model, composite);
    return true;
}

// The weight that MatchFlags also produces isn't needed for a yes or no answer and is dropped.
bool AvMatchAgent(uint32_t agent, uint32_t query) {
    CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr;
    float weight = 0;
    return view && view->MatchFlags(query, &weight);
}

void AvEnumAgents(uint32_t query, CArray<uint32_t>* out) {
    ManagerEnumAgents(query, out);
}

void AvEnumAgentsInRect(const Rect2f& rect, uint32_t query, CArray<uint32_t>* out) {
    ManagerEnumAgentsInRect(rect, query, out);
}

uint32_t AvGetControlledAgent() {
    return ManagerGetControlledAgent();
}

uint32_t AvGetMarker() {
    return ManagerGetFollowedMarker();
}

bool AvIsCinematic() {
    return ManagerTestFlags(AV_MGR_CINEMATIC) != 0;
}

// The address stays the same and its contents change with the next AvSetCameraRay; copy the value
// to keep it.
const Coord3f* AvGetCameraEye() {
    return &avapi::s_camera.eye;
}

const Coord2f* AvGetCameraDirection2d() {
    return &avapi::s_camera.direction2d;
}

// Straight-line distance including height. Before the first camera ray it is measured from the
// origin.
float AvDistanceToCamera(const Coord3f& point) {
    const float dx = point.x - avapi::s_camera.eye.x;
    const float dy = point.y - avapi::s_camera.eye.y;
    const float dz = point.z - avapi::s_camera.eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- Queued actions ----

void AvQueueAction0(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_HIT);
}
void AvQueueAction1(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_HIT_SECOND);
}
void AvQueueAction2(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_ATTACK_STOP);
}
void AvQueueAction3(uint32_t agent, uint32_t target, uint32_t alternative) {
    // w2 is the trail kind, which the attack fills in.
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_ATTACK, target, 0, alternative);
}
void AvQueueAction5(uint32_t agent, uint32_t sequence, uint32_t variant, uint32_t flags) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_EMOTE, sequence, variant, flags);
}
void AvQueueAction6(uint32_t agent, uint32_t value, uint32_t ghost) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_GESTURE, value, ghost);
}
void AvQueueAction7(uint32_t agent, uint32_t sequence, uint32_t level) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SEQUENCE_GHOST_A, sequence, level);
}
void AvQueueAction8(uint32_t agent, uint32_t sequence, uint32_t level) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SEQUENCE_GHOST_B, sequence, level);
}
// Asks NeedChar first so that a lost equip is logged; Queue alone would drop it silently.
void AvQueueAction9(uint32_t agent, uint32_t slot, uint32_t item) {
    if (avapi::NeedChar(agent, "AvQueueAction9"))
        avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_EQUIP, slot, item);
}
// The words go out in a different order from the parameters: projectile, flight time, effect, x,
// y, plane. The three floats are sent as bit patterns.
void AvQueueAction11(uint32_t agent, float x, float y, uint32_t plane, float flightTime,
                     uint32_t effect, uint32_t projectile) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_LAUNCH_PROJECTILE, projectile,
                 avapi::Bits(flightTime), effect, avapi::Bits(x), avapi::Bits(y), plane);
}
void AvQueueAction12(uint32_t agent, uint32_t projectile, uint32_t value) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_PROJECTILE_IMPACT, projectile, value);
}
void AvQueueAction13(uint32_t agent, uint32_t value) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_PICK_UP, value);
}
void AvQueueAction15(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_REFRESH_LOOK);
}
void AvQueueAction17(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SKILL_HIT);
}
void AvQueueAction18(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SKILL_HIT_SECOND);
}
void AvQueueAction19(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SKILL_STOP);
}
// The skill goes in the third word, with the second left at 0 as in AvQueueAction3.
// AvQueueAction25 puts it in the second word, so the two layouts aren't interchangeable.
void AvQueueAction21(uint32_t agent, uint32_t target, uint32_t skill) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SKILL_ATTACK, target, 0, skill);
}
void AvQueueAction22(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SKILL_RESULT);
}
void AvQueueAction23(uint32_t agent) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SKILL_INTERRUPT);
}
// The time is sent as the float's bits, not as whole seconds.
void AvQueueAction24(uint32_t agent, float seconds) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SET_CAST_TIME, avapi::Bits(seconds));
}
void AvQueueAction25(uint32_t agent, uint32_t target, uint32_t skill) {
    avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_SKILL_ACTIVATE, target, skill);
}
void AvQueueAction27(uint32_t agent, uint32_t slot) {
    if (avapi::NeedChar(agent, "AvQueueAction27"))
        avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_UNEQUIP, slot);
}

// Unequipping clears both slots whatever they hold; otherwise the items the character service
// reports now are queued again.
void AvQueueAction9Or27(uint32_t agent, bool unequip) {
    if (!agent || !avapi::Char(agent))
        return;
    if (unequip) {
        for (uint32_t slot = 0; slot < avapi::EQUIP_SLOTS; ++slot)
            avapi::Queue(agent, IAgentView::AV_CHAR_ACTION_UNEQUIP, slot);
        return;
    }
    avapi::EquipFromService(agent);
}

void AvRunDeferred(void (*callback)()) {
    AvCharRunDeferred(callback);
}

// The agent only decides whether the mark is set at all; its id isn't passed on.
void AvSetNextAttackHeavy(uint32_t agent) {
    if (agent && avapi::Char(agent))
        AvCharSetNextAttackHeavy();
}

// ---- Character view commands ----

bool AvSetTrackedValue(uint32_t agent, float opacity, uint32_t milliseconds) {
    CCharView* view = agent ? avapi::Char(agent) : nullptr;
    if (!view)
        return false;
    view->SetOpacity(opacity, milliseconds);
    return true;
}

// Switches the team colour, not the visibility of the character; opacity goes through
// AvSetTrackedValue.
void AvSetVisible(uint32_t agent, bool shown) {
    if (CCharView* view = agent ? avapi::Char(agent) : nullptr)
        view->SetTeamColourShown(shown);
}

bool AvSetModelClass(uint32_t agent, uint32_t classId) {
    CCharView* view = avapi::NeedChar(agent, "AvSetModelClass");
    if (!view)
        return false;
    // Tested before anything is stored, so a refused class leaves both the body and m_modelClass
    // as they were.
    if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE) {
        LogMsg(LOG_ERROR, "AvSetModelClass: class %#x of agent %u is no NPC class, the body is kept",
               unsigned(classId), unsigned(agent));
        return false;
    }
    // Set before the rebuild, which receives only the view. m_classId is left alone, so queries
    // about the class still see the original.
    view->m_modelClass = classId;
    AvChar().rebuildBody(view);
    return true;
}

bool AvRefreshComposite(uint32_t agent) {
    CCharView* view = avapi::NeedChar(agent, "AvRefreshComposite");
    if (!view)
        return false;
    // Drops a body class set by AvSetModelClass. AvUpdateComposite rebuilds too, but keeps that
    // class.
    view->m_modelClass = 0;
    AvChar().rebuildBody(view);
    return true;
}

// The character service changes an agent's look before and after its view exists; without a
// view there is nothing to show.
bool AvUpdateComposite(uint32_t agent) {
    CCharView* view = AvGetCharView(agent);
    if (!view)
        return false;
    AvChar().rebuildBody(view);
    return true;
}

// ---- Camera, control and modes ----

void AvSetCameraRay(const Coord3f& eye, const Coord3f& target) {
    // Stores the ray and derives both directions from it. From (0, 0, 0) to (3, 0, 4) the length
    // is 5, so direction is (0.6, 0, 0.8), while direction2d is (1, 0). A ray straight down has no
    // x or y part and leaves direction2d at zeros.
    avapi::s_camera.eye = eye;
    avapi::s_camera.target = target;
    const Coord3f d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float r = avapi::RecipLength(d.x * d.x + d.y * d.y + d.z * d.z);
    avapi::s_camera.direction = {d.x * r, d.y * r, d.z * r};
    const float r2 = avapi::RecipLength(d.x * d.x + d.y * d.y);
    avapi::s_camera.direction2d = {d.x * r2, d.y * r2};
}

// The manager is updated before the message is posted, so a listener that calls
// AvGetControlledAgent isn't answered with the previous agent.
void AvSetControlledAgent(uint32_t agent) {
    ManagerSetControlledAgent(agent);
    avapi::Post(UI_MSG_AGENT_CONTROLLED, {agent});
}

bool AvPlaceMarker(uint32_t marker) {
    if (!ManagerFollowMarker(marker))
        return false;
    CharCliMarker record = {};
    if (!CharCliMarkerGet(marker, &record)) {
        LogMsg(LOG_ERROR, "AvPlaceMarker: marker %u went away", unsigned(marker));
        return false;
    }
    // The words are the marker id, the x and y of its point as float bits, its kind and its value,
    // in that order.
    avapi::Post(UI_MSG_AGENT_MARKER, {marker, avapi::Bits(record.point.x), avapi::Bits(record.point.y),
                               record.kind, record.value});
    return true;
}

// The numbering doesn't follow the manager's letters: this one sets mask A, and AvSetHighlightMode
// sets mask B.
void AvSetHighlightMode2(uint32_t mask) {
    ManagerSetHighlightA(mask);
}

void AvSetHighlightMode(uint32_t mask) {
    ManagerSetHighlightB(mask);
}

void AvSuspendViews() {
    ManagerSuspend();
}

void AvResumeViews() {
    ManagerResume();
}

void AvEnterCinematic() {
    ManagerSetFlags(AV_MGR_CINEMATIC);
    ManagerSuspend();
    // Read before the next line replaces it, so that AvRebuildCharViews can put it back. Each call
    // needs to be followed by that function before the next one.
    avapi::s_savedShadows = AvShadowGetQuality();
    AvShadowSetQuality(avapi::CINEMATIC_SHADOWS);
}

// Ends cinematic mode: resumes the views, takes the characters out of their scripted state, queues
// their equipment from the character service and restores the shadows.
void AvRebuildCharViews() {
    ManagerClearFlags(AV_MGR_CINEMATIC);
    ManagerResume();
    CArray<uint32_t> agents;
    ManagerEnumAgents(IAgentView::AV_VIEW_TYPE_CHAR, &agents);
    for (unsigned i = 0; i < agents.Count(); ++i) {
        // The ids were collected beforehand and each is looked up again, so one whose view is no
        // longer found is skipped.
        if (CCharView* view = avapi::Char(agents[i])) {
            AvCharEndScripted(view);
            avapi::EquipFromService(agents[i]);
        }
    }
    // A saved value of 0 is a setting like the others; only the negative mark means nothing was
    // put aside, and then the shadows stay as they are.
    if (avapi::s_savedShadows >= 0)
        AvShadowSetQuality(avapi::s_savedShadows);
    avapi::s_savedShadows = -1;
}

void AvSetDebugAgent(uint32_t agent) {
    ManagerSetDebugAgent(agent);
}

// With DEBUG_FLAGS at 0 the answer is false for any bits.
bool AvTestDebugFlags(uint32_t bits) {
    return (avapi::DEBUG_FLAGS & bits) != 0;
}

// Limits above 255 are clamped before the conversion to a byte; 256 would otherwise wrap to 0.
void AvSetOpacityLimit(uint32_t agent, uint32_t limit) {
    if (CAgentView* view = avapi::NeedView(agent, "AvSetOpacityLimit"))
        view->SetOpacityLimit(uint8_t(limit < 255 ? limit : 255));
}

void AvSetNpcMarker(uint32_t agent, uint32_t marker) {
    if (CCharView* view = avapi::NeedChar(agent, "AvSetNpcMarker"))
        AvCharSetNpcMarker(view, marker);
}

void AvClearLinks(uint32_t agent) {
    if (CCharView* view = avapi::NeedChar(agent, "AvClearLinks"))
        AvCharClearNpcMarker(view);
}

// Has the same effect as AvSetNpcMarker; only the name in the log differs.
void AvSetCharDataValue(uint32_t agent, uint32_t value) {
    if (CCharView* view = avapi::NeedChar(agent, "AvSetCharDataValue"))
        AvCharSetNpcMarker(view, value);
}

// Works for a view of any type and ignores a missing one without logging.
void AvMarkViewChanged(uint32_t agent) {
    if (CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr)
        ManagerRefreshHighlight(view);
}

void AvStartGlow(uint32_t agent, uint32_t glow) {
    if (CCharView* view = avapi::NeedChar(agent, "AvStartGlow"))
        AvCharStartGlow(view, glow);
}

void AvTransform(uint32_t agent, uint32_t classId) {
    if (CCharView* view = avapi::NeedChar(agent, "AvTransform"))
        AvCharTransform(view, classId);
}

void AvEndTransform(uint32_t agent) {
    if (CCharView* view = avapi::NeedChar(agent, "AvEndTransform"))
        AvCharEndTransform(view);
}

// Rebuilds the whole body at once instead of queuing equip actions.
void AvReapplyEquipment(uint32_t agent) {
    if (CCharView* view = avapi::NeedChar(agent, "AvReapplyEquipment"))
        AvCharRebuildBody(view);
}

void AvUpdatePartyMembership(uint32_t agent) {
    if (CCharView* view = agent ? avapi::Char(agent) : nullptr)
        view->UpdatePartyMark();
}

// Refreshes the mark of each character view; ids whose view can't be found are passed over.
void AvUpdateAllPartyMembership() {
    CArray<uint32_t> agents;
    ManagerEnumAgents(IAgentView::AV_VIEW_TYPE_CHAR, &agents);
    for (unsigned i = 0; i < agents.Count(); ++i)
        if (CCharView* view = avapi::Char(agents[i]))
            view->UpdatePartyMark();
}

// An unknown preference is logged and answered with AV_PREF_NONE, so callers should check for that
// value before using the result.
uint32_t AvPrefGet(uint32_t pref) {
    if (pref == AV_PREF_SHADOW_QUALITY)
        return uint32_t(AvShadowGetQuality());
    LogMsg(LOG_ERROR, "Agent views: preference %u does not exist", unsigned(pref));
    return AV_PREF_NONE;
}

void AvPrefSet(uint32_t pref, uint32_t value) {
    // An unknown preference is logged and changes nothing. For the known one, a value beyond
    // INT32_MAX is passed on as -1, so it ends up among the refused values instead of depending on
    // the conversion.
    if (pref != AV_PREF_SHADOW_QUALITY) {
        LogMsg(LOG_ERROR, "Agent views: preference %u does not exist", unsigned(pref));
        return;
    }
    // Out-of-range values are refused (logged) by the shadows themselves.
    AvShadowSetQuality(value <= uint32_t(INT32_MAX) ? int32_t(value) : -1);
}
