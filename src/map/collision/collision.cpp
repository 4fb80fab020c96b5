/*
 * Loads collision outlines from a map chunk and flattens them into segment points for the path
 * build. The load puts the vertices of all objects into one shared array, and each object names
 * its run by first index and count. CollisionCollectSegments walks those runs in order and appends
 * to the caller's arrays. Records from either create or load are freed with CollisionDestroy.
 */
#include "map/collision/collision.h"

#include "base/rtl/err.h"
#include "map/chunk/mschunk.h"

MapCollision* CollisionCreate() {
    return new MapCollision;
}

void CollisionDestroy(MapCollision* collision) {
    if (!collision)
        return;
    // The array holds plain pointers, so the objects are deleted one by one before the record.
    for (MapCollisionObject* object : collision->objects)
        delete object;
    delete collision;
}

// Without segments the data is not looked at and an empty record comes back. With them, null or
// malformed data gives null.
MapCollision* CollisionLoad(uint32_t bytes, const void* data, bool withSegments) {
    MapCollision* collision = CollisionCreate();
    if (!withSegments)
        return collision;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p ? p + bytes : p;
    uint32_t signature = 0;
    uint8_t version = 0xFF;
    uint16_t objectCount = 0, vertexCount = 0;
    bool ok = p && MsReadU32(&p, end, &signature) && MsReadU8(&p, end, &version) &&
              signature == MAP_COLLISION_SIGNATURE && version == 0 &&
              MsReadU16(&p, end, &objectCount) && MsReadU16(&p, end, &vertexCount);
    if (ok) {
        collision->objects.SetCount(objectCount, 0);
        collision->vertices.SetCount(vertexCount, 0);
    }
    for (uint32_t i = 0; ok && i < objectCount; ++i) {
        uint8_t n;
        // The header's vertex count is an upper bound: objects that together exceed it are
        // refused, while a smaller total passes.
        if (!MsReadU8(&p, end, &n) || collision->vertices.Count() + n > vertexCount) {
            ok = false;
            break;
        }
        collision->objects.Add(new MapCollisionObject{i, n, collision->vertices.Count(), 1});
        for (uint32_t v = 0; v < n; ++v) {
            uint32_t x, y;
            uint8_t flags;
            if (!MsReadU32(&p, end, &x) || !MsReadU32(&p, end, &y) || !MsReadU8(&p, end, &flags)) {
                ok = false;
                break;
            }
            // Coordinates are stored as signed 32-bit integers, so 0xFFFFFFFF becomes -1.0.
            collision->vertices.Add(
                MapCollisionVertex{float(int32_t(x)), float(int32_t(y)), flags});
        }
    }
    if (!ok) {
        // Frees the objects read so far; a half-filled one never reaches the caller.
        CollisionDestroy(collision);
        return nullptr;
    }
    return collision;
}

void CollisionCollectSegments(const MapCollision* collision, CArray<PathSegmentPoint>* segments,
                              CArray<PathPoint2>* points) {
    if (!collision)
        return;
    uint16_t nextId = 0x8000;
    bool previousFlagged = false;
    for (const MapCollisionObject* object : collision->objects) {
        for (uint32_t v = 0; v < object->vertexCount; ++v) {
            const MapCollisionVertex& vertex = collision->vertices[object->firstVertex + v];
            PathSegmentPoint* seg = segments->New();
            *seg = PathSegmentPoint{};
            seg->x = vertex.x;
            seg->y = vertex.y;
            // Closes the pair opened by a flagged vertex: points receives that vertex and then the
            // one after it. If the first two vertices of a chain of three are flagged, the second
            // is added twice, as the end of one pair and the start of the next.
            if (previousFlagged)
                points->Add(PathPoint2{vertex.x, vertex.y});
            previousFlagged = false;
            if (vertex.flags & 0x3) {
                if (vertex.flags & 0x1)
                    seg->flags |= PATH_SEGMENT_FLAG1;
                if (vertex.flags & 0x2)
                    seg->flags |= PATH_SEGMENT_FLAG2;
                // Only flagged points get an id, counting up from 0x8000; the others keep the 0
                // set above.
                seg->id = nextId++;
                points->Add(PathPoint2{vertex.x, vertex.y});
                previousFlagged = true;
            }
            // Marks the end of the chain, so that it is not joined to the next object's first
            // point.
            if (v + 1 == object->vertexCount)
                seg->flags |= PATH_SEGMENT_LAST;
        }
    }
}
