/*
 * Runs the game screen's frame: GmViewProc receives its messages and passes them to handlers for
 * creation, ticks, drawing, layout, timers, input and notifications. The handlers share s_view,
 * which GmViewResetState refills at creation before markers, heads-up panels and customisation are
 * made from it. A render tick moves the camera, a draw collects the agents' and the map's models
 * into s_drawList, and the render message hands that list to post-processing. Visibility goes
 * through a mask of hide reasons per control code, so a cinematic, the world map, the player's
 * settings and single requests can hide the same panel independently. Panel procedures and most
 * service calls come from two replaceable tables.
 */
#include "ui/game/screen/gmview.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/xform.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/model.h"
#include "map/map.h"
#include "mapdraw/envlightdraw.h"
#include "mapdraw/maprender.h"
#include "model/mdlmodel.h"
#include "model/mdlplace.h"
#include "model/postproc/postproc.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "text/strcache.h"
#include "agentview/avapi.h"
#include "agentview/avpick.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/cinematic/cicliapi.h"
#include "game/chat/chat.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "net/download/download.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "game/mission/mscliclock.h"
#include "game/mission/mscliconfig.h"
#include "game/mission/msnteam.h"
#include "net/cli/gcaccount.h"
#include "os/param/param.h"
#include "game/party/pycliparty.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldistrict.h"
#include "ui/controls/uictldnstat.h"
#include "ui/game/agents/text/atbase.h"
#include "ui/game/agents/text/atname.h"
#include "ui/game/map/compass/compass.h"
#include "ui/game/skills/controls/gmctlsklistctx.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/screen/gmoverlay.h"
#include "ui/game/agents/gmagentselection.h"
#include "ui/game/hud/gmblurb.h"
#include "ui/game/items/gmbundle.h"
#include "ui/game/hud/gmdmgmonitor.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/screen/gmcinematiceffects.h"
#include "ui/game/hud/gmeffect.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/hud/gmhelpguide.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/hud/gmlabel.h"
#include "ui/game/hud/gmlevelprogress.h"
#include "ui/game/hud/gmmatch.h"
#include "ui/game/hud/gmmissionprogress.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/social/gmperson.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/skills/gmskillbar.h"
#include "ui/game/skills/gmskillmonitor.h"
#include "ui/game/hud/gmstartmenu.h"
#include "ui/game/hud/gmstartmenubase.h"
#include "ui/game/screen/gmwalk.h"
#include "ui/game/items/gmweaponbar.h"
#include "ui/game/map/gmmapworld.h"
#include "ui/game/pvp/observe/obobserveauto.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/party/ptobserve.h"
#include "ui/root/uiframequeue.h"
#include "ui/ui_local.h"
#include "ui/game/skills/uiicon.h"
#include "ui/root/uiplacement.h"
#include "ui/root/uiroot.h"
#include "ui/root/uiservices.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Equal numbers here belong to different number spaces. Message 70 means three things depending on
// the panel that receives it, and 21 and 22 are used both with PrefGetFlag and with ParamGetFlag.
// MISSION_KIND_NO_WEAPON_BAR is compared with the mission's type, not with its mapKind.
enum : uint32_t {
    PREF_FLAG_DEBUG_AGENT = 17,
    PREF_FLAG_21 = 21,
    PREF_FLAG_CAMERA_22 = 22,
    PREF_FLAG_23 = 23,
    PREF_FLAG_OBSERVE_AUTO = 24,
    PREF_FLAG_PARTY_SHOWN = 36,
    PREF_FLAG_OVERLAY_A = 57,
    PREF_FLAG_OVERLAY_B = 58,
    PREF_FLAG_VIEW_HIGHLIGHT = 59,
    PREF_FLAG_WALK_DOUBLE_TAP = 66,
    PREF_FLAG_HIGHLIGHT_A = 89,
    PREF_FLAG_HIGHLIGHT_B = 90,
    PREF_WINDOW_PARTY = 72,
    PARAM_FLAG_ASPECT = 21,
    PARAM_FLAG_PERF = 22,
    MISSION_FLAG_NO_MARKERS_A = 0x80000,
    MISSION_FLAG_NO_MARKERS_B = 0x10,
    MISSION_FLAG_MAP_MODELS = 0x20000,
    MISSION_FLAG_VIEW_HIGHLIGHT = 0x40000,
    MISSION_TYPE_GUILD_HALL = 4,
    MISSION_KIND_NO_WEAPON_BAR = 5,
    MISSION_TYPE_NO_HELP = 14,
    MOUSE_FLAGS = 0x2f,
    OVERLAY_STYLES = 0x80,
    OVERLAY_STYLES_CINEMATIC = 0x1080,
    WORLD_MAP_STYLES = 0xa0,
    PARTY_STYLES = 0x20,
    MSG_SET_SHOWN = 70,
    MSG_SET_AGENT_70 = 70,
    MSG_DISTRICT_SET = 70,
    MSG_SET_AGENT_71 = 71,
    MSG_PARTY_SELECT_MISSION = 73,
    MSG_QUEUE_ENQUEUE = 75,
    FRAME_MSG_ANALOG = 16,
    SOUND_LEAVE = 265626,
    SOUND_LEAVE_FLAGS = 65,
    UI_MSG_GAME_VIEW_GONE = 0x1000009b, // UiMsgLeaveGame
    UI_MSG_FIRST = 0x10000000,
    TRADE_TIME_BACK_MS = 7500,
    HERO_SKILL_SLOTS = 8,
    HERO_WEAPON_SLOT = 0,
    KEY_HERO_COMMANDS = 143,
    KEY_INVENTORY = 139,
    TEXT_HERO_NO_SKILLS = 56560,
    TEXT_HERO_NO_WEAPON = 56561,
    HOVER_CRITERIA = 0x40026db,
    HOVER_CRITERIA_DRAG = 0x200,
    HOVER_CRITERIA_PLAYING = 0x2000000,
    VIEW_TYPE_CHARACTER = 219,
    ALLEGIANCE_ENEMY = 3,
    CURSOR_ENEMY = 9077,
    CURSOR_AGENT = 9075,
    CURSOR_EVERY_DRAWS = 4,
    MARKER_AGENTS_OBSERVING = 0x100,
    MARKER_AGENTS_PLAYING = 0x2000100,
    MARKER_STYLES = 0x100,
    MARKER_LINKED_VALUE = 1,
    MARKER_COLOR_LINKED = 0xffffffff,
    MARKER_COLOR_OTHER = 0xff00ffff,
    CONNECT_CINEMATIC = 0x1,
};

// Marks "leave the layer as created". Zero and negative numbers are real layers in the panel
// table, so neither could serve as the mark.
constexpr int32_t NO_LAYER = 0x7fffffff;
// Largest coordinate, in either direction, that a corner of the view volume may have before
// GmViewSetProjection rejects the camera.
constexpr float FRUSTUM_LIMIT = 1000000.0f;
constexpr float FAR_DISTANCE = 48000.0f;
constexpr float MAP_FADE_SECONDS = 0.3f;
constexpr float ERROR_FADE_SECONDS = 1.5f;
// Up is negative z in this world; the view transform and the map update both take it from here.
constexpr Coord3f UP = {0, 0, -1};

// One instance serves the whole process, so it outlives the frame: GmViewResetState must run at
// each creation, or flags, hide masks and camera of the previous screen would carry over.
struct GmViewState {
    uint32_t flags;
    // One byte per control code, one bit per SHOW_TYPE. A set bit is a reason to hide, and the
    // control is shown while the byte is 0.
    uint8_t hideMasks[CONTROL_DIRECTLY_MAPPED_TERM];
    // Eye equal to target means that no camera update has arrived yet; ApplyStoredProjection then
    // leaves the transforms alone.
    Coord3f eye, target;
    float fov;
    // Written by OnLayout and zeroed by OnDestroy; GmViewResetState does not touch it.
    float screenSize[2];
    Coord2f mouse;
    uint32_t npcDialogAgent;
    uint32_t lastTradeMs;
    // Extra party frames spawned while observing. The party window itself is not counted.
    uint32_t partyFrameCount;
    // Rises by 1 per noted interaction and decays with elapsed time in OnUpdate, never below 0.
    float interaction;
    // Type and enemy mark for which the cursor was last set. UpdateCursor compares against both so
    // that it loads a cursor only on a change.
    uint32_t hoverViewType;
    bool hoverEnemy;
    // Counts draws outside cinematics; it spaces out the agent picking that UpdateCursor does.
    uint32_t drawCount;
    uint32_t clearColor; // the map's, while flag 0x1000 is set
    bool observing; // read once at creation
    GmViewMission mission;
};
GmViewState s_view;
// The frame's models: the agent overlays', then the map's. The handles are the owners'; they
// stay valid until the owners' next collection, so the list lives from one draw to its render.
CArray<HANDLE> s_drawList;
// The map's model words of one drawn frame, kept so that drawing allocates once.
CArray<uintptr_t> s_mapWords;
constexpr uint32_t CLEAR_COLOR_BLACK = 0xff000000;
enum : uint32_t { LIGHT_ZONE_DEFAULT = 0, LIGHT_ZONE_CAMERA = 1 };

// ---- Owners that are not built yet ----

std::atomic<bool> s_panelMissLogged[GMVIEW_PANELS];
// Panels whose owners are built are made by them from the start.
constexpr GmViewPanelProcs BuiltPanels() {
    // Value-initialised, so a panel without a line below keeps a null procedure. PanelProc reports
    // such a panel and CreatePanel then returns 0 for it.
    GmViewPanelProcs p{};
    p.procs[GMVIEW_PANEL_DISTRICT] = UiCtlDistrictProc;
    p.procs[GMVIEW_PANEL_BUNDLE] = GmBundleProc;
    p.procs[GMVIEW_PANEL_GAME_BUTTON] = UiCtlBtnProc;
    p.procs[GMVIEW_PANEL_COMPASS] = CompassFrameProc;
    p.procs[GMVIEW_PANEL_CHAT] = GmChatFrameProc;
    p.procs[GMVIEW_PANEL_MISSION_PROGRESS] = GmMissionProgressProc;
    p.procs[GMVIEW_PANEL_MISSION_STATUS] = GmMissionStatusProc;
    p.procs[GMVIEW_PANEL_CINEMATIC] = GmCinematicEffectsProc;
    p.procs[GMVIEW_PANEL_START_MENU_BAR] = GmStartMenuBarProc;
    p.procs[GMVIEW_PANEL_START_MENU_ICON] = GmStartMenuIconProc;
    p.procs[GMVIEW_PANEL_STAT_BAR] = GmAgentStatusProc;
    p.procs[GMVIEW_PANEL_TARGET] = GmAgentSelectionProc;
    p.procs[GMVIEW_PANEL_EFFECT_MONITOR] = GmEffectProc;
    p.procs[GMVIEW_PANEL_PARTY_WINDOW] = PtFrameProc;
    p.procs[GMVIEW_PANEL_OBSERVED_PARTIES] = PtObservedPartiesHudProc;
    p.procs[GMVIEW_PANEL_PARTY_MARKER] = AtPartyProc;
    p.procs[GMVIEW_PANEL_WORLD_MAP] = GmMapWorldProc;
    p.procs[GMVIEW_PANEL_SKILL_BAR] = SkillBarProc;
    p.procs[GMVIEW_PANEL_SKILL_MONITOR] = SkillMonitorProc;
    p.procs[GMVIEW_PANEL_SKILL_WARMUP] = SkillWarmupProc;
    p.procs[GMVIEW_PANEL_WEAPON_BAR] = GmWeaponBarProc;
    p.procs[GMVIEW_PANEL_LEVEL_PROGRESS] = GmLevelProgressProc;
    p.procs[GMVIEW_PANEL_FRAME_QUEUE] = UiFrameQueueProc;
    p.procs[GMVIEW_PANEL_BLURB_ITEM] = GmBlurbProc;
    p.procs[GMVIEW_PANEL_PERF] = GmPerfProc;
    p.procs[GMVIEW_PANEL_DAMAGE_MONITOR] = GmDmgMonitorProc;
    p.procs[GMVIEW_PANEL_OBSERVE_AUTO] = ObObserveAutoProc;
    p.procs[GMVIEW_PANEL_DOWNLOAD_STATUS] = UiDnStatProc;
    p.procs[GMVIEW_PANEL_CLOCK] = UiClockProc;
    return p;
}
constexpr GmViewPanelProcs s_panelsNull = BuiltPanels();
// Constant initialisation makes the table usable from other modules' static initialisers, whatever
// order those run in.
constinit CUpcall<GmViewPanelProcs> s_panels(&s_panelsNull);

// Everything is zeroed first because the constant data can be absent for a mission id. World,
// type, flags and guildWord then read as 0 rather than as values of the previous mission.
void DefGetMission(GmViewMission* out) {
    *out = {};
    out->missionId = MissionCliGetMissionId();
    out->mapKind = MissionCliGetMap();
    out->district = MissionCliGetDistrict();
    out->language = MissionCliGetLanguage();
    out->territory = int32_t(GcGetTerritory());
    out->homeMissionId = MissionCliGetHomeMissionId();
    if (const ConstMissionClientData* data = ConstMissionGet(out->missionId)) {
        out->world = data->world;
        out->type = data->mapType;
        out->flags = data->missionFlags;
        out->guildWord = data->factionThreshold;
    }
}
bool DefIsUiShown() {
    return FrameIsUiShown();
}
// The mode is asked for only once a device exists; without one the answer is false and OnLayout
// picks the full-screen form.
bool DefDeviceIsWindowed() {
    const UiSysProcs& sys = UiSys();
    return sys.GrDeviceIsCreated() && sys.GrDeviceGetMode(nullptr) == Ui::MODE_WINDOWED;
}
bool DefHasParty(bool observing) {
    return observing ? PartyCliTestStateBit8() != 0 : PartyCliGetOwnPartyId() != 0;
}
uint32_t DefQueueFlushMs() {
    return MissionCliGetConfigValue("MsgQueueFlushMs", 16);
}
// The listener faces along the view; a camera without a direction leaves it as it was.
void DefSndSetListener(const Coord3f& eye, const Coord3f& target) {
    const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    // Normalises the view direction: from (0, 0, 0) to (0, 30, 40) the length is 50 and the
    // listener faces (0, 0.6, 0.8). The negated comparison below also rejects a NaN length, which
    // a plain test for zero would let through.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0))
        return;
    SndSetListener(SndVec3{eye.x, eye.y, eye.z}, SndVec3{dx / length, dy / length, dz / length});
}
void DefSndPlay(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    SndPlay(path, flags);
}
// Only whether there is more than one team matters here, so the list itself is not kept.
uint32_t DefEnumTeams() {
    uint32_t teams[4];
    return MissionCliEnumTeams(teams, 4);
}
void DefPostProcApply(const CArray<HANDLE>& scene, bool colorClear, uint32_t clearColor) {
    PostProcApply(scene, nullptr, colorClear, clearColor);
}
// On false neither output is written, so callers must give them starting values or ignore them.
bool DefPlayerGetLink(uint32_t player, uint32_t* owner, uint32_t* value) {
    CharCliPlayerLinkView link = {};
    if (!CharCliPlayerGetLinkedRecord(player, &link))
        return false;
    *owner = link.owner;
    *value = link.value;
    return true;
}
void DefMapUpdate(float seconds, const Coord3f& eye, const Coord3f& target, Coord3f* viewDir) {
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z};
    const float up[3] = {UP.x, UP.y, UP.z};
    // Starts as target minus eye, not normalised. Without a current map this raw difference is
    // what the caller gets: eye (0, 0, 0) and target (0, 10, 0) give (0, 10, 0).
    float dir[3] = {t[0] - e[0], t[1] - e[1], t[2] - e[2]};
    // A screen drawn while its map is being replaced has nothing to update.
    if (MapGetCurrent())
        MapRenderUpdate(seconds, e, t, up, dir);
    *viewDir = {dir[0], dir[1], dir[2]};
}
void DefModelViewSet(const Coord3f& eye, const Coord3f& dir) {
    ModelViewSet(eye.x, eye.y, eye.z, dir.x, dir.y, dir.z);
}
// A screen drawn while its map is replaced has no light zones to select.
void DefSetLightZone(uint32_t zone) {
    if (MapGetCurrent())
        MapEnvSetLightZone(zone);
}
void DefSetActiveLightZone(uint32_t count, const HANDLE* models) {
    if (count)
        GrModelSetActiveLightZone(count, models);
}
// The map keeps its models as words; the renderer's handles travel in them.
// The agents' models in the list are drawn with the camera the map draws its own with.
void BindAgentModels(const CArray<HANDLE>& models) {
    if (models.Count() && GrDeviceIsCreated())
        GrModelSetTransformRefs(models.Count(), models.Ptr());
}
// Takes the agents' models in the list and appends the map's own, so one list holds the whole
// scene afterwards. The result tells whether the map asked for a colour clear; clearColor is
// written only in that case, so the caller has to preset it.
bool DefRenderMap(float seconds, bool withModels, CArray<HANDLE>* models, uint32_t* clearColor) {
    if (!MapGetCurrent()) {
        // Without a map the agents are still bound to the camera, so that they can be drawn on
        // their own.
        BindAgentModels(*models);
        return false;
    }
    CArray<uintptr_t>& words = s_mapWords;
    words.Clear();
    // With the flag off the reflection pass receives an empty list; the agents stay in the list
    // and are still drawn in the main scene.
    if (withModels)
        for (HANDLE model : *models)
            words.Add(reinterpret_cast<uintptr_t>(model));
    // The reflection pass runs between a push and a pop so that a view it sets does not remain for
    // the main pass.
    ModelViewPush();
    MapPrepareReflection(seconds, words.Count(), words.Ptr());
    ModelViewPop();
    // The same array served as input for the reflection and is now filled by MapRender. Without
    // this clear the agents' models would come back as map models and be added to the list twice.
    words.Clear();
    uint32_t clear = 0, colour = 0;
    MapRender(seconds, &words, nullptr, &clear, &colour);
    // Has to come before the loop that appends the map's words: at this point the list still holds
    // the agents' models alone, and only those are to be bound here.
    BindAgentModels(*models);
    for (uintptr_t word : words)
        models->Add(reinterpret_cast<HANDLE>(word));
    if (GrDeviceIsCreated())
        GrDeviceFlush(nullptr);
    if (clear)
        *clearColor = colour;
    return clear != 0;
}
// The screen clips its children, so its mouse points arrive in -1..1 units already: the units
// picking wants.
uint32_t DefFindAgent(uint32_t frame, Coord2f point, uint32_t criteria) {
    // Input can leave a point that is not finite, and a frame can be gone by the time of the pick;
    // both count as "no agent", which is 0.
    if (!frame || !FrameIsValid(frame) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return 0;
    return AvPickAgent(criteria, point);
}
void DefCamSetLookRate(float x, float y) {
    GmCamSetLookRate({x, y});
}

// The download layer's batch and archive writer move on every drawn frame.
void GmvDownloadUpdate() {
    DownloadUpdate();
}
bool GmvAgentHasView(uint32_t agent) {
    return AvGetViewType(agent) != 0;
}
uint32_t GmvAllegiance(uint32_t agent) {
    return AvGetAllegiance(agent);
}


uint32_t DefHeroSkillBarSkill(uint32_t agent, uint32_t slot) {
    // Both words start at 0, so a slot the call leaves unwritten reads as having no skill, which
    // is how HeroNotices understands 0.
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSlot(agent, slot, &skill, &copy);
    return skill;
}
uint32_t DefHeroEquippedItem(uint32_t inventoryId, uint32_t slot) {
    uint32_t state = 0;
    return ItemCliGetEquippedItem(inventoryId, slot, &state);
}

constexpr int32_t GMVIEW_AUXILIARY_BAG_SLOT = 6;

// Designated initialisers must follow the order in which GmViewSvcProcs declares its members, so a
// new service goes at the matching place and not simply at the end.
constexpr GmViewSvcProcs s_svcDefaults = {
    .GetMission = DefGetMission,
    .IsObserver = MissionCliIsObserver,
    .PrefGetFlag = PrefGetFlag,
    .PrefGetWindow = PrefGetWindow,
    .PrefSetFlag = PrefSetFlag,
    .ParamGetFlag = ParamGetFlag,
    .IsUiShown = DefIsUiShown,
    .DeviceIsWindowed = DefDeviceIsWindowed,
    .CinematicIsPlaying = CinematicCliIsRunning,
    .HasParty = DefHasParty,
    .ControlledAgent = CharCliAgentGetControlled,
    .AvSetHighlightMode = AvSetHighlightMode,
    .AvSetHighlightMode2 = AvSetHighlightMode2,
    .AvSelectSetOverlayA = AvSelectSetScoredMode,
    .AvSelectSetOverlayB = AvSelectSetNearestMode,
    .AvSetDebugAgent = AvSetDebugAgent,
    .AvSuspendViews = AvSuspendViews,
    .AvUpdateFrame = AvUpdateFrame,
    .AvSetCameraRay = AvSetCameraRay,
    .GmCamSetAgent = GmCamFollowAgent,
    .GmCamReset = GmCamReset,
    .GmCamSetMode = GmCamSetMode,
    .GmCamSetPref22 = GmCamSetInvertLook,
    .GmCamUpdate = GmCamUpdate,
    .GmCamSetAnalog = DefCamSetLookRate,
    .GmWalkReset = GmWalkReset,
    .GmWalkSetDoubleTap = GmWalkSetDoubleTap,
    .GmWalkUpdate = GmWalkUpdate,
    .GmWalkSetAnalog = GmWalkSetAnalog,
    .SkillListRefresh = SkillListRefresh,
    .UiIconCreateSkillOverlays = UiIconCreateSkillOverlays,
    .UiIconShutdown = UiIconShutdown,
    .AgentTextInit = AgentTextInit,
    .AgentTextShutdown = AgentTextShutdown,
    .AgentTextAvoidUpdate = AgentTextAvoidUpdate,
    .PersonUpdate = PersonUpdate,
    .ChatEditBeginUpdate = ChatEditBeginUpdate,
    .ChatEditEndUpdate = ChatEditEndUpdate,
    .CharCliSendObserveFlag = CharCliSendObserveFlag,
    .GmStartMenuIsItemAvailable = GmStartMenuIsItemAvailable,
    .GmStartMenuIsIconPlaced = GmStartMenuIsIconPlaced,
    .MissionCliEnumTeams = DefEnumTeams,
    .DownloadUpdate = GmvDownloadUpdate,
    .TextUpdate = TextUpdate,
    .TextReleaseBuffers = TextReleaseBuffers,
    .GetQueueFlushMs = DefQueueFlushMs,
    .GcSetQueueFlushMs = GcSetQueueFlushMs,
    .SndSetListener = DefSndSetListener,
    .MissionCliAdvanceClock = MissionCliAdvanceProgress,
    .RandomUnsigned = RandomUnsigned,
    .PostProcApply = DefPostProcApply,
    .SndPlay = DefSndPlay,
    .AvEnumAgents = AvEnumAgents,
    .AvAgentHasView = GmvAgentHasView,
    .PlayerGetAgent = CharCliPlayerGetAgent,
    .PlayerGetLink = DefPlayerGetLink,
    .ModelAdvanceTime = ModelAdvanceTime,
    .MapUpdate = DefMapUpdate,
    .ModelViewSet = DefModelViewSet,
    .SetLightZone = DefSetLightZone,
    .DrawOverlays = AvCollectModels,
    .SetActiveLightZone = DefSetActiveLightZone,
    .RenderMap = DefRenderMap,
    .AvFindAgentOfType = DefFindAgent,
    .AvSetHover = AvSetHover,
    .AvGetHover = AvSelectGetHover,
    .AvGetViewType = AvGetViewType,
    .AvGetAllegiance = GmvAllegiance,
    .IsMouseButtonDown = FrameIsMouseButtonDown,
    .GmMatchShow = GmMatchShow,
    .GmMapLabelShow = GmLabelShowMapName,
    .GuildCliGetAllianceValue = GuildCliGetInviteCount,
    .CommCliDisplayCoded = CommCliDisplayCoded,
    .HelpSetMission = GmHelpGuideFindMission,
    .HeroEnum = CharCliHeroEnum,
    .HeroAttributeNotice =
        [](const CharCliActiveHero* hero) { GmReactSvc().HeroAttributeNotice(hero); },
    .HeroSkillBarSkill = DefHeroSkillBarSkill,
    .HeroEquippedItem = DefHeroEquippedItem,
    .ControlKeyText = GmReactControlKeyText,
    .HeroNotice = GmReactHeroNotice,
    .HeroTutorialNotice = GmReactHeroTutorialNotice,
    .ClockMs = TimeGetClockMs,
    // The view is made before the game gives the player an inventory: no inventory, no bag.
    .HasAuxiliaryBag =
        [] {
            return ItemCliHasPlayerInventory() &&
                   ItemCliGetBagSlotId(GMVIEW_AUXILIARY_BAG_SLOT) != 0;
        },
    .MissionCliGetTeamCount = MissionCliGetTeamCount,
};
constinit CUpcall<GmViewSvcProcs> s_svc(&s_svcDefaults);

const GmViewSvcProcs& Svc() {
    return s_svc.Get();
}

// ---- Children ----

FrameProc PanelProc(GmViewPanel panel, uint32_t code) {
    const FrameProc proc = GmViewPanels().procs[panel];
    if (!proc && UpcallFirstMiss(&s_panelMissLogged[panel]))
        LogMissingService("Game screen: no module for panel %u (child %u); it is not shown",
                          unsigned(panel), code);
    return proc;
}

// Returns 0 both for a panel without a procedure and for a failed creation; callers treat the two
// alike. The layer is set only when the caller names one.
uint32_t CreatePanel(uint32_t parent, GmViewPanel panel, uint32_t styles, uint32_t code,
                     void* param, const char16_t* name, int32_t layer = NO_LAYER) {
    const FrameProc proc = PanelProc(panel, code);
    if (!proc)
        return 0;
    const uint32_t id = FrameCreate(parent, styles, code, proc, param, name);
    if (id && layer != NO_LAYER)
        FrameSetLayer(id, layer);
    return id;
}

bool InGameMap() {
    return s_view.mission.mapKind == MISSION_MAP_GAME;
}
bool InOutpost() {
    return s_view.mission.mapKind == MISSION_MAP_OUTPOST;
}

// When a heads-up panel is made.
enum HudWhen : uint8_t { HUD_OBSERVING, HUD_PLAYING, HUD_ALWAYS };
// What the panel is told after it is made.
enum HudSetup : uint8_t { SETUP_NONE, SETUP_AGENT_70, SETUP_AGENT_71, SETUP_BLURB, SETUP_DISTRICT };

// One row of the heads-up table. HudWanted decides from it whether the panel is made,
// CreateHudEntry makes it and sends the first message its setup names.
struct HudEntry {
    uint32_t code;
    const char16_t* name;
    GmViewPanel panel;
    uint32_t styles;
    uint32_t title; // 0 = none
    int32_t layer;
    HudWhen when;
    uintptr_t queueParam; // frame queues: their create parameter
    HudSetup setup;
};

// Row order is creation order. The codes must agree with the GMVIEW_CHILD constants, because
// HudWanted and CreateHudEntry recognise their special cases by code. Observer rows come first,
// then those for players, then those made in both modes.
constexpr HudEntry s_hud[] = {
    {86, u"ObserveAuto", GMVIEW_PANEL_OBSERVE_AUTO, 0, 743, NO_LAYER, HUD_OBSERVING, 0,
     SETUP_NONE},
    {88, u"ObservedPartiesHud", GMVIEW_PANEL_OBSERVED_PARTIES, 0, 744, -3, HUD_OBSERVING, 0,
     SETUP_NONE},
    {92, u"NpcDialogue1", GMVIEW_PANEL_FRAME_QUEUE, 0, 731, NO_LAYER, HUD_PLAYING, 3, SETUP_NONE},
    {93, u"NpcDialogue2", GMVIEW_PANEL_FRAME_QUEUE, 0, 732, NO_LAYER, HUD_PLAYING, 3, SETUP_NONE},
    {11, u"Bundle", GMVIEW_PANEL_BUNDLE, 0, 734, 2, HUD_PLAYING, 0, SETUP_NONE},
    {13, u"Compass", GMVIEW_PANEL_COMPASS, 0, 735, -1, HUD_PLAYING, 0, SETUP_NONE},
    {75, u"Effects", GMVIEW_PANEL_EFFECT_MONITOR, 0x1000, 737, -2, HUD_PLAYING, 0,
     SETUP_AGENT_70},
    {95, u"Hint", GMVIEW_PANEL_FRAME_QUEUE, 0, 741, NO_LAYER, HUD_PLAYING, 2, SETUP_NONE},
    {79, u"LevelProgress", GMVIEW_PANEL_LEVEL_PROGRESS, 0, 739, NO_LAYER, HUD_PLAYING, 0,
     SETUP_NONE},
    {84, u"MissionProgress", GMVIEW_PANEL_MISSION_PROGRESS, 0, 742, NO_LAYER, HUD_PLAYING, 0,
     SETUP_NONE},
    {101, u"SkillBar", GMVIEW_PANEL_SKILL_BAR, 0xc000, 745, NO_LAYER, HUD_PLAYING, 0,
     SETUP_AGENT_71},
    {104, u"SkillWarmup", GMVIEW_PANEL_SKILL_WARMUP, 0, 747, 1, HUD_PLAYING, 0, SETUP_NONE},
    {103, u"SkillUpkeep", GMVIEW_PANEL_EFFECT_MONITOR, 0x3000, 748, NO_LAYER, HUD_PLAYING, 0,
     SETUP_AGENT_70},
    {108, u"StatEnergy", GMVIEW_PANEL_STAT_BAR, 0x92000, 738, 1, HUD_PLAYING, 0, SETUP_AGENT_70},
    {109, u"StatHealth", GMVIEW_PANEL_STAT_BAR, 0xa2000, 740, 1, HUD_PLAYING, 0, SETUP_AGENT_70},
    {112, u"BtnTrade", GMVIEW_PANEL_GAME_BUTTON, 0x20000, 39368, NO_LAYER, HUD_PLAYING, 0,
     SETUP_NONE},
    {113, u"WeaponBar", GMVIEW_PANEL_WEAPON_BAR, 0, 752, NO_LAYER, HUD_PLAYING, 0, SETUP_NONE},
    {94, u"Blurb", GMVIEW_PANEL_FRAME_QUEUE, 0, 733, NO_LAYER, HUD_ALWAYS, 0, SETUP_BLURB},
    {12, u"Chat", GMVIEW_PANEL_CHAT, 0, 845, NO_LAYER, HUD_ALWAYS, 0, SETUP_NONE},
    {14, u"DamageMonitor", GMVIEW_PANEL_DAMAGE_MONITOR, 0, 51742, 1, HUD_ALWAYS, 0, SETUP_NONE},
    {76, u"District", GMVIEW_PANEL_DISTRICT, 0x2000, 736, NO_LAYER, HUD_ALWAYS, 0,
     SETUP_DISTRICT},
    {77, u"DnStat", GMVIEW_PANEL_DOWNLOAD_STATUS, 0, 57883, NO_LAYER, HUD_ALWAYS, 0, SETUP_NONE},
    {15, u"StClock", GMVIEW_PANEL_CLOCK, 0x800, 78872, 9, HUD_ALWAYS, 0, SETUP_NONE},
    {85, u"MissionStatus", GMVIEW_PANEL_MISSION_STATUS, 0, 59866, 4, HUD_ALWAYS, 0, SETUP_NONE},
    {96, u"NotifyText", GMVIEW_PANEL_FRAME_QUEUE, 0, 51771, NO_LAYER, HUD_ALWAYS, 0, SETUP_NONE},
    {7, u"Perf", GMVIEW_PANEL_PERF, 0, 0, 8, HUD_ALWAYS, 0, SETUP_NONE},
    {102, u"SkillMonitor", GMVIEW_PANEL_SKILL_MONITOR, 0, 746, 1, HUD_ALWAYS, 0, SETUP_NONE},
    {110, u"StartMenuBar", GMVIEW_PANEL_START_MENU_BAR, 0x20, 749, 7, HUD_ALWAYS, 0, SETUP_NONE},
    {111, u"Target", GMVIEW_PANEL_TARGET, 0, 750, NO_LAYER, HUD_ALWAYS, 0, SETUP_NONE},
};
constexpr uint32_t TEXT_TRADE_CAPTION = 1094;
// The table's 0xc000 with 0x2000 added.
constexpr uint32_t SKILL_BAR_OUTPOST_STYLES = 0xe000;

// Panels made only on some maps.
bool HudWanted(const HudEntry& e) {
    if (e.when == HUD_OBSERVING && !s_view.observing)
        return false;
    if (e.when == HUD_PLAYING && s_view.observing)
        return false;
    const GmViewMission& m = s_view.mission;
    switch (e.code) {
    case GMVIEW_CHILD_WEAPON_BAR:
        return !(InGameMap() && m.type == MISSION_KIND_NO_WEAPON_BAR);
    case GMVIEW_CHILD_DISTRICT:
        return InOutpost() && m.district != 0;
    case GMVIEW_CHILD_PERF:
        return Svc().ParamGetFlag(PARAM_FLAG_PERF) != 0;
    default:
        return true;
    }
}

void CreateHudEntry(uint32_t frame, const HudEntry& e) {
    uint32_t styles = e.styles;
    if (e.code == GMVIEW_CHILD_SKILL_BAR && InOutpost())
        styles = SKILL_BAR_OUTPOST_STYLES;
    // A frame queue takes a pointer to its priority.
    uint32_t priority = e.queueParam;
    // The queue's parameter points at the local above, so it is good only while the frame is being
    // created. Other panels get the number itself in place of a pointer, and 0 becomes a null
    // parameter.
    void* param = e.panel == GMVIEW_PANEL_FRAME_QUEUE ? static_cast<void*>(&priority)
                                                      : reinterpret_cast<void*>(e.queueParam);
    if (e.code == GMVIEW_CHILD_TRADE_BUTTON)
        param = const_cast<char16_t*>(TextEncodeId(TEXT_TRADE_CAPTION));
    const uint32_t id = CreatePanel(frame, e.panel, styles, e.code, param, e.name, e.layer);
    if (!id)
        return;
    if (e.title)
        FrameSetTitle(id, TextEncodeId(e.title));
    // Widened to pointer size because the agent id travels in the message's pointer argument.
    uintptr_t agent = Svc().ControlledAgent();
    switch (e.setup) {
    case SETUP_AGENT_70:
        FrameSendMsg(id, MSG_SET_AGENT_70, reinterpret_cast<void*>(agent), nullptr);
        break;
    case SETUP_AGENT_71:
        FrameSendMsg(id, MSG_SET_AGENT_71, reinterpret_cast<void*>(agent), nullptr);
        break;
    case SETUP_BLURB:
        // A queue item without its procedure could never be made: nothing is queued then.
        if (const FrameProc item = PanelProc(GMVIEW_PANEL_BLURB_ITEM, e.code)) {
            UiPlacementItem entry = {0, 0, item, nullptr};
            FrameSendMsg(id, MSG_QUEUE_ENQUEUE, &entry, nullptr);
        }
        break;
    case SETUP_DISTRICT: {
        const GmViewMission& m = s_view.mission;
        // The order of the four words is part of the message: mission, territory, language,
        // district.
        uint32_t words[4] = {m.missionId, uint32_t(m.territory), uint32_t(m.language),
                             uint32_t(m.district)};
        FrameSendMsg(id, MSG_DISTRICT_SET, words, nullptr);
        break;
    }
    default:
        break;
    }
    // The trade button starts hidden through the single-request bit. Customisation works on a bit
    // of its own, so a stored "visible" preference does not bring the button up by itself.
    if (e.code == GMVIEW_CHILD_TRADE_BUTTON)
        GmViewSetControlHidden(frame, e.code, false, SHOW_TYPE_SINGLE);
}

// ---- Customisation ----

constexpr uint32_t s_playCodes[] = {11,  12, 13, 14, 15, 76,  77,  75,  79,  84,  85,  92,  93,
                                    94,  95, 96, 101, 102, 103, 104, 110, 108, 109, 111, 112, 113};
// Parallel to s_playCodes and s_playPrefs by index. The ones stand at 0, 10 and 20, which are the
// codes 11, 85 and 110: the bundle, the mission status and the start-menu bar stay visible
// whatever their preference says.
constexpr uint32_t s_playAlways[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
// Window preference for the code at the same index: code 11 uses preference 3, code 85 uses 15 and
// code 110 uses 26. A new panel needs an entry at the same place in all three arrays; the
// assertions below catch a wrong length, not a wrong order.
constexpr uint32_t s_playPrefs[] = {3,  4,  7,  8,  6,  10, 11, 12, 29, 14, 15, 0,  1,
                                    2,  13, 17, 20, 21, 23, 24, 26, 28, 30, 31, 33, 34};
// The observer's set. A code listed here whose panel is not made while observing does no harm,
// since GmViewApplyCustomization skips codes without a child.
constexpr uint32_t s_observeCodes[] = {12, 14, 85, 86, 88, 102, 104, 110, 111};
constexpr uint32_t s_observeAlways[] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr uint32_t s_observePrefs[] = {5, 9, 16, 18, 19, 22, 25, 27, 32};
static_assert(std::size(s_playCodes) == 26 && std::size(s_playPrefs) == 26 &&
              std::size(s_playAlways) == 26);
static_assert(std::size(s_observeCodes) == 9 && std::size(s_observePrefs) == 9 &&
              std::size(s_observeAlways) == 9);

// ---- Projection ----

void LogFrustum(const Coord3f& eye, const Coord3f& target, float fov, const Coord3f* corners) {
    LogMsg(LOG_ERROR, "Invalid frustum:");
    LogMsg(LOG_ERROR, "Fov = %f", double(fov));
    LogMsg(LOG_ERROR, "Position = %f, %f, %f", double(eye.x), double(eye.y), double(eye.z));
    LogMsg(LOG_ERROR, "Target = %f, %f, %f", double(target.x), double(target.y),
           double(target.z));
    LogMsg(LOG_ERROR, "Fov = %f", double(fov));
    for (unsigned i = 0; i < 8; ++i)
        LogMsg(LOG_ERROR, "Point %u: %f, %f, %f", i, double(corners[i].x), double(corners[i].y),
               double(corners[i].z));
}

bool Outside(float v) {
    // A NaN bound counts as outside as well.
    return !(v >= -FRUSTUM_LIMIT && v <= FRUSTUM_LIMIT);
}

// A freshly reset state has eye and target at the origin and a field of view of 0, which
// GmViewSetProjection would assert on. Comparing the two points keeps that state out until the
// first camera update.
void ApplyStoredProjection(uint32_t frame) {
    const GmViewState& v = s_view;
    if (v.eye.x != v.target.x || v.eye.y != v.target.y || v.eye.z != v.target.z)
        GmViewSetProjection(frame, v.eye, v.target, v.fov);
}

// ---- Party markers ----

bool MarkersAllowed() {
    const GmViewMission& m = s_view.mission;
    return m.world != 1 && InOutpost() && m.type != 19 && m.type != 13 &&
           !(m.flags & (MISSION_FLAG_NO_MARKERS_A | MISSION_FLAG_NO_MARKERS_B));
}

// ---- Messages ----

struct AllianceNotice {
    uint32_t text;
    uint32_t value;
};
constexpr AllianceNotice s_allianceNotices[] = {{32923, 2}, {32921, 0}, {32922, 1}};

// What each active hero still lacks: spent attribute points, skills on its bar, a weapon.
void HeroNotices() {
    const GmViewSvcProcs& svc = Svc();
    // No count is known beforehand: the index grows until HeroEnum returns null.
    for (uint32_t i = 0;; ++i) {
        const CharCliActiveHero* hero = svc.HeroEnum(i);
        if (!hero)
            break;
        svc.HeroAttributeNotice(hero);
        // Missing skills and a missing weapon are reported on game maps only, while the attribute
        // and tutorial notices run on any map.
        if (InGameMap()) {
            bool anySkill = false;
            // Tests slot 7 down to slot 0. The decrement sits in the condition because the counter
            // is unsigned and a test for "at least 0" could never fail. The loop stops at the
            // first skill found, as one is enough to drop the notice.
            for (uint32_t slot = HERO_SKILL_SLOTS; slot-- > 0 && !anySkill;)
                anySkill = svc.HeroSkillBarSkill(hero->agent, slot) != 0;
            if (!anySkill)
                svc.HeroNotice(hero, TextEncode(TEXT_HERO_NO_SKILLS, TEXT_PARAM_CODED1,
                                                svc.ControlKeyText(KEY_HERO_COMMANDS), 0));
            if (!svc.HeroEquippedItem(hero->inventoryId, HERO_WEAPON_SLOT))
                svc.HeroNotice(hero, TextEncode(TEXT_HERO_NO_WEAPON, TEXT_PARAM_CODED1,
                                                svc.ControlKeyText(KEY_INVENTORY), 0));
        }
        svc.HeroTutorialNotice(hero);
    }
}

// The order matters. The state is reset first because the mission and the observer mark in it
// decide about markers and panels; the panels exist before the form and the customisation, which
// find them by code; the flags are complete before the highlight and the map label read them.
void OnCreate(uint32_t frame, uintptr_t connectWord) {
    const GmViewSvcProcs& svc = Svc();
    // Paired with the end call in OnDestroy.
    svc.ChatEditBeginUpdate();
    FrameSetHideWithUi(frame, false);
    GmViewResetState();
    ASSERT(!FrameGetChild(frame, CONTROL_PARTY_MAIN));
    if (MarkersAllowed()) {
        CArray<uint32_t> agents(64);
        // Observers enumerate with 0x100, players with 0x2000100, the same extra 0x2000000 that
        // UpdateCursor adds to its pick while playing.
        svc.AvEnumAgents(s_view.observing ? MARKER_AGENTS_OBSERVING : MARKER_AGENTS_PLAYING,
                         &agents);
        for (uint32_t agent : agents)
            if (const uint32_t player = GmApi().AvGetPlayerId(agent))
                GmViewAddPartyMarker(frame, player);
    }
    GmViewCreateHud(frame);
    GmViewReopenDialogs(frame);
    FrameApplyForm(frame, u"GmView");
    GmViewCustomization custom;
    // Applied after the general form, so a position the player has stored wins over the form's.
    GmViewGetCustomization(frame, &custom);
    for (uint32_t i = 0; i < custom.codeCount; ++i)
        GmViewApplyCustomization(frame, i);
    GmViewRegisterMessages(frame);
    FrameSetMouseFlags(frame, MOUSE_FLAGS, 0);
    GmViewRegisterHotkeys(frame);
    const GmViewMission& m = s_view.mission;
    // Holds the map label back at creation: the test further down shows it only when neither of
    // the two LABEL_AFTER flags is set.
    if (m.type == MISSION_TYPE_GUILD_HALL || m.guildWord != 0)
        s_view.flags |= GMVIEW_FLAG_LABEL_AFTER_GUILD;
    uint32_t overlayStyles = OVERLAY_STYLES;
    // Bit 0 of the connect word means that the map opens with a cinematic. The controls made above
    // are hidden at once under the cinematic reason, and the teams banner is left for later with
    // its flag still clear.
    if (connectWord & CONNECT_CINEMATIC) {
        s_view.flags |= GMVIEW_FLAG_UI_HIDDEN_CINEMATIC | GMVIEW_FLAG_LABEL_AFTER_CINEMATIC;
        GmViewSetControlsHidden(frame, SHOW_TYPE_CINEMATIC, false);
        overlayStyles = OVERLAY_STYLES_CINEMATIC;
    } else {
        s_view.flags &= ~GMVIEW_FLAG_LABEL_AFTER_CINEMATIC;
        // The match-teams banner: game maps of the team mission types with two teams or more.
        if (!(s_view.flags & GMVIEW_FLAG_TEAMS_SHOWN)) {
            if (InGameMap() && (m.type == 3 || m.type == 12 || m.type == 16) &&
                svc.MissionCliEnumTeams() > 1)
                svc.GmMatchShow(frame);
            // Set even when the map did not qualify for the banner, so the flag means "decided",
            // not "displayed".
            s_view.flags |= GMVIEW_FLAG_TEAMS_SHOWN;
        }
    }
    if (svc.PrefGetFlag(PREF_FLAG_HIGHLIGHT_A))
        s_view.flags |= GMVIEW_FLAG_HIGHLIGHT_A;
    if (svc.PrefGetFlag(PREF_FLAG_HIGHLIGHT_B))
        s_view.flags |= GMVIEW_FLAG_HIGHLIGHT_B;
    GmViewApplyHighlight();
    CreatePanel(frame, GMVIEW_PANEL_CINEMATIC, overlayStyles, GMVIEW_CHILD_CINEMATIC, nullptr,
                nullptr, 5);
    if (!(s_view.flags & (GMVIEW_FLAG_LABEL_AFTER_GUILD | GMVIEW_FLAG_LABEL_AFTER_CINEMATIC)))
        svc.GmMapLabelShow(frame);
    if (InOutpost())
        for (const AllianceNotice& notice : s_allianceNotices)
            svc.CommCliDisplayCoded(COMM_CHANNEL_INFO,
                                    TextEncode(notice.text, TEXT_PARAM_NUM1,
                                               svc.GuildCliGetAllianceValue(notice.value), 0));
    HeroNotices();
    if (m.type != MISSION_TYPE_NO_HELP)
        svc.HelpSetMission(m.missionId, m.mapKind);
}

// Works in two steps. A pick under the mouse may update the hover, then the cursor follows
// whatever the hover is now, including one set from elsewhere.
void UpdateCursor(uint32_t frame) {
    const GmViewSvcProcs& svc = Svc();
    GmViewState& v = s_view;
    if (v.flags & GMVIEW_FLAG_MOUSE_OVER_WORLD) {
        uint32_t criteria =
            (v.flags & GMVIEW_FLAG_DRAG_PENDING) ? HOVER_CRITERIA_DRAG : HOVER_CRITERIA;
        if (!v.observing)
            criteria |= HOVER_CRITERIA_PLAYING;
        const uint32_t agent = svc.AvFindAgentOfType(frame, v.mouse, criteria);
        // The hover changes only after the mouse has moved, while nothing holds it and with all
        // three buttons up. Otherwise a camera turned with a button down would drag the hover
        // across the agents passing beneath the pointer.
        if ((v.flags & GMVIEW_FLAG_MOUSE_MOVED) && !(v.flags & GMVIEW_FLAG_HOVER_HELD) &&
            !svc.IsMouseButtonDown(0) && !svc.IsMouseButtonDown(1) && !svc.IsMouseButtonDown(2))
            svc.AvSetHover(agent);
    }
    const uint32_t hover = svc.AvGetHover();
    const uint32_t type = hover ? svc.AvGetViewType(hover) : 0;
    const bool enemy =
        type == VIEW_TYPE_CHARACTER && svc.AvGetAllegiance(hover) == ALLEGIANCE_ENEMY;
    // The enemy mark is compared too: moving from a foe to a friend of the same view type must
    // not keep the attack cursor.
    if (type == v.hoverViewType && enemy == v.hoverEnemy)
        return;
    v.hoverViewType = type;
    v.hoverEnemy = enemy;
    if (!type) {
        FrameClearCursor(frame);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(enemy ? CURSOR_ENEMY : CURSOR_AGENT, path);
    FrameSetCursorEx(frame, path, {0, 0});
}

// Collects the frame's scene into s_drawList, which the later FRAME_MSG_RENDER reads. Time, map
// and view are updated before the collection so that the models are gathered for the camera they
// are drawn with.
void OnDraw(uint32_t frame, float seconds) {
    const GmViewSvcProcs& svc = Svc();
    GmViewState& v = s_view;
    svc.ModelAdvanceTime(seconds);
    Coord3f viewDir = {0, 0, 0};
    svc.MapUpdate(seconds, v.eye, v.target, &viewDir);
    svc.ModelViewSet(v.eye, viewDir);
    s_drawList.Clear();
    // The camera's light zone holds only while the agents' models are collected. It is put back to
    // the default before the map is rendered, or the map would be drawn with the agents' lighting.
    svc.SetLightZone(LIGHT_ZONE_CAMERA);
    unsigned first = 0, count = 0;
    svc.DrawOverlays(seconds, &s_drawList, &first, &count);
    // The views' own range is checked: the list is the owners' to fill.
    if (first <= s_drawList.Count() && count <= s_drawList.Count() - first)
        svc.SetActiveLightZone(count, s_drawList.Ptr() + first);
    svc.SetLightZone(LIGHT_ZONE_DEFAULT);
    // The remembered type is zeroed along with the cursor, so the first hover after the cinematic
    // counts as a change and sets the cursor again.
    if (svc.CinematicIsPlaying()) {
        FrameClearCursor(frame);
        v.hoverViewType = 0;
        v.hoverEnemy = false;
    } else if (v.drawCount++ % CURSOR_EVERY_DRAWS == 0) {
        UpdateCursor(frame);
    }
    // RenderMap writes the colour only when the map clears, so black is restored first; otherwise
    // the colour of an earlier draw would stay.
    v.clearColor = CLEAR_COLOR_BLACK;
    if (svc.RenderMap(seconds, (v.flags & GMVIEW_FLAG_MAP_MODELS) != 0, &s_drawList,
                      &v.clearColor))
        v.flags |= GMVIEW_FLAG_MAP_STATE;
    else
        v.flags &= ~GMVIEW_FLAG_MAP_STATE;
}

void OnDestroy() {
    const GmViewSvcProcs& svc = Svc();
    if (!s_view.observing)
        svc.SndPlay(SOUND_LEAVE, SOUND_LEAVE_FLAGS);
    svc.ChatEditEndUpdate();
    svc.GmWalkReset();
    svc.GmCamReset();
    svc.AgentTextShutdown();
    svc.UiIconShutdown();
    UiMsgLeaveGame gone = {.leaving = 0, .keepLogin = 0};
    FrameBroadcastMsg(UI_MSG_GAME_VIEW_GONE, &gone, nullptr);
    s_view.screenSize[0] = s_view.screenSize[1] = 0;
    // The handles go with their owners; none may be drawn by a later screen.
    s_drawList.Reallocate(0, 0);
    s_mapWords.Reallocate(0, 0);
}

// Downloads and text run before the camera because they do not depend on it; projection, agent
// culling and sound follow the camera and are touched only when it reports a change.
void OnRenderTick(uint32_t frame, const FrameMsgRenderTick& tick) {
    const GmViewSvcProcs& svc = Svc();
    svc.DownloadUpdate();
    // Text counts in whole milliseconds: an elapsed time of 0.016 becomes 16.
    svc.TextUpdate(uint32_t(MathRoundToInt(tick.elapsed * 1000.0f)));
    svc.TextReleaseBuffers();
    svc.GcSetQueueFlushMs(svc.GetQueueFlushMs());
    // The camera works on copies, so an update that reports no change cannot leave half-written
    // values in s_view.
    Coord3f eye = s_view.eye, target = s_view.target;
    float fov = s_view.fov;
    if (svc.GmCamUpdate(tick.elapsed, &eye, &target, &fov)) {
        s_view.eye = eye;
        s_view.target = target;
        s_view.fov = fov;
        ApplyStoredProjection(frame);
        // Before this tick's draw, whose model collection culls the views around the eye.
        svc.AvSetCameraRay(eye, target);
        svc.SndSetListener(eye, target);
    }
    svc.AgentTextAvoidUpdate();
    svc.PersonUpdate(tick.elapsed);
    // The tick may carry room for two words: a fresh random number goes into the first and 0 into
    // the second.
    if (auto* words = static_cast<uint32_t*>(tick.param)) {
        words[0] = svc.RandomUnsigned();
        words[1] = 0;
    }
}

void OnUpdate(const FrameMsgUpdate& update) {
    const GmViewSvcProcs& svc = Svc();
    if (!s_view.observing)
        svc.GmWalkUpdate(update.elapsed);
    svc.AvUpdateFrame(update.elapsed);
    // The mission clock takes the raw time, while walking, agents and the interaction decay take
    // the elapsed one.
    svc.MissionCliAdvanceClock(update.raw);
    // One unit of interaction fades per unit of elapsed time. The negated test below pulls a
    // negative result, and a NaN too, back to 0.
    s_view.interaction -= update.elapsed;
    if (!(s_view.interaction > 0))
        s_view.interaction = 0;
}

// Places the score by hand and leaves the rest to the form. With a client of 1000 x 800 and a
// score measuring 300 x 50, x is (1000 - 300) / 2 = 350 and y is 800 - 95 - 50 = 655. While a
// cinematic hides the interface, y becomes 555.
void OnLayout(uint32_t frame, Coord2f size) {
    float y = size.y - 95.0f;
    if (s_view.flags & GMVIEW_FLAG_UI_HIDDEN_CINEMATIC)
        y -= 100.0f;
    if (const uint32_t score = FrameGetChild(frame, GMVIEW_CHILD_SCORE)) {
        // The score may take at most 40 percent of the width: 400 of 1000.
        const Coord2f want = FrameMeasure(score, {0.4f * size.x, size.y});
        FrameSetRect(score, {(size.x - want.x) * 0.5f, y - want.y}, want);
    }
    FrameApplyForm(frame, Svc().DeviceIsWindowed() ? u"GmView-Windowed" : u"GmView-FullScreen");
    s_view.screenSize[0] = size.x;
    s_view.screenSize[1] = size.y;
}

void OnTimer(uint32_t frame, uint32_t timer) {
    if (timer == GMVIEW_TIMER_ERROR_FADE) {
        const uint32_t error = FrameGetChild(frame, GMVIEW_CHILD_ERROR_TEXT);
        ASSERT(error);
        // The timer marks the end of the time at full opacity; the fade to nothing begins here.
        FrameFadeOpacity(error, 1.0f, 0.0f, ERROR_FADE_SECONDS, 0);
    } else if (timer == GMVIEW_TIMER_WORLD_MAP) {
        // The fade-in has ended. Only now does the map count as shown and do the controls
        // disappear, so they stay visible behind it while it is still translucent.
        // GmViewShowWorldMap kills this timer when the map is closed early, which keeps the state
        // from jumping back to shown.
        const uint32_t worldMapFrameId = FrameGetChild(frame, GMVIEW_CHILD_WORLD_MAP);
        ASSERT(worldMapFrameId);
        FrameSetUserData(worldMapFrameId, GMVIEW_WORLD_MAP_SHOWN);
        s_view.flags |= GMVIEW_FLAG_WORLD_MAP_SHOWN;
        GmViewSetControlsHidden(frame, SHOW_TYPE_WORLD_MAP, false);
    }
}

// Walks all children because the spawned frames share one code, and a lookup by code yields a
// single frame.
void ShowPartyFrames(uint32_t frame, bool shown) {
    for (uint32_t child = FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0); child;
         child = FrameGetRelative(frame, FRAME_REL_NEXT_CHILD, child))
        if (FrameGetCode(child) == CONTROL_PARTY_SPAWNED)
            FrameShow(child, shown);
}

// Brings a new window in line with what was decided while it did not exist: the single-request
// hide bit, and an open mission selection, which it is told about with a 1.
uint32_t CreatePartyWindow(uint32_t frame) {
    const uint32_t party = CreatePanel(frame, GMVIEW_PANEL_PARTY_WINDOW, PARTY_STYLES,
                                       CONTROL_PARTY_MAIN, nullptr, u"Party");
    if (!party)
        return 0;
    if (s_view.hideMasks[CONTROL_PARTY_MAIN] & (1u << SHOW_TYPE_SINGLE))
        FrameShow(party, false);
    if (FrameGetChild(frame, GMVIEW_CHILD_SELECT_MISSION))
        FrameSendMsg(party, MSG_PARTY_SELECT_MISSION, reinterpret_cast<void*>(uintptr_t(1)),
                     nullptr);
    // The form comes first as a fallback and the stored position overrides it. The height is then
    // set to 0, so a stored height is not kept.
    FrameApplyForm(frame, u"GmView-Party");
    PrefWindow pref = {};
    Svc().PrefGetWindow(PREF_WINDOW_PARTY, &pref);
    FramePosition pos = {};
    PrefGetWindowPosition(&pref, &pos);
    FrameSetPosition(party, &pos);
    FrameSetHeight(party, 0);
    return party;
}

} // namespace

void GmViewPanelsInstall(const GmViewPanelProcs* procs) {
    s_panels.Install(procs);
}
const GmViewPanelProcs& GmViewPanels() {
    return s_panels.Get();
}
void GmViewSvcInstall(const GmViewSvcProcs* procs) {
    s_svc.Install(procs);
}
const GmViewSvcProcs& GmViewSvc() {
    return s_svc.Get();
}

uint32_t GmViewGetFlags() {
    return s_view.flags;
}
// Clears before it sets, so a bit named in both arguments ends up set. Flags 6 with set 1 and
// clear 2 become 5.
void GmViewChangeFlags(uint32_t set, uint32_t clear) {
    s_view.flags = (s_view.flags & ~clear) | set;
}
void GmViewSetMousePosition(Coord2f position) {
    s_view.mouse = position;
}
uint32_t GmViewGetLastTradeMs() {
    return s_view.lastTradeMs;
}
void GmViewNoteTradeEnded() {
    s_view.lastTradeMs = Svc().ClockMs();
}
// Each call adds 1 and OnUpdate takes time off in between. With 0.1 elapsed between calls the
// value after each is 1, 1.9, 2.8, 3.7, 4.6 and 5.5, so the sixth returns true and starts over at
// 0. Calls 1.0 or more apart never get beyond 1.
bool GmViewNoteInteraction() {
    // Five interactions in quick succession earn the hint; slow ones decay away first.
    s_view.interaction += 1;
    if (s_view.interaction < 5)
        return false;
    s_view.interaction = 0;
    return true;
}
void GmViewClearInteractions() {
    s_view.interaction = 0;
}
uint32_t GmViewGetNpcDialogAgent() {
    return s_view.npcDialogAgent;
}
void GmViewSetNpcDialogAgent(uint32_t agent) {
    s_view.npcDialogAgent = agent;
}
uint8_t GmViewGetHideMask(uint32_t controlCode) {
    ASSERT(controlCode < CONTROL_DIRECTLY_MAPPED_TERM);
    return s_view.hideMasks[controlCode];
}

// Refills s_view and brings camera, walking, agent views and icons to the start of a new map.
// OnCreate sets its own flags after this call, because the first assignment here wipes them all.
void GmViewResetState() {
    const GmViewSvcProcs& svc = Svc();
    GmViewState& v = s_view;
    v.flags = 0;
    v.npcDialogAgent = 0;
    v.partyFrameCount = 0;
    v.interaction = 0;
    v.hoverViewType = 0;
    v.hoverEnemy = false;
    v.drawCount = 0;
    v.clearColor = CLEAR_COLOR_BLACK;
    s_drawList.Clear();
    v.mouse = {0, 0};
    v.eye = v.target = {0, 0, 0};
    v.fov = 0;
    // Pretends that a trade ended 7500 ms ago, so the time since the last trade does not start at
    // zero. With the clock at 1000 the stored value wraps to 4294960796, and an unsigned
    // subtraction from the clock still yields 7500.
    v.lastTradeMs = TimeGetClockMs() - TRADE_TIME_BACK_MS;
    // Has to precede the highlight, the outpost camera mode and the map-models flag, which all
    // read the mission; the observer mark on the next line is needed just as early.
    svc.GetMission(&v.mission);
    v.observing = svc.IsObserver() != 0;
    svc.AvSelectSetOverlayA(svc.PrefGetFlag(PREF_FLAG_OVERLAY_A));
    svc.AvSelectSetOverlayB(svc.PrefGetFlag(PREF_FLAG_OVERLAY_B));
    svc.AvSetDebugAgent(svc.PrefGetFlag(PREF_FLAG_DEBUG_AGENT));
    GmViewApplyViewHighlight();
    if (!svc.IsUiShown())
        svc.AvSuspendViews();
    memset(v.hideMasks, 0, sizeof(v.hideMasks));
    svc.UiIconCreateSkillOverlays();
    svc.AgentTextInit();
    svc.GmCamSetAgent(svc.ControlledAgent());
    svc.GmCamReset();
    const bool autoCamera = svc.PrefGetFlag(PREF_FLAG_OBSERVE_AUTO) != 0;
    svc.GmCamSetMode(GMCAM_MODE_OBSERVE, v.observing);
    // The automatic camera comes on top of the observe mode and never without it: a player's
    // preference for it has no effect while playing.
    svc.GmCamSetMode(GMCAM_MODE_OBSERVE_AUTO, v.observing && autoCamera);
    svc.GmCamSetMode(GMCAM_MODE_OUTPOST, InOutpost());
    if (v.observing && !autoCamera)
        svc.CharCliSendObserveFlag(0);
    svc.GmCamSetPref22(svc.PrefGetFlag(PREF_FLAG_CAMERA_22) != 0);
    svc.SkillListRefresh();
    svc.GmWalkReset();
    svc.GmWalkSetDoubleTap(svc.PrefGetFlag(PREF_FLAG_WALK_DOUBLE_TAP));
    // These two flags hold the opposite of their preferences: the bit is set while the preference
    // is off.
    if (!svc.PrefGetFlag(PREF_FLAG_23))
        v.flags |= GMVIEW_FLAG_PREF23_OFF;
    if (!svc.PrefGetFlag(PREF_FLAG_21))
        v.flags |= GMVIEW_FLAG_PREF21_OFF;
    if (InGameMap() && (v.mission.flags & MISSION_FLAG_MAP_MODELS))
        v.flags |= GMVIEW_FLAG_MAP_MODELS;
}

// Also opens the auxiliary bag's dialog. That step hangs on the clock's row, which occurs once in
// the table, so the dialog is asked for once; it needs an outpost and a bag in the player's
// inventory.
void GmViewCreateHud(uint32_t frame) {
    for (const HudEntry& e : s_hud) {
        if (HudWanted(e))
            CreateHudEntry(frame, e);
        // Items handed over while the player was away wait in the outpost.
        if (e.panel == GMVIEW_PANEL_CLOCK && InOutpost() && Svc().HasAuxiliaryBag())
            GmViewShowDialog(frame, DLG_INV_AUXILIARY, true, nullptr);
    }
    GmViewRestoreStartMenuIcons(frame);
}

// May be called again at any time: icons that already exist are left as they are, missing ones are
// made and unwanted ones destroyed.
void GmViewRestoreStartMenuIcons(uint32_t frame) {
    // Start-menu icons, last item first, for the items this mode allows and whose icon the
    // player has pinned, where the player left them; an item this mode no longer allows loses
    // its icon.
    for (uint32_t item = START_MENU_ITEMS; item-- > 0;) {
        const uint32_t code = GMVIEW_CHILD_START_MENU_FIRST + item;
        // Both conditions are needed: the mode must offer the item and the player must have placed
        // its icon.
        const bool wanted =
            Svc().GmStartMenuIsItemAvailable(item) && Svc().GmStartMenuIsIconPlaced(item);
        if (!wanted)
            GmViewDestroyChild(frame, code);
        if (!wanted || FrameGetChild(frame, code))
            continue;
        const uint32_t icon = CreatePanel(frame, GMVIEW_PANEL_START_MENU_ICON, 0, code,
                                          reinterpret_cast<void*>(uintptr_t(item)), nullptr);
        PrefWindow window = {};
        Svc().PrefGetWindow(GmStartMenuGetItemWindowPref(item), &window);
        if (icon)
            GmStartMenuSetIconPosition(icon, window);
    }
}

// Hands out pointers to static tables, so the caller neither frees them nor has to copy them.
// Which set it gets depends on the observer mark read at creation, and the indices of the two sets
// are not interchangeable.
void GmViewGetCustomization(uint32_t frame, GmViewCustomization* out) {
    out->frame = frame;
    out->firstFreeCode = GMVIEW_CHILD_CUSTOMIZE_FIRST;
    if (s_view.observing) {
        out->codeCount = uint32_t(std::size(s_observeCodes));
        out->codes = s_observeCodes;
        out->alwaysShown = s_observeAlways;
        out->prefs = s_observePrefs;
    } else {
        out->codeCount = uint32_t(std::size(s_playCodes));
        out->codes = s_playCodes;
        out->alwaysShown = s_playAlways;
        out->prefs = s_playPrefs;
    }
}

// Index 1 while playing shows the path: code 12, the chat, with preference 4 and no always-shown
// mark, so it is visible only if that preference carries PREF_WINDOW_VISIBLE. A panel that was not
// made on this map is skipped.
void GmViewApplyCustomization(uint32_t frame, uint32_t customizeIndex) {
    GmViewCustomization create;
    GmViewGetCustomization(frame, &create);
    ASSERT(customizeIndex < create.codeCount);
    const uint32_t code = create.codes[customizeIndex];
    const uint32_t panel = FrameGetChild(frame, code);
    if (!panel)
        return;
    PrefWindow pref = {};
    Svc().PrefGetWindow(create.prefs[customizeIndex], &pref);
    // The same conversion as every other window placed from its preference, so a panel the
    // player moved comes back where the customisation stored it.
    FramePosition pos = {};
    PrefGetWindowPosition(&pref, &pos);
    FrameSetPosition(panel, &pos);
    const bool shown = create.alwaysShown[customizeIndex] || (pref.flags & PREF_WINDOW_VISIBLE);
    GmViewSetControlHidden(frame, code, shown, SHOW_TYPE_CUSTOMIZE);
}

// The last bool means shown, in spite of the name: true removes this reason for hiding, false adds
// it. A panel hidden for a single request and for a cinematic stays hidden when the cinematic
// ends, because its mask still holds the other bit. The mask is an 8-bit value, so there is room
// for at most eight show types.
void GmViewSetControlHidden(uint32_t frame, uint32_t controlCode, bool shown, uint32_t showType) {
    ASSERT(controlCode < CONTROL_DIRECTLY_MAPPED_TERM);
    ASSERT(showType < SHOW_TYPES);
    uint8_t& mask = s_view.hideMasks[controlCode];
    if (shown)
        mask = uint8_t(mask & ~(1u << showType));
    else
        mask = uint8_t(mask | (1u << showType));
    // The mask is recorded above even when the child does not exist, so whoever creates it later
    // can consult GmViewGetHideMask.
    if (const uint32_t child = FrameGetChild(frame, controlCode))
        FrameShow(child, mask == 0);
}

// Applies one reason to a whole range of codes, both ends included: 10 to 133 for a cinematic, 11
// to 131 for the world map. Any other type is rejected, since it has no range.
void GmViewSetControlsHidden(uint32_t frame, uint32_t showType, bool shown) {
    uint32_t first = 0, last = 0;
    switch (showType) {
    case SHOW_TYPE_CINEMATIC:
        first = 10, last = 133;
        break;
    case SHOW_TYPE_WORLD_MAP:
        first = 11, last = 131;
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable '\"\"'");
        return;
    }
    for (uint32_t code = first; code <= last; ++code)
        GmViewSetControlHidden(frame, code, shown, showType);
    // Spawned party frames have no mask of their own here, so they follow the party window's mask
    // as it stands after the loop.
    if (s_view.observing)
        ShowPartyFrames(frame, s_view.hideMasks[CONTROL_PARTY_MAIN] == 0);
}

bool GmViewDestroyChild(uint32_t frame, uint32_t code) {
    const uint32_t child = FrameGetChild(frame, code);
    if (!child)
        return false;
    FrameDestroy(child);
    return true;
}

void GmViewDestroyChildren(uint32_t frame, uint32_t code) {
    // Several children may share a code, so it repeats until none is found. It ends because a
    // destroyed frame no longer turns up under its code.
    while (GmViewDestroyChild(frame, code)) {
    }
}

// Maps an id into a block of 0x01000000 codes, so different kinds of children cannot collide. A
// block starting at 0x20000000 turns id 0x12 into 0x20000012, while id 0x1000000 would land in the
// next block and asserts. The lower comparison catches a sum that wrapped.
uint32_t GmViewChildCode(uint32_t rangeBegin, uint32_t id) {
    const uint32_t code = rangeBegin + id;
    ASSERT(code >= rangeBegin && code < rangeBegin + 0x01000000);
    return code;
}

void GmViewGetScreenSize(float out[2]) {
    out[0] = s_view.screenSize[0];
    out[1] = s_view.screenSize[1];
}

// Sets view and perspective, then verifies them by converting the eight corners of the view volume
// back to world space. If one lies outside the limits the values are logged and the view goes back
// to identity, so later drawing does not work with a broken camera. The field of view must not be
// 0.
void GmViewSetProjection(uint32_t frame, const Coord3f& eye, const Coord3f& target, float fov) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, UP);
    ASSERT(fov != 0.0f);
    // A cinematic, or the parameter flag, selects mode 0 for the perspective call; otherwise it is
    // 2.
    const bool fixedAspect =
        Svc().CinematicIsPlaying() || Svc().ParamGetFlag(PARAM_FLAG_ASPECT) != 0;
    FrameSetPerspective(frame, fov, FAR_DISTANCE, fixedAspect ? 0 : 2);
    Coord3f corners[8];
    Coord3f lo = {0, 0, 0}, hi = {0, 0, 0};
    bool bad = false;
    for (unsigned i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of the index choose x, y and depth. Index 5, binary 101, gives x = 1, y
        // = -1 and true for the depth argument. The logged points follow the same numbering.
        corners[i] = GrTransformScreenToWorld((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f,
                                              (i & 4) != 0);
        const Coord3f& c = corners[i];
        if (i == 0)
            lo = hi = c;
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        bad = bad || Outside(c.x) || Outside(c.y) || Outside(c.z);
    }
    if (bad || Outside(lo.x) || Outside(hi.x) || Outside(lo.y) || Outside(hi.y) ||
        Outside(lo.z) || Outside(hi.z)) {
        LogFrustum(eye, target, fov, corners);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
    }
}

// Reads the two cached flags, not the preferences, so a changed preference must be put into
// s_view.flags first. With both set on a game map while playing, 0x2008 and 0xa000693 combine to
// 0xa00269b; with neither the value is 0.
void GmViewApplyHighlight() {
    uint32_t value = 0;
    const bool gameMap = InGameMap();
    if (s_view.flags & GMVIEW_FLAG_HIGHLIGHT_B)
        value = gameMap ? 0x2008 : 0x2000001;
    if (s_view.flags & GMVIEW_FLAG_HIGHLIGHT_A) {
        if (!gameMap)
            value |= 0x6a0;
        else
            value |= s_view.observing ? 0x8000693 : 0xa000693;
    }
    Svc().AvSetHighlightMode2(value);
}

// Unlike GmViewApplyHighlight this reads its preference itself. The wider mode needs a game map
// and the mission's permission as well; in all other cases 0x404 applies.
void GmViewApplyViewHighlight() {
    const GmViewSvcProcs& svc = Svc();
    uint32_t mode = 0x404;
    if (svc.PrefGetFlag(PREF_FLAG_VIEW_HIGHLIGHT) && InGameMap() &&
        (s_view.mission.flags & MISSION_FLAG_VIEW_HIGHLIGHT))
        mode = s_view.observing ? 0x800249f : 0xa00249f;
    svc.AvSetHighlightMode(mode);
}

// Moves the map through opening, shown and closing, with the state kept as the frame's user data.
// Opening an existing map does nothing unless it is closing, in which case the same frame is faded
// in again. Closing leaves the frame alive in the closing state.
void GmViewShowWorldMap(uint32_t frame, bool shown) {
    uint32_t map = FrameGetChild(frame, GMVIEW_CHILD_WORLD_MAP);
    if (shown) {
        if (map && FrameGetUserData(map) != GMVIEW_WORLD_MAP_CLOSING)
            return;
        if (!map) {
            // The map shows the world of the mission the player stands in.
            const ConstMissionClientData* home = ConstMissionGet(s_view.mission.homeMissionId);
            // Passed by address, so the new frame must take the value during its creation. Without
            // data for the home mission it is WORLDS.
            uint32_t world = home ? home->world : WORLDS;
            map = CreatePanel(frame, GMVIEW_PANEL_WORLD_MAP, WORLD_MAP_STYLES,
                              GMVIEW_CHILD_WORLD_MAP, &world, nullptr);
            if (!map)
                return;
            FrameSetOpacity(map, 0);
        }
        FrameSetUserData(map, GMVIEW_WORLD_MAP_OPENING);
        FrameFadeOpacity(map, 0.0f, 1.0f, MAP_FADE_SECONDS, 0);
        // Runs exactly as long as the fade, so OnTimer marks the map as shown when it is fully
        // opaque.
        FrameSetTimer(frame, GMVIEW_TIMER_WORLD_MAP, MAP_FADE_SECONDS);
        FrameSendMsg(map, MSG_SET_SHOWN, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
        return;
    }
    if (!map)
        return;
    const uintptr_t state = FrameGetUserData(map);
    // The controls are hidden only when the timer fires. Closing during the fade-in therefore has
    // just the timer to stop, while closing a shown map must bring the controls back.
    if (state == GMVIEW_WORLD_MAP_OPENING) {
        FrameKillTimer(frame, GMVIEW_TIMER_WORLD_MAP);
    } else if (state == GMVIEW_WORLD_MAP_SHOWN) {
        s_view.flags &= ~GMVIEW_FLAG_WORLD_MAP_SHOWN;
        GmViewSetControlsHidden(frame, SHOW_TYPE_WORLD_MAP, true);
    }
    FrameSendMsg(map, MSG_SET_SHOWN, nullptr, nullptr);
    FrameSetUserData(map, GMVIEW_WORLD_MAP_CLOSING);
    FrameFadeOpacity(map, 1.0f, 0.0f, MAP_FADE_SECONDS, 0);
}

void GmViewToggleWorldMap(uint32_t frame) {
    const uint32_t map = FrameGetChild(frame, GMVIEW_CHILD_WORLD_MAP);
    if (!map) {
        GmViewShowWorldMap(frame, true);
        return;
    }
    switch (FrameGetUserData(map)) {
    case GMVIEW_WORLD_MAP_OPENING:
    case GMVIEW_WORLD_MAP_SHOWN:
        GmViewShowWorldMap(frame, false);
        break;
    case GMVIEW_WORLD_MAP_CLOSING:
        GmViewShowWorldMap(frame, true);
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'FrameGetUserData(worldMapFrameId)'");
        break;
    }
}

// Hiding destroys the window, and showing creates it anew at the stored position. A request to
// show it without a party is ignored; one for an existing window only activates it.
void GmViewShowPartyWindow(uint32_t frame, bool shown) {
    const uint32_t party = FrameGetChild(frame, CONTROL_PARTY_MAIN);
    if (!shown) {
        if (party)
            FrameDestroy(party);
        return;
    }
    if (!Svc().HasParty(s_view.observing))
        return;
    if (party)
        FrameActivate(party);
    else
        CreatePartyWindow(frame);
}

// Can be called repeatedly for a player: the old marker goes first and a new one is made only if
// the conditions still hold, so the call also removes a marker that has become stale.
void GmViewAddPartyMarker(uint32_t frame, uint32_t playerId) {
    if (!MarkersAllowed())
        return;
    const GmViewSvcProcs& svc = Svc();
    const uint32_t agent = svc.PlayerGetAgent(playerId);
    // An agent id from the server may be any value: one outside the range makes no code.
    if (agent >= 0x1000000) {
        LogMsg(LOG_ERROR, "Game screen: agent %u of player %u is out of range; no party marker",
               agent, playerId);
        return;
    }
    const uint32_t code = GmViewChildCode(GMVIEW_RANGE_PARTY_MARKER, agent);
    GmViewDestroyChildren(frame, code);
    uint32_t owner = 0, value = 0;
    if (!svc.PlayerGetLink(playerId, &owner, &value))
        return;
    // The marker goes on the owner of the linked record, not on other players linked to it, and
    // never on the player's own agent. The agent must also have a view to attach to.
    if (!svc.AvAgentHasView(agent) || owner != playerId ||
        playerId == GmApi().MissionCliGetPlayerId())
        return;
    GmViewPartyMarker marker = {playerId, value,
                                value == MARKER_LINKED_VALUE ? MARKER_COLOR_LINKED
                                                             : MARKER_COLOR_OTHER};
    CreatePanel(frame, GMVIEW_PANEL_PARTY_MARKER, MARKER_STYLES, code, &marker, nullptr, -7);
}

// A player on a game map opens and closes the window; on other maps an existing window is merely
// activated. An observer's window is not destroyed but hidden through the single-request bit,
// together with the spawned frames.
void GmViewTogglePartyWindow(uint32_t frame) {
    const uint32_t party = FrameGetChild(frame, CONTROL_PARTY_MAIN);
    if (!s_view.observing) {
        if (InGameMap())
            GmViewShowPartyWindow(frame, !party);
        else if (party)
            FrameActivate(party);
        return;
    }
    // This is the state to change to: a set bit means hidden now, so the result is true and the
    // window will be shown.
    const bool shown = (s_view.hideMasks[CONTROL_PARTY_MAIN] & (1u << SHOW_TYPE_SINGLE)) != 0;
    GmViewSetControlHidden(frame, CONTROL_PARTY_MAIN, shown, SHOW_TYPE_SINGLE);
    Svc().PrefSetFlag(PREF_FLAG_PARTY_SHOWN, shown);
    ShowPartyFrames(frame, shown);
    if (shown && !party)
        GmViewShowPartyWindow(frame, true);
}

namespace {

constexpr uint32_t PARTY_NOTIFY_CLOSED = 6;
constexpr uint32_t PARTY_NOTIFY_SPAWN = 7;
constexpr uint32_t PARTY_NOTIFY_SELECT_MISSION = 8;

// An observer asks for another party frame with the party button's menu: one per team at most,
// placed with its bottom centre on the button's centre, and opened on the party that was
// selected (the observer picks another with its own buttons).
void SpawnPartyFrame(uint32_t frame, const FrameNotify& n) {
    // The limit counts frames made by earlier calls; with two teams the third request is ignored.
    // The counter rises only after a successful creation and falls in GmViewPartyNotify when a
    // frame closes.
    const auto* menu = static_cast<const PtObserveMenuRect*>(n.param1);
    if (!menu || s_view.partyFrameCount >= Svc().MissionCliGetTeamCount())
        return;
    const uint32_t spawned = CreatePanel(frame, GMVIEW_PANEL_PARTY_WINDOW, PARTY_STYLES,
                                         CONTROL_PARTY_SPAWNED, nullptr, nullptr);
    if (!spawned)
        return;
    ++s_view.partyFrameCount;
    FrameSendMsg(spawned, PARTY_WINDOW_MSG_SELECT_PARTY,
                 reinterpret_cast<void*>(uintptr_t(menu->party)), nullptr);
    // The rectangle is in the switch's coordinates; without the switch, in the window's.
    uint32_t from = n.frameId;
    if (const uint32_t observe = FrameGetChild(n.frameId, PARTY_WINDOW_CHILD_OBSERVE))
        if (const uint32_t sw = FrameGetChild(observe, OBSERVE_CHILD_SWITCH))
            from = sw;
    const Coord2f centre = FrameConvertPoint(
        from, Coord2f{(menu->x0 + menu->x1) * 0.5f, (menu->y0 + menu->y1) * 0.5f}, frame);
    const Coord2f size = FrameMeasure(spawned, Coord2f{0, 0});
    // Half the width is taken off x: a centre of (500, 300) and a frame 200 wide give the position
    // (400, 300).
    FrameSetRect(spawned, Coord2f{centre.x - size.x * 0.5f, centre.y}, size);
}

// Whether a party window or party frame other than `closing` is still shown.
bool PartyStillShown(uint32_t frame, uint32_t closing) {
    for (uint32_t child = FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0); child;
         child = FrameGetRelative(frame, FRAME_REL_NEXT_CHILD, child)) {
        const uint32_t code = FrameGetCode(child);
        if (child != closing && (code == CONTROL_PARTY_MAIN || code == CONTROL_PARTY_SPAWNED) &&
            FrameIsShown(child))
            return true;
    }
    return false;
}

} // namespace

// Handles three notices. A mission choice is taken from the party window in either mode, while
// spawning and closing matter only to an observer.
void GmViewPartyNotify(uint32_t frame, const FrameNotify& n) {
    if (n.notifyId == PARTY_NOTIFY_SELECT_MISSION) {
        // Only the party window itself chooses missions.
        if (n.code == CONTROL_PARTY_MAIN) {
            auto* info = static_cast<UiMsgPartyInfo*>(n.param1);
            GmViewShowDialog(frame, DLG_SELECT_MISSION, true, info);
        }
        return;
    }
    if (n.notifyId == PARTY_NOTIFY_SPAWN) {
        if (s_view.observing && n.code == CONTROL_PARTY_MAIN)
            SpawnPartyFrame(frame, n);
        return;
    }
    if (n.notifyId != PARTY_NOTIFY_CLOSED || !s_view.observing)
        return;
    if (n.code == CONTROL_PARTY_SPAWNED) {
        // The test keeps the unsigned counter from wrapping below 0 to its largest value, which
        // would block every later spawn.
        if (s_view.partyFrameCount)
            --s_view.partyFrameCount;
    } else {
        GmViewSetControlHidden(frame, CONTROL_PARTY_MAIN, false, SHOW_TYPE_SINGLE);
    }
    // The stored preference is cleared only when the last party window or frame goes; closing one
    // of several leaves it alone.
    if (!PartyStillShown(frame, n.frameId))
        Svc().PrefSetFlag(PREF_FLAG_PARTY_SHOWN, 0);
}

// Returns 0 for any message. Handlers that need a payload are skipped when it is null; creation
// takes a null one as a connect word of 0.
int GmViewProc(const FrameMsgHdr* hdr, void* param1, void*) {
    const uint32_t frame = hdr->frameId;
    // Done before any handler runs, so picking and point conversion in them use this screen's own
    // camera.
    if (frame && FrameIsValid(frame))
        ApplyStoredProjection(frame);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        *static_cast<FrameBaseQuery*>(param1)->styles |= FRAME_STYLE_CLIP_CHILDREN;
        break;
    case FRAME_MSG_CREATE:
        // The Game frame passes its mission-connect word itself as the create parameter.
        OnCreate(frame, param1 ? reinterpret_cast<uintptr_t>(*static_cast<void**>(param1)) : 0);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy();
        break;
    case FRAME_MSG_RENDER_TICK:
        if (param1)
            OnRenderTick(frame, *static_cast<const FrameMsgRenderTick*>(param1));
        break;
    case FRAME_MSG_UPDATE:
        if (param1)
            OnUpdate(*static_cast<const FrameMsgUpdate*>(param1));
        break;
    case FRAME_MSG_DRAW_BEGIN:
        if (param1)
            OnDraw(frame, *static_cast<const float*>(param1));
        break;
    case FRAME_MSG_RENDER:
        // The scene is left out while a cinematic hides the interface and while the world map is
        // open and not itself hidden. If the map's mask holds any reason to hide it, the scene is
        // drawn, as nothing covers it.
        if (!(s_view.flags & GMVIEW_FLAG_UI_HIDDEN_CINEMATIC) &&
            !((s_view.flags & GMVIEW_FLAG_WORLD_MAP_SHOWN) &&
              s_view.hideMasks[GMVIEW_CHILD_WORLD_MAP] == 0))
            Svc().PostProcApply(s_drawList, (s_view.flags & GMVIEW_FLAG_MAP_STATE) != 0,
                                s_view.clearColor);
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (param1)
            OnLayout(frame, static_cast<const FrameMsgRectChanged*>(param1)->clientSize);
        break;
    case FRAME_MSG_TIMER:
        if (param1)
            OnTimer(frame, static_cast<const FrameMsgTimer*>(param1)->code);
        break;
    case FRAME_MSG_KEY_DOWN:
        if (param1)
            GmViewKeyDown(frame, *static_cast<const FrameMsgKey*>(param1));
        break;
    case FRAME_MSG_KEY_UP:
        if (param1)
            GmViewKeyUp(frame, *static_cast<const FrameMsgKey*>(param1));
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (param1)
            GmViewMouseDown(frame, *static_cast<const FrameMsgMouse*>(param1));
        break;
    case FRAME_MSG_MOUSE_UP:
        if (param1)
            GmViewMouseUp(frame, *static_cast<const FrameMsgMouse*>(param1));
        break;
    case FRAME_MSG_MOUSE_MOVE:
        if (param1)
            GmViewMouseMove(*static_cast<const FrameMsgMouse*>(param1));
        break;
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
        if (param1)
            GmViewMouseMoveRelative(*static_cast<const FrameMsgMouse*>(param1));
        break;
    case FRAME_MSG_MOUSE_WHEEL:
        if (param1)
            GmViewMouseWheel(*static_cast<const FrameMsgMouse*>(param1));
        break;
    case FRAME_MSG_DRAG_OVER:
        if (param1)
            GmViewDragOver(*static_cast<const FrameMsgDrag*>(param1));
        break;
    case FRAME_MSG_DROP:
        if (param1)
            GmViewDrop(frame, *static_cast<const FrameMsgDrag*>(param1));
        break;
    case FRAME_MSG_NOTIFY:
        if (param1)
            GmViewNotify(frame, *static_cast<const FrameNotify*>(param1));
        break;
    case FRAME_MSG_KEY_REMAP:
        GmViewRefreshDialogLabels(frame);
        break;
    case FRAME_MSG_ANALOG:
        // Word 0 is not used; words 1 and 2 steer walking, words 3 and 4 turn the camera.
        if (const auto* words = static_cast<const float*>(param1)) {
            Svc().GmWalkSetAnalog(words[1], words[2]);
            Svc().GmCamSetAnalog(words[3], words[4]);
        }
        break;
    default:
        // Numbers from 0x10000000 upwards are interface messages and go to GmViewReact; lower ones
        // without a case above are dropped.
        if (hdr->msgId >= UI_MSG_FIRST)
            GmViewReact(frame, hdr->msgId, param1);
        break;
    }
    return 0;
}
