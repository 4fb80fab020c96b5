// Three small stores the server fills for the windows of the current map: one mission clock
// (counting up, or down to 0 from a limit), up to 32 progress bars that move by themselves
// between updates, and feature lists the server sends on request and the client keeps for a
// minute.
#pragma once

#include <cstdint>

constexpr uint32_t MISSION_PROGRESS_BARS = 32;
constexpr uint32_t MISSION_FEATURE_ITEMS = 8;
constexpr uint32_t MISSION_FEATURE_FRESH_MS = 60000;

enum : uint32_t {
    UI_MSG_MISSION_FEATURE = 0x10000084,          // {group, key}
    UI_MSG_MISSION_CLOCK_CLEARED = 0x10000091,    // no payload
    UI_MSG_MISSION_CLOCK_SET = 0x10000092,        // UiMsgMissionClockSet
    UI_MSG_MISSION_PROGRESS_ADDED = 0x100000ac,   // {id}
    UI_MSG_MISSION_PROGRESS_REMOVED = 0x100000ad, // {id}
    UI_MSG_MISSION_PROGRESS_UPDATED = 0x100000ae, // {id}
};
// The mission clock was set: its caption is the service's own, coded.
struct UiMsgMissionClockSet {
    uintptr_t framed;  // flags bit 0
    uintptr_t untimed; // flags bit 1
    const char16_t* caption;
};

// 0 (and out 0) without a clock; else 1 and the shown value in ms.
uint32_t MissionCliGetClock(uint32_t* out);

struct MissionProgressBar {
    uint32_t id;
    const char16_t* text1; // null: none
    const char16_t* text2;
    int32_t style;
    float rate; // position change per second
    float position;
    uint32_t a, b;
};
// Moves every bar by seconds x rate, within 0..1.
void MissionCliAdvanceProgress(float seconds);
// 1 and a copy of the bar; 0 and a zeroed out for an empty or unknown id.
uint32_t MissionCliGetProgressBar(uint32_t id, MissionProgressBar* out);

struct MissionFeatureEntry {
    uint32_t group;
    uint32_t value;
    uint32_t key;
    uint32_t index;
    uint32_t value2;
    const char16_t* text;
    uint32_t count;                               // item texts, at most 8
    const char16_t* items[MISSION_FEATURE_ITEMS]; // null beyond count
};
// The entry, or null when the group or the index is missing.
const MissionFeatureEntry* MissionCliGetFeature(uint32_t group, uint32_t key, uint32_t index);
// A group held complete for less than a minute is announced at once; else asked for (0x94).
void MissionCliRequestFeature(uint32_t group, uint32_t key);
