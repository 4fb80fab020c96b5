/*
 * Holds the state of the water between updates and works out, for each update, the inputs the
 * drawing will play. A water is created empty or from a chunk, then WaterUpdate rewrites its
 * altitude, visibility, inputs and sun point, while the two name setters store a name and raise a
 * change count. Nothing is drawn here: the drawing reads the same MapWater, and the counters and
 * pending seconds tell it what is new. WaterDestroy ends both the water and its drawing.
 */
#include "map/water/water.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/chunk/mschunk.h"
#include "map/mapdrawing.h"

#include <cmath>

namespace {

constexpr float WATER_TWO_PI = 6.2831855f;

// A hostile environment value must not reach the altitude or the drawing as NaN or infinity.
float WaterFinite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

MapWater* WaterCreateDefault() {
    return new MapWater;
}

MapWater* WaterCreateFromChunk(uint32_t bytes, const void* data, const char16_t* deps) {
    std::vector<std::u16string> names;
    // The names lie end to end, each closed by a zero, and an empty name ends the list. A null
    // list yields no names and fails the count below.
    for (const char16_t* name = deps; name && *name; name += StrLen(name) + 1)
        names.emplace_back(name);
    if (names.size() != WATER_NOISE_TEXTURES) {
        LogMsg(LOG_ERROR, "Water chunk names %u noise textures, not %u", unsigned(names.size()),
               WATER_NOISE_TEXTURES);
        return nullptr;
    }
    MapWater* water = new MapWater;
    water->noiseNames = std::move(names);
    // A chunk without data still turns reflection quality on, unlike the default water, which
    // keeps 0.
    if (!data || !bytes) {
        water->reflectQuality = 1;
        return water;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    uint32_t version;
    uint8_t quality;
    // The bytes 1 0 0 0 7 read as version 1 and quality 7, stored as 1. Another version or a short
    // chunk leaves 0.
    if (MsReadU32(&p, end, &version) && version == 1 && MsReadU8(&p, end, &quality))
        water->reflectQuality = quality ? 1 : 0;
    return water;
}

void WaterDestroy(MapWater* water) {
    if (!water)
        return;
    MapDrawReleaseWater(water->drawing);
    delete water;
}

float WaterGetAltitude(const MapWater* water) {
    return water->altitude;
}

void WaterSetPatternName(MapWater* water, const std::u16string& name) {
    water->patternName = name;
    ++water->nameChanges;
}

void WaterSetPerturbationName(MapWater* water, const std::u16string& name) {
    water->perturbationName = name;
    ++water->nameChanges;
}

uint32_t WaterWantedTechnique(const WaterParams& p) {
    if (p.values[6] > 0)
        return p.values[7] == 0 ? WATER_TECHNIQUE_SHADER : WATER_TECHNIQUE_HIGHLIGHT;
    return p.values[2] > 0 ? WATER_TECHNIQUE_PERTURBATION : WATER_TECHNIQUE_NOISE;
}

bool WaterTechniqueUsesReflection(uint32_t technique) {
    return technique >= WATER_TECHNIQUE_NOISE && technique <= WATER_TECHNIQUE_HIGHLIGHT;
}

void WaterUpdate(MapWater* w, float dt, const float point[3], const Coord3f& sun, uint32_t sunColor,
                 const WaterParams& p, uint32_t* reflectionWanted) {
    dt = WaterFinite(dt);
    static constexpr float rates[3] = {2.3271058f, 0.9336085f, 0.2861196f};
    // Wrapping by a full turn leaves the sines unchanged and keeps the phases small, where floats
    // are still precise.
    for (int i = 0; i < 3; ++i)
        w->phase[i] = std::fmod(w->phase[i] + rates[i] * dt, WATER_TWO_PI);
    // The weights add up to 1.5 and the sum is doubled, so the wave stays within three times
    // values[0]: 10 with height 120 gives -150 to -90.
    const float s = 0.25f * std::sin(w->phase[0]) + 0.5f * std::sin(w->phase[1]) +
                    0.75f * std::sin(w->phase[2]);
    // A broken height or amplitude leaves the water at 0 rather than at no altitude at all.
    w->altitude = WaterFinite(2 * s * p.values[0] - p.height);
    // A distance that is not a positive number keeps the disc it has.
    if (std::isfinite(p.farDistance) && p.farDistance > 0)
        w->farDistance = p.farDistance;
    w->visible = ((p.colorA >> 24) || (p.colorB >> 24)) ? 1 : 0;

    w->params = p;
    for (int i = 0; i < 3; ++i)
        w->point[i] = point[i];
    w->sunDirection = sun;
    w->sunColor = sunColor;
    const float far = w->farDistance;
    Coord3f at{point[0] - sun.x * far, point[1] - sun.y * far, point[2] - sun.z * far};
    // The mirror needs this update's altitude and radius, so both are set earlier. With altitude
    // -120, a z of -200 becomes -40.
    at.z = w->altitude - (at.z - w->altitude);
    w->sunPoint = at;
    w->pendingSeconds += dt;
    // Seconds that ran off to infinity while nothing drew are dropped.
    if (!std::isfinite(w->pendingSeconds))
        w->pendingSeconds = 0;
    ++w->updates;

    *reflectionWanted = (p.colorA >> 24) != 0 && (p.colorB >> 24) != 0xFF ? 1 : 0;
}
