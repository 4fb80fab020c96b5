// Named configuration values the game server sends, and the list of games the player can
// observe, which the server sends on request as entries and then a commit.
#pragma once

#include <cstdint>

constexpr uint32_t MISSION_CONFIG_NAME_CHARS = 128; // the narrow name with its terminator
constexpr uint32_t MISSION_OBSERVE_TEAMS = 2;
constexpr uint32_t MISSION_OBSERVE_REQUEST_MS = 15000;

enum : uint32_t {
    UI_MSG_MISSION_OBSERVE_DONE = 0x1000010b, // no payload: an observe request was refused
    UI_MSG_MISSION_OBSERVE_LIST = 0x1000010d, // no payload
};

// The value of name in the second integer table, or def when absent.
uint32_t MissionCliGetConfigValue(const char* name, uint32_t def);
// The other two tables, for the windows; false when absent.
bool MissionCliGetConfigValueA(const char* name, uint32_t* out);
const char16_t* MissionCliGetConfigText(const char* name); // null when absent

struct MissionObserveTeam {
    uint32_t byte1;
    uint32_t flag0, flag1;
    uint32_t byte2, byte3, byte4, byte5, byte6;
    uint32_t value;
    uint32_t value2;
    const char16_t* name; // null in an unused record
};
struct MissionObserveEntry {
    uint32_t gameKey;
    uint32_t a, b;
    uint32_t c, d, e;
    uint32_t teamCount;
    MissionObserveTeam teams[MISSION_OBSERVE_TEAMS];
};

// Asks for the list (0x97) unless the last request is less than 15 s old, when the held list
// is announced again instead.
void MissionCliRequestObserveList();
uint32_t MissionCliGetListCount();
const MissionObserveEntry* MissionCliGetListEntry(uint32_t index); // commit order; null
const MissionObserveEntry* MissionCliFindListEntry(uint32_t gameKey);
// Asks to observe a listed game; a key not in the list is refused (logged), and the refusal
// is announced so that whoever asked may ask again.
void MissionCliObserveGame(uint32_t gameKey);
