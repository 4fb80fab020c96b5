// The game camera's rig: an orbit around a look-at point. Controllers set goals for yaw, pitch,
// distance and height; the solver approaches them, places the camera on a sphere around the
// look-at point, keeps it out of the terrain and the sight geometry and smooths the result.
// World z grows downward: a camera above its target has the smaller z and a positive pitch.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cmath>
#include <cstdint>

// Bits of CGmCamState::flags.
enum : uint32_t {
    GMCAM_FLAG_FREE_LOOK = 0x1,    // turning the camera does not steer the character
    GMCAM_FLAG_INVERT_PITCH = 0x2, // vertical look input is inverted
    GMCAM_FLAG_NO_COLLISION = 0x4, // no sight collision and push-out
    GMCAM_FLAG_ABOVE_GROUND = 0x8, // keep the camera at least 100 above the ground
    GMCAM_FLAG_NO_TERRAIN = 0x10,  // no terrain pitch adjustment and no ground clamp
    GMCAM_FLAG_PERSISTENT = 0x20,  // yaw and distance input also kept across controllers
};

constexpr float GMCAM_DEFAULT_FOV = 1.3089970f; // 75 degrees

// The configured vertical field of view (radians) that a reset rig starts from.
float GmCamConfiguredFov();
void GmCamSetConfiguredFov(float fov);

// A point that follows its raw input: `last` is the latest input, `current` the output.
struct CGmCamSmoothPoint {
    Coord3f current;
    Coord3f last;

    // Moves toward the input at `rate` per second, at most maxSpeed units per second; a jump
    // of 500 or more snaps when allowSnap is set.
    void Step(float dt, float maxSpeed, float rate, const Coord3f& input, bool allowSnap);
    // Moves toward the input along a sphere around `center` (radius, heading and elevation
    // blended separately); a jump of 500 or more snaps.
    void StepOrbit(float dt, const Coord3f& input, const Coord3f& center);
};

struct CGmCamSmoothScalar {
    float value;
    float goal;
    void Step(float dt, float newGoal);
};

float GmCamAngleWrap(float a);
float GmCamLinearApproach(float current, float goal, float rate, float dt);
// Approaches along the shorter way round.
float GmCamAngleApproach(float current, float goal, float rate, float dt);

// Replaces every NaN component by `value`.
void MathVec3ReplaceNan(Coord3f* v, float value);

// The first time (along the unit direction, below maxDist) that a moving sphere touches a
// triangle approached from its front; false when it does not.
bool MathSweptSphereTriangle(const Coord3f& center, float radius, const Coord3f& dir, float maxDist,
                             const Coord3f& v0, const Coord3f& v1, const Coord3f& v2, float* t);
// Keeps p at least `radius` clear of the terrain below it; p unchanged off the map.
Coord3f GmCamTerrainPushOut(const Coord3f& p, float radius);

struct CGmCamState {
    int32_t style = 1;              // 0: the pitch goal follows the distance goal; 1: set by input
    float pitchFar = 0.52359878f;   // 30 degrees
    float pitchNear = -0.39269908f; // -22.5 degrees
    float distFar = 900;
    float distNear = 25;
    float yaw = HUGE_VALF;
    float pitch = 0;
    float distance = 400;
    float height = 0; // added to the look-at point's z
    uint32_t flags = 0;
    float m_persistentAngle = HUGE_VALF;
    float persistentDistance = 400;
    float tension = 6;
    float sinceWalk = HUGE_VALF;
    float sinceLook = HUGE_VALF;
    float sinceClickMove = HUGE_VALF;
    float sinceInteract = HUGE_VALF;
    float sinceReset = 0;
    float sinceZoom = HUGE_VALF;
    float yawGoal = HUGE_VALF;
    float pitchGoal = 0.224f;
    float distGoal = 400;
    float heightGoal = 0;
    float distMax = 900;
    float distMin = 25;
    CGmCamSmoothPoint camera;
    CGmCamSmoothPoint reverseCamera;
    CGmCamSmoothPoint target;
    float fov;
    float fovGoal;
    CArray<Coord3f> m_lineList{21};

    CGmCamState();
    void Reset();
    void Update(float dt, float tensionArg, const Coord3f& lookAt, const Coord2f& facing,
                float fovArg);
    float PitchForDistance(float d) const;

    void RotateYaw(float delta, bool immediate);
    void RotatePitch(float delta, bool immediate);
    void Zoom(float delta, bool immediate);
    void SetYawGoalToDirection(const Coord2f& dir);
    void UnwrapYaw();
    // Whether the yaw goal is within 1 degree of the controlled character's goal direction.
    bool YawMatchesGoal() const;

    // The pitch that keeps the line from the look-at point to the camera clear of the terrain.
    float TerrainPitch(const Coord2f& dir, float pitchIn, float dist, const Coord3f& lookAt);
    float TerrainSlope(const Coord2f& dir, float slope, float dist, const Coord3f& lookAt);
};

// What the rig asks of the map and the controlled character. The defaults call the map of the
// current world; without a map they answer nothing (no rectangle, no terrain, no block).
// Only tests install their own. The default, `s_mapDefaults` in `gmcamstate.cpp`, calls the real
// services.
struct GmCamMapProcs {
    float (*GetAltitude)(float x, float y, float referenceZ);
    // True when the sight data block the segment; *fraction = where, from `from`.
    bool (*QueryLineOfSight)(const Coord3f& from, const Coord3f& to, uint32_t flags,
                             float* fraction);
    // The terrain surface vertices along the horizontal segment, in order from `from`.
    void (*QueryTerrainLine)(const Coord3f& from, const Coord3f& to, CArray<Coord3f>* out);
    bool (*GetRect)(float rect[4]);
    // The terrain's cell counts across and down; false without a terrain.
    bool (*GetTerrainCells)(uint32_t* cellsX, uint32_t* cellsY);
    // The height of vertex (x, y) of the terrain grid; false outside it.
    bool (*GetTerrainHeight)(uint32_t x, uint32_t y, float* height);
    void (*ControlledGetGoal)(float goal[2]);
};
// Null puts the defaults back.
void GmCamMapInstall(const GmCamMapProcs* procs);
const GmCamMapProcs& GmCamMap();
