// The summary of the character being played: kept from the character's stored record, brought
// up to date from the live character and sent to the server with its name when it changed.
#pragma once

#include "composite/compplayer.h"
#include "ui/char/uichsummary.h"

#include <cstdint>

struct GcCharacter;

// The character the summaries speak for (null: none); its stored bytes start the summary.
void UiCharSummarySetCharacter(const GcCharacter* character);
// Updates the summary from the controlled character at a mission (MISSIONS: the current one,
// with the mission service's value) and sends it when it changed. False when there is no
// character to describe or its looks cannot be described.
bool UiCharSummarySend(uint32_t mission, uint32_t value);
// The summary as last updated.
const UiCharSummary& UiCharSummaryCurrent();

// What the sender reads and calls. The defaults are the services; tests install recorders.
// Null puts the defaults back.
// Only tests install their own. The default is `s_sendDefaults` in `uichsummarysend.cpp`: the real
// calls.
struct UiCharSummarySendProcs {
    // 1 with the words of the controlled character's looks, 0 when there is none.
    uint32_t (*CompositeGetSummary)(uint32_t words[COMPOSITE_SUMMARY_WORDS]);
    uint32_t (*MissionCliGetMissionId)();
    // The location value the mission service keeps for summaries (set by the game server).
    uint32_t (*MissionCliGetSummaryValue)();
    uint32_t (*MissionCliGetMap)();
    uint32_t (*MissionCliGetMissionType)();
    uint32_t (*GuildCliGetOwnGuildState)();
    uint32_t (*GuildCliHallGuildHasHall)();
    const uint8_t* (*GuildCliGetOwnGuildGuid)();
    uint32_t (*CharCliAgentGetControlled)();
    uint32_t (*CharCliAgentGetSecondaryProfession)(uint32_t agent);
    uint32_t (*CharCliAgentGetLevel)(uint32_t agent);
    void (*GcUpdateCharacterSummary)(const char16_t* name, const uint8_t id[16], uint32_t bytes,
                                     const void* summary);
};
void UiCharSummarySendInstall(const UiCharSummarySendProcs* procs);
