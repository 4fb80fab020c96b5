/*
 * Reduces a weighted list of environments to the two that count and derives the cloud layers'
 * motion, fading and texture placement from them. Weights are added and normalised first;
 * CloudsUpdate then settles the list and scrolls by the blended speed of what remains. The
 * placement and alpha functions are pure arithmetic and keep no state.
 */
#include "map/environment/envclouds.h"

#include "base/rtl/log.h"

#include <algorithm>
#include <cmath>

// Merges repeated indices, so an environment takes up one entry however many times it is added.
void EnvSelectAddWeight(EnvSelection* s, int32_t index, float weight) {
    for (EnvSelectEntry& e : s->entries)
        if (e.index == index) {
            e.weight += weight;
            return;
        }
    s->entries.push_back({index, weight});
}

// The total must not be zero, as it divides every weight.
void EnvSelectNormalize(EnvSelection* s, float total) {
    for (EnvSelectEntry& e : s->entries)
        e.weight /= total;
}

bool EnvSelectSettle(EnvSelection* s) {
    auto& e = s->entries;
    if (e.size() > 1)
        std::stable_sort(e.begin(), e.end(),
                         [](const EnvSelectEntry& a, const EnvSelectEntry& b) { return a.weight > b.weight; });
    if (e.size() > ENV_SELECTION_MAX) {
        e.resize(ENV_SELECTION_MAX);
        // Weights 0.5 and 0.3 become 0.625 and 0.375, adding up to 1 again.
        const float sum = e[0].weight + e[1].weight;
        e[0].weight /= sum;
        e[1].weight /= sum;
    }
    // One byte per entry: the base's -1 taken whole would fill every byte and hide the entry
    // before it, so that "zone, then base" would read as "base alone".
    uint32_t key = 0;
    for (const EnvSelectEntry& entry : e)
        key = key << 8 | (uint32_t(entry.index) & 0xFF);
    if (key == s->key)
        return false;
    s->key = key;
    return true;
}

// The pointer leads into the environment itself, so adding zones may invalidate it.
const EnvSettings* EnvSelectSettings(const MapEnvironment* env, int32_t index) {
    if (index == -1)
        return &env->base.settings;
    if (index < 0 || size_t(index) >= env->zones.size())
        return nullptr;
    return &env->zones[size_t(index)].settings;
}

bool CloudsUpdate(EnvClouds* c, const MapEnvironment* env, float seconds, const Coord3f& wind) {
    // Settling comes first so that dropped entries don't contribute to the speed.
    const bool rebuild = EnvSelectSettle(&c->selection);
    float speed = 0;
    for (const EnvSelectEntry& e : c->selection.entries)
        if (const EnvSettings* s = EnvSelectSettings(env, e.index))
            speed += e.weight * s->cloudSpeed;
    c->scroll[0] += wind.x * seconds * speed * 0.01f;
    c->scroll[1] += wind.y * seconds * speed * 0.01f;
    return rebuild;
}

uint32_t CloudsLayerAlpha(float cameraZ, float altitude, float opacity, float weight) {
    // Heights are positive upwards, hence the negated camera z. Squaring eases the fade: 250 units
    // away gives a quarter of the alpha, not half.
    const float f = std::min(1.0f, std::fabs(-cameraZ - altitude) / 500.0f);
    const int32_t alpha = MathRoundToInt(f * f * opacity * weight * 255.0f);
    return uint32_t(std::clamp(alpha, 0, 255));
}

CloudsTexTransform CloudsCloudTransform(const float scroll[2], const Coord3f& camera, float s) {
    return {{s, s},
            {(scroll[0] + camera.x / CLOUDS_DISC_SIZE) * s, (scroll[1] + camera.y / CLOUDS_DISC_SIZE) * s}};
}

CloudsTexTransform CloudsAlphaTransform(const float r[4], const Coord3f& camera) {
    const float w = r[2] - r[0], h = r[3] - r[1];
    // The second coordinate is flipped: the rectangle's lower y edge maps to 1 and its upper edge
    // to 0.
    return {{CLOUDS_DISC_SIZE / w, -CLOUDS_DISC_SIZE / h},
            {(camera.x - r[0]) / w, 1.0f - (camera.y - r[1]) / h}};
}

float CloudsAlphaAt(float height, float altitude, float band) {
    const float length = 2 * band * altitude, edge = altitude - length;
    if (height <= edge)
        return 1.0f;
    // With no band there is nothing to divide by, so the alpha drops straight to 0 above the
    // altitude.
    if (!(length > 0))
        return 0.0f;
    return std::max(1.0f - (height - edge) / length, 0.0f);
}

std::vector<float> CloudsPlanAlphaMaps(const MapEnvironment* env) {
    std::vector<float> altitudes;
    bool warned = false;
    auto consider = [&](const EnvSettings& s) {
        if (s.cloudTexture.empty() || s.cloudBand == 0)
            return;
        // Runs before the limit check, so a zone sharing an altitude already listed never triggers
        // the message.
        if (std::find(altitudes.begin(), altitudes.end(), s.cloudAltitude) != altitudes.end())
            return;
        if (altitudes.size() == CLOUDS_MAX_ALPHA_MAPS) {
            if (!warned)
                LogMsg(LOG_INFO, "Maps can have a maximum of %d cloud alpha textures.",
                       int(CLOUDS_MAX_ALPHA_MAPS));
            warned = true;
            return;
        }
        altitudes.push_back(s.cloudAltitude);
    };
    consider(env->base.settings);
    for (const EnvRecord& zone : env->zones)
        if (zone.groups & ENV_GROUP_CLOUDS)
            consider(zone.settings);
    return altitudes;
}
