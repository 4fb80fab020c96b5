// A fireworks show over the map: rockets rise from points around the camera, burst into rings
// or spheres of coloured sparks, leave smoke trails and light the scene with a flash, while a
// sound plays. The map's drawing shows the particles as billboards (mapdraw/fireworksdraw).
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t FIREWORKS_LISTS = 4;
constexpr uint32_t FIREWORKS_MAX_SHELLS = 20;
constexpr float FIREWORKS_LAUNCH_RADIUS = 14036.0f;
constexpr float FIREWORKS_FLIGHT_TIME = 1.0f;
constexpr float FIREWORKS_FLASH_INTENSITY = 2.0f;
// What one dynamic buffer of 16-bit indices can hold, four vertices per particle.
constexpr uint32_t FIREWORKS_MAX_DRAWN = 0x10000 / 4;

struct FireworksParticle {
    Coord3f position, velocity, acceleration;
    float age, lifetime; // seconds
    float startSize, endSize;
    uint32_t color;     // 0xAARRGGBB
    uint32_t flash;     // 1 while it drives the flash light
    float fadeIn, hold; // fractions of the lifetime
};
static_assert(sizeof(FireworksParticle) == 17 * 4);

struct Fireworks;

enum FireworksShellKind : uint32_t {
    FIREWORKS_SHELL_FLASH = 0,
    FIREWORKS_SHELL_RING = 1,
    FIREWORKS_SHELL_SPHERE = 2,
    FIREWORKS_SHELL_KINDS = 3,
};

class CFireworksShell {
  public:
    explicit CFireworksShell(Fireworks* owner);
    virtual ~CFireworksShell();
    // False when the shell is finished and must be destroyed.
    virtual bool Update(float seconds) = 0;

  protected:
    Fireworks* m_owner;
};

// A rocket: rises from the ground below its target and bursts there.
class CFireworksRocket : public CFireworksShell {
  public:
    CFireworksRocket(Fireworks* owner, bool ring);
    CFireworksRocket(Fireworks* owner, bool ring, const Coord3f& start, const Coord3f& target);
    bool Update(float seconds) override;

  private:
    void BurstRing(const Coord3f& at, uint32_t color);
    void BurstSphere(uint32_t color);
    bool m_ring;
    Coord3f m_start, m_target;
    float m_elapsed = 0, m_trailTimer = 0;
};

CFireworksShell* FireworksNewShell(Fireworks* owner, uint32_t kind);
// Live shells of every show, for checks.
int32_t FireworksLiveShells();

// What the drawing keeps with a show (its buffers, model and flash light): made above the map
// at the show's first draw, and released with the show through the map's drawing record.
struct FireworksDrawing;

struct Fireworks {
    std::u16string textures[FIREWORKS_LISTS];
    std::vector<CFireworksShell*> shells;
    uint32_t flashActive = 0;
    // The flash light as the last update left it: black until a particle takes it, and again
    // when that particle expires.
    uint32_t flashColor = 0;
    float flashIntensity = 0;
    Coord3f flashDirection{0, 0, 1};
    float spawnTimers[FIREWORKS_SHELL_KINDS] = {};
    std::vector<FireworksParticle> lists[FIREWORKS_LISTS];
    uintptr_t sound = 0;
    uint32_t mode = 0;
    Coord3f boundsMin{}, boundsMax{};
    // The view direction of the last update: the particles' billboards face it.
    Coord3f view{1, 0, 0};
    // Updates so far: the drawing refills its buffers once per update, although a frame with
    // the water's reflection collects the sky twice.
    uint32_t updates = 0;
    FireworksDrawing* drawing = nullptr;
};

// `sound` may be empty for none; mode 0 or 1 picks the colour table.
Fireworks* FireworksCreate(const std::u16string textures[FIREWORKS_LISTS],
                           const std::u16string& sound, uint32_t mode);
void FireworksDestroy(Fireworks* fireworks);
void FireworksUpdate(Fireworks* fireworks, float seconds, const Coord3f& viewDirection);

// Appends a particle to list `list`; one that asks for the flash takes the light when no other
// particle holds it.
void FireworksAddParticle(Fireworks* fireworks, uint32_t list, const FireworksParticle& particle,
                          bool wantsFlash);
// The alpha at `t` (age over lifetime, 0..1): up over the fade-in, held, then down to 0 at 1.
float FireworksAlpha(float t, float fadeIn, float hold);
// A particle's alpha now, 0..1.
float FireworksParticleAlpha(const FireworksParticle& particle);
// The unit vector along v; zero when v has no length.
Coord3f FireworksUnit(const Coord3f& v);
// The C runtime generator's next value over 32767, and a point on the launch ring.
float FireworksRand01();
Coord3f FireworksLaunchPoint();
