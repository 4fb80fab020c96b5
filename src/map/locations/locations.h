// Marked places of a map, two lists by type; kept with the map, read by nothing else here.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t MAP_LOCATIONS_SIGNATURE = 0x090923F8;
constexpr uint32_t MAP_LOCATION_TYPES = 2;

struct MapLocation {
    float x, y;
    float value;
    float angle; // radians
};
static_assert(sizeof(MapLocation) == 16);

struct MapLocations {
    CArray<MapLocation> list[MAP_LOCATION_TYPES] = {CArray<MapLocation>(16),
                                                    CArray<MapLocation>(16)};
};

MapLocations* LocationsCreate();
MapLocations* LocationsLoad(uint32_t bytes, const void* data);
bool LocationsBloat(uint32_t bytes, const void* data, CArray<uint8_t>* out);
void LocationsDestroy(MapLocations* locations);
