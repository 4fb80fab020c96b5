// Teams, scores and game types of the current map: which parties play on which team, with
// the account or guild each represents; score entries with optional timers; and the table
// that turns a mission's type into the game type used for redirects.
#pragma once

#include <cstdint>

constexpr uint32_t GAME_TYPES = 17; // also "no game type"
constexpr uint32_t MISSION_TABARD_WORDS = 7;

enum : uint32_t {
    TEAM_PARTY_FLAG_ACCOUNT = 0x1,
    TEAM_PARTY_FLAG_GUILD = 0x2,
    TEAM_PARTY_FLAG_TABARD = 0x4, // the party shows its guild's tabard
};

enum : uint32_t {
    SCORE_FLAG_TIMER = 0x2,
    SCORE_FLAG_RUNNING = 0x8,
};

enum : uint32_t {
    UI_MSG_MISSION_SRV1AC = 0x100000af, // UiMsgMissionSrv1AC
    UI_MSG_MISSION_SRV1AD = 0x100000b0, // {index}
};
// A score box's values as received: texts are coded (living during the broadcast), colours
// ARGB, the icon colour a team colour id.
struct UiMsgMissionScoreBox {
    uintptr_t flags;
    uintptr_t timerLimit;
    const char16_t* caption;
    uintptr_t captionColor;
    const char16_t* label;
    uintptr_t labelColor;
    uintptr_t icon;
    uintptr_t iconColor;
};
// The score box container hands the whole notice on to the box as its create record.
struct UiMsgMissionSrv1AC {
    uintptr_t index;
    const UiMsgMissionScoreBox* box;
};

// The game type of a mission for its type and flag; GAME_TYPES when none matches.
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t flag);
// The same from a mission type, without the constant tables.
uint32_t MissionGameTypeOf(uint32_t missionType, uint32_t flag);

// Team lookups. Those that need a game map log and answer none in another map kind.
uint32_t MissionCliGetTeamCount();
uint32_t MissionCliGetTeamParty(uint32_t team, uint32_t n); // 0 when none
uint32_t MissionCliValidateTeam(uint32_t team);
// Writes the team of every party in the order added, at most max; returns how many it has.
uint32_t MissionCliEnumTeams(uint32_t* teams, uint32_t max);
const char16_t* MissionCliGetPartyName(uint32_t party); // a coded text
uint32_t MissionCliGetPartyColor(uint32_t party);
uint32_t MissionCliGetPartyInfoValue(uint32_t party);
uint32_t MissionCliGetPartyInfoValue2(uint32_t party);
const uint32_t* MissionCliGetPartyGuild(uint32_t party); // the 7 tabard words, or null
uint32_t MissionCliGetPartyKind(uint32_t party);         // 7 when unknown
// The team of a party, 0 when unknown (any map kind).
uint32_t MissionCliGetPartyTeam(uint32_t party);

// The shown value of a score entry's timer; 0 without entry or timer.
uint32_t MissionCliGetScore(uint32_t index);
