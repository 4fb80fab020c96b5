// Particle clouds: dynamic geometry that spawns particles from emitters, moves them under
// force, acceleration and drag, stops or bounces them at planes and ages them out. Colour and
// size follow ramps baked into tables by life step; the back end has each particle written as
// a camera-facing quad, a flat rotated quad or a camera-facing triangle. Random numbers come
// from the C runtime's rand, so a seeded run repeats exactly.
#pragma once

#include "gr/dynset.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

using HGrCloud = HANDLE;
using HGrModel = HANDLE;

enum : uint32_t {
    GR_CLOUD_QUAD_GEOMETRY = 0x1,
    GR_CLOUD_ROTATED_QUADS = 0x2, // implies quads
};

enum : uint32_t {
    GR_CLOUD_EMITTER_RING = 0,
    GR_CLOUD_EMITTER_SEGMENT = 1,
    GR_CLOUD_EMITTER_MODEL = 2,
    GR_CLOUD_EMITTER_RECTANGLE = 3,
    GR_CLOUD_EMITTER_BALL = 4,
};

enum : uint32_t {
    GR_CLOUD_OBSTACLE_BOUNCE = 0,
    GR_CLOUD_OBSTACLE_PASS = 1,
    GR_CLOUD_OBSTACLE_STOP = 2,
    GR_CLOUD_OBSTACLE_KILL = 3,
};

// Position, colour, one texture-coordinate pair.
constexpr uint32_t GR_CLOUD_VERTEX_FVF = 265;
// The most particles one cloud holds: the four vertices of each must stay within 16-bit
// indices.
constexpr uint32_t GR_CLOUD_MAX_PARTICLES = 65536 / 4;

// A caller's range.
struct GrRange {
    float min, max;
};

// A stored range: {min, extent}.
struct IGrRange {
    float min, extent;
};

struct GrCloudVertex {
    Coord3f position;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GrCloudVertex) == 24);

struct GrPlane {
    float a, b, c, d;
};

// Interactive thread only. Null (logged) for a lifetime min <= 0 or max below min, or a rebirth
// probability without a rebirth cloud.
HGrCloud GrCloudCreate(uint32_t transformSlot, float scale, const Coord3f& force,
                       const Coord3f& acceleration, float drag, GrRange particleLifetime,
                       float rebirthProbability, HGrCloud rebirthCloud, uint32_t flags);
// The emitter's index, or -1 (logged) for a period or mass min <= 0, an unknown shape or a range
// whose max is below its min.
int32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, GrRange shapeExtent,
                          const Coord3f& velocity, GrRange inheritVelocity, GrRange radialSpeed,
                          GrRange randomVelocity, GrRange particleMass);
void GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, HGrModel model,
                            uint32_t submodelCount, const uint32_t* submodels);
// The current world matrix becomes the emitter's placement.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
// An unknown obstacle type refuses the whole list (logged); the old list stays.
void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const GrPlane* planes,
                         const uint32_t* types, const float* frictions);
// Nonzero while the cloud has particles. `user` is not read.
uint32_t GrCloudUpdate(HGrCloud cloud, float elapsed, void* user, uint32_t emitterCount,
                       const uint32_t* emitterEnabled);
// Ends emission; the longest remaining life among the particles.
float GrCloudStop(HGrCloud cloud);
// The longest remaining life among the particles, 0 without any; emission goes on.
float GrCloudGetRemainingTime(HGrCloud cloud);
void GrCloudSetColorRamp(HGrCloud cloud, uint32_t rampKeyCount, const float* rampTime,
                         const uint32_t* rampColor);
void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t rampKeyCount, const float* rampTime,
                         const float* rampScale);
// False (and logged) for a flipbook without cells or frames.
bool GrCloudSetFlipbook(HGrCloud cloud, uint32_t cellX, uint32_t cellY, uint32_t start,
                        uint32_t count, float fps);

// ---- Shared with lightning and streaks ----

IGrRange IGrRangeFrom(GrRange range);
// Ranges come from model files: one whose max is below its min (or NaN) is refused by the
// creating call, with a log line naming what, before IGrRangeFrom sees it.
bool IGrRangeValid(GrRange range);
bool IGrRangeIsZero(const IGrRange& range);
// min when the extent is 0, else min + rand x extent / 32767.
float IGrRandomInRange(const IGrRange& range);
// Uniform in the ball of radius extent when min is 0, else a random direction scaled by a
// random value in the range.
Coord3f IGrRandomVector(const IGrRange& range);
// The same, negated when it points away from n.
Coord3f IGrRandomVectorSide(const IGrRange& range, const Coord3f& n);
// Life-step count of tables over the longest life L: min(maxSteps, floor(L x 60) + 1).
uint32_t IGrLifeSteps(float longest, uint32_t maxSteps);
// Bakes colour keys into `steps` entries sampled every 1 / stepsPerSecond seconds.
void IGrBakeColors(uint32_t keyCount, const float* times, const uint32_t* colors, uint32_t steps,
                   float stepsPerSecond, CArray<uint32_t>* out);
void IGrBakeScales(uint32_t keyCount, const float* times, const float* values, uint32_t steps,
                   float stepsPerSecond, CArray<float>* out);
// `extra` of OutputVertices points to the draw's flags word (or is null): 0x2000 halves every
// colour, any of 0x20000, 0x40000, 0x80000 asks for back-to-front order.
// Halves every channel, for the back end's dimmed pass.
inline uint32_t IGrHalveColor(uint32_t c) {
    return (c >> 1) & 0x7F7F7F7F;
}
constexpr uint32_t GR_OUTPUT_EXTRA_HALVE = 0x2000;
constexpr uint32_t GR_OUTPUT_EXTRA_SORT = 0x20000 | 0x40000 | 0x80000;

// A vertex of a model's submodel under its combined matrices, for emitters shaped by a model.
struct GrCloudModelVertex {
    Coord3f position;
    Coord3f normal;
};
// The submodel's geoset vertices, each moved by its group's combined matrix (one group: the
// first). False, with nothing in out, for dynamic geometry or a submodel the model lacks.
bool IGrCloudModelVertices(CIGrIdObject* model, uint32_t submodel, CArray<GrCloudModelVertex>* out);

// For tests: the cloud behind a handle.
class CIGrCloud;
CIGrCloud* IGrCloudFromHandle(HGrCloud cloud);
