// The placed models of a map: one record per prop from the expanded Props chunk, with its
// footprint, key and texture name, and the path data the chunk carries for the path build.
// Models are made for props near the camera by the props update.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/map/collision/collision.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PROPS_SIGNATURE = 0x39583392;

struct PropModelData {
    std::u16string fileName;
    float radius = 0, top = 0, bottom = 0;
    uint32_t flags = 0;
};

struct Prop {
    uint32_t index;
    Coord3f position, forward, up;
    float scale;
    float radius; // the insertion radius
    uint32_t modelData;
    uint32_t flags;
    float opacity = 1.0f;
    float fadeHold = 1.5f;
    uint32_t footprintCount = 0, footprintFirst = 0;
    int64_t key = -1;
    std::u16string textureName;
};

struct MapProps {
    float mapRect[4] = {};
    std::vector<Prop> props;
    std::vector<PropModelData> modelData;
    CArray<Coord2f> vertexArray;
    std::vector<std::pair<uint32_t, uint32_t>> keys; // key, prop index, sorted by key
    uint32_t visMode = 6;
    CArray<PathSegmentPoint> pathPoints{10};
    CArray<uint16_t> pathProps{128};
    CArray<Coord2f> portalPoints{32};
};

MapProps* PropsCreate(const float mapRect[4]);
// Null when malformed: a short or mistagged record, a wrong signature or version, a name index
// outside the dependency names, a key or texture pair naming a prop that does not exist.
MapProps* PropsImport(const float mapRect[4], uint32_t bytes, const void* data,
                      const char16_t* deps, bool keepPathData);
void PropsDestroy(MapProps* props);
int32_t PropsFindByKey(const MapProps* props, uint32_t key);
