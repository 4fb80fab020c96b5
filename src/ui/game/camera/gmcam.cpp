/*
 * Runs the one game camera: mode flags choose a kind, the kind and the followed agent or marker
 * decide which controller is built, and that controller moves a shared state from which the view
 * is read. Each update advances the shake, feeds held look input to the controller, lets it run,
 * builds the eye and target from the state and fades the controlled character when the eye comes
 * close. State and buffs live outside the controller, so they outlast its replacement. Calls into
 * the rest of the game go through a table that can be swapped.
 */
#include "ui/game/camera/gmcam.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avmgr.h"
#include "game/char/chcliapi.h"
#include "game/comm/commcli.h"
#include "game/mission/mscliapi.h"
#include "ui/game/camera/gmcamctl.h"

#include <cmath>
#include <memory>

namespace gmcam {

constexpr float PI = 3.14159265f;
constexpr float DEGREES = 57.2957763671875f;
// A look rate of 1 held for a sixtieth of a second gives the controller a delta of 1600 / 60,
// about 26.7.
constexpr float LOOK_RATE_SCALE = 1600;
constexpr float FADE_NEAR_SQ = 3025; // 55 squared: fully transparent
constexpr float FADE_FAR_SQ = 4225;  // 65 squared: fully opaque
constexpr uint32_t TEXT_LITERAL_LINE = 8;
constexpr uint32_t CHAT_CHANNEL_DEBUG = 10;
constexpr uint32_t HOTKEY_FLAGS = 4;

// The camera fades the controlled character by capping its view's opacity.
void ViewOpacity(uint32_t agent, uint8_t alpha) {
    AvSetOpacityLimit(agent, alpha);
}

constexpr GmCamObjProcs s_defaults = {
    .AvGetControlledAgent = AvGetControlledAgent,
    .AvSetViewOpacity = ViewOpacity,
    .CameraSetControlled = CharCliCameraSetControlled,
    .MissionGetId = MissionCliGetMissionId,
    .RandomFloat = RandomFloat,
    .RegisterHotkey = FrameRegisterHotkey,
    .DisplayCoded = CommCliDisplayCoded,
};
// constinit guarantees that the table is set up at compile time, so it can be used before other
// static objects are constructed.
constinit CUpcall<GmCamObjProcs> s_svc(&s_defaults);

// The kind each mode selects, in priority order; modes 5 and 9 select nothing.
struct ModeKind {
    uint32_t mode;
    uint32_t kind;
};
constexpr ModeKind s_modeKinds[] = {
    {GMCAM_MODE_FREE, GMCAM_KIND_FREE},       {GMCAM_MODE_OBSERVE_AUTO, GMCAM_KIND_OBSERVE_AUTO},
    {GMCAM_MODE_OBSERVE, GMCAM_KIND_OBSERVE}, {GMCAM_MODE_CINEMATIC, GMCAM_KIND_CINEMATIC},
    {GMCAM_MODE_ORBIT, GMCAM_KIND_ORBIT},     {GMCAM_MODE_PAIR, GMCAM_KIND_PAIR},
    {GMCAM_MODE_FACING, GMCAM_KIND_FACING},   {GMCAM_MODE_SWING, GMCAM_KIND_SWING},
    {GMCAM_MODE_WALK, GMCAM_KIND_WALK},
};

// The free camera's keys: the bit a key sets and the one it clears; 0 for the speed keys.
struct FreeKey {
    uint32_t key;
    uint32_t set;
    uint32_t clear;
};
// Each direction clears its opposite, so of two opposing keys the one pressed last wins, and
// letting it go does not bring the first back. The two speed keys set no bit; they are listed so
// that they get registered and found.
constexpr FreeKey s_freeKeys[] = {
    {0x57, GMCAM_FREE_FORWARD, GMCAM_FREE_BACK},
    {0x41, GMCAM_FREE_LEFT, GMCAM_FREE_RIGHT},
    {0x53, GMCAM_FREE_BACK, GMCAM_FREE_FORWARD},
    {0x44, GMCAM_FREE_RIGHT, GMCAM_FREE_LEFT},
    {0x51, GMCAM_FREE_TURN_LEFT, GMCAM_FREE_TURN_RIGHT},
    {0x45, GMCAM_FREE_TURN_RIGHT, GMCAM_FREE_TURN_LEFT},
    {0x32, GMCAM_FREE_PITCH_UP, GMCAM_FREE_PITCH_DOWN},
    {0x5a, GMCAM_FREE_PITCH_DOWN, GMCAM_FREE_PITCH_UP},
    {0x1b, GMCAM_FREE_UP, GMCAM_FREE_DOWN},
    {0x1a, GMCAM_FREE_DOWN, GMCAM_FREE_UP},
    {0x00, GMCAM_FREE_PRINT, 0},
    {0x07, 0, 0},
    {0x08, 0, 0},
};
constexpr uint32_t KEY_ALT = 0x00, KEY_SLOWER = 0x07, KEY_FASTER = 0x08;

// The buffId tells one buff from another on removal; the skillId is what controllers are told.
struct Buff {
    uint32_t buffId;
    uint32_t skillId;
};

// A smooth shake blends three random keyframes. The phase runs from 0 to 1 within a keyframe step
// and period is the time one step takes.
struct Shake {
    float amplitude = 0, period = 0, phase = 0;
    Coord3f p0{}, p1{}, p2{};
    // Drops the oldest keyframe and draws a new last one, so the curve goes on from where it was.
    // The amplitude is the full width of the swing: a random 0.75 with amplitude 8 gives (0.75 -
    // 0.5) * 8 = 2.
    void NextPoint() {
        const GmCamObjProcs& svc = s_svc.Get();
        p0 = p1;
        p1 = p2;
        p2.x = (svc.RandomFloat() - 0.5f) * amplitude;
        p2.y = (svc.RandomFloat() - 0.5f) * amplitude;
        p2.z = (svc.RandomFloat() - 0.5f) * amplitude;
    }
};

class CGmCamera {
  public:
    CGmCamera() { Reset(); }
    // The controller gets its OnDetach here, while the state it is handed still exists.
    ~CGmCamera() { DropController(); }

    void Reset() {
        // Must come first: OnDetach works on the state that is cleared below. No new controller is
        // built, so Update answers false until a follow or mode call rebuilds one.
        DropController();
        followAgent = 0;
        buffs.Clear();
        state.Reset();
        lookRate = {0, 0};
        fadeAgent = 0;
        fadeAlpha = 255;
        lookAtAgent = 0;
        // These two differ in x and y on purpose: they stand in for a vertical view before any
        // other view has been seen.
        lastPosition = {1, 1, 1};
        lastTarget = {0, 0, 0};
        followMarker = 0;
        reverseView = 0;
        shakeTime = 0;
        jitterAmplitude = 0;
        smoothPeriod = 0;
        kind = GMCAM_KIND_FOLLOW;
    }

    // Builds the controller for the current kind. The observe kinds need an agent or a marker, and
    // without either there is no controller at all. The free kind needs nothing. Each other kind
    // needs a valid agent and otherwise gets the follow controller, while kind keeps the wish for
    // the next rebuild.
    void RebuildController() {
        // The old controller has to detach from the shared state before its successor is created
        // on the same state.
        DropController();
        const GmCamCtlProcs& ctl = GmCamCtlSvc();
        uint32_t build = kind;
        if (kind == GMCAM_KIND_OBSERVE || kind == GMCAM_KIND_OBSERVE_AUTO) {
            if (!followAgent && !followMarker)
                return;
        } else if (kind != GMCAM_KIND_FREE && (!followAgent || !ctl.AvValidate(followAgent))) {
            // Not re-applying buffs: the follow camera without an agent does not run.
            controller.reset(GmCamCreateController(GMCAM_KIND_FOLLOW, &state, followAgent,
                                                   lookAtAgent, followMarker));
            return;
        }
        if (build >= GMCAM_KINDS)
            build = GMCAM_KIND_FOLLOW;
        controller.reset(
            GmCamCreateController(build, &state, followAgent, lookAtAgent, followMarker));
        if (build == GMCAM_KIND_FOLLOW || build == GMCAM_KIND_SWING || build == GMCAM_KIND_WALK ||
            build == GMCAM_KIND_FACING)
            ReapplyBuffs();
    }

    // A fresh controller knows nothing of buffs gained before it existed, so each one still held
    // is reported again.
    void ReapplyBuffs() {
        ASSERTMSG(controller, "m_controller");
        for (unsigned i = 0; i < buffs.Count(); ++i)
            controller->OnBuffAdded(buffs[i].skillId);
    }

    // Reads the view from the state without advancing time, but is not free of effects: it stores
    // the last usable view, and a jitter shake draws a new offset on each call, so two calls in
    // one frame can differ. A smooth shake gives both the same offset.
    void GetView(bool useReverse, Coord3f* position, Coord3f* target, float* fov) {
        *position = useReverse && reverseView ? state.reverseCamera.current : state.camera.current;
        *target = state.target.current;
        *fov = state.fov;
        ASSERTMSG(*fov != 0.0f, "*fov != 0.0f");
        if (shakeTime != 0) {
            // Eye and target are moved by the same offset, so a shake shifts the view without
            // turning it.
            Coord3f offset;
            if (smoothPeriod == 0) {
                const GmCamObjProcs& svc = s_svc.Get();
                offset.x = (svc.RandomFloat() - 0.5f) * jitterAmplitude;
                offset.y = (svc.RandomFloat() - 0.5f) * jitterAmplitude;
                offset.z = (svc.RandomFloat() - 0.5f) * jitterAmplitude;
            } else {
                MathVec3Blend3(&offset, shake.p0, shake.p1, shake.p2, shake.phase);
            }
            *position = {position->x + offset.x, position->y + offset.y, position->z + offset.z};
            *target = {target->x + offset.x, target->y + offset.y, target->z + offset.z};
        }
        // A view straight down or up has no heading: the last one that had stands in.
        if (target->x == position->x && target->y == position->y) {
            *position = lastPosition;
            *target = lastTarget;
        } else {
            lastPosition = *position;
            lastTarget = *target;
        }
    }

    // Answers false, with the outputs untouched, when there is no controller or the controller
    // refuses. The shake runs down even then.
    bool Update(float dt, Coord3f* position, Coord3f* target, float* fov) {
        if (shakeTime == 0) {
            // The smooth period doubles as the mark of a smooth shake. Left set after the end, it
            // would make GetView play a later jitter from the old keyframes.
            if (smoothPeriod != 0) {
                smoothPeriod = 0;
                shake = Shake{};
            }
        } else {
            // The time has to stop at exactly 0, because a shake counts as running while it is not
            // 0.
            shakeTime = MathMax(0.0f, shakeTime - dt);
            if (smoothPeriod != 0) {
                shake.phase += dt / shake.period;
                // Past three periods every keyframe is new anyway: a long frame or a tiny
                // period never loops for long.
                if (!std::isfinite(shake.phase))
                    shake.phase = 0;
                else if (shake.phase >= 4)
                    shake.phase = 3 + std::fmod(shake.phase, 1.0f);
                // Each whole period passed needs a new keyframe. A phase of 7.3 was cut to 3.3
                // above, so three rounds replace all three points and leave 0.3.
                while (shake.phase >= 1) {
                    shake.NextPoint();
                    shake.phase -= 1;
                }
            }
        }
        if (!controller)
            return false;
        // Scaling by dt makes a held rate turn the view equally fast at any frame rate. The pitch
        // was already inverted when the rate was set.
        if (lookRate.x != 0 || lookRate.y != 0) {
            controller->OnLook(
                &state, GMCAM_LOOK_ROTATE,
                {lookRate.x * dt * LOOK_RATE_SCALE, lookRate.y * dt * LOOK_RATE_SCALE});
            state.sinceLook = 0;
        }
        // The cinematic controller may switch its own mode off, which replaces it: hold it
        // until its update has returned.
        CGmCamController* running = controller.get();
        std::unique_ptr<CGmCamController> keep;
        m_updating = &keep;
        const bool ok = running->Update(&state, dt, followAgent);
        // Cleared at once, since it points to a local variable that is gone after this function.
        m_updating = nullptr;
        if (!ok)
            return false;
        GetView(true, position, target, fov);
        // While a buff with this skill is held the character's opacity is left as it was last set.
        for (unsigned i = 0; i < buffs.Count(); ++i) {
            if (buffs[i].skillId == GMCAM_SKILL_AHEAD)
                return true;
        }
        Fade(*position, *target);
        return true;
    }

    // Fades the controlled character as the eye nears the target: hidden up to a distance of 55,
    // opaque from 65, linear between. At 60 the alpha is (60 - 55) / 10 * 255 = 127.5, rounded to
    // 128.
    void Fade(const Coord3f& position, const Coord3f& target) {
        const GmCamObjProcs& svc = s_svc.Get();
        const float dx = target.x - position.x, dy = target.y - position.y,
                    dz = target.z - position.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        // A distance that is not a number counts as far away, so no agent is faded.
        if (std::isnan(d2))
            d2 = HUGE_VALF;
        // From 65 on no agent is chosen, which makes the code below restore the one faded before.
        const uint32_t agent = d2 < FADE_FAR_SQ ? svc.AvGetControlledAgent() : 0;
        uint8_t alpha = 255;
        if (d2 <= FADE_NEAR_SQ)
            alpha = 0;
        else if (d2 < FADE_FAR_SQ)
            alpha = uint8_t(MathMin(255.0f, std::nearbyint((std::sqrt(d2) - 55) / 10 * 255)));
        // This runs on each update, so the calls below are made only when the agent or its alpha
        // has changed.
        if (agent == fadeAgent && alpha == fadeAlpha)
            return;
        const GmCamCtlProcs& ctl = GmCamCtlSvc();
        // The former agent is restored before the new one is set, so that the last
        // CameraSetControlled call is the one for the new agent. It may have left the game since,
        // hence the check.
        if (fadeAgent && fadeAgent != agent && ctl.AvValidate(fadeAgent)) {
            svc.AvSetViewOpacity(fadeAgent, 255);
            svc.CameraSetControlled(false);
        }
        if (agent && ctl.AvValidate(agent)) {
            svc.AvSetViewOpacity(agent, alpha);
            svc.CameraSetControlled(alpha == 0);
        }
        fadeAgent = agent;
        fadeAlpha = alpha;
    }

    // Destroys the controller after its OnDetach; one that is running is kept until it
    // returns.
    void DropController() {
        if (!controller)
            return;
        controller->OnDetach(&state);
        // Only the first controller dropped during an update is the running one and is handed over
        // to live on. One built and replaced within the same update is destroyed at once.
        if (m_updating && !*m_updating)
            *m_updating = std::move(controller);
        controller.reset();
    }

    // At most one of followAgent and followMarker is set, as each follow call clears the other.
    uint32_t followAgent = 0;
    CGmCamState state;
    std::unique_ptr<CGmCamController> controller;
    Coord2f lookRate{};
    // The agent and alpha last applied by Fade; 0 and 255 stand for nobody faded.
    uint32_t fadeAgent = 0;
    uint8_t fadeAlpha = 255;
    uint32_t lookAtAgent = 0;
    Coord3f lastPosition{1, 1, 1}, lastTarget{};
    uint32_t followMarker = 0;
    int32_t reverseView = 0;
    float shakeTime = 0;
    float jitterAmplitude = 0;
    float smoothPeriod = 0;
    // The kind the modes ask for. The controller in place may be of another kind when the followed
    // agent is missing.
    uint32_t kind = GMCAM_KIND_FOLLOW;
    Shake shake;
    CArray<Buff> buffs{8};

  private:
    // Set only while a controller's Update runs; it tells DropController where to keep the running
    // one.
    std::unique_ptr<CGmCamController>* m_updating = nullptr;
};

// Each mode keeps its own flag even while a mode of higher priority hides it, so it takes effect
// once that one is switched off.
int32_t s_mode[GMCAM_MODES];

CGmCamera& Camera() {
    static CGmCamera s_camera;
    return s_camera;
}

// The first flag set in table order wins: with free and walk both on the answer is free, and
// switching free off gives walk.
uint32_t SelectedKind() {
    for (const ModeKind& m : s_modeKinds) {
        if (s_mode[m.mode])
            return m.kind;
    }
    return GMCAM_KIND_FOLLOW;
}

const FreeKey* FindFreeKey(uint32_t key) {
    for (const FreeKey& k : s_freeKeys) {
        if (k.key == key)
            return &k;
    }
    return nullptr;
}

} // namespace gmcam

void GmCamObjInstall(const GmCamObjProcs* procs) {
    gmcam::s_svc.Install(procs);
}
const GmCamObjProcs& GmCamObjSvc() {
    return gmcam::s_svc.Get();
}

CGmCamState& GmCamGetState() {
    return gmcam::Camera().state;
}

bool GmCamUpdate(float dt, Coord3f* position, Coord3f* target, float* fov) {
    return gmcam::Camera().Update(dt, position, target, fov);
}

void GmCamGetView(Coord3f* position, Coord3f* target, float* fov) {
    ASSERTMSG(position, "position");
    ASSERTMSG(target, "target");
    ASSERTMSG(fov, "fov");
    *position = *target = {0, 0, 0};
    *fov = 0;
    gmcam::Camera().GetView(true, position, target, fov);
}

// The vector is not normalized: its length is the distance from eye to target.
void GmCamGetViewDirection(Coord3f* dir, bool useReverse) {
    Coord3f position, target;
    float fov = 0;
    gmcam::Camera().GetView(useReverse, &position, &target, &fov);
    *dir = {target.x - position.x, target.y - position.y, target.z - position.z};
}

void GmCamFollowAgent(uint32_t agent) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    cam.followAgent = agent;
    cam.followMarker = 0;
    cam.RebuildController();
}

// The free and observe kinds are built as such for a marker alone; for the other kinds
// RebuildController finds no agent and builds the follow controller.
void GmCamFollowMarker(uint32_t marker) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    cam.followAgent = 0;
    cam.followMarker = marker;
    cam.RebuildController();
}

void GmCamOnAgentRemoved(uint32_t agent) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    if (agent != cam.followAgent)
        return;
    cam.followAgent = 0;
    // A cinematic goes on without its agent. Rebuilding now would replace it by the follow
    // controller, since followAgent is already 0.
    if (cam.kind != GMCAM_KIND_CINEMATIC)
        cam.RebuildController();
}

// Works as a toggle: naming the current agent again clears it, and so do 0 and the followed agent.
// Setting 12 twice therefore ends with none.
void GmCamSetLookAtAgent(uint32_t agent) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    if (agent && agent != cam.followAgent && agent != cam.lookAtAgent) {
        cam.lookAtAgent = agent;
        cam.RebuildController();
    } else if (cam.lookAtAgent) {
        cam.lookAtAgent = 0;
        cam.RebuildController();
    }
}

void GmCamSetMode(uint32_t mode, bool on) {
    ASSERTMSG(mode < GMCAM_MODES, "mode < arrsize(s_mode)");
    gmcam::s_mode[mode] = on ? 1 : 0;
    const uint32_t kind = gmcam::SelectedKind();
    gmcam::CGmCamera& cam = gmcam::Camera();
    // Rebuilding only on a change of kind keeps the running controller when a flag of lower
    // priority is switched.
    if (kind != cam.kind) {
        cam.kind = kind;
        cam.RebuildController();
    }
}

// Answers the flag itself, which may be on while a mode of higher priority has the camera.
uint32_t GmCamGetModeSetting(uint32_t mode) {
    ASSERTMSG(mode < GMCAM_MODES, "mode < arrsize(s_mode)");
    return uint32_t(gmcam::s_mode[mode]);
}

// Flags and camera are reset together: with all flags off SelectedKind answers the follow kind,
// which is also what the camera's Reset sets.
void GmCamReset() {
    for (int32_t& m : gmcam::s_mode)
        m = 0;
    gmcam::Camera().Reset();
}

void GmCamLook(uint32_t flags, const Coord2f& delta) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    if (cam.controller) {
        const bool invert = (cam.state.flags & GMCAM_FLAG_INVERT_PITCH) != 0;
        cam.controller->OnLook(&cam.state, flags, {delta.x, invert ? -delta.y : delta.y});
    }
    cam.state.sinceLook = 0;
}

void GmCamZoom(float steps) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    if (cam.controller)
        cam.controller->OnZoom(&cam.state, steps);
    cam.state.sinceLook = 0;
}

// The inversion is applied when the rate is stored, so a later change of the setting affects only
// the next rate given. GmCamLook reads the setting on each call.
void GmCamSetLookRate(const Coord2f& rate) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    const bool invert = (cam.state.flags & GMCAM_FLAG_INVERT_PITCH) != 0;
    cam.lookRate = {rate.x, invert ? -rate.y : rate.y};
}

void GmCamSetFreeLook(bool on) {
    CGmCamState& state = gmcam::Camera().state;
    state.flags = on ? (state.flags | GMCAM_FLAG_FREE_LOOK) : (state.flags & ~GMCAM_FLAG_FREE_LOOK);
}

bool GmCamIsFreeLook() {
    return (gmcam::Camera().state.flags & GMCAM_FLAG_FREE_LOOK) != 0;
}

void GmCamSetInvertLook(bool on) {
    CGmCamState& state = gmcam::Camera().state;
    state.flags =
        on ? (state.flags | GMCAM_FLAG_INVERT_PITCH) : (state.flags & ~GMCAM_FLAG_INVERT_PITCH);
}

void GmCamNoteWalkInput() {
    gmcam::Camera().state.sinceWalk = 0;
}
void GmCamNoteClickMove() {
    gmcam::Camera().state.sinceClickMove = 0;
}
void GmCamNoteInteraction() {
    gmcam::Camera().state.sinceInteract = 0;
}

void GmCamSetReverseView(bool on) {
    // Only switching on is refused in free mode; switching off works in any mode.
    if (on && gmcam::s_mode[GMCAM_MODE_FREE])
        return;
    gmcam::Camera().reverseView = on ? 1 : 0;
}

void GmCamSetFovDegrees(float degrees) {
    // A stored preference of no width would leave the view without a field of view.
    if (!(degrees > 0) || !(degrees < 180))
        return;
    // 90 degrees is stored as about 1.571 radians. The tests above are written as negations so
    // that a value that is not a number is turned away too.
    GmCamSetConfiguredFov(degrees * 3.1415927410125732f / 180);
}

void GmCamSetLookSensitivity(float x) {
    // A stored value that is not a number counts as the floor.
    GmCamCtl().lookSensitivity = x >= 0.001f ? x : 0.001f;
}

// Shakes come from server values: a NaN or infinite duration would never end and such an
// amplitude would move the eye off every frustum until the next map, so they shake nothing.
static bool ShakeValuesOk(const char* what, float amplitude, float period, float duration) {
    if (std::isfinite(amplitude) && std::isfinite(period) && std::isfinite(duration) &&
        duration >= 0)
        return true;
    LogMsg(LOG_ERROR, "Camera: %s with amplitude %g, period %g, duration %g ignored", what,
           double(amplitude), double(period), double(duration));
    return false;
}

void GmCamShakeJitter(float amplitude, float duration) {
    // Jitter has no period; the 0 only has to pass the check for finite values.
    if (!ShakeValuesOk("shake", amplitude, 0, duration))
        return;
    gmcam::CGmCamera& cam = gmcam::Camera();
    cam.jitterAmplitude = amplitude;
    // Replaces the time left of a running shake, so a duration of 0 ends it at once.
    cam.shakeTime = duration;
}

void GmCamShakeSmooth(float amplitude, float period, float duration) {
    if (!ShakeValuesOk("smooth shake", amplitude, period, duration))
        return;
    gmcam::CGmCamera& cam = gmcam::Camera();
    // A shake without a period would never advance its keyframes.
    if (!(period > 0))
        return;
    cam.shake = gmcam::Shake{};
    cam.shake.amplitude = amplitude;
    cam.shake.period = period;
    // Three calls fill all three keyframes, the first value drawn moving from p2 to p0. The
    // amplitude must be set before, as each point is scaled by it when drawn.
    for (int i = 0; i < 3; ++i)
        cam.shake.NextPoint();
    cam.jitterAmplitude = 0;
    cam.shakeTime = duration;
    cam.smoothPeriod = period;
}

// Counts only in three missions, and there only for skills 2310 to 2327, 2401 to 2408 and 2410;
// 2409 is not among them.
bool GmCamIsPairBuff(uint32_t skillId) {
    const uint32_t mission = gmcam::s_svc.Get().MissionGetId();
    if (mission != 686 && mission != 687 && mission != 688)
        return false;
    return (skillId >= 2310 && skillId <= 2327) || (skillId >= 2401 && skillId <= 2408) ||
           skillId == 2410;
}

void GmCamOnBuffAdded(uint32_t buffId, uint32_t skillId) {
    // A buff id names one buff: a repeated add replaces it, so that its remove leaves nothing.
    GmCamOnBuffRemoved(buffId);
    if (GmCamIsPairBuff(skillId))
        GmCamSetMode(GMCAM_MODE_PAIR, true);
    gmcam::CGmCamera& cam = gmcam::Camera();
    cam.buffs.Add({buffId, skillId});
    // Told only after the mode switch, so that it reaches the controller now in place. The pair
    // controller gets no buffs replayed when it is built and would otherwise miss this one.
    if (cam.controller)
        cam.controller->OnBuffAdded(skillId);
}

// Removes the one entry with this id; an unknown id changes nothing.
void GmCamOnBuffRemoved(uint32_t buffId) {
    gmcam::CGmCamera& cam = gmcam::Camera();
    for (unsigned i = 0; i < cam.buffs.Count(); ++i) {
        if (cam.buffs[i].buffId != buffId)
            continue;
        // Copied out because the entry is gone by the time the pair mode is checked.
        const uint32_t skillId = cam.buffs[i].skillId;
        if (cam.controller)
            cam.controller->OnBuffRemoved(skillId);
        // Has to happen before the mode is switched off: that can rebuild the follow controller,
        // which is told of each buff still in the list.
        cam.buffs.RemoveAt(i);
        if (GmCamIsPairBuff(skillId))
            GmCamSetMode(GMCAM_MODE_PAIR, false);
        return;
    }
}

void GmCamFreeKeyDown(uint32_t key, bool* handled) {
    const gmcam::FreeKey* k = gmcam::FindFreeKey(key);
    if (!k)
        return;
    GmCamCtlStatics& ctl = GmCamCtl();
    if (key == gmcam::KEY_SLOWER) {
        // The two speed keys undo each other: 1 becomes 0.75 with one and 1 again with the other.
        ctl.freeSpeedScale *= 0.75f;
    } else if (key == gmcam::KEY_FASTER) {
        ctl.freeSpeedScale /= 0.75f;
    } else {
        ctl.freeKeys = (ctl.freeKeys | k->set) & ~k->clear;
    }
    // This key is acted on but not reported as handled, here and on release.
    if (key != gmcam::KEY_ALT)
        *handled = true;
}

void GmCamFreeKeyUp(uint32_t key, bool* handled) {
    const gmcam::FreeKey* k = gmcam::FindFreeKey(key);
    if (!k || key == gmcam::KEY_SLOWER || key == gmcam::KEY_FASTER)
        return;
    // Clears only the key's own bit, so releasing a key after its opposite was pressed leaves the
    // opposite moving.
    GmCamCtl().freeKeys &= ~k->set;
    if (key != gmcam::KEY_ALT)
        *handled = true;
}

void GmCamRegisterFreeKeys(uint32_t frame) {
    for (const gmcam::FreeKey& k : gmcam::s_freeKeys)
        gmcam::s_svc.Get().RegisterHotkey(frame, k.key, gmcam::HOTKEY_FLAGS);
}

// Shows the camera's current numbers as a chat line. They come straight from the state, without
// shake or reverse view.
void GmCamPrintView(const CGmCamState& state) {
    const Coord3f& t = state.target.current;
    const Coord3f& c = state.camera.current;
    const Coord3f d{t.x - c.x, t.y - c.y, t.z - c.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The subtraction leaves a range of -360 to 0 degrees, and adding 360 to negative values
    // brings it to 0 to 360. Looking along positive x gives 0 - 180 = -180, shown as 180; along
    // positive y it shows 270.
    float yaw = (std::atan2(d.y, d.x) - gmcam::PI) * gmcam::DEGREES;
    if (yaw < 0)
        yaw += 360;
    // Positive when the target is above the eye: 5 lower at a distance of 10 gives -30 degrees.
    const float pitch = std::asin(d.z / length) * gmcam::DEGREES;
    char16_t line[256];
    StrPrintf(line, 256,
              u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, "
              u"%.0f)    ViewDistance: (%.0f)    Fov: (%.0f)",
              double(t.x), double(t.y), double(t.z), double(c.x), double(c.y), double(c.z),
              double(yaw), double(pitch), double(length), double(state.fov * gmcam::DEGREES));
    // The display call takes coded text, so the finished line is wrapped as a literal parameter.
    gmcam::s_svc.Get().DisplayCoded(
        gmcam::CHAT_CHANNEL_DEBUG,
        TextEncode(gmcam::TEXT_LITERAL_LINE, TEXT_PARAM_LITERAL1, line, 0));
}
