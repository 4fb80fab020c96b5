// The choice of at most two environments by weight that the sky and the cloud layers show, and
// the cloud layers' own arithmetic: scrolling with the wind, fading near the camera, texture
// placement and the per-altitude alpha maps that hide a layer where the ground rises into it.
#pragma once

#include "base/rtl/math.h"
#include "map/environment/env.h"

#include <cstdint>
#include <vector>

constexpr uint32_t ENV_SELECTION_INVALID = 0xFFFFFFFE;
constexpr uint32_t ENV_SELECTION_MAX = 2;

struct EnvSelectEntry {
    int32_t index; // -1 the base environment
    float weight;
};

struct EnvSelection {
    std::vector<EnvSelectEntry> entries;
    uint32_t key = ENV_SELECTION_INVALID;
};

void EnvSelectAddWeight(EnvSelection* s, int32_t index, float weight);
void EnvSelectNormalize(EnvSelection* s, float total);
// Sorts by weight (largest first), keeps the two heaviest with their weights renormalised, and
// fingerprints the choice; true when the fingerprint changed, so the models must be rebuilt.
bool EnvSelectSettle(EnvSelection* s);
// The settings of an entry's environment, or null for an index the environment lacks.
const EnvSettings* EnvSelectSettings(const MapEnvironment* env, int32_t index);

constexpr float CLOUDS_DISC_SIZE = 56144.0f;
constexpr uint32_t CLOUDS_MAX_ALPHA_MAPS = 5;

struct EnvClouds {
    EnvSelection selection;
    float scroll[2] = {0, 0};
};

// Settles the selection and scrolls with the wind; true when the layer models must be rebuilt.
bool CloudsUpdate(EnvClouds* clouds, const MapEnvironment* env, float seconds, const Coord3f& wind);
// The layer's alpha byte for a camera at `cameraZ` (negative upwards): faded within 500 units
// of the layer's altitude; 0 means the layer is not drawn.
uint32_t CloudsLayerAlpha(float cameraZ, float altitude, float opacity, float weight);

struct CloudsTexTransform {
    float scale[2], offset[2];
};
// Stage 0 places the cloud texture under the camera; stage 1 spreads the alpha map over the map.
CloudsTexTransform CloudsCloudTransform(const float scroll[2], const Coord3f& camera, float texScale);
CloudsTexTransform CloudsAlphaTransform(const float mapRect[4], const Coord3f& camera);
// The alpha of the alpha map over ground `height` (upwards) for a layer at `altitude` with the
// given band: 1 below the band, falling to 0 across it.
float CloudsAlphaAt(float height, float altitude, float band);
// The distinct altitudes that get alpha maps, in slot order: the base and then every zone that
// overrides clouds with a texture and a band; at most five (logged beyond that).
std::vector<float> CloudsPlanAlphaMaps(const MapEnvironment* env);
