/*
 * Builds travel requests, supplies the default services and screens of the game part of the UI,
 * and works out which state the UI is in. The services and screens sit in two replaceable tables,
 * and small adapters bridge entries whose signature or target differs from the real function. The
 * state is not stored here: UiGetState asks the frames by broadcast, and UiStateOfGameFrame
 * derives an answer from which child screens of the game frame are alive. It therefore follows the
 * frames as they are created and destroyed.
 */
#include "ui/root/uistate.h"

#include "os/errdump/errdump.h"
#include "os/install/install.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/url.h"
#include "agent/agent.h"
#include "event/frame/frame.h"
#include "map/map.h"
#include "sound/snd.h"
#include "text/font.h"
#include "agentview/avapi.h"
#include "composite/compapi.h"
#include "const/const.h"
#include "net/download/download.h"
#include "game/friend/friend.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msclitravel.h"
#include "net/cli/gcaccount.h"
#include "game/party/pycliparty.h"
#include "pref/pref.h"
#include "ui/account/actdlgconciseskilltextoffer.h"
#include "ui/account/actedit.h"
#include "ui/char/uichsummarysend.h"
#include "ui/controls/uictldnstat.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/char/create/charcreate.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/screen/gmview.h"
#include "ui/loading/ldframe.h"
#include "ui/store/storebase.h"
#include "ui/ui_local.h"
#include "ui/root/uicontext.h"
#include "ui/root/uidistrictcounts.h"
#include "ui/root/uierror.h"
#include "ui/root/uigame.h"
#include "ui/root/uipregame.h"
#include "ui/root/uireconnect.h"
#include "ui/root/uiroot.h"
#include "ui/root/uiservices.h"
#include "ui/root/uiutil.h"

#include <cstring>

// ---- Travel requests ----

UiTravelRequest UiTravelNothing() {
    // MISSIONS is one past the last valid mission, so an unset mission fails a range check instead
    // of naming mission 0. The other builders start from this value and change just what they
    // need.
    return {{0, 0, 0, 0}, 0, UI_LANGUAGE_ANY, MISSIONS, UI_TERRITORY_DEFAULT, UI_TRAVEL_NOTHING};
}
// The key must point to four values. The copy is sized by the member because the parameter is
// really a pointer, whose sizeof would be that of an address.
UiTravelRequest UiTravelByKey(const uint32_t key[4]) {
    UiTravelRequest r = UiTravelNothing();
    memcpy(r.key, key, sizeof(r.key));
    r.kind = UI_TRAVEL_BY_KEY;
    return r;
}
// The mission is not checked here. Territory, language and district keep their "any" or default
// values.
UiTravelRequest UiTravelToMission(uint32_t mission) {
    UiTravelRequest r = UiTravelNothing();
    r.mission = mission;
    r.kind = UI_TRAVEL_TO_MISSION;
    return r;
}
// Keeps the kind UI_TRAVEL_TO_MISSION; the district is a refinement and no kind of its own.
// Language comes before district here, while the redirect and party calls below take district
// first, and a swap of the two integers would compile.
UiTravelRequest UiTravelToDistrict(uint32_t mission, int32_t territory, int32_t language,
                                   uint32_t district) {
    UiTravelRequest r = UiTravelToMission(mission);
    r.territory = territory;
    r.language = language;
    r.district = district;
    return r;
}
// The OR is zero only when all four parts are: {0, 0, 0, 4} gives 4 and so counts as a key.
bool UiTravelKeyIsZero(const uint32_t key[4]) {
    return (key[0] | key[1] | key[2] | key[3]) == 0;
}

namespace {

// ---- Defaults of the services ----

// The message carries the count and the list of icon file ids.
void DefSkillAddIcons(uintptr_t count, const uint32_t* icons) {
    // Clamps rather than truncates: on a 64-bit build a plain cast would turn 0x100000001 into 1.
    SkillImageAddIcons(count <= UINT32_MAX ? uint32_t(count) : UINT32_MAX, icons);
}
// Exists to drop the count, since the table's entry returns nothing.
void DefDownloadCount() {
    DownloadGetPendingCount();
}
// Leaving the game lets go of the controlled player's composite.
void DefCompositeNone() {
    CompositeSetPlayer(nullptr);
}
// Leaving the world lets the fonts unload the glyph ranges nobody used for a while.
void DefFonts() {
    GrFontTrimRanges();
}
// Without the stored game key no reconnection can be offered.
uint32_t DefMatchesStoredKey() {
    const UiContext* context = UiContextGet();
    if (!context)
        return 0;
    // Copies 16 bytes, so the context's account key must be at least that long.
    uint8_t id[16];
    memcpy(id, context->accountKey, sizeof(id));
    return MissionCliMatchesStoredKey(id);
}
// The stored game is the mission client's resume record.
void DefClearStoredKey() {
    MissionCliDeleteResumeFile();
}
// The connection that failed is tried again.
void DefCancelRedirect() {
    // The entry is called MissionCliCancelRedirect, but a caller gets a new attempt and must not
    // expect the redirect to be over.
    MissionCliRetryRedirect();
}
// Travels back to the stored game; false when there is none to go back to.
bool DefHasRedirectTarget() {
    // This acts as well as answers: a true result means the journey back has been started, so it
    // must not be used as a mere query.
    return MissionCliResumeFromFile() != 0;
}
bool DefSendSummary(uint32_t mission, uint32_t value) {
    return UiCharSummarySend(mission, value);
}
// Through the root frame, which asks the player first.
bool DefLaunchWebPage(uint32_t page) {
    // Both ends are checked, as the number is passed on as a page id. True means the request was
    // handed over; the player may still decline.
    if (page == URL_ID_NONE || page >= URL_IDS) {
        LogMsg(LOG_ERROR, "UiLaunchWebPage: no web page %u", page);
        return false;
    }
    UiLaunchUrl(page);
    return true;
}
int32_t DefDistrictLanguage() {
    return MissionCliGetLanguage();
}
int32_t DefDistrictTerritory() {
    return int32_t(GcGetTerritory());
}
void DefRedirect(uint32_t gameType, uint32_t mission, int32_t territory, uint32_t district,
                 int32_t language) {
    MissionCliRedirect(gameType, mission, territory, district, language);
}
void DefPartyByKey(const UiTravelRequest* request, uint32_t confirm) {
    // The message takes raw bytes, so the request goes out in its memory layout. Reordering or
    // resizing the fields of UiTravelRequest changes what is sent.
    uint8_t record[sizeof(UiTravelRequest)];
    memcpy(record, request, sizeof(record));
    PartyCliSendMsgB8(record, confirm);
}
void DefPartyToMission(uint32_t mission, int32_t territory, uint32_t district, int32_t language,
                       uint32_t confirm) {
    // The casts keep the bits of negative values: -1 is sent as 0xFFFFFFFF.
    PartyCliSendMsgB9(mission, uint32_t(territory), district, uint32_t(language), confirm);
}
void DefPartyReturn(uint32_t confirm) {
    PartyCliSendMsgBA(confirm);
}
// An invalid mission and one without data both give 0, so 0 cannot be told from a map type of 0.
// The MISSIONS of an empty travel request takes this path.
uint32_t DefMissionType(uint32_t mission) {
    const ConstMissionClientData* data = mission < MISSIONS ? ConstMissionGet(mission) : nullptr;
    return data ? data->mapType : 0;
}
void DefChatLogClear() {
    // Goes through the system table instead of calling the chat directly, so a record installed
    // there sees this call too; DefPrefSetValue does the same.
    UiSys().ChatLogClear();
}
bool DefMapCreate(const char16_t* path) {
    return MapCreate(path, nullptr, 0);
}
// Copies the map's rectangle as it is at this moment, so it has to run again after another map is
// created.
void DefAgentSetWorldRect() {
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect({rect[0], rect[1], rect[2], rect[3]});
}
void DefDnStat(uint32_t on) {
    UiDnStatEnable(on);
}
void DefPrefSetValue(uint32_t pref, uint32_t value) {
    UiSys().PrefSetValue(pref, value);
}
void DefAccountLoadPrefs() {
    CArray<uint8_t> data;
    // A server that never sent it leaves the defaults; nothing is uploaded over it meanwhile.
    if (!GcGetAuthData(&data))
        LogMsg(LOG_ERROR, "UI: the account's data never came; its preferences are the defaults");
    // Runs even without data, then with 0 and null, so that Ptr() is not asked of an empty array.
    PrefLoadAccountData(data.Count(), data.Count() ? data.Ptr() : nullptr);
}

// The order must follow the declaration of UiGameSvcProcs, and an entry left out would be a null
// pointer. Several names do not match their target, for example GrFontFlushAll, which only trims
// unused glyph ranges, so read the adapter before relying on a name.
constexpr UiGameSvcProcs s_svcDefaults = {
    .FriendInit = FriendInit,
    .FriendTerm = FriendTerm,
    .FriendSetMyStatus = FriendSetMyStatus,
    .MissionCliGameInit = MissionCliGameInit,
    .MissionCliGameTerm = MissionCliGameTerm,
    .MissionCliSetText64 = MissionCliSetText64,
    .MissionCliGetText64 = MissionCliGetText64,
    .MissionCliSetName20 = MissionCliSetName20,
    .MissionCliTestStateBit1 = MissionCliTestStateBit1,
    .MissionCliIsObserver = MissionCliIsObserver,
    .MissionCliGetMapFlag = MissionCliGetMapFlag,
    .MissionCliTestMapFlags220 = MissionCliTestMapFlags220,
    .MissionCliGetMap = MissionCliGetMap,
    .MissionCliGetMissionType = MissionCliGetMissionType,
    .MissionCliGetHomeMissionId = MissionCliGetHomeMissionId,
    .MissionCliGetDistrictLanguage = DefDistrictLanguage,
    .MissionCliGetDistrictTerritory = DefDistrictTerritory,
    .MissionCliRedirect = DefRedirect,
    .MissionCliHandleCommand = MissionCliHandleCommand,
    .MissionCliMatchesStoredKey = DefMatchesStoredKey,
    .MissionCliClearStoredKey = DefClearStoredKey,
    .MissionCliLeaveGame = MissionCliLeaveGame,
    .MissionCliBeginRedirect = MissionCliBeginRedirect,
    .MissionCliCancelRedirect = DefCancelRedirect,
    .MissionCliDisconnectGame = MissionCliDisconnect,
    .MissionCliEndGame = MissionCliEndGame,
    .MissionCliHasRedirectTarget = DefHasRedirectTarget,
    .PartyCliSendTravelByKey = DefPartyByKey,
    .PartyCliSendTravelToMission = DefPartyToMission,
    .PartyCliSendTravelReturn = DefPartyReturn,
    .ConstMissionType = DefMissionType,
    .ErrSetReportSender = ErrSetReportSender,
    .GcLogout = GcLogout,
    .ChatLogClear = DefChatLogClear,
    .DownloadSetMode = DownloadSetMode,
    .DownloadCancelAll = DownloadCancelAll,
    .DownloadGetPendingCount = DefDownloadCount,
    .SndStopAll = SndStopAll,
    .MapIsCreated = MapIsCreated,
    .MapCreate = DefMapCreate,
    .MapDestroy = MapDestroy,
    .MapSetId = MapSetId,
    .AgentSetWorldRect = DefAgentSetWorldRect,
    .AvInitArt = AvInitArt,
    .AvFreeResources = AvFreeResources,
    .CompositeSetPlayerNone = DefCompositeNone,
    .GrFontFlushAll = DefFonts,
    .SkillImageCacheAddRef = SkillImageCacheAddRef,
    .SkillImageCacheRelease = SkillImageCacheRelease,
    .SkillImageCacheTrim = SkillImageCacheTrim,
    .UiSkillImageAddIcons = DefSkillAddIcons,
    .DistrictCountsPrune = DistrictCountsPrune,
    .UiDnStatEnable = DefDnStat,
    .SendCharacterSummary = DefSendSummary,
    .PrefSetValue = DefPrefSetValue,
    .UiLaunchWebPage = DefLaunchWebPage,
    .GuildCliReset = GuildCliReset,
    .AccountLoadPrefs = DefAccountLoadPrefs,
    .InstallWriteTerritory = InstallWriteTerritory,
    .InstallGetTerritory = InstallGetTerritory,
};
// Starts on the defaults at compile time, so it is usable before any start-up code has run.
constinit CUpcall<UiGameSvcProcs> s_svc(&s_svcDefaults);

// ---- Error boxes ----

uint32_t DefErrorShow(uint32_t frame, uint32_t code, uint32_t kind, const void* record) {
    return UiErrorShow(frame, code, kind, record);
}
uint32_t DefErrorShowMessageBox(uint32_t frame, uint32_t code, uint32_t text) {
    // The table's entry has no room for the last two flags, so boxes opened through it have both
    // off.
    return UiErrorShowMessageBox(frame, code, text, false, false);
}

// The account page is the account panel on its overview of the account's kind; account editing
// opens the same panel on the page its styles name.
constexpr UiScreenProcs s_screensNull = {
    .loading = LdFrameProc,
    .accountPage = ActEditProc,
    .accountEdit = ActEditProc,
    .charCreate = CharCreateProc,
    .store = StoreBaseProc,
    .pregame = PregameSceneProc,
    .gameView = GmViewProc,
    .accountNotice = ActDlgConciseSkillTextOfferProc,
    .netCancel = DlgNetCancelProc,
    .reconnect = DlgReconnectProc,
    .messageBox = UiMsgDlgOkProc,
    .questionBox = UiMsgDlgYesNoProc,
    .ErrorShow = DefErrorShow,
    .ErrorShowMessageBox = DefErrorShowMessageBox,
};
// Separate from the services, so a test can replace the screens and keep the real services, or the
// reverse.
constinit CUpcall<UiScreenProcs> s_screens(&s_screensNull);

// A frame being destroyed can still be found as a child, so without the second test a closing
// screen would go on deciding the state.
bool Live(uint32_t game, uint32_t code) {
    const uint32_t child = FrameGetChild(game, code);
    return child && !FrameIsDestroying(child);
}

} // namespace

const UiGameSvcProcs& UiGameSvc() {
    return s_svc.Get();
}
// Replaces the whole table at once; entries are not merged with the defaults.
void UiGameSvcInstall(const UiGameSvcProcs* procs) {
    s_svc.Install(procs);
}
const UiScreenProcs& UiScreens() {
    return s_screens.Get();
}
void UiScreensInstall(const UiScreenProcs* procs) {
    s_screens.Install(procs);
}

// ---- State ----

uint32_t UiStateOfGameFrame(uint32_t game) {
    // The order of the tests is the rule of precedence, since several children can be alive
    // together. With both the character creation and the pregame scene alive, the answer is
    // UI_STATE_CHAR_CREATE; a live game view likewise hides the loading screen. Moving a test
    // changes the reported state during such overlaps.
    if (!game)
        return UI_STATE_NONE;
    if (Live(game, UI_GAME_CHILD_CHAR_CREATE))
        return UI_STATE_CHAR_CREATE;
    if (Live(game, UI_GAME_CHILD_STORE))
        return UI_STATE_STORE;
    // The view stays alive while the game is being left, so the frame alone cannot tell the two
    // states apart.
    if (Live(game, UI_GAME_CHILD_GAME_VIEW))
        return UiGameIsLeaving() ? UI_STATE_GAME_LEAVING : UI_STATE_GAME;
    if (Live(game, UI_GAME_CHILD_LOADING))
        return UI_STATE_LOADING;
    if (Live(game, UI_GAME_CHILD_ACCOUNT_EDIT))
        return UI_STATE_ACCOUNT_EDIT;
    if (Live(game, UI_GAME_CHILD_PREGAME)) {
        // Set beforehand so that a scene that does not answer counts as plain pregame.
        uint32_t state = UI_STATE_PREGAME;
        FrameSendMsg(FrameGetChild(game, UI_GAME_CHILD_PREGAME), PREGAME_MSG_GET_STATE, nullptr,
                     &state);
        // The scene answers one of its own four states; anything else is not one of them.
        switch (state) {
        case UI_STATE_PREGAME_LOGIN:
        case UI_STATE_PREGAME_CHAR_SELECT:
        case UI_STATE_PREGAME_CHAR_CREATE_PREPARE:
        case UI_STATE_PREGAME:
            return state;
        default:
            return UI_STATE_PREGAME;
        }
    }
    // The frame exists but none of the known screens is alive in it, for instance between two
    // screens.
    return UI_STATE_NONE;
}

// A handler of the broadcast fills in the query; when nobody does, the UI_STATE_NONE set
// beforehand is returned. The cost is a message to the frames on each call, as nothing is cached.
uint32_t UiGetState() {
    UiMsgGetState query = {.state = UI_STATE_NONE};
    FrameBroadcastMsg(UI_MSG_GET_STATE, &query, nullptr);
    return query.state;
}
