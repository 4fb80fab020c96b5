// Tournaments the server lists, the local party's registrations for them and the score rows
// of their rounds. The server rebuilds the list in batches into a second table while the first
// stays visible, then swaps; from the registrations comes one notice about the next event.
#pragma once

#include <cstdint>

constexpr uint32_t MISSION_TOURN_NAME_CHARS = 32;
constexpr uint32_t MISSION_TOURN_TAG_CHARS = 5;

enum : uint32_t {
    UI_MSG_TOURN_ENTRY = 0x1000013b,      // UiMsgTournEntry
    UI_MSG_TOURN_BATCH_DONE = 0x1000015b, // no payload
    UI_MSG_TOURN_UPDATED = 0x1000015c,    // {tournament, round}
};
// The tournament notice of the mission status panel; all 0 takes the notice away. The text is
// coded and lives during the broadcast.
struct UiMsgTournEntry {
    const char16_t* text;
    uintptr_t severity; // bits of the panel's buttons
    uintptr_t tournament;
    uintptr_t seconds; // remaining
};

struct MissionTournament {
    uint32_t id;
    uint32_t kind; // 1: shown in missions of type 4 only; 0: type 15 only
    uint32_t nameText;
    uint32_t a, b, c;
    uint32_t startDelay; // seconds from receivedAt to the next event
    uint32_t d, e, value1, f, value2;
    uint32_t g1, g2, g3, g4, g5;
    uint32_t h;
    uint32_t j, i;
    uint32_t k;
    uint32_t state;      // 1, 2, 3 pick the notice text
    uint32_t receivedAt; // Unix seconds at receipt minus the message's age
};

struct MissionTournRegistration {
    uint32_t tournament;
    uint32_t type;
    uint32_t kind;
    char16_t name[MISSION_TOURN_NAME_CHARS];
};

struct MissionTournRow {
    uint32_t party;
    char16_t name[MISSION_TOURN_NAME_CHARS];
    char16_t tag[MISSION_TOURN_TAG_CHARS];
    uint32_t value; // the server's 0xFFFF is -1
    uint32_t s1, s2, s3, s4;
    uint32_t u1, u2;
    uint32_t t1, t2, t3, t4;
    uint32_t w1, w2;
    uint32_t x1, x2, x3;
    uint32_t position; // 1-based within its round
    uint32_t y;
};

// Lookups on the table the windows read.
const MissionTournament* MissionCliGetTournament(uint32_t id);
// The next tournament at or after *cursor in slot order, moving *cursor past it; null at the
// end. Start with 0.
const MissionTournament* MissionCliEnumTournaments(uint32_t* cursor);
uint32_t MissionCliGetTournamentCount();
const MissionTournRow* MissionCliGetTournamentEntry(uint32_t id, uint32_t round, uint32_t row);
uint32_t MissionCliGetRoundRowCount(uint32_t id, uint32_t round);
// The type of the first registration for a tournament, 0 when none.
uint32_t MissionCliGetRegistrationType(uint32_t id);
// Asks for a round's rows (0x9e): 0 when sent, else the ms since the last request (non-zero
// also for an unknown tournament).
uint32_t MissionCliTouchTournament(uint32_t id, uint32_t round);
// Works out the notice about the next tournament event again.
void MissionCliRecomputeTournamentNotice();
