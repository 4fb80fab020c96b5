// The cinematic client: plays the cut scenes the game server sends as compact scripts. It
// gathers the script in pieces, starts and stops it on the server's orders, binds the script's
// character tokens to agents and, each frame, advances the script and gives the game camera
// its position, look-at point and field of view.
#pragma once

#include <cstdint>

#include "sound/snd.h"

constexpr uint32_t AGENT_DEF_CINEMATIC = 5;

// UI notices of the cinematic client.
enum : uint32_t {
    UI_MSG_CINE_CAMERA = 0x1000006e,   // CinematicCameraQuery: the game view fills it
    UI_MSG_CINE_EVENT_70 = 0x10000070, // {f32 a, f32 b}
    UI_MSG_CINE_EVENT_71 = 0x10000071, // {f32 a, f32 b, f32 c}
    UI_MSG_CINE_VALUE = 0x10000074,    // {a, b}
    UI_MSG_CINE_STARTED = 0x10000075,  // the value 1 for a loaded script, 0 for an empty one
    UI_MSG_CINE_CAPTION = 0x10000076,  // UiMsgCineCaption
    UI_MSG_CINE_TEXT = 0x10000077,     // UiMsgCineText
    UI_MSG_CINE_STOPPED = 0x10000079,  // no payload
    UI_MSG_CINE_READY = 0x1000007a,    // no payload
    UI_MSG_CINE_EVENT_7B = 0x1000007b, // {f32 seconds}
    UI_MSG_CINE_EVENT_7C = 0x1000007c, // {f32 seconds, colour, kind}
};

// A caption and a title of the cinematic, coded texts living during the broadcast.
struct UiMsgCineCaption {
    const char16_t* text;
    uintptr_t milliseconds;
};
struct UiMsgCineText {
    const char16_t* title;
    const char16_t* second; // or null
    uintptr_t milliseconds;
};

// The payload of UI_MSG_CINE_CAMERA: three words pointing at what the game view fills in; the
// game screen reads them by member.
// Every value is preset to positive infinity; a value left so was not filled.
struct CinematicCameraQuery {
    float* position; // 3 floats
    float* fov;      // 1 float
    float* lookAt;   // 3 floats
};

// CinematicCliUpdate's flags.
enum : uint32_t {
    CINE_UPDATE_ENDED = 0x1,
    CINE_UPDATE_LOOKAT_MOVING = 0x2,
};

// What cinematics ask of the agent views and of the map's terrain. Until the assembly installs
// them each call fails (logged once): no agent has a view, no terrain is found.
// Installed by the assembly (`main/seams_views.cpp`); tests install their own. The default,
// `s_cineWorldNull` in `cicliapi.cpp`, fails each call and logs once.
struct CinematicCliWorldProcs {
    void (*enterCinematic)();
    void (*rebuildCharViews)();
    bool (*validate)(uint32_t agent);
    // False when the agent has no view.
    bool (*getPosition)(uint32_t agent, float out[3]);
    // The view's height value the camera uses.
    float (*getRotation)(uint32_t agent);
    void (*setLipSyncSound)(uint32_t agent, HSound sound);
    void (*stopLipSyncSound)(uint32_t agent);
    void (*setTrackedValue)(uint32_t agent, float value, uint32_t ms);
    void (*queueAction9Or27)(uint32_t agent, uint32_t value);
    void (*startAnim)(uint32_t agent, uint32_t anim, uint32_t loop, uint32_t offset);
    void (*endAnim)(uint32_t agent);
    void (*playSequence)(uint32_t agent, uint32_t sequence, uint32_t mode);
    void (*stopSequence)(uint32_t agent, uint32_t sequence);
    void (*playSequenceIndex)(uint32_t agent, uint32_t sequence, float rate);
    // The terrain's altitude alone under (x, y); false when there is none.
    bool (*terrainAltitude)(float x, float y, float* altitude);
    void (*setTerrainUpdates)(uint32_t on);
};
void CinematicCliWorldInstall(const CinematicCliWorldProcs* procs); // null: the failing calls
const CinematicCliWorldProcs* CinematicCliWorldNull();
const CinematicCliWorldProcs& CinematicCliWorld();

// Slot 12's create and destroy procedures; called by the service registration.
void CinematicCliRegisterContext();
uintptr_t CinematicCliContextCreate();
void CinematicCliContextDestroy(uintptr_t context);
void CinematicCliRegisterMessages();
void CinematicCliUnregisterMessages();

bool CinematicCliIsRunning();
// Advances the running script and gives the camera. Without a script it logs, clears the
// outputs and sets CINE_UPDATE_ENDED.
void CinematicCliUpdate(float seconds, float position[3], float lookAt[3], float* fov,
                        uint32_t* flags);
// Asks the server to skip the running cinematic; nothing without one.
void CinematicCliSendSkip();
// Ends a running script without telling the UI, drops the pending data and the agent.
void CinematicCliReset();

// The agent of definition 5, 0 when none.
uint32_t CinematicCliGetAgent();
// Bytes of script data gathered so far.
uint32_t CinematicCliGetPendingBytes();
