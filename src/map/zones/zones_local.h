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
// What a render does to the ground-cover clusters: fade, light-map transform; and the wind.
void ZonesClusterFade(MapZones* zones, ZoneCluster* cluster);
void ZonesClusterTextureTransform(MapZones* zones, ZoneCluster* cluster);
void ZonesAdvanceWind(MapZones* zones, float seconds, float windStrength);
void ZonesReleaseCluster(ZoneCluster* cluster);
// Releases the ground-cover data (cluster models, geometry, atlas).
void ZonesReleaseCover(MapZones* zones);
// Builds the ground-cover data after a Zones chunk was read.
void ZonesBuildCover(MapZones* zones);

// withLevels false: an object that only reads and writes the chunk (no zone map, no partition).
MapZones* ZonesCreateObject(const float mapRect[4], uint32_t mapFlags, bool withLevels);
void ZonesMapCreate(MapZones* zones);
void ZonesMapDestroy(MapZones* zones);
// After a Zones chunk was read: every level's window is prepared and the visible sets marked.
void ZonesMapPrepare(MapZones* zones);
