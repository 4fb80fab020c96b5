// The agent views' entry points: how the game services, the UI and the game screen start and
// stop the views, create and remove them, ask about agents, queue actions on characters and set
// the camera ray. Each looks the agent's view up in the view manager and forwards to it. Agent
// ids come from the server: a call for an agent without the view it needs returns the neutral
// answer (or drops the command) and logs, it never stops the program.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "agentview/avchardata.h"

#include <cstdint>

namespace IAgentView {
class CCharView;
}

// What the entry points ask of the selection, which is not part of the views. The record
// installed by default is the selection's own; tests put theirs in its place.
// Only tests install their own. The default is `NULL_PROCS` in `avapi.cpp`.
struct AvApiProcs {
    void (*selectOnViewCreated)(uint32_t agent);
};
// Null puts the default record back.
void AvApiInstall(const AvApiProcs* procs);

constexpr uint32_t UI_MSG_AGENT_DESTROYED = 0x10000008; // p1 = UiMsgAgentDestroyed*
constexpr uint32_t UI_MSG_AGENT_CONTROLLED = 0x10000022;
constexpr uint32_t UI_MSG_AGENT_MARKER = 0x1000006f;
constexpr uint8_t AV_ALLEGIANCE_NONE = 7;
// The words of UI_MSG_AGENT_DESTROYED, as the agent views post them and every window reads them.
struct UiMsgAgentDestroyed {
    uintptr_t agent;
};

// The words of UI_MSG_AGENT_FLOAT_TEXT; the game screen makes the agent's floating text of them.
struct UiMsgAgentFloatText {
    uintptr_t agent = 0;
    uintptr_t kind = 0;
    const char16_t* text = nullptr; // coded
    uintptr_t colour = 0;
    uintptr_t style = 0; // the text style
    uintptr_t fast = 0;  // nonzero: the text rises at the faster pace
};
static_assert(sizeof(UiMsgAgentFloatText) == 6 * sizeof(uintptr_t));

// The words of UI_MSG_AGENT_FLOAT_ICON: a signed number over the agent, with a skill's icon
// drawn beside it or its name as a label under it.
struct UiMsgAgentFloatNumber {
    uintptr_t agent = 0;
    uintptr_t kind = 0;
    const char16_t* label = nullptr; // coded; the skill's name
    uintptr_t reserved3 = 0;
    uintptr_t labelStyle = 0;
    uintptr_t reserved5 = 0;
    uintptr_t icon = 0;     // the skill; 0: none
    uintptr_t iconMode = 0; // 1 draw the icon, 2 the label
    uintptr_t source = 0;   // the agent it came from
    uintptr_t value = 0;    // a signed 32-bit value
};
static_assert(sizeof(UiMsgAgentFloatNumber) == 10 * sizeof(uintptr_t));

// The words of UI_MSG_AGENT_FLOAT_MODEL: a text drawn as a model that grows and fades.
struct UiMsgAgentFloatModel {
    uintptr_t agent = 0;
    uintptr_t kind = 0;
    const char16_t* text = nullptr; // coded
    uintptr_t colour = 0;
    uintptr_t style = 0; // the text style
    uintptr_t reserved[5] = {};
};
static_assert(sizeof(UiMsgAgentFloatModel) == 10 * sizeof(uintptr_t));

// The words of UI_MSG_AGENT_FLAG_SET and UI_MSG_AGENT_FLAG_CLEARED: the agent's name plate, which
// the game screen makes or brings up to date.
struct UiMsgAgentPlate {
    uintptr_t agent = 0;
    uintptr_t background = 0;
    uintptr_t clickable = 0;
    const char16_t* name = nullptr; // coded
    uintptr_t layer = 0;            // signed, in the low 32 bits
    uintptr_t colour = 0;           // 0xAARRGGBB; no alpha: the text's own
    uintptr_t style = 0;            // the name's text style
    uintptr_t setting = 0;          // the name's effects
    const char16_t* desc = nullptr; // coded; null or empty: none
    uintptr_t descColour = 0;
    uintptr_t descStyle = 0;
};
static_assert(sizeof(UiMsgAgentPlate) == 11 * sizeof(uintptr_t));

enum : uint32_t {
    AV_PREF_SHADOW_QUALITY = 0,
    // The answer for a preference that does not exist.
    AV_PREF_NONE = 0xFFFFFFFFu,
};

// ---- Start, stop and frame ----

void AvInitArt();
void AvFreeResources();
void AvUpdateFrame(float dt);
// Appends the frame's models (footprints, ghosts, the views', projectiles, streaks); *first and
// *count tell which entries are the views' models. The handles stay valid until the next call.
void AvCollectModels(float dt, CArray<HANDLE>* out, unsigned* first, unsigned* count);
void AvLogSaved();

// ---- Creating and removing views ----

// False (nothing made) when the views are not started, the id is 0 or out of range, or the
// agent already has a view.
bool AvCreateNpcView(uint32_t agent, uint32_t classId);
bool AvCreatePlayerView(uint32_t agent, uint32_t classId, uint32_t playerNumber);
void AvDestroyAgent(uint32_t agent);

// ---- Queries ----

bool AvValidate(uint32_t agent);
uint32_t AvGetViewType(uint32_t agent);
bool AvIsAgentKnown(uint32_t agent);
bool AvIsPlayer(uint32_t agent);
uint32_t AvGetPlayerId(uint32_t agent);
// False (the out values zeroed) without a view.
bool AvGetPosition(Coord3f* out, uint32_t agent);
bool AvGetMapPosition(Coord2f* out, uint32_t agent);
// The view's movement {x speed, y speed, height above the ground / 0.1}: zeros while it stands
// on the ground. False (zeros, logged) without a view.
bool AvGetVelocity(Coord3f* out, uint32_t agent);
float AvGetHeight(uint32_t agent);
// The unit vector (cos, sin) of the view's heading; false (and (1, 0)) without a view.
bool AvGetFacingVector(Coord2f* out, uint32_t agent);
uint8_t AvGetStatusKind(uint32_t agent);
// The character view's name colour (0xAARRGGBB; the secondary variant when flag is set); false
// and 0 for an agent without a character view, which callers drawing every frame meet often.
bool AvGetNameColor(uint32_t* out, uint32_t agent, uint32_t flag);
void AvGetStatus(uint32_t agent, AvCharBarStatus* out);
void AvGetStatusAlt(uint32_t agent, AvCharBarStatus* out);
uint8_t AvGetLevel(uint32_t agent);
void AvGetProfessions(uint32_t agent, uint8_t* primary, uint8_t* secondary);
uint8_t AvGetAllegiance(uint32_t agent);
uint32_t AvGetAgentFlags(uint32_t agent);
uint8_t AvGetCharByte5(uint32_t agent);
bool AvTestCharFlag10(uint32_t agent);
IAgentView::CCharView* AvGetCharView(uint32_t agent);
// A new copy of the character's body at the origin, for the UI's portraits and previews: its
// model and composite, which the caller closes. False, both null, without a character view.
bool AvGetModelAndFrame(uint32_t agent, HANDLE* model, HANDLE* composite);
bool AvMatchAgent(uint32_t agent, uint32_t query);
void AvEnumAgents(uint32_t query, CArray<uint32_t>* out);
void AvEnumAgentsInRect(const Rect2f& rect, uint32_t query, CArray<uint32_t>* out);
uint32_t AvGetControlledAgent();
uint32_t AvGetMarker();
bool AvIsCinematic();
const Coord3f* AvGetCameraEye();
const Coord2f* AvGetCameraDirection2d();
float AvDistanceToCamera(const Coord3f& point);

// ---- Queued actions (dropped without a character view) ----

void AvQueueAction0(uint32_t agent);
void AvQueueAction1(uint32_t agent);
void AvQueueAction2(uint32_t agent);
void AvQueueAction3(uint32_t agent, uint32_t target, uint32_t alternative);
void AvQueueAction5(uint32_t agent, uint32_t sequence, uint32_t variant, uint32_t flags);
void AvQueueAction6(uint32_t agent, uint32_t value, uint32_t ghost);
void AvQueueAction7(uint32_t agent, uint32_t sequence, uint32_t level);
void AvQueueAction8(uint32_t agent, uint32_t sequence, uint32_t level);
void AvQueueAction9(uint32_t agent, uint32_t slot, uint32_t item);
void AvQueueAction11(uint32_t agent, float x, float y, uint32_t plane, float flightTime,
                     uint32_t effect, uint32_t projectile);
void AvQueueAction12(uint32_t agent, uint32_t projectile, uint32_t value);
void AvQueueAction13(uint32_t agent, uint32_t value);
void AvQueueAction15(uint32_t agent);
void AvQueueAction17(uint32_t agent);
void AvQueueAction18(uint32_t agent);
void AvQueueAction19(uint32_t agent);
void AvQueueAction21(uint32_t agent, uint32_t target, uint32_t skill);
void AvQueueAction22(uint32_t agent);
void AvQueueAction23(uint32_t agent);
void AvQueueAction24(uint32_t agent, float seconds);
void AvQueueAction25(uint32_t agent, uint32_t target, uint32_t skill);
void AvQueueAction27(uint32_t agent, uint32_t slot);
void AvQueueAction9Or27(uint32_t agent, bool unequip);
void AvRunDeferred(void (*callback)());
void AvSetNextAttackHeavy(uint32_t agent);

// ---- Character view commands ----

// Returns false without a view.
bool AvSetTrackedValue(uint32_t agent, float opacity, uint32_t milliseconds);
void AvSetVisible(uint32_t agent, bool shown);
// The body built again: with the model of an NPC class (refused for a class that is no NPC
// class), with the agent's own look again, or with the character service's
// current composite parts. False (the first two logged) without a character view.
bool AvSetModelClass(uint32_t agent, uint32_t classId);
bool AvRefreshComposite(uint32_t agent);
bool AvUpdateComposite(uint32_t agent);

// ---- Camera, control and modes ----

void AvSetCameraRay(const Coord3f& eye, const Coord3f& target);
void AvSetControlledAgent(uint32_t agent);
// False (nothing posted) when the marker does not exist.
bool AvPlaceMarker(uint32_t marker);
void AvSetHighlightMode2(uint32_t mask);
void AvSetHighlightMode(uint32_t mask);
void AvSuspendViews();
void AvResumeViews();
void AvEnterCinematic();
void AvRebuildCharViews();
void AvSetDebugAgent(uint32_t agent);
// True when any of the bits is set in the views' debug flags. No switch of this client sets
// one, so the answer is false.
bool AvTestDebugFlags(uint32_t bits);
void AvSetOpacityLimit(uint32_t agent, uint32_t limit);
// The character's NPC marker model, replacing another; AvClearLinks removes it.
void AvSetNpcMarker(uint32_t agent, uint32_t marker);
void AvClearLinks(uint32_t agent);
// The character's data value: the NPC marker it shows.
void AvSetCharDataValue(uint32_t agent, uint32_t value);
// The highlight marks of the agent's view follow what changed in its data.
void AvMarkViewChanged(uint32_t agent);
// A glow of the constant glow table on the character's model.
void AvStartGlow(uint32_t agent, uint32_t glow);
// The character takes the form of a monster class until AvEndTransform.
void AvTransform(uint32_t agent, uint32_t classId);
void AvEndTransform(uint32_t agent);
// The body built again with the items of its slots, and the appearance-change animation.
void AvReapplyEquipment(uint32_t agent);
// The party-member mark of one character view, or of every one, after the party changed.
void AvUpdatePartyMembership(uint32_t agent);
void AvUpdateAllPartyMembership();
// AV_PREF_NONE (logged) for a preference that does not exist.
uint32_t AvPrefGet(uint32_t pref);
void AvPrefSet(uint32_t pref, uint32_t value);
