#include "map/environment/fireworks.h"

#include "base/rtl/crtrand.h"
#include "map/mapgr.h"
#include "map/sound/mapsound.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float FIREWORKS_PI = 3.14159265358979f;
constexpr uint32_t FIREWORKS_WHITE = 0xFFFFFFFF;
constexpr uint32_t FIREWORKS_TRAIL_COLOR = 0x30FFFFFF;
constexpr uint32_t FIREWORKS_TEX_OPS[FIREWORKS_LISTS] = {4, 4, 7, 4};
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

Coord3f FireworksUnit(const Coord3f& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0))
        return {0, 0, 0};
    return {v.x / len, v.y / len, v.z / len};
}

Coord3f FireworksRandomDirection() {
    Coord3f d;
    d.x = float(CrtRand()) * 2 / 32767.0f - 1;
    d.y = float(CrtRand()) * 2 / 32767.0f - 1;
    d.z = float(CrtRand()) * 2 / 32767.0f - 1;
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

struct FireworksVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(FireworksVertex) == 24);

} // namespace

float FireworksRand01() {
    return float(CrtRand()) / 32767.0f;
}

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
        if (dot >= 0.95f) {
            e = FireworksUnit(FireworksRandomDirection());
            dot = e.x * d.x + e.y * d.y + e.z * d.z;
        }
        const Coord3f w = FireworksUnit({e.x - dot * d.x, e.y - dot * d.y, e.z - dot * d.z});
        FireworksParticle p = FireworksParticleAt(at, 2.0f, 100, 500, color, 0.1f, 0.3f);
        p.velocity = {speed * w.x, speed * w.y, speed * w.z};
        FireworksAddParticle(m_owner, 0, p, false);
    }
    FireworksAddParticle(m_owner, 0, FireworksParticleAt(at, 2.0f, 0, 0, color, 0.1f, 0.3f), true);
}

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

float FireworksAlpha(float t, float f, float h) {
    if (f != 0 && t < f)
        return t / f;
    if (t < f + h)
        return 1;
    // A fade that holds to the end has nothing left to fall over.
    if (f + h >= 1)
        return 0;
    return 1 - (t - (f + h)) / (1 - (f + h));
}

Fireworks* FireworksCreate(const std::u16string textures[FIREWORKS_LISTS],
                           const std::u16string& sound, uint32_t mode) {
    const MapGrServices& gr = MapGr();
    Fireworks* fw = new Fireworks;
    fw->mode = mode;
    fw->flashLight = gr.lightCreate(0, 0, Coord3f{0, 0, 1});
    uintptr_t materials[FIREWORKS_LISTS] = {};
    for (uint32_t k = 0; k < FIREWORKS_LISTS; ++k) {
        fw->buffers[k] = gr.dynasetCreate(MAP_GR_FVF_DIFFUSE_TEX1);
        MapGrLayers layer{};
        layer.count = 1;
        layer.textures[0] = gr.textureFromFile(textures[k]);
        layer.texOps[0] = FIREWORKS_TEX_OPS[k];
        layer.modes[0] = 0x1E2;
        layer.materialFlags = 0x1C0;
        layer.sortOrder = FIREWORKS_TEX_OPS[k] != 7 ? 10 : 9;
        materials[k] = gr.materialLayers(layer);
        if (layer.textures[0])
            gr.close(layer.textures[0]);
    }
    bool complete = true;
    for (uint32_t k = 0; k < FIREWORKS_LISTS; ++k)
        complete = complete && fw->buffers[k] && materials[k];
    if (complete)
        fw->model = gr.modelCreate(FIREWORKS_LISTS, fw->buffers, materials);
    for (uintptr_t m : materials)
        if (m)
            gr.close(m);
    if (fw->model) {
        // Placed like the sky: positions are relative to the camera.
        gr.modelSetLayer(fw->model, MAP_GR_SKY_LAYER);
        gr.modelSetWorld(fw->model, 1, Coord3f{0, 0, 0});
    }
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
    const MapGrServices& gr = MapGr();
    if (fw->model)
        gr.close(fw->model);
    for (uintptr_t b : fw->buffers)
        if (b)
            gr.close(b);
    if (fw->flashLight)
        gr.close(fw->flashLight);
    if (fw->sound)
        MapSoundProcs().close(fw->sound);
    delete fw;
}

void FireworksUpdate(Fireworks* fw, float dt, const Coord3f& V) {
    const MapGrServices& gr = MapGr();
    for (uint32_t k = 0; k < FIREWORKS_SHELL_KINDS; ++k) {
        fw->spawnTimers[k] -= dt;
        if (fw->spawnTimers[k] > 0)
            continue;
        const float first = FIREWORKS_SPAWN[k][0], second = FIREWORKS_SPAWN[k][1];
        const float period = first + FireworksRand01() * (second - first);
        fw->spawnTimers[k] = FireworksRand01() * period;
        CFireworksShell* shell = FireworksNewShell(fw, k);
        if (fw->shells.size() < FIREWORKS_MAX_SHELLS)
            fw->shells.push_back(shell);
        else
            FireworksKillShell(shell);
    }
    Coord3f R = FireworksUnit({V.y, -V.x, 0});
    // Looking straight up or down leaves no horizontal right: take x.
    if (R.x == 0 && R.y == 0)
        R = {1, 0, 0};
    Coord3f U;
    MathCrossProduct(&U, V, R);
    R = {R.x / 2, R.y / 2, R.z / 2};
    U = {U.x / 2, U.y / 2, U.z / 2};

    Coord3f lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (auto& list : fw->lists)
        for (size_t i = list.size(); i-- > 0;) {
            FireworksParticle& p = list[i];
            p.age += dt;
            if (p.age <= p.lifetime) {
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
            if (p.flash) {
                fw->flashActive = 0;
                gr.lightSetColor(fw->flashLight, 0, 0);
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
        FireworksKillShell(fw->shells[i]);
        fw->shells.erase(fw->shells.begin() + std::ptrdiff_t(i));
    }

    std::vector<FireworksVertex> vertices;
    std::vector<uint16_t> indices;
    for (uint32_t k = 0; k < FIREWORKS_LISTS; ++k) {
        const auto& list = fw->lists[k];
        const size_t drawn = std::min<size_t>(list.size(), FIREWORKS_MAX_DRAWN);
        vertices.clear();
        indices.clear();
        for (size_t n = 0; n < drawn; ++n) {
            const FireworksParticle& p = list[n];
            const float t = std::clamp(p.lifetime > 0 ? p.age / p.lifetime : 1.0f, 0.0f, 1.0f);
            const float s = p.startSize + (p.endSize - p.startSize) * t;
            const float a = std::clamp(FireworksAlpha(t, p.fadeIn, p.hold), 0.0f, 1.0f);
            const uint32_t alpha = uint32_t(float(p.color >> 24) * std::floor(a * 255) / 255.0f);
            const uint32_t color = alpha << 24 | (p.color & 0xFFFFFF);
            const Coord3f& c = p.position;
            auto corner = [&](float su, float sr, float u, float v) {
                vertices.push_back({c.x + s * (su * U.x + sr * R.x),
                                    c.y + s * (su * U.y + sr * R.y),
                                    c.z + s * (su * U.z + sr * R.z), color, u, v});
            };
            corner(1, -1, 0, 0);
            corner(1, 1, 1, 0);
            corner(-1, 1, 1, 1);
            corner(-1, -1, 0, 1);
            const uint16_t i = uint16_t(n * 4);
            for (uint16_t idx : {i, uint16_t(i + 1), uint16_t(i + 3), uint16_t(i + 3),
                                 uint16_t(i + 1), uint16_t(i + 2)})
                indices.push_back(idx);
            if (p.flash) {
                gr.lightSetDirection(fw->flashLight, FireworksUnit({-c.x, -c.y, -c.z}));
                gr.lightSetColor(fw->flashLight, p.color, FIREWORKS_FLASH_INTENSITY * a);
            }
        }
        if (fw->buffers[k])
            gr.dynasetFill(fw->buffers[k], uint32_t(vertices.size()), vertices.data(),
                           uint32_t(indices.size()), indices.data(), lo, hi);
    }
}

void FireworksCollectModels(const Fireworks* fw, CArray<uintptr_t>* models) {
    if (fw->model)
        models->Add(fw->model);
}
