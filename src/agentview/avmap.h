// What the agent views keep of the current map while its views live: the map kind, the map's
// mission record (its type and flag word) and the terrain tile table, taken when the views
// start and dropped when they end, and the ground point under a place.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

// The map kind before the first map starts and after a map's views end.
constexpr uint32_t AV_MAP_NONE = 2;

void AvMapStart();
void AvMapEnd();
// MISSION_MAP_OUTPOST (0, also before the first map), MISSION_MAP_GAME (1) or AV_MAP_NONE.
uint32_t AvMapGetKind();
// The map's type and flag word (bit 0x40000: a team map); 0 without a mission record.
uint32_t AvMapGetMissionType();
uint32_t AvMapGetMissionFlags();
// The terrain tile table of the map; null with *count 0 outside a map.
const uint16_t* AvMapGetTerrainTiles(uint32_t* count);
// x, y and the map's altitude there on the plane.
void AvGroundPoint(Coord3f* out, float x, float y, uint32_t plane);
