/*
 * Runs the Game frame, which moves the interface between log-in, character select, character
 * creation, map loading and the live world. UiGameProc receives broadcasts and child notifications
 * and hands them to handlers, which create and destroy the screens as child frames and find them
 * again by child code. s_game carries what must outlast a single message: phase flags, the last
 * travel request, the connect flags of the open map and a delayed download mode. A travel request
 * goes out through the party client or the mission client, and the loading start, map load and
 * world-ready messages then swap the screens. Services and screen procs are reached through
 * tables.
 */
#include "ui/root/uigame.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "const/const.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msclimanifest.h"
#include "game/party/pycliparty.h"
#include "game/svc/svcgc.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "mapdraw/maprender.h"
#include "net/cli/gcaccount.h"
#include "net/gamelib/gmterritory.h"
#include "os/param/param.h"
#include "pref/pref.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "text/lang/langtable.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/char/uichsummarysend.h"
#include "ui/controls/uictldlg.h"
#include "ui/root/uiapi.h"
#include "ui/root/uicontext.h"
#include "ui/root/uierror.h"
#include "ui/root/uigmapi.h"
#include "ui/root/uilang.h"
#include "ui/root/uiroot.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// FLAG_ values are bits of s_game.flags and CONNECT_WAIT_FOR_FINISH is a bit of
// missionConnectFlags. The numbered NOTIFY_ ids mean something different for each sender, so they
// can be read only together with the child code in OnNotify.
enum : uint32_t {
    FLAG_CREATE_HANDOVER = 0x1,
    FLAG_CREATE_RECORD = 0x2,
    FLAG_LOGOUT_ON_LEAVE = 0x4,
    FLAG_LEAVING = 0x8,
    CONNECT_WAIT_FOR_FINISH = 0x1,
    DOWNLOAD_MODE_PREGAME = 1,
    DOWNLOAD_MODE_CREATE = 2,
    DOWNLOAD_MODE_LOADING = 3,
    DOWNLOAD_MODE_MAP = 4,
    LOADING_MSG_FINISH = 70,
    NOTIFY_OVERLAY_ENDED = 3,
    NOTIFY_6 = 6,
    NOTIFY_7 = 7,
    NOTIFY_8 = 8,
    NOTIFY_9 = 9,
    NOTIFY_10 = 10,
    NOTIFY_11 = 11,
    NOTIFY_12 = 12,
    NOTIFY_13 = 13,
    NOTIFY_14 = 14,
    STYLE_ACCOUNT_FORCED = 0x4000,
    STYLE_ACCOUNT_EDIT_REGION = 0x2000,
    STYLE_ACCOUNT_PAGE_8 = 0x8000,
    STYLE_FILL = 0x80,
    STYLE_STORE = 0x40,
    STYLE_RECONNECT = 0x20,
    MISSION_TRAVEL_549 = 549,
    MISSION_TYPE_NO_TRAVEL = 21,
    MISSION_TYPE_GUILD_HALL = 4,
    TEXT_NEW_ACCOUNT_REGION = 1260,
    TEXT_RECONNECT_MAP = 47342,
    TEXT_RECONNECT_CONNECTION = 47343,
    TEXT_RECONNECT_ACCOUNT = 47344,
    TEXT_NO_RETURN = 47358,
    TEXT_LANGUAGE_REFUSED_REGION = 1382,
    ERROR_KIND_CONNECTION = 29,
    ERROR_KIND_MAP = 31,
    WEB_PAGE_ACCOUNT = 48,
    WEB_PAGE_ACCOUNT_PAGE = 26,
    TEXT_LANGUAGE_WEB_ACCOUNT = 7,
    SKILL_ICONS_KEPT = 100,
    SOUND_FADE_MS = 500,
    PREF_VALUE_LAST_LANGUAGE = 5,
    PREF_VALUE_LAST_TERRITORY = 6,
    PREF_FLAG_ACCOUNT_NOTICE = 37,
    PARAM_VALUE_MISSION = 54,
    GAME_COMMAND_JOIN = 2,
    REDIRECT_RETURN = 1,
    DISTRICT_LANGUAGES = 18,
};

constexpr int32_t LAYER_LOADING = 0;
constexpr int32_t LAYER_CREATE = 1;
// Lower than the loading screen's layer, because the view is created while that screen may still
// be up.
constexpr int32_t LAYER_GAME_VIEW = -1;
// Not a layer: it tells CreateScreen to leave the frame's layer as it was made.
constexpr int32_t NO_LAYER = 0x7fffffff;

// State of the one Game frame; it outlives the screens. Starting a pregame or a loading screen
// clears the flags, while the other fields stay until their own handler sets them again.
struct UiGameModule {
    // 1 while a Game frame stands, 0 otherwise; the asserts in OnCreate and OnDestroy hold it to
    // that.
    int instance;
    uint32_t flags;
    // Taken from the spawn word when a map opens and read by EnterWorld and the finishing message,
    // so it describes the last map that opened.
    uint32_t missionConnectFlags;
    // The last request made, kept so that a yes in the question box can send it again.
    UiTravelRequest pending;
    uint32_t loadingStalls; // notices of the current loading screen
    uint32_t downloadMode;
    // Updates seen since the switch was armed: 0 or 1 while it is pending.
    uint32_t downloadModeFrameCount;
    // Mirrors the frame's registration for updates, so that registering and unregistering stay
    // paired.
    bool downloadSwitchArmed;
    GcCharacter character; // the character the summaries speak for
    // character means something only while this is true: storing a null character leaves the old
    // bytes in place.
    bool hasCharacter;
};
UiGameModule s_game = {0, 0, 0, UiTravelNothing(), 0, 0, 0, false, {}, false};

// One mark per child code, so each screen without a module gets a log line of its own.
std::atomic<bool> s_screenMissLogged[UI_GAME_CHILD_COUNT];

const UiGameSvcProcs& Svc() {
    return UiGameSvc();
}

// ---- Screens ----

FrameProc ScreenProc(uint32_t code) {
    const UiScreenProcs& s = UiScreens();
    switch (code) {
    case UI_GAME_CHILD_LOADING:
        return s.loading;
    case UI_GAME_CHILD_ACCOUNT_PAGE:
        return s.accountPage;
    case UI_GAME_CHILD_ACCOUNT_EDIT:
        return s.accountEdit;
    case UI_GAME_CHILD_CHAR_CREATE:
        return s.charCreate;
    case UI_GAME_CHILD_STORE:
        return s.store;
    case UI_GAME_CHILD_PREGAME:
        return s.pregame;
    case UI_GAME_CHILD_GAME_VIEW:
        return s.gameView;
    case UI_GAME_CHILD_ACCOUNT_NOTICE:
        return s.accountNotice;
    case UI_GAME_CHILD_CREATE_CONNECTING:
    case UI_GAME_CHILD_CONNECTING:
        return s.netCancel;
    case UI_GAME_CHILD_RECONNECT:
    case UI_GAME_CHILD_RECONNECT_ACCOUNT:
        return s.reconnect;
    case UI_GAME_CHILD_MESSAGE:
        return s.messageBox;
    case UI_GAME_CHILD_QUESTION:
        return s.questionBox;
    // The UI_GAME_CHILD_ERROR_ codes are not listed above because those boxes are made through
    // ErrorShow and ErrorShowMessageBox, not through CreateScreen.
    default:
        return nullptr;
    }
}

// A screen whose module is not built makes no frame; the machine goes on without it.
uint32_t CreateScreen(uint32_t game, uint32_t code, uint32_t styles, void* param,
                      int32_t layer = NO_LAYER) {
    const FrameProc proc = ScreenProc(code);
    if (!proc) {
        // The range test comes first, as it keeps the index inside s_screenMissLogged.
        if (code < UI_GAME_CHILD_COUNT && UpcallFirstMiss(&s_screenMissLogged[code]))
            LogMissingService("UI: no screen module for Game child %u; the screen is not shown",
                              code);
        return 0;
    }
    const uint32_t id = FrameCreate(game, styles, code, proc, param, nullptr);
    if (id && layer != NO_LAYER)
        FrameSetLayer(id, layer);
    return id;
}

// Takes down one child of the code at most, and does nothing when there is none.
void DestroyChild(uint32_t game, uint32_t code) {
    if (const uint32_t child = FrameGetChild(game, code))
        FrameDestroy(child);
}

// An absent child answers 0, the same as a child that returns 0, so a caller that must tell them
// apart looks the child up itself.
int SendChild(uint32_t game, uint32_t code, uint32_t msg, void* p1, void* p2) {
    const uint32_t child = FrameGetChild(game, code);
    return child ? FrameSendMsg(child, msg, p1, p2) : 0;
}

// The flag travels as the pointer's own value: 1 brings the pregame screen back, 0 puts it aside
// while an account page is up.
void ShowPregameScreen(uint32_t game, uintptr_t show) {
    SendChild(game, UI_GAME_CHILD_PREGAME, PREGAME_MSG_SHOW_SCREEN, reinterpret_cast<void*>(show),
              nullptr);
}

// Names just the three large screens that an overlay covers; the overlay itself and the dialogs
// stay enabled, so the player can still cancel.
void EnableScreens(uint32_t game, bool enable) {
    for (uint32_t code :
         {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_GAME_VIEW})
        if (const uint32_t child = FrameGetChild(game, code))
            FrameEnable(child, enable);
}

// An overlay or dialog that may be asked for again while it is up: the new one takes the old
// one's place, since the end of its phase destroys only one child of its code.
uint32_t ReplaceScreen(uint32_t game, uint32_t code, uint32_t styles, void* param) {
    DestroyChild(game, code);
    return CreateScreen(game, code, styles, param);
}

// The screens stay disabled until the overlay raises NOTIFY_7 or NOTIFY_OVERLAY_ENDED, whose cases
// in OnNotify enable them again, or until they are destroyed.
void ShowOverlay(uint32_t game, uint32_t code) {
    ReplaceScreen(game, code, 0, nullptr);
    EnableScreens(game, false);
}

void ShowConnecting(uint32_t game) {
    ShowOverlay(game, UI_GAME_CHILD_CONNECTING);
}

// countdown is 1 for the offer after a lost connection and 0 for the other two. The parameters
// live on this stack, so the screen has to read them while it is being created.
void ShowReconnect(uint32_t game, uint32_t code, uint32_t countdown, uint32_t text) {
    UiReconnectParams params = {countdown, text};
    LogMsg(LOG_INFO, "UI: reconnecting is offered (text %u)", unsigned(text));
    ReplaceScreen(game, code, STYLE_RECONNECT, &params);
}

// Sent with 1 when a character starts to connect and with 0 when play is given up for character
// select or the log-in screen.
void BroadcastPlayState(uintptr_t connecting) {
    UiMsgPlayState state = {.w0 = connecting, .w1 = 0};
    FrameBroadcastMsg(UI_MSG_PLAY_STATE, &state, nullptr);
}

// Broadcasts a question for the windows to answer; answers whether one did.
bool Ask(uint32_t msg) {
    // Preset to 0, so a question that no window answers counts as a no.
    UiMsgQuestion question = {.answer = 0};
    FrameBroadcastMsg(msg, &question, nullptr);
    return question.answer != 0;
}

// ---- Download mode ----

void DownloadModeSwitch(uint32_t game, uint32_t mode) {
    // A switch asked for while another is pending replaces its mode and starts the count again, so
    // the earlier mode does not take effect.
    s_game.downloadMode = mode;
    s_game.downloadModeFrameCount = 0;
    s_game.downloadSwitchArmed = true;
    FrameRegisterMsg(game, FRAME_MSG_UPDATE);
}

// Also drops a switch that is still pending: OnMapLoad needs that because it sets its own mode at
// once, OnDestroy because the frame is going.
void DownloadModeDisarm(uint32_t game) {
    if (s_game.downloadSwitchArmed)
        FrameUnregisterMsg(game, FRAME_MSG_UPDATE);
    s_game.downloadSwitchArmed = false;
}

// The new screen's first update only counts; the mode changes on the second.
void OnUpdateTick(uint32_t game) {
    if (!s_game.downloadSwitchArmed)
        return;
    ASSERTMSG(s_game.downloadModeFrameCount < 2, "s_downloadModeFrameCount < 2");
    // The first update finds 0, stores 1 and returns; the second finds 1, stores 2 and goes on to
    // set the mode. Disarming at the end keeps a third update from reaching the assert above with
    // a count of 2.
    if (s_game.downloadModeFrameCount++ == 0)
        return;
    Svc().DownloadSetMode(s_game.downloadMode);
    if (s_game.downloadMode == DOWNLOAD_MODE_PREGAME)
        Svc().DownloadGetPendingCount();
    DownloadModeDisarm(game);
}

// ---- Phases ----

void ShowPregame(uint32_t game) {
    s_game.flags = 0;
    DownloadModeSwitch(game, DOWNLOAD_MODE_PREGAME);
    // Every child goes, error boxes included, so a caller with something to tell the player puts
    // its box up after this call, as OnMapLeft does.
    FrameDestroyChildren(game);
    const char16_t* email = Svc().MissionCliGetText64();
    // The log-in start hands over a text even when no e-mail is known, then an empty one;
    // ShowPregameFresh passes null instead.
    const uint32_t scene = CreateScreen(game, UI_GAME_CHILD_PREGAME, STYLE_FILL,
                                        const_cast<char16_t*>(email ? email : u""));
    // Logging in unasked takes the e-mail, the password and the security character name together;
    // when one is absent or empty, no such message is sent.
    const UiLoginRecord* login = UiGetLoginRecord();
    if (scene && email && email[0] && login && login->password[0] &&
        login->securityCharacterName[0]) {
        UiPregameAutoLogin stored = {email, login->password, login->securityCharacterName};
        FrameSendMsg(scene, PREGAME_MSG_AUTO_LOGIN, &stored, nullptr);
    }
    FrameBroadcastMsg(UI_MSG_RATING_STOP, nullptr, nullptr);
}

// Back to character select while logged in.
void ShowPregameFresh(uint32_t game) {
    Svc().FriendSetMyStatus(0);
    // Goes out before the children are destroyed, so the screens still standing hear that play has
    // ended.
    BroadcastPlayState(0);
    s_game.flags = 0;
    DownloadModeSwitch(game, DOWNLOAD_MODE_PREGAME);
    FrameDestroyChildren(game);
    CreateScreen(game, UI_GAME_CHILD_PREGAME, STYLE_FILL, nullptr);
    LogMsg(LOG_INFO, "UI: back to character select");
}

// Ends the session and then rebuilds the log-in screen from nothing. Each child of the Game frame
// is gone afterwards, which is why the dialogs that lead here are not destroyed separately in
// OnNotify.
void Logout(uint32_t game) {
    Svc().ChatLogClear();
    Svc().FriendSetMyStatus(0);
    Svc().GcLogout();
    BroadcastPlayState(0);
    ShowPregame(game);
    LogMsg(LOG_INFO, "UI: the log-in screen is shown again");
}

void LeaveWorld() {
    // No summary is sent when character creation is about to take over or a window answers that
    // creation is closing. The flag is tested first, so in a handover the question is not even
    // broadcast.
    if (!(s_game.flags & FLAG_CREATE_HANDOVER) && !Ask(UI_MSG_CREATE_CLOSING))
        Svc().SendCharacterSummary(MISSIONS, 0);
    Svc().CompositeSetPlayerNone();
    // OnDestroy also comes here, possibly with no map open, hence the test. The art is given back
    // while the map still stands, in the same order as in OnMapLoad.
    if (Svc().MapIsCreated()) {
        Svc().AvFreeResources();
        Svc().MapDestroy();
    }
    Svc().GrFontFlushAll();
}

// The character may be null: the summaries then lose their character too, and Connect has no last
// place to go back to.
void StoreCharacter(const GcCharacter* character) {
    s_game.hasCharacter = character != nullptr;
    UiCharSummarySetCharacter(character);
    if (character) {
        s_game.character = *character;
        // Ends the copied name at its last unit, so that a name filling the whole array still
        // stops when it is handed over on the next line.
        s_game.character.name[GC_CHAR_NAME_CHARS - 1] = 0;
        Svc().MissionCliSetName20(s_game.character.name);
    }
}

// A character goes back where its summary says it was: into the game whose key it keeps, else
// to its last outpost, in the preferred district when that lies in the home territory's group.
// A summary that names no place (map 0) starts at mission 0.
UiTravelRequest LastPlace(const UiCharSummary& summary) {
    if (!UiTravelKeyIsZero(summary.guildInfo))
        return UiTravelByKey(summary.guildInfo);
    const uint32_t mission = summary.mapId;
    // Both odd cases leave here as a plain mission request. Connect then settles them: 0 stays 0,
    // and an id of MISSIONS or more fails its range check and becomes 0.
    if (mission == 0 || mission >= MISSIONS)
        return UiTravelToMission(mission); // refused below: mission 0
    int32_t territory = 0;
    uint32_t language = 0;
    UiGetPreferredDistrict(mission, &territory, &language);
    if (TerritorySameGroup(int32_t(GcGetHomeTerritory()), territory))
        return UiTravelToDistrict(mission, territory, int32_t(language), 0);
    return UiTravelToMission(mission);
}

// Starts play and picks the destination by falling precedence: the given mission, the key, the
// reset flag, the mission parameter, the character's last place, and mission 0. MISSIONS stands
// for no mission given, since valid ids lie below it.
void Connect(uint32_t game, uint32_t mission, const uint32_t key[4], uint32_t status,
             const GcCharacter* character) {
    BroadcastPlayState(1);
    // Status 4 reaches the friend service as 1; other values pass unchanged. A character fresh
    // from creation comes with 4.
    Svc().FriendSetMyStatus(status == 4 ? 1 : status);
    // Stored before the choice below, which reads hasCharacter and the current summary.
    StoreCharacter(character);
    const uint32_t paramMission = ParamGetValue(PARAM_VALUE_MISSION);
    UiTravelRequest request;
    if (mission != MISSIONS)
        request = UiTravelToMission(mission);
    else if (key && !UiTravelKeyIsZero(key))
        request = UiTravelByKey(key);
    else if (ParamGetFlag(PARAM_FLAG_RESETMAP))
        request = UiTravelToMission(0);
    else if (paramMission != 0 && paramMission != MISSIONS)
        request = UiTravelToMission(paramMission);
    else if (s_game.hasCharacter)
        request = LastPlace(UiCharSummaryCurrent());
    else
        request = UiTravelToMission(0);
    // Checks the outcome of all the branches at once, so an unusable mission from the parameter or
    // the summary also falls back to 0. The range test stands first because the type is looked up
    // by mission id.
    if (request.kind == UI_TRAVEL_TO_MISSION &&
        (request.mission >= MISSIONS ||
         Svc().ConstMissionType(request.mission) == MISSION_TYPE_NO_TRAVEL))
        request = UiTravelToMission(0);
    UiGameRequestTravel(game, request, 0);
}

// Replaces the loading phase with the live world: the other screens go, the game view is made, and
// only then is the loading screen told to finish, so the view is there when it does. At an outpost
// the district is stored as well.
void EnterWorld(uint32_t game) {
    if (FrameGetChild(game, UI_GAME_CHILD_GAME_VIEW)) {
        LogMsg(LOG_ERROR, "UI: the world became ready twice; the second notice is ignored");
        return;
    }
    // The range begins at the account page and not at the loading screen, which is still needed
    // below.
    for (uint32_t code = UI_GAME_CHILD_ACCOUNT_PAGE; code < UI_GAME_CHILD_COUNT; ++code)
        DestroyChild(game, code);
    CreateScreen(game, UI_GAME_CHILD_GAME_VIEW, STYLE_FILL,
                 reinterpret_cast<void*>(uintptr_t(s_game.missionConnectFlags)), LAYER_GAME_VIEW);
    // With the flag set, the loading screen waits for UI_MSG_LOADING_FINISH, which UiGameProc
    // passes on to it.
    if (!(s_game.missionConnectFlags & CONNECT_WAIT_FOR_FINISH)) {
        if (const uint32_t loading = FrameGetChild(game, UI_GAME_CHILD_LOADING))
            FrameSendMsg(loading, LOADING_MSG_FINISH, nullptr, nullptr);
        else
            LogMsg(LOG_ERROR,
                   "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. "
                   "(s_flags = %u) (s_missionConnectFlags = %u)",
                   s_game.flags, s_game.missionConnectFlags);
    }
    Svc().UiDnStatEnable(1);
    const uint32_t type = Svc().MissionCliGetMissionType();
    // Maps that are not outposts, guild halls and international districts say nothing about the
    // district a player prefers, so the stored values stay.
    if (Svc().MissionCliGetMap() != MISSION_MAP_OUTPOST || type == MISSION_TYPE_GUILD_HALL ||
        type == UI_MISSION_TYPE_INTERNATIONAL_DISTRICTS)
        return;
    // The server's district values are kept only when they are ones the preferences know.
    const int32_t language = Svc().MissionCliGetDistrictLanguage();
    const int32_t territory = Svc().MissionCliGetDistrictTerritory();
    // Languages run from 0 to 17: 17 is stored, while 18 and -1 are logged and dropped. The cast
    // keeps the comparison signed.
    if (language < 0 || language >= int32_t(DISTRICT_LANGUAGES) ||
        !UiIsDistrictTerritory(territory)) {
        LogMsg(LOG_ERROR, "UI: district language %d or territory %d out of range; not stored",
               language, territory);
        return;
    }
    Svc().PrefSetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE, uint32_t(language));
    Svc().PrefSetValue(UI_PREF_VALUE_DISTRICT_TERRITORY, uint32_t(territory));
    // The last ordinary district is kept apart from the current one, so that a stay in the
    // international territory does not overwrite it.
    if (territory != UI_TERRITORY_INTERNATIONAL) {
        Svc().PrefSetValue(PREF_VALUE_LAST_LANGUAGE, uint32_t(language));
        Svc().PrefSetValue(PREF_VALUE_LAST_TERRITORY, uint32_t(territory));
    }
}

// ---- UI messages ----

const uintptr_t* Words(void* param) {
    // Reads a message parameter as pointer-sized words. Null stays null, so the callers test the
    // result before they index it.
    return static_cast<const uintptr_t*>(param);
}

void OnLoadingStart(uint32_t game, void* param) {
    // During a handover the pregame scene has to survive, because OnCreateReady still sends it a
    // message; going on would destroy it with the other children.
    if (s_game.flags & FLAG_CREATE_HANDOVER)
        return;
    // Also ends the leaving state that UiGameIsLeaving reports.
    s_game.flags = 0;
    Svc().UiDnStatEnable(0);
    FrameDestroyChildren(game);
    s_game.loadingStalls = 0;
    CreateScreen(game, UI_GAME_CHILD_LOADING, STYLE_FILL, param, LAYER_LOADING);
    DownloadModeSwitch(game, DOWNLOAD_MODE_LOADING);
}

// Nothing moved on the loading screen for a while: the map the server should send never came
// (its information or the player's own character refused, or never sent). The game is left
// with an error, whose end shows its text over character select. Should that end not come
// either (no game connection to end), the next notice goes back to character select itself.
void OnLoadingStalled(uint32_t game) {
    if (FrameGetChild(game, UI_GAME_CHILD_GAME_VIEW)) {
        // The world is there; only the finishing notice never came.
        SendChild(game, UI_GAME_CHILD_LOADING, LOADING_MSG_FINISH, nullptr, nullptr);
        return;
    }
    // The first notice finds 0, stores 1 and asks for the game to end; the second finds 1 and
    // takes the way out below. OnLoadingStart sets the count back for each new loading screen.
    if (s_game.loadingStalls++ == 0) {
        LogMsg(LOG_ERROR, "UI: the map did not load; the game is left");
        Svc().MissionCliLeaveGame();
        Svc().MissionCliEndGame(SVC_GAME_ERROR_NOT_JOINED);
        return;
    }
    LogMsg(LOG_ERROR, "UI: the game did not end; back to character select");
    // Does the clean-up that OnMapLeft would have done had the game's end arrived.
    LeaveWorld();
    ShowPregameFresh(game);
    // The same shape as the words of a map-left message, with the code first. The box comes after
    // ShowPregameFresh, which would have destroyed it.
    const uintptr_t words[] = {SVC_GAME_ERROR_NOT_JOINED};
    UiScreens().ErrorShow(game, UI_GAME_CHILD_ERROR_MAP, ERROR_KIND_MAP, words);
}

// The music is quiet in a freshly opened map until its scripts or the server say otherwise.
constexpr int32_t MUSIC_STATE_QUIET = 0;

void DefWarmUpRender(const Coord3f& eye, const Coord3f& target) {
    // Without a graphics device there is nothing to draw on; the map still opens.
    if (!GrDeviceIsCreated())
        return;
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z};
    // Up is negative z: heights in this world grow towards smaller z.
    const float up[3] = {0, 0, -1};
    // One still with every texture forced ready, drawn and flushed; the map's camera stays.
    MapRenderSnapshot(e, t, up, 0);
    GrDeviceFlush(nullptr);
}
constexpr UiGameMapOpenProcs s_mapOpenDefaults = {
    .SndSetStateVariables = SndSetStateVariables,
    .WarmUpRender = DefWarmUpRender,
};
// constinit has the holder initialised before any dynamic initialisation runs, so a table
// installed from another static's constructor is not overwritten later.
constinit CUpcall<UiGameMapOpenProcs> s_mapOpen(&s_mapOpenDefaults);

// The word holds a float's bit pattern, not its value, so a plain conversion would give a wrong
// number. The low 32 bits are copied into a float: 0x3F800000 becomes 1.0.
float WordFloat(uintptr_t word) {
    const uint32_t bits = uint32_t(word);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// The start point and facing come from the server: a value that is not a finite number
// skips the warm-up (the map still opens).
void WarmUpFromStart(const UiMsgMissionMapLoad& load) {
    const Coord2f point = {WordFloat(load.x), WordFloat(load.y)};
    const float angle = WordFloat(load.angle);
    // One bad value among the three is enough to skip the render, since the camera is worked out
    // from all of them.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(angle)) {
        LogMsg(LOG_ERROR, "UI: map %u has no usable start point; no warm-up render",
               unsigned(load.mission));
        return;
    }
    Coord3f eye, target;
    UiCameraEyeFromPoint(point, angle, &eye, &target);
    s_mapOpen.Get().WarmUpRender(eye, target);
}

void OnMapLoad(uint32_t game, UiMsgMissionMapLoad* load) {
    // The loading mode may still be waiting for its second update; left armed, it would replace
    // the map mode set on the next line.
    DownloadModeDisarm(game);
    Svc().DownloadSetMode(DOWNLOAD_MODE_MAP);
    Svc().SndStopAll(SOUND_FADE_MS);
    if (!load || !load->path) {
        LogMsg(LOG_ERROR, "UI: map load without a map file");
        return;
    }
    // Maps do not stack: the old one's art and the map itself go before the new one is created.
    if (Svc().MapIsCreated()) {
        LogMsg(LOG_ERROR, "UI: map load while a map is open; the old map is closed first");
        Svc().AvFreeResources();
        Svc().MapDestroy();
    }
    const bool opened = Svc().MapCreate(load->path);
    // Written before the early return, so the sender learns of a failure too; result may be null.
    // The connect flags and the map id change only once the new map is open.
    if (load->result)
        *load->result = opened ? 1 : 0;
    if (!opened)
        return;
    s_game.missionConnectFlags = uint32_t(load->spawn);
    Svc().MapSetId(uint32_t(load->mission));
    s_mapOpen.Get().SndSetStateVariables(MUSIC_STATE_QUIET, 0);
    Svc().AgentSetWorldRect();
    Svc().AvInitArt();
    // Comes last, as it draws the map and so wants the world rectangle and the art set up.
    WarmUpFromStart(*load);
}

void OnCreateReady(uint32_t game) {
    DestroyChild(game, UI_GAME_CHILD_CREATE_CONNECTING);
    // The overlay goes in either case, but the rest belongs to a creation that the pregame began
    // with NOTIFY_14.
    if (!(s_game.flags & FLAG_CREATE_HANDOVER))
        return;
    Svc().DownloadCancelAll();
    DownloadModeSwitch(game, DOWNLOAD_MODE_CREATE);
    const uint32_t scene = FrameGetChild(game, UI_GAME_CHILD_PREGAME);
    if (scene)
        FrameSendMsg(scene, PREGAME_MSG_CREATE_BEGIN, nullptr, nullptr);
    // The state is asked for after the scene has had PREGAME_MSG_CREATE_BEGIN, so it reflects what
    // the scene did with that message. A creation screen already up also stops a second one here.
    if (FrameGetChild(game, UI_GAME_CHILD_CHAR_CREATE) ||
        UiStateOfGameFrame(game) != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(LOG_ERROR, "UI: character creation is ready outside its preparation; ignored");
        return;
    }
    // Word 0 says whether the pregame's notice came with a record; word 1 is the scene's frame id,
    // 0 when there is no scene.
    uintptr_t words[2] = {(s_game.flags & FLAG_CREATE_RECORD) ? 1u : 0u, scene};
    CreateScreen(game, UI_GAME_CHILD_CHAR_CREATE, STYLE_FILL, words, LAYER_CREATE);
}

// Closes the world and chooses the next screen: none when a window or the mission client takes
// charge, character select after creation, an offer to reconnect for code 7 with a matching key,
// the log-in screen when the flags ask for it, and character select otherwise. Codes other than 0
// and 1 then bring an error box.
void OnMapLeft(uint32_t game, const uintptr_t* words) {
    const uint32_t code = words ? uint32_t(words[0]) : 0;
    DestroyChild(game, UI_GAME_CHILD_GAME_VIEW);
    Svc().SkillImageCacheTrim(SKILL_ICONS_KEPT);
    Svc().DistrictCountsPrune();
    // Reads FLAG_CREATE_HANDOVER to decide about the summary, so it has to run before the branches
    // below clear that flag.
    LeaveWorld();
    if (Ask(UI_MSG_MAP_LEFT_HANDLED) || Svc().MissionCliTestMapFlags220())
        return;
    if (Ask(UI_MSG_CREATE_CLOSING)) {
        const uint32_t create = FrameGetChild(game, UI_GAME_CHILD_CHAR_CREATE);
        const uint32_t scene = FrameGetChild(game, UI_GAME_CHILD_PREGAME);
        if (!create || !scene)
            LogMsg(LOG_ERROR, "UI: character creation closed without its screens");
        if (create)
            FrameDestroy(create);
        if (scene)
            FrameSendMsg(scene, PREGAME_MSG_CREATE_ENDED, nullptr, nullptr);
        DownloadModeSwitch(game, DOWNLOAD_MODE_PREGAME);
    } else if (code == 7 && Svc().MissionCliMatchesStoredKey()) {
        ShowReconnect(game, UI_GAME_CHILD_RECONNECT, 0, TEXT_RECONNECT_MAP);
        // Leaves before the error box, as the offer carries its own text.
        return;
    } else if (s_game.flags & (FLAG_CREATE_HANDOVER | FLAG_LOGOUT_ON_LEAVE)) {
        s_game.flags &= ~(FLAG_CREATE_HANDOVER | FLAG_LOGOUT_ON_LEAVE);
        Logout(game);
    } else {
        ShowPregameFresh(game);
    }
    // Comes after the branches because Logout and ShowPregameFresh destroy every child. With code
    // 5 and no flags set, for example, character select is made first and the box goes up after
    // it.
    if (code != 0 && code != 1)
        UiScreens().ErrorShow(game, UI_GAME_CHILD_ERROR_MAP, ERROR_KIND_MAP, words);
}

void OnConnectionEnded(uint32_t game, void* param) {
    const uintptr_t* words = Words(param);
    const uint32_t code = words ? uint32_t(words[0]) : 0;
    DestroyChild(game, UI_GAME_CHILD_CONNECTING);
    // Code 0 takes down the travel overlay alone; the one for character creation stays up.
    if (code == 0)
        return;
    DestroyChild(game, UI_GAME_CHILD_CREATE_CONNECTING);
    // Codes 5 and 187 can be recovered from while the stored key matches, so this way out leaves
    // the key alone. The endings below clear it, and no return is offered for them later.
    if ((code == 5 || code == 187) && Svc().MissionCliMatchesStoredKey()) {
        ShowReconnect(game, UI_GAME_CHILD_RECONNECT, 1, TEXT_RECONNECT_CONNECTION);
        return;
    }
    Svc().MissionCliClearStoredKey();
    if (code == 1) {
        // In a handover this ending is let pass: logging out would destroy the pregame scene that
        // creation still needs.
        if (!(s_game.flags & FLAG_CREATE_HANDOVER))
            Logout(game);
    } else if (code == 106 || code == 116) {
        // The pregame is put aside first; the edit page's NOTIFY_6 brings it back through ReShow.
        ShowPregameScreen(game, 0);
        CreateScreen(game, UI_GAME_CHILD_ACCOUNT_EDIT, STYLE_ACCOUNT_FORCED, nullptr);
        UiScreens().ErrorShowMessageBox(game, UI_GAME_CHILD_ERROR_ACCOUNT, TEXT_NEW_ACCOUNT_REGION);
    } else {
        // The mission client's whole record: {code, the server's address in six words, flag}.
        UiScreens().ErrorShow(game, UI_GAME_CHILD_ERROR_CONNECTION, ERROR_KIND_CONNECTION, param);
    }
}

void OnLeaveGame(const UiMsgLeaveGame* leave) {
    // A notice with leaving 0 changes nothing here. OnNotify broadcasts one when creation is
    // cancelled, and this frame hears it too.
    if (!leave || !leave->leaving)
        return;
    // Decides what OnMapLeft does later: character select when the log-in is kept, the log-in
    // screen when not. From flags 0x1 the result is 0x9 with keepLogin and 0xD without.
    if (leave->keepLogin)
        s_game.flags = (s_game.flags & ~FLAG_LOGOUT_ON_LEAVE) | FLAG_LEAVING;
    else
        s_game.flags |= FLAG_LOGOUT_ON_LEAVE | FLAG_LEAVING;
}

void OnReconnectCharacter(uint32_t game) {
    const UiLoginRecord* login = UiGetLoginRecord();
    const char16_t* email = login ? login->email : u"";
    Svc().MissionCliSetText64(email);
    Svc().MissionCliSetName20(email);
    Svc().ErrSetReportSender(email);
    const uint32_t zero[4] = {};
    // The null character makes Connect forget the stored one, so the last place is out of the
    // running, and status 4 goes out as 1.
    Connect(game, MISSIONS, zero, 4, nullptr);
}

// Turns the five travel messages into requests. They pass confirm 1, except travel home with 0;
// the value counts only when the request goes through the party client. Messages that need a
// record are dropped without one.
void OnTravel(uint32_t game, uint32_t msg, void* param) {
    switch (msg) {
    case UI_MSG_TRAVEL_MISSION_549:
        UiGameRequestTravel(game, UiTravelToMission(MISSION_TRAVEL_549), 1);
        break;
    case UI_MSG_TRAVEL_KEY: {
        const auto* m = static_cast<const UiMsgTravelKey*>(param);
        if (!m)
            return;
        UiGameRequestTravel(game, UiTravelByKey(m->key), 1);
        break;
    }
    case UI_MSG_TRAVEL_HOME: {
        const uint32_t home = Svc().MissionCliGetHomeMissionId();
        // MISSIONS means that there is no home mission, and the message is then dropped.
        if (home != MISSIONS)
            UiGameRequestTravel(game, UiTravelToMission(home), 0);
        break;
    }
    case UI_MSG_TRAVEL_RETURN: {
        UiTravelRequest request = UiTravelNothing();
        request.kind = UI_TRAVEL_RETURN;
        UiGameRequestTravel(game, request, 1);
        break;
    }
    case UI_MSG_TRAVEL_DISTRICT: {
        const auto* d = static_cast<const UiMsgTravelDistrict*>(param);
        if (!d)
            return;
        UiGameRequestTravel(game,
                            UiTravelToDistrict(uint32_t(d->mission), int32_t(d->territory),
                                               int32_t(d->language), uint32_t(d->district)),
                            1);
        break;
    }
    }
}

// ---- Notifications of the screens ----

void ReShow(uint32_t game) {
    ShowPregameScreen(game, 1);
}

void ShowAccountPage(uint32_t game, uint32_t styles, void* record) {
    // These players keep their account pages on the web.
    const int32_t territory = Svc().InstallGetTerritory();
    // The pregame stays in view on this path, since no page frame is made whose notification could
    // bring it back.
    if (PrefGetValue(PREF_VALUE_LANGUAGE) == TEXT_LANGUAGE_WEB_ACCOUNT &&
        (territory == 5 || territory == 6)) {
        Svc().UiLaunchWebPage(WEB_PAGE_ACCOUNT_PAGE);
        return;
    }
    // Put aside until the page raises NOTIFY_6, which ends in ReShow.
    ShowPregameScreen(game, 0);
    CreateScreen(game, UI_GAME_CHILD_ACCOUNT_PAGE, styles, record);
}

void ShowAccountEdit(uint32_t game, uint32_t styles) {
    ShowPregameScreen(game, 0);
    CreateScreen(game, UI_GAME_CHILD_ACCOUNT_EDIT, styles, nullptr);
}

// A text language the logged-in account may not read gives way to the default; when the
// account's region refused it, the player is told which language that was.
void CheckTextLanguage() {
    const uint32_t language = UiLanguageGetEffective(UI_LANGUAGE_TEXT);
    uint32_t reason = UI_LANGUAGE_OK;
    // reason is filled in on refusal and decides below whether the player hears of it.
    if (UiLanguageIsSelectable(language, UI_LANGUAGE_TEXT, &reason))
        return;
    UiLanguageApplyDefault();
    if (reason != UI_LANGUAGE_REFUSED_REGION)
        return;
    // language was read before the default was applied, so the message names the refused language
    // and not the new one.
    CArray<char16_t> message;
    TextBufferEncode(&message, TEXT_LANGUAGE_REFUSED_REGION, TEXT_PARAM_CODED1,
                     TextEncodeId(LangGetNameTextId(language)), 0);
    UiErrorShowMessageBoxCoded(0, 0, message.Ptr(), false, false);
}

// Sets up everything that depends on the account: context, preferences, sender texts, the
// pregame's own state, territory and language. The dialogs that may follow come after the pregame
// has been told, so they are made once it knows of the log-in.
void OnAccountLoggedIn(uint32_t game, const UiAccountLogin* account) {
    if (!account) {
        LogMsg(LOG_ERROR, "UI: account log-in notice without its account");
        return;
    }
    UiContextSetAccount(account->key);
    PrefStartFlushTimers();
    Svc().GuildCliReset();
    const char16_t* email = account->email ? account->email : u"";
    Svc().MissionCliSetText64(email);
    Svc().ErrSetReportSender(email);
    // Loaded before the account notice flag is read at the end.
    Svc().AccountLoadPrefs();
    SendChild(game, UI_GAME_CHILD_PREGAME, PREGAME_MSG_LOGGED_IN,
              const_cast<UiAccountLogin*>(account), nullptr);
    // The four words joined by OR give 0 only when each is 0. Together with home territory -1 this
    // means that nothing is set yet, and the edit page opens in its forced style.
    if (account->homeTerritory == -1 &&
        (account->region[0] | account->region[1] | account->region[2] | account->region[3]) == 0)
        ShowAccountEdit(game, STYLE_ACCOUNT_FORCED);
    Svc().InstallWriteTerritory(account->homeTerritory);
    // The preference is unsigned, so a home territory of -1 is kept as 0xFFFFFFFF.
    PrefSetValue(PREF_VALUE_TERRITORY, uint32_t(account->homeTerritory));
    CheckTextLanguage();
    if (Svc().MissionCliMatchesStoredKey())
        ShowReconnect(game, UI_GAME_CHILD_RECONNECT_ACCOUNT, 0, TEXT_RECONNECT_ACCOUNT);
    if (PrefGetFlag(PREF_FLAG_ACCOUNT_NOTICE))
        CreateScreen(game, UI_GAME_CHILD_ACCOUNT_NOTICE, 0, nullptr);
}

void OnPlay(uint32_t game, const UiPlayRequest* play, bool fromCreation) {
    // The handover ends before the connection starts; with the flag still set, OnLoadingStart
    // would ignore the coming loading screen.
    if (fromCreation)
        s_game.flags &= ~FLAG_CREATE_HANDOVER;
    if (!play) {
        LogMsg(LOG_ERROR, "UI: play notice without its character");
        return;
    }
    const uint32_t zero[4] = {};
    // A character fresh from creation plays with status 4 whatever its record says.
    const uint32_t status = fromCreation ? 4 : play->status;
    // A played character passes MISSIONS, so Connect looks for its last place; a new one goes to
    // the mission that creation names.
    Connect(game, fromCreation ? play->mission : MISSIONS, zero, status, play->character);
}

// Routes by the sender's child code first and by the notification id second. An id without a case
// does nothing here and still reaches the base proc.
void OnNotify(uint32_t game, const FrameNotify* n) {
    switch (n->code) {
    case UI_GAME_CHILD_LOADING:
        if (n->notifyId == UI_LOADING_NOTIFY_STALLED)
            OnLoadingStalled(game);
        break;
    case UI_GAME_CHILD_ACCOUNT_PAGE:
        if (n->notifyId == NOTIFY_6)
            ReShow(game);
        break;
    case UI_GAME_CHILD_ACCOUNT_EDIT:
        if (n->notifyId == NOTIFY_6)
            ReShow(game);
        else if (n->notifyId == NOTIFY_7)
            Svc().UiLaunchWebPage(WEB_PAGE_ACCOUNT);
        break;
    case UI_GAME_CHILD_CHAR_CREATE:
        if (n->notifyId == NOTIFY_6) {
            Logout(game);
        } else if (n->notifyId == NOTIFY_7) {
            // Creation was cancelled: without the flag, later loading starts and log-outs take
            // their usual course again.
            s_game.flags &= ~FLAG_CREATE_HANDOVER;
            UiMsgLeaveGame cancelled = {.leaving = 0, .keepLogin = 0};
            FrameBroadcastMsg(UI_MSG_LEAVE_GAME, &cancelled, nullptr);
        } else if (n->notifyId == NOTIFY_8) {
            OnPlay(game, static_cast<const UiPlayRequest*>(n->param1), true);
        }
        break;
    case UI_GAME_CHILD_STORE:
        if (n->notifyId == NOTIFY_6) {
            // Turns back on the rendering and the screen that the pregame's NOTIFY_10 turned off
            // when it opened the store.
            if (const uint32_t scene = FrameGetChild(game, UI_GAME_CHILD_PREGAME)) {
                FrameEnableRenderMsg(scene, true);
                FrameSendMsg(scene, PREGAME_MSG_SHOW_SCREEN, reinterpret_cast<void*>(1), nullptr);
                FrameSendMsg(scene, PREGAME_MSG_CHAR_SELECT_73, nullptr, nullptr);
            }
        }
        break;
    case UI_GAME_CHILD_PREGAME:
        switch (n->notifyId) {
        case NOTIFY_6:
            ShowAccountPage(game, 0, n->param1);
            break;
        case NOTIFY_7:
            ShowAccountEdit(game, 0);
            break;
        case NOTIFY_8:
            ShowAccountPage(game, STYLE_ACCOUNT_PAGE_8, nullptr);
            break;
        case NOTIFY_9:
            ShowAccountEdit(game, STYLE_ACCOUNT_EDIT_REGION);
            break;
        case NOTIFY_10:
            Svc().DownloadCancelAll();
            DownloadModeSwitch(game, DOWNLOAD_MODE_CREATE);
            FrameEnableRenderMsg(n->frameId, false);
            FrameSendMsg(n->frameId, PREGAME_MSG_SHOW_SCREEN, nullptr, nullptr);
            CreateScreen(game, UI_GAME_CHILD_STORE, STYLE_STORE, n->param1);
            break;
        case NOTIFY_11:
            OnAccountLoggedIn(game, static_cast<const UiAccountLogin*>(n->param1));
            break;
        case NOTIFY_12:
            OnPlay(game, static_cast<const UiPlayRequest*>(n->param1), false);
            break;
        case NOTIFY_13: {
            const char16_t* text = static_cast<const char16_t*>(n->param1);
            Svc().MissionCliSetText64(text ? text : u"");
            Svc().ErrSetReportSender(text ? text : u"");
            break;
        }
        case NOTIFY_14:
            ShowOverlay(game, UI_GAME_CHILD_CREATE_CONNECTING);
            // Set before the redirect begins, because OnLoadingStart, LeaveWorld and
            // OnConnectionEnded all behave differently while it is set.
            s_game.flags |= FLAG_CREATE_HANDOVER;
            // param1 is only tested for presence; the bit stays until OnCreateReady passes it on
            // to the creation screen.
            if (n->param1)
                s_game.flags |= FLAG_CREATE_RECORD;
            else
                s_game.flags &= ~FLAG_CREATE_RECORD;
            Svc().MissionCliBeginRedirect(n->param1 ? 1 : 0);
            break;
        }
        break;
    case UI_GAME_CHILD_CREATE_CONNECTING:
    case UI_GAME_CHILD_CONNECTING:
        // The player cancelled: the game is left, and the screens that ShowOverlay disabled are
        // enabled again.
        if (n->notifyId == NOTIFY_7) {
            Svc().MissionCliLeaveGame();
            EnableScreens(game, true);
            FrameDestroy(n->frameId);
            // Only this overlay belongs to a travel request, so cancelling a creation connection
            // sends no travel notice.
            if (n->code == UI_GAME_CHILD_CONNECTING)
                FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, nullptr, nullptr);
        } else if (n->notifyId == NOTIFY_OVERLAY_ENDED) {
            EnableScreens(game, true);
        }
        break;
    case UI_GAME_CHILD_RECONNECT:
        if (n->notifyId == NOTIFY_7) {
            // With the key gone, the next log-in does not offer the same return again.
            Svc().MissionCliClearStoredKey();
            Logout(game);
        } else if (n->notifyId == NOTIFY_6) {
            FrameDestroy(n->frameId);
            // With no place to go back to, the log-in screen comes first and the box second, since
            // Logout destroys every child.
            if (!Svc().MissionCliHasRedirectTarget()) {
                Logout(game);
                UiScreens().ErrorShowMessageBox(game, UI_GAME_CHILD_ERROR_MAP, TEXT_NO_RETURN);
            }
        }
        break;
    case UI_GAME_CHILD_RECONNECT_ACCOUNT:
        if (n->notifyId == NOTIFY_7) {
            // Declining here does not log out, unlike the case above: the player has just logged
            // in and stays in the pregame.
            FrameDestroy(n->frameId);
            Svc().MissionCliClearStoredKey();
        } else if (n->notifyId == NOTIFY_6) {
            FrameDestroy(n->frameId);
            GcCharacter character = {};
            GcFindCharacter(GcGetCurrentCharacterName(), &character);
            // This way back does not pass through Connect, so the character, the play state and
            // the friend status are set here instead.
            StoreCharacter(&character);
            BroadcastPlayState(1);
            Svc().FriendSetMyStatus(1);
            if (!Svc().MissionCliHasRedirectTarget())
                UiScreens().ErrorShowMessageBox(game, UI_GAME_CHILD_ERROR_MAP, TEXT_NO_RETURN);
        }
        break;
    case UI_GAME_CHILD_QUESTION:
        // Sends the kept request again, now with confirm 0.
        if (n->notifyId == NOTIFY_11)
            UiGameRequestTravel(game, s_game.pending, 0);
        else if (n->notifyId == NOTIFY_9)
            FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, nullptr, nullptr);
        break;
    case UI_GAME_CHILD_RETURN_CHOICE:
        if (n->notifyId == NOTIFY_6)
            Logout(game);
        else if (n->notifyId == NOTIFY_7)
            ShowPregameFresh(game);
        break;
    case UI_GAME_CHILD_ERROR_CONNECTION:
        if (n->notifyId == NOTIFY_6) {
            Logout(game);
            // Follows Logout, so it is the new log-in screen and not the old screens that hears
            // it.
            FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, nullptr, nullptr);
        } else if (n->notifyId == NOTIFY_7) {
            ShowConnecting(game);
            Svc().MissionCliCancelRedirect();
        }
        break;
    default:
        break;
    }
}

// ---- Creation and destruction ----

// These messages carry their senders' records, read as such below: the ids must stay theirs.
static_assert(uint32_t(UI_MSG_MAP_LOAD) == uint32_t(UI_MSG_MISSION_MAP_LOAD));
static_assert(uint32_t(UI_MSG_MESSAGE_BOX) == uint32_t(UI_MSG_MISSION_SRV1DA));
static_assert(uint32_t(UI_MSG_SKILL_ICONS) == uint32_t(UI_MSG_MISSION_MANIFEST));
static_assert(uint32_t(UI_MSG_QUESTION_BOX) == uint32_t(UI_MSG_PARTY_TEXTSTR));

// Each UI message with a case in UiGameProc needs an entry here to reach the frame. Updates are
// left out because DownloadModeSwitch registers for them only while a switch is pending.
constexpr uint32_t s_registered[] = {
    UI_MSG_GAME_VIEW_LIVE,     UI_MSG_GAME_VIEW_READY, UI_MSG_LOADING_FINISH,
    UI_MSG_GAME_DISCONNECT,    UI_MSG_CREATE_READY,    UI_MSG_MAP_LOAD,
    UI_MSG_SEND_SUMMARY,       UI_MSG_LEAVE_GAME,      UI_MSG_MAP_LEFT,
    UI_MSG_CONNECTION_ENDED,   UI_MSG_LOADING_START,   UI_MSG_SKILL_ICONS,
    UI_MSG_QUESTION_BOX,       UI_MSG_MESSAGE_BOX,     UI_MSG_GET_STATE,
    UI_MSG_TRAVEL_MISSION_549, UI_MSG_TRAVEL_KEY,      UI_MSG_TRAVEL_HOME,
    UI_MSG_TRAVEL_RETURN,      UI_MSG_TRAVEL_DISTRICT, UI_MSG_RECONNECT_CHARACTER,
};

void OnCreate(uint32_t game) {
    // The assert's own expression does the counting, from 0 to 1 here and back in OnDestroy, so
    // ASSERTMSG has to evaluate it in every build.
    ASSERTMSG(!s_game.instance++, "!s_instance++");
    Svc().FriendInit();
    Svc().MissionCliGameInit();
    if (Svc().MapIsCreated()) {
        // A map left open by an earlier game UI belongs to nobody now.
        LogMsg(LOG_ERROR, "UI: a map was open when the Game frame was made; it is closed");
        Svc().MapDestroy();
    }
    for (uint32_t msg : s_registered)
        FrameRegisterMsg(game, msg);
    // The e-mail has to be stored before ShowPregame below, which reads it back through
    // MissionCliGetText64.
    const UiLoginRecord* login = UiGetLoginRecord();
    const char16_t* email = login ? login->email : u"";
    Svc().MissionCliSetText64(email);
    Svc().ErrSetReportSender(email);
    // Paired with the release in OnDestroy.
    Svc().SkillImageCacheAddRef();
    ShowPregame(game);
}

void OnDestroy(uint32_t game) {
    ASSERTMSG(!--s_game.instance, "!--s_instance");
    DownloadModeDisarm(game);
    // May still send a summary and close the map, so it runs before the mission and friend clients
    // are shut down.
    LeaveWorld();
    Svc().MissionCliGameTerm();
    Svc().FriendTerm();
    Svc().SkillImageCacheRelease();
}

// ---- Message boxes ----

enum : uint32_t {
    // The style word also tells MsgBoxProc which of the two boxes it serves, so the two values
    // must differ.
    BOX_OK_STYLES = 0x288000,
    BOX_YES_NO_STYLES = 0x294000,
    TEXT_BOX_OK = 23,
    TEXT_BOX_YES = 25,
    TEXT_BOX_NO = 26,
};

// The game's message box under a box; its message is the create parameter, which the dialog
// shows as it is made.
int MsgBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2, uint32_t styles) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        // Answers the class query with the dialog to build on and adds the box's styles to those
        // the creator gave.
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = DlgMsgButtonProc;
        *q->styles |= styles;
    } else if (hdr->msgId == FRAME_MSG_CREATE) {
        // The dialog below has made its buttons by now.
        if (styles == BOX_OK_STYLES) {
            UiSetDialogText(hdr->frameId, DLG_MSG_SET_OK_TEXT, TEXT_BOX_OK);
        } else {
            UiSetDialogText(hdr->frameId, DLG_MSG_SET_NO_TEXT, TEXT_BOX_NO);
            UiSetDialogText(hdr->frameId, DLG_MSG_SET_YES_TEXT, TEXT_BOX_YES);
        }
        FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
        // Creation is not passed down again, since the dialog below has already had it.
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace

int UiMsgDlgOkProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return MsgBoxProc(hdr, param1, param2, BOX_OK_STYLES);
}

int UiMsgDlgYesNoProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return MsgBoxProc(hdr, param1, param2, BOX_YES_NO_STYLES);
}

// Sends the request one of two ways. When the mission client's state allows it and the player is
// no observer, the party client carries it, with confirm. Otherwise the connecting overlay goes up
// and the mission client redirects, without regard to confirm.
void UiGameRequestTravel(uint32_t game, const UiTravelRequest& request, uint32_t confirm) {
    if (FrameGetChild(game, UI_GAME_CHILD_PREGAME))
        FrameModelCacheClear();
    // The question box passes s_game.pending itself, and assigning it to itself changes nothing.
    s_game.pending = request;
    const UiGameSvcProcs& svc = Svc();
    if (svc.MissionCliTestStateBit1() && !svc.MissionCliIsObserver() &&
        !svc.MissionCliGetMapFlag()) {
        if (request.kind == UI_TRAVEL_BY_KEY)
            svc.PartyCliSendTravelByKey(&request, confirm);
        else if (request.kind == UI_TRAVEL_TO_MISSION)
            svc.PartyCliSendTravelToMission(request.mission, request.territory, request.district,
                                            request.language, confirm);
        else if (request.kind == UI_TRAVEL_RETURN)
            svc.PartyCliSendTravelReturn(confirm);
        // No overlay on this path: the current screens stay usable, and the kept request waits for
        // a possible question.
        return;
    }
    ShowConnecting(game);
    if (request.kind == UI_TRAVEL_TO_MISSION) {
        const uint32_t type = svc.ConstMissionType(request.mission);
        // Types 2, 14 and 18 give 1, all others 0.
        const uint32_t outpost = type == 2 || type == 14 || type == 18 ? 1 : 0;
        svc.MissionCliRedirect(outpost, request.mission, request.territory, request.district,
                               request.language);
    } else if (request.kind == UI_TRAVEL_BY_KEY) {
        svc.MissionCliHandleCommand(GAME_COMMAND_JOIN, request.key);
    } else if (request.kind == UI_TRAVEL_RETURN) {
        svc.MissionCliRedirect(REDIRECT_RETURN, 0, UI_TERRITORY_DEFAULT, 0, UI_LANGUAGE_ANY);
    }
}

void UiGameMapOpenInstall(const UiGameMapOpenProcs* procs) {
    s_mapOpen.Install(procs);
}

// True from a leave notice until the next pregame or loading screen clears the flags.
bool UiGameIsLeaving() {
    return (s_game.flags & FLAG_LEAVING) != 0;
}

// Each case does its work and breaks, so every message, handled or not, reaches the base proc at
// the end, creation and destruction included.
int UiGameProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    const uint32_t game = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(game);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(game);
        break;
    case FRAME_MSG_UPDATE:
        OnUpdateTick(game);
        break;
    case FRAME_MSG_NOTIFY:
        if (param1)
            OnNotify(game, static_cast<const FrameNotify*>(param1));
        break;
    case UI_MSG_LOADING_START:
        OnLoadingStart(game, param1);
        break;
    case UI_MSG_MAP_LOAD:
        OnMapLoad(game, static_cast<UiMsgMissionMapLoad*>(param1));
        break;
    case UI_MSG_LOADING_FINISH:
        // Without the flag EnterWorld has already told the loading screen to finish, so there is
        // nothing left to do.
        if (s_game.missionConnectFlags & CONNECT_WAIT_FOR_FINISH)
            SendChild(game, UI_GAME_CHILD_LOADING, LOADING_MSG_FINISH, nullptr, nullptr);
        break;
    case UI_MSG_GAME_VIEW_LIVE:
        EnterWorld(game);
        break;
    case UI_MSG_GAME_VIEW_READY:
        // May follow UI_MSG_GAME_VIEW_LIVE for the same world; the test keeps EnterWorld from
        // logging that as an error.
        if (!FrameGetChild(game, UI_GAME_CHILD_GAME_VIEW))
            EnterWorld(game);
        break;
    case UI_MSG_CREATE_READY:
        OnCreateReady(game);
        break;
    case UI_MSG_MAP_LEFT:
        OnMapLeft(game, Words(param1));
        break;
    case UI_MSG_CONNECTION_ENDED:
        OnConnectionEnded(game, param1);
        break;
    case UI_MSG_LEAVE_GAME:
        OnLeaveGame(static_cast<const UiMsgLeaveGame*>(param1));
        break;
    case UI_MSG_RECONNECT_CHARACTER:
        OnReconnectCharacter(game);
        break;
    case UI_MSG_SEND_SUMMARY:
        // Uses the first and third words, so the sender's record must hold at least three.
        if (const uintptr_t* w = Words(param1))
            Svc().SendCharacterSummary(uint32_t(w[0]), uint32_t(w[2]));
        break;
    case UI_MSG_GAME_DISCONNECT:
        Svc().MissionCliDisconnectGame();
        break;
    case UI_MSG_SKILL_ICONS:
        if (const auto* m = static_cast<const UiMsgMissionManifest*>(param1))
            Svc().UiSkillImageAddIcons(m->count, m->icons);
        break;
    case UI_MSG_MESSAGE_BOX:
        // Made with CreateScreen and not ReplaceScreen, so a second message does not take the
        // first one's place. No text means no box.
        if (const auto* m = static_cast<const UiMsgMissionText*>(param1); m && m->text)
            CreateScreen(game, UI_GAME_CHILD_MESSAGE, 0, const_cast<char16_t*>(m->text));
        break;
    case UI_MSG_QUESTION_BOX:
        if (const auto* m = static_cast<const UiMsgPartyTextStr*>(param1); m && m->text)
            CreateScreen(game, UI_GAME_CHILD_QUESTION, 0, const_cast<char16_t*>(m->text));
        break;
    case UI_MSG_GET_STATE:
        if (param1)
            static_cast<UiMsgGetState*>(param1)->state = UiStateOfGameFrame(game);
        break;
    case UI_MSG_TRAVEL_MISSION_549:
    case UI_MSG_TRAVEL_KEY:
    case UI_MSG_TRAVEL_HOME:
    case UI_MSG_TRAVEL_RETURN:
    case UI_MSG_TRAVEL_DISTRICT:
        OnTravel(game, hdr->msgId, param1);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

uint32_t UiGameFlagsForTest() {
    return s_game.flags;
}
UiTravelRequest UiGamePendingForTest() {
    return s_game.pending;
}
// Were the count zeroed under a living frame, OnDestroy would bring it to -1 and its assert would
// fail.
void UiGameResetForTest() {
    // The instance count stays with the Game frame that may still stand.
    s_game = {s_game.instance, 0, 0, UiTravelNothing(), 0, 0, 0, false, {}, false};
}
