// The zones object's parts, shared by the zones modules.
#pragma once

#include "map/zones/zones.h"

// A zone's entry in the zone partition.
struct ZonePartitionOwner {
    IPartition::Owner owner;
    uint32_t zone;
};

// The model services in force, every field set.
const ZonesModelServices* ZonesModels();
// Clears a rect of a level's window; fills one after putting the level's ring origin at its
// corner (the placement scan's windows).
void ZonesClearRect(MapZones* zones, uint32_t level, const int32_t rect[4]);
void ZonesFillRectAt(MapZones* zones, uint32_t level, const int32_t rect[4]);
// The wind's phase, moved on by each render.
void ZonesAdvanceWind(MapZones* zones, float seconds, float windStrength);
void ZonesReleaseCluster(ZoneCluster* cluster);

// withLevels false: an object that only reads and writes the chunk (no zone map, no partition).
MapZones* ZonesCreateObject(const float mapRect[4], uint32_t mapFlags, bool withLevels);
void ZonesMapCreate(MapZones* zones);
void ZonesMapDestroy(MapZones* zones);
// After a Zones chunk was read: every level's window is prepared and the visible sets marked.
void ZonesMapPrepare(MapZones* zones);
