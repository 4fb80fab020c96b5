// Projectiles: a model flown from a launch point to a target along an arc that clears the ground
// between them, trailed by a streak when asked, with its impact sound where it lands. Pure
// decoration: a projectile that cannot be shown is simply not made.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "model/mdlmodel.h"

#include <cstdint>

constexpr float PROJ_ARC_DEFAULT = 720.0f;
constexpr float PROJ_ARC_MAX = 7200.0f;
constexpr float PROJ_VERTICAL_MAX = 5000.0f;
constexpr float PROJ_DIST_SQ_MIN = 144.0f;
constexpr float PROJ_DIST_SQ_MAX = 25000000.0f;
constexpr uint32_t PROJ_SEQUENCE_FLY = 0xF60D3909;

// The flight: height relative to the start after t seconds is t * (arc * t + vertical); the
// horizontal position is start + t * (velocityX, velocityY).
struct AvProjArc {
    Coord3f start;
    Coord3f end;
    float flightTime;
    float velocityX;
    float velocityY;
    float vertical;
    float arc;
};

// Fits the arc of start, end and flightTime over the ground under the line between them (world
// points in order from the start). False when no arc within the limits fits.
bool AvProjArcFit(AvProjArc* arc, const Coord3f* ground, unsigned count);
Coord3f AvProjArcPosition(const AvProjArc& arc, float t);
// The forward and up vectors the model is placed with at time t; false when they are not
// finite (the flight is then dropped).
bool AvProjArcOrient(const AvProjArc& arc, float t, Coord3f* forward, Coord3f* up);

// What a frame does to a flight: it flies on, or it lands, heard only when the frame ends less
// than a second past the flight time.
enum AvProjPhase { PROJ_FLYING, PROJ_LANDED, PROJ_LANDED_SILENT };
// The flight's clock: seconds since the first update, and whether that update has run (a first
// frame of dt 0 leaves elapsed at 0, yet the next frame is no longer the first).
struct AvProjClock {
    float elapsed = 0.0f;
    bool started = false;
};
// Adds the frame's dt (0 for a negative or non-finite one) to the clock; *first tells whether
// this was the flight's first update.
AvProjPhase AvProjAdvance(AvProjClock* clock, float dt, float flightTime, bool* first);

struct CProjectile;

// The projectile, or null (a zero or bad flight time, a model not yet in memory, a point that
// is not finite, a target nearer than 12 or farther than 5000 units, or no arc).
CProjectile* AvProjectileCreate(const char16_t* modelFile, const Coord3f& start,
                                const Coord3f& end, float flightTime);
// 0 = no streak; a class out of range is logged and ignored.
void AvProjectileSetStreakClass(CProjectile* projectile, uint32_t streakClass);
// Advances and draws every active projectile, in order of creation.
void AvProjectileUpdateAll(float dt, CArray<HGrModel>* renderList);
void AvProjectileShutdown();
unsigned AvProjectileActiveCount();

// Plays the model's sound of a kind at a point; false when it cannot. Installed by the assembly
// once the agent sounds exist; until then impacts are silent (logged once).
using AvProjSoundProc = bool (*)(HModel model, uint32_t kind, const Coord3f& position);
void AvProjectileInstallSound(AvProjSoundProc proc);
