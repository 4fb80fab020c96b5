// Lightning: dynamic geometry drawing bolts between sources and targets. Each source fires at
// its own period towards a random one of the targets it may strike; a bolt is a jagged ribbon
// displaced by random midpoint subdivision, re-jagged at a flicker rate, textured with a
// scrolling texture, coloured by its age and gone when its lifetime ends.
#pragma once

#include "gr/cloud.h"

#include <cstdint>

using HGrLightning = HANDLE;

constexpr uint32_t GR_LIGHTNING_PHASE_PER_BOLT = 0x1; // every bolt its own texture phase
constexpr uint32_t GR_LIGHTNING_MAX_TARGETS = 32;
// Interior points of a bolt; more would not be drawable with 16-bit indices.
constexpr uint32_t GR_LIGHTNING_MAX_SEGMENTS = 1024;
// The shortest period of a source, in seconds.
constexpr float GR_LIGHTNING_MIN_PERIOD = 0.01f;

// Null (logged) for a segment count of 0 or above GR_LIGHTNING_MAX_SEGMENTS, or a bolt
// lifetime whose max is below its min.
HGrLightning GrLightningCreate(uint32_t transformSlot, GrRange boltLifetime, float flickerRate,
                               uint32_t numSegments, float scrollRate, float textureLength,
                               float halfWidth, float jitter, uint32_t flags);
// Sources and targets: -1 (logged; the setters leave the end as it was) for a shape above 2, an
// extent whose max is below its min, an infinite extent or position, or a 33rd target.
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period, GrRange extent,
                              const Coord3f& position, uint32_t targetBits);
uint32_t GrLightningAddTarget(HGrLightning lightning, uint32_t shape, GrRange extent,
                              const Coord3f& position);
// A period below the shortest is raised to it, as when the source was added.
void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          GrRange extent, const Coord3f& position, uint32_t targetBits);
void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape, GrRange extent,
                          const Coord3f& position);
// Nonzero while bolts exist.
uint32_t GrLightningUpdate(HGrLightning lightning, float elapsed, uint32_t sourceBits,
                           uint32_t targetBits);
void GrLightningSetColorRamp(HGrLightning lightning, uint32_t count, const float* times,
                             const uint32_t* colors);

class CIGrLightning;
CIGrLightning* IGrLightningFromHandle(HGrLightning lightning);
