/*
 * Turns a particle cloud into vertices and, for quads, 16-bit indices. The ramp setters bake
 * colour and scale keys into tables indexed by life step, and the flipbook setter bakes the
 * texture corners of each frame. Output then finds each particle's step with StepOf and reads both
 * tables at that step, so a filled size table must be as long as the colour table and share its
 * m_stepsPerSecond. The colour table needs at least one entry before a scale ramp of several keys
 * is set or any particle is output.
 */
#include "gr/cloud_local.h"

#include "gr/effectmath.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"

#include <algorithm>
#include <cmath>

using namespace fx;

namespace {

CIGrCloud* FromHandle(HGrCloud cloud) {
    return IGrCloudFromHandle(cloud);
}

// The keys around sample time t, from key index *key on (keys are ascending).
template <class T>
T Sample(uint32_t keyCount, const float* times, const T* values, float t, uint32_t* key,
         float* weight, T* next) {
    // The caller keeps the index between calls and it only moves forward, so t must not decrease.
    // It stops at the first key at or after t.
    while (*key < keyCount && times[*key] < t)
        ++*key;
    uint32_t p, n;
    // Before the first key and after the last, both neighbours are the same key, which holds the
    // end value. At least one key is needed.
    if (*key == 0)
        p = n = 0;
    else if (*key == keyCount)
        p = n = keyCount - 1;
    else
        p = *key - 1, n = *key;
    const float tp = times[p], tn = times[n];
    // Equal times would divide by zero and get weight 0. Keys at 1 s and 3 s give t = 1.5 the
    // weight 0.5 / 2 = 0.25.
    if (tn > tp)
        *weight = t < tn ? (t - tp) / (tn - tp) : 1;
    else
        *weight = 0;
    *next = values[n];
    return values[p];
}

const uint32_t& Word(const void* extra) {
    static const uint32_t s_none = 0;
    return extra ? *static_cast<const uint32_t*>(extra) : s_none;
}

} // namespace

// One step per sixtieth of a second plus one for time zero, held between 1 and maxSteps: 0.5 s
// gives 30 + 1 = 31.
uint32_t IGrLifeSteps(float longest, uint32_t maxSteps) {
    const float steps = std::floor(longest * 60) + 1;
    // The negated test also sends NaN to maxSteps, so the cast below never sees it.
    if (!(steps < float(maxSteps)))
        return maxSteps;
    return steps < 1 ? 1 : uint32_t(steps);
}

namespace {

// Samples the keys every 1 / stepsPerSecond seconds (the time summed step by step) and blends
// the two keys around each sample with `mix`.
template <class T, class Mix>
void Bake(uint32_t keyCount, const float* times, const T* values, uint32_t steps,
          float stepsPerSecond, CArray<T>* out, Mix mix) {
    out->SetCount(steps);
    const float dt = 1 / stepsPerSecond;
    float t = 0;
    uint32_t key = 0;
    for (uint32_t i = 0; i < steps; ++i, t += dt) {
        float w;
        T next;
        const T previous = Sample(keyCount, times, values, t, &key, &w, &next);
        (*out)[i] = mix(previous, next, w);
    }
}

} // namespace

void IGrBakeColors(uint32_t keyCount, const float* times, const uint32_t* colors, uint32_t steps,
                   float stepsPerSecond, CArray<uint32_t>* out) {
    // Per byte, each channel truncated.
    Bake(keyCount, times, colors, steps, stepsPerSecond, out,
         [](uint32_t cp, uint32_t cn, float w) {
             uint32_t c = 0;
             for (int shift = 0; shift < 32; shift += 8) {
                 const float vp = float((cp >> shift) & 0xFF), vn = float((cn >> shift) & 0xFF);
                 c |= uint32_t((1 - w) * vp + w * vn) << shift;
             }
             return c;
         });
}

void IGrBakeScales(uint32_t keyCount, const float* times, const float* values, uint32_t steps,
                   float stepsPerSecond, CArray<float>* out) {
    Bake(keyCount, times, values, steps, stepsPerSecond, out,
         [](float vp, float vn, float w) { return (1 - w) * vp + w * vn; });
}

// Rounds to the nearest step and holds it inside the colour table, even when the result indexes
// the size table. At 60 steps per second an age of 0.26 s gives step 16; NaN gives the last step.
uint32_t CIGrCloud::StepOf(float age) const {
    const float step = std::round(age * m_stepsPerSecond);
    const uint32_t last = m_colorTable.Count() - 1;
    return step < float(last) ? (step > 0 ? uint32_t(step) : 0) : last;
}

namespace {

// The cloud of a ramp setter whose arrays are all given, else null.
CIGrCloud* RampCloud(HGrCloud handle, uint32_t keyCount, const float* times, const void* values,
                     const char* valuesName) {
    CIGrCloud* cloud = FromHandle(handle);
    // The keys come from a model file: a ramp without any is refused, not fatal.
    if (cloud && (!keyCount || !times || !values)) {
        LogMsg(LOG_ERROR, "Cloud ramp refused: %u keys, %s", keyCount,
               times && values ? "given" : valuesName);
        return nullptr;
    }
    return cloud;
}

// Life steps over the longest life; sets the steps per second.
uint32_t RampSteps(CIGrCloud* cloud) {
    const float longest = cloud->Longest();
    const uint32_t steps = IGrLifeSteps(longest, 256);
    // The first step is time 0 and the last is the longest life, hence one interval fewer than
    // steps. A life of 10 s is capped at 256 steps, giving 255 / 10 = 25.5 per second.
    cloud->m_stepsPerSecond = float(steps - 1) / longest;
    return steps;
}

} // namespace

void GrCloudSetColorRamp(HGrCloud handle, uint32_t rampKeyCount, const float* rampTime,
                         const uint32_t* rampColor) {
    CIGrCloud* cloud = RampCloud(handle, rampKeyCount, rampTime, rampColor, "rampColor");
    if (!cloud)
        return;
    // With one entry and a rate of 0, StepOf gives 0 for every finite age. A filled size table
    // rules this out, because the one-entry colour table would pin the sizes to step 0 as well.
    if (rampKeyCount == 1 && !cloud->m_sizeTable.Count()) {
        cloud->m_colorTable.SetCount(1);
        cloud->m_colorTable[0] = rampColor[0];
        cloud->m_stepsPerSecond = 0;
        return;
    }
    const uint32_t steps = RampSteps(cloud);
    IGrBakeColors(rampKeyCount, rampTime, rampColor, steps, cloud->m_stepsPerSecond,
                  &cloud->m_colorTable);
}

void GrCloudSetScaleRamp(HGrCloud handle, uint32_t rampKeyCount, const float* rampTime,
                         const float* rampScale) {
    CIGrCloud* cloud = RampCloud(handle, rampKeyCount, rampTime, rampScale, "rampScale");
    if (!cloud)
        return;
    if (rampKeyCount == 1) {
        cloud->m_sizeTable.SetCount(0);
        cloud->m_scale = rampScale[0];
        return;
    }
    const uint32_t steps = RampSteps(cloud);
    IGrBakeScales(rampKeyCount, rampTime, rampScale, steps, cloud->m_stepsPerSecond,
                  &cloud->m_sizeTable);
    // StepOf is limited by the colour table, so it must match the new size table. Repeating the
    // first colour leaves a one-colour cloud looking the same.
    if (cloud->m_colorTable.Count() != steps) {
        const uint32_t first = cloud->m_colorTable[0];
        cloud->m_colorTable.SetCount(steps);
        for (uint32_t& c : cloud->m_colorTable)
            c = first;
    }
    float largest = 0;
    for (uint32_t i = 0; i < rampKeyCount; ++i)
        largest = rampScale[i] > largest ? rampScale[i] : largest;
    cloud->m_scale = largest;
}

bool GrCloudSetFlipbook(HGrCloud handle, uint32_t cellX, uint32_t cellY, uint32_t start,
                        uint32_t count, float fps) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!cloud)
        return false;
    // Model files give these: a flipbook without cells or frames would divide by zero.
    if (!cellX || !cellY || !count || count > 0x10000) {
        LogMsg(LOG_ERROR, "Cloud flipbook refused: %u x %u cells, %u frames", cellX, cellY, count);
        return false;
    }
    if (!cloud->m_flipbook)
        cloud->m_flipbook = new IGrFlipbook;
    IGrFlipbook* f = cloud->m_flipbook;
    f->cellX = cellX;
    f->cellY = cellY;
    f->start = start;
    f->count = count;
    f->fps = fps;
    f->uv.SetCount(count * 8);
    for (uint32_t k = 0; k < count; ++k) {
        // Cells run along a row, then on to the next. In a 4 x 2 sheet, cell 5 spans u 0.25 to 0.5
        // and v 0.5 to 1.
        const uint32_t cell = start + k;
        const float u0 = float(cell % cellX) / float(cellX);
        const float v0 = float(cell / cellX) / float(cellY);
        const float u1 = u0 + 1 / float(cellX);
        const float v1 = v0 + 1 / float(cellY);
        const float corners[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
        for (int i = 0; i < 8; ++i)
            f->uv[k * 8 + uint32_t(i)] = corners[i];
    }
    // Frame corners are read only for quads, so a flipbook switches the cloud to them, and with
    // that the buffer sizes OutputVertices expects.
    cloud->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    return true;
}

void CIGrCloud::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                               uint32_t indexCount, uint16_t* destIndices,
                               const GrMatrix* transforms, const GrMatrix* modelTransforms,
                               bool* transformed, void* extra) {
    const uint32_t count = m_particleArray.Count();
    const bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
    ASSERTMSG(destFvf == GR_CLOUD_VERTEX_FVF, "vertexFvf == CloudVertex::Fvf");
    ASSERTMSG(vertexCount == (quads ? 4 * count : 3 * count),
              "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() "
              ": 3 * m_particleArray.Count())");
    ASSERTMSG(indexCount == (quads ? 6 * count : 0),
              "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * "
              "m_particleArray.Count() : 0)");
    *transformed = true;
    GrMatrix identity;
    identity.SetIdentity();
    const GrMatrix& world = transforms[m_groupTransforms[0]];
    const GrMatrix& view = modelTransforms ? modelTransforms[0] : identity;
    const uint32_t flags = Word(extra);

    if (flags & GR_OUTPUT_EXTRA_SORT) {
        // Back to front along the view direction taken into the cloud's space.
        const Coord3f r = {view.m[2][0], view.m[2][1], view.m[2][2]};
        // Turning the view axis once replaces transforming every particle: the depths differ from
        // the true ones by one constant, which cannot change the order.
        Coord3f d;
        d.x = world.m[0][0] * r.x + world.m[1][0] * r.y + world.m[2][0] * r.z;
        d.y = world.m[0][1] * r.x + world.m[1][1] * r.y + world.m[2][1] * r.z;
        d.z = world.m[0][2] * r.x + world.m[1][2] * r.y + world.m[2][2] * r.z;
        // The cloud's own array is reordered. Being stable, the sort keeps particles of equal
        // depth in their earlier order from call to call.
        std::stable_sort(m_particleArray.begin(), m_particleArray.end(),
                         [&d](const IGrParticle& a, const IGrParticle& b) {
                             return Dot(d, a.position) > Dot(d, b.position);
                         });
    }

    // The corner offsets bypass the world matrix, so its scale is taken from the first row, as if
    // equal in all directions.
    const float a = std::sqrt(world.m[0][0] * world.m[0][0] + world.m[0][1] * world.m[0][1] +
                              world.m[0][2] * world.m[0][2]);
    Coord3f corner[4];
    uint32_t corners = quads ? 4 : 3;
    if (!quads) {
        // This triangle just encloses the quad of side a: at height 0.5a it is a wide, and TRI_UV
        // gives 0 to 1 across that quad.
        const Coord3f tri[3] = {{0, 1.5f * a, 0}, {a, -0.5f * a, 0}, {-a, -0.5f * a, 0}};
        // The inverse view turns view-plane offsets into world offsets, so the shape faces the
        // viewer.
        for (int k = 0; k < 3; ++k)
            view.InverseTransformVector(&corner[k], tri[k]);
    } else if (!(m_flags & GR_CLOUD_ROTATED_QUADS)) {
        const float h = a / 2;
        const Coord3f quad[4] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
        for (int k = 0; k < 4; ++k)
            view.InverseTransformVector(&corner[k], quad[k]);
    }
    // The sixteen directions of rotated quads, 22.5 degrees apart.
    Coord3f turned[16];
    if (quads && (m_flags & GR_CLOUD_ROTATED_QUADS)) {
        for (int i = 0; i < 16; ++i) {
            const double angle = 22.5 * 3.14159265358979323846 / 180.0 * i;
            turned[i] = {a * float(0.5 * std::cos(angle)), a * float(-0.5 * std::sin(angle)), 0};
        }
    }
    static const float PLAIN_UV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const float TRI_UV[6] = {0.5f, -1, 1.5f, 1, -0.5f, 1};

    auto* out = static_cast<GrCloudVertex*>(destVertices);
    for (uint32_t i = 0; i < count; ++i) {
        const IGrParticle& p = m_particleArray[i];
        Coord3f w;
        world.TransformPoint(&w, p.position);
        const uint32_t step = StepOf(p.age);
        uint32_t color = m_colorTable[step];
        if (flags & GR_OUTPUT_EXTRA_HALVE)
            color = IGrHalveColor(color);
        const float size = m_sizeTable.Count() ? m_sizeTable[step] : m_scale;
        const float* uv = quads ? PLAIN_UV : TRI_UV;
        if (quads && m_flipbook) {
            const float frame = std::round(m_flipbook->fps * p.age);
            // The cast is undefined for NaN, negative or too large values, so those use 0; the
            // limit is the largest float below 2 to the 32nd.
            const uint32_t whole = frame > 0 && frame < 4294967040.0f ? uint32_t(frame) : 0;
            uv = &m_flipbook->uv[((whole + m_flipbook->start) % m_flipbook->count) * 8];
        }
        for (uint32_t k = 0; k < corners; ++k) {
            // Four directions make a quarter turn: rotation 14 puts corner 1 at (14 + 4) % 16 = 2,
            // or 45 degrees.
            const Coord3f& c = (quads && (m_flags & GR_CLOUD_ROTATED_QUADS))
                                   ? turned[(p.rotation + 4 * k) % 16]
                                   : corner[k];
            GrCloudVertex& v = *out++;
            v.position = Add(w, Mul(c, size));
            v.color = color;
            v.u = uv[2 * k];
            v.v = uv[2 * k + 1];
        }
    }
    if (quads) {
        for (uint32_t i = 0; i < count; ++i) {
            // Indices stay distinct up to 16384 particles, whose last vertex is 65535.
            const uint16_t v = uint16_t(4 * i);
            const uint16_t quad[6] = {v,
                                      uint16_t(v + 1),
                                      uint16_t(v + 3),
                                      uint16_t(v + 3),
                                      uint16_t(v + 1),
                                      uint16_t(v + 2)};
            for (uint16_t index : quad)
                *destIndices++ = index;
        }
    }
}
