// The mission client's record, one per property context (slot 17), shared by its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "qv/mission/mscliapi.h"

constexpr uint32_t MISSION_SERVER_BYTES = 24;
constexpr uint32_t MISSION_CHAR_NAME_CHARS = 20;
constexpr uint32_t MISSION_ACCOUNT_NAME_CHARS = 64;

// A travel request: the game server asked for last, or one held back while a travel runs.
struct MissionCliTravel {
    uint32_t mapValue;
    uint32_t mission;
    uint32_t resumable; // may be resumed from the resume file; also the same-outpost test
    uint8_t server[MISSION_SERVER_BYTES];
    uint32_t value;
    uint32_t guildValue;
    uint32_t value2;
};

enum : uint32_t {
    MISSION_REDIRECT_NONE = 0,
    MISSION_REDIRECT_LOGIN = 1,   // plain game login
    MISSION_REDIRECT_COMMAND = 2, // login with a command record
    MISSION_REDIRECT_MISSION = 3,
};

// How to log in again after a redirect; cleared before each use.
struct MissionCliRedirect {
    uint32_t kind;
    uint32_t gameType; // game type (mission) or command type (command)
    uint32_t mission;
    uint32_t args[4];
    int32_t territory;
    uint32_t districtValue;
    int32_t value2;
    uint32_t keepFlag; // handed on as value2 of the next travel
};

struct MissionCliContext {
    uint8_t characterId[16];
    char16_t characterName[MISSION_CHAR_NAME_CHARS];
    uint32_t noticeNumber;
    uint32_t gameFlags;
    MissionCliTravel travel;
    MissionCliTravel pendingTravel;
    MissionCliRedirect redirect;
    int32_t district;
    int32_t language;
    uint32_t mission;
    uint32_t homeMission;
    uint32_t map;
    uint32_t homeMap;
    uint32_t lastObserveRequest;
    std::u16string textBuffer; // notice text collected from message 0x1b5
    uint32_t playerFlags;
    uint32_t playerId;
    int64_t serverClockOffset; // server time minus local time, 100-ns units
    std::vector<uint32_t> skillFiles;
    uint32_t itemServiceValue;
    char16_t accountName[MISSION_ACCOUNT_NAME_CHARS];
};

// The calling thread's record, or null on a thread without one.
inline MissionCliContext* MissionCliGetContext() {
    return reinterpret_cast<MissionCliContext*>(PropContextGetSlot(PROP_SLOT_MISSIONCLI));
}
// The record, or the initial values for a thread without one.
const MissionCliContext& MissionCliView();

// The current mission's constant record; false (logged) without a current mission.
struct SvcMissionConst;
bool MissionCliCurrentConst(SvcMissionConst* out);
