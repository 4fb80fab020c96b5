// The mission client: where the local player is (map, mission, district, language, the id the
// server gave the player, observer and game-master rights, the server clock) and the per-map
// state the game server sends. Every other service asks it through the lookups below.
#pragma once

#include <cstdint>

#include "const/const.h" // MISSIONS, the mission id meaning none
constexpr uint32_t MISSION_LANGUAGE_NONE = 18;

enum MissionMap : uint32_t {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME = 1,
    MISSION_MAPS = 2, // no map
};

enum : uint32_t {
    PLAYER_FLAG_STATE0 = 0x01,
    PLAYER_FLAG_CONNECTED = 0x02,
    PLAYER_FLAG_STATE2 = 0x04,
    PLAYER_FLAG_GAME_MASTER = 0x08,
    PLAYER_FLAG_OBSERVER = 0x10,
};

enum : uint32_t {
    GAME_FLAG_MAP_READY = 0x001,
    GAME_FLAG_TRAVEL_CANCELLED = 0x002,
    GAME_FLAG_LEFT = 0x004,
    GAME_FLAG_RESUME_TIMER = 0x008,
    GAME_FLAG_TRAVEL_DEFERRED = 0x010,
    GAME_FLAG_TRAVELLING = 0x020,
    GAME_FLAG_CONNECT_DONE = 0x040,
    GAME_FLAG_MAP_INFO = 0x080,
    GAME_FLAG_REDIRECTING = 0x200,
    // The last map entry or load was refused or did not load: no "map ready" is taken.
    GAME_FLAG_MAP_REFUSED = 0x400,
};

// UI notices of the mission client.
enum : uint32_t {
    UI_MSG_MISSION_FLOAT_TEXT = 0x10000029, // UiMsgMissionFloatText
    UI_MSG_MISSION_SRV174 = 0x1000008a,     // no payload
    UI_MSG_MISSION_SRV190 = 0x10000093,     // no payload
    UI_MSG_MISSION_SRV18E = 0x10000094,     // UiMsgMissionSrv18E
    UI_MSG_MISSION_SRV191 = 0x10000095,     // {value}
    UI_MSG_MISSION_MAP_LOAD = 0x10000096,   // UiMsgMissionMapLoad
    UI_MSG_MISSION_SRV192 = 0x10000097,     // {value}
    UI_MSG_MISSION_SRV19A = 0x10000098,     // {0, 1 when the value is 2}
    UI_MSG_MISSION_SRV1B7 = 0x10000099,     // {a, b, c}
    UI_MSG_MISSION_SRV181 = 0x100000a0,     // UiMsgMissionNoticeText
    UI_MSG_MISSION_SRV1DA = 0x100000a8,     // UiMsgMissionText
    UI_MSG_MISSION_DISTRICT = 0x100000c3,   // the district number itself
    UI_MSG_MISSION_GAME = 0x1000010e,       // {reason}
    UI_MSG_MISSION_GAME_STATE = 0x1000010f, // {mission, same outpost, interactive}
    UI_MSG_MISSION_GAME_INFO = 0x10000110,  // {result, six result words, one word}
};

// A text for the game frame's message box, living during the broadcast; the mission and the
// party clients both post it.
struct UiMsgMissionText {
    const char16_t* text;
};

// A character was created: its key, name and summary, living during the broadcast.
struct UiMsgMissionSrv18E {
    uintptr_t key[4];
    const char16_t* name;
    uintptr_t value; // the character's map
    uintptr_t summaryBytes;
    const uint8_t* summary;
};

// The map to load. The Game frame opens the map and writes 1 into *result when it did; the
// result word starts at 0, so a map nobody opened reads as refused.
struct UiMsgMissionMapLoad {
    const char16_t* path; // the map file's archive path
    uintptr_t mission, map;
    uintptr_t x, y;  // the position's two words
    uintptr_t angle; // f32 bit pattern: the facing in radians
    uintptr_t spawn; // kept by the Game frame as its mission connect flags
    uint32_t* result;
};
// A caption over the game, as the mission service and the character service post it and the
// game screen's label shows it.
struct UiMsgMissionFloatText {
    const char16_t* text;  // coded
    const char16_t* text2; // coded; null for none
    uintptr_t kind;        // non-zero shows the second line in the strong style
    uintptr_t seconds;     // a float's bit pattern (SvcFloatWord); -1 for the label's own time
    uintptr_t color;       // 0xAARRGGBB
};
static_assert(sizeof(UiMsgMissionFloatText) == 5 * sizeof(uintptr_t));
// The notice text's one word, as the mission service posts it and the game screen queues it.
struct UiMsgMissionNoticeText {
    const char16_t* codedText;
};

// Slot 17's create and destroy procedures; called by the service registration.
void MissionCliRegisterContext();
uintptr_t MissionCliCreateContext();
void MissionCliDestroyContext(uintptr_t context);
// The connection-end reset of the calling thread's record: keeps the character id, the
// account name, the home map and mission, and the tables that outlive a connection.
void MissionCliResetContext();

// Installs the handlers of the mission server messages (null handlers when remove is set).
void MissionCliRegisterMessages();
void MissionCliUnregisterMessages();

// Lookups: each reads the calling thread's record and never fails; a thread without a record
// sees the initial values.
uint32_t MissionCliGetMap();
uint32_t MissionCliGetMissionId();
uint32_t MissionCliGetHomeMissionId();
uint32_t MissionCliGetHomeMap();
int32_t MissionCliGetDistrict();
int32_t MissionCliGetLanguage();
uint32_t MissionCliGetPlayerId();
uint64_t MissionCliGetServerTime(); // the local 100-ns clock plus the server's offset
uint32_t MissionCliGetItemServiceValue();
// The value word of message 0x1b1 that a character summary sent for the current map carries.
uint32_t MissionCliGetSummaryValue();
uint32_t MissionCliGetNoticeNumber();
uint32_t MissionCliIsObserver();
uint32_t MissionCliIsGameMaster();
uint32_t MissionCliTestStateBit1(); // connected and the services started for it
uint32_t MissionCliTestStateBit2();
uint32_t MissionCliGetMapFlag();
uint32_t MissionCliTestMapFlags220(); // travelling or redirecting
uint32_t MissionCliGetPlayerFlags();
uint32_t MissionCliGetGameFlags();

// Lookups in the current mission's constant record; without a current mission they log and
// answer 0.
uint32_t MissionCliGetMissionFlags();
uint32_t MissionCliGetMissionType();
uint32_t MissionCliGetWorld();
uint32_t MissionCliIsMissionKind5();
uint32_t MissionCliIsTerritoryVariant();
uint32_t MissionCliTestChatRule();

const uint8_t* MissionCliGetRecord100(); // the playing character's 16-byte id
void MissionCliSetRecord100(const uint8_t id[16]);
const char16_t* MissionCliGetName20();
void MissionCliSetName20(const char16_t* name);
const char16_t* MissionCliGetText64();
void MissionCliSetText64(const char16_t* text);

// Sends message 0x92 with at most 19 characters of name and the 8 bytes of value.
void MissionCliSendMsg92(const char16_t* name, const uint8_t value[8]);
