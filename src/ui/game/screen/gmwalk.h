// Keyboard and mouse walking: turns the movement keys, the mouse buttons held over the world
// and an analog vector into movement commands for the controlled character. One state for the
// whole program; the game screen drives it once per frame and sends a command only when the
// movement really changed, so that a held key does not flood the server.
#pragma once

#include "base/rtl/math.h"
#include "event/event.h"
#include "map/mappoint.h"

#include <cstdint>

// Control keys that walking handles.
enum : uint32_t {
    GMWALK_KEY_STRAFE_LEFT = 145,
    GMWALK_KEY_STRAFE_RIGHT = 146,
    GMWALK_KEY_TURN_LEFT = 162,
    GMWALK_KEY_TURN_RIGHT = 163,
    GMWALK_KEY_BACKWARD = 172,
    GMWALK_KEY_FORWARD = 173,
    GMWALK_KEY_TURN_AROUND = 177,
    GMWALK_KEY_AUTORUN = 183,
};

// Key states; the same index serves the key flags and the double-tap flags (and is the code of
// a double-tap timer).
enum : uint32_t {
    GMWALK_STATE_AUTORUN = 0,
    GMWALK_STATE_FORWARD = 1,
    GMWALK_STATE_BACKWARD = 2,
    GMWALK_STATE_STRAFE_LEFT = 3,
    GMWALK_STATE_STRAFE_RIGHT = 4,
    GMWALK_STATE_TURN_LEFT = 5,
    GMWALK_STATE_TURN_RIGHT = 6,
    KEYSTATES = 7,
};

// Mouse buttons of the held mask.
enum : uint32_t {
    GMWALK_BUTTON_LEFT = 0x1,
    GMWALK_BUTTON_MIDDLE = 0x2,
    GMWALK_BUTTON_RIGHT = 0x4,
};

void GmWalkUpdate(float seconds);
void GmWalkKeyDown(uint32_t key, bool* handled);
void GmWalkKeyUp(uint32_t key, bool* handled);
void GmWalkRegisterHotkeys(uint32_t frame);
void GmWalkSetDoubleTap(uint32_t on);
// x to the right, y forward; a component that is not finite counts as 0.
void GmWalkSetAnalog(float x, float y);
void GmWalkClickMove(const Coord2f& position);
void GmWalkLeftDown();
void GmWalkMouseMove(const Coord2f& position);
void GmWalkSetButtons(uint32_t heldMask, bool fromPress);
void GmWalkLeftUp();
void GmWalkSuspend();
void GmWalkCancelAutoRun();
void GmWalkSetPlayer(uint32_t player);
void GmWalkReset();
void GmWalkToPoint(const AgentPoint& point);
void GmWalkSendMousePoint(const Coord2f& position);
void GmWalkSendStartPoint(uint32_t index);
// The double-tap timer's handler; its parameter is the key-state index.
void GmWalkDoubleTapExpired(const EventHdr* hdr, const void* data);
// Everything back to the zero state of program start, without any call out.
void GmWalkClearState();

// What walking asks of the clock, the character, the agent views, the map, the renderer, the
// camera and the frame system. The agent views' motion and target cursor answer as for an
// agent without a view (no motion, no cursor) until their owner is installed, and log once.
// Only tests install their own. The default, `s_defaults` in `gmwalk.cpp`, calls the real services.
struct GmWalkProcs {
    uint32_t (*TimeGetClockMs)();
    uint32_t (*PlayerGetAgent)(uint32_t player);
    bool (*AvValidate)(uint32_t agent);
    void (*AvGetMotionVector)(uint32_t agent, Coord3f* out);
    void (*AvSelectShowTargetCursor)(const AgentPoint& point);
    void (*AgentGetPosition)(AgentPoint* out, uint32_t agent);
    void (*ControlledGetGoal)(float goal[2]);
    void (*ControlledSetGoal)(const float goal[2]);
    uint32_t (*ControlledGetMoveFlag)();
    void (*WalkInDirection)(const float direction[2], float distance, float forward, float side,
                            bool report);
    void (*WalkToPoint)(const AgentPoint& point);
    void (*SetTurnRate)(float rate);
    void (*ReportPosition)();
    void (*SendMapPoint)(const AgentPoint& point);
    Coord3f (*ScreenToWorld)(float x, float y, bool far);
    bool (*MapIntersectRay)(const Coord3f& origin, const Coord3f& direction, Coord3f* hit,
                            uint32_t* plane);
    // False when the map has no such start point.
    bool (*MapGetStartPoint)(uint32_t index, Coord2f* out);
    void (*CamGetViewDirection)(Coord3f* dir);
    void (*CamSetMode)(uint32_t mode, bool on);
    bool (*CamIsFreeLook)();
    void (*CamNoteWalkInput)();
    void (*EventSetTimer)(float seconds, EventHandler handler, uint32_t param);
    void (*EventKillTimer)(EventHandler handler, uint32_t param);
    bool (*FrameEnumOsKeys)(uint32_t key, unsigned* enumIndex, uint32_t* osKey);
    bool (*FrameKeyIsDown)(uint32_t osKey);
    void (*FrameRegisterHotkey)(uint32_t frame, uint32_t key, uint32_t flags);
};
// Null puts the defaults back.
void GmWalkInstall(const GmWalkProcs* procs);
const GmWalkProcs& GmWalkSvc();
