// The tournament window's reading of the mission service's tournament records: the fields the
// window shows, the phase of a tournament, the order of the list, the wording of the detail
// panel and the placing of an instance's parties into the sections of the parties view.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t ATN_TEXT_NONE = 100298;

// One tournament as the windows read it.
struct AtnTournament {
    uint32_t id;
    uint32_t type;                          // 0 or 1
    uint32_t name;                          // text id
    uint32_t description;                   // text id; ATN_TEXT_NONE = none
    uint32_t startTime, endTime, thirdTime; // seconds since 1970
    uint32_t roundCount;
    uint32_t state;
    uint32_t currentRound; // 0 = not started
    uint32_t instanceCount;
    uint32_t size1, size2;
    uint32_t extra; // shown when not 0
    uint32_t fee;
    uint32_t ticket;
    uint32_t period; // 0..5
};

struct MissionTournament;
// The window's reading of one of the mission service's records.
AtnTournament AtnFromRecord(const MissionTournament& m);

enum AtnPhase : uint32_t {
    ATN_PHASE_REGISTRATION = 0,
    ATN_PHASE_NOT_STARTED = 1,
    ATN_PHASE_PLAYING = 2,
    ATN_PHASE_FINISHED = 3,
    ATN_PHASE_UNKNOWN = 4,
};

// One party of a tournament instance.
struct AtnParty {
    const char16_t* name;
    const char16_t* tag; // empty = none
    int32_t opponent;    // index in the same instance, -1 = none
    uint32_t whole[4];   // whole-tournament results
    uint32_t wholeScore[2];
    uint32_t round[4]; // current-round results
    uint32_t roundScore[2];
    uint32_t number; // 0 = none
    uint32_t active; // 0 = out of the tournament
    uint32_t rank;   // 0 = none
    uint32_t state;  // 1..13
};

// What the tournament windows use of the mission service and the preferences. The defaults
// read the mission service; tests install their own.
// Only tests install their own. The default, `s_defaults` in `atntourn.cpp`, calls the real
// services.
struct AtnSvcProcs {
    bool (*getTournament)(uint32_t id, AtnTournament* out);        // false when unknown
    bool (*enumTournaments)(uint32_t* cursor, AtnTournament* out); // storage order; start at 0
    uint32_t (*partyCount)(uint32_t id, uint32_t instance);
    bool (*getParty)(uint32_t id, uint32_t instance, uint32_t index, AtnParty* out);
    void (*touch)(uint32_t id, uint32_t instance);
    uint32_t (*ownInstance)(uint32_t id); // the instance the local party entered, 0 = none
    uint32_t (*prefGetValue)(uint32_t pref);
    void (*prefSetValue)(uint32_t pref, uint32_t value);
    uint32_t (*prefGetFlag)(uint32_t pref);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
};
void AtnSvcInstall(const AtnSvcProcs* procs); // null puts the defaults back
const AtnSvcProcs& AtnSvc();

// The tournaments in list order: ascending start time, then ascending id.
void AtnListTournaments(CArray<AtnTournament>* out);
bool AtnListBefore(const AtnTournament& a, const AtnTournament& b);
uint32_t AtnPhaseOf(const AtnTournament& t);
// The parties of an instance in index order.
void AtnGetParties(uint32_t id, uint32_t instance, CArray<AtnParty>* out);

// ---- Detail panel wording (coded texts) ----
const char16_t* AtnFormatStatus(const AtnTournament& t);
const char16_t* AtnFormatDescription(const AtnTournament& t); // null when none
const char16_t* AtnFormatSchedule(const AtnTournament& t);
const char16_t* AtnFormatSize(const AtnTournament& t);
// The five month texts {a, b, c, d, e} of a type-1 description for a month 1..12.
void AtnMonthTexts(uint32_t month, uint32_t out[5]);
// The month 1..12 of a time in seconds since 1970 (UTC).
uint32_t AtnMonthOf(uint32_t unixSeconds);
uint32_t AtnPartyStateText(uint32_t state);

// ---- Parties view sections ----
enum : uint32_t {
    ATN_SLOT_PAIR_FIRST = 0, // bands: slot 0 and 2 draw a band, 1 and 3 follow them
    ATN_SLOT_SINGLE = 4,
};
struct AtnPlacement {
    uint32_t section; // 0, 1 or 2
    uint32_t index;   // party index
    uint32_t slot;    // pair slot 0..4
};
// The sections and slots of every shown party for a phase and filter (0 = pairs).
void AtnPlaceParties(const CArray<AtnParty>& parties, uint32_t phase, uint32_t filter,
                     CArray<AtnPlacement>* out);
