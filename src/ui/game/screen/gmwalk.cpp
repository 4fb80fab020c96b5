/*
 * Turns keyboard, mouse and analog input into walk, turn and camera calls for the player's
 * character. The input entry points mostly just record into one shared record, s_walk, and
 * GmWalkUpdate then acts on it, running one of four steps per call: mouse walk, turn-around,
 * analog or keys. Movement goes out through MoveDirection and SendPoint, which drop a goal equal
 * to the last one reported, and Stop clears that memory. Calls to the clock, camera, map and
 * character go through a replaceable table of functions. Without a player set, the update does
 * nothing.
 */
#include "ui/game/screen/gmwalk.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "event/frame/frameinput.h"
#include "gr/xform.h"
#include "map/map.h"
#include "map/mapdata.h"
#include "map/mapquery.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "ui/game/camera/gmcam.h"

#include <cmath>
#include <cstring>

namespace gmwalk {

constexpr float INF = HUGE_VALF;
constexpr float WALK_DISTANCE = 768.0f;
// The square of 256 units. With goals set WALK_DISTANCE ahead, a straight walk is sent a new goal
// after about 512 of the 768 units, before the character can reach the old one.
constexpr float REAIM_RADIUS_SQ = 65536.0f;
constexpr float TURN_SPEED = 2.0943952f; // radians a second at rate 1
constexpr float HALF_PI = 1.5707964f;
constexpr float DOUBLE_TAP_SECONDS = 0.2f;
constexpr uint32_t MOUSE_WALK_MS = 750;
constexpr uint32_t MOUSE_REAIM_MS = 100;
constexpr uint32_t ANALOG_SEND_MS = 16;
constexpr float TURN_AROUND_STEP = 2.0f;
constexpr uint32_t TURN_AROUND_CAMERA_MS = 500;
constexpr uint32_t REPORT_MIN_MS = 250;
constexpr uint32_t REPORT_COARSE_MS = 500;
constexpr uint32_t LOCAL_REAIM_MS = 50;
// Both change limits are squared distances between two unit vectors, which equal 2 - 2cos(angle).
// So 0.268 is a turn of about 30 degrees and 0.0003 one of about 1 degree.
constexpr float COARSE_CHANGE = 0.268f;
constexpr float FINE_CHANGE = 0.0003f;
constexpr uint32_t PLANE_DIRECTION = 0xFFFFFFFFu; // goal word of a direction move
constexpr uint32_t HOTKEY_FLAGS = 4;

// While MODE_SUPPRESSED is set, the update still follows the input but starts no new moves from
// it. Fresh input lifts it: a handled key press, an analog value, a left press, a mouse move with
// left held, or a button change flagged as a press.
enum : uint32_t { MODE_DOUBLE_TAP = 0x1, MODE_SUPPRESSED = 0x2 };

// The last goal sent. The plane word keeps the two kinds of move apart: a direction move stores
// PLANE_DIRECTION, so a point walk to the same x and y on a map plane does not count as a repeat.
struct Goal {
    float x, y;
    uint32_t plane, spare;
};

// All the input and send state of the module. A time of 0 in mouseStartMs, turnAroundMs and
// analogSendMs means that nothing is being timed.
struct State {
    // Indexed by GMWALK_STATE values and holding 0 or 1. KeysStep subtracts opposite entries to
    // get a direction, so other values would distort it.
    uint32_t keys[KEYSTATES];
    // 1 while a first tap waits for its second; the timer or the second tap sets it back to 0.
    uint32_t taps[KEYSTATES];
    uint32_t mode;
    uint32_t player;
    uint32_t turnAroundPending;
    uint32_t turnAroundMs;
    uint32_t buttons;
    Coord2f mouse;
    // First the start of the hold, then, once the mouse walk is engaged, the time of its latest
    // re-aim.
    uint32_t mouseStartMs;
    bool mouseEngaged;
    Coord2f analog;
    bool analogEngaged;
    uint32_t analogSendMs;
    // Seconds of turning while walking, the input of TurnRamp; INF after a turn on the spot.
    float hold;
    float turnRateSent;
    // What KeysStep saw at its previous run. Comparing against these is how it notices a started,
    // changed or ended movement.
    int32_t lastForward, lastSide;
    float lastTurn;
    uint32_t lastMoveMs;
    // True while this module has the camera's walk mode switched on, so that the mode call is made
    // on changes only.
    bool camWalk;
    Goal lastGoal;
};
State s_walk;

// An agent without a view is refused by the views (logged) and reads as standing still.
void DefMotion(uint32_t agent, Coord3f* out) {
    AvGetVelocity(out, agent);
}

void DefGetPosition(AgentPoint* out, uint32_t agent) {
    AgentGetPosition(out, agent);
}
bool DefStartPoint(uint32_t index, Coord2f* out) {
    // When there is no such start point, out stays untouched and the caller must go by the false
    // result.
    const MapStartPoint* p = MapGetMissionStartPoint(1, index);
    if (!p)
        return false;
    *out = {p->x, p->y};
    return true;
}
void DefViewDirection(Coord3f* dir) {
    GmCamGetViewDirection(dir, false);
}

constexpr GmWalkProcs s_defaults = {
    .TimeGetClockMs = TimeGetClockMs,
    .PlayerGetAgent = CharCliPlayerGetAgent,
    .AvValidate = AvValidate,
    .AvGetMotionVector = DefMotion,
    .AvSelectShowTargetCursor = AvSelectShowTargetCursor,
    .AgentGetPosition = DefGetPosition,
    .ControlledGetGoal = CharCliControlledGetGoal,
    .ControlledSetGoal = CharCliControlledSetGoal,
    .ControlledGetMoveFlag = CharCliControlledGetMoveFlag,
    .WalkInDirection = CharCliWalkInDirection,
    .WalkToPoint = CharCliWalkToPoint,
    .SetTurnRate = CharCliControlledTurn,
    .ReportPosition = CharCliControlledReportPosition,
    .SendMapPoint = CharCliSendMapPoint,
    .ScreenToWorld = GrTransformScreenToWorld,
    .MapIntersectRay = MapIntersectRay,
    .MapGetStartPoint = DefStartPoint,
    .CamGetViewDirection = DefViewDirection,
    .CamSetMode = GmCamSetMode,
    .CamIsFreeLook = GmCamIsFreeLook,
    .CamNoteWalkInput = GmCamNoteWalkInput,
    .EventSetTimer = EventSetTimer,
    .EventKillTimer = EventKillTimer,
    .FrameEnumOsKeys = FrameEnumOsKeys,
    .FrameKeyIsDown = FrameKeyIsDown,
    .FrameRegisterHotkey = FrameRegisterHotkey,
};
// Initialised at compile time, so the default table is in place before any dynamic initialiser
// runs.
constinit CUpcall<GmWalkProcs> s_svc(&s_defaults);

const GmWalkProcs& Svc() {
    return s_svc.Get();
}

// ---- Helpers ----

// The clock in milliseconds, where 0 means unset: a reading of 0 is stored as 1.
uint32_t NowNonZero() {
    const uint32_t now = Svc().TimeGetClockMs();
    return now ? now : 1;
}

Coord2f Normalize(const Coord2f& v) {
    Coord2f out;
    MathVec2Normalize(&out, v);
    return out;
}
float LengthSq(const Coord2f& v) {
    return v.x * v.x + v.y * v.y;
}

Coord2f ViewXy() {
    Coord3f view{0, 0, 0};
    Svc().CamGetViewDirection(&view);
    return {view.x, view.y};
}

void SetGoal(const Coord2f& facing) {
    const float goal[2] = {facing.x, facing.y};
    Svc().ControlledSetGoal(goal);
}

// The character stops facing where the camera looks.
void FaceView() {
    SetGoal(Normalize(ViewXy()));
}

// The ground point under a screen position.
bool CastRay(const Coord2f& position, Coord3f* hit, uint32_t* plane) {
    // The near and far points under the same screen position give the line of sight. The ray
    // starts at the near point, and hit may be used only when the result is true.
    const Coord3f nearPt = Svc().ScreenToWorld(position.x, position.y, false);
    const Coord3f farPt = Svc().ScreenToWorld(position.x, position.y, true);
    Coord3f dir;
    MathVec3Sub(&dir, farPt, nearPt);
    MathVec3Normalize(&dir, dir);
    *plane = 0;
    return Svc().MapIntersectRay(nearPt, dir, hit, plane);
}

void MoveDirection(const AgentPoint& pos, const Coord2f& vector, float distance, int32_t forward,
                   int32_t side, bool report) {
    // The vector may have any length, since only its direction counts. From (100, 0) with vector
    // (5, 0) and distance 768 the target is (868, 0).
    const Coord2f unit = Normalize(vector);
    const Coord2f target = {pos.x + unit.x * distance, pos.y + unit.y * distance};
    Goal& last = s_walk.lastGoal;
    if (target.x == last.x && target.y == last.y && last.plane == PLANE_DIRECTION)
        return;
    // A local move leaves the last goal alone. KeysStep measures drift against the goal last
    // reported, so storing a local one here would hide the change and its report would not follow.
    if (report)
        last = {target.x, target.y, PLANE_DIRECTION, 0};
    const float dir[2] = {unit.x, unit.y};
    Svc().WalkInDirection(dir, distance, float(forward), float(side), report);
}

void SendPoint(const AgentPoint& point) {
    // A repeat of the last point is dropped; the point's extra word takes no part in the
    // comparison.
    Goal& last = s_walk.lastGoal;
    if (point.x == last.x && point.y == last.y && point.plane == last.plane)
        return;
    last = {point.x, point.y, point.plane, uint32_t(point.extra)};
    Svc().WalkToPoint(point);
}

void SetTurnRate(float rate) {
    // KeysStep also reads turnRateSent to spot a change of rate, so rates must go out through here
    // to keep it true.
    if (rate == s_walk.turnRateSent)
        return;
    s_walk.turnRateSent = rate;
    Svc().SetTurnRate(rate);
}

void Stop() {
    // An infinite goal equals no real target, so the next move is sent even if it repeats the one
    // before the stop.
    s_walk.lastGoal = {INF, INF, 0, 0};
    Svc().ReportPosition();
}

void TurnAround() {
    // The waiting tap and its timer are cleared even if a held mouse button then refuses the turn,
    // so a third tap starts a new pair.
    if (s_walk.taps[GMWALK_STATE_BACKWARD]) {
        s_walk.taps[GMWALK_STATE_BACKWARD] = 0;
        Svc().EventKillTimer(GmWalkDoubleTapExpired, GMWALK_STATE_BACKWARD);
    }
    if (s_walk.buttons & (GMWALK_BUTTON_LEFT | GMWALK_BUTTON_MIDDLE | GMWALK_BUTTON_RIGHT))
        return;
    // Only a request: TurnAroundStep carries it out at the next update that reaches it. The time
    // is kept apart because CameraStep needs it after the request is done.
    s_walk.turnAroundPending = 1;
    s_walk.turnAroundMs = NowNonZero();
}

// True when any key that the key map binds to the control key is down.
bool IsKeyHeld(uint32_t key) {
    // The index is the enumeration's cursor and must start at 0; the loop ends when no further
    // binding is returned.
    unsigned index = 0;
    uint32_t osKey = 0;
    while (Svc().FrameEnumOsKeys(key, &index, &osKey)) {
        if (Svc().FrameKeyIsDown(osKey))
            return true;
    }
    return false;
}

// Clears held input and switches off the camera modes that input had engaged. The last goal, the
// last movement and the sent turn rate stay, as do the mode flags and the player.
void ResetInput() {
    State& w = s_walk;
    std::memset(w.keys, 0, sizeof(w.keys));
    std::memset(w.taps, 0, sizeof(w.taps));
    w.turnAroundPending = 0;
    w.turnAroundMs = 0;
    if (w.camWalk) {
        Svc().CamSetMode(GMCAM_MODE_WALK, false);
        w.camWalk = false;
    }
    w.mouse = {0, 0};
    w.buttons = 0;
    w.mouseStartMs = 0;
    if (w.mouseEngaged) {
        Svc().CamSetMode(GMCAM_MODE_FACING, false);
        w.mouseEngaged = false;
    }
    w.analog = {0, 0};
    w.analogSendMs = 0;
    if (w.analogEngaged) {
        Svc().CamSetMode(GMCAM_MODE_SWING, false);
        w.analogEngaged = false;
    }
}

// Ends a mouse walk: the character stops facing where the camera looks.
void EndMouseWalk() {
    s_walk.mouseEngaged = false;
    FaceView();
    Svc().CamSetMode(GMCAM_MODE_FACING, false);
    Stop();
}

// ---- The update's steps ----

void MouseWalkStep(uint32_t now, bool suppressed, const AgentPoint& pos) {
    State& w = s_walk;
    const uint32_t elapsed = now - w.mouseStartMs;
    // The first walk needs 750 ms of holding; once engaged, a re-aim comes every 100 ms or so. A
    // hold timed from 1000 first walks at 1750, then again at about 1850.
    if (elapsed < MOUSE_WALK_MS && (!w.mouseEngaged || elapsed < MOUSE_REAIM_MS))
        return;
    if (!suppressed) {
        Coord3f hit{0, 0, 0};
        uint32_t plane = 0;
        if (CastRay(w.mouse, &hit, &plane))
            MoveDirection(pos, {hit.x - pos.x, hit.y - pos.y}, WALK_DISTANCE, 1, 0, true);
    }
    if (!w.mouseEngaged)
        Svc().CamSetMode(GMCAM_MODE_FACING, true);
    w.mouseEngaged = true;
    // Restarted even if the ray missed or the input is suppressed, so the next try waits for the
    // re-aim interval too.
    w.mouseStartMs = now ? now : 1;
}

void TurnAroundStep(const AgentPoint& pos) {
    s_walk.turnAroundPending = 0;
    // The goal lies 2 units away, opposite to the camera's view: just a short step that brings the
    // character round. A turn rate still running from the keys is stopped first.
    const Coord2f view = Normalize(ViewXy());
    const Coord2f facing = {-view.x, -view.y};
    SetTurnRate(0);
    MoveDirection(pos, facing, TURN_AROUND_STEP, 1, 0, true);
    SetGoal(facing);
}

void AnalogStep(uint32_t now, bool suppressed, const AgentPoint& pos) {
    State& w = s_walk;
    const bool maySend = w.analogSendMs == 0 || now - w.analogSendMs >= ANALOG_SEND_MS;
    const bool zero = w.analog.x == 0 && w.analog.y == 0;
    if (!suppressed && maySend && !zero) {
        const Coord2f view = ViewXy();
        // Stick up is the angle of 90 degrees, so taking HALF_PI off makes up mean straight along
        // the view. Stick (1, 0) gives the view's heading minus 90 degrees, which is to the right.
        const float heading =
            std::atan2(w.analog.y, w.analog.x) - HALF_PI + std::atan2(view.y, view.x);
        MoveDirection(pos, {std::cos(heading), std::sin(heading)}, WALK_DISTANCE, 1, 0, true);
        w.analogSendMs = now;
    }
    // Engaging and releasing happen in different updates. A centred stick gets here only while
    // engaged, and that one update faces the view, stops the character and ends the analog walk.
    if (!w.analogEngaged) {
        Svc().CamSetMode(GMCAM_MODE_SWING, true);
        w.analogEngaged = true;
    } else if (zero) {
        FaceView();
        Svc().CamSetMode(GMCAM_MODE_SWING, false);
        Stop();
        w.analogEngaged = false;
        // Lets the next push of the stick send at once instead of waiting for the send interval.
        w.analogSendMs = 0;
    }
}

// The factor of a keyboard turn while walking: slow at first, full speed after a second.
float TurnRamp(float hold) {
    if (hold < 0.5f)
        return 0.425f;
    if (hold < 0.75f)
        return 0.565f;
    if (hold < 1.0f)
        return 0.752f;
    return 1.0f;
}

// False when nothing moves now nor moved at the previous update: the update ends there.
bool KeysStep(float dt, uint32_t now, bool suppressed, uint32_t agent, const AgentPoint& pos,
              Coord2f facing, bool* active) {
    State& w = s_walk;
    const GmWalkProcs& svc = Svc();
    // With the right button held outside free look, the turn keys strafe instead: turn left makes
    // turnKeys 1 and so lowers side by 1.
    const bool strafeTurn = (w.buttons & GMWALK_BUTTON_RIGHT) && !svc.CamIsFreeLook();
    const uint32_t bothButtons = GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT;
    int32_t forward = (w.keys[GMWALK_STATE_AUTORUN] || w.keys[GMWALK_STATE_FORWARD] ||
                       (w.buttons & bothButtons) == bothButtons)
                          ? 1
                          : 0;
    // Forward and backward together cancel out to 0.
    if (w.keys[GMWALK_STATE_BACKWARD])
        forward -= 1;
    int32_t side =
        int32_t(w.keys[GMWALK_STATE_STRAFE_RIGHT]) - int32_t(w.keys[GMWALK_STATE_STRAFE_LEFT]);
    const int32_t turnKeys =
        int32_t(w.keys[GMWALK_STATE_TURN_LEFT]) - int32_t(w.keys[GMWALK_STATE_TURN_RIGHT]);
    float turn = 0;
    if (strafeTurn) {
        side -= turnKeys;
    } else if (turnKeys != 0) {
        // The character does not turn while it moves by itself.
        bool mayTurn = forward != 0 || side != 0;
        if (!mayTurn) {
            Coord3f motion{0, 0, 0};
            svc.AvGetMotionVector(agent, &motion);
            mayTurn = motion.x == 0 && motion.y == 0 && motion.z == 0 &&
                      svc.ControlledGetMoveFlag() == 0;
        }
        if (mayTurn)
            turn = float(turnKeys);
    }

    // The last values keep the update going for one more run after the keys are released; without
    // it the Stop below would not be sent.
    if (forward == 0 && side == 0 && turn == 0 && w.lastForward == 0 && w.lastSide == 0 &&
        w.lastTurn == 0)
        return false;
    if (turn != 0 && w.lastTurn == 0)
        svc.CamNoteWalkInput();
    *active = forward != 0 || side != 0 || turn != 0;
    const bool moving = forward != 0 || side != 0;

    // The first update of a movement walks where the camera looks.
    if (!suppressed && moving && !w.camWalk && !svc.CamIsFreeLook()) {
        // CameraStep sets camWalk at the end of this same update, so this happens once per
        // movement. Shortly after a turn-around camWalk is already set, and the new facing is
        // kept.
        facing = Normalize(ViewXy());
        SetGoal(facing);
    }

    if (turn == 0) {
        w.hold = 0;
    } else if (!moving) {
        // A turn begun on the spot is at full rate, and INF keeps it there in TurnRamp if the
        // character starts walking during the turn.
        w.hold = INF;
    } else {
        // The ramp is read before the time is added, so the first update of a walking turn uses
        // 0.425. At dt 0.1 that turns the facing by 0.425 * 0.1 * 2.094, about 0.089 radians or 5
        // degrees.
        turn *= TurnRamp(w.hold);
        w.hold += dt;
    }

    if (!suppressed && turn != 0) {
        const float angle = std::atan2(facing.y, facing.x) + turn * dt * TURN_SPEED;
        facing = {std::cos(angle), std::sin(angle)};
        SetGoal(facing);
    }

    // f points ahead or back and l to the side, with positive side to the right: facing (1, 0) and
    // side 1 give (0, -1). Forward diagonals weigh f double, about 27 degrees off straight ahead,
    // while backward diagonals are at 45 degrees.
    const Coord2f f = {facing.x * float(forward), facing.y * float(forward)};
    const Coord2f l = {facing.y * float(side), -facing.x * float(side)};
    Coord2f move;
    if (forward == 0)
        move = l;
    else if (side == 0)
        move = f;
    else if (forward > 0)
        move = Normalize({2 * f.x + l.x, 2 * f.y + l.y});
    else
        move = Normalize({f.x + l.x, f.y + l.y});

    // Taken before SetTurnRate overwrites turnRateSent, because the resend rules and the time
    // stamp below still need the answer.
    const bool turnChanged = !suppressed && turn != w.turnRateSent;
    bool resend = false;
    if (!suppressed) {
        const Coord2f toGoal = {w.lastGoal.x - pos.x, w.lastGoal.y - pos.y};
        // A change of direction or the end of a turn is sent at once. Starting a turn on the spot
        // is not in this list, as the new turn rate alone covers it.
        if (forward != w.lastForward || side != w.lastSide || (w.lastTurn != 0 && turn == 0)) {
            resend = true;
        } else if (moving) {
            if (turnChanged || LengthSq(toGoal) < REAIM_RADIUS_SQ) {
                resend = true;
            } else {
                const uint32_t elapsed = now - w.lastMoveMs;
                if (elapsed >= REPORT_MIN_MS) {
                    // The longer since the last send, the smaller the change that counts: from 250
                    // ms a turn of about 30 degrees, from 500 ms one of about 1 degree.
                    const float threshold = elapsed < REPORT_COARSE_MS ? COARSE_CHANGE : FINE_CHANGE;
                    const Coord2f n = Normalize(toGoal);
                    resend = LengthSq({move.x - n.x, move.y - n.y}) >= threshold;
                }
            }
        }
        if (turnChanged)
            SetTurnRate(turn);
        if (resend) {
            if (!moving)
                Stop();
            else
                MoveDirection(pos, move, WALK_DISTANCE, forward, side, true);
        } else if (moving && now - w.lastMoveMs >= LOCAL_REAIM_MS) {
            // A local re-aim: the character turns at once, the report follows by the rules above.
            const Coord2f n = Normalize({w.lastGoal.x - pos.x, w.lastGoal.y - pos.y});
            if (LengthSq({move.x - n.x, move.y - n.y}) >= FINE_CHANGE)
                MoveDirection(pos, move, WALK_DISTANCE, forward, side, false);
        }
    }
    // A local re-aim does not restart this clock; otherwise the repeated local moves would keep
    // pushing the next report back.
    if (turnChanged || resend)
        w.lastMoveMs = now;
    // Stored while suppressed too, so keys that were already held do not look like a new movement
    // once the suppression ends.
    w.lastForward = forward;
    w.lastSide = side;
    w.lastTurn = turn;
    return true;
}

void CameraStep(uint32_t now, bool active) {
    State& w = s_walk;
    // For 500 ms after a turn-around the camera's walk mode is held on, even though the steps
    // other than KeysStep report no activity.
    if (w.turnAroundMs) {
        if (now - w.turnAroundMs < TURN_AROUND_CAMERA_MS)
            active = true;
        else
            w.turnAroundMs = 0;
    }
    if (active && !w.camWalk)
        Svc().CamSetMode(GMCAM_MODE_WALK, true);
    else if (!active && w.camWalk)
        Svc().CamSetMode(GMCAM_MODE_WALK, false);
    w.camWalk = active;
}

} // namespace gmwalk

void GmWalkInstall(const GmWalkProcs* procs) {
    gmwalk::s_svc.Install(procs);
}
const GmWalkProcs& GmWalkSvc() {
    return gmwalk::s_svc.Get();
}

// Zeroes the whole record, including the fields ResetInput keeps, but makes no camera calls; the
// installed functions stay.
void GmWalkClearState() {
    gmwalk::s_walk = {};
}

// The steps are tried in a fixed order, so a mouse walk wins over a turn-around, the stick and the
// keys. When KeysStep finds nothing to do, the camera step is skipped as well.
void GmWalkUpdate(float seconds) {
    gmwalk::State& w = gmwalk::s_walk;
    const GmWalkProcs& svc = gmwalk::Svc();
    const uint32_t now = svc.TimeGetClockMs();
    if (!w.player)
        return;
    const uint32_t agent = svc.PlayerGetAgent(w.player);
    if (!agent || !svc.AvValidate(agent))
        return;
    const bool suppressed = (w.mode & gmwalk::MODE_SUPPRESSED) != 0;
    AgentPoint pos{};
    svc.AgentGetPosition(&pos, agent);
    float goal[2] = {1, 0};
    svc.ControlledGetGoal(goal);
    bool active = false;

    const uint32_t allButtons = GMWALK_BUTTON_LEFT | GMWALK_BUTTON_MIDDLE | GMWALK_BUTTON_RIGHT;
    // The left button must be held alone. Left and right together fall through to KeysStep, which
    // reads them as forward.
    if ((w.buttons & allButtons) == GMWALK_BUTTON_LEFT && w.mouseStartMs != 0)
        gmwalk::MouseWalkStep(now, suppressed, pos);
    else if (w.turnAroundPending)
        gmwalk::TurnAroundStep(pos);
    else if (w.analogEngaged || w.analog.x != 0 || w.analog.y != 0)
        gmwalk::AnalogStep(now, suppressed, pos);
    else if (!gmwalk::KeysStep(seconds, now, suppressed, agent, pos, {goal[0], goal[1]}, &active))
        return;
    gmwalk::CameraStep(now, active);
}

void GmWalkKeyDown(uint32_t key, bool* handled) {
    gmwalk::State& w = gmwalk::s_walk;
    const bool doubleTap = (w.mode & gmwalk::MODE_DOUBLE_TAP) != 0;
    bool isHandled = true;
    // The key pressed last wins: each direction clears its opposite, and GmWalkKeyUp brings the
    // other back if it is still held.
    switch (key) {
    case GMWALK_KEY_STRAFE_LEFT:
        w.keys[GMWALK_STATE_STRAFE_LEFT] = 1;
        w.keys[GMWALK_STATE_STRAFE_RIGHT] = 0;
        break;
    case GMWALK_KEY_STRAFE_RIGHT:
        w.keys[GMWALK_STATE_STRAFE_RIGHT] = 1;
        w.keys[GMWALK_STATE_STRAFE_LEFT] = 0;
        break;
    case GMWALK_KEY_TURN_LEFT:
        w.keys[GMWALK_STATE_TURN_LEFT] = 1;
        w.keys[GMWALK_STATE_TURN_RIGHT] = 0;
        break;
    case GMWALK_KEY_TURN_RIGHT:
        w.keys[GMWALK_STATE_TURN_RIGHT] = 1;
        w.keys[GMWALK_STATE_TURN_LEFT] = 0;
        break;
    case GMWALK_KEY_BACKWARD:
        if (doubleTap) {
            // The second tap turns the character around and leaves the key states as they are, so
            // this press does not start walking backward.
            if (w.taps[GMWALK_STATE_BACKWARD]) {
                gmwalk::TurnAround();
                break;
            }
            w.taps[GMWALK_STATE_BACKWARD] = 1;
            gmwalk::Svc().EventSetTimer(gmwalk::DOUBLE_TAP_SECONDS, GmWalkDoubleTapExpired,
                                GMWALK_STATE_BACKWARD);
        }
        w.keys[GMWALK_STATE_BACKWARD] = 1;
        w.keys[GMWALK_STATE_AUTORUN] = 0;
        w.keys[GMWALK_STATE_FORWARD] = 0;
        break;
    case GMWALK_KEY_FORWARD:
        if (doubleTap) {
            if (w.taps[GMWALK_STATE_FORWARD]) {
                // The second tap inside 0.2 seconds turns forward into autorun, which goes on
                // after the key is released.
                gmwalk::Svc().EventKillTimer(GmWalkDoubleTapExpired, GMWALK_STATE_FORWARD);
                w.keys[GMWALK_STATE_AUTORUN] = 1;
                w.keys[GMWALK_STATE_FORWARD] = 0;
            } else {
                gmwalk::Svc().EventSetTimer(gmwalk::DOUBLE_TAP_SECONDS, GmWalkDoubleTapExpired,
                                    GMWALK_STATE_FORWARD);
                w.keys[GMWALK_STATE_FORWARD] = 1;
                w.keys[GMWALK_STATE_AUTORUN] = 0;
            }
            w.keys[GMWALK_STATE_BACKWARD] = 0;
            // Flips the tap on every press: the first sets it to 1 and waits for the timer, the
            // second returns it to 0, so a third press counts as a first again.
            w.taps[GMWALK_STATE_FORWARD] ^= 1;
        } else {
            w.keys[GMWALK_STATE_FORWARD] = 1;
            w.keys[GMWALK_STATE_AUTORUN] = 0;
            w.keys[GMWALK_STATE_BACKWARD] = 0;
        }
        break;
    case GMWALK_KEY_TURN_AROUND:
        gmwalk::TurnAround();
        break;
    case GMWALK_KEY_AUTORUN:
        w.keys[GMWALK_STATE_AUTORUN] = !w.keys[GMWALK_STATE_AUTORUN];
        w.keys[GMWALK_STATE_FORWARD] = 0;
        w.keys[GMWALK_STATE_BACKWARD] = 0;
        break;
    default:
        isHandled = false;
        break;
    }
    if (isHandled)
        w.mode &= ~gmwalk::MODE_SUPPRESSED;
    if (handled)
        *handled = isHandled;
}

void GmWalkDoubleTapExpired(const EventHdr*, const void* data) {
    if (!data)
        return;
    EventTimerPayload payload;
    // The payload's param is the index into taps that was passed to EventSetTimer, so it is
    // checked against KEYSTATES before it is used for the write.
    std::memcpy(&payload, data, sizeof(payload));
    ASSERTMSG(payload.param < KEYSTATES, "evt.code < KEYSTATES");
    if (payload.param >= KEYSTATES)
        return;
    if (gmwalk::s_walk.mode & gmwalk::MODE_DOUBLE_TAP)
        gmwalk::s_walk.taps[payload.param] = 0;
}

void GmWalkKeyUp(uint32_t key, bool* handled) {
    struct Pair {
        uint32_t key, state, opposite, oppositeState;
    };
    static constexpr Pair PAIRS[] = {
        {GMWALK_KEY_STRAFE_LEFT, GMWALK_STATE_STRAFE_LEFT, GMWALK_KEY_STRAFE_RIGHT,
         GMWALK_STATE_STRAFE_RIGHT},
        {GMWALK_KEY_STRAFE_RIGHT, GMWALK_STATE_STRAFE_RIGHT, GMWALK_KEY_STRAFE_LEFT,
         GMWALK_STATE_STRAFE_LEFT},
        {GMWALK_KEY_TURN_LEFT, GMWALK_STATE_TURN_LEFT, GMWALK_KEY_TURN_RIGHT,
         GMWALK_STATE_TURN_RIGHT},
        {GMWALK_KEY_TURN_RIGHT, GMWALK_STATE_TURN_RIGHT, GMWALK_KEY_TURN_LEFT,
         GMWALK_STATE_TURN_LEFT},
        {GMWALK_KEY_BACKWARD, GMWALK_STATE_BACKWARD, GMWALK_KEY_FORWARD, GMWALK_STATE_FORWARD},
        {GMWALK_KEY_FORWARD, GMWALK_STATE_FORWARD, GMWALK_KEY_BACKWARD, GMWALK_STATE_BACKWARD},
    };
    bool isHandled = false;
    for (const Pair& p : PAIRS) {
        if (p.key != key)
            continue;
        gmwalk::s_walk.keys[p.state] = 0;
        // The opposite key is read from the keyboard, because its state was cleared when this one
        // was pressed. Hold strafe left, press strafe right, release it: strafe left resumes.
        // Autorun is not touched here.
        gmwalk::s_walk.keys[p.oppositeState] = gmwalk::IsKeyHeld(p.opposite) ? 1 : 0;
        isHandled = true;
        break;
    }
    if (handled)
        *handled = isHandled;
}

void GmWalkRegisterHotkeys(uint32_t frame) {
    static constexpr uint32_t KEYS[] = {
        GMWALK_KEY_STRAFE_LEFT, GMWALK_KEY_STRAFE_RIGHT, GMWALK_KEY_TURN_LEFT,
        GMWALK_KEY_TURN_RIGHT,  GMWALK_KEY_BACKWARD,     GMWALK_KEY_TURN_AROUND,
        GMWALK_KEY_FORWARD,     GMWALK_KEY_AUTORUN,
    };
    for (uint32_t key : KEYS)
        gmwalk::Svc().FrameRegisterHotkey(frame, key, gmwalk::HOTKEY_FLAGS);
}

void GmWalkSetDoubleTap(uint32_t on) {
    if (on) {
        gmwalk::s_walk.mode |= gmwalk::MODE_DOUBLE_TAP;
    } else {
        gmwalk::s_walk.mode &= ~gmwalk::MODE_DOUBLE_TAP;
        // Clears taps still waiting, so switching the option back on cannot complete a pair begun
        // earlier.
        std::memset(gmwalk::s_walk.taps, 0, sizeof(gmwalk::s_walk.taps));
    }
}

void GmWalkSetAnalog(float x, float y) {
    gmwalk::s_walk.mode &= ~gmwalk::MODE_SUPPRESSED;
    // A NaN or infinite axis becomes 0; a NaN would count as a pushed stick and spoil the heading
    // in AnalogStep.
    gmwalk::s_walk.analog = {std::isfinite(x) ? x : 0.0f, std::isfinite(y) ? y : 0.0f};
}

void GmWalkClickMove(const Coord2f& position) {
    gmwalk::State& w = gmwalk::s_walk;
    if (!w.player)
        return;
    // The held keys become the last state without a send.
    w.mode |= gmwalk::MODE_SUPPRESSED;
    w.keys[GMWALK_STATE_AUTORUN] = 0;
    // Zero seconds, so this extra update adds no turn angle and no ramp time.
    GmWalkUpdate(0);
    w.mode &= ~gmwalk::MODE_SUPPRESSED;
    // The click also counts as the start of a hold: if left stays down for 750 ms, it becomes a
    // mouse walk without any mouse movement. This is set before the ray, so it holds even when the
    // ray misses the ground.
    w.buttons |= GMWALK_BUTTON_LEFT;
    w.mouse = position;
    w.mouseStartMs = gmwalk::NowNonZero();
    w.keys[GMWALK_STATE_AUTORUN] = 0;
    w.turnAroundPending = 0;
    w.turnAroundMs = 0;
    Coord3f hit{0, 0, 0};
    uint32_t plane = 0;
    if (!gmwalk::CastRay(position, &hit, &plane))
        return;
    const AgentPoint point = {hit.x, hit.y, plane, 0};
    gmwalk::Svc().AvSelectShowTargetCursor(point);
    gmwalk::SendPoint(point);
}

void GmWalkLeftDown() {
    gmwalk::State& w = gmwalk::s_walk;
    if (!w.player)
        return;
    w.mode &= ~gmwalk::MODE_SUPPRESSED;
    w.buttons |= GMWALK_BUTTON_LEFT;
    w.mouse = {0, 0};
    // No hold is timed yet. Unlike a click move, a plain press starts the timing at the first
    // mouse move, so holding still does not walk.
    w.mouseStartMs = 0;
    w.turnAroundPending = 0;
    w.turnAroundMs = 0;
    w.keys[GMWALK_STATE_AUTORUN] = 0;
}

void GmWalkMouseMove(const Coord2f& position) {
    gmwalk::State& w = gmwalk::s_walk;
    // Squared distance: moves of less than about 0.03 are ignored and do not start the hold
    // timing.
    if (gmwalk::LengthSq({position.x - w.mouse.x, position.y - w.mouse.y}) < 0.001f)
        return;
    w.mouse = position;
    if (!(w.buttons & GMWALK_BUTTON_LEFT))
        return;
    if (w.mouseStartMs == 0)
        w.mouseStartMs = gmwalk::NowNonZero();
    w.mode &= ~gmwalk::MODE_SUPPRESSED;
    w.keys[GMWALK_STATE_AUTORUN] = 0;
}

void GmWalkSetButtons(uint32_t heldMask, bool fromPress) {
    gmwalk::State& w = gmwalk::s_walk;
    // The left bit of heldMask is ignored, since left is tracked by its own press, release and
    // click calls.
    w.buttons = (w.buttons & GMWALK_BUTTON_LEFT) |
                (heldMask & (GMWALK_BUTTON_MIDDLE | GMWALK_BUTTON_RIGHT));
    if (fromPress)
        w.mode &= ~gmwalk::MODE_SUPPRESSED;
    else if (w.mode & gmwalk::MODE_SUPPRESSED)
        return;
    if (!(w.buttons & (GMWALK_BUTTON_MIDDLE | GMWALK_BUTTON_RIGHT)) || !w.mouseEngaged)
        return;
    // A middle or right button joining a mouse walk ends it, as the update runs that walk for left
    // alone.
    gmwalk::EndMouseWalk();
}

void GmWalkLeftUp() {
    gmwalk::State& w = gmwalk::s_walk;
    w.buttons &= ~GMWALK_BUTTON_LEFT;
    w.mouse = {0, 0};
    w.mouseStartMs = 0;
    // While suppressed, releasing the button sends no stop, so a walk to a point ordered meanwhile
    // is not cut short.
    if (!(w.mode & gmwalk::MODE_SUPPRESSED) && w.mouseEngaged)
        gmwalk::EndMouseWalk();
}

void GmWalkSuspend() {
    gmwalk::s_walk.mode |= gmwalk::MODE_SUPPRESSED;
    gmwalk::s_walk.keys[GMWALK_STATE_AUTORUN] = 0;
    // Run at once so the held keys are stored as the last movement. The suppression stays on until
    // fresh input lifts it.
    GmWalkUpdate(0);
}

void GmWalkCancelAutoRun() {
    gmwalk::s_walk.keys[GMWALK_STATE_AUTORUN] = 0;
}

void GmWalkSetPlayer(uint32_t player) {
    // The reset runs before the change of player, and the mode flags, double tap included, carry
    // over; GmWalkReset clears those as well.
    gmwalk::ResetInput();
    gmwalk::s_walk.player = player;
}

void GmWalkReset() {
    gmwalk::ResetInput();
    gmwalk::s_walk.mode = 0;
    gmwalk::s_walk.player = 0;
}

void GmWalkToPoint(const AgentPoint& point) {
    if (!gmwalk::s_walk.player)
        return;
    // Left on after the call, unlike in GmWalkClickMove, so keys that are still held do not
    // override the walk to the point.
    gmwalk::s_walk.mode |= gmwalk::MODE_SUPPRESSED;
    gmwalk::s_walk.keys[GMWALK_STATE_AUTORUN] = 0;
    GmWalkUpdate(0);
    gmwalk::SendPoint(point);
}

void GmWalkSendMousePoint(const Coord2f& position) {
    if (!gmwalk::s_walk.player)
        return;
    Coord3f hit{0, 0, 0};
    uint32_t plane = 0;
    // Only sends the ground point under the mouse; walking state and the last goal stay as they
    // are.
    if (gmwalk::CastRay(position, &hit, &plane))
        gmwalk::Svc().SendMapPoint({hit.x, hit.y, plane, 0});
}

void GmWalkSendStartPoint(uint32_t index) {
    if (!gmwalk::s_walk.player)
        return;
    Coord2f p{0, 0};
    // An index without a start point sends nothing.
    if (gmwalk::Svc().MapGetStartPoint(index, &p))
        gmwalk::Svc().SendMapPoint({p.x, p.y, 0, 0});
}
