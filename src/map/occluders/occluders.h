// Occluders: large polygons placed by the map's author, behind which the renderer may skip
// drawing. Each frame the ones near the camera hand their corners to the renderer's culling.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t OCCLUDERS_SIGNATURE = 0x46554342;
constexpr uint32_t OCCLUDERS_VERSION = 1;
constexpr float OCCLUDERS_RANGE = 20000.0f;
constexpr uint32_t OCCLUDER_CORNERS = 4; // what the renderer's culling reads per occluder

struct Occluder {
    uint32_t id = 0;
    std::vector<Coord3f> points;
    Coord3f centre{};
};

// A node holds two occluders; each side keeps the largest distance from its occluder's centre
// to a centre filed below it.
struct OccluderNode {
    int32_t slot[2] = {-1, -1};
    float radius[2] = {0, 0};
    int32_t child[2] = {-1, -1};
};

struct MapOccluders {
    std::vector<Occluder> occluders;
    std::vector<OccluderNode> tree;
    bool dirty = false;
};

MapOccluders* OccludersCreate();
// Null on a wrong header or version, a short record or a wrong tag.
MapOccluders* OccludersLoad(uint32_t bytes, const void* data);
void OccludersDestroy(MapOccluders* set);
void OccludersAdd(MapOccluders* set, uint32_t id, const Coord3f* points, uint32_t count);
// Appends the corners of every occluder whose centre lies within OCCLUDERS_RANGE of the point,
// in tree order, and gives their number. Occluders without exactly four corners cannot be
// culled against and are left out.
void OccludersCollect(MapOccluders* set, const Coord3f& point, std::vector<Coord3f>* points,
                      uint32_t* count);
// Drawing the occluders themselves is a development aid this build does not have.
void OccludersRequestRendering();
