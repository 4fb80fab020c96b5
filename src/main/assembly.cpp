#include "main/assembly.h"

#include "os/errdump/crashdlg.h"
#include "os/exe/instance.h"
#include "os/ime/osime.h"
#include "os/osinput.h"
#include "os/osinit.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkuptok.h"
#include "controls/ctlmodelview.h"
#include "event/event.h"
#include "event/hooks.h"
#include "event/input.h"
#include "event/recording.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecapture.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/device_hooks.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9buffer.h"
#include "dx9/dx9ddi.h"
#include "dx9/dx9perfhud.h"
#include "gr/grfont.h"
#include "img/imgfmt.h"
#include "gr/model.h"
#include "gr/perf.h"
#include "map/mapparams.h"
#include "map/mapvis.h"
#include "map/terrain/terrain.h"
#include "mapdraw/mapdraw.h"
#include "model/mdlmtls.h"
#include "model/mdlplace.h"
#include "text/coded.h"
#include "text/decode.h"
#include "text/font.h"
#include "text/fontframe.h"
#include "text/fontgr.h"
#include "text/fontramp.h"
#include "net/filecli/fcarchive.h"
#include "net/filecli/filecli.h"
#include "net/msg/msgprop.h"
#include "net/proto/protoreg.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/window/console.h"
#include "platform/window/window.h"
#include "agentview/agentview.h"
#include "agentview/avitem.h"
#include "net/alert/alert.h"
#include "game/char/chcliapi.h"
#include "game/char/chclipeer.h"
#include "composite/compapi.h"
#include "const/const.h"
#include "const/constfile.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "sound/snd.h"
#include "net/download/download.h"
#include "game/item/itcli.h"
#include "text/lang/langtable.h"
#include "main/bloat.h"
#include "main/client.h"
#include "main/logecho.h"
#include "main/modelview.h"
#include "main/seams_clients.h"
#include "main/seams_const.h"
#include "main/seams_framegr.h"
#include "main/seams_props.h"
#include "main/seams_sight.h"
#include "main/seams_ui.h"
#include "main/seams_views.h"
#include "main/seams_world.h"
#include "game/mission/msclimanifest.h"
#include "game/mission/msnteam.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcgame.h"
#include "game/party/pycliparty.h"
#include "pref/pref.h"
#include "ui/root/uigmapi.h"
#include "game/svc/svc.h"
#include "game/svc/svcconst.h"

#include <atomic>
#include <cstring>
#include <malloc.h>

namespace {

// One row per subsystem step; `stop` may be null when nothing is taken back.
struct AssemblyStep {
    const char* name;
    void (*start)();
    void (*stop)();
};

// ---- Upward-call services installed into the lower layers ----

bool StoreAuthData(uint32_t bytes, const void* data) {
    return GcStoreAuthData(bytes, data);
}
uint32_t HomeTerritory() {
    return GcGetHomeTerritory();
}
void ConstDefaultKeyMap(uint32_t* table) {
    std::memcpy(table, ConstKeyGetDefaultMap(), KEYS * sizeof *table);
}
// The display defaults read the current device, and without one the default display; no
// device answers no capabilities.
uint32_t PrefDeviceMetric(uint32_t metric) {
    return metric < GR_METRICS && GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, metric) : 0;
}
// The back end picks its drawing object by the window system it finds at its first load, and
// the preferences may read their defaults before one runs (the program starts it first, but
// tests and tools need not): a load made only for this query is undone, so that the first
// device chooses afresh.
void PrefQueryDisplay(uint32_t* caps, uint64_t* memory) {
    uint32_t flags = 0, bytes = 0;
    if (!GrDeviceQueryDisplay(0, 0, 0, nullptr, &flags, &bytes))
        flags = bytes = 0;
    if (!DxBindRefCount())
        DxBindUnload();
    *caps = flags;
    *memory = bytes;
}
void InstallPrefServices() {
    static const PrefServices services = [] {
        PrefServices s = *PrefNullServices();
        s.getDefaultKeyMap = ConstDefaultKeyMap;
        s.storeAuthData = StoreAuthData;
        s.sendCharData = CharCliPrefSendData;
        s.getHomeTerritory = HomeTerritory;
        s.deviceGetMetric = PrefDeviceMetric;
        s.queryDisplay = PrefQueryDisplay;
        s.langIsSupported = LangIsSupported;
        s.langIsAudioLanguage = LangIsAudioLanguage;
        s.langGetAudioLanguage = LangGetAudioLanguage;
        return s;
    }();
    PrefServicesInstall(&services);
    // The value preferences' mapping tables are the game interface's.
    static const PrefStoreProcs store = [] {
        PrefStoreProcs p = *PrefDefaultStoreProcs();
        p.getMappingTable = UiGetPrefValueMapping;
        return p;
    }();
    PrefStoreProcsInstall(&store);
}
void ResetPrefServices() {
    PrefStoreProcsInstall(nullptr);
    PrefServicesInstall(nullptr);
}

// The crash dialog and the install folder dialog ask the player on the terminal the program
// was started from; test programs never do. A crash on the interactive context's thread
// notes that context.
void InstallConsoleDialogs() {
    static const ErrReportProcs procs = [] {
        ErrReportProcs p = *ErrReportDefaultProcs();
        p.crashDialog = ErrCrashDialogConsole;
        p.gameContext = EventFormatCrashNote;
        return p;
    }();
    ErrReportInstall(&procs);
    ConAllowTerminal(true);
}
void ResetConsoleDialogs() {
    ConAllowTerminal(false);
    ErrReportInstall(nullptr);
}

// The alert keeps its own wording for an embedded text that is not there.
const char* AlertText(uint32_t id) {
    const char* text = MainConst().ConstTxtEmbGetText(id);
    return text && text[0] ? text : nullptr;
}
void InstallAlertServices() {
    static constexpr AlertProcs procs = {
        .getText = AlertText,
        .getDeviceWindow = MainUiDeviceWindow,
    };
    AlertInstall(&procs);
}
void ResetAlertServices() {
    AlertInstall(nullptr);
}

// The game constant tables behind the download layer: its texts and start-up manifests. This
// build's program file id is not among them: 0 (not known) means the program is never
// replaced. The tables themselves are read by the first context's create handler, once the
// archive is open, and dropped at shutdown.
uint32_t ConstNoProgramFileId() {
    return 0;
}
// What the client services read of the constant tables.
bool SvcMissionFromTables(uint32_t mission, SvcMissionConst* out) {
    const ConstMissionClientData* rec = ConstMissionGet(mission);
    if (!rec) {
        *out = {};
        return false;
    }
    *out = {rec->chapter, rec->mapType, rec->missionFlags, rec->world};
    return true;
}
// The skill records the constant file holds, not the table's capacity: the mission client
// scans this many for icons at each connection.
uint32_t SvcSkillCountFromTables() {
    const uint32_t loaded = ConstTableCount(CONST_TABLE_SKILL);
    return loaded < SKILLS ? loaded : SKILLS;
}
bool SvcSkillIconsFromTables(uint32_t skill, uint32_t files[2]) {
    const ConstSkillData* rec = ConstSkillGet(skill);
    if (!rec) {
        files[0] = files[1] = 0;
        return false;
    }
    files[0] = rec->icon;
    files[1] = rec->iconAlt;
    return true;
}

void InstallConstServices() {
    // Empty tables from the start, made on this thread.
    ConstUnload();
    static constexpr DownloadConstProcs procs = {
        .getText = ConstTxtEmbGetText,
        .manifestGet = ConstManifestGet,
        .programFileId = ConstNoProgramFileId,
    };
    DownloadConstInstall(&procs);
    static constexpr SvcConstProcs svcProcs = {
        .missionGet = SvcMissionFromTables,
        .skillCount = SvcSkillCountFromTables,
        .skillIconFiles = SvcSkillIconsFromTables,
    };
    SvcConstInstall(&svcProcs);
}
void ResetConstServices() {
    SvcConstInstall(nullptr);
    DownloadConstInstall(nullptr);
    ConstUnload();
}

// The edit control's input-method requests go to the device the frame system draws with.
bool EditImeCommand(uint32_t request, uint32_t arg1, uint32_t arg2) {
    HANDLE device = EventGrGetDevice();
    return device && GrDeviceSendImeCommand(device, request, arg1, arg2);
}
void InstallEditIme() {
    static constexpr CtlEditImeProcs procs = {.sendImeCommand = EditImeCommand};
    CtlEditImeInstall(&procs);
}
void ResetEditIme() {
    CtlEditImeInstall(nullptr);
}

// A second copy of the program asks this one for its game window, which carries the name the
// copies check with as its title. A headless copy has no window on any screen: the later copy
// then waits for it to end.
bool FrontGameWindow(const char* name) {
    return WndGetBackend() == WND_BACKEND_SDL && WndBringToFront(name);
}
void InstallInstanceFront() {
    static constexpr OsInstanceProcs procs = {.front = FrontGameWindow};
    OsInstanceInstall(&procs);
}
void ResetInstanceFront() {
    OsInstanceInstall(nullptr);
}

// The model views draw models through the model layer and the renderer.
void InstallModelViews() {
    CtlModelViewInstall(MainModelViewProcs());
}
void ResetModelViews() {
    CtlModelViewInstall(nullptr);
}

// The playback screenshots: the frame system's device shows the fixed capture mode and its back
// buffer is read as ARGB 8888 words.
void CaptureSetModeMetric(HANDLE device, unsigned mode, unsigned metric, uint32_t value) {
    GrDeviceSetModeMetric(device, mode, metric, value);
}
void CaptureSelectMode(HANDLE device, unsigned mode) {
    GrDeviceSetMode(device, mode);
}
bool CaptureReadBackBuffer(HANDLE device, uint32_t* argb, unsigned width, unsigned height) {
    if (!device)
        return false;
    const Coord2u size = {width, height};
    return GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB8888, &size, argb);
}
constexpr FrameCaptureRenderer s_captureRenderer = {
    .setModeMetric = CaptureSetModeMetric,
    .selectMode = CaptureSelectMode,
    .readBackBuffer = CaptureReadBackBuffer,
};

// The frame system: its parts, the renderer behind its devices, textures, materials, models
// and cursor (seams_framegr.cpp), and the text layer's fonts and decoding behind its texts,
// whose text models the renderer makes.
const FrameFontTextProcs* FrameFontText() {
    static const FrameFontTextProcs procs = [] {
        FrameFontTextProcs p = *FontFrameProcs();
        p.grFontBuildText = FrameGrSeamBuildText;
        return p;
    }();
    return &procs;
}
void InstallFrameServices() {
    FrameSeamsReset();
    FrameSystemInstall();
    FrameRendererInstall(FrameGrSeamRenderer());
    FrameDeviceCursorInstall(FrameGrSeamDeviceCursor());
    FrameFontTextInstall(FrameFontText());
    FrameCaptureInstallRenderer(&s_captureRenderer);
}
void ResetFrameServices() {
    FrameCaptureInstallRenderer(nullptr);
    FrameSeamsReset();
}

// The fonts build their pages and ramps on the renderer, which cleans them up each frame.
struct FontHookDefaults {
    void (*endFrame)();
    void (*pageCacheTrim)(uint32_t all);
};
FontHookDefaults s_fontHooks;

void InstallFontServices() {
    FontGrSetProcs(GrFontRendererProcs());
    GrDeviceHooks& hooks = GrDeviceHooksGet();
    s_fontHooks = {
        .endFrame = hooks.fontEndFrame,
        .pageCacheTrim = hooks.fontPageCacheTrim,
    };
    hooks.fontEndFrame = GrFontEndFrame;
    hooks.fontPageCacheTrim = FontRampCacheTrim;
}
void ResetFontServices() {
    GrDeviceHooks& hooks = GrDeviceHooksGet();
    hooks.fontEndFrame = s_fontHooks.endFrame;
    hooks.fontPageCacheTrim = s_fontHooks.pageCacheTrim;
    FontGrSetProcs(nullptr);
}

// The performance overlay writes its labels with the program's built-in font, one line in
// each 16-row band, on the thread that draws.
HGrFont s_perfFont = nullptr;
constexpr uint32_t PERF_TEXT_WIDTH = 128;
constexpr uint32_t PERF_TEXT_LINE = 16;
bool PerfText(const char16_t* const* lines, uint32_t count, uint8_t* coverage, uint32_t height) {
    if (!PropIsInteractive())
        return false;
    if (!s_perfFont)
        s_perfFont = GrFontCreateDefault();
    uint32_t metrics[2];
    GrFontGetMetrics(s_perfFont, metrics);
    const int32_t top = (int32_t(PERF_TEXT_LINE) - int32_t(metrics[1])) / 2;
    for (uint32_t i = 0; i < count && i * PERF_TEXT_LINE < height; ++i) {
        const uint32_t rows = height - i * PERF_TEXT_LINE < PERF_TEXT_LINE
                                  ? height - i * PERF_TEXT_LINE
                                  : PERF_TEXT_LINE;
        GrFontRasterLine(s_perfFont, lines[i], StrLen(lines[i]),
                         coverage + size_t(i) * PERF_TEXT_LINE * PERF_TEXT_WIDTH, PERF_TEXT_WIDTH,
                         rows, PERF_TEXT_WIDTH, 0, top);
    }
    return true;
}
void InstallPerfText() {
    DxPerfSetTextRenderer(PerfText);
}
void ResetPerfText() {
    DxPerfSetTextRenderer(nullptr);
    if (s_perfFont)
        HandleClose(s_perfFont);
    s_perfFont = nullptr;
}

// The archive writer expands downloaded textures and models through their owners.
void InstallArchiveExpansions() {
    FcArchiveSetBloatProcs(MainBloatProcs());
}
void ResetArchiveExpansions() {
    FcArchiveSetBloatProcs(nullptr);
}

// The game connection reports the renderer's frame rate and feeds the agents' movement track.
uint32_t GameFrameRate() {
    return GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND);
}
constexpr GcGameServices s_gameServices = {
    .perfCounter = GameFrameRate,
    .trackSink = AgentTrackSetSink,
};
void InstallGameServices() {
    GcGameInstall(&s_gameServices);
}
void ResetGameServices() {
    GcGameInstall(nullptr);
}

// The item client's answers to the character client.
bool ItemPeerGetType(uint32_t item, uint32_t* type) {
    const ItemData* data = ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
    *type = data ? data->type : 0;
    return data != nullptr;
}
uint32_t ItemPeerGetQuantity(uint32_t item) {
    return ItemCliValidate(item) ? ItemCliGetQuantity(item) : 0;
}
uint32_t ItemPeerGetFileId(uint32_t item) {
    const ItemData* data = ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
    return data ? data->fileId : 0;
}
bool ItemPeerGetPlayerWorn(uint32_t slot, CharCliWornItem* out) {
    if (!ItemCliHasPlayerInventory())
        return false;
    uint32_t state = 0;
    const uint32_t item = ItemCliGetEquippedItem(ItemCliGetPlayerInventory(), slot, &state);
    const ItemData* data = item && ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
    *out = data ? CharCliWornItem{item, data->fileId, data->variant, data->dye}
                : CharCliWornItem{0, 0, 0, 0};
    return true;
}
// The server's character preferences: an empty list is no data.
void PrefPeerLoadCharacterData(uint32_t bytes, const uint8_t* data) {
    PrefLoadCharacterData(bytes, bytes ? data : nullptr);
}
CharCliPeerProcs s_itemPeers;
void InstallItemPeers() {
    s_itemPeers = CharCliPeers();
    s_itemPeers.itemGetType = ItemPeerGetType;
    s_itemPeers.itemGetQuantity = ItemPeerGetQuantity;
    s_itemPeers.itemGetFileId = ItemPeerGetFileId;
    s_itemPeers.itemGetPlayerWorn = ItemPeerGetPlayerWorn;
    s_itemPeers.missionGetTeamParty = MissionCliGetTeamParty;
    s_itemPeers.partyAddAlly = PartyCliAddAlly;
    s_itemPeers.partyRemoveAlly = PartyCliRemoveAlly;
    s_itemPeers.partySetPlayerValue = PartyCliSetPlayerValue;
    s_itemPeers.prefLoadCharacterData = PrefPeerLoadCharacterData;
    CharCliPeerInstall(&s_itemPeers);
}
void ResetItemPeers() {
    CharCliPeerReset();
}

// The model material mode that the map's version chooses.
void AssemblyMapSetMaterialMode(uint32_t mode) {
    ModelSetMaterialMode(int32_t(mode));
}
void AssemblyMapSetHighDetail(bool on) {
    ModelSetForceFullLod(on ? 1 : 0);
    ModelDisableImpostors(on ? 1 : 0);
}
constexpr MapModelProcs s_mapModel = {
    .setMaterialMode = AssemblyMapSetMaterialMode,
    .setHighDetail = AssemblyMapSetHighDetail,
};
void InstallMapModel() {
    MapModelInstall(&s_mapModel);
}
void ResetMapModel() {
    MapModelInstall(nullptr);
}

// The Direct3D 9 back end as the renderer's driver layer. It skins geosets in software and
// sorts their triangles with the renderer's group transforms and depth rows.
const GrMatrix* BackEndSubmodelTransforms(uint32_t modelId, uint32_t submodel) {
    unsigned count = 0;
    return DdiModelGetGroupTransforms(modelId, submodel, &count);
}
const Coord4f* BackEndDepthPlanes(uint32_t transformDataId, uint32_t modelId, uint32_t submodel) {
    unsigned count = 0;
    return DdiTransformGetDepthRows(transformDataId, modelId, submodel, &count);
}
constexpr DxModelServices s_backEndModels = {
    .submodelTransforms = BackEndSubmodelTransforms,
    .depthPlanes = BackEndDepthPlanes,
};
void InstallDriverLayer() {
    DxInstall();
    DxBufferSetModelServices(&s_backEndModels);
}
void ResetDriverLayer() {
    DxBufferSetModelServices(nullptr);
    GrDdiSetEntry(GR_INTERFACE_D3D9, nullptr);
    GrDdiResetChoice();
}

// The drawing device logs through the program's log and shows its pictures in the device
// window.
void GlLogLine(const char* text) {
    LogMsg(LOG_ERROR, "%s", text);
}
bool GlScreen(uint32_t* width, uint32_t* height) {
    WndRect rect;
    if (!WndGetScreenRect(&rect) || rect.right <= rect.left || rect.bottom <= rect.top)
        return false;
    *width = uint32_t(rect.right - rect.left);
    *height = uint32_t(rect.bottom - rect.top);
    return true;
}
bool GlPresent(uintptr_t window, const uint8_t* bgr, uint32_t width, uint32_t height,
               uint32_t stride) {
    if (!WndExists(window))
        return false;
    WndPresent(window, bgr, width, height, stride);
    return true;
}
// The device draws into the game window through a GL context of the window's own when the
// window system gives one; else it draws off screen and shows its pictures as pixels.
uintptr_t GlWindowContext(uintptr_t window) {
    const uintptr_t context = WndGlCreateContext(window, 3, 3);
    LogMsg(LOG_INFO, context ? "Drawing into the game window's GL context"
                             : "No GL context on the game window: frames are copied into it");
    return context;
}
bool GlSwapInterval(int32_t interval) {
    if (WndGlSetSwapInterval(interval))
        return true;
    static bool s_said = false;
    if (!s_said) {
        s_said = true;
        LogMsg(LOG_INFO, "The GL driver offers no choice of vertical sync: the frame cap paces "
                         "the frames");
    }
    return false;
}
constexpr D9GlHost s_glHost = {
    .log = GlLogLine,
    .present = GlPresent,
    .screen = GlScreen,
    .contextCreate = GlWindowContext,
    .contextDestroy = WndGlDestroyContext,
    .swapInterval = GlSwapInterval,
    .swap = WndGlSwap,
    .drawableSize = WndGetDrawableSize,
};
// The checking device, which draws when no GL context can be made, keeps a log of every call
// for the tests that read it; the program reads none, and the log would grow for as long as it
// ran. Its call counts stay.
void InstallDrawingHost() {
    D9GlSetHost(&s_glHost);
    D9CheckLogEnable(false);
}
void ResetDrawingHost() {
    D9GlSetHost(nullptr);
    D9CheckLogEnable(true);
}

// Each frame the software GL driver bins its scene into fresh 64 KiB blocks and frees them once
// the frame is drawn. With glibc's first thresholds the freed top of the heap goes back to the
// system at once and the next frame faults the same pages in again: most of the game thread's
// time in a window at 1920 x 1080. These are the values glibc's own adjustment reaches once a
// large block has been freed, set from the start.
void KeepFreedHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// The event layer's input and recording hooks in one record.
void InstallEventHooks() {
    static const EventHooks hooks = [] {
        EventHooks h = {};
        EventInputFillHooks(&h);
        EventRecordingFillHooks(&h);
        return h;
    }();
    EventHooksInstall(&hooks);
}
void ResetEventHooks() {
    EventHooksInstall(nullptr);
}

constexpr EventReplayProcs s_replayProcs = {
    .whileWaiting = ClientWhileReplayWaits,
};
void InstallEventReplay() {
    EventReplayInstall(&s_replayProcs);
}
void ResetEventReplay() {
    EventReplayInstall(nullptr);
}

void ResetIme() {
    OsInputSetImeProcs(nullptr);
}

// The files of one item composite for the item client's file table: at most max of them (a
// longer list is logged, never cut silently).
uint32_t ItemCompositeFiles(uint32_t compositeId, uint32_t max, uint32_t* ids) {
    CArray<uint32_t> files;
    CompositeGetManifestFiles(1, &compositeId, &files);
    uint32_t count = files.Count();
    if (count > max) {
        LogMsg(LOG_ERROR, "Item composite %u has %u files; the item client takes %u",
               compositeId, count, max);
        count = max;
    }
    for (uint32_t i = 0; ids && i < count; ++i)
        ids[i] = files[i];
    return ids ? count : 0;
}

// The item client's calls into the item views and the item composites.
void InstallItemViews() {
    static const ItemCliViewProcs s_views = [] {
        ItemCliViewProcs p = *ItemCliNullViewProcs();
        p.itemViewRefresh = AvItemViewRefresh;
        p.itemViewRemoveAll = AvItemPickUp;
        p.itemViewCreate = [](uint32_t agent, uint32_t item) { AvCreateItemView(agent, item); };
        p.itemViewSetValue = AvItemViewSetOwner;
        p.itemViewRemove = AvItemViewRemove;
        p.itemExpectAppearance = AvItemExpectAppearance;
        p.compositeGetManifestFiles = ItemCompositeFiles;
        p.compositeForgetItem = CompositeForgetItem;
        return p;
    }();
    ItemCliSetViewProcs(&s_views);
}
void ResetItemViews() {
    ItemCliSetViewProcs(nullptr);
}

// The manifests' download lists from the composite catalogue.
constexpr MissionCliCompositeProcs s_manifestComposite = {
    .getDataFiles = CompositeGetDataFiles,
    .getManifestFiles = CompositeGetManifestFiles,
};
void InstallManifestComposite() {
    MissionCliCompositeInstall(&s_manifestComposite);
}
void ResetManifestComposite() {
    MissionCliCompositeInstall(nullptr);
}

// ---- The phases, in order ----

// Once per process, before any thread: the OS layer's core, the event layer's input and
// recording hooks, the input methods; the audio libraries' messages off the terminal (they read
// their settings from the environment, which only a lone thread may change).
constexpr AssemblyStep s_processPhase[] = {
    {.name = "freed heap kept for the next frame", .start = KeepFreedHeap, .stop = nullptr},
    {.name = "audio libraries' own messages kept off the terminal",
     .start = SndPrepareProcess,
     .stop = nullptr},
    {.name = "log lines on standard error (QV_LOG_STDERR)",
     .start = MainLogEchoStart,
     .stop = MainLogEchoStop},
    {.name = "os core", .start = OsInitCore, .stop = nullptr},
    {.name = "event input and recording hooks",
     .start = InstallEventHooks,
     .stop = ResetEventHooks},
    {.name = "event replay's wait", .start = InstallEventReplay, .stop = ResetEventReplay},
    {.name = "input methods", .start = ImeInstall, .stop = ResetIme},
};

// Every subsystem's registrations: property-context slots, message sets on their channels,
// renderer module services and image converters. None is made by a static initialiser.
constexpr AssemblyStep s_registerPhase[] = {
    {.name = "event context slot", .start = EventRegister, .stop = nullptr},
    // The language choice list: the user's own language first.
    {.name = "language choice list", .start = LangInitialize, .stop = nullptr},
    {.name = "text context slot", .start = TextRegister, .stop = nullptr},
    // The engine modules' tables first, in link order: controls, then the renderer and images.
    {.name = "controls' markup tokens", .start = CtlMarkupTokensInit, .stop = CtlMarkupTokensReset},
    {.name = "renderer modules, light slots and image converters",
     .start = GrStartup,
     .stop = GrShutdown},
    {.name = "message layer slot", .start = MsgPropRegister, .stop = nullptr},
    {.name = "file client slot", .start = FcRegister, .stop = nullptr},
    {.name = "client service message sets", .start = ProtoRegisterServiceSets, .stop = nullptr},
    {.name = "agent slot and messages", .start = AgentMsgRegister, .stop = nullptr},
    {.name = "agents and path data", .start = AgentInit, .stop = AgentShutdown},
    {.name = "terrain box and triangle tables", .start = TerrainInit, .stop = nullptr},
    {.name = "map visibility grid's levels and fold table",
     .start = MapVisInitTables,
     .stop = nullptr},
    // The client services: their record slots and message handlers.
    {.name = "client service slots and handlers", .start = SvcRegister, .stop = SvcUnregister},
    // The agent views: the model system's sequence fallbacks, the animation sets' table and
    // the agent sounds; the views' clock, character data, animation sets and sounds are freed at
    // the end.
    {.name = "agent views' sequence fallbacks, animation sets and sounds",
     .start = AvStartup,
     .stop = AvShutdown},
};

// The real services behind the lower layers' upward calls.
constexpr AssemblyStep s_installPhase[] = {
    {.name = "drawing device host", .start = InstallDrawingHost, .stop = ResetDrawingHost},
    {.name = "renderer driver layer", .start = InstallDriverLayer, .stop = ResetDriverLayer},
    {.name = "fonts", .start = InstallFontServices, .stop = ResetFontServices},
    {.name = "performance overlay text", .start = InstallPerfText, .stop = ResetPerfText},
    {.name = "frame system", .start = InstallFrameServices, .stop = ResetFrameServices},
    {.name = "game constant tables", .start = InstallConstServices, .stop = ResetConstServices},
    {.name = "preferences", .start = InstallPrefServices, .stop = ResetPrefServices},
    {.name = "alert window", .start = InstallAlertServices, .stop = ResetAlertServices},
    {.name = "crash and install folder dialogs on the terminal",
     .start = InstallConsoleDialogs,
     .stop = ResetConsoleDialogs},
    {.name = "edit input-method requests", .start = InstallEditIme, .stop = ResetEditIme},
    {.name = "game window a second copy brings to the front",
     .start = InstallInstanceFront,
     .stop = ResetInstanceFront},
    {.name = "model views' models and renderer",
     .start = InstallModelViews,
     .stop = ResetModelViews},
    {.name = "score chart's label font and score boxes' icons",
     .start = MainInstallGameWindowArt,
     .stop = MainResetGameWindowArt},
    {.name = "archive writer expansions",
     .start = InstallArchiveExpansions,
     .stop = ResetArchiveExpansions},
    {.name = "game connection's frame rate and movement track",
     .start = InstallGameServices,
     .stop = ResetGameServices},
    {.name = "map's model material mode", .start = InstallMapModel, .stop = ResetMapModel},
    {.name = "map's drawing: terrain, water, zones, props, scene objects, lights, passes, overlays",
     .start = MapDrawInit,
     .stop = MapDrawShutdown},
    {.name = "item, mission and party clients and preferences for the character client",
     .start = InstallItemPeers,
     .stop = ResetItemPeers},
    {.name = "agent views for the character client",
     .start = InstallCharViewServices,
     .stop = ResetCharViewServices},
    {.name = "gadget views and map props for the gadget client",
     .start = InstallGadgetViewServices,
     .stop = ResetGadgetViewServices},
    {.name = "agent views and terrain for the cinematic client",
     .start = InstallCinematicViewServices,
     .stop = ResetCinematicViewServices},
    {.name = "own character's trail for the world map",
     .start = InstallMapViewServices,
     .stop = ResetMapViewServices},
    {.name = "map environment, path check and music themes for the client services",
     .start = InstallSvcWorldServices,
     .stop = ResetSvcWorldServices},
    {.name = "map occlusion for the sound system and sound for the map",
     .start = InstallSoundMapServices,
     .stop = ResetSoundMapServices},
    {.name = "item views for the item client", .start = InstallItemViews, .stop = ResetItemViews},
    {.name = "manifests' composite files",
     .start = InstallManifestComposite,
     .stop = ResetManifestComposite},
    {.name = "agent views, character client and tournaments for the party client",
     .start = InstallPartyServices,
     .stop = ResetPartyServices},
    {.name = "item names of the account's unlocks",
     .start = InstallAccountItemNames,
     .stop = ResetAccountItemNames},
    {.name = "party, guild and trade lookups for the chat",
     .start = InstallChatServices,
     .stop = ResetChatServices},
    {.name = "player names for the communication client's texts",
     .start = InstallCommNames,
     .stop = ResetCommNames},
    {.name = "sound system for the models' sounds",
     .start = InstallModelSound,
     .stop = ResetModelSound},
    {.name = "sight build's model planes",
     .start = InstallSightBuildServices,
     .stop = ResetSightBuildServices},
    {.name = "props expansion's collision outlines",
     .start = InstallPropBloatServices,
     .stop = ResetPropBloatServices},
};

struct AssemblyState {
    std::atomic<bool> everStarted;
    bool started;
};
AssemblyState s_assembly;

template <size_t N> void RunStart(const AssemblyStep (&phase)[N]) {
    for (const AssemblyStep& step : phase)
        step.start();
}
template <size_t N> void RunStop(const AssemblyStep (&phase)[N]) {
    for (size_t i = N; i-- > 0;)
        if (phase[i].stop)
            phase[i].stop();
}

} // namespace

void AssemblyStart() {
    if (s_assembly.everStarted.exchange(true))
        return;
    RunStart(s_processPhase);
    RunStart(s_registerPhase);
    RunStart(s_installPhase);
    s_assembly.started = true;
    LogMsg(LOG_DEBUG, "Assembly started");
}

void AssemblyStop() {
    if (!s_assembly.started)
        return;
    s_assembly.started = false;
    RunStop(s_installPhase);
    RunStop(s_registerPhase);
    RunStop(s_processPhase);
}

bool AssemblyIsStarted() {
    return s_assembly.started;
}
