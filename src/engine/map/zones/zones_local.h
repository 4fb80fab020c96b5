// The zones object's parts, shared by the zones modules.
#pragma once

#include "engine/map/zones/zones.h"

// withLevels false: an object that only reads and writes the chunk (no zone map, no partition).
MapZones* ZonesCreateObject(const float mapRect[4], uint32_t mapFlags, bool withLevels);
void ZonesMapCreate(MapZones* zones);
void ZonesMapDestroy(MapZones* zones);
// After a Zones chunk was read: every level's window is prepared and the visible sets marked.
void ZonesMapPrepare(MapZones* zones);
