// Queries shared by the world map, the mission map window, the location tags, the travel panel
// and the frontier: game units to map units, where a mission lies on the world map, which
// locations are shown, named and travel targets, who holds a frontier location, and which
// outposts the port list offers. They keep no state.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

struct AgentPoint;
struct ConstMissionClientData;
struct ConstMissionChapterData;

// One world-map unit is one pixel of the full-resolution world map.
constexpr float GM_MAP_GAME_UNITS_PER_UNIT = 96.0f;

enum : uint32_t {
    GM_MAP_LOCATION_TRAVEL = 1, // a travel target; the tag can be clicked
    GM_MAP_LOCATION_ICON = 2,   // shows a location image
    GM_MAP_LOCATION_NAME = 4,   // shows a name label
};

enum : uint32_t {
    GM_MAP_FACTION_A = 0,
    GM_MAP_FACTION_B = 1,
    GM_MAP_FACTION_NONE = 4,
};

// Mission flag bits read by the map.
enum : uint32_t {
    GM_MISSION_FLAG_NEVER_SHOWN = 0x20,
    GM_MISSION_FLAG_BY_REQUIREMENT = 0x100,
    GM_MISSION_FLAG_ALWAYS_KNOWN = 0x10000,
    GM_MISSION_FLAG_NO_FOOTPRINTS = 0x40000,
    GM_MISSION_FLAG_SUCCESSOR = 0x8000000,
    GM_MISSION_FLAG_PARTY_IMAGE = 0x10000000,
};

// The game point in map units; `rect` is where the current map lies on the world map. An
// empty rect maps every point to its corner (x0, y0).
Coord2f GmMapWorldToMap(const Rect2u& rect, const Coord2f& gamePoint);
// The mission's rectangle on the world map; all 0 for an unknown mission.
Rect2u GmMapGetMissionRect(uint32_t mission);
// Where the mission's label goes; (+inf, +inf) when it is not on the current world's map.
Coord2f GmMapGetMissionPoint(const Rect2u& currentMapRect, uint32_t mission);
uint32_t GmMapGetLocationFlags(uint32_t mission);
// GM_MAP_FACTION_A, _B or _NONE (or the record's own fixed faction word).
uint32_t GmMapGetLocationFaction(uint32_t mission);
// The team colour id of a faction.
uint32_t GmMapFactionToColorId(uint32_t faction);
// The map of the active quest, or MISSIONS.
uint32_t GmMapGetQuestMission();
bool GmMapShowsFootprints(uint32_t mapKind, uint32_t missionFlags);
// Empties the list and fills it with the outposts the port list offers from sourceWorld.
void GmMapGetPortList(uint32_t sourceWorld, CArray<uint32_t>* portList);

// What the queries ask of the constant tables, the map and the services; the defaults call
// them.
// Only tests install their own. The default is `s_defaults` in `gmmaphelpers.cpp`.
struct GmMapQueryProcs {
    const ConstMissionClientData* (*ConstMissionGet)(uint32_t mission);
    const ConstMissionChapterData* (*ConstMissionGetChapterData)(uint32_t chapter);
    void (*MapGetRect)(float rect[4]);
    uint32_t (*MissionCliGetMap)();
    uint32_t (*MissionCliGetWorld)();
    uint32_t (*MissionCliIsObserver)();
    // The chapters the account may play, one bit each.
    uint32_t (*MissionCliGetChapterAccess)();
    const uint32_t* (*CharCliGetMissionMapBits)(uint32_t* words);
    bool (*CharCliChallengeGetActive)(uint32_t* id, AgentPoint* marker, uint32_t* map);
    uint32_t (*CharCliIsPvpCharacter)();
    // False when the front value is not known.
    bool (*GuildCliGetEventCount)(uint32_t* count);
};
// Null puts the defaults back.
void GmMapQueryInstall(const GmMapQueryProcs* procs);
const GmMapQueryProcs& GmMapQuery();
