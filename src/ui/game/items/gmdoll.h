// The doll view: one character as a lit, animated model inside a UI frame, with its own
// camera, two lights and an optional scrolling backdrop. It shows either a player composite it
// builds from an appearance word and equipment, or a composite its owner hands it. The player
// turns it by dragging and zooms toward a part of the body with the wheel; everything else is
// driven by the owner through the messages below. It runs as a frame's procedure, as a class
// pushed on a frame (FrameAddClass) or as another class's base.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

using HComposite = HANDLE;
using HModel = HANDLE;
using HGrModel = HANDLE;
struct GuildTabard;

// The doll's messages; a class stacked on a doll numbers its own from DOLL_MSG_EX.
enum : uint32_t {
    DOLL_MSG_HOLD_ANIMATION = FRAME_MSG_EX, // p1: const float*, seconds
    DOLL_MSG_SET_APPEARANCE = 71,           // p1: packed appearance word
    DOLL_MSG_SET_BACKGROUND_COLOR = 72,     // p1: const GmDollColorParam*
    DOLL_MSG_SET_HIDDEN_PARTS = 73,         // p1: part mask
    DOLL_MSG_SET_COMPOSITE = 74,            // p1: const HComposite* or null
    DOLL_MSG_SET_COMPOSITE_TIGHT = 75,      // as 74
    DOLL_MSG_SET_EQUIP_SLOT = 76,           // p1: const GmDollEquipParam*
    DOLL_MSG_SET_CONTROL = 77,              // p1: const GmDollControlParam*
    DOLL_MSG_SET_OPACITY = 78,              // p1: const float*, 0..1
    DOLL_MSG_SET_TABARD = 79,               // p1: const GuildTabard* or null
    DOLL_MSG_SET_TEAM_COLOR = 80,           // p1: team colour id
    DOLL_MSG_SET_FLAGS = 81,                // p1: const GmDollFlagsParam*
    DOLL_MSG_SET_FRAMING = 82,              // p1: const GmDollFramingParam*
    DOLL_MSG_SET_COMPONENT = 83,            // p1: const GmDollComponentParam*
    DOLL_MSG_EX = 84,
};

// Notifications to the parent: p1 the mouse-down record; p1 1 entered, 0 left.
enum : uint32_t {
    DOLL_NOTIFY_MOUSE_DOWN = 6,
    DOLL_NOTIFY_MOUSE_OVER = 7,
};

enum : uint32_t {
    DOLL_STYLE_BACKGROUND = 0x1000,
    DOLL_STYLE_COMPOSITE_FLAG = 0x2000,
    DOLL_STYLE_FIT_HEIGHT = 0x4000,
    DOLL_STYLE_BACKDROP_PASS = 0x8000,
    DOLL_STYLE_ALT_ASSETS = 0x10000,
    DOLL_STYLE_NO_EQUIPMENT = 0x20000,
};

enum : uint32_t {
    DOLL_FLAG_HIDE_CAPE = 0x1,
    DOLL_FLAG_HIDE_HELM = 0x2,
    DOLL_FLAG_HIDE_COSTUME1 = 0x4,
    DOLL_FLAG_HIDE_COSTUME2 = 0x8,
};

constexpr uint32_t DOLL_EQUIP_SLOTS = 9;
constexpr uint32_t DOLL_FRAMINGS = 14;
constexpr uint32_t DOLL_FRAMING_NONE = 14;
constexpr uint32_t DOLL_FRAMING_PORTRAIT = 3;
constexpr uint32_t DOLL_FRAMING_WHOLE_BODY = 6;
// Component ids from here on are not composite components.
constexpr uint32_t DOLL_COMPONENT_LIMIT = 3803;
constexpr uint32_t DOLL_HIDE_ALL_PARTS = 0xFFFFFFFF;
constexpr float DOLL_DEFAULT_FOV = 0.907571256f; // 52 degrees
constexpr float DOLL_MIN_FOV = 0.17453294f;      // 10 degrees

struct GmDollColorParam {
    uint32_t color; // 0xAARRGGBB
    uint32_t immediate;
};
struct GmDollEquipParam {
    uint32_t item;
    uint32_t slot;
    uint32_t dye;
};
struct GmDollControlParam {
    uint32_t dragEnabled;
    uint32_t customCursor;
    uint32_t zoomFraming;
};
struct GmDollFlagsParam {
    uint32_t clear;
    uint32_t set;
};
struct GmDollFramingParam {
    uint32_t kind;
    uint32_t immediate;
};
struct GmDollComponentParam {
    uint32_t id;
    uint32_t encoding;
    uint32_t color;
};

int GmDollProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Dresses a doll in what an inventory has equipped (an item whose equip state is 0 shows as
// none), the two costume slots only while the visibility mask shows them (0x20 head, 0x80
// body); skipSlot is left as it is.
using GmDollEquippedItemFn = uint32_t (*)(uint32_t inventory, uint32_t slot, uint32_t* state);
void GmDollDressFromInventory(uint32_t dollFrame, uint32_t inventory, uint32_t visMask,
                              uint32_t skipSlot, GmDollEquippedItemFn equippedItem);
// The local player's appearance word from its composite summary; 0 without one.
uint32_t GmDollPlayerAppearance();

// A doll's state as its owner drove it, for tests.
struct GmDollView {
    uint32_t appearance, hiddenParts, flags, teamColor, framing, pendingFraming, zoomFraming;
    uint32_t items[DOLL_EQUIP_SLOTS], dyes[DOLL_EQUIP_SLOTS];
    bool tight, ownComposite, outsideComposite, modelReady;
    Coord3f position, positionTarget;
    float fov, fovTarget, yaw, yawTarget, zoom, zoomTarget, holdSeconds, heightOffset;
    float backdropColor[4], backdropColorTarget[4];
};
// False when the frame carries no doll.
bool GmDollGetView(uint32_t frameId, GmDollView* view);

// The composites, models and renderer below the doll. The defaults call them; tests install
// recorders. Null puts the defaults back.
// Only tests install their own. The default, `s_defaults` in `gmdoll.cpp`, calls the real services.
struct GmDollSysProcs {
    HComposite (*CompositeCreatePlayer)(uint32_t kind, uint32_t flag, uint32_t appearance,
                                        HModel* model);
    // False when the composite must be built again (race, sex or profession changed).
    bool (*CompositeSetAppearance)(HComposite composite, uint32_t appearance);
    HModel (*CompositeGetModel)(HComposite composite);
    void (*CompositeApplyParts)(HComposite composite, uint32_t shownMask);
    void (*CompositeSetItem)(HComposite composite, uint32_t id, uint32_t color, uint32_t encoding);
    void (*CompositeRefresh)(HComposite composite);
    void (*CompositeSetTabard)(HComposite composite, const GuildTabard* tabard, uint32_t team);
    void (*CompositeSetTeamColor)(HComposite composite, uint32_t team);
    void (*EquipSlot)(HComposite composite, HModel model, const uint32_t items[DOLL_EQUIP_SLOTS],
                      const uint32_t dyes[DOLL_EQUIP_SLOTS], uint32_t slot, uint32_t bits);
    bool (*ItemValidate)(uint32_t item);
    HANDLE (*HandleDuplicate)(HANDLE handle);
    void (*HandleClose)(HANDLE handle);

    bool (*ModelIsLoaded)(HModel model);
    bool (*ModelIsAnimated)(HModel model);
    void (*ModelPrepareRender)(HModel model, float seconds, CArray<HGrModel>* list, uint32_t flags);
    void (*ModelGetLinkPoints)(HModel model, uint32_t key, CArray<Coord3f>* positions,
                               CArray<Coord3f>* directions);
    bool (*ModelQueryRadius)(HModel model, uint32_t kind, Coord3f* point, float* radius);
    void (*ModelGetBounds)(HModel model, unsigned entry, float* radius, float* top, float* bottom);
    float (*ModelGetScale)(HModel model);
    void (*ModelSetScale)(HModel model, float scale);
    void (*ModelSetOpacity)(HModel model, uint32_t value);
    int32_t (*ModelGetMaterialMode)();

    HANDLE (*LightZoneCreate)();
    HANDLE (*LightCreate)(HANDLE zone);
    // Main colour (red, green, blue bytes of 0xAARRGGBB) and intensity, second colour and
    // intensity, direction.
    void (*LightSet)(HANDLE light, uint32_t color, float intensity, uint32_t secondColor,
                     float secondIntensity, const Coord3f& direction);
    // The backdrop cylinder with its material, multi-pass when asked and the device takes it.
    HGrModel (*BackdropCreate)(bool multiPass);
    void (*BackdropUpdate)(HGrModel model, float scroll, uint32_t color);
    // Binds the backdrop to its own camera.
    void (*BackdropBind)(HGrModel model);
    // Pushes the transforms and looks from eye at the point; sets the model view.
    void (*ViewBegin)(uint32_t frameId, const Coord3f& eye, const Coord3f& lookAt, float fov);
    void (*ModelViewPop)();
    void (*ModelsBind)(uint32_t count, const HGrModel* models, HANDLE zone);
    void (*FogPush)();
    bool (*DeviceDebugMode)();
    void (*DeviceClear)();
    void (*RenderModels)(uint32_t count, const HGrModel* models);
    // Pops the fog state and the transforms ViewBegin pushed.
    void (*ViewEnd)();
};
void GmDollSysInstall(const GmDollSysProcs* procs);
const GmDollSysProcs& GmDollSysDefaults();

// The camera's eye for a yaw, framed point, eye height offset and zoom (110 units away, 7
// degrees above unzoomed, at eye height zoomed).
Coord3f GmDollEye(float yaw, const Coord3f& point, float heightOffset, float zoom);
// The yaw target of a face-link framing: the angle of the reversed direction, moved by a whole
// turn when that is nearer to the current yaw h.
float GmDollFaceYaw(float h, const Coord3f& direction);
