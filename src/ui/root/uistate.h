// The UI state machine of the "Game" frame: its states, read from which screens exist, the
// pending travel request, and the records of what the machine drives. UiGameSvcProcs holds
// the services it calls (the real ones by default, and placeholders that fail and log once for
// owners not built yet); UiScreenProcs holds the procedures of the screens it creates, whose
// null entries make no frame and log once.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct GcCharacter;

// UI states, as UiGetState answers them.
enum : uint32_t {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

// Child codes of the Game frame.
enum : uint32_t {
    UI_GAME_CHILD_LOADING = 0,
    UI_GAME_CHILD_ACCOUNT_PAGE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHAR_CREATE = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME = 5,
    UI_GAME_CHILD_GAME_VIEW = 6,
    UI_GAME_CHILD_ACCOUNT_NOTICE = 7,
    UI_GAME_CHILD_CREATE_CONNECTING = 8,
    UI_GAME_CHILD_RECONNECT = 9,
    UI_GAME_CHILD_RECONNECT_ACCOUNT = 10,
    UI_GAME_CHILD_MESSAGE = 11,
    UI_GAME_CHILD_QUESTION = 12,
    UI_GAME_CHILD_CONNECTING = 13,
    UI_GAME_CHILD_ERROR_ACCOUNT = 14,
    UI_GAME_CHILD_RETURN_CHOICE = 15,
    UI_GAME_CHILD_ERROR_CONNECTION = 16,
    UI_GAME_CHILD_ERROR_MAP = 17,
    UI_GAME_CHILD_COUNT = 18,
};

// The loading screen's notice to the Game frame: nothing has moved on it for
// UI_LOADING_STALL_MS (no download figure, no world), and again after each further while.
constexpr uint32_t UI_LOADING_NOTIFY_STALLED = 6;
constexpr uint32_t UI_LOADING_STALL_MS = 60000;

// The stored log-in the Game frame hands the pre-game scene; the scene gives the log-in screen
// the password. The texts are the log-in record's, valid during the call.
struct UiPregameAutoLogin {
    const char16_t* email;
    const char16_t* password;
    const char16_t* characterName;
};
// Class messages of the pre-game scene that the Game frame sends.
enum : uint32_t {
    PREGAME_MSG_CREATE_ENDED = 70,
    PREGAME_MSG_CREATE_BEGIN = 71,
    PREGAME_MSG_GET_STATE = 78,
    PREGAME_MSG_AUTO_LOGIN = 79, // p1: UiPregameAutoLogin
    PREGAME_MSG_LOGGED_IN = 80,
    PREGAME_MSG_CHAR_SELECT_73 = 82,
    PREGAME_MSG_SHOW_SCREEN = 83,
};

// UI messages of the state machine.
enum : uint32_t {
    UI_MSG_LOADING_FINISH = 0x10000075,
    UI_MSG_GAME_DISCONNECT = 0x1000008d,
    UI_MSG_CREATE_READY = 0x10000093,
    UI_MSG_MAP_LOAD = 0x10000096, // the mission client's UiMsgMissionMapLoad
    UI_MSG_SEND_SUMMARY = 0x10000099,
    UI_MSG_MESSAGE_BOX = 0x100000a8,
    UI_MSG_MAP_LEFT = 0x1000010e,
    UI_MSG_LOADING_START = 0x1000010f,
    UI_MSG_CONNECTION_ENDED = 0x10000110,
    UI_MSG_SKILL_ICONS = 0x10000111,
    UI_MSG_QUESTION_BOX = 0x1000013c,
    UI_MSG_CREATE_CLOSING = 0x10000167,
    UI_MSG_MAP_LEFT_HANDLED = 0x10000168,
    UI_MSG_RECONNECT_CHARACTER = 0x1000016f,
    UI_MSG_GET_STATE = 0x10000170,
    UI_MSG_TRAVEL_CANCELLED = 0x10000171,
    UI_MSG_TRAVEL_MISSION_549 = 0x10000176,
    UI_MSG_TRAVEL_KEY = 0x10000177,
    UI_MSG_TRAVEL_HOME = 0x10000178,
    UI_MSG_TRAVEL_RETURN = 0x10000179,
    UI_MSG_TRAVEL_DISTRICT = 0x1000017a,
};

// The travel request the Game frame keeps from the last request.
enum : uint32_t {
    UI_TRAVEL_BY_KEY = 0,
    UI_TRAVEL_TO_MISSION = 1,
    UI_TRAVEL_RETURN = 2,
    UI_TRAVEL_NOTHING = 3,
};
constexpr int32_t UI_TERRITORY_DEFAULT = -3;
constexpr int32_t UI_TERRITORY_INTERNATIONAL = -2;
// Where the last district the player visited lies: value preferences the Game frame keeps
// and the preferred district reads. Missions of the constant type below keep none: their
// districts are the international ones.
constexpr uint32_t UI_PREF_VALUE_DISTRICT_LANGUAGE = 3;
constexpr uint32_t UI_PREF_VALUE_DISTRICT_TERRITORY = 4;
constexpr uint32_t UI_MISSION_TYPE_INTERNATIONAL_DISTRICTS = 19;
constexpr int32_t UI_LANGUAGE_ANY = -1;

struct UiTravelRequest {
    uint32_t key[4]; // a game to join; all zero for none
    uint32_t district;
    int32_t language;
    uint32_t mission; // MISSIONS for none
    int32_t territory;
    uint32_t kind;
};
static_assert(sizeof(UiTravelRequest) == 36);

UiTravelRequest UiTravelNothing();
UiTravelRequest UiTravelByKey(const uint32_t key[4]);
UiTravelRequest UiTravelToMission(uint32_t mission);
UiTravelRequest UiTravelToDistrict(uint32_t mission, int32_t territory, int32_t language,
                                   uint32_t district);
bool UiTravelKeyIsZero(const uint32_t key[4]);

// Payloads of the state machine's UI messages: words of pointer size, as the services post
// them. Travel to a district (0x1000017a):
struct UiMsgTravelDistrict {
    uintptr_t mission, territory, language, district;
};
// Join by key (0x10000177): the guild hall's key, the first 16 bytes of its block.
struct UiMsgTravelKey {
    uint32_t key[4];
};
static_assert(sizeof(UiMsgTravelKey) == 16);
// The answer word of the Game frame's questions 0x10000167 and 0x10000168 (character creation
// asks the second too): the asker zeroes it and a window that claims the moment sets it.
struct UiMsgQuestion {
    int32_t answer;
};
// The state query (0x10000170): the Game frame writes its state.
struct UiMsgGetState {
    uint32_t state;
};
// A character chosen to play (notify 12 of the pre-game scene, notify 8 of character creation).
struct UiPlayRequest {
    const GcCharacter* character;
    uint32_t mission; // MISSIONS for none
    uint32_t status;  // friend status while playing; 4 counts as 1 (creation always plays 4)
    uintptr_t extra1, extra2;
};
// The account that logged in (notify 11 of the pre-game scene).
struct UiAccountLogin {
    uint32_t key[4];
    const char16_t* email;
    int32_t homeTerritory; // -1 = none chosen yet
    uint32_t region[4];
};
// The reconnect dialog's create parameter.
struct UiReconnectParams {
    uint32_t countdown; // 1: the dialog counts down
    uint32_t text;
};

// What the state machine calls.
// Only tests install their own. The default, `s_svcDefaults` in `uistate.cpp`, calls the real
// services.
struct UiGameSvcProcs {
    void (*FriendInit)();
    void (*FriendTerm)();
    void (*FriendSetMyStatus)(uint32_t status);
    void (*MissionCliGameInit)();
    void (*MissionCliGameTerm)();
    void (*MissionCliSetText64)(const char16_t* text);
    const char16_t* (*MissionCliGetText64)();
    void (*MissionCliSetName20)(const char16_t* name);
    uint32_t (*MissionCliTestStateBit1)();
    uint32_t (*MissionCliIsObserver)();
    uint32_t (*MissionCliGetMapFlag)();
    uint32_t (*MissionCliTestMapFlags220)();
    uint32_t (*MissionCliGetMap)();
    uint32_t (*MissionCliGetMissionType)();
    uint32_t (*MissionCliGetHomeMissionId)();
    int32_t (*MissionCliGetDistrictLanguage)();
    int32_t (*MissionCliGetDistrictTerritory)();
    void (*MissionCliRedirect)(uint32_t gameType, uint32_t mission, int32_t territory,
                               uint32_t district, int32_t language);
    void (*MissionCliHandleCommand)(uint32_t type, const uint32_t args[4]);
    uint32_t (*MissionCliMatchesStoredKey)();
    void (*MissionCliClearStoredKey)(); // deletes the mission client's resume record
    void (*MissionCliLeaveGame)();
    void (*MissionCliBeginRedirect)(uint32_t keep);
    void (*MissionCliCancelRedirect)(); // tries the failed connection again
    void (*MissionCliDisconnectGame)();
    // Leaves the game for a fault of the server's; the map's end reports `error`.
    void (*MissionCliEndGame)(uint32_t error);
    // Travels back to the game in the resume record; false when there is none.
    bool (*MissionCliHasRedirectTarget)();
    void (*PartyCliSendTravelByKey)(const UiTravelRequest* request, uint32_t confirm);
    void (*PartyCliSendTravelToMission)(uint32_t mission, int32_t territory, uint32_t district,
                                        int32_t language, uint32_t confirm);
    void (*PartyCliSendTravelReturn)(uint32_t confirm);
    uint32_t (*ConstMissionType)(uint32_t mission); // 0 for an unknown mission
    void (*ErrSetReportSender)(const char16_t* address);
    void (*GcLogout)();
    void (*ChatLogClear)();
    void (*DownloadSetMode)(uint32_t mode);
    void (*DownloadCancelAll)();
    void (*DownloadGetPendingCount)();
    void (*SndStopAll)(uint32_t fadeMs);
    bool (*MapIsCreated)();
    bool (*MapCreate)(const char16_t* path);
    void (*MapDestroy)();
    void (*MapSetId)(uint32_t id);
    void (*AgentSetWorldRect)();
    void (*AvInitArt)();
    void (*AvFreeResources)();
    void (*CompositeSetPlayerNone)();
    void (*GrFontFlushAll)();
    void (*SkillImageCacheAddRef)();
    void (*SkillImageCacheRelease)();
    void (*SkillImageCacheTrim)(uint32_t count);
    void (*UiSkillImageAddIcons)(uintptr_t count, const uint32_t* icons);
    void (*DistrictCountsPrune)();
    void (*UiDnStatEnable)(uint32_t on);
    // Sends the controlled character's summary; false when there is none.
    bool (*SendCharacterSummary)(uint32_t mission, uint32_t value);
    void (*PrefSetValue)(uint32_t pref, uint32_t value);
    bool (*UiLaunchWebPage)(uint32_t page);
    // An account logged in: the guild state starts afresh, the account's server-side
    // preferences load, and its home territory is written to the install registry.
    void (*GuildCliReset)();
    void (*AccountLoadPrefs)();
    void (*InstallWriteTerritory)(int32_t territory);
    int32_t (*InstallGetTerritory)();
};

// The screens the state machine creates; a null procedure makes no frame.
// Only tests install their own. The default is `s_screensNull` in `uistate.cpp`.
struct UiScreenProcs {
    FrameProc loading;
    FrameProc accountPage;
    FrameProc accountEdit;
    FrameProc charCreate;
    FrameProc store;
    FrameProc pregame;
    FrameProc gameView;
    FrameProc accountNotice;
    FrameProc netCancel;
    FrameProc reconnect;
    FrameProc messageBox;
    FrameProc questionBox;
    // Error boxes under the frame with the child code; 0 when none was made.
    uint32_t (*ErrorShow)(uint32_t frame, uint32_t code, uint32_t kind, const void* record);
    uint32_t (*ErrorShowMessageBox)(uint32_t frame, uint32_t code, uint32_t text);
};

const UiGameSvcProcs& UiGameSvc();
// Null puts the defaults back.
void UiGameSvcInstall(const UiGameSvcProcs* procs);
const UiScreenProcs& UiScreens();
// Null puts the placeholders back.
void UiScreensInstall(const UiScreenProcs* procs);

// The state, from the Game frame's children; UI_STATE_NONE without a Game frame.
uint32_t UiGetState();
// The state of the given Game frame.
uint32_t UiStateOfGameFrame(uint32_t game);
