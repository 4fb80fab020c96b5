/*
 * Draws a character model in a UI frame, with two lights, an optional scrolling backdrop and a
 * camera moved by springs. GmDollProc passes messages to Handle, whose setters record the wanted
 * state on the GmDoll and apply it to the composite; the render message then advances the springs,
 * settles a framing that had to wait for the model, and draws. A doll either builds its own
 * composite, with both composite handles set, or wears an outside one, with only m_compositeBasic
 * set, and several setters skip the outside case. Model and renderer work goes through the Sys()
 * table, whose view and fog calls must stay paired within one drawing.
 */
#include "ui/game/items/gmdoll.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "model/mdlmodel.h"
#include "model/mdlmtls.h"
#include "model/mdlplace.h"
#include "spatial/spring.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "ui/char/uicharpreview.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace gmdoll {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.28318531f;
constexpr float SPRING_TIME = 0.25f;
constexpr float ZOOM_SPRING_TIME = 0.5f;
constexpr uint32_t MOUSE_FLAGS = 0x11, MOUSE_FLAG_DRAG = 0x04, MOUSE_FLAGS_ZOOM = 0x22;
constexpr uint32_t CURSOR_FILE_ID = 122693;
constexpr uint32_t RELATIVE_NO_TURN = 0x2;
constexpr uint32_t PLAYER_KIND = 6, PLAYER_KIND_ALT = 7;
constexpr uint32_t SETUP_STYLE = 0x40;
constexpr uint32_t PREPARE_PLACE = 4;
constexpr float FIT_HEIGHT = 72.0f;
constexpr float CAMERA_DISTANCE = 110.0f;
constexpr uint32_t BACKDROP_TEXTURE_A = 122669, BACKDROP_TEXTURE_B = 122670;
constexpr uint32_t EQUIP_POSE = 0x2;
constexpr uint32_t SLOT_HELM = 4, SLOT_COSTUME1 = 7, SLOT_COSTUME2 = 8;

// Look-at points at zoom 0. The first serves dolls with DOLL_STYLE_FIT_HEIGHT, whose model is
// scaled to FIT_HEIGHT, the second models left at their own scale. Up is negative z in this scene,
// so both lie above the origin.
const Coord3f BASE_POINT{0, 0, -34.0f};
const Coord3f BASE_POINT_UNFITTED{0, 0, -40.12f};

// One way of aiming the camera at the model; ComputeFraming turns a row into a point, a field of
// view and possibly a yaw.
struct Framing {
    // Link points are looked up by this key when the model reports no sphere, or when faceLink
    // needs a direction.
    uint32_t linkKey;
    // Subtracted from the link's z, so a positive value aims higher. Not used when the point comes
    // from ModelQueryRadius.
    float zOffset;
    float fov; // +infinity: computed from the model's size
    // Copied to m_heightOffset; it moves the eye, not the look-at point, and counts fully only at
    // zoom 1.
    float eyeHeight;
    bool faceLink;
};
// Indexed by framing kind, so the rows must stay in the order of the framing constants and number
// exactly DOLL_FRAMINGS.
const Framing s_framings[DOLL_FRAMINGS] = {
    {0x8EBF, 8.7f, 0.22f, 0, false},
    {0x8EBF, -13.5f, 0.51f, 0, true},
    {0x9A20, -9.5f, 0.53f, 0, false},
    {0x9A20, 0.1f, INFINITY, 0, false},
    {0x9A20, 0, 0.09f, 0, false},
    {0x9A20, 0.1f, 0.18f, -27.7f, false},
    {0x2483CC, 34, DOLL_DEFAULT_FOV, 0, false},
    {0x5F19EA9B, 3.7f, 0.42f, 0, false},
    {0x0932B878, 3.7f, 0.42f, 0, false},
    {0x8EBF, 0, 0.33f, 0, false},
    {0x8EBF, -20, 0.5f, 0, false},
    {0x9A20, 0, 0.22f, 0, false},
    {0x0932A411, 12, 0.4f, 0, false},
    {0x0932B878, 0, 0.25f, 0, false},
};

struct LightRow {
    uint32_t color;
    float intensity;
    uint32_t secondColor;
    float secondIntensity;
    float turn, tilt;
};
const LightRow s_lightRows[2] = {
    {0xFFD1A486, 0.347f, 0xFF626270, 1.0f, 0.253865987f, 0.507731974f},
    {0xFF7DCDFF, 0.323232f, 0, 0, 0, 0},
};

// Has no default values, so it may be read only after ComputeFraming returned true. The yaw pair
// matters only with hasYaw.
struct FramingResult {
    Coord3f point;
    float fov;
    bool hasYaw;
    float yawValue, yawTarget;
};

// The colour spring runs in byte units, 0 to 255, lowest byte first. Alpha is drawn from opacity
// and not from the fourth channel.
struct Backdrop {
    SpringDamper<4> color;
    HGrModel model = nullptr;
    float opacity = 1.0f;
    float scroll = 0;
};

struct GmDoll final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;

    uint32_t m_frame = 0;
    uint32_t m_appearance = 0;
    std::unique_ptr<Backdrop> m_background;
    SpringDamper3 m_position;
    // Equipment is applied through this handle. It is a duplicate, either of m_compositePlayer or
    // of the caller's composite, so closing it leaves the source handle open.
    HComposite m_compositeBasic = nullptr;
    uint32_t m_hiddenParts = 0;
    // Set only for a composite built here; body parts, components, tabard and team colour need it.
    HComposite m_compositePlayer = nullptr;
    SpringDamper1 m_fov;
    uint32_t m_items[DOLL_EQUIP_SLOTS] = {};
    uint32_t m_dyes[DOLL_EQUIP_SLOTS] = {};
    HANDLE m_lights[2] = {};
    HANDLE m_lightZone = nullptr;
    HModel m_model = nullptr;
    // Latched by Render once the model is loaded and animated, and cleared with the model, so that
    // a replacement model also picks up a pending framing.
    bool m_modelReady = false;
    bool m_dragEnabled = true;
    SpringDamper1 m_zoom;
    // The framing reached at zoom 1. DOLL_FRAMING_NONE switches off zooming by wheel and drag.
    uint32_t m_zoomFraming = DOLL_FRAMING_NONE;
    // Scratch list, refilled for each drawing. Other code borrows it to call ModelPrepareRender
    // and must clear it afterwards.
    CArray<HGrModel> m_renderList{64};
    SpringDamper1 m_yaw;
    // Seconds for which the model is still drawn but its animation gets no time.
    float m_holdSeconds = 0;
    std::unique_ptr<GuildTabard> m_tabard;
    uint32_t m_teamColor = 0;
    uint32_t m_flags = 0;
    float m_heightOffset = 0;
    uint32_t m_framing = DOLL_FRAMING_NONE;
    // A framing requested before the model could be measured; Render applies it later. A newer
    // early request replaces it.
    uint32_t m_pendingFraming = DOLL_FRAMING_NONE;
    uint32_t m_pendingImmediate = 0;
    // Set by the tight composite message and kept from then on. It pins the field of view of later
    // framings to DOLL_MIN_FOV and changes how the height is measured.
    bool m_tight = false;
};

// Shared by every doll: emptied and refilled, never kept across calls.
CArray<Coord3f> s_positions{16}, s_directions{16};
// Holds each doll from OnCreate to OnDestroy without owning it, so that GmDollGetView can find one
// by frame id.
std::vector<GmDoll*> s_dolls;

// ---- The services ----

HComposite SysCreatePlayer(uint32_t kind, uint32_t flag, uint32_t appearance, HModel* model) {
    return CompositeCreatePlayer(kind, flag, appearance, Coord3f{0, 0, 0}, model, nullptr);
}
bool SysSetAppearance(HComposite composite, uint32_t appearance) {
    return CompositeSetAppearance(composite, appearance, nullptr) != 0;
}
// Only the low 16 bits count: hiding parts 0x0003 arrives here as the inverted value and becomes
// the mask 0xFFFC.
void SysApplyParts(HComposite composite, uint32_t shown) {
    const uint16_t mask = uint16_t(shown & 0xFFFF);
    CompositeApplyParts(composite, mask, 0xFFFF, mask, 0xFFFF);
}
void SysSetItem(HComposite composite, uint32_t id, uint32_t color, uint32_t encoding) {
    CompositeSetItem(composite, id, color, encoding);
}
void SysSetTabard(HComposite composite, const GuildTabard* tabard, uint32_t team) {
    // The two types are unrelated but are copied byte for byte. The assert compares sizes only, so
    // a change in field order has to be made in both.
    static_assert(sizeof(GuildTabard) == sizeof(CompositeTabard));
    CompositeTabard copy;
    std::memcpy(&copy, tabard, sizeof copy);
    CompositeSetTabard(composite, &copy, team);
}
void SysEquipSlot(HComposite composite, HModel model, const uint32_t items[DOLL_EQUIP_SLOTS],
                  const uint32_t dyes[DOLL_EQUIP_SLOTS], uint32_t slot, uint32_t bits) {
    UiCharModelSetEquipSlot(composite, model, items, dyes, slot, bits);
}
HANDLE SysLightCreate(HANDLE zone) {
    // A new light is black with zero intensity; SetLights gives it real values before the first
    // drawing.
    const uint32_t black = 0;
    return GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &black, 0.0f);
}
void SysLightSet(HANDLE light, uint32_t color, float intensity, uint32_t second,
                 float secondIntensity, const Coord3f& direction) {
    GrLightSetColor(light, &color, intensity);
    GrLightSetSecondColor(light, &second, secondIntensity);
    GrLightSetDirection(light, direction, false);
}
HANDLE LoadTexture(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureCreateFromFile(path, 0);
}
// Tries a three-pass material if asked, then falls back to a single material with three layers.
// The second texture is used twice, through transform slots 0 and 1, which SysBackdropUpdate moves
// separately.
HGrModel SysBackdropCreate(bool multiPass) {
    const HGrTexture a = LoadTexture(BACKDROP_TEXTURE_A), b = LoadTexture(BACKDROP_TEXTURE_B);
    const HGrTexture textures[3] = {a, b, b};
    const uint32_t texFlags[3] = {0x600, 0xE00, 0xE00};
    const int32_t texArray[3] = {0, 0, 0}, texTransform[3] = {-1, 0, 1};
    HGrMaterial material = nullptr;
    if (multiPass) {
        const uint32_t bufferOp[3] = {7, 4, 4}, stageCount[3] = {1, 1, 1};
        const uint32_t passArgs[3] = {0x9, 0x109, 0x312};
        const uint32_t colorOp[3] = {0, 13, 13}, alphaOp[3] = {0, 0, 13};
        material = GrMaterialCreatePasses(3, bufferOp, stageCount, 3, passArgs, textures, colorOp,
                                          alphaOp, texFlags, texArray, texTransform, 992, 0);
        // Creation can succeed for a material the device cannot draw. Closing it yields null,
        // which leads into the fallback below.
        if (material && !GrDeviceValidateMaterial(nullptr, material))
            material = HandleCloseSafe(material);
    }
    if (!material) {
        const uint32_t texOp[3] = {0, 4, 4}, layerFlags[3] = {0x600, 0xE1A, 0xE1A};
        material = GrMaterialCreate(3, textures, texOp, layerFlags, texArray, texTransform, 992, 1);
    }
    const float zRange[2] = {131.262527f, -131.262527f};
    HGrModel model = GrBuildCylinderModel(Coord2f{0, 0}, 184.368744f, zRange, 32, material);
    // Only the model leaves this function, so the local handles are closed whether or not the
    // model was built.
    HandleCloseSafe(material);
    HandleCloseSafe(a);
    HandleCloseSafe(b);
    if (model) {
        // The cylinder gets an identity world transform under a push, so it does not pick up
        // whatever world transform is current, and the caller's is restored.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD);
    }
    return model;
}
// The two layers slide in opposite directions at different rates: a scroll of 1 shifts slot 0 by
// 0.4 and slot 1 by -0.6, each with its own scale.
void SysBackdropUpdate(HGrModel model, float scroll, uint32_t color) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{scroll * 0.4f, 0, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, 6.14141417f);
    GrModelSetTextureTransform(model, 0);
    // Starting again from identity keeps the first layer's shift and scale out of the second.
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-scroll * 0.6f, 0, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, 3.87878799f);
    GrModelSetTextureTransform(model, 1);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
    GrModelSetColor(model, &color);
}
// Overwrites the current view and projection without pushing them, so it belongs between ViewBegin
// and ViewEnd and after the doll's own models are bound. The camera is fixed: the backdrop does
// not turn with the doll's yaw.
void SysBackdropBind(HGrModel model) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 220.220215f, 0}, Coord3f{0, 0, 0},
                      Coord3f{0, 0, -1});
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveScreen(GR_TRANSFORM_PROJECTION, DOLL_DEFAULT_FOV, 48000, 0);
    GrModelSetTransformRef(model);
}
// Leaves three things pushed: the projection, the view and the model view. ModelViewPop takes off
// the last, SysViewEnd the other two.
void SysViewBegin(uint32_t frameId, const Coord3f& eye, const Coord3f& lookAt, float fov) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, Coord3f{0, 0, -1});
    FrameSetPerspective(frameId, fov, 250, 0);
    ModelViewPush();
    // The model code's viewpoint is read back from the transforms just set, so the look-at and the
    // perspective must both come first.
    const Coord3f p = GrTransformScreenToWorld(0, 0, false);
    const Coord3f d = GrTransformScreenToRay(0, 0);
    ModelViewSet(p.x, p.y, p.z, d.x, d.y, d.z);
}
void SysModelsBind(uint32_t count, const HGrModel* models, HANDLE zone) {
    if (!count)
        return;
    GrModelSetTransformRefs(count, models);
    GrModelSetLightZone(count, models, zone);
}
// Replaces the current fog and haze with zero settings for the doll's drawing; SysViewEnd pops the
// fog again.
void SysFogPush() {
    const uint32_t black = 0;
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
}
void SysDeviceClear() {
    const uint32_t black = 0xFF000000;
    GrDeviceClear(nullptr, 2, &black);
}
void SysRender(uint32_t count, const HGrModel* models) {
    if (count)
        GrDeviceRenderModels(nullptr, count, models, 0);
}
// Also undoes SysFogPush, so a drawing that skipped the fog push would unbalance the fog stack
// here.
void SysViewEnd() {
    GrDevicePopFog(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION);
    GrTransformPop(GR_TRANSFORM_VIEW);
}

// In use until GmDollSysInstall swaps it. Frame calls and the appearance helpers are called
// directly and do not pass through this table.
const GmDollSysProcs s_defaults = {
    .CompositeCreatePlayer = SysCreatePlayer,
    .CompositeSetAppearance = SysSetAppearance,
    .CompositeGetModel = CompositeGetModel,
    .CompositeApplyParts = SysApplyParts,
    .CompositeSetItem = SysSetItem,
    .CompositeRefresh = CompositeReleaseTextures,
    .CompositeSetTabard = SysSetTabard,
    .CompositeSetTeamColor = CompositeSetTeamColor,
    .EquipSlot = SysEquipSlot,
    .ItemValidate = ItemCliValidate,
    .HandleDuplicate = HandleDuplicate,
    .HandleClose = HandleClose,
    .ModelIsLoaded = ModelIsLoaded,
    .ModelIsAnimated = ModelIsAnimated,
    .ModelPrepareRender = ModelPrepareRender,
    .ModelGetLinkPoints = ModelGetLinkPoints,
    .ModelQueryRadius = ModelQueryRadius,
    .ModelGetBounds = ModelGetBounds,
    .ModelGetScale = ModelGetScale,
    .ModelSetScale = ModelSetScale,
    .ModelSetOpacity = ModelSetOpacity,
    .ModelGetMaterialMode = ModelGetMaterialMode,
    .LightZoneCreate = [] { return HANDLE(GrLightZoneCreate(1)); },
    .LightCreate = SysLightCreate,
    .LightSet = SysLightSet,
    .BackdropCreate = SysBackdropCreate,
    .BackdropUpdate = SysBackdropUpdate,
    .BackdropBind = SysBackdropBind,
    .ViewBegin = SysViewBegin,
    .ModelViewPop = ModelViewPop,
    .ModelsBind = SysModelsBind,
    .FogPush = SysFogPush,
    .DeviceDebugMode = [] { return GrDeviceGetDebugMode(nullptr) != 0; },
    .DeviceClear = SysDeviceClear,
    .RenderModels = SysRender,
    .ViewEnd = SysViewEnd,
};
const GmDollSysProcs* s_sys = &s_defaults;
const GmDollSysProcs& Sys() {
    return *s_sys;
}

// ---- Springs ----

template <unsigned N> void Jump(SpringDamper<N>* s) {
    // Clearing the velocity matters as much as copying the target; otherwise the next Update would
    // carry the value away from it.
    for (unsigned i = 0; i < N; ++i) {
        s->value[i] = s->target[i];
        s->velocity[i] = 0;
    }
}
void SetPoint(float* v, const Coord3f& p) {
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
}
Coord3f GetPoint(const float* v) {
    return Coord3f{v[0], v[1], v[2]};
}

// ---- Composites ----

HANDLE Release(HANDLE h) {
    // Accepts null and returns null, so callers close and clear a handle in one assignment.
    if (h)
        Sys().HandleClose(h);
    return nullptr;
}
// Equipment, flags, colours and framing stay on the doll, which lets the next build restore them.
void ReleaseAll(GmDoll* d) {
    d->m_compositeBasic = Release(d->m_compositeBasic);
    d->m_compositePlayer = Release(d->m_compositePlayer);
    d->m_model = Release(d->m_model);
    d->m_modelReady = false;
}
bool HasComposite(const GmDoll* d) {
    return d->m_compositeBasic != nullptr;
}
// An own build fills both handles, so the basic one alone means the composite came through
// SetComposite.
bool IsOutside(const GmDoll* d) {
    return d->m_compositeBasic && !d->m_compositePlayer;
}

void ApplyTextures(GmDoll* d) {
    ASSERTMSG(d->m_compositePlayer, "m_compositePlayer");
    if (!d->m_compositePlayer)
        return;
    // One choice wins: a hidden cape beats a tabard, and a tabard, which takes the team colour
    // along, beats a team colour alone. With nothing to show, the composite is only refreshed.
    if (d->m_flags & DOLL_FLAG_HIDE_CAPE)
        Sys().CompositeRefresh(d->m_compositePlayer);
    else if (d->m_tabard)
        Sys().CompositeSetTabard(d->m_compositePlayer, d->m_tabard.get(), d->m_teamColor);
    else if (d->m_teamColor)
        Sys().CompositeSetTeamColor(d->m_compositePlayer, d->m_teamColor);
    else
        Sys().CompositeRefresh(d->m_compositePlayer);
}

void SetSlot(GmDoll* d, uint32_t slot, bool pose) {
    // Doing nothing without a composite loses no item: it is already in m_items, and
    // ApplyAllEquipment sends it after the next build.
    if (!HasComposite(d) || slot >= DOLL_EQUIP_SLOTS)
        return;
    ASSERTMSG(d->m_model, "m_model");
    uint32_t bits = pose ? EQUIP_POSE : 0;
    if (d->m_flags & DOLL_FLAG_HIDE_HELM)
        bits |= UI_CHAR_EQUIP_NO_HEAD;
    if (d->m_flags & DOLL_FLAG_HIDE_COSTUME1)
        bits |= UI_CHAR_EQUIP_NO_BODY_COSTUME;
    if (d->m_flags & DOLL_FLAG_HIDE_COSTUME2)
        bits |= UI_CHAR_EQUIP_NO_HEAD_COSTUME;
    // Works on a copy, because clearing entries for an outside composite must not erase the doll's
    // own items, which are needed again if it returns to its own composite.
    uint32_t items[DOLL_EQUIP_SLOTS];
    std::memcpy(items, d->m_items, sizeof items);
    // An outside composite already wears its own armour.
    if (IsOutside(d))
        for (uint32_t i = 2; i < DOLL_EQUIP_SLOTS; ++i)
            items[i] = 0;
    Sys().EquipSlot(d->m_compositeBasic, d->m_model, items, d->m_dyes, slot, bits);
}

void ApplyAllEquipment(GmDoll* d) {
    for (uint32_t slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot) {
        // An item that no longer validates is forgotten for good, not just skipped this time.
        if (d->m_items[slot] && !Sys().ItemValidate(d->m_items[slot]))
            d->m_items[slot] = 0;
        SetSlot(d, slot, false);
    }
    // Measured after the equipment is on. A model 80 units high gets scale 0.9, since 72 / 80 =
    // 0.9.
    if (FrameTestStyles(d->m_frame, DOLL_STYLE_FIT_HEIGHT) && d->m_model) {
        float radius = 0, top = 0, bottom = 0;
        Sys().ModelGetBounds(d->m_model, d->m_tight ? 1 : 0, &radius, &top, &bottom);
        const float height = top - bottom;
        // A model without a usable height keeps its present scale instead of a division by zero.
        if (height != 0 && std::isfinite(height))
            Sys().ModelSetScale(d->m_model, FIT_HEIGHT / height);
    }
    // Slot 0 goes out a second time, now with the pose bit, after the loop has sent each slot
    // without it.
    SetSlot(d, 0, true);
}

// False when nothing could be built (the doll stays empty).
bool BuildOwn(GmDoll* d) {
    ASSERTMSG(!d->m_compositeBasic, "!m_compositeBasic");
    ASSERTMSG(!d->m_compositePlayer, "!m_compositePlayer");
    ASSERTMSG(!d->m_model, "!m_model");
    ReleaseAll(d);
    // Appearance 0 means none was set, so a default one is made with 1 as its profession.
    const uint32_t appearance = d->m_appearance
                                    ? d->m_appearance
                                    : CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, 1);
    const uint32_t kind =
        FrameTestStyles(d->m_frame, DOLL_STYLE_ALT_ASSETS) ? PLAYER_KIND_ALT : PLAYER_KIND;
    const uint32_t flag = FrameTestStyles(d->m_frame, DOLL_STYLE_COMPOSITE_FLAG) ? 1 : 0;
    HModel model = nullptr;
    d->m_compositePlayer = Sys().CompositeCreatePlayer(kind, flag, appearance, &model);
    // Both the composite and its model are required. Half a result is released, which leaves
    // HasComposite false, so a later EnsureOwn tries again.
    if (!d->m_compositePlayer || !model) {
        LogMsg(LOG_ERROR, "GmDoll: no player composite for appearance 0x%08x", appearance);
        d->m_compositePlayer = Release(d->m_compositePlayer);
        Release(model);
        return false;
    }
    d->m_model = model;
    ApplyTextures(d);
    // Parts may have been hidden before there was a composite to hide them on.
    if (d->m_hiddenParts)
        Sys().CompositeApplyParts(d->m_compositePlayer, ~d->m_hiddenParts);
    // Must come before ApplyAllEquipment, because SetSlot returns early while m_compositeBasic is
    // null.
    d->m_compositeBasic = Sys().HandleDuplicate(d->m_compositePlayer);
    ApplyAllEquipment(d);
    return true;
}

// An outside composite satisfies this too, although m_compositePlayer is then null. Callers
// therefore test IsOutside first.
bool EnsureOwn(GmDoll* d) {
    return HasComposite(d) || BuildOwn(d);
}

// ---- Framing ----

bool ComputeFraming(GmDoll* d, uint32_t k, FramingResult* out) {
    // Without a loaded model, or for a kind out of range, nothing is written and the caller
    // decides whether to wait. On success m_heightOffset changes as well, not only the result.
    if (k >= DOLL_FRAMINGS || !d->m_model || !Sys().ModelIsLoaded(d->m_model))
        return false;
    // A loaded model that is not animated yet is prepared with zero time before it is queried; the
    // render list this fills is thrown away.
    if (!Sys().ModelIsAnimated(d->m_model)) {
        Sys().ModelPrepareRender(d->m_model, 0, &d->m_renderList, 0);
        d->m_renderList.Clear();
    }
    const Framing& f = s_framings[k];
    out->fov = f.fov;
    out->hasYaw = f.faceLink;
    out->yawValue = out->yawTarget = d->m_yaw.value[0];
    Coord3f point{0, 0, 0};
    float radius = 0;
    const bool found = Sys().ModelQueryRadius(d->m_model, 2, &point, &radius);
    // These stand in when the model has no such link point: the origin, and a direction along
    // positive y.
    Coord3f position{0, 0, 0}, direction{0, 1, 0};
    if (!found || f.faceLink) {
        s_positions.Clear();
        s_directions.Clear();
        Sys().ModelGetLinkPoints(d->m_model, f.linkKey, &s_positions, &s_directions);
        if (s_positions.Count())
            position = s_positions[0];
        if (s_directions.Count())
            direction = s_directions[0];
    }
    // The sphere's centre is used as it is. Otherwise the link is raised by the row's offset: z of
    // -60 with offset 8.7 gives -68.7.
    out->point = found ? point : Coord3f{position.x, position.y, position.z - f.zOffset};
    if (f.faceLink) {
        // Drops whole turns, so a doll spun many times does not unwind them: a yaw of 7.0 becomes
        // about 0.72. The sign is kept.
        const float h = std::fmod(d->m_yaw.value[0], TWO_PI);
        out->yawValue = h;
        out->yawTarget = GmDollFaceYaw(h, direction);
    }
    // Picks the angle that covers size on both sides of the centre at the camera distance: size 20
    // gives 2 * atan(20 / 110), about 0.36 radians. DOLL_MIN_FOV is the floor.
    if (std::isinf(out->fov)) {
        float size = 0;
        if (found) {
            size = Sys().ModelGetScale(d->m_model) * radius;
        } else {
            float r = 0, top = 0, bottom = 0;
            Sys().ModelGetBounds(d->m_model, 1, &r, &top, &bottom);
            // Without a sphere, the size is 0.7 of the distance from the link to the model's top.
            // The minus turns the top into a z value: scale 1, top 72 and link z -40 give 32 * 0.7
            // = 22.4.
            size = std::fabs(-Sys().ModelGetScale(d->m_model) * top - position.z) * 0.7f;
        }
        out->fov = std::max(2.0f * std::atan2(size, CAMERA_DISTANCE), DOLL_MIN_FOV);
    }
    d->m_heightOffset = f.eyeHeight;
    return true;
}

// Blends from the zoomed-out view to the framing by the zoom value; at 0.5 the field of view lies
// halfway between DOLL_DEFAULT_FOV and the framing's. A null result keeps the camera where it is.
void ApplyZoomFraming(GmDoll* d, const FramingResult* r) {
    const float zoom = d->m_zoom.value[0];
    Coord3f point = GetPoint(d->m_position.value);
    float fov = d->m_fov.value[0];
    if (r) {
        fov = (r->fov - DOLL_DEFAULT_FOV) * zoom + DOLL_DEFAULT_FOV;
        const Coord3f& base =
            FrameTestStyles(d->m_frame, DOLL_STYLE_FIT_HEIGHT) ? BASE_POINT : BASE_POINT_UNFITTED;
        MathVec3Lerp(&point, base, r->point, zoom);
    }
    SetPoint(d->m_position.value, point);
    // Value and target are written together, so the position and field of view springs do not pull
    // against the view derived from zoom.
    SetPoint(d->m_position.target, point);
    d->m_fov.value[0] = d->m_fov.target[0] = fov;
}

void Reframe(GmDoll* d) {
    FramingResult r;
    const bool ok = ComputeFraming(d, d->m_zoomFraming, &r);
    ApplyZoomFraming(d, ok ? &r : nullptr);
}

void Zoom(GmDoll* d, float x) {
    // A NaN would pass through the clamp and stay in the spring.
    if (!std::isfinite(x))
        return;
    // The input counts double: a wheel step of 120 arrives as 0.12 and moves the zoom by 0.24.
    const float z = std::clamp(d->m_zoom.value[0] + 2.0f * x, 0.0f, 1.0f);
    d->m_zoom.value[0] = d->m_zoom.target[0] = z;
    FramingResult r;
    if (ComputeFraming(d, d->m_zoomFraming, &r))
        ApplyZoomFraming(d, &r);
}

void SetFraming(GmDoll* d, uint32_t k, uint32_t immediate) {
    FramingResult r;
    // The model cannot be measured yet, so the request is parked for Render. Kinds out of range
    // must be rejected by the caller, since they would be parked as well.
    if (!ComputeFraming(d, k, &r)) {
        d->m_pendingFraming = k;
        d->m_pendingImmediate = immediate;
        return;
    }
    if (d->m_tight)
        r.fov = DOLL_MIN_FOV;
    d->m_framing = k;
    float c = 0;
    // Applies to the zoom framing itself, to kinds other than the whole body, and to dolls without
    // zoom. While a zoom framing is set, Render derives position and field of view from the zoom,
    // so the zoom target is what then steers the camera.
    if (k == d->m_zoomFraming || k != DOLL_FRAMING_WHOLE_BODY ||
        d->m_zoomFraming == DOLL_FRAMING_NONE) {
        c = k == d->m_zoomFraming ? 1.0f : 0.0f;
        SetPoint(d->m_position.target, r.point);
        d->m_zoom.target[0] = c;
        d->m_fov.target[0] = r.fov;
        if (r.hasYaw) {
            // The reduced yaw is the same angle as before, so replacing it shows no jump, and the
            // spring only has to cover the short way to the target.
            d->m_yaw.value[0] = r.yawValue;
            d->m_yaw.target[0] = r.yawTarget;
        }
    } else {
        // The whole body while zoomed toward another part: zoom out only from close up.
        c = d->m_zoom.target[0];
        if (c > 0.9f)
            d->m_zoom.target[0] = c = 0;
    }
    if (immediate) {
        Jump(&d->m_fov);
        Jump(&d->m_yaw);
        Jump(&d->m_position);
        // Zoom is not jumped like the others; it takes c, which both branches leave equal to the
        // zoom target.
        d->m_zoom.value[0] = c;
    }
}

// ---- Messages ----

void SetMouse(GmDoll* d) {
    uint32_t flags = MOUSE_FLAGS;
    if (d->m_dragEnabled)
        flags |= MOUSE_FLAG_DRAG;
    if (d->m_zoomFraming != DOLL_FRAMING_NONE)
        flags |= MOUSE_FLAGS_ZOOM;
    // Passing the complement as well removes bits that no longer apply, for example after dragging
    // was turned off.
    FrameSetMouseFlags(d->m_frame, flags, ~flags);
}

// Builds no composite. That waits for an appearance or for the first setter that calls EnsureOwn.
void GmDoll::OnCreate(void* const*) {
    GmDoll* d = this;
    const uint32_t frameId = FrameId();
    d->m_frame = frameId;
    d->m_position.smoothTime = SPRING_TIME;
    SetPoint(d->m_position.value, BASE_POINT);
    SetPoint(d->m_position.target, BASE_POINT);
    d->m_fov.smoothTime = SPRING_TIME;
    d->m_fov.value[0] = d->m_fov.target[0] = DOLL_DEFAULT_FOV;
    d->m_zoom.smoothTime = ZOOM_SPRING_TIME;
    d->m_yaw.smoothTime = SPRING_TIME;
    // A quarter turn puts the eye on the positive y side of the doll.
    d->m_yaw.value[0] = d->m_yaw.target[0] = PI / 2;
    if (FrameTestStyles(frameId, DOLL_STYLE_BACKGROUND)) {
        d->m_background = std::make_unique<Backdrop>();
        d->m_background->color.smoothTime = SPRING_TIME;
        d->m_background->model =
            Sys().BackdropCreate(FrameTestStyles(frameId, DOLL_STYLE_BACKDROP_PASS) != 0);
    }
    SetMouse(d);
    s_dolls.push_back(d);
}

void GmDoll::OnDestroy() {
    GmDoll* d = this;
    // Leaving the list first means GmDollGetView cannot reach a doll whose handles are being
    // closed.
    s_dolls.erase(std::remove(s_dolls.begin(), s_dolls.end(), d), s_dolls.end());
    for (HANDLE& light : d->m_lights)
        light = Release(light);
    d->m_lightZone = Release(d->m_lightZone);
    ReleaseAll(d);
    // The backdrop's unique_ptr frees the struct only; the model in it is a plain handle and is
    // closed here.
    if (d->m_background)
        d->m_background->model = Release(d->m_background->model);
}

void SetAppearance(GmDoll* d, uint32_t appearance) {
    const uint32_t old = d->m_appearance;
    // Stored even while an outside composite is worn, so that a return to an own composite builds
    // the current appearance.
    d->m_appearance = appearance;
    if (IsOutside(d))
        return;
    if (!HasComposite(d)) {
        BuildOwn(d);
        return;
    }
    // If the composite cannot change in place, it is thrown away and built again from the stored
    // state.
    if (!Sys().CompositeSetAppearance(d->m_compositePlayer, appearance)) {
        ReleaseAll(d);
        BuildOwn(d);
        return;
    }
    const auto slot = [](uint32_t s, uint32_t word) { return CharCliAppearanceGet(s, word); };
    // With the same profession but a new height, the model is placed again and the camera moves to
    // it at once instead of gliding. The old word has to be saved above for this comparison.
    if (slot(COMPOSITE_APPEARANCE_PROFESSION, old) ==
            slot(COMPOSITE_APPEARANCE_PROFESSION, appearance) &&
        slot(COMPOSITE_APPEARANCE_HEIGHT, old) != slot(COMPOSITE_APPEARANCE_HEIGHT, appearance) &&
        d->m_model && Sys().ModelIsLoaded(d->m_model)) {
        Sys().ModelPrepareRender(d->m_model, 0, &d->m_renderList, PREPARE_PLACE);
        d->m_renderList.Clear();
        Reframe(d);
        Jump(&d->m_position);
        Jump(&d->m_fov);
    }
}

void SetComposite(GmDoll* d, const HComposite* handle, bool tight) {
    // Has to be read before ReleaseAll, which clears the handles that IsOutside looks at.
    const bool wasOutside = IsOutside(d);
    ReleaseAll(d);
    if (tight)
        d->m_tight = true;
    // The caller keeps its own handle, as the doll works on a duplicate.
    if (handle && *handle) {
        d->m_compositeBasic = Sys().HandleDuplicate(*handle);
        d->m_model = d->m_compositeBasic ? Sys().CompositeGetModel(d->m_compositeBasic) : nullptr;
        if (!d->m_model) {
            LogMsg(LOG_ERROR, "GmDoll: the composite has no model");
            ReleaseAll(d);
            return;
        }
        ApplyAllEquipment(d);
        return;
    }
    // A null composite restores an own one only if an outside one was worn. Otherwise the doll
    // stays empty until a later message builds it.
    if (wasOutside)
        BuildOwn(d);
}

void SetHiddenParts(GmDoll* d, uint32_t mask) {
    if (mask == d->m_hiddenParts)
        return;
    d->m_hiddenParts = mask;
    // The mask is already stored, so an outside doll remembers it for its next own build.
    if (IsOutside(d) || !EnsureOwn(d))
        return;
    // The composite takes the parts to show, hence the inversion.
    Sys().CompositeApplyParts(d->m_compositePlayer, ~mask);
}

void SetFlags(GmDoll* d, const GmDollFlagsParam& p) {
    // Clearing comes before setting, so a bit named in both ends up set: flags 3, clear 1, set 4
    // give 6.
    const uint32_t flags = (d->m_flags & ~p.clear) | p.set;
    // Only bits that really flipped cause work below, so a repeated message costs nothing.
    const uint32_t changed = flags ^ d->m_flags;
    if (!changed)
        return;
    d->m_flags = flags;
    if (changed & DOLL_FLAG_HIDE_CAPE && d->m_compositePlayer)
        ApplyTextures(d);
    if (changed & DOLL_FLAG_HIDE_HELM)
        SetSlot(d, SLOT_HELM, false);
    if (changed & DOLL_FLAG_HIDE_COSTUME1)
        SetSlot(d, SLOT_COSTUME1, false);
    if (changed & DOLL_FLAG_HIDE_COSTUME2)
        SetSlot(d, SLOT_COSTUME2, false);
}

void SetEquipSlot(GmDoll* d, const GmDollEquipParam& p) {
    if (FrameTestStyles(d->m_frame, DOLL_STYLE_NO_EQUIPMENT))
        return;
    if (p.slot >= DOLL_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "GmDoll: equipment slot %u out of range", p.slot);
        return;
    }
    // Recorded before it is applied, so equipment sent ahead of the composite is kept for the
    // build.
    d->m_items[p.slot] = p.item;
    d->m_dyes[p.slot] = p.dye;
    SetSlot(d, p.slot, false);
}

void SetControl(GmDoll* d, const GmDollControlParam& p) {
    d->m_dragEnabled = p.dragEnabled != 0;
    // An index out of range becomes DOLL_FRAMING_NONE and so turns zooming off. SetMouse has to
    // follow, because it reads this field and m_dragEnabled.
    d->m_zoomFraming = p.zoomFraming < DOLL_FRAMINGS ? p.zoomFraming : DOLL_FRAMING_NONE;
    SetMouse(d);
    if (p.customCursor) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CURSOR_FILE_ID, path);
        FrameSetCursorEx(d->m_frame, path, Coord2i{16, 16});
    } else {
        FrameSetSysCursor(d->m_frame, 0);
    }
}

void SetBackgroundColor(GmDoll* d, const GmDollColorParam& p) {
    ASSERTMSG(FrameTestStyles(d->m_frame, DOLL_STYLE_BACKGROUND),
              "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
    if (!d->m_background)
        return;
    for (unsigned i = 0; i < 4; ++i) {
        // The lowest byte fills channel 0: 0xFF102030 gives targets 48, 32, 16 and 255.
        d->m_background->color.target[i] = float((p.color >> (8 * i)) & 0xFF);
        if (p.immediate) {
            d->m_background->color.value[i] = d->m_background->color.target[i];
            d->m_background->color.velocity[i] = 0;
        }
    }
}

void SetOpacity(GmDoll* d, float opacity) {
    if (!std::isfinite(opacity))
        return;
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    // The model takes a byte, rounded down, so 0.5 becomes 127. The backdrop keeps the fraction
    // and uses it at its next update.
    if (d->m_model)
        Sys().ModelSetOpacity(d->m_model, uint32_t(std::floor(opacity * 255)));
    if (d->m_background)
        d->m_background->opacity = opacity;
}

void SetTabard(GmDoll* d, const GuildTabard* tabard) {
    // Keeps a copy, so the caller's tabard may go away after the message. Null removes the tabard.
    d->m_tabard = tabard ? std::make_unique<GuildTabard>(*tabard) : nullptr;
    if (IsOutside(d) || !EnsureOwn(d))
        return;
    // A hidden cape needs no work now: SetFlags calls ApplyTextures when the flag is cleared, and
    // that uses the stored tabard.
    if (!(d->m_flags & DOLL_FLAG_HIDE_CAPE))
        ApplyTextures(d);
}

void SetTeamColor(GmDoll* d, uint32_t team) {
    if (team == d->m_teamColor)
        return;
    // Stored before the checks, so it also takes effect on a composite built later.
    d->m_teamColor = team;
    if (IsOutside(d) || !EnsureOwn(d))
        return;
    if (!(d->m_flags & DOLL_FLAG_HIDE_CAPE))
        ApplyTextures(d);
}

void SetComponent(GmDoll* d, const GmDollComponentParam& p) {
    if (IsOutside(d) || !EnsureOwn(d))
        return;
    // Unlike equipment, a component is not recorded on the doll, so a composite built later has to
    // be sent it again.
    if (p.id < DOLL_COMPONENT_LIMIT)
        Sys().CompositeSetItem(d->m_compositePlayer, p.id, p.color, p.encoding);
}

// ---- Render tick ----

void SetLights(GmDoll* d, float yaw) {
    // Made with the first drawing: a doll that is never drawn needs no renderer objects.
    if (!d->m_lightZone) {
        d->m_lightZone = Sys().LightZoneCreate();
        for (HANDLE& light : d->m_lights)
            light = Sys().LightCreate(d->m_lightZone);
    }
    const float dim = Sys().ModelGetMaterialMode() ? 0.5f : 1.0f;
    // Points from the eye toward the doll, so the lights follow the camera and the lit side stays
    // the same while the doll is turned.
    const Coord3f forward{-std::cos(yaw), -std::sin(yaw), 0};
    const Coord3f up{0, 0, -1};
    for (unsigned i = 0; i < 2; ++i) {
        const LightRow& row = s_lightRows[i];
        Coord3f c, direction;
        MathVec3RotateAxis(&c, forward, up, row.turn);
        // A horizontal axis at right angles to the turned direction; rotating around it tips the
        // light up or down without turning it further.
        Coord3f axis{-c.y, c.x, 0};
        const float len2 = axis.x * axis.x + axis.y * axis.y;
        // The guard keeps the reciprocal square root away from zero.
        const float scale = len2 > 0 ? MathRecipSqrt(len2) : 0.0f;
        axis = Coord3f{axis.x * scale, axis.y * scale, 0};
        MathVec3RotateAxis(&direction, c, axis, row.tilt);
        // The first light ends up at 0.347 * 1.5, about 0.52, or half of that when the material
        // mode asks for dimming.
        Sys().LightSet(d->m_lights[i], row.color, row.intensity * 1.5f * dim, row.secondColor,
                       row.secondIntensity * dim, direction);
    }
}

void UpdateBackdrop(Backdrop* b, float dt) {
    b->color.Update(dt);
    // Advances one unit in ten seconds; the wrap keeps the number from growing without limit.
    b->scroll = std::fmod(b->scroll + dt / 10.0f, 4096.0f);
    uint32_t color = uint32_t(std::floor(b->opacity * 255)) << 24;
    for (unsigned i = 0; i < 3; ++i) {
        // A spring may swing past its target, and a negative float must not be converted to an
        // unsigned value.
        const float v = std::clamp(std::floor(b->color.value[i]), 0.0f, 255.0f);
        color |= uint32_t(v) << (8 * i);
    }
    Sys().BackdropUpdate(b->model, b->scroll, color);
}

void Render(GmDoll* d, float dt) {
    if (!d->m_model)
        return;
    // A bad or negative time step would spoil the springs for good, so it counts as no time
    // passing.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    d->m_fov.Update(dt);
    d->m_yaw.Update(dt);
    d->m_zoom.Update(dt);
    d->m_position.Update(dt);
    if (d->m_background && d->m_background->model)
        UpdateBackdrop(d->m_background.get(), dt);
    // Runs once per model. Being animated is required too, so a parked framing is not measured on
    // a model without a pose.
    if (!d->m_modelReady && Sys().ModelIsLoaded(d->m_model) && Sys().ModelIsAnimated(d->m_model)) {
        d->m_modelReady = true;
        if (d->m_pendingFraming != DOLL_FRAMING_NONE) {
            const uint32_t k = d->m_pendingFraming;
            // Cleared before the call, because SetFraming may park the same request again;
            // clearing afterwards would lose it.
            d->m_pendingFraming = DOLL_FRAMING_NONE;
            SetFraming(d, k, d->m_pendingImmediate);
        }
    }
    if (d->m_zoomFraming != DOLL_FRAMING_NONE) {
        // Repeated for each drawing so the view follows both the zoom spring and the moving model.
        // It overrides the position and field of view springs updated above.
        Reframe(d);
    } else if (d->m_framing == DOLL_FRAMING_PORTRAIT) {
        FramingResult r;
        // The portrait stays fixed on its point as the animation moves it; only the position is
        // pinned here, and the field of view still glides.
        if (ComputeFraming(d, DOLL_FRAMING_PORTRAIT, &r)) {
            SetPoint(d->m_position.value, r.point);
            SetPoint(d->m_position.target, r.point);
        }
    }
    const float yaw = d->m_yaw.value[0];
    const Coord3f p = GetPoint(d->m_position.value);
    const Coord3f eye = GmDollEye(yaw, p, d->m_heightOffset, d->m_zoom.value[0]);
    SetLights(d, yaw);
    Sys().ViewBegin(d->m_frame, eye, p, d->m_fov.value[0]);
    d->m_renderList.Clear();
    float t = dt;
    // The hold runs down in real time while the model gets none: with 0.05 left and steps of 0.03,
    // two drawings are frozen and the third moves.
    if (d->m_holdSeconds > 0) {
        t = 0;
        d->m_holdSeconds -= dt;
    }
    // With all parts hidden the list stays empty, but the clear and the backdrop still happen.
    if (d->m_hiddenParts != DOLL_HIDE_ALL_PARTS)
        Sys().ModelPrepareRender(d->m_model, t, &d->m_renderList, 0);
    Sys().ModelViewPop();
    const uint32_t n = d->m_renderList.Count();
    // Binding comes before BackdropBind, which replaces the view and projection the doll's models
    // need.
    Sys().ModelsBind(n, d->m_renderList.Ptr(), d->m_lightZone);
    Sys().FogPush();
    const bool backdrop = d->m_background && d->m_background->model && !Sys().DeviceDebugMode();
    // With this style the backdrop is drawn in a call of its own ahead of the doll; otherwise it
    // joins the list and one call draws everything.
    if (FrameTestStyles(d->m_frame, DOLL_STYLE_BACKDROP_PASS)) {
        Sys().DeviceClear();
        if (backdrop) {
            Sys().BackdropBind(d->m_background->model);
            Sys().RenderModels(1, &d->m_background->model);
        }
        Sys().RenderModels(n, d->m_renderList.Ptr());
    } else {
        if (backdrop) {
            Sys().BackdropBind(d->m_background->model);
            // Added after ModelsBind, so the backdrop gets neither the doll's camera nor its light
            // zone.
            d->m_renderList.Add(d->m_background->model);
        }
        Sys().DeviceClear();
        Sys().RenderModels(d->m_renderList.Count(), d->m_renderList.Ptr());
    }
    Sys().ViewEnd();
}

void Drag(GmDoll* d, const FrameMsgMouse& m) {
    if (!std::isfinite(m.x) || !std::isfinite(m.y))
        return;
    // Moves value and target together, so the doll follows the mouse without lag: a move of 100
    // turns it by 0.2 radians. With the RELATIVE_NO_TURN bit the drag can still zoom.
    if (!(m.buttonState & RELATIVE_NO_TURN))
        d->m_yaw.value[0] = d->m_yaw.target[0] = d->m_yaw.value[0] - m.x * 0.002f;
    if (d->m_zoomFraming != DOLL_FRAMING_NONE)
        Zoom(d, m.y * 0.001f);
}

template <class T> const T* Param(void* p1) {
    return static_cast<const T*>(p1);
}

void Handle(GmDoll* d, uint32_t msg, void* p1) {
    // Some messages carry their value in the pointer itself, such as the appearance, the hidden
    // parts and the team colour. For those p1 is a number and must not be dereferenced.
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (msg) {
    case DOLL_MSG_HOLD_ANIMATION:
        if (p1 && std::isfinite(*Param<float>(p1)))
            d->m_holdSeconds = *Param<float>(p1);
        break;
    case DOLL_MSG_SET_APPEARANCE:
        SetAppearance(d, word);
        break;
    case DOLL_MSG_SET_BACKGROUND_COLOR:
        if (p1)
            SetBackgroundColor(d, *Param<GmDollColorParam>(p1));
        break;
    case DOLL_MSG_SET_HIDDEN_PARTS:
        SetHiddenParts(d, word);
        break;
    case DOLL_MSG_SET_COMPOSITE:
    case DOLL_MSG_SET_COMPOSITE_TIGHT:
        // Null is passed on, because SetComposite takes it as a request to stop wearing an outside
        // composite.
        SetComposite(d, Param<HComposite>(p1), msg == DOLL_MSG_SET_COMPOSITE_TIGHT);
        break;
    case DOLL_MSG_SET_EQUIP_SLOT:
        if (p1)
            SetEquipSlot(d, *Param<GmDollEquipParam>(p1));
        break;
    case DOLL_MSG_SET_CONTROL:
        if (p1)
            SetControl(d, *Param<GmDollControlParam>(p1));
        break;
    case DOLL_MSG_SET_OPACITY:
        // A doll whose composite could not be built has no model: the backdrop still fades.
        if (p1)
            SetOpacity(d, *Param<float>(p1));
        break;
    case DOLL_MSG_SET_TABARD:
        SetTabard(d, Param<GuildTabard>(p1));
        break;
    case DOLL_MSG_SET_TEAM_COLOR:
        SetTeamColor(d, word);
        break;
    case DOLL_MSG_SET_FLAGS:
        if (p1)
            SetFlags(d, *Param<GmDollFlagsParam>(p1));
        break;
    case DOLL_MSG_SET_FRAMING:
        // The range is checked here because SetFraming would park an invalid kind as if it were
        // waiting for the model.
        if (p1 && Param<GmDollFramingParam>(p1)->kind < DOLL_FRAMINGS)
            SetFraming(d, Param<GmDollFramingParam>(p1)->kind,
                       Param<GmDollFramingParam>(p1)->immediate);
        break;
    case DOLL_MSG_SET_COMPONENT:
        if (p1)
            SetComponent(d, *Param<GmDollComponentParam>(p1));
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (const auto* m = Param<FrameMsgMouse>(p1)) {
            if (d->m_dragEnabled && m->button <= 2)
                FrameMouseBeginRelative(m->button);
            FrameNotifyParent(d->m_frame, DOLL_NOTIFY_MOUSE_DOWN, p1, nullptr);
        }
        break;
    case FRAME_MSG_MOUSE_OVER:
        FrameNotifyParent(d->m_frame, DOLL_NOTIFY_MOUSE_OVER, p1, nullptr);
        break;
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
        if (p1)
            Drag(d, *Param<FrameMsgMouse>(p1));
        break;
    case FRAME_MSG_MOUSE_WHEEL:
        // For the wheel the button field holds a signed step, hence the cast: 0xFFFFFF88 is -120
        // and becomes -0.12.
        if (p1 && d->m_zoomFraming != DOLL_FRAMING_NONE)
            Zoom(d, float(int32_t(Param<FrameMsgMouse>(p1)->button)) * 0.001f);
        break;
    case FRAME_MSG_RENDER:
        Render(d, p1 ? *Param<float>(p1) : 0.0f);
        break;
    default:
        break;
    }
}

} // namespace gmdoll
using namespace gmdoll;

int GmDollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before looking for a doll: the query only adds a style bit and goes on to the base.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (auto* q = static_cast<FrameBaseQuery*>(p1); q && q->styles)
            *q->styles |= SETUP_STYLE;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // Creation and destruction go only to UiCtlProc, so Handle does not see a doll that is just
    // being made or torn down. Other messages reach both.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->msgId != FRAME_MSG_DESTROY)
        if (GmDoll* d = GmCtlFind<GmDoll>(hdr))
            Handle(d, hdr->msgId, p1);
    return UiCtlProc<GmDoll>(hdr, p1, p2);
}

bool GmDollGetView(uint32_t frameId, GmDollView* v) {
    const auto it = std::find_if(s_dolls.begin(), s_dolls.end(),
                                 [frameId](const GmDoll* d) { return d->m_frame == frameId; });
    // An unknown frame or a null view gives false, and nothing is written.
    if (it == s_dolls.end() || !v)
        return false;
    const GmDoll* d = *it;
    *v = GmDollView{};
    v->appearance = d->m_appearance;
    v->hiddenParts = d->m_hiddenParts;
    v->flags = d->m_flags;
    v->teamColor = d->m_teamColor;
    v->framing = d->m_framing;
    v->pendingFraming = d->m_pendingFraming;
    v->zoomFraming = d->m_zoomFraming;
    std::memcpy(v->items, d->m_items, sizeof v->items);
    std::memcpy(v->dyes, d->m_dyes, sizeof v->dyes);
    v->tight = d->m_tight;
    v->ownComposite = d->m_compositePlayer != nullptr;
    v->outsideComposite = IsOutside(d);
    v->modelReady = d->m_modelReady;
    v->position = GetPoint(d->m_position.value);
    v->positionTarget = GetPoint(d->m_position.target);
    v->fov = d->m_fov.value[0];
    v->fovTarget = d->m_fov.target[0];
    v->yaw = d->m_yaw.value[0];
    v->yawTarget = d->m_yaw.target[0];
    v->zoom = d->m_zoom.value[0];
    v->zoomTarget = d->m_zoom.target[0];
    v->holdSeconds = d->m_holdSeconds;
    v->heightOffset = d->m_heightOffset;
    // A doll without a backdrop leaves the colours at the defaults of a fresh view.
    if (d->m_background)
        for (unsigned i = 0; i < 4; ++i) {
            v->backdropColor[i] = d->m_background->color.value[i];
            v->backdropColorTarget[i] = d->m_background->color.target[i];
        }
    return true;
}

void GmDollSysInstall(const GmDollSysProcs* procs) {
    // The table is kept by pointer and must outlive its use. Handles are closed through whichever
    // table is installed at the time, so swapping while dolls exist mixes the two.
    s_sys = procs ? procs : &s_defaults;
}

const GmDollSysProcs& GmDollSysDefaults() {
    return s_defaults;
}

Coord3f GmDollEye(float yaw, const Coord3f& p, float heightOffset, float zoom) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    // The zoomed-out eye is 109.18 away horizontally and 13.4 higher, which is again 110 in a
    // straight line. The zoomed-in eye is level with the point except for the height offset.
    const Coord3f eye0{p.x + CAMERA_DISTANCE * 0.99254614f * c,
                       p.y + CAMERA_DISTANCE * 0.99254614f * s, p.z - 13.405627f};
    const Coord3f eye1{p.x + CAMERA_DISTANCE * c, p.y + CAMERA_DISTANCE * s, p.z + heightOffset};
    Coord3f eye;
    MathVec3Lerp(&eye, eye0, eye1, zoom);
    return eye;
}

float GmDollFaceYaw(float h, const Coord3f& direction) {
    // Puts the eye on the side opposite to the link's direction, because yaw is measured from the
    // doll to the eye.
    const float a = std::atan2(-direction.y, -direction.x);
    if (std::fabs(h - a) < PI)
        return a;
    // Chooses the equivalent angle nearest to h: with h = 3 and a = -3 it returns about 3.28, a
    // short turn instead of six radians back. One added or removed turn is enough because the
    // caller has already reduced h.
    const float below = a - TWO_PI, above = a + TWO_PI;
    return std::fabs(below - h) < std::fabs(above - h) ? below : above;
}

uint32_t GmDollPlayerAppearance() {
    uint32_t summary[COMPOSITE_SUMMARY_WORDS] = {};
    // Without a summary the result is 0, which BuildOwn replaces with its default appearance.
    return CompositeGetSummary(nullptr, summary) ? summary[0] : 0;
}

void GmDollDressFromInventory(uint32_t dollFrame, uint32_t inventory, uint32_t visMask,
                              uint32_t skipSlot, GmDollEquippedItemFn equippedItem) {
    constexpr uint32_t SLOT_COSTUME_HEAD = 7, SLOT_COSTUME_BODY = 8;
    constexpr uint32_t VIS_COSTUME_HEAD = 0x20, VIS_COSTUME_BODY = 0x80;
    for (uint32_t slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot) {
        // A skipped slot is not sent at all, so the doll keeps what it wore there; it is not
        // emptied.
        if (slot == skipSlot || (slot == SLOT_COSTUME_HEAD && !(visMask & VIS_COSTUME_HEAD)) ||
            (slot == SLOT_COSTUME_BODY && !(visMask & VIS_COSTUME_BODY)))
            continue;
        uint32_t state = 0;
        // Without an inventory each slot that is not skipped is sent item 0, which undresses it.
        const uint32_t item = inventory ? equippedItem(inventory, slot, &state) : 0;
        // An item counts only if the callback also reported a non-zero state.
        const GmDollEquipParam equip = {state ? item : 0, slot, 0};
        FrameSendMsg(dollFrame, DOLL_MSG_SET_EQUIP_SLOT, const_cast<GmDollEquipParam*>(&equip),
                     nullptr);
    }
}
