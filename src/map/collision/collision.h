// Collision outlines of a map: open chains of vertices that the path build turns into
// segments. A loaded map keeps an empty record; only an expansion reads the outlines.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t MAP_COLLISION_SIGNATURE = 0xFA9A8550;

struct MapCollisionVertex {
    float x, y;
    uint8_t flags;
};

struct MapCollisionObject {
    uint32_t index;
    uint32_t vertexCount;
    uint32_t firstVertex; // index into the vertex array
    uint32_t one;
};

struct MapCollision {
    CArray<MapCollisionObject*> objects{64};
    CArray<MapCollisionVertex> vertices{21};
};

// A segment point handed to the path build (24 bytes as stored for it).
struct PathSegmentPoint {
    float x, y;
    uint8_t zero[8];
    uint32_t flags;
    uint16_t id;
    uint8_t pad[2];
};
static_assert(sizeof(PathSegmentPoint) == 24);

struct PathPoint2 {
    float x, y;
};

enum : uint32_t {
    PATH_SEGMENT_LAST = 0x2,
    PATH_SEGMENT_FLAG1 = 0xC,
    PATH_SEGMENT_FLAG2 = 0x14,
};

MapCollision* CollisionCreate();
MapCollision* CollisionLoad(uint32_t bytes, const void* data, bool withSegments);
void CollisionDestroy(MapCollision* collision);
void CollisionCollectSegments(const MapCollision* collision, CArray<PathSegmentPoint>* segments,
                              CArray<PathPoint2>* points);
