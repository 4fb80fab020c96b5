// Camera controllers: each frame one of them decides what the camera looks at and how the rig
// moves. It reads the followed agent, the character's facing and goal, two skill effects and
// the player's input, sets the rig's goals and limits and runs its solver.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "ui/game/camera/gmcamstate.h"

#include <cstdint>

// Controller kinds, as the camera's mode table names them.
enum : uint32_t {
    GMCAM_KIND_FOLLOW = 0,
    GMCAM_KIND_CINEMATIC = 1,
    GMCAM_KIND_ORBIT = 2,
    GMCAM_KIND_FREE = 3,
    GMCAM_KIND_SWING = 4,
    GMCAM_KIND_WALK = 5,
    GMCAM_KIND_FACING = 6,
    GMCAM_KIND_OBSERVE = 7,
    GMCAM_KIND_OBSERVE_AUTO = 8,
    GMCAM_KIND_PAIR = 9,
    GMCAM_KINDS = 10,
};

// Look input flags.
enum : uint32_t {
    GMCAM_LOOK_DRAG_ZOOM = 0x2,
    GMCAM_LOOK_ROTATE = 0x4,
};

// Held keys of the free camera.
enum : uint32_t {
    GMCAM_FREE_FORWARD = 0x1,
    GMCAM_FREE_BACK = 0x2,
    GMCAM_FREE_LEFT = 0x4,
    GMCAM_FREE_RIGHT = 0x8,
    GMCAM_FREE_UP = 0x10,
    GMCAM_FREE_DOWN = 0x20,
    GMCAM_FREE_PRINT = 0x40,
    GMCAM_FREE_TURN_LEFT = 0x80,
    GMCAM_FREE_TURN_RIGHT = 0x100,
    GMCAM_FREE_PITCH_UP = 0x200,
    GMCAM_FREE_PITCH_DOWN = 0x400,
};

constexpr uint32_t GMCAM_SKILL_AHEAD = 2504;
constexpr uint32_t GMCAM_SKILL_RAISED = 3401;

// The controllers' settings and the input they share with the camera object.
struct GmCamCtlStatics {
    float aheadMinDist = 400, aheadMaxDist = 550;
    float aheadHeight = -180;
    float aheadDistance = 150;
    float raisedHeight = -80;
    float pairRotation = -0.20071286f;
    float pairMinDist = 600, pairMaxDist = 800;
    float freeFov = GMCAM_DEFAULT_FOV;
    float freeSpeedScale = 1;
    int32_t firstPerson = 0;
    float zoomOutSteps = 0;
    float lookSensitivity = 1;
    uint32_t freeKeys = 0;
};
GmCamCtlStatics& GmCamCtl();
// Back to the values above (for tests and the camera's start).
void GmCamCtlResetStatics();

class CGmCamController {
  public:
    virtual ~CGmCamController() = default;
    // One frame; false when the controller cannot run (no valid agent): the rig is unchanged.
    virtual bool Update(CGmCamState* state, float dt, uint32_t agent) = 0;
    virtual void OnBuffAdded(uint32_t) {}
    virtual void OnDetach(CGmCamState*) {}
    virtual void OnLook(CGmCamState* state, uint32_t flags, const Coord2f& delta);
    virtual void OnZoom(CGmCamState* state, float steps);
    virtual void OnBuffRemoved(uint32_t) {}
};

// Builds a controller of a kind for the followed agent, the agent it should face (0 none) and
// the map marker the observer looks at without an agent; null for an unknown kind.
CGmCamController* GmCamCreateController(uint32_t kind, CGmCamState* state, uint32_t agent,
                                        uint32_t lookAtAgent, uint32_t marker);

void GmCamStandardLook(CGmCamState* state, uint32_t flags, const Coord2f& delta);
void GmCamStandardZoom(CGmCamState* state, float steps);
// Turns the yaw goal from the agent toward the look-at agent; false when either is 0.
bool GmCamFaceLookAt(CGmCamState* state, uint32_t agent, uint32_t lookAt, float* tension);
bool GmCamSwingHeld(const CGmCamState& state);

// What the controllers ask of the agent views, the character, the cinematic, the preferences
// and the camera object.
// Only tests install their own. The default, `s_defaults` in `gmcamctl.cpp`, calls the real
// services.
struct GmCamCtlProcs {
    bool (*AvValidate)(uint32_t agent);
    bool (*AvGetPosition)(uint32_t agent, Coord3f* out);
    bool (*AvGetFacingVector)(uint32_t agent, Coord2f* out);
    float (*AvGetViewHeight)(uint32_t agent);
    uint32_t (*AvGetAgentFlags)(uint32_t agent);
    uint32_t (*AvGetStatus)(uint32_t agent);
    void (*AvQueryAgentsInRect)(const Rect2f& rect, uint32_t categories, CArray<uint32_t>* out);
    void (*AvEnumAgents)(uint32_t categories, CArray<uint32_t>* out);
    uint32_t (*AgentGetTeamToken)(uint32_t agent);
    void (*ControlledSetGoal)(const float goal[2]);
    bool (*ControlledRecentAction)();
    bool (*MarkerGet)(uint32_t marker, Coord2f* out);
    void (*MapSetTerrainBudget)(uint32_t budget);
    uint32_t (*PrefGetFlag)(uint32_t pref);
    void (*CinematicUpdate)(float dt, Coord3f* camera, Coord3f* lookAt, float* fov,
                            uint32_t* flags);
    void (*SetMode)(uint32_t mode, bool on);
    void (*PrintView)(const CGmCamState& state);
};
// Null puts the defaults back.
void GmCamCtlInstall(const GmCamCtlProcs* procs);
const GmCamCtlProcs& GmCamCtlSvc();
