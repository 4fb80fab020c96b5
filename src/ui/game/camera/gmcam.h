// The game camera: one object for the whole program holding the rig, the current controller
// and the modes that choose it, the followed agent or marker, shake, the fading of the
// controlled character when the camera comes close, and the free camera's keys.
#pragma once

#include "base/rtl/math.h"
#include "ui/game/camera/gmcamstate.h"

#include <cstdint>

enum : uint32_t {
    GMCAM_MODE_CINEMATIC = 0,
    GMCAM_MODE_ORBIT = 1,
    GMCAM_MODE_FREE = 2,
    GMCAM_MODE_SWING = 3,
    GMCAM_MODE_WALK = 4,
    GMCAM_MODE_MOUSE_LOOK = 5,
    GMCAM_MODE_FACING = 6,
    GMCAM_MODE_OBSERVE = 7,
    GMCAM_MODE_OBSERVE_AUTO = 8,
    GMCAM_MODE_OUTPOST = 9,
    GMCAM_MODE_PAIR = 10,
    GMCAM_MODES = 11,
};

// False when there is no view this frame: the outputs keep what the caller had.
bool GmCamUpdate(float dt, Coord3f* position, Coord3f* target, float* fov);
void GmCamGetView(Coord3f* position, Coord3f* target, float* fov);
void GmCamGetViewDirection(Coord3f* dir, bool useReverse);
void GmCamFollowAgent(uint32_t agent);
void GmCamFollowMarker(uint32_t marker);
void GmCamOnAgentRemoved(uint32_t agent);
// The same agent again, the followed agent or 0 turn a set look-at agent off.
void GmCamSetLookAtAgent(uint32_t agent);
void GmCamSetMode(uint32_t mode, bool on);
uint32_t GmCamGetModeSetting(uint32_t mode);
void GmCamReset();
void GmCamLook(uint32_t flags, const Coord2f& delta);
void GmCamZoom(float steps);
void GmCamSetLookRate(const Coord2f& rate);
void GmCamSetFreeLook(bool on);
bool GmCamIsFreeLook();
void GmCamSetInvertLook(bool on);
void GmCamNoteWalkInput();
void GmCamNoteClickMove();
void GmCamNoteInteraction();
// Cannot be switched on while the free camera's mode is on.
void GmCamSetReverseView(bool on);
void GmCamSetFovDegrees(float degrees);
void GmCamSetLookSensitivity(float x);
void GmCamShakeJitter(float amplitude, float duration);
void GmCamShakeSmooth(float amplitude, float period, float duration);
void GmCamOnBuffAdded(uint32_t buffId, uint32_t skillId);
void GmCamOnBuffRemoved(uint32_t buffId);
bool GmCamIsPairBuff(uint32_t skillId);
void GmCamFreeKeyDown(uint32_t key, bool* handled);
void GmCamFreeKeyUp(uint32_t key, bool* handled);
void GmCamRegisterFreeKeys(uint32_t frame);
void GmCamPrintView(const CGmCamState& state);
// The rig, for the windows that read its goals and for tests.
CGmCamState& GmCamGetState();

// What the camera object asks of the agent views, the character, the mission, the frame
// system and the chat; the defaults call them.
// Only tests install their own. The default, `s_defaults` in `gmcam.cpp`, calls the real services.
struct GmCamObjProcs {
    uint32_t (*AvGetControlledAgent)();
    void (*AvSetViewOpacity)(uint32_t agent, uint8_t alpha);
    void (*CameraSetControlled)(bool inside);
    uint32_t (*MissionGetId)();
    float (*RandomFloat)();
    void (*RegisterHotkey)(uint32_t frame, uint32_t key, uint32_t flags);
    void (*DisplayCoded)(uint32_t channel, const char16_t* coded);
};
// Null puts the defaults back.
void GmCamObjInstall(const GmCamObjProcs* procs);
const GmCamObjProcs& GmCamObjSvc();
