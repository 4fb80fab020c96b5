/*
 * Runs a fireworks show step by step. FireworksUpdate starts shells whose timers have run out,
 * moves the particles already in the lists, then updates the shells, which add particles through
 * FireworksAddParticle, and last sets the flash light from the particle that holds it. The show
 * owns its shells and deletes them; each shell points back to the show. Up is negative z. Random
 * values come from CrtRand, so adding or reordering a draw changes what a given seed produces.
 */
#include "map/environment/fireworks.h"

#include "base/rtl/crtrand.h"
#include "map/mapdrawing.h"
#include "map/sound/mapsound.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float FIREWORKS_PI = 3.14159265358979f;
constexpr uint32_t FIREWORKS_WHITE = 0xFFFFFFFF;
constexpr uint32_t FIREWORKS_TRAIL_COLOR = 0x30FFFFFF;
constexpr uint32_t FIREWORKS_COLORS[2][6] = {
    {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
    {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990},
};
// Seconds until the next shell of each kind: (first, second) bound the period.
constexpr float FIREWORKS_SPAWN[FIREWORKS_SHELL_KINDS][2] = {
    {5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

int32_t s_fireworksLiveShells;

float FireworksRange(float lo, float hi) {
    return lo + FireworksRand01() * (hi - lo);
}

Coord3f FireworksRandomDirection() {
    Coord3f d;
    d.x = float(CrtRand()) * 2 / 32767.0f - 1;
    d.y = float(CrtRand()) * 2 / 32767.0f - 1;
    d.z = float(CrtRand()) * 2 / 32767.0f - 1;
    // A vector shorter than 0.1 becomes straight up: FireworksUnit would turn a zero one into a
    // spark that does not move.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 0.01f)
        return {0, 0, -1};
    return d;
}

FireworksParticle FireworksParticleAt(const Coord3f& at, float lifetime, float startSize,
                                      float endSize, uint32_t color, float fadeIn, float hold) {
    FireworksParticle p{};
    p.position = at;
    p.lifetime = lifetime;
    p.startSize = startSize, p.endSize = endSize;
    p.color = color;
    p.fadeIn = fadeIn, p.hold = hold;
    return p;
}

// A shell without a flight: its first update adds one white particle, asks for the light and ends.
class CFireworksFlash : public CFireworksShell {
  public:
    using CFireworksShell::CFireworksShell;
    bool Update(float) override {
        FireworksAddParticle(
            m_owner, 0,
            FireworksParticleAt(FireworksLaunchPoint(), 0.6f, 250, 5000, FIREWORKS_WHITE, 0.1f, 0),
            true);
        return false;
    }
};

void FireworksKillShell(CFireworksShell* shell) {
    delete shell;
}

} // namespace

Coord3f FireworksUnit(const Coord3f& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0))
        return {0, 0, 0};
    return {v.x / len, v.y / len, v.z / len};
}

float FireworksRand01() {
    return float(CrtRand()) / 32767.0f;
}

// The height is r sin(e), with e from 11.25 to 72 degrees, so about 2738 to 13349 units. The
// horizontal distance stays r for every e, which puts the points on half a cylinder and not on a
// sphere.
Coord3f FireworksLaunchPoint() {
    const float a = FireworksRange(-FIREWORKS_PI, 0);
    const float e = FireworksRange(FIREWORKS_PI / 16, 2 * FIREWORKS_PI / 5);
    const float r = FIREWORKS_LAUNCH_RADIUS;
    return {r * std::cos(a), r * std::sin(a), -r * std::sin(e)};
}

int32_t FireworksLiveShells() {
    return s_fireworksLiveShells;
}

CFireworksShell::CFireworksShell(Fireworks* owner) : m_owner(owner) {
    ++s_fireworksLiveShells;
}

CFireworksShell::~CFireworksShell() {
    --s_fireworksLiveShells;
}

CFireworksRocket::CFireworksRocket(Fireworks* owner, bool ring)
    : CFireworksShell(owner), m_ring(ring) {
    m_target = FireworksLaunchPoint();
    m_start = {m_target.x, m_target.y, 0};
}

CFireworksRocket::CFireworksRocket(Fireworks* owner, bool ring, const Coord3f& start,
                                   const Coord3f& target)
    : CFireworksShell(owner), m_ring(ring), m_start(start), m_target(target) {}

bool CFireworksRocket::Update(float dt) {
    m_elapsed += dt;
    const float f = std::min(1.0f, m_elapsed / FIREWORKS_FLIGHT_TIME);
    const Coord3f at{m_start.x + (m_target.x - m_start.x) * f,
                     m_start.y + (m_target.y - m_start.y) * f,
                     m_start.z + (m_target.z - m_start.z) * f};
    m_trailTimer += dt;
    // The timer drops its excess, so an update leaves at most one puff: steps of 0.01 s give one
    // every third update, a step of 0.5 s gives one and not twenty.
    if (m_trailTimer > FIREWORKS_FLIGHT_TIME / 40) {
        m_trailTimer = 0;
        FireworksAddParticle(
            m_owner, 2, FireworksParticleAt(at, 2.0f, 100, 2000, FIREWORKS_TRAIL_COLOR, 0.1f, 0.4f),
            false);
    }
    if (m_elapsed < FIREWORKS_FLIGHT_TIME)
        return true;
    const uint32_t color = FIREWORKS_COLORS[m_owner->mode ? 1 : 0][CrtRand() % 6];
    if (m_ring)
        BurstRing(at, color);
    else
        BurstSphere(color);
    return false;
}

// Sends 59 sparks out at one speed in the plane at right angles to a random axis d. The same r
// sets speed and glow size, so a faster ring has a bigger glow: r = 0 gives 1200 and 4000, r = 1
// gives 2500 and 7500.
void CFireworksRocket::BurstRing(const Coord3f& at, uint32_t color) {
    const float r = FireworksRand01();
    const float speed = 1200 + 1300 * r;
    const Coord3f d = FireworksUnit(FireworksRandomDirection());
    const float fadeIn = FireworksRange(0.05f, 0.15f);
    const float hold = FireworksRange(0, 0.6f);
    FireworksAddParticle(
        m_owner, 0,
        FireworksParticleAt(at, 0.6f, 250, 5000 * (0.8f + 0.7f * r), FIREWORKS_WHITE, fadeIn, hold),
        false);
    for (int i = 0; i < 59; ++i) {
        Coord3f e = FireworksUnit(FireworksRandomDirection());
        float dot = e.x * d.x + e.y * d.y + e.z * d.z;
        // Little of a direction close to d is left once its part along d is removed, about 0.31 of
        // its length at 0.95, so it is drawn again once.
        if (dot >= 0.95f) {
            e = FireworksUnit(FireworksRandomDirection());
            dot = e.x * d.x + e.y * d.y + e.z * d.z;
        }
        const Coord3f w = FireworksUnit({e.x - dot * d.x, e.y - dot * d.y, e.z - dot * d.z});
        FireworksParticle p = FireworksParticleAt(at, 2.0f, 100, 500, color, 0.1f, 0.3f);
        p.velocity = {speed * w.x, speed * w.y, speed * w.z};
        FireworksAddParticle(m_owner, 0, p, false);
    }
    // Size 0 and no velocity: this particle is there to hold the light at the centre of the burst,
    // and lights nothing if another already holds it.
    FireworksAddParticle(m_owner, 0, FireworksParticleAt(at, 2.0f, 0, 0, color, 0.1f, 0.3f), true);
}

// One speed and no acceleration keep the sparks on a growing sphere, 4000 units in radius at the
// end of their 2 s.
void CFireworksRocket::BurstSphere(uint32_t color) {
    for (int i = 0; i < 99; ++i) {
        const Coord3f d = FireworksUnit(FireworksRandomDirection());
        FireworksParticle p = FireworksParticleAt(m_target, 2.0f, 100, 1000, color, 0.1f, 0.3f);
        p.velocity = {2000 * d.x, 2000 * d.y, 2000 * d.z};
        FireworksAddParticle(m_owner, 1, p, false);
    }
    FireworksAddParticle(m_owner, 1, FireworksParticleAt(m_target, 2.0f, 0, 0, color, 0.1f, 0.3f),
                         true);
}

CFireworksShell* FireworksNewShell(Fireworks* owner, uint32_t kind) {
    switch (kind) {
    case FIREWORKS_SHELL_FLASH:
        return new CFireworksFlash(owner);
    case FIREWORKS_SHELL_RING:
        return new CFireworksRocket(owner, true);
    default:
        return new CFireworksRocket(owner, false);
    }
}

void FireworksAddParticle(Fireworks* fw, uint32_t list, const FireworksParticle& particle,
                          bool wantsFlash) {
    FireworksParticle p = particle;
    p.flash = 0;
    if (wantsFlash && !fw->flashActive) {
        fw->flashActive = 1;
        p.flash = 1;
    }
    fw->lists[list].push_back(p);
}

float FireworksParticleAlpha(const FireworksParticle& p) {
    const float t = std::clamp(p.lifetime > 0 ? p.age / p.lifetime : 1.0f, 0.0f, 1.0f);
    return std::clamp(FireworksAlpha(t, p.fadeIn, p.hold), 0.0f, 1.0f);
}

float FireworksAlpha(float t, float f, float h) {
    if (f != 0 && t < f)
        return t / f;
    if (t < f + h)
        return 1;
    // A fade that holds to the end has nothing left to fall over.
    if (f + h >= 1)
        return 0;
    // Falls evenly from 1 at f + h to 0 at 1: f 0.1, h 0.4 and t 0.75 give 1 - 0.25 / 0.5 = 0.5.
    return 1 - (t - (f + h)) / (1 - (f + h));
}

Fireworks* FireworksCreate(const std::u16string textures[FIREWORKS_LISTS],
                           const std::u16string& sound, uint32_t mode) {
    Fireworks* fw = new Fireworks;
    fw->mode = mode;
    for (uint32_t k = 0; k < FIREWORKS_LISTS; ++k)
        fw->textures[k] = textures[k];
    if (!sound.empty())
        fw->sound = MapSoundProcs().play(sound, 1);
    return fw;
}

void FireworksDestroy(Fireworks* fw) {
    if (!fw)
        return;
    for (CFireworksShell* shell : fw->shells)
        FireworksKillShell(shell);
    fw->shells.clear();
    if (fw->sound)
        MapSoundProcs().close(fw->sound);
    if (fw->drawing)
        MapDrawReleaseFireworks(fw->drawing);
    delete fw;
}

// Particles move before the shells run, so one added by a shell in this update is drawn at age 0
// where it was born.
void FireworksUpdate(Fireworks* fw, float dt, const Coord3f& V) {
    for (uint32_t k = 0; k < FIREWORKS_SHELL_KINDS; ++k) {
        fw->spawnTimers[k] -= dt;
        if (fw->spawnTimers[k] > 0)
            continue;
        const float first = FIREWORKS_SPAWN[k][0], second = FIREWORKS_SPAWN[k][1];
        const float period = first + FireworksRand01() * (second - first);
        // The wait is a random part of a random period: for the flash kind, a period of 1 to 5 s
        // and a wait from 0 up to it.
        fw->spawnTimers[k] = FireworksRand01() * period;
        CFireworksShell* shell = FireworksNewShell(fw, k);
        // The timer has already restarted, so a shell refused at the limit is not tried again
        // until the next wait is over.
        if (fw->shells.size() < FIREWORKS_MAX_SHELLS)
            fw->shells.push_back(shell);
        else
            FireworksKillShell(shell);
    }
    fw->view = V;
    ++fw->updates;
    Coord3f lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    // Walks backwards because a dead particle is replaced by the last one of the list, which has
    // already been moved in this update.
    for (auto& list : fw->lists)
        for (size_t i = list.size(); i-- > 0;) {
            FireworksParticle& p = list[i];
            p.age += dt;
            if (p.age <= p.lifetime) {
                // Must come before the velocity lines: the step v dt + a dt² / 2 needs the
                // velocity from before this update.
                p.position.x += (p.velocity.x + p.acceleration.x * dt / 2) * dt;
                p.position.y += (p.velocity.y + p.acceleration.y * dt / 2) * dt;
                p.position.z += (p.velocity.z + p.acceleration.z * dt / 2) * dt;
                p.velocity.x += p.acceleration.x * dt;
                p.velocity.y += p.acceleration.y * dt;
                p.velocity.z += p.acceleration.z * dt;
                lo = {std::min(lo.x, p.position.x), std::min(lo.y, p.position.y),
                      std::min(lo.z, p.position.z)};
                hi = {std::max(hi.x, p.position.x), std::max(hi.y, p.position.y),
                      std::max(hi.z, p.position.z)};
                continue;
            }
            // Freed here, the light can be claimed by a shell later in this same call.
            if (p.flash) {
                fw->flashActive = 0;
                fw->flashColor = 0;
                fw->flashIntensity = 0;
            }
            list[i] = list.back();
            list.pop_back();
        }
    if (lo.x > hi.x)
        lo = hi = Coord3f{0, 0, 0};
    fw->boundsMin = lo, fw->boundsMax = hi;

    // A shell may add to the list while the list is walked: walk by index.
    for (size_t i = 0; i < fw->shells.size();) {
        if (fw->shells[i]->Update(dt)) {
            ++i;
            continue;
        }
        // Erasing moves the next shell to index i, so i must not advance.
        FireworksKillShell(fw->shells[i]);
        fw->shells.erase(fw->shells.begin() + std::ptrdiff_t(i));
    }

    // The flash follows the particle that holds it, among those drawn.
    for (const auto& list : fw->lists) {
        const size_t drawn = std::min<size_t>(list.size(), FIREWORKS_MAX_DRAWN);
        for (size_t n = 0; n < drawn; ++n) {
            const FireworksParticle& p = list[n];
            if (!p.flash)
                continue;
            const Coord3f& c = p.position;
            fw->flashDirection = FireworksUnit({-c.x, -c.y, -c.z});
            fw->flashColor = p.color;
            // A holder added in this update has alpha 0 if it fades in, so the light starts dark.
            fw->flashIntensity = FIREWORKS_FLASH_INTENSITY * FireworksParticleAlpha(p);
        }
    }
}
