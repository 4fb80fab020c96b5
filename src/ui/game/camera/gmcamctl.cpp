/*
 * Steers the shared camera rig through interchangeable controllers, which choose the look-at
 * point, heading, distance and limits that CGmCamState then turns into a view.
 * GmCamCreateController builds one, and most constructors already write goals and limits into the
 * rig. After that Update runs per frame and returns false when there is no view, OnLook and OnZoom
 * take input, and OnDetach puts limits and flags back. Heading and distance pass from one
 * controller to the next through the persistent values in the rig, while s_ctl holds settings and
 * input that outlast a controller. Agents, character and mode switches are reached through the
 * s_svc table, which tests replace. Height grows towards negative z, so raising a point subtracts.
 */
#include "ui/game/camera/gmcamctl.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "map/map.h"
#include "agentview/avapi.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "pref/pref.h"
#include "ui/game/camera/gmcam.h"

#include <atomic>
#include <cmath>

// The cinematic's camera. Its header cannot sit beside the character's notices, which declare
// the same message names, so the one call is declared here (a changed signature fails to link).
void CinematicCliUpdate(float seconds, float position[3], float lookAt[3], float* fov,
                        uint32_t* flags);

namespace gmcc {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.28318531f;
constexpr float LOOK_RADIANS = 0.0013962634f; // 0.08 degrees per input unit
constexpr float TURN_RADIANS = 0.0008726647f; // 0.05 degrees per speed unit and second
constexpr float ZOOM_NOTCH = 93.75f;
// Seconds that must pass after a look input or a rig reset before a controller turns the heading
// by itself; without the wait it would pull against the player's hand.
constexpr float INPUT_QUIET = 0.25f;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
// With this flag the follow camera looks at 0.33 of the agent's view height instead of 0.92.
constexpr uint32_t AGENT_FLAG_LOW_VIEW = 1u << 13;
constexpr uint32_t PREF_FLAG_SWING_HELD = 91;
constexpr uint32_t TEAM_NONCOMBATANT = 0x6e6f6e63; // 'nonc'
constexpr uint32_t CATEGORY_PARTNER = 0x80, CATEGORY_PARTNER_FALLBACK = 0x8;
constexpr uint32_t CATEGORY_OBSERVED = 0x88;
// Must stay equal to GMCAM_MODE_CINEMATIC in gmcam.h, because it is passed to GmCamSetMode.
constexpr uint32_t MODE_CINEMATIC = 0;
constexpr uint32_t CINE_ENDED = 0x1;
constexpr uint32_t CINE_SMOOTH = 0x2;

// Lives outside the controllers, so first person, gathered zoom-out steps and held free camera
// keys are still there after a change of controller.
GmCamCtlStatics s_ctl;

// An agent without a view is an ordinary answer here (the camera asks every frame): no log.
bool ViewPosition(uint32_t agent, Coord3f* out) {
    return AvGetViewType(agent) != 0 && AvGetPosition(out, agent);
}
// Writes +x even when it returns false, so the caller still has a unit vector to work with.
bool ViewFacing(uint32_t agent, Coord2f* out) {
    if (AvGetViewType(agent) != 0)
        return AvGetFacingVector(out, agent);
    *out = Coord2f{1, 0};
    return false;
}
float ViewHeight(uint32_t agent) {
    // A height of 0 puts the look-at point on the agent's position itself.
    return AvGetViewType(agent) != 0 ? AvGetHeight(agent) : 0.0f;
}
// The status word of the agent's health record (the dead bit among its flags).
uint32_t ViewStatus(uint32_t agent) {
    // Zeroed first, so a record that is not filled in reads as status 0, which means not dead.
    AvCharBarStatus status{};
    AvGetStatus(agent, &status);
    return status.status;
}
// Leaves the output untouched on failure; CObserve relies on this to keep its preset origin.
bool DefMarkerGet(uint32_t marker, Coord2f* out) {
    CharCliMarker m{};
    if (!CharCliMarkerGet(marker, &m))
        return false;
    *out = {m.point.x, m.point.y};
    return true;
}
void DefCinematicUpdate(float dt, Coord3f* camera, Coord3f* lookAt, float* fov, uint32_t* flags) {
    float c[3] = {0, 0, 0}, l[3] = {0, 0, 0};
    CinematicCliUpdate(dt, c, l, fov, flags);
    *camera = {c[0], c[1], c[2]};
    *lookAt = {l[0], l[1], l[2]};
}

constexpr GmCamCtlProcs s_defaults = {
    .AvValidate = AvValidate,
    .AvGetPosition = ViewPosition,
    .AvGetFacingVector = ViewFacing,
    .AvGetViewHeight = ViewHeight,
    .AvGetAgentFlags = AvGetAgentFlags,
    .AvGetStatus = ViewStatus,
    .AvQueryAgentsInRect = AvEnumAgentsInRect,
    .AvEnumAgents = AvEnumAgents,
    .AgentGetTeamToken = AgentGetTeamToken,
    .ControlledSetGoal = CharCliControlledSetGoal,
    .ControlledRecentAction = CharCliControlledRecentAction,
    .MarkerGet = DefMarkerGet,
    .MapSetTerrainBudget = MapSetTerrainBudget,
    .PrefGetFlag = PrefGetFlag,
    .CinematicUpdate = DefCinematicUpdate,
    .SetMode = GmCamSetMode,
    .PrintView = GmCamPrintView,
};
// constinit sets the table up at compile time, so it can be used before any static constructor has
// run.
constinit CUpcall<GmCamCtlProcs> s_svc(&s_defaults);

// A NaN passes through unchanged, since both comparisons are false for it.
inline float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// Takes off or adds a single turn, which is enough for inputs within three half turns either way.
// A heading of 3.0 less a goal of -3.0 gives 6.0, which becomes -0.283, the short way round.
inline float WrapOnce(float a) {
    if (a > PI)
        return a - TWO_PI;
    if (a < -PI)
        return a + TWO_PI;
    return a;
}

// Sends the goal heading rather than the smoothed one, so the character turns to where the camera
// is going and does not lag with it.
void SendYawGoal(const CGmCamState& state) {
    const float goal[2] = {std::cos(state.yawGoal), std::sin(state.yawGoal)};
    s_svc.Get().ControlledSetGoal(goal);
}
void SendDirection(const Coord2f& dir) {
    const float goal[2] = {dir.x, dir.y};
    s_svc.Get().ControlledSetGoal(goal);
}

// The heading the smoothed camera looks along; a view not placed yet gives -inf components.
float ViewYaw(const CGmCamState& state) {
    Coord3f v{state.target.current.x - state.camera.current.x,
              state.target.current.y - state.camera.current.y,
              state.target.current.z - state.camera.current.z};
    // Two points still at infinity subtract to NaN. Replaced by -inf, they make atan2 return -3/4
    // pi, a finite heading instead of a NaN that would stick in the rig.
    MathVec3ReplaceNan(&v, -HUGE_VALF);
    return std::atan2(v.y, v.x);
}

// Sets goal and current heading together, so nothing is left to turn. The persistent copy lets the
// next PersistentBuild start from the same heading.
void SetYawToView(CGmCamState* state) {
    state->yawGoal = state->yaw = ViewYaw(*state);
    if (state->flags & GMCAM_FLAG_PERSISTENT)
        state->m_persistentAngle = state->yawGoal;
}

// Takes back the heading and distance saved by the last persistent controller. Controllers that
// clear the flag, such as COrbit, can move the goals without losing them: with distGoal 333 and a
// saved 444, the rig returns to 444. UnwrapYaw follows, as after the other writes of yawGoal that
// leave yaw behind.
void PersistentBuild(CGmCamState* state) {
    state->flags |= GMCAM_FLAG_PERSISTENT;
    state->yawGoal = state->m_persistentAngle;
    state->distGoal = state->persistentDistance;
    state->UnwrapYaw();
}

// An agent's position and facing; false without a valid view.
bool AgentPose(uint32_t agent, Coord3f* pos, Coord2f* facing) {
    const GmCamCtlProcs& svc = s_svc.Get();
    if (!agent || !svc.AvValidate(agent) || !svc.AvGetPosition(agent, pos))
        return false;
    // A missing facing is no failure: the position is still good, and +x serves as the direction.
    if (!svc.AvGetFacingVector(agent, facing))
        *facing = {1, 0};
    return true;
}

// The skill effects that move the character's look-at point.
struct SkillFlags {
    // A flag and not a count: adding the skill twice and removing it once leaves it off.
    int32_t skill2504 = 0;
    int32_t skill3401 = 0;
    void Added(uint32_t skill) {
        if (skill == GMCAM_SKILL_AHEAD)
            skill2504 = 1;
        else if (skill == GMCAM_SKILL_RAISED)
            skill3401 = 1;
    }
    void Removed(uint32_t skill) {
        if (skill == GMCAM_SKILL_AHEAD)
            skill2504 = 0;
        else if (skill == GMCAM_SKILL_RAISED)
            skill3401 = 0;
    }
    // Called every frame before the rig's update, because first person or a skill effect may have
    // changed since the last one. First person squeezes the distance into 1 to 2.
    void ApplyLimits(CGmCamState* state) const {
        if (s_ctl.firstPerson) {
            state->distMin = 1;
            state->distMax = 2;
        } else {
            RestoreLimits(state);
        }
    }
    // Ignores first person on purpose of its callers in OnDetach: the next controller must not
    // inherit a range of 1 to 2. The ordinary range is 25 to 900.
    void RestoreLimits(CGmCamState* state) const {
        if (skill2504) {
            state->distMax = s_ctl.aheadMaxDist;
            state->distMin = s_ctl.aheadMinDist;
        } else {
            state->distMax = 900;
            state->distMin = 25;
        }
    }
    // The character's look-at point and facing; false without a valid view.
    bool LookAt(uint32_t agent, float k, Coord3f* lookAt, Coord2f* facing) const {
        Coord3f pos{};
        if (!AgentPose(agent, &pos, facing))
            return false;
        // The ahead effect wins when both are on. Neither effect uses k or the view height. In the
        // plain case an agent at z -500 with view height 100 and k 0.92 is looked at in z -592.
        if (skill2504)
            *lookAt = {pos.x + s_ctl.aheadDistance * facing->x,
                       pos.y + s_ctl.aheadDistance * facing->y, pos.z + s_ctl.aheadHeight};
        else if (skill3401)
            *lookAt = {pos.x, pos.y, pos.z + s_ctl.raisedHeight};
        else
            *lookAt = {pos.x, pos.y, pos.z - k * s_svc.Get().AvGetViewHeight(agent)};
        return true;
    }
};

void AutoZoomIn(CGmCamState* state, float dt) {
    // Runs while the player has been idle for a minute and sinceZoom is still infinite; one manual
    // zoom writes 0 there and stops the creep. Both MathMax arguments are negative, so the smaller
    // step wins: 5 units a second, and at 275.2 with dt 0.1 a step of 0.2 instead of 0.5, ending
    // on 275.
    if (state->sinceInteract > 60 && state->sinceClickMove >= 60 && state->sinceZoom == HUGE_VALF &&
        state->distGoal > 275)
        state->Zoom(MathMax(-5 * dt, 275 - state->distGoal), false);
}

// Leaves first person once more than 2 zoom-out steps are gathered. Steps fade by half a step a
// second, so a stray notch is forgotten after 2 seconds, while three in quick succession get out.
void FirstPersonTick(CGmCamController* controller, CGmCamState* state, float dt) {
    if (!s_ctl.firstPerson)
        return;
    if (s_ctl.zoomOutSteps > 2) {
        // Cleared before OnZoom is called, or GatherZoomOut would swallow this step as well and
        // the distance would not move.
        s_ctl.firstPerson = 0;
        s_ctl.zoomOutSteps = 0;
        controller->OnZoom(state, -1);
    } else if (s_ctl.zoomOutSteps > 0) {
        s_ctl.zoomOutSteps = MathMax(0.0f, s_ctl.zoomOutSteps - 0.5f * dt);
    }
}
// While in first person, zooming out is gathered; true when the input was taken.
bool GatherZoomOut(float steps) {
    if (!s_ctl.firstPerson)
        return false;
    // Negative steps zoom out. Zooming in is taken too but has no effect, as the camera is already
    // at its closest.
    if (steps < 0)
        s_ctl.zoomOutSteps += -steps;
    return true;
}

// Keyboard walking is the newest input, and whether the camera is aligned with the walk.
void WalkAlignment(const CGmCamState& state, int32_t* aligned, bool* recent) {
    *recent = state.sinceWalk < state.sinceLook && state.sinceWalk < state.sinceClickMove;
    // While walking is the newest input, alignment latches: once reached it holds even if the
    // heading drifts from the goal. With any newer look or click it is measured afresh. The
    // comparisons are strict, so times that are all infinite do not count as walking.
    if (*recent)
        *aligned = *aligned ? 1 : state.YawMatchesGoal();
    else
        *aligned = state.YawMatchesGoal();
}

// Standard look input that also steers the character unless the look is free.
void LookAndSteer(CGmCamState* state, uint32_t flags, const Coord2f& delta) {
    // The look comes first, because SendYawGoal reads the heading it has just changed.
    GmCamStandardLook(state, flags, delta);
    if (!(state->flags & GMCAM_FLAG_FREE_LOOK))
        SendYawGoal(*state);
}

// ---- The controllers ----

// The controllers that look at the character and follow its two skill effects.
class CSkillCam : public CGmCamController {
  public:
    void OnBuffAdded(uint32_t skill) override { m_skills.Added(skill); }
    void OnBuffRemoved(uint32_t skill) override { m_skills.Removed(skill); }

  protected:
    // Starts empty in each new controller, so buffs that are still running have to be added again
    // after a switch.
    SkillFlags m_skills;
};

// The follow and walk cameras: look input steers the character.
class CSteeringCam : public CSkillCam {
  public:
    // RestoreLimits and not ApplyLimits, so that the first person range ends with this controller.
    void OnDetach(CGmCamState* state) override { m_skills.RestoreLimits(state); }
    void OnLook(CGmCamState* state, uint32_t flags, const Coord2f& delta) override {
        LookAndSteer(state, flags, delta);
    }
};

// Decides the heading in order: the look-at agent if it has a view, then the character's facing
// while it walks and acts, otherwise what the player set by looking.
class CFollow : public CSteeringCam {
  public:
    CFollow(CGmCamState* state, uint32_t lookAtAgent) : m_lookAtAgent(lookAtAgent) {
        PersistentBuild(state);
        // Without recent input the camera starts along the character's own goal direction. This
        // must follow PersistentBuild, which would overwrite the heading with the saved one.
        if (state->sinceLook > INPUT_QUIET && state->sinceReset > INPUT_QUIET) {
            float goal[2] = {0, 0};
            GmCamMap().ControlledGetGoal(goal);
            state->SetYawGoalToDirection({goal[0], goal[1]});
        }
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        // Checked before the first person tick, so frames without a view do not use up gathered
        // zoom-out steps.
        if (!agent || !s_svc.Get().AvValidate(agent))
            return false;
        FirstPersonTick(this, state, dt);
        Coord3f lookAt{};
        Coord2f facing{};
        const bool low = (s_svc.Get().AvGetAgentFlags(agent) & AGENT_FLAG_LOW_VIEW) != 0;
        if (!m_skills.LookAt(agent, low ? 0.33f : 0.92f, &lookAt, &facing))
            return false;
        float tension = 6;
        if (!GmCamFaceLookAt(state, agent, m_lookAtAgent, &tension)) {
            bool recent = false;
            WalkAlignment(*state, &m_aligned, &recent);
            // The character is told to keep its own facing, so the camera's old heading does not
            // turn it back. The camera follows that facing only if the character acted recently.
            if (recent && m_aligned) {
                SendDirection(facing);
                if (s_svc.Get().ControlledRecentAction())
                    state->SetYawGoalToDirection(facing);
            }
        }
        m_skills.ApplyLimits(state);
        state->Update(dt, tension, lookAt, facing, GmCamConfiguredFov());
        return true;
    }
    void OnZoom(CGmCamState* state, float steps) override {
        if (GatherZoomOut(steps))
            return;
        GmCamStandardZoom(state, steps);
        SendYawGoal(*state);
        // An exact comparison works because the clamp returns distMin itself. Under the ahead
        // effect the minimum is a different one, so with its tested 400 zooming in does not lead
        // to first person.
        if (state->distGoal == 25)
            s_ctl.firstPerson = 1;
    }

  private:
    // Fixed for the controller's life; another look-at agent needs a new controller.
    uint32_t m_lookAtAgent;
    int32_t m_aligned = 1;
};

// Copies the script's view straight into the rig and bypasses the rig's own Update, so distance,
// pitch and limits play no part. The followed agent is not used, and a frame is always reported as
// a view.
class CCinematic : public CGmCamController {
  public:
    bool Update(CGmCamState* state, float dt, uint32_t) override {
        Coord3f camera{}, lookAt{};
        float fov = 0;
        uint32_t flags = 0;
        s_svc.Get().CinematicUpdate(dt, &camera, &lookAt, &fov, &flags);
        // A script without a field of view keeps the current one.
        if (!(fov != 0) || !std::isfinite(fov))
            fov = state->fov;
        // The camera mirrored through the look-at point in the horizontal plane, at its own
        // height: a camera at y -300 looking at y 0 gets its mirror at y 300.
        const Coord3f reverse{2 * lookAt.x - camera.x, 2 * lookAt.y - camera.y, camera.z};
        // Smooth frames ease towards the script's view. The others are cuts: current and goal are
        // both set, so no leftover motion carries over from the previous shot.
        if (flags & CINE_SMOOTH) {
            state->camera.StepOrbit(dt, camera, lookAt);
            state->reverseCamera.StepOrbit(dt, reverse, lookAt);
            state->target.Step(dt, HUGE_VALF, 10, lookAt, true);
            CGmCamSmoothScalar f{state->fov, state->fovGoal};
            f.Step(dt, fov);
            state->fov = f.value;
            state->fovGoal = f.goal;
        } else {
            state->camera = {camera, camera};
            state->reverseCamera = {reverse, reverse};
            state->target = {lookAt, lookAt};
            state->fov = state->fovGoal = fov;
        }
        // Kept last, because switching the mode off may replace this very controller in the middle
        // of its Update; no member may be touched afterwards. The frame still counts as a view.
        if (flags & CINE_ENDED)
            s_svc.Get().SetMode(MODE_CINEMATIC, false);
        return true;
    }
};

// Circles the agent slowly until the player looks or zooms, then stays under the player's control.
class COrbit : public CGmCamController {
  public:
    explicit COrbit(CGmCamState* state, uint32_t agent) {
        Coord2f facing{1, 0};
        // Without an agent in view, the rig's goal heading stands in for the facing. It has to be
        // read before the constructor overwrites yawGoal below.
        if (!agent || !s_svc.Get().AvValidate(agent) ||
            !s_svc.Get().AvGetFacingVector(agent, &facing))
            facing = {std::cos(state->yawGoal), std::sin(state->yawGoal)};
        const float viewYaw = ViewYaw(*state);
        m_startYaw = std::atan2(facing.y, facing.x);
        // Picks the turn that is the short way from the view to the facing. View 0 and facing 1
        // give +1. View -3 and facing 3 are 6 apart, more than half a turn, so the result is -1:
        // going down from -3 reaches 3 after 0.28.
        m_direction =
            ((viewYaw < m_startYaw) == (std::fabs(m_startYaw - viewYaw) < PI)) ? 1.0f : -1.0f;
        state->distMin = 150;
        // With the flag off, the orbit's heading and distance do not replace the saved ones, which
        // the next PersistentBuild brings back.
        state->flags &= ~uint32_t(GMCAM_FLAG_PERSISTENT);
        state->pitchNear = PI / 12;
        state->pitchFar = PI / 4;
        state->style = 0;
        state->distNear = 150;
        state->distFar = 700;
        state->heightGoal = 0;
        state->yawGoal = viewYaw;
        state->distGoal = 700;
        state->UnwrapYaw();
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        const GmCamCtlProcs& svc = s_svc.Get();
        Coord3f pos{};
        Coord2f facing{};
        if (!AgentPose(agent, &pos, &facing))
            return false;
        // 0.04 radians a second, so a full circle takes about 157 seconds.
        if (m_spinning != 0)
            state->RotateYaw(dt * 0.04f * m_direction, false);
        // A dead agent is looked at on the ground, a living one at 0.92 of its view height. The
        // height moves by at most 100 units a second, so at death a view height of 100 sinks its
        // 92 units in 0.92 seconds instead of jumping.
        const float goalHeight =
            (svc.AvGetStatus(agent) & CHAR_STATUS_DEAD) ? 0 : -0.92f * svc.AvGetViewHeight(agent);
        const float step = 100 * dt;
        m_height += Clamp(goalHeight - m_height, -step, step);
        state->heightGoal = m_height;
        state->Update(dt, 0.2f, pos, facing, GmCamConfiguredFov());
        return true;
    }
    void OnLook(CGmCamState* state, uint32_t flags, const Coord2f& delta) override {
        StopSpinning(state);
        GmCamStandardLook(state, flags, delta);
    }
    void OnZoom(CGmCamState* state, float steps) override {
        StopSpinning(state);
        GmCamStandardZoom(state, steps);
    }
    void OnDetach(CGmCamState* state) override { state->distMin = 25; }

  private:
    // Final for this controller: nothing sets m_spinning again, so a new orbit is needed to resume
    // the circling.
    void StopSpinning(CGmCamState* state) {
        m_spinning = 0;
        if (state->style == 0)
            state->style = 1;
    }
    float m_startYaw = 0;
    float m_direction = 1;
    float m_spinning = 1;
    float m_height = 0;
};

// Flies a point of its own through the map and lets the rig look at it. The agent's position is
// not used, yet Update still needs a valid agent to give a view.
class CFree : public CGmCamController {
  public:
    // The flight starts where the camera is now, not at the agent.
    explicit CFree(CGmCamState* state) : m_point(state->camera.current) {
        PersistentBuild(state);
        state->heightGoal = 0;
        state->flags |= GMCAM_FLAG_NO_COLLISION | GMCAM_FLAG_NO_TERRAIN;
        // Paired with the 0 in OnDetach, as are the two flags set above.
        s_svc.Get().MapSetTerrainBudget(1);
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        if (!agent || !s_svc.Get().AvValidate(agent))
            return false;
        const uint32_t k = s_ctl.freeKeys;
        const float scale = s_ctl.freeSpeedScale;
        // At the resting speed of 50 this is 2.5 degrees a second, at 5000 it is 250.
        const float turn = dt * m_turnSpeed * TURN_RADIANS;
        if (k & GMCAM_FREE_TURN_LEFT)
            state->RotateYaw(turn, true);
        if (k & GMCAM_FREE_TURN_RIGHT)
            state->RotateYaw(-turn, true);
        if (k & GMCAM_FREE_PITCH_UP)
            state->RotatePitch(turn, true);
        if (k & GMCAM_FREE_PITCH_DOWN)
            state->RotatePitch(-turn, true);
        // Taken from the smoothed view, so movement goes where the picture points now and not
        // where the turn keys above will bring it.
        Coord3f dir{state->target.current.x - state->camera.current.x,
                    state->target.current.y - state->camera.current.y,
                    state->target.current.z - state->camera.current.z};
        MathNormalize3(&dir);
        const float step = m_moveSpeed * dt;
        if (k & GMCAM_FREE_FORWARD)
            m_point = {m_point.x + dir.x * step, m_point.y + dir.y * step,
                       m_point.z + dir.z * step};
        if (k & GMCAM_FREE_BACK)
            m_point = {m_point.x - dir.x * step, m_point.y - dir.y * step,
                       m_point.z - dir.z * step};
        // Sideways is the horizontal part of the direction turned by 90 degrees. It is not
        // normalized again, so at a pitch of 60 degrees sideways flight runs at half speed.
        if (k & GMCAM_FREE_LEFT) {
            m_point.x -= dir.y * step;
            m_point.y += dir.x * step;
        }
        if (k & GMCAM_FREE_RIGHT) {
            m_point.x += dir.y * step;
            m_point.y -= dir.x * step;
        }
        // Up is negative z, at a fifth of the flying speed.
        if (k & GMCAM_FREE_UP)
            m_point.z -= step * 0.2f;
        if (k & GMCAM_FREE_DOWN)
            m_point.z += step * 0.2f;
        // Updated after the movement, so this frame still used the previous speed. Mask 0x3f
        // speeds up flying and 0x780 turning; bit 0x40 lies in neither. The masks must follow the
        // key bits if those change.
        m_moveSpeed = Speed(m_moveSpeed, (k & 0x3f) != 0, scale, dt);
        m_turnSpeed = Speed(m_turnSpeed, (k & 0x780) != 0, scale, dt);
        state->distMin = 25;
        state->distMax = 900;
        if (k & GMCAM_FREE_PRINT) {
            // The latch gives one line per key press; without it a held key would print every
            // frame.
            if (!m_printLatch)
                s_svc.Get().PrintView(*state);
            m_printLatch = 1;
        } else {
            m_printLatch = 0;
        }
        state->Update(dt, 6, m_point, {1, 0}, s_ctl.freeFov);
        return true;
    }
    void OnLook(CGmCamState* state, uint32_t flags, const Coord2f& delta) override {
        LookAndSteer(state, flags, delta);
    }
    void OnZoom(CGmCamState* state, float steps) override {
        GmCamStandardZoom(state, steps);
        SendYawGoal(*state);
    }
    void OnDetach(CGmCamState* state) override {
        s_svc.Get().MapSetTerrainBudget(0);
        state->flags &= ~uint32_t(GMCAM_FLAG_NO_COLLISION | GMCAM_FLAG_NO_TERRAIN);
    }

  private:
    // With scale 1 a held key climbs from 50 to 5000 in about 2.8 seconds, and a release falls
    // back in about 1.4. The floor stays above zero so that a tap moves at once, and lowering the
    // scale while a key is held cuts the speed immediately.
    static float Speed(float speed, bool held, float scale, float dt) {
        if (held)
            return MathMin(speed + scale * 1750 * dt, scale * 5000);
        return MathMax(speed - scale * 3500 * dt, scale * 50);
    }
    Coord3f m_point;
    float m_moveSpeed = 50;
    float m_turnSpeed = 50;
    int32_t m_printLatch = 0;
};

// Keeps the camera behind the character's facing and takes no look or zoom input of its own.
class CFacing : public CSkillCam {
  public:
    explicit CFacing(CGmCamState* state) { PersistentBuild(state); }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        Coord3f lookAt{};
        Coord2f facing{};
        if (!m_skills.LookAt(agent, 0.92f, &lookAt, &facing))
            return false;
        if (state->sinceLook > INPUT_QUIET && state->sinceReset > INPUT_QUIET)
            state->SetYawGoalToDirection(facing);
        AutoZoomIn(state, dt);
        m_skills.ApplyLimits(state);
        state->Update(dt, 0.8f, lookAt, facing, GmCamConfiguredFov());
        return true;
    }
    void OnDetach(CGmCamState* state) override {
        // The slow smoothing leaves the view behind its goal. Taking the heading on screen keeps
        // the next controller from jumping to a goal the player has not seen yet.
        SetYawToView(state);
        m_skills.RestoreLimits(state);
    }
    // Empty on purpose: the base class would apply the standard look and zoom.
    void OnLook(CGmCamState*, uint32_t, const Coord2f&) override {}
    void OnZoom(CGmCamState*, float) override {}
};

// Swings behind the character's facing when left alone, and holds the player's heading while
// GmCamSwingHeld says so. It inherits the detach and the ignored zoom of CFacing.
class CSwing : public CFacing {
  public:
    // m_held starts from the present answer, so the first frame is not mistaken for the start of a
    // hold.
    CSwing(CGmCamState* state, uint32_t lookAtAgent)
        : CFacing(state), m_lookAtAgent(lookAtAgent), m_held(GmCamSwingHeld(*state)) {}
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        Coord3f lookAt{};
        Coord2f facing{};
        if (!m_skills.LookAt(agent, 0.92f, &lookAt, &facing))
            return false;
        float tension = 0.7f;
        if (!GmCamFaceLookAt(state, agent, m_lookAtAgent, &tension)) {
            const bool held = GmCamSwingHeld(*state);
            if (!held) {
                state->SetYawGoalToDirection(facing);
            } else {
                tension = 8;
                // On the frame a hold begins, the goal is already ahead of the slowly swinging
                // view. Resetting it to the view stops the swing there; otherwise the stiffer
                // tension of 8 would hurry the camera on to the old goal.
                if (!m_held)
                    SetYawToView(state);
            }
            m_held = held;
        }
        m_skills.ApplyLimits(state);
        state->Update(dt, tension, lookAt, facing, GmCamConfiguredFov());
        return true;
    }
    void OnLook(CGmCamState* state, uint32_t, const Coord2f& delta) override {
        // A set look-at agent owns the heading, so input is dropped. Otherwise any look input
        // rotates, whatever its flags say.
        if (m_lookAtAgent)
            return;
        const float scale = s_ctl.lookSensitivity * LOOK_RADIANS;
        if (delta.x != 0)
            state->RotateYaw(scale * -delta.x, false);
        if (delta.y != 0)
            state->RotatePitch(scale * -delta.y, false);
    }

  private:
    uint32_t m_lookAtAgent;
    bool m_held;
};

// Turns the camera to the direction the character is told to go, not the one it faces, unless the
// player has just looked around or is looking freely.
class CWalk : public CSteeringCam {
  public:
    explicit CWalk(CGmCamState* state) { PersistentBuild(state); }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        if (!agent || !s_svc.Get().AvValidate(agent))
            return false;
        FirstPersonTick(this, state, dt);
        Coord3f lookAt{};
        Coord2f facing{};
        if (!m_skills.LookAt(agent, 0.92f, &lookAt, &facing))
            return false;
        float g[2] = {0, 0};
        GmCamMap().ControlledGetGoal(g);
        const Coord2f goal{g[0], g[1]};
        if (state->sinceLook > INPUT_QUIET && state->sinceReset > INPUT_QUIET &&
            !(state->flags & GMCAM_FLAG_FREE_LOOK))
            state->SetYawGoalToDirection(goal);
        m_elapsed += dt;
        AutoZoomIn(state, dt);
        m_skills.ApplyLimits(state);
        state->Update(dt, 8, lookAt, goal, GmCamConfiguredFov());
        return true;
    }
    // Unlike CFollow, it does not steer the character on zoom or enter first person; it can only
    // gather steps to leave it.
    void OnZoom(CGmCamState* state, float steps) override {
        if (!GatherZoomOut(steps))
            GmCamStandardZoom(state, steps);
    }

  private:
    float m_elapsed = 0;
};

// The observer's focus: an agent's position, or a map marker on the ground, 100 up.
struct ObserveLimits {
    // The distances also serve as the near and far ends that go with pitchNear and pitchFar, in
    // radians: 15 and 36 degrees for OBSERVE, 22.5 and 45 for OBSERVE_AUTO.
    float distMin, distMax, pitchNear, pitchFar, distGoal;
};
constexpr ObserveLimits OBSERVE{150, 1400, PI / 12, PI / 5, 700};
constexpr ObserveLimits OBSERVE_AUTO{500, 2250, PI / 8, PI / 4, 500};

bool AgentFocus(uint32_t agent, Coord3f* out) {
    if (!agent || !s_svc.Get().AvGetPosition(agent, out))
        return false;
    out->z -= 100;
    return true;
}

// Watches a fixed agent or marker from above the ground, with collision off, and glides its own
// focus point there before handing it to the rig.
class CObserve : public CGmCamController {
  public:
    CObserve(CGmCamState* state, uint32_t agent, uint32_t marker, const ObserveLimits& limits)
        : m_agent(agent) {
        state->distMin = limits.distMin;
        state->flags |= GMCAM_FLAG_NO_COLLISION | GMCAM_FLAG_ABOVE_GROUND;
        state->distMax = limits.distMax;
        // Only a rig coming from a persistent controller gets a new pitch range, heading and
        // distance. If the flag is already off, as after the other observer, those stay as they
        // are and just the limits change.
        if (state->flags & GMCAM_FLAG_PERSISTENT) {
            state->pitchNear = limits.pitchNear;
            state->pitchFar = limits.pitchFar;
            state->style = 0;
            state->distNear = limits.distMin;
            state->flags = (state->flags & ~uint32_t(GMCAM_FLAG_PERSISTENT)) |
                           GMCAM_FLAG_NO_COLLISION | GMCAM_FLAG_ABOVE_GROUND;
            state->distFar = limits.distMax;
            state->heightGoal = 0;
            state->yawGoal = ViewYaw(*state);
            state->distGoal = limits.distGoal;
            state->UnwrapYaw();
        }
        Coord3f focus{0, 0, 0};
        if (!AgentFocus(agent, &focus)) {
            // Without an agent the marker is the focus. A marker that is gone, or an agent
            // without a view (never a marker's), leaves it at the map's origin.
            Coord2f at{0, 0};
            if (!agent && !s_svc.Get().MarkerGet(marker, &at))
                LogMsg(LOG_ERROR, "Camera: observed marker %u not found", unsigned(marker));
            focus = {at.x, at.y, GmCamMap().GetAltitude(at.x, at.y, 0) - 100};
        }
        m_point.last = focus;
        // Starts from the rig's present target, so the view glides over to the new focus. An
        // infinite x marks a target not placed yet, from which no glide could arrive; the focus
        // itself is used then.
        m_point.current = state->target.current.x == HUGE_VALF ? focus : state->target.current;
    }
    void OnDetach(CGmCamState* state) override {
        state->flags &= ~uint32_t(GMCAM_FLAG_NO_COLLISION | GMCAM_FLAG_ABOVE_GROUND);
        state->distMax = 900;
        state->distMin = 25;
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        // The focus was chosen for this agent in the constructor, so following another one needs a
        // new controller.
        ASSERTMSG(agent == m_agent, "agent == m_agent");
        // For agent 0 AgentFocus writes nothing, so p stays at the last point and the marker
        // remains the focus.
        Coord3f p = m_point.last;
        AgentFocus(agent, &p);
        m_point.Step(dt, HUGE_VALF, 2.5f, p, false);
        state->Update(dt, 6, m_point.current, {0, 1}, GmCamConfiguredFov());
        return true;
    }

  protected:
    uint32_t m_agent;
    CGmCamSmoothPoint m_point{};
};

// Replaces the plain observer's Update: it centres on the crowd around the agent, turns towards a
// larger gathering farther off, and hands control back to the player for a while after each look
// input.
class CObserveAuto : public CObserve {
  public:
    CObserveAuto(CGmCamState* state, uint32_t agent, uint32_t marker)
        : CObserve(state, agent, marker, OBSERVE_AUTO) {}

    // Averages the positions of agents whose horizontal distance from center lies between rMin and
    // rMax. Team 0 excludes nobody. With no one in the ring it returns center unchanged, which
    // Update relies on.
    Coord3f Centroid(const Coord3f& center, float rMin, float rMax, uint32_t excludeTeam) {
        // The array is shared by both calls in a frame, so each must leave it empty; it is cleared
        // before either return.
        ASSERTMSG(!m_reusableAgentArray.Count(), "!m_reusableAgentArray.Count()");
        const GmCamCtlProcs& svc = s_svc.Get();
        svc.AvQueryAgentsInRect(
            Rect2f{center.x - rMax, center.y - rMax, center.x + rMax, center.y + rMax},
            CATEGORY_OBSERVED, &m_reusableAgentArray);
        double sum[3] = {0, 0, 0};
        unsigned counted = 0;
        for (unsigned i = 0; i < m_reusableAgentArray.Count(); ++i) {
            const uint32_t a = m_reusableAgentArray[i];
            if (excludeTeam && svc.AgentGetTeamToken(a) == excludeTeam)
                continue;
            Coord3f pos{};
            if (!svc.AvGetPosition(a, &pos))
                continue;
            const float dx = pos.x - center.x, dy = pos.y - center.y;
            const float d2 = dx * dx + dy * dy;
            // The query covers a square, so its corners have to be cut off: with rMax 168 an agent
            // at (160, 160) is in the square but about 226 away.
            if (d2 < rMin * rMin || d2 > rMax * rMax)
                continue;
            sum[0] += pos.x;
            sum[1] += pos.y;
            sum[2] += pos.z;
            ++counted;
        }
        m_reusableAgentArray.Clear();
        if (!counted)
            return center;
        return {float(sum[0] / counted), float(sum[1] / counted), float(sum[2] / counted)};
    }

    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        ASSERTMSG(agent == m_agent, "agent == m_agent");
        const GmCamCtlProcs& svc = s_svc.Get();
        const Coord2f cam{state->camera.current.x, state->camera.current.y};
        Coord3f p = m_point.last;
        if (agent)
            svc.AvGetPosition(agent, &p);
        Coord3f c1 = Centroid(p, 0, 168, 0);
        // With a marker and nobody near, Centroid hands back the last point, which is already 100
        // up. Lifting it again would make the focus climb by 100 every frame.
        if (!(c1.x == m_point.last.x && c1.y == m_point.last.y && c1.z == m_point.last.z))
            c1.z -= 100;
        // Looks for others 1000 to 2000 away, leaving out the agent's own team.
        const Coord3f c2 = Centroid(c1, 1000, 2000, agent ? svc.AgentGetTeamToken(agent) : 0);
        Coord2f P{c1.x, c1.y};
        const float gx = c2.x - c1.x, gy = c2.y - c1.y;
        const float heading = std::atan2(gy, gx);
        // Agents spread all round average out near the middle, so a centre within 1000 shows no
        // clear side and the aim stays on the focus. Otherwise the heading is rounded to steps of
        // 45 degrees, which keeps the aim steady while the group shifts: 1.0 radian becomes 0.785.
        if (gx * gx + gy * gy > 1000.0f * 1000.0f && std::isfinite(heading)) {
            const float S = float(MathRoundToInt(heading / (PI / 4))) * (PI / 4);
            P = {c1.x + 600 * std::cos(S), c1.y + 600 * std::sin(S)};
        }
        const float yawTo = std::atan2(P.y - cam.y, P.x - cam.x);
        const Coord3f off{c1.x - m_point.current.x, c1.y - m_point.current.y,
                          c1.z - m_point.current.z};
        const float offSq = off.x * off.x + off.y * off.y + off.z * off.z;
        // A focus 2000 or more away pulls the camera out to 2250, so the long move is seen from
        // afar; otherwise it settles at 500.
        const float far = offSq >= 2000.0f * 2000.0f ? 2250 : 500;
        const float dYaw = WrapOnce(yawTo - state->yawGoal);
        const float dPitch = state->PitchForDistance(far) - state->pitchGoal;
        const float dDist = far - state->distGoal;
        // Grows by 1 a second while the heading is more than 11.25 degrees off and shrinks when it
        // is close, so turns ease in and out.
        if (std::fabs(dYaw) <= PI / 16)
            m_yawBlend = MathMax(0.0f, m_yawBlend - dt);
        else
            m_yawBlend = MathMin(2.0f, m_yawBlend + dt);
        // Gives way to the player: 0 until 2 seconds after a look, 0.5 at 4.5 seconds and 1 from 7
        // on.
        const float w = state->sinceLook >= 7 ? 1 : MathMax(0.0f, (state->sinceLook - 2) * 0.2f);
        // Moves by a share of the remaining error, one tenth for blend 1, weight 1 and dt 0.1. The
        // cap at 1 keeps a long frame from overshooting the goal.
        state->yawGoal = WrapOnce(state->yawGoal + MathMin(1.0f, m_yawBlend * w * dt) * dYaw);
        if (state->flags & GMCAM_FLAG_PERSISTENT)
            state->m_persistentAngle = state->yawGoal;
        state->UnwrapYaw();
        state->style = 1;
        // Pitch follows with the same weight, held within 54 degrees either way.
        state->pitchGoal =
            Clamp(state->pitchGoal + MathMin(1.0f, w * dt) * dPitch, -0.9424779f, 0.9424779f);
        state->distGoal =
            Clamp(state->distGoal + MathMin(1.0f, w * dt) * dDist, state->distMin, state->distMax);
        if (state->flags & GMCAM_FLAG_PERSISTENT)
            state->persistentDistance = state->distGoal;
        // 28224 is 168 squared, the crowd radius used above. While the focus stays that close, the
        // blend fades towards 0 and small shifts of the crowd pull less and less.
        if (offSq <= 28224)
            m_moveBlend = MathMax(0.0f, m_moveBlend - dt);
        else
            m_moveBlend = MathMin(2.0f, m_moveBlend + dt);
        // Scales with the square of the distance: 300 at 500, 1200 at 1000, and no more than 1800.
        // Far views can so follow faster.
        const float zoom = state->distGoal / 500;
        m_point.Step(dt, 300 * MathMin(6.0f, zoom * zoom), m_moveBlend * 0.8f, c1, false);
        state->Update(dt, 6, m_point.current, {0, 1}, GmCamConfiguredFov());
        return true;
    }

  private:
    float m_yawBlend = 1;
    float m_moveBlend = 1;
    CArray<uint32_t> m_reusableAgentArray{64};
};

// Frames the character and a partner together by looking at the point midway between them. Without
// a partner it acts as a plain camera on the character.
class CPair : public CGmCamController {
  public:
    explicit CPair(CGmCamState* state) {
        PersistentBuild(state);
        state->distMax = 900;
        state->distMin = 25;
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        const GmCamCtlProcs& svc = s_svc.Get();
        Coord3f pos{};
        Coord2f facing{};
        if (!AgentPose(agent, &pos, &facing))
            return false;
        const float h = svc.AvGetViewHeight(agent);
        const Coord3f look{pos.x, pos.y, pos.z - 0.92f * h};
        // Searched anew every frame, so a partner may appear or vanish at any time.
        const uint32_t partner = FindPartner();
        bool recent = false;
        WalkAlignment(*state, &m_aligned, &recent);
        Coord3f q{};
        if (!partner || !svc.AvGetPosition(partner, &q)) {
            if (recent && m_aligned)
                SendDirection(facing);
            // Puts the ordinary range back, since an earlier frame with a partner may have left
            // the pair limits.
            state->distMax = 900;
            state->distMin = 25;
            state->Update(dt, 6, look, facing, GmCamConfiguredFov());
            return true;
        }
        state->distMax = s_ctl.pairMaxDist;
        state->distMin = s_ctl.pairMinDist;
        // Raised by the character's height, not the partner's, so both ends are lifted equally and
        // the line between them keeps its slope.
        q.z -= 0.92f * h;
        const Coord3f d{q.x - look.x, q.y - look.y, q.z - look.z};
        const Coord3f mid{look.x + d.x / 2, look.y + d.y / 2, look.z + d.z / 2};
        const float a = s_ctl.pairRotation;
        // Turns the line to the partner by the set angle in the horizontal plane. An angle of 0
        // looks along the line from character to partner; a quarter turn makes (1, 0) into (0, 1)
        // and views the two from the side.
        const Coord2f dir{d.x * std::cos(a) - d.y * std::sin(a),
                          d.y * std::cos(a) + d.x * std::sin(a)};
        // The heading moves only while keyboard walking is the newest input and the look has been
        // quiet, so a view the player chose is kept while standing.
        if (recent && state->sinceLook > INPUT_QUIET && state->sinceReset > INPUT_QUIET) {
            state->yawGoal = std::atan2(dir.y, dir.x);
            if (state->flags & GMCAM_FLAG_PERSISTENT)
                state->m_persistentAngle = state->yawGoal;
            state->UnwrapYaw();
        }
        state->Update(dt, 6, mid, dir, GmCamConfiguredFov());
        return true;
    }
    void OnLook(CGmCamState* state, uint32_t flags, const Coord2f& delta) override {
        if (state->style == 0)
            state->style = 1;
        GmCamStandardLook(state, flags, delta);
    }
    void OnZoom(CGmCamState* state, float steps) override {
        if (state->style == 0)
            state->style = 1;
        GmCamStandardZoom(state, steps);
    }

  private:
    // Prefers the first agent of the noncombatant team in the partner category. Failing that, it
    // takes the first agent of the fallback category whatever its team, or 0 when there is none.
    uint32_t FindPartner() {
        const GmCamCtlProcs& svc = s_svc.Get();
        m_agents.Clear();
        svc.AvEnumAgents(CATEGORY_PARTNER, &m_agents);
        for (unsigned i = 0; i < m_agents.Count(); ++i) {
            if (svc.AgentGetTeamToken(m_agents[i]) == TEAM_NONCOMBATANT)
                return m_agents[i];
        }
        m_agents.Clear();
        svc.AvEnumAgents(CATEGORY_PARTNER_FALLBACK, &m_agents);
        return m_agents.Count() ? m_agents[0] : 0;
    }
    int32_t m_aligned = 0;
    CArray<uint32_t> m_agents{64};
};

} // namespace gmcc

GmCamCtlStatics& GmCamCtl() {
    return gmcc::s_ctl;
}
void GmCamCtlResetStatics() {
    // Replaces the whole struct, so user settings such as the look sensitivity return to their
    // initial values along with the input state.
    gmcc::s_ctl = GmCamCtlStatics{};
}
void GmCamCtlInstall(const GmCamCtlProcs* procs) {
    gmcc::s_svc.Install(procs);
}
const GmCamCtlProcs& GmCamCtlSvc() {
    return gmcc::s_svc.Get();
}

void CGmCamController::OnLook(CGmCamState* state, uint32_t flags, const Coord2f& delta) {
    GmCamStandardLook(state, flags, delta);
}
void CGmCamController::OnZoom(CGmCamState* state, float steps) {
    GmCamStandardZoom(state, steps);
}

// Rotation wins when both flags are set. Deltas are negated: at sensitivity 1, 100 units to the
// right lower the yaw by 0.14 radians, or 8 degrees.
void GmCamStandardLook(CGmCamState* state, uint32_t flags, const Coord2f& delta) {
    if (flags & GMCAM_LOOK_ROTATE) {
        const float scale = gmcc::s_ctl.lookSensitivity * gmcc::LOOK_RADIANS;
        if (delta.x != 0)
            state->RotateYaw(scale * -delta.x, true);
        if (delta.y != 0)
            state->RotatePitch(scale * -delta.y, true);
    } else if ((flags & GMCAM_LOOK_DRAG_ZOOM) && delta.y != 0) {
        // Zooming in slows down near the minimum distance; zooming out never does.
        float factor = 1;
        // The factor is 1 from distance 400 up, 0.5 at 212.5, and stays at 0.2 from 100 down, so
        // the approach does not stall.
        if (delta.y > 0)
            factor = MathMax(0.2f, MathMin(1.0f, (state->distGoal - 25) / 375));
        state->Zoom(-delta.y * 750 * factor, true);
        state->sinceZoom = 0;
    }
}

void GmCamStandardZoom(CGmCamState* state, float steps) {
    // Returns before sinceZoom is touched, so an empty input does not end the automatic zoom.
    if (steps == 0)
        return;
    // Positive steps zoom in: one step from 700 gives 606.25.
    state->distGoal =
        gmcc::Clamp(state->distGoal - steps * gmcc::ZOOM_NOTCH, state->distMin, state->distMax);
    if (state->flags & GMCAM_FLAG_PERSISTENT)
        state->persistentDistance = state->distGoal;
    // Sets the current distance too, so a notch takes effect at once instead of easing in.
    state->distance = state->distGoal;
    state->sinceZoom = 0;
}

// Turns the heading from the agent to the look-at agent. It returns true if it took charge of the
// heading; only then is tension written, so callers preset their own value.
bool GmCamFaceLookAt(CGmCamState* state, uint32_t agent, uint32_t lookAt, float* tension) {
    ASSERTMSG(tension, "tension != NULL");
    if (!agent || !lookAt)
        return false;
    // A look-at agent without a view counts as none.
    Coord3f from{}, to{};
    const GmCamCtlProcs& svc = gmcc::s_svc.Get();
    if (!svc.AvGetPosition(agent, &from) || !svc.AvGetPosition(lookAt, &to))
        return false;
    state->yawGoal = std::atan2(to.y - from.y, to.x - from.x);
    if (state->flags & GMCAM_FLAG_PERSISTENT)
        state->m_persistentAngle = state->yawGoal;
    state->UnwrapYaw();
    *tension = 3;
    return true;
}

bool GmCamSwingHeld(const CGmCamState& state) {
    // A recent reset counts as a hold, so the swing camera waits a second before it starts
    // turning.
    return gmcc::s_svc.Get().PrefGetFlag(gmcc::PREF_FLAG_SWING_HELD) != 0 || state.sinceLook < 1 ||
           state.sinceReset < 1;
}

// The caller owns the result, which is null for an unknown kind. Detach the old controller before
// calling this, because constructors write to the rig at once: a late CObserve detach, for
// example, would put distMax back to 900 over the new controller's choice.
CGmCamController* GmCamCreateController(uint32_t kind, CGmCamState* state, uint32_t agent,
                                        uint32_t lookAtAgent, uint32_t marker) {
    switch (kind) {
    case GMCAM_KIND_FOLLOW:
        return new gmcc::CFollow(state, lookAtAgent);
    case GMCAM_KIND_CINEMATIC:
        return new gmcc::CCinematic;
    case GMCAM_KIND_ORBIT:
        return new gmcc::COrbit(state, agent);
    case GMCAM_KIND_FREE:
        return new gmcc::CFree(state);
    case GMCAM_KIND_SWING:
        return new gmcc::CSwing(state, lookAtAgent);
    case GMCAM_KIND_WALK:
        return new gmcc::CWalk(state);
    case GMCAM_KIND_FACING:
        return new gmcc::CFacing(state);
    case GMCAM_KIND_OBSERVE:
        return new gmcc::CObserve(state, agent, marker, gmcc::OBSERVE);
    case GMCAM_KIND_OBSERVE_AUTO:
        return new gmcc::CObserveAuto(state, agent, marker);
    case GMCAM_KIND_PAIR:
        return new gmcc::CPair(state);
    default:
        return nullptr;
    }
}
