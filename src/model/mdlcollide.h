// Model collision: the collision geosets of a model's file as renderer geosets for ray and
// height queries, and the collision streams (class, path points, collision records, planes)
// read from a model file for the map.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/util/file.h"
#include "model/mdlmodel.h"

#include <cstdint>

constexpr float MODEL_HEIGHT_PROBE = 12000.0f;

// The first collision layer hit within *dist: true with *layer = its index + 1 and *dist
// lowered; none: *layer 0 and false.
bool ModelIntersectRay(HModel model, const Coord3f& origin, const Coord3f& direction, float radius,
                       float* dist, uint32_t* layer);
// The height of collision layer `layer` (1-based) under or over the point; false when the
// layer is past the model's collision geosets or nothing is hit.
bool ModelQueryHeight(HModel model, const Coord3f& point, uint32_t layer, float radius,
                      float* height);

// The world-space triangles of collision layer `layer` (1-based) under a vertical probe of the
// radius at the point, as a position-only renderer geoset (indices 0..n-1) in *geoset. The
// checksum of the points decides whether the geoset changed; *changed says so. A layer the
// model does not have is refused with a log line: nothing changes.
void ModelGetCollisionGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             HGrGeoset* geoset, uint32_t* checksum, bool* changed);

// The renderer geoset of collision layer `layer` of a geometry (made on first use), or null.
HGrGeoset ModelCollisionGeoset(ModelGeometry* geometry, unsigned layer);

// Opens the collision stream of a model file (stream 11 of an archive model, expanded from
// the stored form when missing; the file itself otherwise). Null and a log line on failure.
HFile ModelLoadCollisionData(const char16_t* fileName, uint32_t* error);
// Reads the class (chunk 4012), path points (4004) and collision records (4007), 16 bytes a
// record; a missing chunk leaves its output as it was. False for a file that is not a model
// container.
bool ModelReadCollisionData(HFile file, uint32_t* classValue, uint32_t* classFlags,
                            CArray<uint8_t>* pathPoints, CArray<uint8_t>* collisionRecords);
// Reads the plane sets (chunk 4011): each set's flag word and plane count, and its planes as
// four floats each. A malformed chunk is refused whole (false, logged).
bool ModelReadPlanes(HFile file, CArray<uint32_t>* flags, CArray<uint32_t>* planeCounts,
                     CArray<float>* planes);
