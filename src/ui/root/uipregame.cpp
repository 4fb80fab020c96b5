/*
 * Runs the 3D scene behind the log-in and character screens, held as a single heap object that
 * PregameSceneProc creates and frees by frame messages. FRAME_MSG_DRAW_BEGIN leads to Update,
 * which steps the camera springs, lights and character previews; FRAME_MSG_RENDER leads to Draw,
 * which places the eye from the spring values and submits the models. Camera modes write spring
 * targets, while mouse input writes value and target together. Both passes share the scene's draw
 * list and must leave it empty. Engine calls go through the table s_pgSys and calls to the screens
 * and character models through Peer(), so either set can be replaced.
 */
#include "ui/root/uipregame.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/light.h"
#include "gr/model.h"
#include "gr/xform.h"
#include "model/mdlmodel.h"
#include "model/mdlplace.h"
#include "model/postproc/postproc.h"
#include "model/postproc/postprocstate.h"
#include "sound/snd.h"
#include "composite/compapi.h"
#include "composite/compbase.h"
#include "net/download/download.h"
#include "os/param/param.h"
#include "ui/account/actfrlogin.h"
#include "ui/char/uicharselect.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichsummary.h"
#include "ui/controls/uictldnstat.h"
#include "ui/char/uiplaystyle.h"
#include "ui/root/uipregame_local.h"
#include "ui/root/uipregamescreens.h"
#include "ui/root/uistate.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <new>

namespace {

constexpr float PG_PI = 3.1415927f;
constexpr float PG_TWO_PI = 6.2831855f;
constexpr float PG_FOV_WIDE = 1.3089970f;
constexpr float PG_FOV_CLOSE = 0.8726647f;
constexpr float PG_PITCH_CREATE = 0.0190058f;
// Radians per unit of mouse movement, about 0.08 degrees: a movement of 100 turns the view by 8
// degrees.
constexpr float PG_DRAG_RATE = 0.0013962634f;
constexpr float PG_PITCH_MIN = -0.24504423f;
constexpr float PG_PITCH_MAX = 0.9424779f;
constexpr float PG_ZOOM_MIN = 85.0f;
constexpr float PG_ZOOM_MAX = 250.0f;
constexpr float PG_FAR = 48000.0f;
constexpr float PG_DEFAULT_HEIGHT = 70.0f;
constexpr Coord2f PG_LOGIN_OFFSET{-50.0f, 75.0f};
constexpr uint32_t PG_CLEAR_COLOR = 0xFF111523;
constexpr uint32_t PG_STAND_KEY = 36543;
constexpr uint32_t PG_CHAR_MARK_KEY = 39456;
constexpr uint32_t PG_SECOND_SOUND = 134812;
constexpr uint32_t PG_FIRST_SOUND = 96693;
constexpr uint32_t PG_STYLE_3D = 0x40;
constexpr uint32_t PG_MOUSE_FLAGS = 0x26;
constexpr uint32_t PG_METRIC_CAPS = 19;
constexpr uint32_t PG_CAPS_BIT = 0x10000;
constexpr uint32_t PG_METRIC_SHADER = 9;

constexpr uint32_t PG_MODEL_FILES[PREGAME_SCENE_MODELS] = {
    301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026,
};
// Indexes into PG_MODEL_FILES and the scene's models array, so a change of order must be made in
// both places. Entries 7 and 8 have no name here and Draw uses them by number.
enum : unsigned {
    PG_SET = 0,
    PG_CHAR_MARK = 1,
    PG_PLAIN = 2,
    PG_RICH = 3,
    PG_MIRROR = 4,
    PG_STAND = 5,
    PG_SKY = 6,
};

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}
// Built from a heading of 1 radian and an elevation of about 0.278, which gives a vector of length
// 1 without normalising.
Coord3f KeyDirection() {
    const float c = std::cos(0.27830899f);
    return {std::cos(1.0f) * c, std::sin(1.0f) * c, std::sin(0.27830899f)};
}
const uint32_t PG_KEY_COLOR = Rgb(70, 73, 80);
const uint32_t PG_KEY_COLOR_2 = Rgb(99, 77, 52);
const uint32_t PG_RIM_COLOR = Rgb(87, 146, 183);
const uint32_t PG_RIM_COLOR_2 = Rgb(139, 85, 43);
constexpr Coord3f PG_RIM_DIRECTION{-0.2632630f, -0.8018020f, -0.1771770f};

CPregameScene* s_scene;

} // namespace

// ---------------------------------------------------------------------------------------------
// Camera arithmetic.

uint32_t PregameModeControls(uint32_t mode) {
    // Indexed by camera mode: the first entry allows no mouse control, the second only yaw, and
    // the last two carry the mask 7. An unknown mode gets 0, so dragging and zooming do nothing in
    // it.
    static constexpr uint32_t controls[PREGAME_CAMERA_MODES] = {0, PREGAME_CONTROL_YAW, 7, 7};
    return mode < PREGAME_CAMERA_MODES ? controls[mode] : 0;
}

void PregameCameraPlace(const PregameCameraPose& pose, const Coord3f& stand, Coord3f* eye,
                        Coord3f* lookAt) {
    // Height runs towards negative z, so offset.y raises the look-at point and a positive pitch
    // raises the eye. offset.x shifts along the viewing direction, not sideways. With the stand at
    // the origin, yaw and pitch 0, offset (-50, 75) and distance 100, the look-at point is (0,
    // -50, -75) and the eye (0, 50, -75).
    const float sy = std::sin(pose.yaw), cy = std::cos(pose.yaw);
    const float sp = std::sin(pose.pitch), cp = std::cos(pose.pitch);
    *lookAt = {stand.x + pose.offset.x * sy, stand.y + pose.offset.x * cy, stand.z - pose.offset.y};
    *eye = {lookAt->x + pose.distance * cp * sy, lookAt->y + pose.distance * cp * cy,
            lookAt->z - pose.distance * sp};
}

// Turns by 0.01 radian per unit of time. The yaw only grows for a positive step, so only the upper
// end wraps: 3.14 after one unit becomes 3.15, then about -3.133.
float PregameAutoYaw(float yaw, float elapsed) {
    float y = yaw + 0.01f * elapsed;
    if (y > PG_PI)
        y -= PG_TWO_PI;
    return y;
}

// A drag can turn either way, so both ends wrap. One correction of a full turn is made, which is
// enough while a single movement turns less than that.
float PregameDragYaw(float yaw, float dx) {
    float y = yaw + dx * PG_DRAG_RATE;
    if (y > PG_PI)
        y -= PG_TWO_PI;
    else if (y < -PG_PI)
        y += PG_TWO_PI;
    return y;
}

// Moving by a positive dy lowers the pitch, down to PG_PITCH_MIN. Neither comparison catches NaN,
// which would pass straight through; MouseRelative drops such input before calling.
float PregameDragPitch(float pitch, float dy) {
    const float p = pitch - dy * PG_DRAG_RATE;
    return p < PG_PITCH_MIN ? PG_PITCH_MIN : p > PG_PITCH_MAX ? PG_PITCH_MAX : p;
}

float PregameZoom(float distance, float change) {
    const float d = distance + change;
    return d < PG_ZOOM_MIN ? PG_ZOOM_MIN : d > PG_ZOOM_MAX ? PG_ZOOM_MAX : d;
}

// Returns how far above the stand to look. If the view is high enough, it looks at the middle:
// height 70 and visible 100 give 35. Otherwise the top of the character meets the top of the view
// and the feet are cut off: visible 60 gives 40, so the view spans 10 to 70.
Coord2f PregameFrameOffset(float height, float visible) {
    if (visible < height)
        return {0.0f, height - visible / 2.0f};
    return {0.0f, height / 2.0f};
}

Coord3f PregameWind(float clock) {
    // The two frequencies make the direction wander while the strength stays at 5.6. The small
    // phase in y matters at clock 0: without it both sines would be 0 and there would be no
    // direction to normalise.
    Coord3f w{std::sin(2.223f * clock), std::sin(3.223f * clock + 0.1243123f), 0.0f};
    MathVec3Normalize(&w, w);
    return {w.x * 5.6f, w.y * 5.6f, w.z * 5.6f};
}

// ---------------------------------------------------------------------------------------------
// The engine below.

namespace {

// ---- Placeholders of the owners built apart ----

enum PregameMiss : unsigned {
    PG_MISS_LOGIN,
    PG_MISS_DNSTAT,
    PG_MISS_SCREENS,
    PG_MISS_COUNT
};
constexpr const char* s_pgMissNames[PG_MISS_COUNT] = {"log-in screen", "download status",
                                                      "character-select screen"};
std::atomic<bool> s_pgMissLogged[PG_MISS_COUNT];
void PgMiss(PregameMiss which) {
    if (UpcallFirstMiss(&s_pgMissLogged[which]))
        LogMissingService("Pre-game scene: no %s; the call does nothing", s_pgMissNames[which]);
}

HANDLE SysModelCreate(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return ModelCreate(path, Coord3f{0, 0, 0}, flags, nullptr);
}
// The wrappers that take a model or light skip a null handle, so the scene can pass on what it
// holds without testing it at each call.
void SysModelPrepareRender(HANDLE model, float seconds, CArray<HANDLE>* list) {
    if (model)
        ModelPrepareRender(model, seconds, list, 0);
}
void SysModelGetLinkPoints(HANDLE model, uint32_t key, CArray<Coord3f>* positions,
                           CArray<Coord3f>* directions) {
    if (model)
        ModelGetLinkPoints(model, key, positions, directions);
}
void SysModelSetPosition(HANDLE model, const Coord3f& position, const Coord3f& forward) {
    if (model)
        ModelSetPosition(model, position, forward);
}
void SysModelSetBlitTexture(HANDLE model, unsigned slot, HANDLE texture) {
    if (model)
        ModelSetBlitTexture(model, slot, texture);
}
void SysModelViewSet(const Coord3f& p, const Coord3f& d) {
    ModelViewSet(p.x, p.y, p.z, d.x, d.y, d.z);
}
// The key light passes no zone; the rim and fill lights pass previewZone, to which Update assigns
// the preview models. If that zone is null, those two are made as lights outside a zone.
HANDLE SysLightCreate(HANDLE zone, const uint32_t* color, float intensity) {
    return zone ? GrLightCreateInZone(zone, 0, color, intensity)
                : GrLightCreate(0, color, intensity);
}
void SysLightSetColor(HANDLE light, const uint32_t* color, float intensity) {
    if (light)
        GrLightSetColor(light, color, intensity);
}
void SysLightSetSecondColor(HANDLE light, const uint32_t* color, float intensity) {
    if (light)
        GrLightSetSecondColor(light, color, intensity);
}
// The directions are the scene's own: whatever world matrix the last drawing left (a map's
// last model) must not turn them.
void SysLightSetDirection(HANDLE light, const Coord3f& direction) {
    if (light)
        GrLightSetDirection(light, direction, false);
}
HANDLE SysLightZoneCreate() {
    return GrLightZoneCreate(1);
}
void SysModelsSetLightZone(const CArray<HANDLE>& models, HANDLE zone) {
    if (models.Count() && zone)
        GrModelSetLightZone(models.Count(), models.Ptr(), zone);
}
void SysModelsSetTransformRefs(const HANDLE* models, unsigned count) {
    if (count)
        GrModelSetTransformRefs(count, models);
}
void SysHandleClose(HANDLE handle) {
    if (handle)
        HandleClose(handle);
}
void SysPostProcApply(const CArray<HANDLE>& scene, const CArray<HANDLE>* mirror,
                      uint32_t clearColor) {
    PostProcApply(scene, mirror, true, clearColor);
}
void SysDownloadRequestFiles(uint32_t count, const uint32_t* fileIds, uint32_t flags) {
    if (count)
        DownloadRequestFiles(count, fileIds, flags);
}
void SysSndPlay(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    SndPlay(path, flags);
}
void SysSndSetListener(const Coord3f& p, const Coord3f& f) {
    SndSetListener(SndVec3{p.x, p.y, p.z}, SndVec3{f.x, f.y, f.z});
}
// Without a default archive the answer is false, which makes the second-sound timer go on asking.
bool SysArchiveFileExists(uint32_t fileId) {
    return FileHasDefaultArchive() && ArchiveFileExists(nullptr, fileId, 0);
}
// The default device only: a device the renderer did not make is not ours to draw on.
void SysDeviceSetFog(uint32_t color, float start, float end) {
    if (GrDeviceIsCreated())
        GrDeviceSetFog(nullptr, &color, start, end);
}
void SysDeviceSetHaze(float start, float end) {
    if (GrDeviceIsCreated())
        GrDeviceSetHaze(nullptr, start, end);
}
void SysDeviceFlush() {
    if (GrDeviceIsCreated())
        GrDeviceFlush(nullptr);
}
// A metric reads 0 while there is no device, so RichDevice is false and Draw takes the plain
// model.
uint32_t SysDeviceGetMetric(uint32_t metric) {
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, metric) : 0;
}
bool SysOldFov() {
    return ParamGetFlag(PARAM_FLAG_OLDFOV) != 0;
}
void SysViewLookAt(const Coord3f& eye, const Coord3f& lookAt) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z. This is why heights are subtracted from z wherever the scene places a
    // point above the stand.
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, Coord3f{0, 0, -1});
}
Coord3f SysScreenToWorld(float x, float y) {
    return GrTransformScreenToWorld(x, y, false);
}
Coord3f SysScreenToRay(float x, float y) {
    return GrTransformScreenToRay(x, y);
}
// A scale that is not finite is ignored and the model keeps the scale it had.
void SysModelSetScale(HANDLE model, float scale) {
    if (model && std::isfinite(scale))
        ModelSetScale(model, scale);
}
// Applies the view, then the projection, then the divide by w; a w of 0 gives 0 instead of a
// division by zero. The result depends on the current view and perspective, so the caller must set
// them first, as ScreenRange does.
float SysProjectY(const Coord3f& point) {
    Coord3f p = point;
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
    Coord4f q{p.x, p.y, p.z, 1.0f};
    GrTransformProjectPoints(1, &q);
    return q.w != 0.0f ? q.y / q.w : 0.0f;
}

const PregameSysProcs s_pgSysDefaults = {
    .ModelSetMaterialMode = ModelSetMaterialMode,
    .ModelCreate = SysModelCreate,
    .ModelPrepareRender = SysModelPrepareRender,
    .ModelGetLinkPoints = SysModelGetLinkPoints,
    .ModelSetPosition = SysModelSetPosition,
    .ModelSetBlitTexture = SysModelSetBlitTexture,
    .ModelAdvanceTime = ModelAdvanceTime,
    .ModelSetWind = ModelSetWind,
    .ModelViewSet = SysModelViewSet,
    .LightCreate = SysLightCreate,
    .LightSetColor = SysLightSetColor,
    .LightSetSecondColor = SysLightSetSecondColor,
    .LightSetDirection = SysLightSetDirection,
    .LightZoneCreate = SysLightZoneCreate,
    .ModelsSetLightZone = SysModelsSetLightZone,
    .ModelsSetTransformRefs = SysModelsSetTransformRefs,
    .HandleClose = SysHandleClose,
    .PostProcResetEffects = PostProcResetEffects,
    .PostProcSetBaseLevel = PostProcSetBaseLevel,
    .PostProcUpdate = PostProcUpdate,
    .PostProcGetRenderTarget = PostProcGetRenderTarget,
    .PostProcApply = SysPostProcApply,
    .DownloadRequestFiles = SysDownloadRequestFiles,
    .SndStopAll = SndStopAll,
    .SndPlay = SysSndPlay,
    .SndSetListener = SysSndSetListener,
    .ArchiveFileExists = SysArchiveFileExists,
    .DeviceSetFog = SysDeviceSetFog,
    .DeviceSetHaze = SysDeviceSetHaze,
    .DeviceFlush = SysDeviceFlush,
    .DeviceGetMetric = SysDeviceGetMetric,
    .OldFov = SysOldFov,
    .ViewLookAt = SysViewLookAt,
    .ScreenToWorld = SysScreenToWorld,
    .ScreenToRay = SysScreenToRay,
    .ProjectY = SysProjectY,
    .ModelSetScale = SysModelSetScale,
    .UiState = UiGetState,
};
// The working copy that the scene calls through. PregameSysInstall replaces it as a whole, so a
// partial replacement should start from PregameSysDefaults.
PregameSysProcs s_pgSys = s_pgSysDefaults;

// Despite the name, these entries are the real functions of the screens and character models, not
// empty ones.
const PregamePeerProcs s_pgPeerNull = {
    .CompositeUpdate = CompositeUpdate,
    .CharModelMeasure = UiCharModelMeasure,
    .CharModelApplyVariant = UiCharModelApplyVariant,
    .CharModelAdvance = UiCharModelAdvance,
    .CharModelGetModels = UiCharModelGetModels,
    .CharModelGetLinkPoints = UiCharModelGetLinkPoints,
    .CharModelRelease = UiCharModelRelease,
    .loginProc = ActFrLoginProc,        // log-in
    .dnStatProc = UiDnStatProc,         // download status
    .charSelectProc = UiCharSelectProc, // character select
    .playStyleProc = UiPlayStyleProc,   // play-style page
    .LoginAutoFill = ActFrLoginAutoFill,
    .CharModelCreate = UiCharModelCreate,
    .CharModelAddRef = UiCharModelAddRef,
    .CharModelMakeCurrent = UiCharModelMakeCurrent,
    .CharModelSetView = UiCharModelSetView,
    .CharModelSetSequence = UiCharModelSetSequence,
    .CharModelInvalidate = UiCharModelInvalidate,
    .CharModelSetAppearance = UiCharModelSetAppearance,
    .CharModelGetScale = UiCharModelGetScale,
    .CharModelSetItem = UiCharModelSetItem,
    .CharModelApplyComposite = UiCharModelApplyComposite,
    .CharModelLink = UiCharModelLink,
    .CharModelClearItems = UiCharModelClearItems,
    .CharModelEquipDefaultSet = UiCharModelEquipDefaultSet,
    .SummaryDecode = UiCharSummaryDecodeForPregame,
    .CompositeIsItem = CompositeIsItemComposite,
    .CompositeGetManifestFiles = CompositeGetManifestFiles,
    .CompositeGetType = CompositeGetType,
    .CompositeIsOfTypeAndProfession = CompositeIsOfTypeAndProfession,
};
constinit CUpcall<PregamePeerProcs> s_pgPeer(&s_pgPeerNull);

const PregamePeerProcs& Peer() {
    return s_pgPeer.Get();
}

// ---------------------------------------------------------------------------------------------
// The scene.

uint32_t PerspectiveType() {
    return s_pgSys.OldFov() ? 0 : 2;
}

bool RichDevice() {
    // Both conditions are needed. Draw uses the answer to submit either the rich or the plain
    // model in a frame, not both.
    return (s_pgSys.DeviceGetMetric(PG_METRIC_CAPS) & PG_CAPS_BIT) &&
           s_pgSys.DeviceGetMetric(PG_METRIC_SHADER) > 1;
}

// The pose the camera is heading for, used to work out framing. PoseOfValues gives the pose it has
// at this moment, used for drawing.
PregameCameraPose PoseOfTargets(const CPregameScene& s) {
    return {s.yaw.target[0], s.pitch.target[0], s.distance.target[0],
            Coord2f{s.offset.target[0], s.offset.target[1]}};
}
PregameCameraPose PoseOfValues(const CPregameScene& s) {
    return {s.yaw.value[0], s.pitch.value[0], s.distance.value[0],
            Coord2f{s.offset.value[0], s.offset.value[1]}};
}

// Eye and look-at from the springs' targets, with the frame's perspective and view set.
void AimAtTargets(CPregameScene* s) {
    // Overwrites the scene's eye and look-at as well as the current view and perspective. Draw
    // sets them all again from the spring values, so this aim serves only the arithmetic that
    // follows the call.
    PregameCameraPlace(PoseOfTargets(*s), s->standPosition, &s->eye, &s->lookAt);
    FrameSetPerspective(s->frame, s->fov.target[0], PG_FAR, PerspectiveType());
    s_pgSys.ViewLookAt(s->eye, s->lookAt);
}

// With value and target equal there is no distance left to cover, so the change shows at once. The
// spring's other fields are left as they are.
void SetSpring(SpringDamper1* spring, float value) {
    spring->value[0] = spring->target[0] = value;
}

// Stores the heights that framing works with. A non-finite measure counts as three zeros, and when
// both reference heights are 0 the three stored values become 70, even if the height itself was
// usable. Framing therefore has a size to work with before a model can be measured.
void Measure(CPregameScene* s, UiCharModel* preview) {
    float height = 0, r1 = 0, r2 = 0;
    Peer().CharModelMeasure(preview, &height, &r1, &r2);
    if (!std::isfinite(height) || !std::isfinite(r1) || !std::isfinite(r2))
        height = r1 = r2 = 0.0f;
    s->charHeight = height;
    s->refHeights[0] = r1;
    s->refHeights[1] = r2;
    if (r1 == 0.0f && r2 == 0.0f)
        s->charHeight = s->refHeights[0] = s->refHeights[1] = PG_DEFAULT_HEIGHT;
}

void CreateScene(uint32_t frame, void* createParam) {
    ASSERTMSG(!s_scene, "!s_scene");
    // The object is built in memory from MemAlloc, so DestroyScene has to run the destructor
    // itself and then call MemFree.
    auto* s = new (MemAlloc(sizeof(CPregameScene), 0, MEM_HERE)) CPregameScene();
    s->frame = frame;
    // Value and target start equal in the springs, so the scene opens at rest in the log-in pose.
    s->pitch = {1.0f, {0.0f}, {0.0f}, {0.0f}};
    s->offset = {1.0f,
                 {PG_LOGIN_OFFSET.x, PG_LOGIN_OFFSET.y},
                 {PG_LOGIN_OFFSET.x, PG_LOGIN_OFFSET.y},
                 {0.0f, 0.0f}};
    s->distance = {1.0f, {100.0f}, {100.0f}, {0.0f}};
    s->fov = {1.0f, {PG_FOV_WIDE}, {PG_FOV_WIDE}, {0.0f}};
    s->yaw = {1.0f, {0.0f}, {0.0f}, {0.0f}};
    s_pgSys.ModelSetMaterialMode(1);
    // Set before the child frames are created, so PregameScene() already answers while they are
    // being set up.
    s_scene = s;

    s_pgSys.SndStopAll(500);
    FrameSetHideWithUi(frame, false);
    FrameRegisterMsg(frame, FRAME_MSG_DRAW_BEGIN);
    FrameSetMouseFlags(frame, PG_MOUSE_FLAGS, 0);
    s_pgSys.ModelViewSet(Coord3f{0, 0, 0}, Coord3f{0, 1, 0});

    for (unsigned i = 0; i < PREGAME_SCENE_MODELS; ++i)
        s->models[i] = s_pgSys.ModelCreate(PG_MODEL_FILES[i], i == PG_SKY ? 162 : 34);
    s->keyLight = s_pgSys.LightCreate(nullptr, &PG_KEY_COLOR, 0.8f);
    s_pgSys.LightSetDirection(s->keyLight, KeyDirection());
    s_pgSys.LightSetSecondColor(s->keyLight, &PG_KEY_COLOR_2, 0.35f);
    s->previewZone = s_pgSys.LightZoneCreate();
    s->rimLight = s_pgSys.LightCreate(s->previewZone, &PG_RIM_COLOR, 0.5535540f);
    s_pgSys.LightSetSecondColor(s->rimLight, &PG_RIM_COLOR_2, 0.5035040f);
    s_pgSys.LightSetDirection(s->rimLight, PG_RIM_DIRECTION);
    s->fillLight = s_pgSys.LightCreate(s->previewZone, &PG_KEY_COLOR, 0.6182184f);
    s_pgSys.LightSetDirection(s->fillLight, KeyDirection());

    s_pgSys.PostProcResetEffects();
    s_pgSys.PostProcSetBaseLevel(0.5f, 1);

    // The set is prepared once at time 0 before its link point is read. The models this puts in
    // the list must be removed: Update would otherwise assign them to the preview light zone.
    s_pgSys.ModelPrepareRender(s->models[PG_SET], 0.0f, &s->drawList);
    s->drawList.Truncate(0);
    CArray<Coord3f> positions(4), directions(4);
    s_pgSys.ModelGetLinkPoints(s->models[PG_SET], PG_STAND_KEY, &positions, &directions);
    if (positions.Count()) {
        s->standPosition = positions.Ptr()[0];
        // A mark pointing straight up or down gives no facing on the ground: a zero forward
        // would collapse the characters' placement.
        if (directions.Count()) {
            const Coord3f d = directions.Ptr()[0];
            if (d.x != 0.0f || d.y != 0.0f)
                MathNormalize3(&s->standDirection, Coord3f{d.x, d.y, 0.0f});
        }
    }
    s_pgSys.ModelSetPosition(s->models[PG_STAND], s->standPosition, s->standDirection);

    // A create parameter means the log-in screen comes first and receives it. Without one the
    // scene goes straight to character select.
    if (createParam) {
        if (Peer().loginProc)
            FrameCreate(frame, 0x80, PREGAME_CHILD_LOGIN, Peer().loginProc, createParam, nullptr);
        else
            PgMiss(PG_MISS_LOGIN);
    } else {
        PregameOpenCharSelect(s);
    }
    if (Peer().dnStatProc) {
        const uint32_t dnStat =
            FrameCreate(frame, 0, PREGAME_CHILD_DNSTAT, Peer().dnStatProc, nullptr, u"DnStat");
        if (dnStat)
            FrameSetLayer(dnStat, 1);
    } else {
        PgMiss(PG_MISS_DNSTAT);
    }
    FrameApplyForm(frame, u"UiPregame");

    // The second sound may not be in the archive yet. It is requested here, and the timer, due at
    // once, then looks for it every second until it can be played.
    const uint32_t secondSound = PG_SECOND_SOUND;
    s_pgSys.DownloadRequestFiles(1, &secondSound, 0x11);
    s_pgSys.SndPlay(PG_FIRST_SOUND, 0x41);
    FrameSetTimer(frame, PREGAME_TIMER_SECOND_SOUND, 0.0f);

    s_pgSys.DeviceSetFog(PG_CLEAR_COLOR, 1190.0f, 13503.0f);
    s_pgSys.DeviceSetHaze(4999.0f, 5000.0f);
    FrameRegisterMsg(frame, UI_MSG_TRAVEL_CANCELLED);
    FrameRegisterMsg(frame, UI_MSG_PREGAME_RETURN);
}

void DestroyScene() {
    CPregameScene* s = s_scene;
    if (!s)
        return;
    // The screens are freed while the scene's models and lights still exist, and the rim and fill
    // lights are closed before the zone they were made in. s_scene is cleared last, so
    // PregameScene() still answers during the teardown.
    s_pgSys.ModelSetMaterialMode(0);
    PregameScreensFree(s);
    for (HANDLE& m : s->models) {
        s_pgSys.HandleClose(m);
        m = nullptr;
    }
    s_pgSys.HandleClose(s->rimLight);
    s_pgSys.HandleClose(s->fillLight);
    s_pgSys.HandleClose(s->previewZone);
    s_pgSys.HandleClose(s->keyLight);
    s->~CPregameScene();
    MemFree(s);
    s_scene = nullptr;
}

void Update(CPregameScene* s, float t) {
    if (UiCharModel* shown = PregameShownPreview(s)) {
        float height = 0, r1 = 0, r2 = 0;
        Peer().CharModelMeasure(shown, &height, &r1, &r2);
        // A preview can change size while it is shown, for example once its parts arrive. A change
        // of more than 1 unit aims and frames again; smaller ones are ignored so that the camera
        // does not follow slight variations. Outside log-in mode the reframe stores the new
        // height, which ends the difference unless Measure fell back to its default.
        if (std::isfinite(height) && std::fabs(height - s->charHeight) > 1.0f) {
            PregameReaim(s);
            PregameReframe(s, true);
        }
    }
    s_pgSys.LightSetDirection(s->keyLight, KeyDirection());
    s_pgSys.LightSetSecondColor(s->keyLight, &PG_KEY_COLOR_2, 0.35f);
    s_pgSys.LightSetColor(s->keyLight, &PG_KEY_COLOR, 0.8f);
    // The slow turn of the log-in view is written into the spring before it is stepped, so the
    // step finds value and target equal.
    if (s->cameraMode == PREGAME_CAMERA_LOGIN)
        SetSpring(&s->yaw, PregameAutoYaw(s->yaw.value[0], t));
    s->pitch.Update(t);
    s->offset.Update(t);
    s->distance.Update(t);
    s->fov.Update(t);
    s->yaw.Update(t);
    Peer().CompositeUpdate();
    s_pgSys.ModelAdvanceTime(t);
    s_pgSys.PostProcSetBaseLevel(0.5f, 1);
    s_pgSys.PostProcUpdate(t);
    // The draw list is borrowed here to gather the models of the previews, in hidden slots too, so
    // that they can be put in the preview zone in one call. It is emptied again because Draw
    // appends to the same list.
    for (PregameSlot& slot : s->slots) {
        if (!slot.preview)
            continue;
        Peer().CharModelApplyVariant(slot.preview);
        Peer().CharModelAdvance(slot.preview, t, &s->drawList);
    }
    s_pgSys.ModelsSetLightZone(s->drawList, s->previewZone);
    s->drawList.Truncate(0);
}

void Draw(CPregameScene* s, float t) {
    s->windClock += t;
    s_pgSys.ModelSetWind(PregameWind(s->windClock));
    // Uses the spring values, which also discards any eye and look-at that AimAtTargets left
    // behind.
    PregameCameraPlace(PoseOfValues(*s), s->standPosition, &s->eye, &s->lookAt);
    Coord3f front;
    MathVec3Normalize(
        &front, Coord3f{s->lookAt.x - s->eye.x, s->lookAt.y - s->eye.y, s->lookAt.z - s->eye.z});
    s_pgSys.SndSetListener(s->eye, front);
    s_pgSys.DeviceFlush();
    FrameSetPerspective(s->frame, s->fov.value[0], PG_FAR, PerspectiveType());
    HANDLE target = s_pgSys.PostProcGetRenderTarget(3);
    // The render target can be replaced, so it is compared on each draw and bound to the mirror
    // model only when it differs. With no target the mirror is not prepared at all.
    if (target != s->mirrorTexture) {
        s->mirrorTexture = target;
        s_pgSys.ModelSetBlitTexture(s->models[PG_MIRROR], 5, target);
    }
    s_pgSys.ViewLookAt(s->eye, s->lookAt);
    // Takes the point and ray at the centre of the screen. Both conversions depend on the view, so
    // this has to follow ViewLookAt.
    s_pgSys.ModelViewSet(s_pgSys.ScreenToWorld(0, 0), s_pgSys.ScreenToRay(0, 0));

    s_pgSys.ModelPrepareRender(s->models[PG_SET], t, &s->drawList);
    if (s->mirrorTexture)
        s_pgSys.ModelPrepareRender(s->models[PG_MIRROR], t, &s->mirrorList);
    s_pgSys.ModelPrepareRender(s->models[7], t, &s->drawList);
    s_pgSys.ModelPrepareRender(s->models[8], t, &s->drawList);
    s_pgSys.ModelPrepareRender(s->models[RichDevice() ? PG_RICH : PG_PLAIN], t, &s->drawList);
    // Only the selected slot is drawn. If the index is out of range or the slot has no preview,
    // the stand and the character mark are left out too.
    if (s->selectedSlot < s->slots.size() && s->slots[s->selectedSlot].preview) {
        s_pgSys.ModelPrepareRender(s->models[PG_STAND], t, &s->drawList);
        s_pgSys.ModelPrepareRender(s->models[PG_CHAR_MARK], t, &s->drawList);
        Peer().CharModelGetModels(s->slots[s->selectedSlot].preview, &s->drawList);
    }
    // Must come before the sky changes the view, so that the models gathered so far are tied to
    // the scene's own camera.
    s_pgSys.ModelsSetTransformRefs(s->drawList.Ptr(), s->drawList.Count());
    if (s->mirrorList.Count())
        s_pgSys.ModelsSetTransformRefs(s->mirrorList.Ptr(), s->mirrorList.Count());

    const unsigned skyFirst = s->drawList.Count();
    s_pgSys.ModelPrepareRender(s->models[PG_SKY], t, &s->drawList);
    // The sky is viewed from the same height and in the same direction, but from x and y 0, so it
    // turns with the camera without sliding as the eye moves. An eye at (0, 50, -75) looking at
    // (0, -50, -75) becomes (0, 0, -75) looking at (0, -100, -75). Only the entries from skyFirst
    // on take their reference from this view.
    s_pgSys.ViewLookAt(Coord3f{0, 0, s->eye.z},
                       Coord3f{s->lookAt.x - s->eye.x, s->lookAt.y - s->eye.y, s->lookAt.z});
    if (s->drawList.Count() > skyFirst)
        s_pgSys.ModelsSetTransformRefs(s->drawList.Ptr() + skyFirst,
                                       s->drawList.Count() - skyFirst);

    s_pgSys.PostProcApply(s->drawList, &s->mirrorList, PG_CLEAR_COLOR);
    s->drawList.Truncate(0);
    s->mirrorList.Truncate(0);
}

void MouseDown(const FrameMsgMouse* m) {
    if (!m || s_pgSys.UiState() == UI_STATE_STORE)
        return;
    // Button 1 starts a relative drag only while state bit 0x4 is clear, and button 2 only while
    // 0x2 is clear. These are the two bits by which MouseRelative chooses between turning and
    // zooming.
    if (m->button == 1 && !(m->buttonState & 0x4))
        FrameMouseBeginRelative(1);
    else if (m->button == 2 && !(m->buttonState & 0x2))
        FrameMouseBeginRelative(2);
}

void Zoom(CPregameScene* s, float change) {
    if (!(PregameModeControls(s->cameraMode) & PREGAME_CONTROL_ZOOM))
        return;
    // Starts from the current value, not the target, so zooming while the camera is still moving
    // ends that movement where it stands.
    SetSpring(&s->distance, PregameZoom(s->distance.value[0], change));
}

void MouseRelative(CPregameScene* s, const FrameMsgMouse* m) {
    // A NaN would get past the limits in the drag functions and stay in the spring, spoiling every
    // later position computed from it.
    if (!m || !std::isfinite(m->x) || !std::isfinite(m->y))
        return;
    const uint32_t controls = PregameModeControls(s->cameraMode);
    // Bit 0x4 takes precedence: while it is set the drag turns the view and does not zoom, even if
    // 0x2 is set as well.
    if (m->buttonState & 0x4) {
        if ((controls & PREGAME_CONTROL_YAW) && m->x != 0.0f)
            SetSpring(&s->yaw, PregameDragYaw(s->yaw.value[0], m->x));
        if ((controls & PREGAME_CONTROL_PITCH) && m->y != 0.0f)
            SetSpring(&s->pitch, PregameDragPitch(s->pitch.value[0], m->y));
    } else if ((m->buttonState & 0x2) && m->y != 0.0f) {
        Zoom(s, -m->y * 750.0f);
    }
}

void Wheel(CPregameScene* s, const FrameMsgMouse* m) {
    if (!m || s_pgSys.UiState() == UI_STATE_STORE)
        return;
    // For the wheel message the button field carries a signed delta. A delta of 120 brings the
    // camera 13.75 closer, and -240 moves it 27.5 away, within the zoom limits.
    const int32_t delta = int32_t(m->button);
    if (delta == 0 || s->cameraMode == PREGAME_CAMERA_LOGIN)
        return;
    Zoom(s, -float(delta) / 120.0f * 13.75f);
}

void ScreenRange(CPregameScene* s, float* out) {
    // Both ends are 0 unless a character under creation can be measured, so a caller can recognise
    // that there is no range yet.
    out[0] = out[1] = 0.0f;
    if (s->charCreation >= s->slots.size() || !s->slots[s->charCreation].preview)
        return;
    float height = 0, r1 = 0, r2 = 0;
    Peer().CharModelMeasure(s->slots[s->charCreation].preview, &height, &r1, &r2);
    if ((r1 == 0.0f && r2 == 0.0f) || !std::isfinite(r1) || !std::isfinite(r2))
        return;
    // Projects with the pose the camera is heading for, so the range does not shift while the
    // springs are still moving.
    AimAtTargets(s);
    const Coord3f& st = s->standPosition;
    const float a = s_pgSys.ProjectY(Coord3f{st.x, st.y, st.z - r1});
    const float b = s_pgSys.ProjectY(Coord3f{st.x, st.y, st.z - r2});
    // Put in ascending order, whichever of the two reference heights projects lower.
    out[0] = a < b ? a : b;
    out[1] = a < b ? b : a;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CPregameScene* PregameScene() {
    return s_scene;
}

UiCharModel* PregameShownPreview(const CPregameScene* s) {
    // charCreation counts only when no slot is selected. A selected slot without a preview gives
    // null and does not fall back to it.
    const uint32_t shown = s->selectedSlot != PREGAME_NONE ? s->selectedSlot : s->charCreation;
    return shown < s->slots.size() ? s->slots[shown].preview : nullptr;
}

void PregameReaim(CPregameScene* s) {
    UiCharModel* preview = PregameShownPreview(s);
    // Where the mark goes when there is no preview or it has no such link point: 60 above the
    // origin, facing along positive y.
    Coord3f position{0.0f, 0.0f, -60.0f}, direction{0.0f, 1.0f, 0.0f};
    if (preview) {
        CArray<Coord3f> positions(4), directions(4);
        Peer().CharModelGetLinkPoints(preview, PG_CHAR_MARK_KEY, &positions, &directions);
        if (positions.Count()) {
            position = positions.Ptr()[0];
            if (directions.Count()) {
                const Coord3f d = directions.Ptr()[0];
                // The height part of the direction is dropped so that the mark stays upright.
                MathNormalize3(&direction, Coord3f{d.x, d.y, 0.0f});
            }
        }
    }
    s_pgSys.ModelSetPosition(s->models[PG_CHAR_MARK], position, direction);
}

void PregameReframe(CPregameScene* s, bool pollComposites) {
    if (s->cameraMode == PREGAME_CAMERA_LOGIN) {
        s->offset.target[0] = PG_LOGIN_OFFSET.x;
        s->offset.target[1] = PG_LOGIN_OFFSET.y;
        return;
    }
    // A fixed trial offset, half the default height of 70. Measuring from it keeps the result
    // independent of the offset left by the previous framing.
    s->offset.target[0] = 0.0f;
    s->offset.target[1] = 35.0f;
    AimAtTargets(s);
    // The bottom and top edges of the screen, at x 0, as points in the world. AimAtTargets must
    // have set the view just before.
    const Coord3f bottom = s_pgSys.ScreenToWorld(0, -1);
    const Coord3f top = s_pgSys.ScreenToWorld(0, 1);
    Coord3f bottomRay, topRay;
    MathVec3Normalize(&bottomRay,
                      Coord3f{bottom.x - s->eye.x, bottom.y - s->eye.y, bottom.z - s->eye.z});
    MathVec3Normalize(&topRay, Coord3f{top.x - s->eye.x, top.y - s->eye.y, top.z - s->eye.z});
    const float dx = bottom.x - s->standPosition.x, dy = bottom.y - s->standPosition.y;
    const float r = std::sqrt(dx * dx + dy * dy);
    // Follows both edge rays over the ground distance to the stand and takes the height between
    // them. With both points at z -35, ray z parts of 0.3 and -0.3 and r 100, that is -5 minus
    // -65, so 60. Bottom comes first because z grows downwards.
    const float visible = (bottom.z + r * bottomRay.z) - (top.z + r * topRay.z);
    if (UiCharModel* preview = PregameShownPreview(s)) {
        // Composites are updated before the measure, so that it can take in what the update
        // changed. A mere change of the frame's size skips this step.
        if (pollComposites)
            Peer().CompositeUpdate();
        Measure(s, preview);
    }
    // The full creation view frames the second reference height in only 80% of the visible height.
    // With 70 and 80 visible, v is 64, which is less than 70, so the offset is 70 - 32 = 38.
    const bool full = s->cameraMode == PREGAME_CAMERA_CREATE_FULL;
    const float h = full ? s->refHeights[1] : s->charHeight;
    const float v = full ? 0.8f * visible : visible;
    const Coord2f target = PregameFrameOffset(h, v);
    // If the result is not finite, the trial offset set above stays in force.
    if (std::isfinite(target.y)) {
        s->offset.target[0] = target.x;
        s->offset.target[1] = target.y;
    }
}

void PregameSetCameraMode(CPregameScene* s, uint32_t mode) {
    if (mode >= PREGAME_CAMERA_MODES) {
        LogMsg(LOG_ERROR, "Pre-game scene: no camera mode %u", mode);
        return;
    }
    // Only targets are written, so the springs carry the camera to the new pose. CREATE_FULL
    // leaves the yaw target alone, so the character stays turned as it was.
    switch (mode) {
    case PREGAME_CAMERA_LOGIN:
        s->pitch.target[0] = 0.0f;
        s->distance.target[0] = 100.0f;
        s->fov.target[0] = PG_FOV_WIDE;
        break;
    case PREGAME_CAMERA_CREATE_FULL:
        s->pitch.target[0] = PG_PITCH_CREATE;
        // The next float above 120.
        s->distance.target[0] = std::bit_cast<float>(0x42F00001u);
        s->fov.target[0] = PG_FOV_WIDE;
        break;
    case PREGAME_CAMERA_CREATE_CLOSE:
        s->pitch.target[0] = PG_PITCH_CREATE;
        s->distance.target[0] = 85.0f;
        s->fov.target[0] = PG_FOV_CLOSE;
        s->yaw.target[0] = 0.0f;
        break;
    default:
        s->fov.target[0] = PG_FOV_WIDE;
        // Pitch, distance and yaw are reset only when coming from the log-in view. A switch from
        // another mode keeps what the player has set with the mouse.
        if (s->cameraMode == PREGAME_CAMERA_LOGIN) {
            s->pitch.target[0] = PG_PITCH_CREATE;
            s->distance.target[0] = 100.0f;
            s->yaw.target[0] = 0.0f;
        }
        break;
    }
    // Stored after the switch, whose default case still needs the old mode, and before the
    // reframe, which works by the new one.
    s->cameraMode = mode;
    PregameReframe(s, true);
}

int PregameSceneProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // Handled ahead of the scene check below because the frame can be asked for its styles
        // before a scene exists.
        if (auto* q = static_cast<FrameBaseQuery*>(p1); q && q->styles)
            *q->styles |= PG_STYLE_3D;
        return 0;
    case FRAME_MSG_CREATE:
        if (s_scene) {
            // Only one scene lives at a time; a second one stays an empty frame.
            LogMsg(LOG_ERROR, "Pre-game scene: a scene exists already");
            return 0;
        }
        CreateScene(hdr->frameId, p1 ? *static_cast<void**>(p1) : nullptr);
        return 0;
    default:
        break;
    }
    CPregameScene* s = s_scene;
    // Messages to a frame that does not own the scene stop here. In particular, destroying a
    // second, empty frame must not free the scene of the first.
    if (!s || s->frame != hdr->frameId)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        DestroyScene();
        return 0;
    case FRAME_MSG_ENABLE: {
        const bool on = p1 != nullptr;
        // Passes the state on to the direct children, so the screens are enabled and disabled
        // together with the scene.
        for (uint32_t child = FrameGetRelative(hdr->frameId, FRAME_REL_FIRST_CHILD, 0); child;
             child = FrameGetRelative(hdr->frameId, FRAME_REL_NEXT_CHILD, child))
            FrameEnable(child, on);
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN:
        MouseDown(static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
        MouseRelative(s, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_MOUSE_WHEEL:
        Wheel(s, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_RENDER:
        Draw(s, p1 ? *static_cast<const float*>(p1) : 0.0f);
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        PregameReframe(s, false);
        return 0;
    case FRAME_MSG_TIMER: {
        const auto* timer = static_cast<const FrameMsgTimer*>(p1);
        if (timer && timer->code == PREGAME_TIMER_DEFERRED)
            PregameDeferredTimer(s);
        if (timer && timer->code == PREGAME_TIMER_SECOND_SOUND) {
            // If the file is still absent, the timer is set again for one second later; once the
            // sound has been started it is not renewed.
            if (s_pgSys.ArchiveFileExists(PG_SECOND_SOUND))
                s_pgSys.SndPlay(PG_SECOND_SOUND, 0x43);
            else
                FrameSetTimer(hdr->frameId, PREGAME_TIMER_SECOND_SOUND, 1.0f);
        }
        return 0;
    }
    case FRAME_MSG_DRAW_BEGIN:
        Update(s, p1 ? *static_cast<const float*>(p1) : 0.0f);
        return 0;
    case PREGAME_MSG_GET_CREATE_SCREEN_RANGE:
        // p2 must have room for two floats, the lower end first.
        if (p2)
            ScreenRange(s, static_cast<float*>(p2));
        return 1;
    case PREGAME_MSG_SET_CAMERA_MODE:
        PregameSetCameraMode(s, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 1;
    case FRAME_MSG_NOTIFY:
        PregameScreensNotify(s, static_cast<const FrameNotify*>(p1));
        return 0;
    case UI_MSG_PREGAME_RETURN:
    case UI_MSG_TRAVEL_CANCELLED:
        PregameScreensUiMsg(s, hdr->msgId, p1);
        return 0;
    default:
        // What remains of the scene's own message range belongs to the screens. Messages outside
        // it are answered with 0, so a new screen message has to lie within these bounds to be
        // passed on.
        return hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= PREGAME_MSG_SHOW_SCREEN
                   ? PregameScreensMsg(s, hdr->msgId, p1, p2)
                   : 0;
    }
}

void PregameSysInstall(const PregameSysProcs* procs) {
    // Copies the whole table, so later changes to the caller's struct have no effect here. Null
    // brings the defaults back.
    s_pgSys = procs ? *procs : s_pgSysDefaults;
}

const PregameSysProcs& PregameSysDefaults() {
    return s_pgSysDefaults;
}

const PregamePeerProcs& PregamePeer() {
    return s_pgPeer.Get();
}

const PregameSysProcs& PregameSys() {
    return s_pgSys;
}

void PregamePeerInstall(const PregamePeerProcs* procs) {
    s_pgPeer.Install(procs);
}

const PregamePeerProcs& PregamePeerNull() {
    return s_pgPeerNull;
}
