/*
 * Flies decorative models along parabolas fitted over the terrain. Creation checks the input,
 * takes a record from the free list or the heap, fits the arc and puts the record on the active
 * list. The per-frame update then advances each clock and either places and draws the model or
 * releases it, with an impact sound if it landed recently enough. Released records give up their
 * model but are kept for reuse until shutdown deletes both lists.
 */
#include "agentview/avproj.h"

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "map/mapquery.h"
#include "model/mdlpreload.h"
#include "agentview/avseq.h"
#include "agentview/avstreak.h"

#include <cmath>
#include <new>

// The single link puts a record on the active or the free list, never on both.
struct CProjectile {
    HModel m_model = nullptr;
    AvProjArc m_arc{};
    AvProjClock m_clock;
    uint32_t m_streakClass = 0;
    CLink m_link;
};

namespace {

constexpr uint32_t PROJ_CREATE_FLAGS = 2;
constexpr uint32_t PROJ_SEQUENCE_FLAGS = 6;
constexpr uint32_t PROJ_SOUND_IMPACT = 0;
constexpr float PROJ_SOUND_LATE = 1.0f; // an impact this late is not heard
constexpr float PROJ_RAISE_MIN_TIME = 0.25f;
constexpr uint32_t PROJ_LOG_SEVERITY = 2;

CList<CProjectile> s_active(LINK_OFFSET(CProjectile, m_link));
CList<CProjectile> s_free(LINK_OFFSET(CProjectile, m_link));
CArray<Coord3f> s_ground;
AvProjSoundProc s_soundProc = nullptr;
bool s_soundLogged = false;

bool Finite3(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// False for a zero or non-finite length.
bool Unit(Coord3f* out, float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    *out = {x / length, y / length, z / length};
    return true;
}

void LogForward(const Coord3f& f) {
    AvLogF(PROJ_LOG_SEVERITY, u"Projectile forward: (%g,%g,%g)", double(f.x), double(f.y),
           double(f.z));
}

void PlayImpact(HModel model, const Coord3f& position) {
    if (s_soundProc && s_soundProc(model, PROJ_SOUND_IMPACT, position))
        return;
    if (!s_soundProc && !s_soundLogged) {
        s_soundLogged = true;
        AvLogF(PROJ_LOG_SEVERITY, u"Projectile impact: no agent sounds");
    }
}

void Release(CProjectile* projectile) {
    projectile->m_model = HandleCloseSafe(projectile->m_model);
    s_free.LinkTail(projectile); // also takes it off the active list
}

void FreeAll(CList<CProjectile>* list) {
    while (CProjectile* projectile = list->Head()) {
        list->Unlink(projectile);
        HandleCloseSafe(projectile->m_model);
        delete projectile;
    }
}

} // namespace

// Height is t * (g * t + w), and w = L / T - T * g makes it L at time T whatever g is. Smaller z
// is higher, so a point is cleared when the arc's height is at or below its own.
bool AvProjArcFit(AvProjArc* arc, const Coord3f* ground, unsigned count) {
    const Coord3f& start = arc->start;
    if (arc->end.x == start.x && arc->end.y == start.y && arc->end.z == start.z)
        return false;
    if (count == 0 || !(arc->flightTime > 0.0f))
        return false;
    const float T = arc->flightTime;
    // Each ground point as (distance from the start, height relative to the start).
    auto distance = [&](unsigned i) {
        float dx = ground[i].x - start.x, dy = ground[i].y - start.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    auto height = [&](unsigned i) { return ground[i].z - start.z; };
    const unsigned last = count - 1;
    // The smaller z is the higher one, so the arc ends at the target or on the ground above it.
    const float L = std::fmin(height(last), arc->end.z - start.z);
    const float v = distance(last) / T;
    if (!(v != 0.0f) || !std::isfinite(v) || !std::isfinite(L))
        return false;
    float g = PROJ_ARC_DEFAULT;
    float w = L / T - T * g;
    if (T > PROJ_RAISE_MIN_TIME) {
        for (unsigned i = 1; i < last; ++i) {
            float d = distance(i), h = height(i);
            float tv = d / v;
            if (tv * (tv * g + w) <= h)
                continue;
            // Solves for the g whose arc passes through this point. With T = 1, L = 0 and v =
            // 1000, the default 720 reaches only -180 at d = 500; ground at -300 gives k =
            // -250000, g = 1200 and w = -1200, and the arc is then at -300 there. A larger g lifts
            // the whole arc between its ends, so points already cleared stay clear. k is 0 at
            // either end, where g has no effect.
            float k = (d - v * T) * (d * T);
            if (k != 0.0f) {
                g = std::fmin(v * (T * (v * h) - d * L) / k, PROJ_ARC_MAX);
                w = L / T - T * g;
            }
        }
    }
    float theta = std::atan2(arc->end.y - start.y, arc->end.x - start.x);
    arc->velocityX = std::cos(theta) * v;
    arc->velocityY = std::sin(theta) * v;
    arc->arc = g;
    arc->vertical = w;
    // NaN fails every comparison below, so a bad ground point cannot slip through.
    return (arc->velocityX != 0.0f || arc->velocityY != 0.0f) && std::fabs(g) <= PROJ_ARC_MAX &&
           std::fabs(w) <= PROJ_VERTICAL_MAX;
}

Coord3f AvProjArcPosition(const AvProjArc& arc, float t) {
    return {arc.start.x + t * arc.velocityX, arc.start.y + t * arc.velocityY,
            arc.start.z + t * (arc.vertical + t * arc.arc)};
}

bool AvProjArcOrient(const AvProjArc& arc, float t, Coord3f* forward, Coord3f* up) {
    Coord3f f;
    // The slope of the height, t * (arc * t + vertical), at t. With arc 720 and vertical -720 it
    // is -720 at the start, 0 at half a second and 720 after one.
    float fz = arc.vertical + 2.0f * arc.arc * t;
    if (!std::isfinite(arc.velocityX) || !std::isfinite(arc.velocityY) || !std::isfinite(fz))
        return false;
    if (!Unit(&f, arc.velocityX, arc.velocityY, fz)) {
        LogForward({arc.velocityX, arc.velocityY, fz});
        f = {0.57735f, 0.57735f, 0.57735f};
    }
    // up = f x (f x z), side = f x up
    Coord3f u, s;
    if (!Unit(&u, f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)))
        return false;
    if (!Unit(&s, f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x))
        return false;
    if (s.y == 0.0f && f.y == 0.0f && u.y == 0.0f)
        LogForward(f);
    *forward = {s.y, f.y, u.y};
    *up = {s.z, f.z, u.z};
    return Finite3(*forward) && Finite3(*up);
}

CProjectile* AvProjectileCreate(const char16_t* modelFile, const Coord3f& start,
                                const Coord3f& end, float flightTime) {
    // A negative or non-finite time would fly the model backwards or never land.
    if (!modelFile || !(flightTime > 0.0f) || !std::isfinite(flightTime))
        return nullptr;
    if (!Finite3(start) || !Finite3(end))
        return nullptr;
    // Only the horizontal distance is limited; a difference in height does not count.
    float dx = end.x - start.x, dy = end.y - start.y;
    float distSq = dx * dx + dy * dy;
    if (!(distSq >= PROJ_DIST_SQ_MIN && distSq <= PROJ_DIST_SQ_MAX))
        return nullptr;
    // Only a model already in memory is shown.
    if (!ModelPreload(modelFile))
        return nullptr;

    CProjectile* projectile = s_free.Head();
    if (projectile)
        s_free.Unlink(projectile);
    else
        projectile = new (std::nothrow) CProjectile;
    if (!projectile)
        return nullptr;
    // A reused record still holds its last flight, so every field is set again. From here on a
    // failure must go through Release, as the record is on neither list.
    projectile->m_model = ModelCreate(modelFile, start, PROJ_CREATE_FLAGS, nullptr);
    projectile->m_arc = {start, end, flightTime, 0.0f, 0.0f, 0.0f, 0.0f};
    projectile->m_clock = {};
    projectile->m_streakClass = 0;

    s_ground.Clear();
    bool ok = projectile->m_model && MapQueryTerrainLine(start, end, &s_ground) &&
              AvProjArcFit(&projectile->m_arc, s_ground.Ptr(), s_ground.Count());
    if (!ok) {
        Release(projectile);
        return nullptr;
    }
    ModelPlaySequence(projectile->m_model, PROJ_SEQUENCE_FLY, PROJ_SEQUENCE_FLAGS);
    s_active.LinkTail(projectile);
    return projectile;
}

// The class is read only in the flight's first update, so it must be set before that. Once the
// flight is released, the record may already belong to another one.
void AvProjectileSetStreakClass(CProjectile* projectile, uint32_t streakClass) {
    if (!projectile)
        return;
    if (streakClass >= STREAK_CLASSES) {
        AvLogF(PROJ_LOG_SEVERITY, u"Projectile streak class %u out of range", streakClass);
        return;
    }
    projectile->m_streakClass = streakClass;
}

AvProjPhase AvProjAdvance(AvProjClock* clock, float dt, float flightTime, bool* first) {
    if (!std::isfinite(dt) || dt < 0.0f)
        dt = 0.0f;
    *first = !clock->started;
    clock->started = true;
    clock->elapsed += dt;
    // Landing needs elapsed to pass the flight time, not just reach it. For a flight of 2 seconds,
    // 2.0 still flies, 2.5 lands with sound and 3.0 lands silently.
    if (!(flightTime < clock->elapsed))
        return PROJ_FLYING;
    return clock->elapsed - flightTime < PROJ_SOUND_LATE ? PROJ_LANDED : PROJ_LANDED_SILENT;
}

void AvProjectileUpdateAll(float dt, CArray<HGrModel>* renderList) {
    if (!std::isfinite(dt) || dt < 0.0f)
        dt = 0.0f;
    CProjectile* next;
    for (CProjectile* projectile = s_active.Head(); projectile; projectile = next) {
        // Fetched first because Release moves the record to the free list, where its link no
        // longer leads to the next active one.
        next = s_active.Next(projectile);
        const AvProjArc& arc = projectile->m_arc;
        bool first;
        AvProjPhase phase = AvProjAdvance(&projectile->m_clock, dt, arc.flightTime, &first);
        float t = projectile->m_clock.elapsed;
        if (phase != PROJ_FLYING) {
            // The sound needs the model handle, so it comes before Release. It plays where the arc
            // ends, not where the overshot clock would put the model.
            if (phase == PROJ_LANDED)
                PlayImpact(projectile->m_model, AvProjArcPosition(arc, arc.flightTime));
            Release(projectile);
            continue;
        }
        Coord3f forward, up;
        if (!AvProjArcOrient(arc, t, &forward, &up)) {
            LogForward({arc.velocityX, arc.velocityY, arc.vertical + 2.0f * arc.arc * t});
            Release(projectile);
            continue;
        }
        ModelSetPositionAndUp(projectile->m_model, AvProjArcPosition(arc, t), forward, up);
        ModelPrepareRender(projectile->m_model, dt, renderList, 0);
        // The model has been placed by now, and the streak gets the flight time that is left: 1.9
        // seconds when a 2 second flight starts with a frame of 0.1.
        if (first && projectile->m_streakClass != 0)
            AvStreakCreate(projectile->m_streakClass, projectile->m_model,
                           std::fmax(0.0f, arc.flightTime - t), 1);
    }
}

// Flights still in the air end without an impact sound, and pointers to them become invalid. The
// installed sound procedure stays.
void AvProjectileShutdown() {
    FreeAll(&s_active);
    FreeAll(&s_free);
    s_ground.Reallocate(0, 0);
    s_soundLogged = false;
}

unsigned AvProjectileActiveCount() {
    return ListCountNodes(s_active);
}

void AvProjectileInstallSound(AvProjSoundProc proc) {
    s_soundProc = proc;
}
