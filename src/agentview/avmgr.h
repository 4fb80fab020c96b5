// The view manager: owns every agent view of the current map in one table indexed by agent id,
// updates them each frame, keeps them in a spatial index so that only views near the camera
// animate and draw, remembers whom the player controls, and carries the switches every view
// consults (suspension, cinematic mode, the two highlight queries, the alert counter). It lives
// while the game screen does and runs on the interactive context only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "agentview/avview.h"

#include <cstdint>

// What the manager and the views ask of the selection, the character views, the item views,
// the camera and the map's visibility grid. The record installed by default calls them all
// directly: the eye is the one the last AvSetCameraRay stored, the grid the current map's (no
// cell is seen without a map).
// Only tests install their own. The default is `NULL_PROCS` in `avmgr.cpp`.
struct AvMgrProcs {
    void (*selectRemoveAgent)(uint32_t agent, bool isChar);
    // true: save and clear the targets; false: restore them.
    void (*selectSuspend)(bool suspend);
    // A selection ring of the radius and kind; null when none is made.
    HANDLE (*selectArtCreate)(float radius, uint32_t kind);
    bool (*charIsCongested)();
    void (*charFlushAgentless)();
    void (*charPreDraw)(float dt);
    // Back to the back buffer after the characters' pass, which may draw into textures.
    void (*resetRenderTarget)();
    void (*charSetControlled)(IAgentView::CAgentView* view, bool controlled);
    // Recomputes the not-for-me flag of every item view.
    void (*itemRefreshNotForMe)();
    void (*itemCollectMannequins)(const Coord3f& eye, float dt, CArray<HANDLE>* models);
    // The camera's eye; false when no camera has been placed.
    bool (*cameraEye)(Coord3f* eye);
    // One bit of the visibility grid around the eye's chunk: type 0 (block seen, the first
    // range) or 1 (water seen on it, the second range) at the level; false outside the grid.
    bool (*visBit)(uint32_t visType, uint32_t level, uint32_t column, uint32_t row);
};
// Null puts the default record back.
void AvMgrInstall(const AvMgrProcs* procs);
const AvMgrProcs& AvMgr();

constexpr uint32_t AV_MGR_CINEMATIC = 0x1;
constexpr uint32_t AV_MGR_SPECTATING = 0x4;
constexpr uint32_t AV_MGR_CELL_TILES = 8;
constexpr float AV_MGR_VIEW_RANGE = 5000.0f;

void ManagerCreate();
void ManagerDestroy();
bool ManagerIsCreated();
// Registers a newly made view; false (the view is not taken) when its agent already has one,
// the manager does not exist or the id is beyond the agent layer's range.
bool ManagerAddAgent(IAgentView::CAgentView* view);
// Unregisters and destroys the view.
void ManagerRemoveAgent(IAgentView::CAgentView* view);
IAgentView::CAgentView* ManagerFindAgent(uint32_t agent);
IAgentView::CAgentView* ManagerFindCharAgent(uint32_t agent);
IAgentView::CAgentView* ManagerFindGadgetAgent(uint32_t agent);
IAgentView::CAgentView* ManagerFindItemAgent(uint32_t agent);
uint32_t ManagerGetTableCount();
void ManagerUpdate(float dt);
unsigned ManagerCollectModels(float dt, CArray<HANDLE>* out);
void ManagerEnumAgents(uint32_t query, CArray<uint32_t>* out);
void ManagerEnumAgentsInRect(const Rect2f& rect, uint32_t query, CArray<uint32_t>* out);
void ManagerSetControlledAgent(uint32_t agent);
// False (nothing changes) when the marker does not exist.
bool ManagerFollowMarker(uint32_t marker);
uint32_t ManagerGetControlledAgent();
uint32_t ManagerGetFollowedMarker();
const Coord3f* ManagerGetReferencePoint();
void ManagerSetReferencePoint(const Coord3f& point);
void ManagerSuspend();
void ManagerResume();
bool ManagerIsActive();
void ManagerSetFlags(uint32_t mask);
void ManagerClearFlags(uint32_t mask);
uint32_t ManagerTestFlags(uint32_t mask);
bool ManagerIsSpectating();
void ManagerSetHighlightA(uint32_t mask);
void ManagerSetHighlightB(uint32_t mask);
void ManagerRefreshHighlight(IAgentView::CAgentView* view);
void ManagerAlertAdd();
// A release without a matching add is logged and ignored.
void ManagerAlertRelease();
bool ManagerIsAlert();
void ManagerDeferClose(HANDLE handle);
void ManagerSetDebugAgent(uint32_t agent);
uint32_t ManagerGetDebugAgent();
// The views that carry the cursor-near flag.
void ManagerAddCursorNear(IAgentView::CAgentView* view);
// What picking reads of the manager's frame: the cursor-near list it rebuilds, this frame's
// model handles that the views' draw ranges index, and the stamp of the views in range.
CArray<IAgentView::CAgentView*>* ManagerCursorNearList();
const CArray<HANDLE>& ManagerFrameModels();
uint32_t ManagerRangeStamp();

// Distance from the camera's eye; +infinity without a camera.
float AvViewDistanceToCamera(const Coord3f& point);
