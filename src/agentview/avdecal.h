// Decals: map overlays that live for a fixed time and fade in, scale and fade out on the schedule
// of their decal class. The module advances the live decals every frame.
#pragma once

#include "mapdraw/mapoverlay.h"

#include <cstdint>

constexpr uint32_t AV_DECAL_CLASSES = 2;

// Pending bits of a live decal.
enum : uint32_t {
    AV_DECAL_NOT_ENABLED = 0x1,
    AV_DECAL_FADING_IN = 0x2,
    AV_DECAL_FADING_OUT = 0x4,
    AV_DECAL_SCALING = 0x8,
    AV_DECAL_ALL_PENDING = 0xF,
};

struct AvDecal {
    uint32_t decalClass;
    HMapOverlay overlay;
    float age;
    uint32_t pending;
};

// Loads the classes' textures.
void AvDecalInit();
// Takes over the overlay (the module releases it); false (the overlay released) for a class
// that does not exist.
bool AvDecalAdd(uint32_t decalClass, HMapOverlay overlay, uint32_t pending);
void AvDecalUpdate(float dt);
unsigned AvDecalCount();
const AvDecal* AvDecalGet(unsigned index);
unsigned AvDecalCapacity();
// Releases the live decals and the classes' textures.
void AvDecalShutdown();
