// The wrapper of the outside path-finding library for maps that carry its mesh. The library
// does not exist on this platform: every wrapper is without a mesh, and the map's own path
// data answers.
#pragma once

#include <cstdint>

struct MapPathEngine {
    bool hasMesh = false;
};

MapPathEngine* PeCreate();
// Without the library any chunk gives a wrapper without a mesh.
MapPathEngine* PeLoad(uint32_t bytes, const void* data);
void PeDestroy(MapPathEngine* pe);
