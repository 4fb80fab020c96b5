// Test helpers of the map layer: the lines a call logs, and container images of client maps.
#pragma once

#include "base/rtl/log.h"
#include "map/environment/env.h"
#include "map/environment/envlight.h"
#include "map/mapdrawing.h"
#include "map/mapparams.h"
#include "map/mapvis.h"
#include "map/props/props.h"
#include "map/props/props_local.h"
#include "tests/map/map_writer.h"

#include <string>
#include <vector>

namespace maptest {

// A drawing record whose slots do nothing: a test copies it and sets the slot it watches.
constexpr MapDrawProcs QuietDrawProcs() {
    return MapDrawProcs{
        .present = [] {},
        .debugModelCreate = [](uint32_t, const Coord3f*, uint32_t, const uint16_t*,
                               uint32_t) -> uintptr_t { return 0; },
        .close = [](uintptr_t) {},
        .releaseFireworks = [](FireworksDrawing*) {},
        .releaseLights = [](MapLightsDrawing*) {},
        .releaseShore = [](ShoreDrawing*) {},
        .releaseSky = [](SkyDrawing*) {},
        .releaseEnvLights = [](EnvLightsDrawing*) {},
        .releaseVisDebug = [](MapVisDebugDrawing*) {},
        .releaseOverlays = [](MapOverlaySet*) {},
        .releaseWater = [](WaterDrawing*) {},
        .releaseZones = [](ZonesDrawing*) {},
        .releaseProps = [](PropsDrawing*) {},
        .releaseTerrain = [](TerrainDrawing*) {},
        .releaseCubeMaps = [](CubeMapDrawing*) {},
        .releaseEnvOutput = [](EnvOutputDrawing*) {},
    };
}

// Collects the lines logged while it lives.
class LogCapture {
  public:
    LogCapture() : m_reader(LogOpen(0)) {}
    ~LogCapture() { LogClose(m_reader); }
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        uint32_t severity;
        while (const char16_t* text = LogReadNext(m_reader, &severity))
            lines.emplace_back(text);
        return lines;
    }

  private:
    LogReader* m_reader;
};

// A model layer that takes every material mode and detail switch and does nothing with them.
inline void NoModelSetMaterialMode(uint32_t) {}
inline void NoModelSetHighDetail(bool) {}
constexpr MapModelProcs NO_MODEL_LAYER = {.setMaterialMode = NoModelSetMaterialMode,
                                          .setHighDetail = NoModelSetHighDetail};

// Two light zones for an environment: at the origin (inner radius 50, outer 100, tag 7) the sun
// at 0.4, and a disabled one tagged 8, a source for fades only, that raises the sun overhead.
inline void AddDuskAndNoon(MapEnvironment* env) {
    EnvRecord dusk;
    dusk.groups = ENV_GROUP_LIGHT;
    EnvDefaultSettings(&dusk.settings);
    dusk.settings.sunIntensity = 0.4f;
    dusk.outer = 100 * 100;
    dusk.inner = 50 * 50;
    dusk.tag = 7;
    env->zones.push_back(dusk);
    EnvRecord noon = dusk;
    noon.settings.sunAngle = 1.5707964f;
    noon.tag = 8;
    noon.disabled = true;
    env->zones.push_back(noon);
}

// An upright prop of model data 0 facing +y at a point, filed in the props' grid (or the always
// list for flag 0x02); its index.
inline uint32_t AddTestProp(MapProps* props, const Coord3f& at, float radius, uint32_t flags = 0) {
    Prop prop{};
    prop.index = uint32_t(props->props.size());
    prop.position = at;
    prop.forward = {0, 1, 0};
    prop.up = {0, 0, -1};
    prop.scale = 1;
    prop.radius = radius;
    prop.flags = flags;
    props->props.push_back(prop);
    PropsPartitionInsert(props, prop.index);
    return prop.index;
}

constexpr uint32_t BLOATED = 2;
constexpr uint32_t STRIPPED = 1;

inline std::vector<rifftest::Chunk> MinimalClientChunks(uint32_t stage = BLOATED) {
    const uint32_t identity[4] = {1, 2, 3, 4};
    return {
        {Tag(0, 0, stage), Header()},
        {Tag(12, 0, stage), Params(-3072, -3072, 3072, 3072, 0x03000000, identity)},
    };
}

} // namespace maptest
