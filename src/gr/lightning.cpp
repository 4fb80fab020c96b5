/*
 * Simulates lightning bolts between sources and targets and writes them out as textured strips
 * that face the eye. GrLightningUpdate drives it: it ages and retires bolts, sets the bounds,
 * re-jags the bolts on a flicker and lets due sources call Fire, which picks a target and adds a
 * bolt. OutputVertices then turns the live bolts into vertices and indices. A bolt's jagged shape
 * lives in an offsets array sized by the segment count, which moves between the live bolts and a
 * spare list, so that count must not change once bolts exist.
 */
#include "gr/lightning_local.h"

#include "gr/effectmath.h"

#include "base/rtl/crtrand.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

#include <cmath>
#include <limits>

using namespace fx;

namespace {

constexpr float TWO_PI = 6.28318530717958647692f;

CIGrLightning* FromHandle(HGrLightning lightning) {
    return IGrLightningFromHandle(lightning);
}

// End points come from model files: an unknown shape, a bad extent or a position off to
// infinity (a bolt point no bound can hold) is refused, not fatal.
bool EndValid(const char* what, uint32_t shape, GrRange extent, const Coord3f& position) {
    // The isfinite tests also turn away NaN. Shapes 0 to 2 are the ones EndPoint handles.
    if (shape <= 2 && IGrRangeValid(extent) && std::isfinite(extent.min) &&
        std::isfinite(extent.max) && std::isfinite(position.x) && std::isfinite(position.y) &&
        std::isfinite(position.z))
        return true;
    LogMsg(LOG_ERROR, "Lightning %s refused: shape %u, extent %g to %g", what, shape,
           double(extent.min), double(extent.max));
    return false;
}

// A source's period: at least the shortest, so that an update fires a bounded number of bolts.
float ClampPeriod(float period) {
    // Written so that a NaN period fails the comparison and becomes the minimum too.
    return period >= GR_LIGHTNING_MIN_PERIOD ? period : GR_LIGHTNING_MIN_PERIOD;
}

// Picks a random point around the end's position. Shape 0 stays in the XY plane, at a random angle
// and a radius from the extent; only shape 1 uses the direction towards the other end.
Coord3f EndPoint(const IGrLightningEnd& ep, const Coord3f& towards) {
    switch (ep.shape) {
    case 0: {
        const float angle = float(CrtRand()) / 32767.0f * TWO_PI;
        const float radius = IGrRandomInRange(ep.extent);
        return Add(ep.position, Coord3f{radius * std::cos(angle), radius * std::sin(angle), 0});
    }
    case 1:
        return Add(ep.position, IGrRandomVectorSide(ep.extent, towards));
    case 2:
        return Add(ep.position, IGrRandomVector(ep.extent));
    default:
        // EndValid keeps other shapes out when ends are added or set.
        ASSERTMSG(false, "No valid case for switch variable 'ep.shape'");
        return ep.position;
    }
}

// Midpoint subdivision of the offsets between points f and l.
void Subdivide(float* offsets, uint32_t f, uint32_t l, uint32_t n, float jitter) {
    // Each pass sets the middle point, recurses into the left half and loops on the right one,
    // until the two points are neighbours. The pairs at f and l must be filled in beforehand. With
    // n = 3 the points are 0 to 4: the first pass sets 2, the recursion sets 1 and the next pass
    // sets 3.
    while (l - f >= 2) {
        const uint32_t m = f + (l - f) / 2;
        // The random part shrinks with the span, so the large bends come first and the fine ones
        // later: for n = 3 it is 4/3 of the jitter at point 2, then 2/3 at points 1 and 3.
        const float g = float(l - f) / float(n);
        // Drawn in separate statements to fix their order; inside one expression the order of the
        // two calls would be open.
        const int r1 = CrtRand();
        const int r2 = CrtRand();
        offsets[2 * m] =
            (offsets[2 * f] + offsets[2 * l]) / 2 + (2 * float(r2) / 32767.0f - 1) * g * jitter;
        offsets[2 * m + 1] = (offsets[2 * f + 1] + offsets[2 * l + 1]) / 2 +
                             (2 * float(r1) / 32767.0f - 1) * g * jitter;
        Subdivide(offsets, f, m, n, jitter);
        f = m;
    }
}

// Reads the optional flags word; without one, the flags are 0.
const uint32_t& Word(const void* extra) {
    static const uint32_t s_none = 0;
    return extra ? *static_cast<const uint32_t*>(extra) : s_none;
}

} // namespace

// The handle may name another kind of dynamic geometry; dynamic_cast then gives null, as it does
// for a null pointer, and the assert reports it.
CIGrLightning* IGrLightningFromHandle(HGrLightning lightning) {
    auto* dynamic = IGrIdFromHandleT<CIGrDynamic>(lightning, GR_KEY_GEOMETRY, DDI_ID_DYNAMIC);
    auto* ptr = dynamic_cast<CIGrLightning*>(dynamic);
    ASSERTMSG(ptr, "lightningPtr");
    return ptr;
}

// An offsets array belongs either to a live bolt or to the spare list, never both, so each is
// deleted once.
CIGrLightning::~CIGrLightning() {
    for (IGrBolt& bolt : m_bolts)
        delete[] bolt.offsets;
    for (float* spare : m_spare)
        delete[] spare;
}

// Gives the bolt a new random shape and phase. The array holds numSegments + 2 points with two
// floats each, ends included.
void CIGrLightning::Jag(IGrBolt* bolt) {
    const uint32_t n = m_params.numSegments;
    float* o = bolt->offsets;
    // Both ends get offset zero, so the jag fades out towards the bolt's start and end points.
    o[0] = o[1] = 0;
    o[2 * (n + 1)] = o[2 * (n + 1) + 1] = 0;
    Subdivide(o, 0, n + 1, n, m_params.jitter);
    bolt->phase = float(CrtRand()) / 32767.0f;
}

void CIGrLightning::Fire(uint32_t source, uint32_t targetBits) {
    const IGrLightningSource& src = m_sources[source];
    // A target must be allowed by the caller and by the source. The caller's bits must already be
    // limited to existing targets, because the chosen bit is used as an index into m_targets.
    const uint32_t candidates = targetBits & src.targetBits;
    if (!candidates)
        return;
    // Picks the k-th set bit, counted from 0. For candidates 10110 in binary there are three; k =
    // 1 passes bit 1 and stops at bit 2.
    const uint32_t k = uint32_t(CrtRand()) % uint32_t(__builtin_popcount(candidates));
    uint32_t index = 0, seen = 0;
    for (; index < 32; ++index)
        if ((candidates >> index) & 1) {
            if (seen == k)
                break;
            ++seen;
        }
    ASSERTMSG(index < 32 && ((1u << index) & candidates), "(1 << index) & origBits");
    const IGrLightningEnd& target = m_targets[index];
    // A full effect drops the bolt and logs that only once, as sources would otherwise repeat the
    // message on every shot.
    if (m_bolts.Count() >= MaxBolts()) {
        if (!m_fullLogged) {
            m_fullLogged = true;
            LogMsg(LOG_ERROR, "Lightning holds %u bolts: further bolts are dropped", MaxBolts());
        }
        return;
    }
    // Points from source to target. Each end gets the direction towards the other, hence the
    // reversed sign for the target.
    const Coord3f d = Sub(target.position, src.end.position);
    IGrBolt bolt = {};
    bolt.age = 0;
    bolt.source = source;
    bolt.target = index;
    bolt.end = EndPoint(target, Mul(d, -1));
    bolt.lifetime = IGrRandomInRange(IGrRangeFrom(m_params.boltLifetime));
    bolt.start = EndPoint(src.end, d);
    // Arrays of expired bolts are reused. They all fit, since their size depends on numSegments
    // alone.
    if (m_spare.Count()) {
        bolt.offsets = m_spare[m_spare.Count() - 1];
        m_spare.SetCount(m_spare.Count() - 1);
    } else {
        bolt.offsets = new float[2 * (m_params.numSegments + 2)];
    }
    Jag(&bolt);
    m_bolts.Add(bolt);
}

HGrLightning GrLightningCreate(uint32_t transformSlot, GrRange boltLifetime, float flickerRate,
                               uint32_t numSegments, float scrollRate, float textureLength,
                               float halfWidth, float jitter, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    // Model files give the segment count.
    if (!numSegments || numSegments > GR_LIGHTNING_MAX_SEGMENTS || !IGrRangeValid(boltLifetime)) {
        LogMsg(LOG_ERROR, "Lightning refused: %u segments, bolt life %g to %g", numSegments,
               double(boltLifetime.min), double(boltLifetime.max));
        return nullptr;
    }
    auto* l = new CIGrLightning(transformSlot);
    // The initialisers follow the order of the struct's members, not of the arguments: flags comes
    // second here.
    l->m_params = {boltLifetime, flags,         flickerRate, numSegments,
                   scrollRate,   textureLength, halfWidth,   jitter};
    // One white entry keeps the colour lookup in OutputVertices valid until a ramp is set.
    l->m_colorTable.Add(0xFFFFFFFF);
    // A rate of 0 makes this infinity, so the timer never runs out; GrLightningUpdate also checks
    // the rate before it flickers.
    l->m_flickerTimer = 1 / flickerRate;
    return HandleCreate(l, "HGrLightning", GR_KEY_GEOMETRY, nullptr, nullptr);
}

uint32_t GrLightningAddSource(HGrLightning handle, uint32_t shape, float period, GrRange extent,
                              const Coord3f& position, uint32_t targetBits) {
    CIGrLightning* l = FromHandle(handle);
    if (!l || !EndValid("source", shape, extent, position))
        return uint32_t(-1);
    IGrLightningSource s;
    s.end = {position, shape, IGrRangeFrom(extent)};
    s.period = ClampPeriod(period);
    // A random head start keeps sources with equal periods from firing in step.
    s.time = float(CrtRand()) / 32767.0f * s.period;
    s.targetBits = targetBits;
    return l->m_sources.Add(s);
}

uint32_t GrLightningAddTarget(HGrLightning handle, uint32_t shape, GrRange extent,
                              const Coord3f& position) {
    CIGrLightning* l = FromHandle(handle);
    if (!l || !EndValid("target", shape, extent, position))
        return uint32_t(-1);
    // Target bits are one 32-bit word.
    if (l->m_targets.Count() >= GR_LIGHTNING_MAX_TARGETS) {
        LogMsg(LOG_ERROR, "Lightning target refused: %u targets already", GR_LIGHTNING_MAX_TARGETS);
        return uint32_t(-1);
    }
    return l->m_targets.Add(IGrLightningEnd{position, shape, IGrRangeFrom(extent)});
}

void GrLightningSetSource(HGrLightning handle, uint32_t index, uint32_t shape, float period,
                          GrRange extent, const Coord3f& position, uint32_t targetBits) {
    CIGrLightning* l = FromHandle(handle);
    if (!l)
        return;
    ASSERTMSG(index < l->m_sources.Count(), "index < m_sources.Count()");
    if (index >= l->m_sources.Count() || !EndValid("source", shape, extent, position))
        return;
    IGrLightningSource& s = l->m_sources[index];
    // Must be taken before the old position is overwritten. Live bolts shift by the same amount
    // and keep their random spot: if the source moves from x = 10 to 12, a bolt starting at 10.5
    // now starts at 12.5.
    const Coord3f moved = Sub(position, s.end.position);
    s.end = {position, shape, IGrRangeFrom(extent)};
    // The time already gathered stays, so moving a source every frame doesn't hold back its next
    // bolt.
    s.period = ClampPeriod(period);
    s.targetBits = targetBits;
    for (IGrBolt& bolt : l->m_bolts)
        if (bolt.source == index)
            bolt.start = Add(bolt.start, moved);
}

void GrLightningSetTarget(HGrLightning handle, uint32_t index, uint32_t shape, GrRange extent,
                          const Coord3f& position) {
    CIGrLightning* l = FromHandle(handle);
    if (!l)
        return;
    ASSERTMSG(index < l->m_targets.Count(), "index < m_targets.Count()");
    if (index >= l->m_targets.Count() || !EndValid("target", shape, extent, position))
        return;
    IGrLightningEnd& t = l->m_targets[index];
    // As for sources: the difference to the old position carries the ends of live bolts along.
    const Coord3f moved = Sub(position, t.position);
    t = {position, shape, IGrRangeFrom(extent)};
    for (IGrBolt& bolt : l->m_bolts)
        if (bolt.target == index)
            bolt.end = Add(bolt.end, moved);
}

uint32_t GrLightningUpdate(HGrLightning handle, float elapsed, uint32_t sourceBits,
                           uint32_t targetBits) {
    CIGrLightning* l = FromHandle(handle);
    if (!l)
        return 0;
    // Caps the step at one second, which limits how many bolts a long pause can release. NaN
    // counts as one second as well.
    const float dt = elapsed < 1 ? elapsed : 1;
    constexpr float INF = std::numeric_limits<float>::infinity();
    Coord3f lo = {INF, INF, INF}, hi = {-INF, -INF, -INF};
    // Runs backwards because an expired bolt is replaced by the last one. That one has a higher
    // index and was aged already, so no bolt is aged twice or skipped.
    for (uint32_t i = l->m_bolts.Count(); i-- > 0;) {
        IGrBolt& bolt = l->m_bolts[i];
        bolt.age += dt;
        if (bolt.age > bolt.lifetime) {
            // The array has to be saved before the bolt is overwritten, or its pointer would be
            // lost.
            l->m_spare.Add(bolt.offsets);
            const uint32_t last = l->m_bolts.Count() - 1;
            if (i != last)
                l->m_bolts[i] = l->m_bolts[last];
            l->m_bolts.SetCount(last);
        }
    }
    for (const IGrBolt& bolt : l->m_bolts) {
        for (const Coord3f& p : {bolt.start, bolt.end}) {
            ASSERTMSG(p.x != INF, "position.x != (float)HUGE_VAL");
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    // Without bolts, lo and hi are still the inverted infinities, so the previous bounds stay.
    if (l->m_bolts.Count())
        l->IGrDynamicSetBounds(lo, hi);

    l->m_flickerTimer -= dt;
    // At most one flicker per update: the timer restarts at a full interval and doesn't catch up.
    // At a rate of 10, a step of 0.5 seconds re-jags once, not five times.
    if (l->m_flickerTimer <= 0 && l->m_params.flickerRate > 0) {
        // Between -1 and 1; OutputVertices adds it to the texture coordinate of every bolt.
        l->m_flickerValue = 2 * float(CrtRand()) / 32767.0f - 1;
        l->m_flickerTimer = 1 / l->m_params.flickerRate;
        for (IGrBolt& bolt : l->m_bolts)
            l->Jag(&bolt);
    }

    const uint32_t targets = l->m_targets.Count();
    // Keeps Fire within m_targets: 3 targets give binary 111. Shifting a 32-bit value by 32 is
    // undefined, hence the separate case.
    const uint32_t targetMask = targets >= 32 ? 0xFFFFFFFFu : (1u << targets) - 1;
    // sourceBits has one bit per source, so only the first 32 sources can fire.
    const uint32_t sources = l->m_sources.Count() < 32 ? l->m_sources.Count() : 32;
    for (uint32_t i = sources; i-- > 0;) {
        // A source that is switched off gathers no time and resumes where it stopped.
        if (!((sourceBits >> i) & 1))
            continue;
        IGrLightningSource& s = l->m_sources[i];
        s.time += dt;
        // One bolt per elapsed period, with the remainder kept. With period 0.25, time 0.2 and a
        // step of 0.4, the time goes 0.6, 0.35, 0.1 and two bolts are fired. New bolts start at
        // age 0, as ageing is already done for this update.
        while (s.period < s.time) {
            s.time -= s.period;
            l->Fire(i, targetBits & targetMask);
        }
    }
    return l->m_bolts.Count() != 0;
}

void GrLightningSetColorRamp(HGrLightning handle, uint32_t count, const float* times,
                             const uint32_t* colors) {
    CIGrLightning* l = FromHandle(handle);
    if (!l)
        return;
    // A refused ramp leaves the present colours in place.
    if (!count || !times || !colors) {
        LogMsg(LOG_ERROR, "Lightning colour ramp refused: %u keys", count);
        return;
    }
    if (count == 1) {
        // One key means a constant colour: a single entry, and a rate of 0 so that age has no
        // effect.
        l->m_colorTable.SetCount(1);
        l->m_colorTable[0] = colors[0];
        l->m_stepsPerSecond = 0;
        return;
    }
    const float longest = l->m_params.boltLifetime.max;
    const uint32_t steps = IGrLifeSteps(longest, 16);
    // Maps the longest bolt life onto the last entry. If there were 33 steps for 2 seconds, the
    // rate would be 16 and an age of 1 second would read entry 16. A life of 0 gives rate 0 and
    // avoids the division.
    l->m_stepsPerSecond = longest > 0 ? float(steps - 1) / longest : 0;
    IGrBakeColors(count, times, colors, steps, l->m_stepsPerSecond, &l->m_colorTable);
}

void CIGrLightning::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                                   uint32_t indexCount, uint16_t* destIndices,
                                   const GrMatrix* transforms, const GrMatrix* modelTransforms,
                                   bool* transformed, void* extra) {
    // A bolt takes one vertex at each end and a pair at each of the n points between, joined by 2n
    // triangles. For n = 3 that is 8 vertices and 18 indices, which the buffers must match
    // exactly.
    const uint32_t n = m_params.numSegments;
    ASSERTMSG(destFvf == GR_CLOUD_VERTEX_FVF, "vertexFvf == Vertex::Fvf");
    ASSERTMSG(vertexCount == m_bolts.Count() * (n * 2 + 2),
              "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERTMSG(indexCount == m_bolts.Count() * ((n - 1) * 6 + 6),
              "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    *transformed = false;
    // The eye in the effect's own space.
    Coord3f eye = {0, 0, 0};
    // The eye starts at the origin and goes back through the model transform first, then through
    // the group's own; the order matters.
    if (modelTransforms)
        modelTransforms[0].InverseTransformPoint(&eye, eye);
    transforms[m_groupTransforms[0]].InverseTransformPoint(&eye, eye);
    const uint32_t flags = Word(extra);

    auto* pv = static_cast<GrCloudVertex*>(destVertices);
    uint16_t* pi = destIndices;
    uint32_t v = 0;
    for (const IGrBolt& bolt : m_bolts) {
        const Coord3f s = bolt.start, t = bolt.end;
        const Coord3f span = Sub(t, s);
        const float length = Length(span);
        const Coord3f dir = Mul(span, 1 / length);
        // At right angles to both the bolt and the line to the eye, so the strip shows its width
        // to the viewer.
        Coord3f side = Cross(Sub(eye, s), dir);
        MathNormalize3(&side);
        // p and q are perpendicular to the bolt and to each other; they carry the two offset
        // components.
        const Coord3f p = {dir.y, -dir.x, 0};
        const Coord3f q = Cross(dir, p);
        // Equals -age times the scroll rate, wrapped to stay small for long-lived bolts. Age 2.5
        // at rate 0.5 gives fmod(-2.5, 2) * 0.5 = -0.25. A rate of 0 would divide by zero, so it
        // is handled apart.
        float u0 = m_params.scrollRate != 0
                       ? std::fmod(-bolt.age, 1 / m_params.scrollRate) * m_params.scrollRate
                       : 0;
        u0 += m_flickerValue;
        if (m_params.flags & GR_LIGHTNING_PHASE_PER_BOLT)
            u0 += bolt.phase;
        // Spreads length / textureLength repeats over n + 1 steps: length 200, texture length 100
        // and n = 3 give 0.5 per step and 2 in all.
        const float du = length / (float(n + 1) * m_params.textureLength);
        const float step = std::round(bolt.age * m_stepsPerSecond);
        const uint32_t last = m_colorTable.Count() - 1;
        // Compared as a float before the cast, so that a huge step never gets converted. Steps
        // past the end use the last entry; zero, negative or NaN steps use the first.
        uint32_t color = m_colorTable[step > 0 && step < float(last) ? uint32_t(step)
                                      : step > 0                     ? last
                                                                     : 0];
        if (flags & GR_OUTPUT_EXTRA_HALVE)
            color = IGrHalveColor(color);
        const Coord3f wing = Mul(side, m_params.halfWidth);
        *pv++ = GrCloudVertex{s, color, u0, 0.5f};
        for (uint32_t k = 1; k <= n; ++k) {
            const Coord3f base = Add(s, Mul(dir, length * float(k) / float(n + 1)));
            // Scaling by the length makes the jitter relative: long and short bolts look equally
            // jagged. Both vertices of a pair shift together, so the strip keeps its width.
            const Coord3f shift =
                Mul(Add(Mul(q, bolt.offsets[2 * k]), Mul(p, bolt.offsets[2 * k + 1])), length);
            const float u = u0 + float(k) * du;
            *pv++ = GrCloudVertex{Add(Add(base, wing), shift), color, u, 0};
            *pv++ = GrCloudVertex{Add(Sub(base, wing), shift), color, u, 1};
        }
        *pv++ = GrCloudVertex{t, color, u0 + float(n + 1) * du, 0.5f};

        auto tri = [&pi](uint32_t a, uint32_t b, uint32_t c) {
            *pi++ = uint16_t(a);
            *pi++ = uint16_t(b);
            *pi++ = uint16_t(c);
        };
        // Vertex v is the start, v + 2k - 1 and v + 2k are the pair at point k, and v + 2n + 1 is
        // the end. For n = 3 this opens with 0, 2, 1, joins the pairs 1-2, 3-4 and 5-6 with two
        // triangles per gap, and closes with 5, 6, 7. Indices are cut to 16 bits, so the vertex
        // numbers have to fit.
        tri(v, v + 2, v + 1);
        // Runs n - 1 times, so with a single segment the two end triangles make up the whole bolt.
        for (uint32_t j = 0; j + 2 <= n; ++j) {
            tri(v + 2 * j + 1, v + 2 * j + 2, v + 2 * j + 3);
            tri(v + 2 * j + 2, v + 2 * j + 4, v + 2 * j + 3);
        }
        tri(v + 2 * n - 1, v + 2 * n, v + 2 * n + 1);
        v += 2 * n + 2;
    }
    ASSERTMSG(pv == static_cast<GrCloudVertex*>(destVertices) + vertexCount,
              "pv == (Vertex *)vertices + vertexCount");
    ASSERTMSG(pi == destIndices + indexCount, "pi == indices + indexCount");
}
