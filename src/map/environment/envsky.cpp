/*
 * Builds the dome and sun meshes and works out the sky's values for each frame. SkyUpdate settles
 * the selection first, then derives weights, dome colour, haze and cloud scale from it and the
 * current settings, and advances two scroll angles that Sky carries between frames. The angles
 * grow without wrapping; SkyScrollOffset folds them into a texture offset when one is needed.
 */
#include "map/environment/envsky.h"

#include "base/rtl/log.h"

#include <algorithm>
#include <cmath>

namespace {

// Height factor, radius factor and v of each dome ring, from the horizon to the top.
const float SKY_RINGS[SKY_DOME_RINGS][3] = {
    {0, 1, 1},      {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f}, {0.125f, 1, 0.875f},
    {0.25f, 1, 0.75f}, {1, 1, 0.25f},         {1, 0.5f, 0.125f},     {1, 0.25f, 0.0625f},
    {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f},
};

constexpr float SKY_TWO_PI = 6.28318530718f;

} // namespace

// The first six rings share the full radius and the last six the full height, so the shape is a
// cylinder closed by a flat lid at z = -radius.
void SkyBuildDome(float radius, SkyMesh* mesh) {
    mesh->vertices.clear();
    mesh->indices.clear();
    for (const auto& ring : SKY_RINGS) {
        // Grey rises as v falls: v 0.25 gives 0.5625 x 255 = 143, while the horizon's 0 is lifted
        // to 1.
        const float g = std::max(1.0f, (1 - ring[2]) * (1 - ring[2]) * 255.0f);
        const uint32_t grey = uint32_t(g);
        const uint32_t color = 0xFF000000u | grey << 16 | grey << 8 | grey;
        for (uint32_t j = 0; j < SKY_RING_VERTICES; ++j) {
            // Dividing by 23 puts the 24th vertex on the first one, so u can end at 0 there while
            // the first keeps 1 and the texture closes without a seam.
            const float a = SKY_TWO_PI * float(j) / 23.0f;
            mesh->vertices.push_back({{std::cos(a) * ring[1] * radius, std::sin(a) * ring[1] * radius,
                                       -ring[0] * radius},
                                      color, 1.0f - float(j) / 23.0f, ring[2]});
        }
    }
    for (uint32_t r = 0; r + 1 < SKY_DOME_RINGS; ++r) {
        const uint32_t a = r * SKY_RING_VERTICES, b = a + SKY_RING_VERTICES;
        for (uint32_t j = 0; j < 23; ++j) {
            const uint32_t next = (j + 1) % SKY_RING_VERTICES;
            // Two triangles per segment. In the last band the upper ring is a single point, so the
            // second triangle has no area.
            for (uint32_t i : {a + j, b + next, a + next, a + j, b + j, b + next})
                mesh->indices.push_back(uint16_t(i));
        }
    }
}

void SkyBuildSun(const Coord3f& sunDirection, float farDistance, float size, SkyMesh* mesh) {
    mesh->vertices.clear();
    mesh->indices.clear();
    if (size == 0)
        return;
    const Coord3f d{-sunDirection.x, -sunDirection.y, -sunDirection.z};
    const Coord3f c{d.x * farDistance, d.y * farDistance, d.z * farDistance};
    // Horizontal and at right angles to d, which keeps the sprite level.
    Coord3f right{d.y, -d.x, 0};
    const float length = std::sqrt(right.x * right.x + right.y * right.y);
    // A vertical sun gives no right vector: take x.
    right = length > 0 ? Coord3f{right.x / length, right.y / length, 0} : Coord3f{1, 0, 0};
    Coord3f up;
    MathCrossProduct(&up, d, right);
    const float upLength = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    if (upLength > 0)
        up = {up.x / upLength, up.y / upLength, up.z / upLength};
    // Half the side of the quad: size 0.01 gives 250.
    const float e = SKY_SUN_SCALE * size;
    auto at = [&](float sr, float su, float u, float v) {
        mesh->vertices.push_back({{c.x + e * (sr * right.x + su * up.x), c.y + e * (sr * right.y + su * up.y),
                                   c.z + e * (sr * right.z + su * up.z)},
                                  0xFFFFFFFF, u, v});
    };
    at(-1, 1, 0, 0);
    at(1, 1, 1, 0);
    at(-1, -1, 0, 1);
    at(1, -1, 1, 1);
    mesh->indices = {0, 1, 2, 2, 1, 3};
}

bool SkyUpdate(Sky* sky, float seconds, const EnvSettings& current, SkyFrame* frame) {
    if (sky->selection.entries.empty()) {
        LogMsg(LOG_ERROR, "Sky: no environment selected");
        return false;
    }
    // Settling may reorder, trim and renormalise the entries, so the weights are read after it.
    frame->rebuild = EnvSelectSettle(&sky->selection);
    const auto& e = sky->selection.entries;
    frame->layers = uint32_t(e.size());
    frame->weights[0] = e[0].weight;
    frame->weights[1] = e.size() > 1 ? e[1].weight : 0.0f;
    // A first weight of 0.7 gives 178, so the byte is 77; a single full layer gives 0.
    const uint32_t c = 255 - uint32_t(std::clamp(std::floor(e[0].weight * 255.0f), 0.0f, 255.0f));
    frame->domeColor = c << 24 | c << 16 | c << 8 | c;
    SkyHaze(current, frame->haze);
    frame->cloudScale = SkyCloudDomeScale(current);
    // A setting of 3.2 turns the dome by 0.1 radians a second.
    sky->scrollDome += current.sky[3] * seconds / 32.0f;
    sky->scrollClouds += current.sky[4] * seconds / 32.0f;
    return true;
}

void SkyHaze(const EnvSettings& s, float out[2]) {
    // A distance of 0 would divide by zero, so it takes a huge constant instead; 100 gives 0.0001.
    out[0] = s.sky[2] == 0 ? 100000000.0f : 1.0f / (s.sky[2] * s.sky[2]);
    out[1] = -s.sky[1];
}

float SkyCloudDomeScale(const EnvSettings& s) {
    // A setting of 0.5 gives 0.75, and anything from 0.95 up stays at 0.975.
    return std::min(s.sky[0], 0.95f) * 0.5f + 0.5f;
}

float SkyScrollOffset(float angle) {
    // Whole turns drop out: 2.25 turns leave 0.25.
    return std::fmod(angle / SKY_TWO_PI, 1.0f);
}
