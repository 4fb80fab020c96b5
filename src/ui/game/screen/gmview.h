// The game screen: the frame through which the player sees the world once a map is entered.
// It is child 6 of the Game frame, made again at every map change, and owns every panel of the
// heads-up display and every floating window as a child found by its code. Groups of children
// are hidden by show type: a child is shown exactly when no show type hides it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "game/mission/mscliapi.h"

#include <cstdint>

struct PrefWindow;
struct CharCliActiveHero;

// Child codes of the game screen.
enum : uint32_t {
    GMVIEW_CHILD_MATCH_TEAMS = 0,
    GMVIEW_CHILD_CINEMATIC = 1,
    GMVIEW_CHILD_ERROR_TEXT = 4,
    GMVIEW_CHILD_PERF = 7,
    GMVIEW_CHILD_BUNDLE = 11,
    GMVIEW_CHILD_COMPASS = 13,
    GMVIEW_CHILD_FLOATING_FIRST = 18, // floating window n has code 18 + n
    GMVIEW_CHILD_SELECT_MISSION = 60,
    CONTROL_PARTY_MAIN = 89,
    GMVIEW_CHILD_DISTRICT = 76,
    GMVIEW_CHILD_HINT = 95, // the "Hint" queue
    GMVIEW_CHILD_SCORE = 100,
    GMVIEW_CHILD_SKILL_BAR = 101,
    GMVIEW_CHILD_TRADE_BUTTON = 112,
    GMVIEW_CHILD_WEAPON_BAR = 113,
    GMVIEW_CHILD_START_MENU_FIRST = 114, // start-menu item n has code 114 + n
    GMVIEW_CHILD_WORLD_MAP = 133,
    CONTROL_DIRECTLY_MAPPED_TERM = 134,
    CONTROL_PARTY_SPAWNED = 134,
    GMVIEW_CHILD_CUSTOMIZE_FIRST = 135,
    // Ranges of codes built from an id below 0x1000000.
    GMVIEW_RANGE_AGENT_TEXT = 0x1000000,
    GMVIEW_RANGE_MONOLOGUE = 0x2000000,
    GMVIEW_RANGE_AGENT_FRAME = 0x3000000,
    GMVIEW_RANGE_PARTY_MARKER = 0x4000000,
};

enum : uint32_t {
    SHOW_TYPE_SINGLE = 0,
    SHOW_TYPE_CINEMATIC = 1,
    SHOW_TYPE_WORLD_MAP = 2,
    SHOW_TYPE_CUSTOMIZE = 3,
    SHOW_TYPES = 4,
};

// Flags word of the game screen.
enum : uint32_t {
    GMVIEW_FLAG_MOUSE_MOVED = 0x1,
    GMVIEW_FLAG_HOVER_HELD = 0x2,
    GMVIEW_FLAG_ACTION_TEXTS = 0x4,
    GMVIEW_FLAG_EXAMINE = 0x8,
    GMVIEW_FLAG_TEAMS_SHOWN = 0x10,
    GMVIEW_FLAG_LABEL_AFTER_CINEMATIC = 0x20,
    GMVIEW_FLAG_LABEL_AFTER_GUILD = 0x40,
    GMVIEW_FLAG_PREF21_OFF = 0x80,
    GMVIEW_FLAG_MOUSE_OVER_WORLD = 0x100,
    GMVIEW_FLAG_DRAG_PENDING = 0x200,
    GMVIEW_FLAG_PREF23_OFF = 0x400,
    GMVIEW_FLAG_MAP_MODELS = 0x800,
    GMVIEW_FLAG_MAP_STATE = 0x1000,
    GMVIEW_FLAG_HIGHLIGHT_A = 0x4000,
    GMVIEW_FLAG_HIGHLIGHT_B = 0x8000,
    GMVIEW_FLAG_KEY_208 = 0x10000,
    GMVIEW_FLAG_CONCISE_TOGGLE = 0x20000,
    GMVIEW_FLAG_UI_HIDDEN_CINEMATIC = 0x40000,
    GMVIEW_FLAG_WORLD_MAP_SHOWN = 0x80000,
};

// The world map's user data.
enum : uintptr_t {
    GMVIEW_WORLD_MAP_OPENING = 0, // fading in, timer 1 running
    GMVIEW_WORLD_MAP_CLOSING = 1, // fading out, or closed (transparent)
    GMVIEW_WORLD_MAP_SHOWN = 2,
};

// Game-screen timers.
enum : uint32_t {
    GMVIEW_TIMER_ERROR_FADE = 0,
    GMVIEW_TIMER_WORLD_MAP = 1,
};

// The heads-up panels and the other children the game screen makes, each made by the
// procedure of its owner; a missing procedure makes nothing (logged once).
enum GmViewPanel : unsigned {
    GMVIEW_PANEL_OBSERVE_AUTO,
    GMVIEW_PANEL_OBSERVED_PARTIES,
    GMVIEW_PANEL_FRAME_QUEUE,
    GMVIEW_PANEL_BUNDLE,
    GMVIEW_PANEL_COMPASS,
    GMVIEW_PANEL_EFFECT_MONITOR,
    GMVIEW_PANEL_LEVEL_PROGRESS,
    GMVIEW_PANEL_MISSION_PROGRESS,
    GMVIEW_PANEL_SKILL_BAR,
    GMVIEW_PANEL_SKILL_WARMUP,
    GMVIEW_PANEL_STAT_BAR,
    GMVIEW_PANEL_GAME_BUTTON,
    GMVIEW_PANEL_WEAPON_BAR,
    GMVIEW_PANEL_CHAT,
    GMVIEW_PANEL_DAMAGE_MONITOR,
    GMVIEW_PANEL_DISTRICT,
    GMVIEW_PANEL_DOWNLOAD_STATUS,
    GMVIEW_PANEL_CLOCK,
    GMVIEW_PANEL_MISSION_STATUS,
    GMVIEW_PANEL_PERF,
    GMVIEW_PANEL_SKILL_MONITOR,
    GMVIEW_PANEL_START_MENU_BAR,
    GMVIEW_PANEL_TARGET,
    GMVIEW_PANEL_START_MENU_ICON,
    GMVIEW_PANEL_CINEMATIC,
    GMVIEW_PANEL_WORLD_MAP,
    GMVIEW_PANEL_PARTY_WINDOW,
    GMVIEW_PANEL_PARTY_MARKER,
    GMVIEW_PANEL_BLURB_ITEM,
    GMVIEW_PANELS
};
// The panels' own procedures, by index; a missing one creates nothing (logged once).
// Only tests install their own. The default, `s_panelsNull` in `gmview.cpp`, holds the panels that
// are built.
struct GmViewPanelProcs {
    FrameProc procs[GMVIEW_PANELS];
};
// Null puts the null record back.
void GmViewPanelsInstall(const GmViewPanelProcs* procs);
const GmViewPanelProcs& GmViewPanels();

// What the game screen knows of the map it shows.
struct GmViewMission {
    uint32_t missionId;
    uint32_t mapKind; // MISSION_MAP_
    uint32_t world;
    uint32_t type;
    uint32_t flags;
    uint32_t guildWord; // the mission record's eleventh word
    int32_t district;   // 0 = none
    int32_t territory;
    int32_t language;
    uint32_t homeMissionId;
};

// The services the game screen calls. The defaults call those that are built; every other
// entry fails as its owner's failure path does (nothing done, no agent, no item) and logs once.
// Only tests install their own. The default, `s_svcDefaults` in `gmview.cpp`, calls the real
// services.
struct GmViewSvcProcs {
    void (*GetMission)(GmViewMission* out);
    uint32_t (*IsObserver)();
    uint32_t (*PrefGetFlag)(uint32_t pref);
    void (*PrefGetWindow)(uint32_t pref, PrefWindow* window);
    void (*PrefSetFlag)(uint32_t pref, uint32_t value);
    uint32_t (*ParamGetFlag)(uint32_t flag);
    bool (*IsUiShown)();
    bool (*DeviceIsWindowed)();
    bool (*CinematicIsPlaying)();
    bool (*HasParty)(bool observing);
    uint32_t (*ControlledAgent)();
    // Agent views.
    void (*AvSetHighlightMode)(uint32_t mode);
    void (*AvSetHighlightMode2)(uint32_t mode);
    void (*AvSelectSetOverlayA)(uint32_t on);
    void (*AvSelectSetOverlayB)(uint32_t on);
    void (*AvSetDebugAgent)(uint32_t on);
    void (*AvSuspendViews)();
    void (*AvUpdateFrame)(float seconds);
    // The eye and target the views measure from and cull by.
    void (*AvSetCameraRay)(const Coord3f& eye, const Coord3f& target);
    // Camera.
    void (*GmCamSetAgent)(uint32_t agent);
    void (*GmCamReset)();
    void (*GmCamSetMode)(uint32_t mode, bool on);
    void (*GmCamSetPref22)(bool on);
    // False when there is no camera: eye, target and fov are left alone.
    bool (*GmCamUpdate)(float seconds, Coord3f* eye, Coord3f* target, float* fov);
    void (*GmCamSetAnalog)(float x, float y);
    // Keyboard walking.
    void (*GmWalkReset)();
    void (*GmWalkSetDoubleTap)(uint32_t on);
    void (*GmWalkUpdate)(float seconds);
    void (*GmWalkSetAnalog)(float x, float y);
    // Skills, icons, chat and agent texts.
    void (*SkillListRefresh)();
    void (*UiIconCreateSkillOverlays)();
    void (*UiIconShutdown)();
    void (*AgentTextInit)();
    void (*AgentTextShutdown)();
    void (*AgentTextAvoidUpdate)();
    void (*PersonUpdate)(float seconds);
    void (*ChatEditBeginUpdate)();
    void (*ChatEditEndUpdate)();
    void (*CharCliSendObserveFlag)(uint32_t flag);
    bool (*GmStartMenuIsItemAvailable)(uint32_t item);
    // Whether the player has pinned the item's icon (its window preference lacks flag 2).
    bool (*GmStartMenuIsIconPlaced)(uint32_t item);
    uint32_t (*MissionCliEnumTeams)();
    // Per-frame services.
    void (*DownloadUpdate)();
    void (*TextUpdate)(uint32_t elapsedMs);
    void (*TextReleaseBuffers)();
    uint32_t (*GetQueueFlushMs)();
    void (*GcSetQueueFlushMs)(uint32_t ms);
    void (*SndSetListener)(const Coord3f& eye, const Coord3f& target);
    void (*MissionCliAdvanceClock)(float seconds);
    uint32_t (*RandomUnsigned)();
    // The scene pass over the frame's models; the colour clears the screen when colorClear.
    void (*PostProcApply)(const CArray<HANDLE>& scene, bool colorClear, uint32_t clearColor);
    void (*SndPlay)(uint32_t fileId, uint32_t flags);
    // Party markers: the agents matching the criteria, a player's agent and link record, and
    // whether an agent has a view.
    void (*AvEnumAgents)(uint32_t criteria, CArray<uint32_t>* agents);
    bool (*AvAgentHasView)(uint32_t agent);
    uint32_t (*PlayerGetAgent)(uint32_t player);
    bool (*PlayerGetLink)(uint32_t player, uint32_t* owner, uint32_t* value);
    // Drawing the world: the model clock, the map for the camera (it returns the view
    // direction), the model view, the map's light zone (0 the default, 1 the camera light's),
    // the agent overlays (they append their models and tell which are the views'), the active
    // light zone given to models, and the map's render: it draws the reflection with the
    // frame's models when asked, appends the map's models and answers true with the colour
    // when the screen is to be cleared to it. Without a map it appends nothing.
    void (*ModelAdvanceTime)(float seconds);
    void (*MapUpdate)(float seconds, const Coord3f& eye, const Coord3f& target, Coord3f* viewDir);
    void (*ModelViewSet)(const Coord3f& eye, const Coord3f& viewDir);
    void (*SetLightZone)(uint32_t zone);
    void (*DrawOverlays)(float seconds, CArray<HANDLE>* models, unsigned* first, unsigned* count);
    void (*SetActiveLightZone)(uint32_t count, const HANDLE* models);
    bool (*RenderMap)(float seconds, bool withModels, CArray<HANDLE>* models,
                      uint32_t* clearColor);
    // The agent under a point of the frame whose view matches; the point is in the frame's
    // mouse units, -1..1 across the screen (it clips its children).
    uint32_t (*AvFindAgentOfType)(uint32_t frame, Coord2f point, uint32_t criteria);
    void (*AvSetHover)(uint32_t agent);
    uint32_t (*AvGetHover)();
    uint32_t (*AvGetViewType)(uint32_t agent); // 0 for none
    uint32_t (*AvGetAllegiance)(uint32_t agent);
    bool (*IsMouseButtonDown)(uint32_t button);
    // What the screen shows as it opens: the match-teams banner, the map-name label, the
    // guild-alliance notices (a chat channel and a coded text), and the help guide's map.
    void (*GmMatchShow)(uint32_t frame);
    void (*GmMapLabelShow)(uint32_t frame);
    uint32_t (*GuildCliGetAllianceValue)(uint32_t which);
    void (*CommCliDisplayCoded)(uint32_t channel, const char16_t* coded);
    void (*HelpSetMission)(uint32_t mission, uint32_t mapKind);
    // The active heroes (null past the last) and what the creation's notices read of them.
    const CharCliActiveHero* (*HeroEnum)(uint32_t index);
    void (*HeroAttributeNotice)(const CharCliActiveHero* hero);
    uint32_t (*HeroSkillBarSkill)(uint32_t agent, uint32_t slot); // 0: the slot is empty
    uint32_t (*HeroEquippedItem)(uint32_t inventoryId, uint32_t slot); // 0: nothing
    // The text of the first OS key bound to a control key (of the control key itself when
    // none is); coded.
    const char16_t* (*ControlKeyText)(uint32_t controlKey);
    // Names the hero in a notice on the heroes' chat channel.
    void (*HeroNotice)(const CharCliActiveHero* hero, const char16_t* coded);
    // The tutorial hero's notice, when the mission teaches heroes.
    void (*HeroTutorialNotice)(const CharCliActiveHero* hero);
    uint32_t (*ClockMs)(); // the clock that times trades
    // Whether the player's auxiliary bag (bag slot 6) exists: items handed over wait there.
    bool (*HasAuxiliaryBag)();
    // The teams of the observed match: an observer has at most this many party frames.
    uint32_t (*MissionCliGetTeamCount)();
};

// The create record of a party marker.
struct GmViewPartyMarker {
    uint32_t player;
    uint32_t linkValue;
    uint32_t color;
};
// Null puts the defaults back.
void GmViewSvcInstall(const GmViewSvcProcs* procs);
const GmViewSvcProcs& GmViewSvc();

// The customisable panels of one mode.
struct GmViewCustomization {
    uint32_t frame;
    uint32_t codeCount;
    const uint32_t* codes;
    const uint32_t* alwaysShown; // codeCount flags
    const uint32_t* prefs;
    uint32_t firstFreeCode;
};

int GmViewProc(const FrameMsgHdr* hdr, void* param1, void* param2);
void GmViewCreateHud(uint32_t frame);
// Makes the pinned start-menu icons this mode allows and removes those it no longer allows.
void GmViewRestoreStartMenuIcons(uint32_t frame);
void GmViewGetCustomization(uint32_t frame, GmViewCustomization* out);
void GmViewApplyCustomization(uint32_t frame, uint32_t customizeIndex);
void GmViewSetControlHidden(uint32_t frame, uint32_t controlCode, bool shown, uint32_t showType);
void GmViewSetControlsHidden(uint32_t frame, uint32_t showType, bool shown);
bool GmViewDestroyChild(uint32_t frame, uint32_t code);
void GmViewDestroyChildren(uint32_t frame, uint32_t code);
uint32_t GmViewChildCode(uint32_t rangeBegin, uint32_t id);
void GmViewGetScreenSize(float out[2]);
void GmViewSetProjection(uint32_t frame, const Coord3f& eye, const Coord3f& target, float fov);
void GmViewApplyHighlight();
void GmViewApplyViewHighlight();
void GmViewShowWorldMap(uint32_t frame, bool shown);
void GmViewToggleWorldMap(uint32_t frame);
void GmViewShowPartyWindow(uint32_t frame, bool shown);
void GmViewTogglePartyWindow(uint32_t frame);
// What the party window (89) and the observer's party frames (134) tell the screen: the
// select-mission request (8) and, while observing, a close (6).
void GmViewPartyNotify(uint32_t frame, const FrameNotify& n);
void GmViewAddPartyMarker(uint32_t frame, uint32_t playerId);
void GmViewResetState();
// The flags word and the hide mask of a directly mapped code, for the screen's other parts.
uint32_t GmViewGetFlags();
// For the input and message handlers of the screen: the flags they own and the mouse position.
void GmViewChangeFlags(uint32_t set, uint32_t clear);
void GmViewSetMousePosition(Coord2f position);
uint8_t GmViewGetHideMask(uint32_t controlCode);
// The agent whose NPC windows are open.
uint32_t GmViewGetNpcDialogAgent();
// The clock time of the last trade event (before creation: the creation time less 7.5 s).
uint32_t GmViewGetLastTradeMs();
// A trade ended just now: the next single-item drop within the minute is confirmed first.
void GmViewNoteTradeEnded();
// An interaction that may earn the talk hint: the counter grows by one and decays with time;
// true when it reached the count that shows the hint (it starts again from 0).
bool GmViewNoteInteraction();
void GmViewClearInteractions();
void GmViewSetNpcDialogAgent(uint32_t agent);
