// The selection: which agent the mouse is over (hover), which one the player targeted (manual),
// which one the client suggests by itself from what the camera faces (automatic), and a manual
// target to take back when its view returns (pending). It marks the views of these agents,
// tells the windows when the target changes, makes the ground rings under selected agents and
// shows the ground target cursor. Interactive context only.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "map/mappoint.h"

#include <cstdint>

using HMapOverlay = HANDLE;

// p1 = UiMsgAgentTargetChanged*
constexpr uint32_t UI_MSG_AGENT_TARGET_CHANGED = 0x10000020;
// The words of UI_MSG_AGENT_TARGET_CHANGED, as the selection posts them and every window reads
// them.
struct UiMsgAgentTargetChanged {
    uintptr_t shown; // the manual target, else the automatic one
    uintptr_t shownChanged;
    uintptr_t automatic;
    uintptr_t automaticChanged;
    uintptr_t manual;
    uintptr_t manualChanged;
};

// Selection ring kinds.
enum : uint32_t {
    SELECT_ART_DASHED = 0,
    SELECT_ART_DOUBLE = 1,
    SELECT_ART_SINGLE = 2,
    SELECT_ART = 3,
};

constexpr uint32_t AV_SELECT_RING_FILE = 9089;
constexpr uint32_t AV_SELECT_DASHED_FILE = 9091;
constexpr uint32_t AV_SELECT_CURSOR_FILE = 9097;
// View queries of the two ways of choosing the automatic target.
constexpr uint32_t AV_SELECT_QUERY_NEAREST = 0x0301FE80;
constexpr uint32_t AV_SELECT_QUERY_SCORED = 0x0001F808;
// How long a new automatic target is favoured by the scoring.
constexpr float AV_SELECT_HOLD_TIME = 0.2f;


// The ghosts the target cursor is made of. The default record is the agent views' own ghosts;
// tests put theirs in its place.
// Only tests install their own. The default is `NULL_GHOSTS` in `avselect.cpp`.
struct AvSelectGhostProcs {
    // A ghost of the model file with no agent, living as long as its sequence; null when none.
    void* (*createAtPoint)(uint32_t modelFile, const Coord3f& position, uint32_t ghostFlags);
    // Called when the ghost's destruction starts.
    void (*setEndCallback)(void* ghost, void (*onEnd)(void* ghost));
    void (*destroy)(void* ghost);
};
// Null puts the default record back.
void AvSelectGhostInstall(const AvSelectGhostProcs* procs);

void AvSelectInit();
void AvSelectFreeArt();
// Per-frame tick: the automatic target is chosen again every second frame.
void AvSelectUpdate(float dt);
void AvSelectUpdateAutoTarget();
uint32_t AvSelectFindBestTarget();
// 0 for none. An id without a view is logged and the call does nothing.
void AvSelectSetTargets(uint32_t manualAgentId, uint32_t autoAgentId);
void AvSelectSetTarget(uint32_t agent);
void AvSelectSetHover(uint32_t agent);
// A view goes away (keepPending: a manual target comes back with a new view of the agent).
void AvSelectRemoveAgent(uint32_t agent, bool keepPending);
void AvSelectOnViewCreated(uint32_t agent);
// A view was rebuilt or its display changed: the marks are applied again.
void AvSelectRefreshAgent(uint32_t agent);
void AvSelectSuspend(bool suspend);
// A ring of the size and kind; null when the kind is unknown or its texture is not loaded.
HMapOverlay AvSelectArtCreate(float size, uint32_t art);
void AvSelectShowTargetCursor(const AgentPoint& point);
void AvSelectOnTargetCursorEnd(void* ghost);
// The cursor ghost; null when none.
void* AvSelectGetTargetCursor();

// Entry points.
void AvSelectSetScoredMode(uint32_t enabled);
void AvSelectSetNearestMode(uint32_t enabled);
// The manual target, else the automatic one.
uint32_t AvSelectGetTarget();
uint32_t AvSelectGetAutoTarget();
uint32_t AvSelectGetManualTarget();
uint32_t AvSelectGetHover();
void AvSetTarget(uint32_t agent);
void AvSetHover(uint32_t agent);
// Forgets the cycle, clears the manual target and the hover.
void AvSelectClearAll();
// The cycling steps make the agent they find, or none, the manual target and return it.
uint32_t AvSelectCycleFirst(uint32_t query);
uint32_t AvSelectCycleNext(uint32_t query);
uint32_t AvSelectCyclePrev(uint32_t query);
uint32_t AvSelectCycleRight(uint32_t query);
uint32_t AvSelectCycleLeft(uint32_t query);
