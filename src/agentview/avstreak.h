// Streaks: fading ribbons laid behind a moving model between two of its action points. A streak
// lives on its own in the module's list until its last segment has faded.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "model/mdlmodel.h"

#include <cstdint>

constexpr uint32_t STREAK_CLASSES = 12;

// Starts a streak of the class (1 <= class < STREAK_CLASSES) following the model for duration
// seconds (< 60); the list keeps the only reference. False when nothing was started.
bool AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags);
// Updates every streak, drops finished ones and appends the others' renderer models; whether
// the array grew.
bool AvStreakUpdateAll(float dt, CArray<HGrModel>* renderList);
void AvStreakShutdown();
unsigned AvStreakCount();
// The ribbon slots the streaks hold, all streaks together.
unsigned AvStreakSlotCount();

// One ribbon vertex: position, colour 0xAARRGGBB (only its alpha is ours) and texture
// coordinates. A segment is six of them: two triangles between the previous and the new edge.
struct AvStreakVertex {
    Coord3f position;
    uint32_t colour;
    float u;
    float v;
};
static_assert(sizeof(AvStreakVertex) == 24);
constexpr unsigned STREAK_SLOT_VERTICES = 6;

// Lowers every slot's alphas by fade (not below 0); slots whose new edge is transparent go to
// deadSlots (and *lastSegment becomes -1 when it was one of them). Whether any slot lives.
bool AvStreakFadeSlots(AvStreakVertex* vertices, unsigned slots, uint32_t fade,
                       CArray<uint32_t>* deadSlots, int32_t* lastSegment);
// Writes one segment between the previous edge and the new one (index 0 side A, 1 side B);
// laid is the count of segments laid before it (its texture u).
void AvStreakWriteSegment(AvStreakVertex* vertices, const Coord3f prev[2],
                          const uint32_t prevAlpha[2], const Coord3f next[2],
                          const uint32_t nextAlpha[2], uint32_t laid);
// The whole alpha steps a frame of dt seconds takes away at the rate (0 for a bad dt; at most
// 255, which clears any slot).
uint32_t AvStreakFadeStep(float dt, float fadeRate);
