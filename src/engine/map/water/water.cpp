/*
 * Builds the water object from its chunk and moves its surface each frame. Creation takes the
 * noise names and one quality byte; the caller owns the result and frees it with WaterDestroy.
 * WaterUpdateLevel carries three phases from call to call and derives the altitude from them.
 */
#include "engine/map/water/water.h"

#include "base/rtl/str.h"
#include "engine/map/services/mschunk.h"

#include <cmath>

MapWater* WaterCreateDefault() {
    return new MapWater;
}

MapWater* WaterCreateFromChunk(uint32_t bytes, const void* data, const char16_t* deps) {
    std::vector<std::u16string> names;
    // Names lie end to end, each closed by a zero; an empty name ends the list.
    for (const char16_t* name = deps; name && *name; name += StrLen(name) + 1)
        names.emplace_back(name);
    if (names.size() != WATER_NOISE_TEXTURES)
        return nullptr;
    MapWater* water = new MapWater;
    water->noiseNames = std::move(names);
    if (!data || !bytes) {
        water->reflectQuality = 1;
        return water;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    uint32_t version;
    uint8_t quality;
    // An unknown version or truncated data keeps the default quality 0, unlike an absent chunk,
    // which gives 1.
    if (MsReadU32(&p, end, &version) && version == 1 && MsReadU8(&p, end, &quality))
        water->reflectQuality = quality ? 1 : 0;
    return water;
}

void WaterDestroy(MapWater* water) {
    delete water;
}

float WaterGetAltitude(const MapWater* water) {
    return water->altitude;
}

void WaterSetPatternName(MapWater* water, const std::u16string& name) {
    water->patternName = name;
}

void WaterSetPerturbationName(MapWater* water, const std::u16string& name) {
    water->perturbationName = name;
}

void WaterUpdateLevel(MapWater* water, float dt, const WaterParams& params) {
    const float rates[3] = {2.3271058f, 0.9336085f, 0.2861196f};
    for (int i = 0; i < 3; ++i)
        water->phase[i] = std::fmod(water->phase[i] + rates[i] * dt, 6.2831855f);
    const float s = 0.25f * std::sin(water->phase[0]) + 0.5f * std::sin(water->phase[1]) +
                    0.75f * std::sin(water->phase[2]);
    // The sines sum to at most 1.5, so the swing is at most 3 * values[0] around -height.
    water->altitude = 2 * s * params.values[0] - params.height;
    water->farDistance = params.farDistance;
    water->visible = ((params.colorA >> 24) || (params.colorB >> 24)) ? 1 : 0;
    uint32_t alpha = params.colorA >> 24;
    // Visibility used the unclamped alphas; only the stored colour is held to 1..254.
    alpha = alpha < 1 ? 1 : alpha > 254 ? 254 : alpha;
    water->storedColor = (params.colorA & 0x00FFFFFF) | alpha << 24;
}
