/*
 * Keeps a ring of cross-sections for each emitter and turns it into a textured ribbon.
 * GrStreakUpdateEmitter takes off the last tip, ages the ring, adds the drops that fell due during
 * the step and puts on a new tip; OutputVertices then writes two vertices per drop and a quad
 * between neighbours. m_totalSegments links the two: it counts drops, not quads, over the emitters
 * and sizes the vertex buffer. GrStreakUpdateBounds joins the boxes left by the last updates, so
 * it belongs after them.
 */
#include "gr/streak.h"

#include "gr/effectmath.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

#include <cmath>
#include <limits>

using namespace fx;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The inverted box is empty: the first point given to GrowBox becomes both corners.
void ResetBox(IGrStreakEmitter* e) {
    e->boxMax = {-INF, -INF, -INF};
    e->boxMin = {INF, INF, INF};
}

void GrowBox(IGrStreakEmitter* e, const Coord3f& p) {
    e->boxMin = {std::fmin(e->boxMin.x, p.x), std::fmin(e->boxMin.y, p.y),
                 std::fmin(e->boxMin.z, p.z)};
    e->boxMax = {std::fmax(e->boxMax.x, p.x), std::fmax(e->boxMax.y, p.y),
                 std::fmax(e->boxMax.z, p.z)};
}

// A new slot after the newest drop; the oldest goes when the ring is full.
IGrDrop* Append(IGrStreakEmitter* e) {
    if (e->count == e->capacity) {
        e->head = (e->head + 1) % e->capacity;
        --e->count;
    }
    // The slot still holds whatever was there before, so the caller must set every field.
    ++e->count;
    return &e->At(e->count - 1);
}

// From `current` at s = 0 to `next` at s = 1, bent by `previous`.
Coord3f Bend(const Coord3f& previous, const Coord3f& current, const Coord3f& next, float s) {
    const float s2 = s * s, s3 = s2 * s;
    // The weights sum to 1 for any s. At s = 0.5 they are -0.09375, 0.6875 and 0.40625.
    const float w0 = -0.5f * s + 0.75f * s2 - 0.25f * s3;
    const float w1 = 1 - 1.5f * s2 + 0.5f * s3;
    const float w2 = 0.5f * s + 0.75f * s2 - 0.25f * s3;
    return Add(Add(Mul(previous, w0), Mul(current, w1)), Mul(next, w2));
}

const uint32_t& Word(const void* extra) {
    static const uint32_t s_none = 0;
    return extra ? *static_cast<const uint32_t*>(extra) : s_none;
}

} // namespace

// The dynamic_cast turns other dynamic geometry into null, which the callers here test for after
// the assert.
CIGrStreak* IGrStreakFromHandle(HGrStreak streak) {
    auto* dynamic = IGrIdFromHandleT<CIGrDynamic>(streak, GR_KEY_GEOMETRY, DDI_ID_DYNAMIC);
    auto* ptr = dynamic_cast<CIGrStreak*>(dynamic);
    ASSERTMSG(ptr, "streakPtr");
    return ptr;
}

CIGrStreak::~CIGrStreak() {
    for (IGrStreakEmitter* e : m_emitters) {
        delete[] e->drops;
        delete e;
    }
}

// Neighbouring drops share a quad of six indices, so 3 drops give 12. An emitter without drops is
// skipped because 0 - 1 would wrap.
uint32_t CIGrStreak::GetIndexCount() {
    uint32_t total = 0;
    for (const IGrStreakEmitter* e : m_emitters)
        if (e->count)
            total += 6 * (e->count - 1);
    return total;
}

HGrStreak GrStreakCreate(uint32_t transformSlot) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(new CIGrStreak(transformSlot), "HGrStreak", GR_KEY_GEOMETRY, nullptr,
                        nullptr);
}

int32_t GrStreakAddEmitter(HGrStreak handle, float lifeTime, float period, float uScale,
                           uint32_t flags) {
    CIGrStreak* streak = IGrStreakFromHandle(handle);
    if (!streak)
        return -1;
    // Every drop that can be alive at once, the dead tail and the tip. Model files give the
    // period and the life: bad ones are refused, not fatal.
    const float drops = std::ceil(lifeTime / period) + 3;
    // The comparisons are negated so that NaN fails them too. Passing them also keeps the cast to
    // uint32_t below in range: life 1 over period 0.25 gives 4 + 3 = 7 slots.
    if (!(period > 0) || !(lifeTime > 0) || !(drops <= float(GR_STREAK_MAX_DROPS))) {
        LogMsg(LOG_ERROR, "Streak emitter refused: life %g over period %g", double(lifeTime),
               double(period));
        return -1;
    }
    auto* e = new IGrStreakEmitter;
    e->dropPeriod = period;
    e->flags = flags;
    e->lifeTime = lifeTime;
    e->uScale = uScale;
    e->capacity = uint32_t(drops);
    e->drops = new IGrDrop[e->capacity];
    ResetBox(e);
    return int32_t(streak->m_emitters.Add(e));
}

void GrStreakUpdateEmitter(HGrStreak handle, uint32_t emitter, float elapsed, const Coord3f& a,
                           const Coord3f& velocityA, const Coord3f& b, const Coord3f& velocityB) {
    CIGrStreak* streak = IGrStreakFromHandle(handle);
    if (!streak)
        return;
    ASSERTMSG(emitter < streak->m_emitters.Count(), "emitter < m_emitters.Count()");
    if (emitter >= streak->m_emitters.Count())
        return;
    IGrStreakEmitter* e = streak->m_emitters[emitter];
    const uint32_t before = e->count;
    ResetBox(e);
    if (e->first) {
        e->first = 0;
        e->prevA = e->curA = a;
        e->prevB = e->curB = b;
    }
    // The tip of the last update is made again below.
    if (e->count > 1)
        --e->count;
    float t = elapsed;
    // By distance, t, the period and the life are all lengths, and the velocities are multiplied
    // by a length too.
    if (e->flags & GR_STREAK_BY_DISTANCE)
        t = Length(Sub(a, e->curA));

    // Ageing keeps exactly one dead drop at the tail.
    const float d = t / e->lifeTime;
    // Testing the second drop lets the oldest stay on at life 0, so the last quad fades out
    // instead of vanishing whole.
    while (e->count > 1 && e->At(1).life <= d) {
        e->head = (e->head + 1) % e->capacity;
        --e->count;
    }
    for (uint32_t i = 0; i < e->count; ++i) {
        IGrDrop& drop = e->At(i);
        drop.life = drop.life - d > 0 ? drop.life - d : 0;
        drop.a = Add(drop.a, Mul(drop.velocityA, t));
        drop.b = Add(drop.b, Mul(drop.velocityB, t));
        GrowBox(e, drop.a);
        GrowBox(e, drop.b);
    }

    e->time += t;
    // After a long step whole periods are skipped, so only about one life's worth of drops is
    // made. Moving 2 with life 1 and period 0.5 cuts time from 2 to 1, which makes two drops.
    if (e->time > e->lifeTime)
        e->time -= std::round((e->time - e->lifeTime) / e->dropPeriod) * e->dropPeriod;
    while (e->dropPeriod <= e->time) {
        e->emitted += e->dropPeriod;
        e->time -= e->dropPeriod;
        // time is now what remained of the step when this drop fell due. With t 0.37, period 0.1
        // and 0.05 carried over, the first drop has time 0.32 and s = 0.05 / 0.37. A step of t = 0
        // does not get here, as the last call left time below one period.
        const float s = (t - e->time) / t;
        IGrDrop* drop = Append(e);
        drop->a = Bend(e->prevA, e->curA, a, s);
        drop->b = Bend(e->prevB, e->curB, b, s);
        drop->velocityA = velocityA;
        drop->velocityB = velocityB;
        // A drop due in mid-step starts out partly aged, and is moved along its velocity for the
        // same time below.
        drop->life = 1 - e->time / e->lifeTime;
        drop->mark = e->emitted;
        drop->a = Add(drop->a, Mul(velocityA, e->time));
        drop->b = Add(drop->b, Mul(velocityB, e->time));
        // The bound holds every drop drawn.
        GrowBox(e, drop->a);
        GrowBox(e, drop->b);
    }
    // The history moves on only after the loop, since Bend needs the points of the two earlier
    // updates.
    e->prevA = e->curA;
    e->prevB = e->curB;
    e->curA = a;
    e->curB = b;

    IGrDrop* tip = Append(e);
    *tip = IGrDrop{a, b, velocityA, velocityB, 1, e->emitted + e->time};
    GrowBox(e, a);
    GrowBox(e, b);
    // before is already part of the total, so the unsigned subtraction does not wrap.
    streak->m_totalSegments = streak->m_totalSegments - before + e->count;
}

void GrStreakSetColor(HGrStreak handle, uint32_t emitter, const uint32_t* color) {
    CIGrStreak* streak = IGrStreakFromHandle(handle);
    if (!streak)
        return;
    ASSERTMSG(emitter < streak->m_emitters.Count(), "emitter < m_emitters.Count()");
    if (emitter >= streak->m_emitters.Count() || !color)
        return;
    streak->m_emitters[emitter]->color = *color;
}

void GrStreakUpdateBounds(HGrStreak handle) {
    CIGrStreak* streak = IGrStreakFromHandle(handle);
    if (!streak)
        return;
    if (!streak->m_emitters.Count()) {
        streak->IGrDynamicSetBounds(Coord3f{0, 0, 0}, Coord3f{0, 0, 0});
        return;
    }
    Coord3f lo = streak->m_emitters[0]->boxMin, hi = streak->m_emitters[0]->boxMax;
    for (const IGrStreakEmitter* e : streak->m_emitters) {
        lo = {std::fmin(lo.x, e->boxMin.x), std::fmin(lo.y, e->boxMin.y),
              std::fmin(lo.z, e->boxMin.z)};
        hi = {std::fmax(hi.x, e->boxMax.x), std::fmax(hi.y, e->boxMax.y),
              std::fmax(hi.z, e->boxMax.z)};
    }
    streak->IGrDynamicSetBounds(lo, hi);
}

void CIGrStreak::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                                uint32_t indexCount, uint16_t* destIndices, const GrMatrix*,
                                const GrMatrix*, bool* transformed, void* extra) {
    ASSERTMSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERTMSG(destFvf == GR_CLOUD_VERTEX_FVF, "vertexFvf == Vertex::Fvf");
    ASSERTMSG(indexCount == GetIndexCount(), "indexCount");
    *transformed = false;
    const uint32_t flags = Word(extra);
    auto* pv = static_cast<GrCloudVertex*>(destVertices);
    GrCloudVertex* const pvTerm = pv + vertexCount;
    uint16_t* pi = destIndices;
    uint16_t* const piTerm = pi + indexCount;
    uint32_t c = 0;
    for (IGrStreakEmitter* e : m_emitters) {
        const float colorAlpha = float(e->color >> 24);
        for (uint32_t i = 0; i < e->count; ++i) {
            const IGrDrop& drop = e->At(i);
            // Without fading the alpha of the emitter's colour is ignored as well. With it, life
            // 0.5 and alpha 128 give 64.
            const uint32_t alpha = (e->flags & GR_STREAK_NO_FADE)
                                       ? 255u
                                       : uint32_t(std::floor(drop.life * colorAlpha));
            uint32_t color = (e->color & 0x00FFFFFF) | (alpha << 24);
            if (flags & GR_OUTPUT_EXTRA_HALVE)
                color = IGrHalveColor(color);
            // A fixed texture keeps a drop's u for its whole life. Otherwise u is measured back
            // from the tip, which stays at 1: mark 0.25 against a tip at 0.5, with life and scale
            // 1, gives 0.75.
            const float u =
                (e->flags & GR_STREAK_FIXED_TEXTURE)
                    ? e->uScale * drop.mark / e->lifeTime
                    : e->uScale * (drop.mark - (e->emitted + e->time)) / e->lifeTime + 1;
            *pv++ = GrCloudVertex{drop.a, color, u, 0};
            *pv++ = GrCloudVertex{drop.b, color, u, 1};
        }
        for (uint32_t i = 0; i + 1 < e->count; ++i) {
            // v and v + 1 are this drop's a and b, v + 2 and v + 3 the next drop's. c is the
            // emitter's first vertex in the shared buffer, so separate ribbons are not joined.
            const uint32_t v = c + 2 * i;
            const uint16_t quad[6] = {uint16_t(v), uint16_t(v + 2), uint16_t(v + 3),
                                      uint16_t(v), uint16_t(v + 3), uint16_t(v + 1)};
            for (uint16_t index : quad)
                *pi++ = index;
        }
        c += 2 * e->count;
    }
    ASSERTMSG(pv == pvTerm, "pv == pvTerm");
    ASSERTMSG(pi == piTerm, "pi == piTerm");
}
