/*
 * Takes a snapshot of the current map when the agent views start, so that the getters answer from
 * one static record until the views end. AvGroundPoint is the exception and asks the live map on
 * each call.
 */
#include "agentview/avmap.h"

#include "map/map.h"
#include "map/mappoint.h"
#include "map/mapquery.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"

namespace avmap {

struct MapData {
    uint32_t kind = MISSION_MAP_OUTPOST;
    const ConstMissionClientData* mission = nullptr;
    const uint16_t* tiles = nullptr;
    uint32_t tileCount = 0;
};

MapData s_map;

} // namespace avmap

void AvMapStart() {
    using avmap::s_map;
    s_map.kind = MissionCliGetMap();
    // A mission record exists only while a map is loaded.
    const bool inMap = s_map.kind == MISSION_MAP_OUTPOST || s_map.kind == MISSION_MAP_GAME;
    s_map.mission = inMap ? ConstMissionGet(MissionCliGetMissionId()) : nullptr;
    s_map.tileCount = 0;
    s_map.tiles = MapIsCreated() ? MapGetTerrainTiles(&s_map.tileCount) : nullptr;
    // Without a table the count is forced to 0, so a caller can loop on the count alone.
    if (!s_map.tiles)
        s_map.tileCount = 0;
}

void AvMapEnd() {
    avmap::s_map = {};
    // The default record reads as an outpost, so an ended map needs this kind set on top.
    avmap::s_map.kind = AV_MAP_NONE;
}

uint32_t AvMapGetKind() {
    return avmap::s_map.kind;
}

uint32_t AvMapGetMissionType() {
    return avmap::s_map.mission ? avmap::s_map.mission->mapType : 0;
}

uint32_t AvMapGetMissionFlags() {
    return avmap::s_map.mission ? avmap::s_map.mission->missionFlags : 0;
}

const uint16_t* AvMapGetTerrainTiles(uint32_t* count) {
    *count = avmap::s_map.tileCount;
    return avmap::s_map.tiles;
}

void AvGroundPoint(Coord3f* out, float x, float y, uint32_t plane) {
    constexpr float ALTITUDE_REFERENCE = 1;
    const AgentPoint at = {x, y, plane, 0};
    *out = {x, y, MapIsCreated() ? MapGetAltitude(at, ALTITUDE_REFERENCE) : 0};
}
