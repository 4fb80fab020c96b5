/*
 * Simulates particle clouds: each update ages and moves the live particles, lets the enabled
 * emitters add new ones, and derives a bounding box from the result. GrCloudCreate makes the
 * object, GrCloudAddEmitter and the setters fill in emitters, placement and obstacles, and
 * GrCloudUpdate runs a step through Advance and then RunEmitter, which calls Advance again for
 * each particle it adds. Both share the particle array and the box. Old particles must be moved
 * before emission starts, because new ones arrive already advanced and would otherwise move twice.
 * The step divides by period and mass, relying on the checks made when an emitter is added.
 */
#include "gr/cloud_local.h"

#include "gr/effectmath.h"
#include "gr/geoset.h"
#include "gr/model.h"
#include "gr/perf.h"
#include "gr/vertex.h"
#include "gr/vertexconv.h"
#include "gr/xform.h"

#include "base/rtl/crtrand.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

#include <cmath>
#include <limits>

using namespace fx;

namespace {

// Once a coordinate of the box reaches this magnitude, GrCloudUpdate gives up the box and resets
// the bounds.
constexpr float BOX_LIMIT = 1000000.0f;
constexpr float TWO_PI = 6.28318530717958647692f;
// Caps one emitter's share of the preallocation only; GR_CLOUD_MAX_PARTICLES is what limits the
// live particles.
constexpr uint32_t EMITTER_RESERVE_MAX = 128;

// Includes both ends: a draw of 0 gives 0 and a draw of 32767 gives exactly 1.
float Rand01() {
    return float(CrtRand()) / 32767.0f;
}

CIGrCloud* FromHandle(HGrCloud cloud) {
    return IGrCloudFromHandle(cloud);
}

// Both pointers are nulled so that the record can be filled again or released twice; the emitter's
// other settings stay.
void ReleaseEmitter(IGrCloudEmitter* e) {
    if (e->model)
        e->model->Release();
    e->model = nullptr;
    delete e->submodels;
    e->submodels = nullptr;
}

// The matrix keeps its translation in the fourth column, so the last element of each row is read.
Coord3f Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
Coord3f Row(const GrMatrix& m, int row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

// A NaN coordinate fails both comparisons and leaves that axis of the box as it was.
void Grow(Coord3f* lo, Coord3f* hi, const Coord3f& p) {
    lo->x = p.x < lo->x ? p.x : lo->x;
    lo->y = p.y < lo->y ? p.y : lo->y;
    lo->z = p.z < lo->z ? p.z : lo->z;
    hi->x = p.x > hi->x ? p.x : hi->x;
    hi->y = p.y > hi->y ? p.y : hi->y;
    hi->z = p.z > hi->z ? p.z : hi->z;
}

// Obstacle tests of one step; false when the particle is killed.
bool Collide(const CArray<IGrObstacle>& obstacles, IGrParticle* p, const Coord3f& oldPosition,
             Coord3f oldVelocity, float t) {
    // Obstacles are handled in list order against the same oldPosition, and a later plane sees the
    // position and velocity an earlier one left, so the order of the list can change the outcome.
    for (const IGrObstacle& o : obstacles) {
        const Coord3f n = {o.plane.a, o.plane.b, o.plane.c};
        // Signed distance to the plane, positive on the open side. Only a particle that began
        // strictly in front (c > 0) and ended on or behind it (a <= 0) counts as a hit.
        const float a = Dot(n, p->position) + o.plane.d;
        if (a > 0)
            continue;
        const float c = Dot(n, oldPosition) + o.plane.d;
        if (c <= 0)
            continue;
        if (o.type == GR_CLOUD_OBSTACLE_KILL)
            return false;
        // Fraction of the step before the hit, above 0 and at most 1; c > 0 and a <= 0 keep the
        // divisor positive. Falling from z = 0 to -4 through the plane z = -2 gives c = 2, a = -2
        // and d = 0.5.
        const float d = c / (c - a);
        p->position = Add(oldPosition, Mul(Sub(p->position, oldPosition), d));
        p->velocity = Add(Mul(oldVelocity, 1 - d), Mul(p->velocity, d));
        // A velocity that points away from the plane at the hit loses its normal part, so the
        // reflection below cannot turn it back into the plane. The acceleration loses its normal
        // part for the rest of the particle's life.
        if (Dot(n, p->velocity) > 0) {
            p->velocity = Sub(p->velocity, Mul(n, Dot(n, p->velocity)));
            p->acceleration = Sub(p->acceleration, Mul(n, Dot(n, p->acceleration)));
            oldVelocity = Sub(oldVelocity, Mul(n, Dot(n, oldVelocity)));
        }
        switch (o.type) {
        case GR_CLOUD_OBSTACLE_BOUNCE:
            // Mirrors the velocity in the plane, which holds for a normal of unit length: -4 along
            // n becomes 4.
            p->velocity = Sub(p->velocity, Mul(n, 2 * Dot(n, p->velocity)));
            oldVelocity = Sub(oldVelocity, Mul(n, 2 * Dot(n, oldVelocity)));
            break;
        case GR_CLOUD_OBSTACLE_PASS:
            break;
        case GR_CLOUD_OBSTACLE_STOP:
            // With velocity and acceleration both zero the particle rests at the hit point in
            // later steps too. The continue skips friction and the remaining travel.
            p->velocity = p->acceleration = oldVelocity = Coord3f{0, 0, 0};
            continue;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'obstacle->type'");
            continue;
        }
        // Friction takes away that fraction of the velocity, then the particle travels for the
        // rest of the step. After a bounce at z = -2 with friction 0.25 and d = 0.5, speed 4
        // becomes 3 and a one-second step ends at -2 + 3 x 0.5 = -0.5.
        p->velocity = Sub(p->velocity, Mul(p->velocity, o.friction));
        p->position = Add(p->position, Mul(p->velocity, t * (1 - d)));
        // oldVelocity follows the same changes as the particle's velocity because the next
        // obstacle interpolates between the two.
        oldVelocity = Sub(oldVelocity, Mul(oldVelocity, o.friction));
    }
    return true;
}

} // namespace

// ---- Ranges and random vectors ----

IGrRange IGrRangeFrom(GrRange range) {
    ASSERTMSG(range.min <= range.max, "range.min <= range.max");
    return {range.min, range.max - range.min};
}

bool IGrRangeValid(GrRange range) {
    return range.min <= range.max;
}

// A fixed nonzero value has extent 0 but is not zero. RunEmitter skips a velocity term, and its
// random draws, only when both fields are 0.
bool IGrRangeIsZero(const IGrRange& range) {
    return range.min == 0 && range.extent == 0;
}

float IGrRandomInRange(const IGrRange& range) {
    // A fixed value takes no random draw, so giving a range some width shifts the later numbers of
    // a seeded run.
    if (range.extent == 0)
        return range.min;
    return range.min + float(CrtRand()) * range.extent / 32767.0f;
}

Coord3f IGrRandomVector(const IGrRange& range) {
    if (range.min == 0) {
        // An infinite extent (from model data) would never give a point inside the ball.
        if (range.extent == 0 || !std::isfinite(range.extent))
            return {0, 0, 0};
        // Maps a draw of 0 to -extent and 32767 to +extent. Points of the cube that lie outside
        // the ball are drawn again, which keeps the density even; each try costs three draws.
        const float scale = 2 * range.extent / 32767.0f;
        const float limit = range.extent * range.extent;
        for (;;) {
            Coord3f v;
            v.x = float(CrtRand()) * scale - range.extent;
            v.y = float(CrtRand()) * scale - range.extent;
            v.z = float(CrtRand()) * scale - range.extent;
            if (Dot(v, v) <= limit)
                return v;
        }
    }
    Coord3f v;
    for (;;) {
        v.x = float(CrtRand()) * (2 / 32767.0f) - 1;
        v.y = float(CrtRand()) * (2 / 32767.0f) - 1;
        v.z = float(CrtRand()) * (2 / 32767.0f) - 1;
        const float lengthSq = Dot(v, v);
        // The zero vector has no direction to normalize, and points outside the unit ball are
        // rejected so that the cube's corners are not favoured.
        if (lengthSq != 0 && lengthSq <= 1)
            break;
    }
    MathNormalize3(&v);
    return Mul(v, IGrRandomInRange(range));
}

Coord3f IGrRandomVectorSide(const IGrRange& range, const Coord3f& n) {
    const Coord3f v = IGrRandomVector(range);
    return Dot(v, n) < 0 ? Mul(v, -1) : v;
}

bool IGrCloudModelVertices(CIGrIdObject* object, uint32_t submodel,
                           CArray<GrCloudModelVertex>* out) {
    // Cleared first so that a failing return leaves no stale vertices behind.
    out->SetCount(0);
    auto* model = dynamic_cast<CIGrModel*>(object);
    if (!model)
        return false;
    // Submodel indices come from model files.
    if (submodel >= model->m_submodel.Count()) {
        LogMsg(LOG_ERROR, "Cloud emitter: submodel %u of a model with %u", submodel,
               model->m_submodel.Count());
        return false;
    }
    CIGrGeoset* geoset = model->m_submodel[submodel].geoset;
    if (!geoset)
        return false;
    unsigned groups = 0;
    const GrMatrix* transforms = IGrModelGetSubmodelTransforms(model, submodel, &groups);
    if (!groups)
        return false;
    uint32_t count = 0, fvf = 0;
    const void* vertices = nullptr;
    IGrGeosetGetVertices(geoset->m_id, &count, &vertices, &fvf);
    static_assert(sizeof(GrCloudModelVertex) == 24, "position and normal, 3 floats each");
    out->SetCount(count);
    // A geoset without vertices still returns true with an empty array, so RunEmitter tests the
    // count and not the result.
    if (count)
        ConvertFvf(out->Ptr(), 0, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, fvf, count, transforms,
                   true);
    return true;
}

// ---- The cloud ----

CIGrCloud::~CIGrCloud() {
    // Emitter records hold raw pointers and have no destructor, so their models and submodel lists
    // must be given up by hand.
    for (IGrCloudEmitter& e : m_emitters)
        ReleaseEmitter(&e);
    if (m_rebirthCloud)
        m_rebirthCloud->Release();
    delete m_flipbook;
}

CIGrCloud* IGrCloudFromHandle(HGrCloud cloud) {
    // Other kinds of dynamic geometry share the access key and the id type.
    auto* dynamic = IGrIdFromHandleT<CIGrDynamic>(cloud, GR_KEY_GEOMETRY, DDI_ID_DYNAMIC);
    auto* ptr = dynamic_cast<CIGrCloud*>(dynamic);
    ASSERTMSG(ptr, "cloudPtr");
    return ptr;
}

// Walks from the last particle down to k, so one function serves the whole cloud (k = 0) and a
// particle RunEmitter has just added (k = its index). Survivors stay packed at the front of the
// array, but their order may change.
void CIGrCloud::Advance(uint32_t k, float t) {
    // The drag and the box are kept in locals: the stores into the particles could otherwise
    // alias the cloud's own floats and force a reload and a store of each, every particle.
    IGrParticle* particles = m_particleArray.Ptr();
    uint32_t count = m_particleArray.Count();
    const float drag = m_drag;
    Coord3f lo = m_boxMin, hi = m_boxMax;
    // Restarts the box at particle 0 before it moves, so the box also covers that starting point.
    // With k > 0 the box left by earlier calls in this update is widened instead.
    if (k == 0 && count)
        lo = hi = particles[0].position;
    for (uint32_t i = count; i-- > k;) {
        IGrParticle* p = &particles[i];
        p->age += t;
        bool alive = p->age <= p->lifetime;
        if (alive) {
            const Coord3f oldPosition = p->position;
            const Coord3f oldVelocity = p->velocity;
            const Coord3f a = p->acceleration;
            // Drag acts on the velocity at the start of the step, and the position advances with
            // the mean of the old and new velocity. Without drag this is exact for constant
            // acceleration: from rest, a = -10 and t = 0.5 give a velocity change of -5 and a move
            // of -1.25.
            const float dvx = t * (a.x - drag * oldVelocity.x);
            const float dvy = t * (a.y - drag * oldVelocity.y);
            const float dvz = t * (a.z - drag * oldVelocity.z);
            p->position.x += t * (oldVelocity.x + dvx / 2);
            p->position.y += t * (oldVelocity.y + dvy / 2);
            p->position.z += t * (oldVelocity.z + dvz / 2);
            p->velocity.x += dvx;
            p->velocity.y += dvy;
            p->velocity.z += dvz;
            if (m_obstacles.Count())
                alive = Collide(m_obstacles, p, oldPosition, oldVelocity, t);
        }
        if (!alive) {
            --count;
            // The last live particle fills the gap. Since the walk goes downwards, that particle
            // has already been advanced and is neither missed nor moved twice.
            if (i != count)
                particles[i] = particles[count];
            continue;
        }
        Grow(&lo, &hi, p->position);
    }
    m_particleArray.SetCount(count);
    m_boxMin = lo;
    m_boxMax = hi;
}

// Adds the particles that fall due within dt, each started at its own moment of the step and
// advanced for what remains of it. dt is a divisor and must not be zero; GrCloudUpdate returns
// earlier for a zero step.
void CIGrCloud::RunEmitter(IGrCloudEmitter* e, float dt) {
    if (e->period > e->time + dt) {
        e->time += dt;
        return;
    }
    const Coord3f p0 = e->prevPosition;
    const Coord3f p1 = Translation(e->matrix);
    const Coord3f v1 = Mul(Sub(p1, p0), 1 / dt);
    CArray<GrCloudModelVertex> vertices;
    // One submodel is picked per call, so its vertices are converted once and shared by the spawns
    // below. If that fails, vertices stays empty and the particles start from the path.
    if (e->shape == GR_CLOUD_EMITTER_MODEL && e->model && e->submodels && e->submodels->Count()) {
        const uint32_t pick = uint32_t(CrtRand()) % e->submodels->Count();
        IGrCloudModelVertices(e->model, (*e->submodels)[pick], &vertices);
    }
    // The emitter's path over the frame: a cubic Hermite curve from P0 to P1.
    const Coord3f t0 = Mul(e->prevVelocity, dt);
    const Coord3f t1 = Mul(v1, dt);
    const Coord3f d = Sub(p1, p0);
    // These coefficients make the curve pass through p0 at s = 0 and p1 at s = 1 with tangents t0
    // and t1. The tangents are velocities times dt because s covers the whole step in one unit.
    const Coord3f c2 = Sub(Sub(Mul(d, 3), Mul(t0, 2)), t1);
    const Coord3f c3 = Add(Add(Mul(Sub(p0, p1), 2), t0), t1);
    auto path = [&](float s) {
        return Add(Add(Add(p0, Mul(t0, s)), Mul(c2, s * s)), Mul(c3, s * s * s));
    };
    auto pathVelocity = [&](float s) {
        // The derivative is per unit of s; dividing by dt turns it into a velocity per second.
        return Mul(Add(Add(t0, Mul(c2, 2 * s)), Mul(c3, 3 * s * s)), 1 / dt);
    };

    e->time += dt;
    const float longest = Longest();
    // Drops whole periods after a long step, which brings time close to Longest() and keeps the
    // emission phase. With period 0.1, longest life 2 and a first step of 5, time 5.1 loses 31
    // periods and becomes 2.0, so the spawns get ages from 1.9 down to 0.
    if (e->time > longest)
        e->time -= std::round((e->time - longest) / e->period) * e->period;
    const bool extent = !IGrRangeIsZero(e->shapeExtent);
    // A period from a file can be so short that a frame would spawn without end (or that
    // subtracting it leaves the time as it was): no more than a full cloud per update.
    uint32_t spawned = 0;
    while (e->period <= e->time) {
        if (++spawned > GR_CLOUD_MAX_PARTICLES) {
            // Keeps only the part below one period, so the backlog is not carried into the next
            // update.
            e->time = std::fmod(e->time, e->period);
            break;
        }
        e->time -= e->period;
        // After the subtraction, time is how long before the end of the step the particle was due.
        // On a first update with dt = 1 and period = 1, time goes 2, 1, 0: one particle starts at
        // s = 0 and one at s = 1.
        const float s = (dt - e->time) / dt;
        Coord3f base = path(s);
        Coord3f o = {0, 0, 0};
        switch (e->shape) {
        case GR_CLOUD_EMITTER_RING:
            if (extent) {
                const float angle = Rand01() * TWO_PI;
                const float radius = IGrRandomInRange(e->shapeExtent);
                // A point on the circle spanned by rows 0 and 1 of the matrix, with its radius
                // drawn from the range.
                o = Add(Mul(Row(e->matrix, 0), radius * std::cos(angle)),
                        Mul(Row(e->matrix, 1), radius * std::sin(angle)));
            }
            break;
        case GR_CLOUD_EMITTER_SEGMENT:
            if (extent)
                o = Mul(Row(e->matrix, 0), IGrRandomInRange(e->shapeExtent));
            break;
        case GR_CLOUD_EMITTER_MODEL:
            if (vertices.Count()) {
                const GrCloudModelVertex& v = vertices[uint32_t(CrtRand()) % vertices.Count()];
                // The vertex replaces the path point as the base, and the extent then offsets the
                // particle towards the side the normal faces.
                base = v.position;
                if (extent)
                    o = IGrRandomVectorSide(e->shapeExtent, v.normal);
            }
            break;
        case GR_CLOUD_EMITTER_RECTANGLE:
            if (extent) {
                const float u = 2 * (Rand01() - 0.5f);
                const float w = 2 * (Rand01() - 0.5f);
                // The range serves as two half-sizes, its max along row 0 and its min along row 1.
                // With rows of unit length, a range of 1 to 3 reaches 3 units either way along the
                // first and 1 along the second.
                o = Add(Mul(Row(e->matrix, 0), (e->shapeExtent.min + e->shapeExtent.extent) * u),
                        Mul(Row(e->matrix, 1), e->shapeExtent.min * w));
            }
            break;
        case GR_CLOUD_EMITTER_BALL:
            if (extent)
                o = IGrRandomVector(e->shapeExtent);
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'emitter->shape'");
            break;
        }
        IGrParticle p;
        p.position = Add(base, o);
        p.velocity = e->velocity;
        if (!IGrRangeIsZero(e->inheritVelocity))
            p.velocity =
                Add(p.velocity, Mul(pathVelocity(s), IGrRandomInRange(e->inheritVelocity)));
        // The offset is not normalized, so this speed grows with the distance from the base:
        // offset length 2 and factor 3 give 6, and a particle without an offset gets none.
        if (!IGrRangeIsZero(e->radialSpeed))
            p.velocity = Add(p.velocity, Mul(o, IGrRandomInRange(e->radialSpeed)));
        if (!IGrRangeIsZero(e->randomVelocity))
            p.velocity = Add(p.velocity, IGrRandomVector(e->randomVelocity));
        const float mass = IGrRandomInRange(e->particleMass);
        p.invMass = 1 / mass;
        p.age = 0;
        p.lifetime = IGrRandomInRange(m_particleLifetime);
        // Force is divided by the mass while acceleration acts on every mass alike: force 10 on
        // mass 2 adds 5.
        p.acceleration = Add(Mul(m_force, 1 / mass), m_acceleration);
        // Keeps the low four bits, 0 to 15. This is the last draw of a spawn; reordering the draws
        // would change what a seeded run produces.
        p.rotation = uint32_t(CrtRand()) & 15;
        // Tested after the draws, so a dropped particle still uses up its random numbers. The time
        // was already reduced above, so the loop still moves on, and the log line appears once per
        // cloud.
        if (m_particleArray.Count() >= GR_CLOUD_MAX_PARTICLES) {
            if (!m_fullLogged) {
                m_fullLogged = true;
                LogMsg(LOG_ERROR, "Cloud holds %u particles: further particles are dropped",
                       GR_CLOUD_MAX_PARTICLES);
            }
            continue;
        }
        const uint32_t index = m_particleArray.Add(p);
        // The new particle is the last in the array, so this moves it alone, by the time left
        // since its spawn. It may die here at once, leaving its index to the next one.
        Advance(index, e->time);
    }
    // The end of this curve is the start of the next, with the same velocity there, so the joined
    // path has no corner.
    e->prevPosition = p1;
    e->prevVelocity = v1;
}

HGrCloud GrCloudCreate(uint32_t transformSlot, float scale, const Coord3f& force,
                       const Coord3f& acceleration, float drag, GrRange particleLifetime,
                       float rebirthProbability, HGrCloud rebirthCloud, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrIdObject* rebirth = nullptr;
    if (rebirthCloud)
        rebirth = IGrIdFromHandleT<CIGrIdObject>(rebirthCloud, GR_KEY_GEOMETRY, DDI_ID_DYNAMIC);
    // Stored on the random generator's scale of 0 to 32767, so 0.5 becomes 16384.
    const uint32_t probability =
        rebirth ? uint32_t(std::lround(double(rebirthProbability) * 32767.0)) : 0;
    // Model files give every value here: a bad one is refused, not fatal.
    if (!rebirth && rebirthProbability) {
        LogMsg(LOG_ERROR, "Cloud refused: rebirth probability %g without a rebirth cloud",
               double(rebirthProbability));
        return nullptr;
    }
    // The negated comparison also refuses a NaN minimum.
    if (!(particleLifetime.min > 0) || !IGrRangeValid(particleLifetime)) {
        LogMsg(LOG_ERROR, "Cloud refused: particle lifetime %g to %g", double(particleLifetime.min),
               double(particleLifetime.max));
        return nullptr;
    }
    const IGrRange lifetime = IGrRangeFrom(particleLifetime);
    // Allocation and AddRef come after the checks, so a refusal has nothing to undo.
    auto* cloud = new CIGrCloud(transformSlot);
    cloud->m_force = force;
    cloud->m_acceleration = acceleration;
    cloud->m_drag = drag;
    cloud->m_particleLifetime = lifetime;
    cloud->m_rebirthProbability = probability;
    if (rebirth) {
        rebirth->AddRef();
        cloud->m_rebirthCloud = rebirth;
    }
    cloud->m_flags = (flags & GR_CLOUD_ROTATED_QUADS) ? flags | GR_CLOUD_QUAD_GEOMETRY : flags;
    // One white entry, so the colour table is not empty before a ramp is set.
    cloud->m_colorTable.Add(0xFFFFFFFF);
    cloud->m_scale = scale;
    return HandleCreate(cloud, "HGrCloud", GR_KEY_GEOMETRY, nullptr, nullptr);
}

int32_t GrCloudAddEmitter(HGrCloud handle, uint32_t shape, float period, GrRange shapeExtent,
                          const Coord3f& velocity, GrRange inheritVelocity, GrRange radialSpeed,
                          GrRange randomVelocity, GrRange particleMass) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!cloud)
        return -1;
    if (!(period > 0) || !(particleMass.min > 0) || shape > GR_CLOUD_EMITTER_BALL ||
        !IGrRangeValid(shapeExtent) || !IGrRangeValid(inheritVelocity) ||
        !IGrRangeValid(radialSpeed) || !IGrRangeValid(randomVelocity) ||
        !IGrRangeValid(particleMass)) {
        LogMsg(LOG_ERROR, "Cloud emitter refused: shape %u, period %g, mass %g to %g", shape,
               double(period), double(particleMass.min), double(particleMass.max));
        return -1;
    }
    IGrCloudEmitter e = {};
    e.shape = shape;
    // Starting with a full period on the clock lets the first update spawn without waiting for one
    // to pass.
    e.time = period;
    e.period = period;
    e.shapeExtent = IGrRangeFrom(shapeExtent);
    e.velocity = velocity;
    e.inheritVelocity = IGrRangeFrom(inheritVelocity);
    e.radialSpeed = IGrRangeFrom(radialSpeed);
    e.randomVelocity = IGrRangeFrom(randomVelocity);
    e.particleMass = IGrRangeFrom(particleMass);
    e.matrix.SetIdentity();
    const uint32_t index = cloud->m_emitters.Add(e);
    // Room for what every emitter can keep alive at once, so spawning does not reallocate.
    uint32_t reserve = 0;
    for (const IGrCloudEmitter& each : cloud->m_emitters) {
        const float alive = std::floor(cloud->Longest() / each.period) + 1;
        // Compared as floats before the cast, because a tiny period gives a number too large for
        // uint32_t. Longest life 10 and period 10 give floor(1) + 1 = 2 places; an emitter capped
        // here can still make the array grow while it spawns.
        reserve += alive < float(EMITTER_RESERVE_MAX) ? uint32_t(alive) : EMITTER_RESERVE_MAX;
    }
    const uint32_t count = cloud->m_particleArray.Count();
    uint32_t alloc = count + reserve;
    // Room beyond the particle limit would never be filled; the result also stays at or above the
    // live count.
    if (alloc > GR_CLOUD_MAX_PARTICLES)
        alloc = GR_CLOUD_MAX_PARTICLES > count ? GR_CLOUD_MAX_PARTICLES : count;
    cloud->m_particleArray.SetCount(alloc, count);
    return int32_t(index);
}

// Submodel indices are not checked here but by IGrCloudModelVertices, each time one is picked. A
// null model drops the old one, and a model-shaped emitter then spawns along its path.
void GrCloudSetEmitterModel(HGrCloud handle, uint32_t emitter, HGrModel model,
                            uint32_t submodelCount, const uint32_t* submodels) {
    CIGrCloud* cloud = FromHandle(handle);
    CIGrIdObject* modelPtr =
        model ? IGrIdFromHandleT<CIGrIdObject>(model, GR_KEY_MODEL, DDI_ID_MODEL) : nullptr;
    ASSERTMSG(!model || modelPtr, "!model || modelPtr");
    ASSERTMSG(emitter != uint32_t(-1), "emitter != (unsigned)-1");
    ASSERTMSG(submodelCount && submodels, "submodelCount && submodel");
    if (!cloud || emitter >= cloud->m_emitters.Count() || !submodelCount || !submodels)
        return;
    IGrCloudEmitter& e = cloud->m_emitters[emitter];
    ReleaseEmitter(&e);
    if (modelPtr) {
        modelPtr->AddRef();
        e.model = modelPtr;
    }
    e.submodels = new CArray<uint32_t>(8);
    e.submodels->AddArray(submodels, submodelCount);
}

void GrCloudSetEmitterTransform(HGrCloud handle, uint32_t emitter) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!cloud || emitter >= cloud->m_emitters.Count())
        return;
    IGrCloudEmitter& e = cloud->m_emitters[emitter];
    // The matrix is copied, so a later change of the world transform reaches the emitter only
    // through another call.
    e.matrix = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Before the first update there is no earlier position, so the path starts at the placement
    // and does not sweep there from the origin.
    if (!cloud->m_updated)
        e.prevPosition = Translation(e.matrix);
}

void GrCloudSetObstacles(HGrCloud handle, uint32_t count, const GrPlane* planes,
                         const uint32_t* types, const float* frictions) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!cloud)
        return;
    ASSERTMSG(!count || (planes && types && frictions), "planes && types && frictions");
    // The whole list is checked before the old one is cleared, so a refusal changes nothing.
    for (uint32_t i = 0; planes && types && frictions && i < count; ++i)
        if (types[i] > GR_CLOUD_OBSTACLE_KILL) {
            LogMsg(LOG_ERROR, "Cloud obstacles refused: obstacle %u has type %u", i, types[i]);
            return;
        }
    // A count of zero stops here with an empty list, which is how a caller removes the obstacles.
    cloud->m_obstacles.SetCount(0);
    if (!count || !planes || !types || !frictions)
        return;
    for (uint32_t i = 0; i < count; ++i)
        cloud->m_obstacles.Add(IGrObstacle{planes[i], types[i], frictions[i]});
}

uint32_t GrCloudUpdate(HGrCloud handle, float elapsed, void*, uint32_t emitterCount,
                       const uint32_t* emitterEnabled) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!cloud)
        return 0;
    cloud->m_updated = 1;
    IGrPerfAdd(GR_COUNTER_PARTICLES, cloud->m_particleArray.Count());
    // A zero step moves and spawns nothing, yet it already counts as the first update for
    // GrCloudSetEmitterTransform.
    if (elapsed == 0)
        return cloud->m_particleArray.Count() != 0;
    constexpr float INF = std::numeric_limits<float>::infinity();
    // Infinite corners mark a box without points. A cloud that starts the step empty and spawns
    // nothing keeps them, fails the limit test below and has its bounds reset.
    cloud->m_boxMin = {INF, INF, INF};
    cloud->m_boxMax = {-INF, -INF, -INF};
    cloud->Advance(0, elapsed);
    uint32_t emitters = cloud->m_emitters.Count();
    if (emitterCount < emitters)
        emitters = emitterCount;
    if (!emitterEnabled)
        emitters = 0;
    // A disabled emitter is skipped outright and accrues no time. The descending order decides
    // which emitter draws its random numbers first.
    for (uint32_t i = emitters; i-- > 0;)
        if (emitterEnabled[i])
            cloud->RunEmitter(&cloud->m_emitters[i], elapsed);
    const Coord3f& lo = cloud->m_boxMin;
    const Coord3f& hi = cloud->m_boxMax;
    // Less-than tests also treat NaN as outside.
    const bool inside = std::fabs(lo.x) < BOX_LIMIT && std::fabs(lo.y) < BOX_LIMIT &&
                        std::fabs(lo.z) < BOX_LIMIT && std::fabs(hi.x) < BOX_LIMIT &&
                        std::fabs(hi.y) < BOX_LIMIT && std::fabs(hi.z) < BOX_LIMIT;
    if (inside) {
        // The box holds particle positions, and each particle is drawn with a size around its own.
        // Scale 1 widens an x range of 1.5 to 2 into 0 to 3.5.
        const float margin = 1.5f * cloud->m_scale;
        cloud->IGrDynamicSetBounds(Coord3f{lo.x - margin, lo.y - margin, lo.z - margin},
                                   Coord3f{hi.x + margin, hi.y + margin, hi.z + margin});
    } else {
        cloud->IGrDynamicResetBounds();
    }
    return cloud->m_particleArray.Count() != 0;
}

float GrCloudGetRemainingTime(HGrCloud handle) {
    const CIGrCloud* cloud = FromHandle(handle);
    if (!cloud)
        return 0;
    float longest = 0;
    for (const IGrParticle& p : cloud->m_particleArray)
        if (p.lifetime - p.age > longest)
            longest = p.lifetime - p.age;
    return longest;
}

// Live particles are kept and go on aging in later updates; emitter indices handed out earlier no
// longer refer to anything.
float GrCloudStop(HGrCloud handle) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!cloud)
        return 0;
    for (IGrCloudEmitter& e : cloud->m_emitters)
        ReleaseEmitter(&e);
    cloud->m_emitters.SetCount(0);
    return GrCloudGetRemainingTime(handle);
}
