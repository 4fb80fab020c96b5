/*
 * Keeps an array of live decals, each a map overlay with an age and a set of pending bits, and
 * drives them from a table of per-class times and scales. An update ages each decal, sets its
 * overlay's scale, alpha and enabled state, and clears a bit once that stage is over, so a
 * finished stage is not touched again. An expired decal has its overlay closed and its slot filled
 * by the last one. Class textures are loaded at init, and shutdown closes them along with the
 * overlays.
 */
#include "agentview/avdecal.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "gr/texturefile.h"

#include <cmath>

namespace avdecal {

struct DecalDecalClass {
    float enableTime;
    float lifetime;
    float scaleStart, scaleEnd;
    float fadeInStart, fadeInEnd;
    float fadeOutStart, fadeOutEnd;
    float startScale, endScale;
    uint8_t colour[4]; // the fourth is the full alpha
    const char16_t* textureFile;
    HGrTexture texture;
};

DecalDecalClass s_decalClass[AV_DECAL_CLASSES] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1, 1, {255, 255, 255, 255}, nullptr, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1, 1, {0, 0, 0, 128}, nullptr, nullptr},
};

CArray<AvDecal> s_decals;

constexpr uint32_t DecalTEXTURE_FLAGS = 32;

// How far the age is through the window, for an age past its start.
float DecalThrough(float age, float start, float end) {
    // Callers come here only with start < age <= end, so the divisor is above zero; a window whose
    // start equals its end never gets this far.
    return (age - start) / (end - start);
}

uint8_t DecalAlpha(float full, float fraction) {
    // Class 0 at age 0.5 gives 255 * 0.5 = 127.5, which rounds to 128.
    return uint8_t(std::lround(std::fmin(std::fmax(full * fraction, 0.0f), 255.0f)));
}

// One decal's step; false when it has lived its time.
bool DecalStep(AvDecal* d, float dt) {
    const DecalDecalClass& c = s_decalClass[d->decalClass];
    d->age += dt;
    const float age = d->age;
    const float full = c.colour[3];
    if (d->pending & AV_DECAL_SCALING) {
        if (age > c.scaleEnd) {
            MapOverlaySetScale(d->overlay, c.endScale);
            d->pending &= ~AV_DECAL_SCALING;
        } else if (age > c.scaleStart) {
            MapOverlaySetScale(d->overlay,
                               c.startScale + DecalThrough(age, c.scaleStart, c.scaleEnd) *
                                                  (c.endScale - c.startScale));
        }
    }
    if (d->pending & AV_DECAL_FADING_IN) {
        if (age > c.fadeInEnd) {
            MapOverlaySetAlpha(d->overlay, c.colour[3]);
            d->pending &= ~AV_DECAL_FADING_IN;
        } else if (age > c.fadeInStart) {
            MapOverlaySetAlpha(d->overlay, DecalAlpha(full, DecalThrough(age, c.fadeInStart, c.fadeInEnd)));
        }
    }
    if (d->pending & AV_DECAL_FADING_OUT) {
        if (age > c.fadeOutEnd) {
            MapOverlayDisable(d->overlay);
            d->pending &= ~AV_DECAL_FADING_OUT;
        } else if (age > c.fadeOutStart) {
            MapOverlaySetAlpha(d->overlay,
                               DecalAlpha(full, 1 - DecalThrough(age, c.fadeOutStart, c.fadeOutEnd)));
        }
    }
    // The comparison is strict, so a decal with enableTime 0 is enabled only once its age is above
    // 0.
    if ((d->pending & AV_DECAL_NOT_ENABLED) && age > c.enableTime) {
        MapOverlayEnable(d->overlay);
        d->pending &= ~AV_DECAL_NOT_ENABLED;
    }
    // Both classes end their fade-out at their lifetime, so the step that disables the overlay
    // also removes the decal.
    return !(age > c.lifetime);
}

} // namespace avdecal

using namespace avdecal;

void AvDecalInit() {
    for (DecalDecalClass& c : s_decalClass)
        if (c.textureFile && !c.texture)
            c.texture = GrTextureCreateFromFile(c.textureFile, DecalTEXTURE_FLAGS);
}

bool AvDecalAdd(uint32_t decalClass, HMapOverlay overlay, uint32_t pending) {
    if (!overlay)
        return false;
    if (decalClass >= AV_DECAL_CLASSES) {
        LogMsg(LOG_ERROR, "Decals: there is no decal class %u", unsigned(decalClass));
        HandleClose(overlay);
        return false;
    }
    s_decals.Add({decalClass, overlay, 0, pending});
    return true;
}

void AvDecalUpdate(float dt) {
    bool removed = false;
    for (unsigned i = 0; i < s_decals.Count();) {
        AvDecal* d = &s_decals[i];
        if (DecalStep(d, dt)) {
            ++i;
            continue;
        }
        // The last decal takes its place and is stepped in this same pass.
        HandleCloseSafe(d->overlay);
        // d points into the array, so the overlay has to be closed before the removal puts another
        // decal in this slot.
        s_decals.RemoveAtUnordered(i);
        removed = true;
    }
    if (removed)
        s_decals.Reallocate(s_decals.Count(), s_decals.Count());
}

unsigned AvDecalCount() {
    return s_decals.Count();
}

// The pointer is into the array, and an update may move or free what it points to.
const AvDecal* AvDecalGet(unsigned index) {
    return index < s_decals.Count() ? &s_decals[index] : nullptr;
}

unsigned AvDecalCapacity() {
    return s_decals.Alloc();
}

void AvDecalShutdown() {
    for (AvDecal& d : s_decals)
        HandleCloseSafe(d.overlay);
    s_decals.Reallocate(0, 0);
    for (DecalDecalClass& c : s_decalClass)
        c.texture = HandleCloseSafe(c.texture);
}
