// The pre-game scene: the lit, fogged 3-D backdrop under a slowly turning camera that the
// player sees between start-up and entering a map, with the account's characters standing one
// at a time on a marked spot. It is one frame, the Game frame's child 5, and hosts the log-in
// and character-select screens as its children.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>
#include <vector>

struct GcCharacter;

int PregameSceneProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Class messages of the scene beside those the Game frame sends (uistate.h).
enum : uint32_t {
    PREGAME_MSG_GET_CREATE_HEIGHT = 72,       // p2: float*
    PREGAME_MSG_GET_CREATE_SCREEN_RANGE = 73, // p2: float[2] {lowest, highest} on screen
    PREGAME_MSG_SET_CREATE_APPEARANCE = 74,   // p1: appearance word
    PREGAME_MSG_SET_CREATE_ITEM = 75,         // p1: value, p2: slot
    PREGAME_MSG_SHOW_CREATE_MODEL = 76,       // p1: show flag
    PREGAME_MSG_GET_CREATE_SLOT = 77,         // p2: uint32_t*
    PREGAME_MSG_SET_CAMERA_MODE = 81,         // p1: mode 0 to 3
};

// Child codes of the scene.
enum : uint32_t {
    PREGAME_CHILD_LOGIN = 0,
    PREGAME_CHILD_CHAR_SELECT = 1,
    PREGAME_CHILD_PREPARE = 2,
    PREGAME_CHILD_DNSTAT = 3,
};

// Notifications the scene raises to the Game frame.
enum : uint32_t {
    PREGAME_NOTIFY_6 = 6,
    PREGAME_NOTIFY_7 = 7,
    PREGAME_NOTIFY_9 = 9,
    PREGAME_NOTIFY_10 = 10,
    PREGAME_NOTIFY_LOGGED_IN = 11,
    PREGAME_NOTIFY_12 = 12,
    PREGAME_NOTIFY_13 = 13,
    PREGAME_NOTIFY_14 = 14,
};

// Camera modes.
enum : uint32_t {
    PREGAME_CAMERA_LOGIN = 0,
    PREGAME_CAMERA_CREATE_FULL = 1,
    PREGAME_CAMERA_CREATE_CLOSE = 2,
    PREGAME_CAMERA_CHAR_SELECT = 3,
    PREGAME_CAMERA_MODES = 4,
};
// The mouse controls a mode allows.
enum : uint32_t {
    PREGAME_CONTROL_PITCH = 1,
    PREGAME_CONTROL_YAW = 2,
    PREGAME_CONTROL_ZOOM = 4,
};
uint32_t PregameModeControls(uint32_t mode);

constexpr uint32_t PREGAME_NONE = 0xFFFFFFFFu;
constexpr unsigned PREGAME_SCENE_MODELS = 9;
constexpr uint32_t PREGAME_TIMER_DEFERRED = 1;
constexpr uint32_t PREGAME_TIMER_SECOND_SOUND = 2;

// Where the camera stands: yaw, pitch and distance about the look-at point, which lies the
// offset (horizontal, vertical) from the stand position.
struct PregameCameraPose {
    float yaw, pitch, distance;
    Coord2f offset;
};
void PregameCameraPlace(const PregameCameraPose& pose, const Coord3f& stand, Coord3f* eye,
                        Coord3f* lookAt);
// The login camera's own turn: 0.01 radians a second, wrapped past pi.
float PregameAutoYaw(float yaw, float elapsed);
// Dragging and zooming: the new yaw (within [-pi, pi]), pitch (held to [-14, 54] degrees) and
// distance (held to [85, 250]).
float PregameDragYaw(float yaw, float dx);
float PregameDragPitch(float pitch, float dy);
float PregameZoom(float distance, float change);
// The look-at offset target that frames a character of height H in a visible height V.
Coord2f PregameFrameOffset(float height, float visible);
// The wind that moves cloth after the clock has run that long.
Coord3f PregameWind(float clock);

// The preview of one character, as the character screens make it.
struct UiCharModel;

// What the scene calls below it. The defaults are the real engine operations; tests install
// recorders. Null puts the defaults back.
// Only tests install their own. The default, `s_pgSysDefaults` in `uipregame.cpp`, calls the real
// services.
struct PregameSysProcs {
    void (*ModelSetMaterialMode)(int32_t mode);
    HANDLE (*ModelCreate)(uint32_t fileId, uint32_t flags);
    void (*ModelPrepareRender)(HANDLE model, float seconds, CArray<HANDLE>* list);
    void (*ModelGetLinkPoints)(HANDLE model, uint32_t key, CArray<Coord3f>* positions,
                               CArray<Coord3f>* directions);
    void (*ModelSetPosition)(HANDLE model, const Coord3f& position, const Coord3f& forward);
    void (*ModelSetBlitTexture)(HANDLE model, unsigned slot, HANDLE texture);
    void (*ModelAdvanceTime)(float seconds);
    void (*ModelSetWind)(const Coord3f& wind);
    void (*ModelViewSet)(const Coord3f& position, const Coord3f& direction);
    HANDLE (*LightCreate)(HANDLE zone, const uint32_t* color, float intensity);
    void (*LightSetColor)(HANDLE light, const uint32_t* color, float intensity);
    void (*LightSetSecondColor)(HANDLE light, const uint32_t* color, float intensity);
    void (*LightSetDirection)(HANDLE light, const Coord3f& direction);
    HANDLE (*LightZoneCreate)();
    void (*ModelsSetLightZone)(const CArray<HANDLE>& models, HANDLE zone);
    void (*ModelsSetTransformRefs)(const HANDLE* models, unsigned count);
    void (*HandleClose)(HANDLE handle);
    void (*PostProcResetEffects)();
    void (*PostProcSetBaseLevel)(float level, int32_t addSmooth);
    void (*PostProcUpdate)(float elapsed);
    HANDLE (*PostProcGetRenderTarget)(unsigned index);
    void (*PostProcApply)(const CArray<HANDLE>& scene, const CArray<HANDLE>* mirror,
                          uint32_t clearColor);
    void (*DownloadRequestFiles)(uint32_t count, const uint32_t* fileIds, uint32_t flags);
    void (*SndStopAll)(uint32_t fadeMs);
    void (*SndPlay)(uint32_t fileId, uint32_t flags);
    void (*SndSetListener)(const Coord3f& position, const Coord3f& front);
    bool (*ArchiveFileExists)(uint32_t fileId);
    void (*DeviceSetFog)(uint32_t color, float start, float end);
    void (*DeviceSetHaze)(float start, float end);
    void (*DeviceFlush)();
    uint32_t (*DeviceGetMetric)(uint32_t metric);
    bool (*OldFov)();
    // The view transform looking from eye at the point, up (0, 0, -1); then the world point
    // and ray under a point of the screen, and points projected to the screen's y.
    void (*ViewLookAt)(const Coord3f& eye, const Coord3f& lookAt);
    Coord3f (*ScreenToWorld)(float x, float y);
    Coord3f (*ScreenToRay)(float x, float y);
    float (*ProjectY)(const Coord3f& point);
    void (*ModelSetScale)(HANDLE model, float scale);
    uint32_t (*UiState)();
};
void PregameSysInstall(const PregameSysProcs* procs);
const PregameSysProcs& PregameSysDefaults();

// A character's stored summary, decoded: its appearance, chapter and the composites it wears.
struct PregameCompositeEntry {
    uint32_t id, color, extra;
};
struct PregameCharSummary {
    uint32_t appearance = 0;
    uint32_t chapter = 0;
    uint32_t display = 0; // clear: costumes and headgear (types 17 and 19) are not shown
    std::vector<PregameCompositeEntry> entries;
};

// What the character-select screen reports for each character (notify 7): either may be null
// for an empty slot.
struct PregameCharAdded {
    const GcCharacter* character;
    UiCharModel* preview;
};

// The services of other owners: the composites (the real calls by default), the character
// previews and the account and character screens, which are built apart. Null entries fail the way their callers expect (a preview
// measures 0 tall, no screen is made, a summary does not decode) and log once.
// Only tests install their own. The default is `s_pgPeerNull` in `uipregame.cpp`.
struct PregamePeerProcs {
    void (*CompositeUpdate)();
    void (*CharModelMeasure)(UiCharModel* preview, float* height, float* ref1, float* ref2);
    void (*CharModelApplyVariant)(UiCharModel* preview);
    void (*CharModelAdvance)(UiCharModel* preview, float elapsed, CArray<HANDLE>* list);
    void (*CharModelGetModels)(UiCharModel* preview, CArray<HANDLE>* list);
    void (*CharModelGetLinkPoints)(UiCharModel* preview, uint32_t key, CArray<Coord3f>* positions,
                                   CArray<Coord3f>* directions);
    void (*CharModelRelease)(UiCharModel* preview);
    // The screens the scene hosts.
    FrameProc loginProc;
    FrameProc dnStatProc;
    FrameProc charSelectProc;
    FrameProc playStyleProc;
    void (*LoginAutoFill)(uint32_t loginFrame, const char16_t* password);
    // Previews: a new one (null when none can be made) and what the scene does with them.
    UiCharModel* (*CharModelCreate)();
    void (*CharModelAddRef)(UiCharModel* preview);
    void (*CharModelMakeCurrent)(UiCharModel* preview);
    void (*CharModelSetView)(UiCharModel* preview, const Coord3f& position, const Coord3f& facing);
    void (*CharModelSetSequence)(UiCharModel* preview, uint32_t list, uint32_t count,
                                 const uint32_t* ids);
    void (*CharModelInvalidate)(UiCharModel* preview);
    void (*CharModelSetAppearance)(UiCharModel* preview, uint32_t appearance);
    float (*CharModelGetScale)(UiCharModel* preview);
    void (*CharModelSetItem)(UiCharModel* preview, uint32_t value, uint32_t slot);
    void (*CharModelApplyComposite)(UiCharModel* preview, uint32_t id, uint32_t color,
                                    uint32_t extra);
    void (*CharModelLink)(UiCharModel* preview, uint32_t fileId);
    void (*CharModelClearItems)(UiCharModel* preview);
    void (*CharModelEquipDefaultSet)(UiCharModel* preview, uint32_t chapter, uint32_t count);
    // False when the stored bytes do not decode.
    bool (*SummaryDecode)(uint32_t bytes, const uint8_t* data, PregameCharSummary* summary);
    // Composites.
    bool (*CompositeIsItem)(uint32_t id);
    void (*CompositeGetManifestFiles)(uint32_t count, const uint32_t* ids, CArray<uint32_t>* files);
    uint32_t (*CompositeGetType)(uint32_t id);
    bool (*CompositeIsOfTypeAndProfession)(uint32_t id, uint32_t profession, uint32_t type);
};
void PregamePeerInstall(const PregamePeerProcs* procs);
const PregamePeerProcs& PregamePeerNull();
