/*
 * Supplies the calls that the frame core makes to the parts around it. The seams form one
 * changeable struct filled by Defaults, while renderer, device cursor and font calls go through
 * three tables that are installed separately. With nothing installed, a null table answers with
 * failure values and logs the missing service once; the host tables instead do very little and
 * record what they were asked in one shared log. FrameSeamsReset returns to the defaults and the
 * null tables, and FrameSeamsResetHost does the same before it installs the host tables.
 */
#include "event/frame/frame_seams.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/event.h"
#include "event/input.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameanchor.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameform.h"

#include <atomic>
#include <cstring>

namespace {

// Starts from a value-initialized log and turns validateResult on, so a device passes validation
// until a test sets the field to false.
FrameGrLog FreshGrLog() {
    FrameGrLog log{};
    log.validateResult = true;
    return log;
}
// Shared by the Log functions below and replaced as a whole by FrameSeamsReset. Fonts and
// materials should be released before a reset, because a later release is subtracted from the new
// log's counts.
FrameGrLog s_grLog = FreshGrLog();

void NoFrame(Frame*) {}
void NoState(Frame*, uint32_t, uint32_t) {}
// The event-layer seams act on the calling thread's event context; outside one (the core's
// own tests) they do nothing.
void RegisterHandler(uint32_t eventId) {
    if (EventGetContext())
        EventRegisterHandler(eventId, FrameOnEvent, 0);
}
void UnregisterHandler(uint32_t eventId) {
    if (EventGetContext())
        EventUnregisterHandler(eventId, FrameOnEvent);
}
// Without a context the output is left untouched. With one it is written even when the result is
// false: a window of 800 by 0 stores both numbers and returns false, so callers must go by the
// result.
bool WindowSize(Coord2u* pixels) {
    if (!EventGetContext())
        return false;
    EventGetWindowSize(&pixels->x, &pixels->y);
    return pixels->x && pixels->y;
}
bool ContextIsPlayback() {
    // The context test comes first, so EventIsPlayback is not asked outside a context.
    return EventGetContext() && EventIsPlayback();
}
void NoCapture(HANDLE) {}
void SetShutdownCallback(void (*proc)()) {
    if (EventGetContext())
        EventSetShutdownCallback(proc);
}

// The call and the handle are recorded before the answer is given, so a refused device shows up in
// the log as well.
bool LogValidate(HANDLE device) {
    ++s_grLog.validateCalls;
    s_grLog.lastValidated = device;
    return s_grLog.validateResult;
}
void LogPerspective(float fov, float zFar, float aspect, uint32_t type) {
    ++s_grLog.perspectiveCalls;
    s_grLog.lastFov = fov;
    s_grLog.lastZFar = zFar;
    s_grLog.lastAspect = aspect;
    s_grLog.lastType = type;
}
float SameFov(float fov, float) {
    return fov;
}
// This one is a default seam and not part of a host table, so it counts after a plain
// FrameSeamsReset too.
void LogRenderListDirty() {
    ++s_grLog.renderListDirty;
}

void NoContentLayout(Frame*, unsigned) {}
// On entry size holds the extent to measure within, and on success it holds the measured one. A
// frame without anchors returns false and leaves size as it was.
bool AnchoredExtent(Frame* frame, Coord2f* size) {
    if (!frame->anchors.Count())
        return false;
    *size = IFrameAnchorsMeasure(frame, *size);
    return true;
}
float UnitFontScale() {
    return 1.0f;
}

// Without a render cache every visible frame below the root counts as drawn: parents before
// their children, siblings in depth order.
void CollectVisible(Frame* frame, CArray<Frame*>* frames) {
    for (Frame* child = FrameRelationGetFrame(frame, FRAME_REL_FIRST_DEPTH, nullptr); child;
         child = FrameRelationGetFrame(frame, FRAME_REL_NEXT_DEPTH, child)) {
        // Skipping the child also skips its whole subtree, because the recursion below is not
        // reached. The mask 0x20202 covers hidden (0x200), clipped (0x2) and transparent
        // (0x20000).
        if (child->state & FRAME_STATE_INVISIBLE_MASK)
            continue;
        // Adding the child before recursing gives the parent-first order: if the first child has
        // one child of its own and a sibling follows, the array gets first child, grandchild,
        // sibling.
        frames->Add(child);
        CollectVisible(child, frames);
    }
}
// Frames that hide with the UI are left out while the UI is hidden.
void CollectVisibleUi(Frame* frame, CArray<Frame*>* frames, bool uiShown) {
    for (Frame* child = FrameRelationGetFrame(frame, FRAME_REL_FIRST_DEPTH, nullptr); child;
         child = FrameRelationGetFrame(frame, FRAME_REL_NEXT_DEPTH, child)) {
        // The initial state 0x4100 contains the hide-with-UI bit 0x4000, so a frame stays in the
        // list while the UI is hidden only if that bit has been cleared on it and on its ancestors
        // below the root.
        if ((child->state & FRAME_STATE_INVISIBLE_MASK) ||
            (!uiShown && (child->state & FRAME_STATE_HIDE_WITH_UI)))
            continue;
        frames->Add(child);
        CollectVisibleUi(child, frames, uiShown);
    }
}
// Appends to the array without clearing it and never adds the root itself. An invisible root, or
// no root, adds nothing. The root's own hide-with-UI bit is not looked at, so its children are
// still visited while the UI is hidden.
void TreeDrawOrder(CArray<Frame*>* frames) {
    if (!FrameIsUiShown()) {
        if (Frame* root = IFrameRoot(); root && !(root->state & FRAME_STATE_INVISIBLE_MASK))
            CollectVisibleUi(root, frames, false);
        return;
    }
    if (Frame* root = IFrameRoot(); root && !(root->state & FRAME_STATE_INVISIBLE_MASK))
        CollectVisible(root, frames);
}

void NoNonclientMouse(Frame*, uint32_t, const EventMousePayload*, int) {}
void NoCall() {}
void NoCursorPos(const EventMousePayload*) {}

bool NoDisplayMode(Coord2u*) {
    return false;
}
// Metrics are plain storage for indices 0 to 7: a read returns what LogSetMetric stored, an index
// of 8 or more reads as 0, and a write there is dropped.
uint32_t LogGetMetric(unsigned index) {
    return index < 8 ? s_grLog.modeMetric[index] : 0;
}
void LogSetMetric(unsigned index, uint32_t value) {
    if (index < 8)
        s_grLog.modeMetric[index] = value;
}
void LogClear(HANDLE, uint32_t flags, uint32_t color) {
    ++s_grLog.clears;
    s_grLog.lastClearFlags = flags;
    s_grLog.lastClearColor = color;
}
void LogEndFrame(HANDLE) {
    ++s_grLog.endFrames;
}
void NoElapsed(float) {}
void NoLanguage(uint32_t) {}
void NoStep(int) {}
float NoStyleHeight(uint32_t) {
    return 0;
}
bool NoTextBuild(uint32_t, const char16_t*, const Rect2f&, uint32_t, uint32_t, CArray<FrameModel*>*,
                 Rect2f*) {
    return false;
}

// Without a model part every model is this one empty token: nothing is drawn, and the
// references cost nothing.
char s_noModel;
// Only the address matters. It is not null, so a caller that tests for null sees a model, but it
// points at a single char and must not be dereferenced.
FrameModel* NoModel() {
    return reinterpret_cast<FrameModel*>(&s_noModel);
}
FrameModel* NoModelQuad(const Rect2f&, HANDLE, Coord2f, Coord2f, uint32_t) {
    return NoModel();
}
FrameModel* NoModelArt(const Rect2f&, const char16_t*, Coord2u, Coord2u, Coord2u, uint32_t,
                       uint32_t, const Rect2f*) {
    return NoModel();
}
// Serves as both add-reference and release in the host table, since the shared token has no count
// to keep.
void NoModelRef(FrameModel*) {}
void NoAddModels(Frame*, unsigned, unsigned, FrameModel* const*) {}
void NoInvalidate(Frame*, uint32_t) {}
void NoFade(Frame*, float, float, float, uint32_t) {}
void NoSetOpacity(Frame*, float) {}
float FullOpacity(Frame*) {
    return 1.0f;
}
HANDLE NoImage(HANDLE, uint32_t, Coord2f*, Coord2f*) {
    return nullptr;
}
void NoCursorTexture(Frame*, HANDLE) {}
void NoCursorFile(Frame*, const char16_t*, const Coord2i*) {}
void NoCursorSys(Frame*, uint32_t) {}
void NoCursorSysArt(uint32_t, const char16_t*, Coord2i) {}
void NoCursorShow(uint32_t) {}
void NoTooltipSet(Frame*, uint32_t, FrameProc, const void*, uint32_t) {}
void NoTooltipPlacement(Frame*, uint32_t, uint32_t, Coord2f) {}
bool NoTooltip(Frame*) {
    return false;
}
// The controls arrive untyped and are cast, so the caller must pass an array of controlCount
// FrameFormControl records. An empty form is refused by the assertion.
void FormCreate(Frame* frame, const char16_t* formName, const uint32_t defSize[2],
                uint32_t controlCount, const void* controls) {
    ASSERTMSG(controlCount, "formControlCount");
    // Registration has to come first, because the apply call receives nothing but the form's name.
    IFrameFormRegister(formName, defSize, controlCount,
                       static_cast<const FrameFormControl*>(controls));
    IFrameFormApply(frame, formName);
}
void NoText(Frame*, const char16_t*) {}
const char16_t* EmptyText(Frame*) {
    return u"";
}

void NoSysCursor(uint32_t) {}
// Without a text system a coded text is shown as it stands.
void DecodeAsIs(const char16_t* coded, void (*done)(uintptr_t, const char16_t*), uintptr_t param) {
    done(param, coded);
}
// Nothing can be pending here, as DecodeAsIs has already delivered each text by the time it
// returns.
void NoCancelDecodes(void (*)(uintptr_t, const char16_t*), uintptr_t) {}

HANDLE NoTextureLoad(const char16_t*, uint32_t) {
    return nullptr;
}
uint32_t HardwareCursorDisplay(HANDLE) {
    return FRAME_DISPLAY_HW_CURSOR;
}
// Logs the request and then passes it on to the host cursor, so both the log and the host see the
// same texture and hot spot.
void LogSetCursor(HANDLE device, HANDLE texture, Coord2u hot) {
    ++s_grLog.cursorSets;
    s_grLog.lastCursorTexture = texture;
    s_grLog.lastCursorHot = hot;
    IFrameHostSetCursor(device, texture, hot);
}
// Has no content; it gives a material handle a reference-counted object to own.
class LogMaterial : public CRefObject {};
HANDLE LogMaterialCreate(HANDLE, uint32_t, uint32_t, uint32_t, uint32_t) {
    // Counts up here and down in LogMaterialRelease, so the field is the number of materials not
    // yet released, not the number ever created.
    ++s_grLog.materials;
    return HandleCreate(new LogMaterial, "HGrMaterial", HANDLE_KEY('g', 'r', 'm', 't'), nullptr,
                        nullptr);
}
void LogMaterialRelease(HANDLE material) {
    // A null handle is ignored before the count changes, so releasing nothing cannot unbalance it.
    if (!material)
        return;
    --s_grLog.materials;
    HandleClose(material);
}
void NoModelMaterial(FrameModel*, unsigned, HANDLE) {}
// The log keeps just the latest value and not which model it was for, since the models all share
// one token. The same holds for the other model setters that log.
void LogWorldTranslation(FrameModel*, Coord3f offset) {
    s_grLog.lastWorldTranslation = offset;
}
void LogScreenPos(FrameModel*, Coord2f pos) {
    s_grLog.lastScreenPos = pos;
}
void LogRenderModels(HANDLE, FrameModel* const*, unsigned count, uint32_t) {
    // One call with three models adds 1 to drawCalls and 3 to modelDraws, which lets a test tell
    // batching from the amount drawn.
    ++s_grLog.drawCalls;
    s_grLog.modelDraws += count;
}
void LogModelColor(FrameModel*, uint32_t color) {
    ++s_grLog.modelColorSets;
    s_grLog.lastModelColor = color;
}
void LogTextureTransform(FrameModel*, uint32_t slot, const float matrix[12]) {
    ++s_grLog.textureTransforms;
    s_grLog.lastTransformSlot = slot;
    // The size is taken from the log's array because matrix is really a pointer in spite of its
    // [12]; sizeof on it would give the size of a pointer.
    std::memcpy(s_grLog.lastTransform, matrix, sizeof s_grLog.lastTransform);
}

void LogWorldMatrix(FrameModel*, const float matrix[12]) {
    ++s_grLog.worldMatrices;
    std::memcpy(s_grLog.lastWorldMatrix, matrix, sizeof s_grLog.lastWorldMatrix);
}

void NoAlpha(FrameModel*, uint32_t) {}
void NoShow(FrameModel*, bool) {}
void NoBind(FrameModel*, const Rect2f&, Coord2f) {}
HANDLE HostSolid(uint32_t color) {
    // One DXT1 block of a single colour would lose precision; a 1 x 1 picture is exact.
    HANDLE texture = IFrameHostTextureCreate(0, 1, 1, 0, nullptr);
    unsigned w, h;
    // The accessor returns read-only pixels, so the cast is needed to paint the single one. If it
    // returns null, the texture is handed back unpainted.
    if (const uint32_t* pixels = IFrameHostTexturePixels(texture, &w, &h))
        const_cast<uint32_t*>(pixels)[0] = color;
    return texture;
}

// Creation goes through LogMaterialCreate, so a layered material joins the same count and is
// balanced by the same release.
HANDLE LogMaterialLayers(unsigned count, const HANDLE*, const uint32_t*, const uint32_t*, uint32_t,
                         uint32_t) {
    s_grLog.lastMaterialLayers = count;
    return LogMaterialCreate(nullptr, 0, 0, 0, 0);
}

void LogViewport(HANDLE, const Rect2f& normalized) {
    ++s_grLog.viewports;
    s_grLog.lastViewport = normalized;
}

// A font of the neutral renderer: its metrics are its extents.
class LogFont : public CRefObject {
  public:
    // Counting in the constructor and destructor follows the object, not the handle calls: a font
    // with a duplicated handle counts as one until its last reference goes.
    explicit LogFont(Coord2u extents) : m_extents(extents) { ++s_grLog.fonts; }
    ~LogFont() override { --s_grLog.fonts; }
    Coord2u m_extents;
};
// Creation and lookup must use the same key, because the lookups below name it when they turn a
// handle back into a LogFont.
constexpr uint32_t LOG_FONT_KEY = HANDLE_KEY('g', 'r', 'f', 'n');
HANDLE LogFontCreate(uint32_t, Coord2u extents) {
    return HandleCreate(new LogFont(extents), "HGrFont", LOG_FONT_KEY, nullptr, nullptr);
}
HANDLE LogFontDefault() {
    // Goes through LogFontCreate, so the default font is counted like the others; each call makes
    // a new font, 7 wide and 14 high, that the caller has to release.
    return LogFontCreate(0, Coord2u{7, 14});
}
void LogCharRange(HANDLE, uint32_t, uint32_t, const char16_t*) {
    ++s_grLog.charRanges;
}
// All four entries are written in each case: width, height and two zeros for a font, or four zeros
// when the handle gives no font.
void LogFontMetrics(HANDLE font, uint32_t metrics[4]) {
    const auto* f = HandleGetObjectT<LogFont>(font, LOG_FONT_KEY);
    metrics[0] = f ? f->m_extents.x : 0;
    metrics[1] = f ? f->m_extents.y : 0;
    metrics[2] = metrics[3] = 0;
}

FrameModel* LogModelCreate(const FrameModelVertex* vertices, unsigned vertexCount,
                           const uint16_t* indices, unsigned indexCount, HANDLE material,
                           uint32_t renderLayer, uint32_t debugId) {
    // The counts are stored in full while the copies below are cut to the log's arrays. With 20
    // vertices lastVertexCount is 20, but rows 0 to 15 alone are filled.
    s_grLog.lastVertexCount = vertexCount;
    s_grLog.lastIndexCount = indexCount;
    // Rows past the new count keep the values of an earlier, larger model, so a reader must stop
    // at the smaller of lastVertexCount and 16.
    for (unsigned i = 0; i < vertexCount && i < 16; ++i) {
        const FrameModelVertex& v = vertices[i];
        // Flattens the vertex in the order x, y, z, u, v, which is the column order of
        // lastVertices.
        const float row[5] = {v.x, v.y, v.z, v.u, v.v};
        for (unsigned k = 0; k < 5; ++k)
            s_grLog.lastVertices[i][k] = row[k];
    }
    for (unsigned i = 0; i < indexCount && i < 54; ++i)
        s_grLog.lastIndices[i] = indices[i];
    s_grLog.lastRenderLayer = renderLayer;
    s_grLog.lastDebugId = debugId;
    s_grLog.lastModelMaterial = material;
    return NoModel();
}

// The stand-in's dynamic models are the empty token too; their fills are checked as the
// renderer checks them and logged.
FrameModel* LogDynasetModelCreate(HANDLE material, uint32_t renderLayer, uint32_t debugId) {
    ++s_grLog.dynasetModels;
    s_grLog.lastRenderLayer = renderLayer;
    s_grLog.lastDebugId = debugId;
    s_grLog.lastModelMaterial = material;
    return NoModel();
}
bool LogSetDynaset(FrameModel*, const FrameDynasetVertex* vertices, unsigned vertexCount,
                   const uint16_t* indices, unsigned indexCount, Coord3f min, Coord3f max) {
    // Must run before anything is copied. A refusal raises its own count and leaves the counts,
    // vertices, indices and bounds of the last good fill in place.
    if (!FrameDynasetGeometryFits(vertices, vertexCount, indices, indexCount)) {
        ++s_grLog.dynasetRefusals;
        return false;
    }
    // An empty fill, with both counts zero, is accepted and counted too. The loops below then do
    // not run, so null arrays are not read.
    ++s_grLog.dynasetFills;
    s_grLog.lastDynasetVertexCount = vertexCount;
    s_grLog.lastDynasetIndexCount = indexCount;
    for (unsigned i = 0; i < vertexCount && i < 16; ++i)
        s_grLog.lastDynasetVertices[i] = vertices[i];
    for (unsigned i = 0; i < indexCount && i < 24; ++i)
        s_grLog.lastDynasetIndices[i] = indices[i];
    s_grLog.lastDynasetMin = min;
    s_grLog.lastDynasetMax = max;
    return true;
}

// The stand-in's models are tokens with no renderer model behind them.
HANDLE NoGrHandle(FrameModel*) {
    return nullptr;
}

// Every character of a neutral font is its width extent wide.
void LogMeasureText(HANDLE font, const char16_t*, uint32_t count, float maxWidth, uint32_t* chars,
                    float* width) {
    ASSERTMSG(chars && width, "chars || width");
    const auto* f = HandleGetObjectT<LogFont>(font, LOG_FONT_KEY);
    // Scaled by the frame scale, so the same font fits fewer characters as the scale grows. A
    // handle that gives no font has an advance of 0.
    const float advance = f ? float(f->m_extents.x) * FrameGetScale() : 0;
    uint32_t n = 0;
    // With no advance, width cannot limit the text, so all characters are reported as fitting with
    // a width of 0.
    if (advance <= 0)
        n = count;
    else
        while (n < count && float(n + 1) * advance <= maxWidth)
            ++n;
    *chars = n;
    *width = float(n) * advance;
}
FrameModel* NoTextModel(HANDLE, const char16_t*, uint32_t, float, Coord3f, const Rect2f&, uint32_t,
                        uint32_t) {
    return NoModel();
}

// Builds the whole struct anew, so a reset also undoes single seams that a test replaced.
// Value-initialization leaves a member that is not assigned here as a null pointer, so a new seam
// needs a line of its own.
FrameSeams Defaults() {
    FrameSeams seams{};
    // Every part gets callable hooks, so a part that has not put in its own can still be notified
    // and torn down.
    for (FramePartHooks& part : seams.parts)
        part = {
            .onClasses = NoFrame,
            .onState = NoState,
            .teardown = NoFrame,
        };
    seams.registerHandler = RegisterHandler;
    seams.getDisplaySize = WindowSize;
    seams.isPlayback = ContextIsPlayback;
    seams.preparePlaybackCapture = NoCapture;
    seams.setShutdownCallback = SetShutdownCallback;
    seams.markRenderListDirty = LogRenderListDirty;
    seams.contentOnLayout = NoContentLayout;
    // The form and anchor seams point at the core's own layout functions and not at empty ones, so
    // forms are sized and placed even with the defaults.
    seams.formSize = IFrameFormSize;
    seams.formPlace = IFrameFormPos;
    seams.formDefSize = IFrameFormDefSize;
    seams.formMinSize = IFrameFormMinSize;
    seams.layoutAnchoredChildren = IFrameAnchorsApply;
    seams.anchoredExtent = AnchoredExtent;
    seams.fontScale = UnitFontScale;
    seams.collectDrawOrder = TreeDrawOrder;
    seams.nonclientClear = NoFrame;
    seams.nonclientMouse = NoNonclientMouse;
    // Another real function among the empty ones: releasing the mouse capture works without a
    // nonclient part.
    seams.mouseCaptureOff = FrameMouseCaptureOff;
    seams.cursorSetPos = NoCursorPos;
    seams.cursorFromFrame = NoFrame;
    seams.cursorUpdate = NoCall;
    seams.tooltipUnderMouse = NoFrame;

    seams.unregisterHandler = UnregisterHandler;
    seams.drawTree = NoElapsed;
    seams.captureFrame = NoCall;
    seams.fontSetLanguage = NoLanguage;
    seams.fontCacheRelease = NoCall;
    seams.fontSetStep = NoStep;
    seams.textStyleHeight = NoStyleHeight;
    seams.textBuild = NoTextBuild;
    seams.modelQuad = NoModelQuad;
    seams.modelArt = NoModelArt;
    seams.modelCacheClear = NoCall;
    seams.contentAddModels = NoAddModels;
    seams.contentInvalidate = NoInvalidate;
    seams.contentFade = NoFade;
    seams.contentSetOpacity = NoSetOpacity;
    seams.contentGetOpacity = FullOpacity;
    seams.contentAdvance = NoElapsed;
    seams.imageListGetImage = NoImage;
    seams.cursorSetTexture = NoCursorTexture;
    seams.cursorSetFile = NoCursorFile;
    seams.cursorSetSys = NoCursorSys;
    seams.cursorSetSysArt = NoCursorSysArt;
    seams.cursorClear = NoFrame;
    seams.cursorShow = NoCursorShow;
    seams.cursorAdvance = NoElapsed;
    seams.cursorDraw = NoElapsed;
    seams.cursorRefresh = NoCall;
    seams.tooltipSet = NoTooltipSet;
    seams.tooltipSetPlacement = NoTooltipPlacement;
    seams.tooltipClear = NoFrame;
    seams.tooltipHas = NoTooltip;
    seams.tooltipRemove = NoCall;
    // Loading and applying forms use the real code as well; FormCreate above only adds the
    // registration step in front of IFrameFormApply.
    seams.formLoadFile = FrameFormLoadFile;
    seams.formApply = IFrameFormApply;
    seams.formCreate = FormCreate;
    seams.addAnchor = IFrameAddAnchor;
    seams.nonclientSetTitle = NoText;
    seams.nonclientSetHotkeyLabel = NoText;
    seams.nonclientGetTitle = EmptyText;
    seams.nonclientGetHotkeyLabel = EmptyText;
    seams.nonclientRefreshTexts = NoCall;
    seams.cursorSetSystem = NoSysCursor;
    seams.cursorInit = NoFrame;
    seams.cacheInit = NoFrame;
    seams.cacheDropCommands = NoCall;
    return seams;
}

// An entry left without an initializer would be a null pointer, so a new renderer call has to be
// added both here and in s_nullRenderer.
constexpr FrameRendererProcs s_hostRenderer = {
    .grDeviceValidate = LogValidate,
    .grSetPerspective = LogPerspective,
    .grCalcPerspective = SameFov,
    .grDisplayMode = NoDisplayMode,
    .grGetModeMetric = LogGetMetric,
    .grSetModeMetric = LogSetMetric,
    .grClear = LogClear,
    .grEndFrame = LogEndFrame,
    .grSetViewport = LogViewport,
    .grTextureCreate = IFrameHostTextureCreate,
    .grTextureCopy = IFrameHostTextureCopy,
    .grTextureClone = IFrameHostTextureClone,
    .grTextureLoad = NoTextureLoad,
    .grTextureCreateSolid = HostSolid,
    .grTextureRelease = IFrameHostTextureRelease,
    .grTextureBlt = IFrameHostTextureBlt,
    .grMaterialCreate = LogMaterialCreate,
    .grMaterialCreateLayers = LogMaterialLayers,
    .grMaterialRelease = LogMaterialRelease,
    .grModelCreate = LogModelCreate,
    .modelAddRef = NoModelRef,
    .modelRelease = NoModelRef,
    .modelSetMaterial = NoModelMaterial,
    .modelSetWorldTranslation = LogWorldTranslation,
    .modelPlaceOnScreen = LogScreenPos,
    .modelSetAlpha = NoAlpha,
    .modelShow = NoShow,
    .modelBindViewport = NoBind,
    .grRenderModels = LogRenderModels,
    .modelSetColor = LogModelColor,
    .modelSetTextureTransform = LogTextureTransform,
    .modelSetWorldMatrix = LogWorldMatrix,
    .grDynasetModelCreate = LogDynasetModelCreate,
    .modelSetDynaset = LogSetDynaset,
    .modelGrHandle = NoGrHandle,
};
constexpr FrameDeviceCursorProcs s_hostCursor = {
    .grDeviceQueryDisplay = HardwareCursorDisplay,
    .grDeviceSetCursor = LogSetCursor,
};
// Measures by fixed widths and builds the empty model token, so text layout gives the same numbers
// without a real font.
constexpr FrameFontTextProcs s_hostFontText = {
    .grFontCreateDefault = LogFontDefault,
    .grFontCreate = LogFontCreate,
    .grFontSetCharRange = LogCharRange,
    .grFontGetMetrics = LogFontMetrics,
    .grFontMeasureText = LogMeasureText,
    .grFontBuildText = NoTextModel,
    .textDecode = DecodeAsIs,
    .textCancelDecodes = NoCancelDecodes,
};

// ---- The null implementations: each call fails and its family logs once ----

std::atomic<bool> s_noRenderer{false}, s_noCursor{false}, s_noFontText{false};
// Called by each entry of the null renderer table. The flag makes the family log a single line
// however many different entries are called, until FrameRendererInstall(nullptr) clears it.
void NoRenderer() {
    if (UpcallFirstMiss(&s_noRenderer))
        LogMissingService("Frame system: no renderer");
}
void NoDeviceCursor() {
    if (UpcallFirstMiss(&s_noCursor))
        LogMissingService("Frame system: no device cursor");
}
void NoFontText() {
    if (UpcallFirstMiss(&s_noFontText))
        LogMissingService("Frame system: no fonts or text");
}

// In these lambdas the comma operator runs the logging call first and then yields the value after
// it as the result: false, 0, a null handle or a null model. The perspective entry gives back the
// angle it was passed.
constexpr FrameRendererProcs s_nullRenderer = {
    .grDeviceValidate = [](HANDLE) { return NoRenderer(), false; },
    .grSetPerspective = [](float, float, float, uint32_t) { NoRenderer(); },
    .grCalcPerspective = [](float fov, float) { return NoRenderer(), fov; },
    .grDisplayMode = [](Coord2u*) { return NoRenderer(), false; },
    .grGetModeMetric = [](unsigned) { return NoRenderer(), uint32_t(0); },
    .grSetModeMetric = [](unsigned, uint32_t) { NoRenderer(); },
    .grClear = [](HANDLE, uint32_t, uint32_t) { NoRenderer(); },
    .grEndFrame = [](HANDLE) { NoRenderer(); },
    .grSetViewport = [](HANDLE, const Rect2f&) { NoRenderer(); },
    .grTextureCreate = [](uint32_t, unsigned, unsigned, uint32_t,
                          const void*) { return NoRenderer(), HANDLE(); },
    .grTextureCopy = [](HANDLE, HANDLE, uint32_t) { return NoRenderer(), false; },
    .grTextureClone = [](HANDLE) { return NoRenderer(), HANDLE(); },
    .grTextureLoad = [](const char16_t*, uint32_t) { return NoRenderer(), HANDLE(); },
    .grTextureCreateSolid = [](uint32_t) { return NoRenderer(), HANDLE(); },
    .grTextureRelease = [](HANDLE) { NoRenderer(); },
    .grTextureBlt = [](HANDLE, Coord2u, HANDLE, const Rect2u&, uint32_t,
                       uint32_t) { return NoRenderer(), false; },
    .grMaterialCreate = [](HANDLE, uint32_t, uint32_t, uint32_t,
                           uint32_t) { return NoRenderer(), HANDLE(); },
    .grMaterialCreateLayers = [](unsigned, const HANDLE*, const uint32_t*, const uint32_t*,
                                 uint32_t, uint32_t) { return NoRenderer(), HANDLE(); },
    .grMaterialRelease = [](HANDLE) { NoRenderer(); },
    .grModelCreate = [](const FrameModelVertex*, unsigned, const uint16_t*, unsigned, HANDLE,
                        uint32_t,
                        uint32_t) { return NoRenderer(), static_cast<FrameModel*>(nullptr); },
    .modelAddRef = [](FrameModel*) { NoRenderer(); },
    .modelRelease = [](FrameModel*) { NoRenderer(); },
    .modelSetMaterial = [](FrameModel*, unsigned, HANDLE) { NoRenderer(); },
    .modelSetWorldTranslation = [](FrameModel*, Coord3f) { NoRenderer(); },
    .modelPlaceOnScreen = [](FrameModel*, Coord2f) { NoRenderer(); },
    .modelSetAlpha = [](FrameModel*, uint32_t) { NoRenderer(); },
    .modelShow = [](FrameModel*, bool) { NoRenderer(); },
    .modelBindViewport = [](FrameModel*, const Rect2f&, Coord2f) { NoRenderer(); },
    .grRenderModels = [](HANDLE, FrameModel* const*, unsigned, uint32_t) { NoRenderer(); },
    .modelSetColor = [](FrameModel*, uint32_t) { NoRenderer(); },
    .modelSetTextureTransform = [](FrameModel*, uint32_t, const float*) { NoRenderer(); },
    .modelSetWorldMatrix = [](FrameModel*, const float*) { NoRenderer(); },
    .grDynasetModelCreate =
        [](HANDLE, uint32_t, uint32_t) { return NoRenderer(), static_cast<FrameModel*>(nullptr); },
    .modelSetDynaset = [](FrameModel*, const FrameDynasetVertex*, unsigned, const uint16_t*,
                          unsigned, Coord3f, Coord3f) { return NoRenderer(), false; },
    .modelGrHandle = [](FrameModel*) { return NoRenderer(), HANDLE(); },
};
constexpr FrameDeviceCursorProcs s_nullCursor = {
    .grDeviceQueryDisplay = [](HANDLE) { return NoDeviceCursor(), uint32_t(0); },
    .grDeviceSetCursor = [](HANDLE, HANDLE, Coord2u) { NoDeviceCursor(); },
};
constexpr FrameFontTextProcs s_nullFontText = {
    .grFontCreateDefault = [] { return NoFontText(), HANDLE(); },
    .grFontCreate = [](uint32_t, Coord2u) { return NoFontText(), HANDLE(); },
    .grFontSetCharRange = [](HANDLE, uint32_t, uint32_t, const char16_t*) { NoFontText(); },
    .grFontGetMetrics =
        [](HANDLE, uint32_t metrics[4]) {
            NoFontText();
            // The outputs are cleared so that a caller that ignores the missing font reads zeros
            // and not uninitialized memory.
            metrics[0] = metrics[1] = metrics[2] = metrics[3] = 0;
        },
    .grFontMeasureText =
        [](HANDLE, const char16_t*, uint32_t, float, uint32_t* chars, float* width) {
            NoFontText();
            // Either output may be null here, whereas LogMeasureText asserts that both are given.
            if (chars)
                *chars = 0;
            if (width)
                *width = 0;
        },
    .grFontBuildText = [](HANDLE, const char16_t*, uint32_t, float, Coord3f, const Rect2f&,
                          uint32_t,
                          uint32_t) { return NoFontText(), static_cast<FrameModel*>(nullptr); },
    // A text that cannot be decoded is shown empty, never as its code.
    .textDecode =
        [](const char16_t*, void (*done)(uintptr_t, const char16_t*), uintptr_t param) {
            NoFontText();
            // The callback still runs, and before the return, so a caller waiting for its text is
            // completed and not left hanging.
            done(param, u"");
        },
    .textCancelDecodes = [](void (*)(uintptr_t, const char16_t*), uintptr_t) { NoFontText(); },
};

// The constinit keyword guarantees constant initialization, so the three tables are set up before
// any dynamic initializer runs and already point at their null implementations.
constinit CUpcall<FrameRendererProcs> s_renderer(&s_nullRenderer);
constinit CUpcall<FrameDeviceCursorProcs> s_cursor(&s_nullCursor);
constinit CUpcall<FrameFontTextProcs> s_fontText(&s_nullFontText);

// Filled by a function call that is not a constant expression, so static initializers in other
// source files must not rely on it being ready.
FrameSeams s_seams = Defaults();

} // namespace

// Zero vertices with zero indices is a valid empty geometry; otherwise both must be non-zero,
// within their limits, and the indices must form whole triangles. So 4 and 6 pass, while 4 and 0
// fail, and so do 4 and 5, since 5 % 3 is 2.
bool FrameDynasetFits(unsigned vertexCount, unsigned indexCount) {
    if (!vertexCount && !indexCount)
        return true;
    return vertexCount && vertexCount <= FRAME_DYNASET_MAX_VERTICES && indexCount &&
           indexCount <= FRAME_DYNASET_MAX_INDICES && indexCount % 3 == 0;
}

bool FrameDynasetGeometryFits(const FrameDynasetVertex* vertices, unsigned vertexCount,
                              const uint16_t* indices, unsigned indexCount) {
    // Counts are checked before pointers and pointers before contents, so the loop reads only
    // arrays that exist and have an accepted length. Null arrays pass when their counts are zero.
    if (!FrameDynasetFits(vertexCount, indexCount) || (vertexCount && !vertices) ||
        (indexCount && !indices))
        return false;
    for (unsigned i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

// Returns the live struct, so an assignment through the reference takes effect at once and lasts
// until the next reset. Resets assign in place, which keeps the reference itself valid.
FrameSeams& FrameSeamsGet() {
    return s_seams;
}

// Besides the seams and the log, this uninstalls the three tables, and the null installs also let
// each family log its missing service again.
void FrameSeamsReset() {
    s_seams = Defaults();
    s_grLog = FreshGrLog();
    FrameRendererInstall(nullptr);
    FrameDeviceCursorInstall(nullptr);
    FrameFontTextInstall(nullptr);
}

void FrameSeamsResetHost() {
    // Has to come before the installs, since the reset uninstalls the tables and would otherwise
    // remove the host ones.
    FrameSeamsReset();
    FrameRendererInstall(&s_hostRenderer);
    FrameDeviceCursorInstall(&s_hostCursor);
    FrameFontTextInstall(&s_hostFontText);
}

void FrameRendererInstall(const FrameRendererProcs* procs) {
    s_renderer.Install(procs);
    // The flag is cleared only when the renderer is taken away, so the next spell without one logs
    // again; installing a real table leaves it alone. The cursor and font installers follow the
    // same rule.
    if (!procs)
        s_noRenderer.store(false, std::memory_order_relaxed);
}
void FrameDeviceCursorInstall(const FrameDeviceCursorProcs* procs) {
    s_cursor.Install(procs);
    if (!procs)
        s_noCursor.store(false, std::memory_order_relaxed);
}
void FrameFontTextInstall(const FrameFontTextProcs* procs) {
    s_fontText.Install(procs);
    if (!procs)
        s_noFontText.store(false, std::memory_order_relaxed);
}
// Fetches the table anew on each call, so callers that ask each time see a later install, while a
// kept reference would still name the earlier table.
const FrameRendererProcs& FrameRendererGet() {
    return s_renderer.Get();
}
const FrameDeviceCursorProcs& FrameDeviceCursorGet() {
    return s_cursor.Get();
}
const FrameFontTextProcs& FrameFontTextGet() {
    return s_fontText.Get();
}
// Hands out the host table without installing it; the caller passes it to FrameRendererInstall if
// it should take effect.
const FrameRendererProcs* FrameHostRenderer() {
    return &s_hostRenderer;
}
const FrameDeviceCursorProcs* FrameHostDeviceCursor() {
    return &s_hostCursor;
}
const FrameFontTextProcs* FrameHostFontText() {
    return &s_hostFontText;
}

// The reference stays valid across resets because the log is assigned in place, but its counts
// start over. Tests also write to it, for example to make validation fail.
FrameGrLog& FrameGrLogGet() {
    return s_grLog;
}
