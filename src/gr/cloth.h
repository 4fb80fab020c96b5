// Cloth: dynamic geometry behind capes and banners. Particles integrated with position Verlet
// at a fixed 30 steps a second, held in shape by distance constraints, pinned by locked
// vertices that follow the model's transforms, pushed out of capsule, plane and sphere
// colliders and driven by wind plus the apparent wind of its anchor's motion. Up to two levels
// of detail share their leading vertices. Drawing blends the last two steps.
#pragma once

#include "gr/cloud.h"

#include <cstdint>

using HGrCloth = HANDLE;

enum : uint32_t {
    GR_CLOTH_DOUBLE_SIDED = 0x1,
    GR_CLOTH_NORMALIZE = 0x2,
    GR_CLOTH_SOFT_LOCK = 0x4, // every vertex carries a transform slot
};

enum : uint32_t {
    GR_CLOTH_COLLIDER_CAPSULE = 0,
    GR_CLOTH_COLLIDER_PLANE = 1,
    GR_CLOTH_COLLIDER_SPHERE = 2,
};

constexpr float GR_CLOTH_STEP = 0.033333335f;

// vertices: vertexCount records of a position and texCount texture-coordinate pairs.
// lockedSlots: a transform slot per locked vertex (per vertex with GR_CLOTH_SOFT_LOCK), or
// null for all 0. Null (logged) when an index or a count does not fit the vertices.
HGrCloth GrClothCreate(uint32_t texCount, uint32_t vertexCount, const float* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                       const uint32_t* lockedSlots, uint32_t groupCount,
                       const uint32_t* groupTransformCount, uint32_t transformIndexCount,
                       const uint32_t* groupTransforms, uint32_t flags);
// False (logged, list unchanged) when a pair names a vertex the level lacks.
bool GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count,
                           const uint16_t* indexPairs, const float* restLengths);
// Level 1 from the first vertexCount vertices; each later level-0 vertex is refined from three
// level-1 vertices by weights. False (logged) for indices the levels lack.
bool GrClothAddLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount,
                   const uint16_t* indices, const float* weights, const uint16_t* weightIndices);
// Ignored (logged) unless count is the number of vertices that are not locked.
void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights);
// An unknown collider type is ignored (logged).
void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformSlot, const Coord3f& point,
                        const Coord3f& direction, float radius);
void GrClothSetLod(HGrCloth cloth, uint32_t level);
void GrClothUpdate(HGrCloth cloth, float elapsed, uint32_t iterations, HGrModel model,
                   uint32_t submodel, const Coord3f& wind, float inertia);
// The process-wide switch: off, cloth neither simulates nor draws.
void GrClothEnable(uint32_t on);

// Registers the eight vertex writers (texture sets 1 to 4, front and back side).
void IGrClothInstall();

class CIGrCloth;
CIGrCloth* IGrClothFromHandle(HGrCloth cloth);
