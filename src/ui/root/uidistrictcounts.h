// District counts: per mission and territory, how many districts of that map the
// authentication server reports for each language, kept for the district chooser. A query is
// sent at most once per 31 seconds for a map and territory; answers older than five minutes
// are dropped when the player leaves a map.
#pragma once

#include <cstdint>

struct EventHdr;

constexpr uint32_t DISTRICT_COUNT_LANGUAGES = 11;

// DistrictCountsGetState.
enum : uint32_t {
    DISTRICT_COUNTS_NONE = 0,  // never asked for, or pruned
    DISTRICT_COUNTS_FRESH = 1, // asked for and outstanding, or answered less than 31 s ago
    DISTRICT_COUNTS_STALE = 2, // answered more than 31 s ago, or only a failed answer came
};

// Broadcast when an answer arrives; param1 points to the record.
constexpr uint32_t UI_MSG_DISTRICT_COUNTS = 0x1000016e;
struct UiMsgDistrictCounts {
    uint32_t mission;
    int32_t territory;
};

// Created and destroyed with the UI context.
void DistrictCountsCreate();
void DistrictCountsDestroy();
bool DistrictCountsExists();
// Forgets every answer (the account changed).
void DistrictCountsClear();
// Forgets answers older than five minutes and queries never answered.
void DistrictCountsPrune();
uint32_t DistrictCountsGetState(uint32_t mission, int32_t territory);
// The count for a language below DISTRICT_COUNT_LANGUAGES of a map that has a record.
uint32_t DistrictCountsGetCount(uint32_t mission, int32_t territory, uint32_t language);
void DistrictCountsRequest(uint32_t mission, int32_t territory);
// The application-message handler (event 35) that takes the server's answers.
void DistrictCountsOnAppMsg(const EventHdr* hdr, const void* data);

// What the counts call: the clock and the authentication server. The defaults are the real
// ones; null puts them back.
// Only tests install their own. The default, `s_defaults` in `uidistrictcounts.cpp`, calls the real
// services.
struct DistrictCountsProcs {
    uint32_t (*TimeGetClockMs)();
    bool (*GcIsCharacterLoggedIn)();
    void (*GcLogin)();
    uint32_t (*MissionCliGetGameType)(uint32_t mission, uint32_t flag);
    void (*GcQueryDistrictCounts)(uint32_t gameType, uint32_t mission, uint32_t territory);
};
void DistrictCountsInstall(const DistrictCountsProcs* procs);
